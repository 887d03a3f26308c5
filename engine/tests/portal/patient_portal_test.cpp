/*
 * Tests the patient portal in two halves. The projector tests feed events to a receiving device
 * and check the rows they leave, whatever the order of arrival. The PortalTest cases call
 * PatientPortalService as different members of staff and check who may answer a request or share a
 * result, when it is refused and what is recorded. Requests there come as portal events or as
 * rows, while appointments and lab requests are written straight into their tables so that times
 * and states can be chosen.
 */
#include "portal/patient_portal_service.h"

#include <gtest/gtest.h>
#include <sqlcipher/sqlite3.h>

#include "clock/clock.h"
#include "core/money.h"
#include "money_kit.h"
#include "receiving_device.h"
#include "refusals.h"

namespace morvanta::test {
namespace {

// The tables compared after each replay; one left out here would go unchecked by the order tests.
const std::vector<std::string> kPortalTables = {"result_shares", "appointment_requests", "appointment_request_answers",
                                                "online_payments"};
const Actor kClerk{"U-CLERK", "records"};
const Actor kDoctor{"U-DOC", "doctor"};

// Events with missing or mistyped fields must still give a row, with a default in place of what is
// lacking.
TEST(PatientPortalProjector, DefaultsFollowThePortalsEventsAndSharesOnlyAccumulate) {
  ReceivingDevice d;
  const std::string t = "2026-03-04T09:00:00.000Z";
  // Kept in a variable because the very same event is delivered a second time below.
  const EventEnvelope share = d.event("lab.result_shared", "LR-1", {{"patient_id", "P-1"}}, t);
  std::vector<EventEnvelope> events = {
      d.event("appointment.requested", "REQ-1", {{"patient_id", "P-1"}, {"department_code", "GOPD"}}, t),
      d.event("cash.online_payment_received", "PAY-1", {{"patient_id", "P-1"}, {"amount_kobo", true}}, t),
      d.event("cash.online_payment_received", "PAY-2", {{"amount_kobo", "1500"}, {"purpose", "top_up"}}, t),
      d.event("appointment.request_answered", "REQ-1", {{"appointment_id", nullptr}}, t, kClerk),
      share,
      d.event("radiology.report_shared", "LR-1", {{"patient_id", "P-1"}, {"note", "All clear"}}, t),
      d.event("lab.result_released", "LR-1", {{"patient_id", "P-1"}}, t),
  };
  expectSameInEveryOrder(d.replay({"patient_portal"}), events, kPortalTables);
  // Delivered again, the same event adds nothing. The next line sends a new event for the same
  // result, and that one does add a row.
  d.receive({share});
  d.receive({d.event("lab.result_shared", "LR-1", {{"patient_id", "P-1"}}, t)});

  // The request named no part of the day and no time of its own: the first becomes 'any' and the
  // second the time of the event.
  EXPECT_EQ(d.engine.scalar("SELECT COUNT(*) FROM appointment_requests WHERE request_id = 'REQ-1' AND "
                            "part_of_day = 'any' AND requested_at = '" + t + "'"),
            1);
  // Neither `true` nor the text "1500" is taken as an amount, so both payments are kept at 0 kobo
  // and not guessed at. Without a paid_at, the time of receipt stands in.
  EXPECT_EQ(d.engine.scalar("SELECT COUNT(*) FROM online_payments WHERE amount_kobo = 0 AND paid_at = received_at"), 2);
  // PAY-1 gave no purpose and gets 'owed'; PAY-2 keeps its 'top_up'.
  EXPECT_EQ(d.engine.scalar("SELECT COUNT(*) FROM online_payments WHERE purpose = 'owed'"), 1);
  // An answer without an outcome reads as declined, and the person is taken from the event's
  // actor.
  EXPECT_EQ(d.engine.scalar("SELECT COUNT(*) FROM appointment_request_answers WHERE outcome = 'declined' AND "
                            "appointment_id IS NULL AND answered_by = 'U-CLERK'"),
            1);
  // Two lab rows: the event sent twice counts once, and the second event once. The released event
  // for LR-1 is not a share. The imaging share has the same id and stays apart by its kind.
  EXPECT_EQ(d.engine.scalar("SELECT COUNT(*) FROM result_shares WHERE kind = 'lab'"), 2);
  EXPECT_EQ(d.engine.scalar("SELECT COUNT(*) FROM result_shares WHERE kind = 'imaging' AND note = 'All clear'"), 1);
}

// The portal sending a request or a payment again: the latest by time of
// record stands, in every order of arrival and after a rebuild.
TEST(PatientPortalProjector, ARequestOrPaymentSentAgainTakesTheLatest) {
  ReceivingDevice d;
  // The later event of each pair is listed first. In that order a rule by which the last arrival
  // wins would leave the older values.
  const std::vector<EventEnvelope> events = {
      d.event("appointment.requested", "REQ-1", {{"patient_id", "P-1"}, {"preferred_date", "2026-03-09"}},
              "2026-03-04T09:05:00.000Z"),
      d.event("appointment.requested", "REQ-1", {{"patient_id", "P-1"}, {"preferred_date", "2026-03-06"}},
              "2026-03-04T09:00:00.000Z"),
      d.event("cash.online_payment_received", "PAY-1", {{"patient_id", "P-1"}, {"amount_kobo", 200000}},
              "2026-03-04T09:05:00.000Z"),
      d.event("cash.online_payment_received", "PAY-1", {{"patient_id", "P-1"}, {"amount_kobo", 100000}},
              "2026-03-04T09:00:00.000Z"),
  };
  expectSameInEveryOrder(d.replay({"patient_portal"}), events, kPortalTables);
  // The event of 09:05 wins over that of 09:00 because of its time, not because its preferred date
  // is later.
  EXPECT_EQ(rows::find<AppointmentRequest>(*d.engine.db, std::string("REQ-1"))->preferredDate, "2026-03-09");
  EXPECT_EQ(rows::find<OnlinePayment>(*d.engine.db, std::string("PAY-1"))->amountKobo, 200000);
}

// The bound holds in both directions and is inclusive: kMaxAmountKobo itself is stored, one kobo
// more or the same below zero is refused.
TEST(PatientPortalProjector, AnOnlinePaymentPastTheBoundIsRefusedAndTheBatchGoesOn) {
  ReceivingDevice d;
  const std::string t = "2026-03-04T09:00:00.000Z";
  const auto payment = [&](const std::string& id, std::int64_t kobo) {
    return d.event("cash.online_payment_received", id, {{"patient_id", "P-1"}, {"amount_kobo", kobo}}, t);
  };
  const ReceiveOutcome outcome = d.engine.store->receive(
      {payment("PAY-MAX", kMaxAmountKobo), payment("PAY-OVER", kMaxAmountKobo + 1),
       payment("PAY-UNDER", -kMaxAmountKobo - 1), payment("PAY-OK", 1500)},
      false, "cloud");
  ASSERT_EQ(outcome.refusals.size(), 2u);
  // A refusal shows up twice, in the outcome handed back to the caller and as a row in
  // projection_refusals.
  for (const auto& r : outcome.refusals) EXPECT_EQ(r.projector, "patient_portal");
  EXPECT_EQ(d.engine.scalar("SELECT COUNT(*) FROM projection_refusals"), 2);
  EXPECT_EQ(rows::find<OnlinePayment>(*d.engine.db, std::string("PAY-MAX"))->amountKobo, kMaxAmountKobo);
  EXPECT_EQ(rows::find<OnlinePayment>(*d.engine.db, std::string("PAY-OK"))->amountKobo, 1500);
  // PAY-OK comes after the two refused payments in the batch, so its row shows that they did not
  // stop the rest.
  EXPECT_EQ(d.engine.scalar("SELECT COUNT(*) FROM online_payments"), 2);
}

struct PortalTest : ::testing::Test {
  MoneyEngine m;
  // Declared after `m`, whose members its initialiser uses.
  PatientPortalService portal{*m.db, *m.store, m.controlPlane};

  // Some roles hold the exact key and others the wildcard of its module, so that both ways of
  // granting can be told apart.
  void SetUp() override {
    m.role("R-DESK", {"reception.appointment.manage"});
    m.role("R-WILD", {"reception.*", "consulting.*"});
    m.role("R-DOC", {"consulting.result.release"});
    m.role("R-RECEPTION", {"reception.*"});
    m.role("R-CONSULTING", {"consulting.*"});
    m.staff("U-RECEPTION", "Receptionist", {"R-RECEPTION"});
    m.staff("U-CONSULTING", "Dr Musa", {"R-CONSULTING"});
    m.staff(kClerk.userId, "Clerk", {"R-DESK"});
    m.staff("U-WILD", "Wild", {"R-WILD"});
    m.staff(kDoctor.userId, "Dr Bello", {"R-DOC"});
    m.patient("P-1");
    m.clock.set(parseTime("2026-03-04T12:00:00.000Z"));
  }
  // The payload has no time, so requested_at falls back to that of the event; requestedAt reads it
  // for tests that book around it.
  void request(const std::string& id, const std::string& patientId = "P-1") {
    m.fromPortal("appointment.requested", id, {{"request_id", id}, {"patient_id", patientId}});
  }
  std::string requestedAt(const std::string& id) {
    return rows::find<AppointmentRequest>(*m.db, id)->requestedAt;
  }
  // Written to the table directly, which lets a test choose the booking time to the millisecond
  // and the status.
  void appointment(const std::string& id, const std::string& patientId, const std::string& bookedAt,
                   const std::string& status = "scheduled") {
    m.db->prepare("INSERT INTO appointments (appointment_id, patient_id, starts_at, duration_minutes, type, status, "
                  "booked_at, booked_event_id, updated_at, updated_event_id) VALUES (?, ?, '2026-03-10T09:00:00.000Z', "
                  "15, 'review', ?, ?, 'EV', '', '')")
        .bindAll(id, patientId, status, bookedAt)
        .run();
  }
  // The status column says 'released' for every row, so what separates a verified result from a
  // pending one here is the released id, which may be null.
  void labRequest(const std::string& id, const std::optional<std::string>& released, bool critical = false,
                  const std::optional<std::string>& cancelledAt = std::nullopt) {
    m.db->prepare("INSERT OR REPLACE INTO lab_requests (request_id, visit_id, patient_id, test, requested_at, status, "
                  "released_result_id, critical, cancelled_at) VALUES (?, 'V-1', 'P-1', 'FBC', "
                  "'2026-03-04T08:00:00.000Z', 'released', ?, ?, ?)")
        .bindAll(id, released, critical, cancelledAt)
        .run();
  }
  static std::string refusal(const std::function<void()>& f) { return refusalOf<PortalRefused>(f); }
};

// Each refused case has one thing wrong for the rule it tests, and REQ-1 has to be still open
// after all of them.
TEST_F(PortalTest, AnAnswerIsCheckedInOrderAndGivenOnce) {
  request("REQ-1");
  request("REQ-2", "P-GONE");
  // A real appointment, but for another patient; answering P-1's request with it must fail just as
  // having none does.
  appointment("AP-OTHER", "P-9", "2026-03-04T12:30:00.000Z");
  appointment("AP-1", "P-1", "2026-03-04T12:30:00.000Z");

  const std::vector<PortalRequest> open = portal.openRequests();
  ASSERT_EQ(open.size(), 2u);
  EXPECT_TRUE(open[0].patient);
  // A request from someone not registered on this device is still listed, without the patient, so
  // that staff do not miss it.
  EXPECT_FALSE(open[1].patient);  // not registered here yet

  struct Case {
    std::string request;
    Actor actor;
    std::string outcome;
    std::optional<std::string> appointment;
    std::optional<std::string> note;
    std::string refusal;
  };
  const std::vector<Case> cases = {
      {"REQ-1", kDoctor, "booked", "AP-1", std::nullopt, "You cannot answer a request for an appointment."},
      {"REQ-NONE", kClerk, "booked", "AP-1", std::nullopt, "That request is not on this machine. Sync, then try again."},
      {"REQ-1", kClerk, "booked", "AP-OTHER", std::nullopt,
       "Book the appointment for this patient first, then answer with it. [appointment: Book it first.]"},
      {"REQ-1", kClerk, "booked", std::nullopt, std::nullopt,
       "Book the appointment for this patient first, then answer with it. [appointment: Book it first.]"},
      {"REQ-1", kClerk, "declined", std::nullopt, "   ", "Say why, and what the patient should do instead; they see it. [note: Give a note for the patient.]"},
      {"REQ-1", kClerk, "maybe", std::nullopt, "Soon", "Answer booked or declined."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.outcome + " " + c.actor.userId);
    // The cases share REQ-1, so a refusal that still recorded an answer would turn the later
    // messages into "already been answered".
    EXPECT_EQ(refusal([&] { portal.answer(c.request, c.actor, c.outcome, c.appointment, c.note); }), c.refusal);
  }

  const std::string longNote(600, 'n');
  const EventEnvelope declined = portal.answer("REQ-1", kClerk, "declined", "AP-1", "  " + longNote + "  ");
  // A long note for a declined request is trimmed and cut: 600 letters become 500. Sharing a
  // result treats a long note differently and refuses it.
  EXPECT_EQ(declined.payload()["note"], std::string(500, 'n'));
  // AP-1 was passed and belongs to the patient, but a declined answer does not carry an
  // appointment.
  EXPECT_TRUE(declined.payload()["appointment_id"].is_null());
  EXPECT_EQ(refusal([&] { portal.answer("REQ-1", kClerk, "booked", "AP-1"); }),
            "That request has already been answered.");
  ASSERT_EQ(portal.openRequests().size(), 1u);
  EXPECT_EQ(portal.openRequests()[0].request.requestId, "REQ-2");
}

// What counts is the role on the staff record, not the word in the Actor: U-WILD and U-NOBODY both
// come as "records", and one may do everything here and the other nothing.
TEST_F(PortalTest, TheRolesGrantTheKeyItselfOrItsModulesWildcard) {
  const std::string cannotAnswer = "You cannot answer a request for an appointment.";
  const std::string cannotShare = "You cannot share a result with the patient.";
  struct Case {
    Actor actor;
    bool answers;
    bool shares;
  };
  const std::vector<Case> cases = {
      {kClerk, true, false},
      {kDoctor, false, true},
      {Actor{"U-RECEPTION", "records"}, true, false},
      {Actor{"U-CONSULTING", "doctor"}, false, true},
      {Actor{"U-WILD", "records"}, true, true},
      {Actor{"U-NOBODY", "records"}, false, false},
      {Actor{"system", "system"}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.actor.userId);
    // Each actor gets a request and a result of their own, because a second answer or share would
    // be refused for having been done already, whatever the role.
    request("REQ-" + c.actor.userId);
    labRequest("LR-" + c.actor.userId, "RES-1");
    // refusalOf answers "(no refusal)" when the call goes through, so allowed and refused actors
    // can share one comparison.
    EXPECT_EQ(refusal([&] { portal.answer("REQ-" + c.actor.userId, c.actor, "declined", std::nullopt, "Call us"); }),
              c.answers ? "(no refusal)" : cannotAnswer);
    EXPECT_EQ(refusal([&] { portal.shareResult("lab", "LR-" + c.actor.userId, c.actor); }),
              c.shares ? "(no refusal)" : cannotShare);
  }
}

// The open requests as they were read before the single statement: every
// request, then its earliest answer and its registered patient one by one.
std::vector<PortalRequest> openRequestsOneByOne(EngineDatabase& db) {
  // Serves as the plain reference for the single statement, so it has to keep the same order: by
  // time, then by id.
  Statement s = db.prepare(AppointmentRequest::table().select() + " ORDER BY requested_at, request_id");
  std::vector<PortalRequest> out;
  for (AppointmentRequest& r : rows::readAll<AppointmentRequest>(s)) {
    // One answer is enough to drop the request, so a request answered twice needs no special care
    // here.
    Statement a = db.prepare("SELECT 1 FROM appointment_request_answers WHERE request_id = ?");
    a.bind(1, r.requestId);
    if (a.step()) continue;
    // `r` is moved from at this point; the code after it must read the request through `item`.
    PortalRequest item{std::move(r), std::nullopt, std::nullopt};
    // A patient with an empty registered_at is a placeholder and counts as not found.
    Statement p = db.prepare(std::string("SELECT ") + Patient::kColumns +
                             " FROM patients WHERE patient_id = ? AND registered_at <> ''");
    p.bind(1, item.request.patientId);
    if (p.step()) item.patient = Patient::read(p);
    out.push_back(std::move(item));
  }
  return out;
}

// Counts the statements that SQLite starts while `f` runs on this connection, which shows whether
// a read is one query or one per row.
int statementsRun(EngineDatabase& db, const std::function<void()>& f) {
  int count = 0;
  sqlite3_trace_v2(
      db.handle(), SQLITE_TRACE_STMT,
      [](unsigned, void* counter, void*, void*) {
        // SQLite hands back the pointer given at registration, so the callback needs no capture
        // and fits a plain function pointer.
        ++*static_cast<int*>(counter);
        return 0;
      },
      &count);
  f();
  // The trace must be taken off before returning, since it points at the local `count`.
  sqlite3_trace_v2(db.handle(), 0, nullptr, nullptr);
  return count;
}

TEST_F(PortalTest, TheOpenRequestsAreReadInOneStatementInTheirOrder) {
  m.patient("P-DRAFT", "active", std::nullopt, false);  // a placeholder, not registered
  // Rows go in directly so that two requests can have the same time.
  const auto seed = [&](const std::string& id, const std::string& patientId, const std::string& at) {
    rows::upsert(*m.db, AppointmentRequest{id, patientId, "GOPD", "2026-03-10", "any", "Cough", at});
  };
  const auto answered = [&](const std::string& eventId, const std::string& requestId) {
    rows::upsert(*m.db, AppointmentRequestAnswer{eventId, requestId, "declined", std::nullopt, "No", "U-CLERK",
                                                 "2026-03-04T11:00:00.000Z"});
  };
  // REQ-B goes in before REQ-A at the same time. Reading them back in the order of insertion would
  // fail the check on ids.
  seed("REQ-B", "P-1", "2026-03-04T10:00:00.000Z");
  seed("REQ-A", "P-DRAFT", "2026-03-04T10:00:00.000Z");  // the same time: by id
  seed("REQ-ANSWERED", "P-1", "2026-03-04T08:00:00.000Z");
  seed("REQ-EARLY", "P-GONE", "2026-03-04T09:00:00.000Z");
  seed("REQ-TWICE", "P-1", "2026-03-04T09:30:00.000Z");
  answered("EV-1", "REQ-ANSWERED");
  // Answered on two devices apart: passed by once, not listed twice.
  answered("EV-2", "REQ-TWICE");
  answered("EV-3", "REQ-TWICE");

  std::vector<PortalRequest> open;
  // The list is read inside the counter, and the reference runs afterwards, so its many statements
  // do not add to the count.
  EXPECT_EQ(statementsRun(*m.db, [&] { open = portal.openRequests(); }), 1);
  const std::vector<PortalRequest> before = openRequestsOneByOne(*m.db);
  // Stops here when the sizes differ, since the loop indexes both lists together.
  ASSERT_EQ(open.size(), before.size());
  std::vector<std::string> ids;
  for (std::size_t i = 0; i < open.size(); ++i) {
    EXPECT_EQ(open[i].request, before[i].request);
    EXPECT_EQ(open[i].patient, before[i].patient);
    EXPECT_FALSE(open[i].answer);
    ids.push_back(open[i].request.requestId);
  }
  // 09:00 comes first, then the two of 10:00 by id. REQ-ANSWERED and REQ-TWICE would have sorted
  // among them but are answered.
  EXPECT_EQ(ids, (std::vector<std::string>{"REQ-EARLY", "REQ-A", "REQ-B"}));
  EXPECT_FALSE(open[0].patient);  // not on this machine
  EXPECT_FALSE(open[1].patient);  // a placeholder
  ASSERT_TRUE(open[2].patient);
  EXPECT_EQ(open[2].patient->patientId, "P-1");
  // Two answers on record still mean answered: a third attempt gets the usual refusal.
  EXPECT_EQ(refusal([&] { portal.answer("REQ-TWICE", kClerk, "declined", std::nullopt, "Again"); }),
            "That request has already been answered.");
}

// The service picks the appointment itself: the patient's latest booking made at or after the
// request, leaving out cancelled ones.
TEST_F(PortalTest, TheLatestBookingSinceTheRequestAnswersIt) {
  request("REQ-1");
  const std::string since = requestedAt("REQ-1");
  // One millisecond before the request is too early, so there is nothing yet to answer with.
  appointment("AP-EARLY", "P-1", formatTime(parseTime(since) - std::chrono::milliseconds(1)));
  EXPECT_EQ(refusal([&] { portal.answerWithLatestBooking("REQ-1", kClerk); }),
            "Book the appointment for this patient first, then answer with it. [appointment: Book it first.]");
  // U-NOBODY has no role at all and still hears that the request is missing, so the lookup comes
  // before the check of permission.
  EXPECT_EQ(refusal([&] { portal.answerWithLatestBooking("REQ-NONE", Actor{"U-NOBODY", "x"}); }),
            "That request is not on this machine. Sync, then try again.");

  // Booked at the very time of the request, which counts as since.
  appointment("AP-A", "P-1", since);
  appointment("AP-B", "P-1", since);  // same time: the greater id
  // The latest booking of all, but cancelled. Were it not passed over, it would be chosen instead
  // of AP-B.
  appointment("AP-GONE", "P-1", "2026-03-05T00:00:00.000Z", "cancelled");
  const EventEnvelope answered = portal.answerWithLatestBooking("REQ-1", kClerk);
  EXPECT_EQ(answered.payload()["appointment_id"], "AP-B");
  EXPECT_EQ(answered.payload()["outcome"], "booked");
  EXPECT_TRUE(answered.payload()["note"].is_null());
}

// A result needs to be released, not cancelled and, if critical, acknowledged before it can be
// shared, and then it is shared once.
TEST_F(PortalTest, OnlyAVerifiedAcknowledgedResultGoesOnThePatientsPageOnce) {
  labRequest("LR-OK", "RES-1");
  labRequest("LR-PENDING", std::nullopt);
  labRequest("LR-CANCELLED", "RES-2", false, "2026-03-04T10:00:00.000Z");
  labRequest("LR-CRIT", "RES-3", true);
  struct Case {
    std::string kind;
    std::string request;
    Actor actor;
    std::optional<std::string> note;
    std::string refusal;
  };
  // The first two cases differ in the actor alone: the clerk is refused for lack of permission
  // before the unknown kind is looked at.
  const std::vector<Case> cases = {
      {"radiology", "LR-OK", kClerk, std::nullopt, "You cannot share a result with the patient."},
      {"radiology", "LR-OK", kDoctor, std::nullopt, "Choose a lab result or an imaging report."},
      {"lab", "LR-NONE", kDoctor, std::nullopt, "That test is not on this machine. Sync, then try again."},
      {"imaging", "IR-NONE", kDoctor, std::nullopt, "That study is not on this machine. Sync, then try again."},
      {"lab", "LR-PENDING", kDoctor, std::nullopt, "Only a verified result can be shared with the patient."},
      {"lab", "LR-CANCELLED", kDoctor, std::nullopt, "Only a verified result can be shared with the patient."},
      {"lab", "LR-CRIT", kDoctor, std::nullopt,
       "This is a critical result. Acknowledge it, and speak to the patient, before sharing it."},
      {"lab", "LR-OK", kDoctor, std::string(501, 'x'), "Keep the note to 500 characters. [note: At most 500 characters.]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind + " " + c.request);
    EXPECT_EQ(refusal([&] { portal.shareResult(c.kind, c.request, c.actor, c.note); }), c.refusal);
  }

  // 502 characters with the blanks, 500 without: the limit is applied after trimming, so this
  // passes where 501 letters did not.
  const EventEnvelope shared = portal.shareResult("lab", "LR-OK", kDoctor, " " + std::string(500, 'x') + " ");
  EXPECT_EQ(shared.eventType(), "lab.result_shared");
  EXPECT_EQ(shared.aggregateType(), "lab_request");
  EXPECT_EQ(shared.payload()["patient_id"], "P-1");
  EXPECT_EQ(refusal([&] { portal.shareResult("lab", "LR-OK", kDoctor); }), "This is already on the patient's page.");

  // Sets the acknowledgement in the table directly. Nothing else about LR-CRIT changes, so this
  // alone lets it be shared.
  m.db->prepare("UPDATE lab_requests SET critical_ack_at = '2026-03-04T11:00:00.000Z' WHERE request_id = 'LR-CRIT'")
      .run();
  EXPECT_TRUE(portal.shareResult("lab", "LR-CRIT", kDoctor, "   ").payload()["note"].is_null());
  // The imaging report has the same id as the lab request. The set prefixes each id with its kind,
  // so both appear.
  m.fromPortal("radiology.report_shared", "LR-OK", {{"patient_id", "P-1"}});
  EXPECT_EQ(portal.sharedFor("P-1"), (std::set<std::string>{"imaging:LR-OK", "lab:LR-CRIT", "lab:LR-OK"}));
  EXPECT_TRUE(portal.sharedFor("P-9").empty());
}

}  // namespace
}  // namespace morvanta::test
