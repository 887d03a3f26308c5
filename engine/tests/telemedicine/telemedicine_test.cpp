/*
 * Checks how telemedicine events become rows and what the service lets staff do with a booking.
 * The projector tests push hand-made batches through a receiving device and read the tables back,
 * so they cover wrongly typed fields, late arrivals and amounts past the bound. The service tests
 * share a fixture in which bookings come in as portal events, while links and attendance marks go
 * through the service itself. Its clock is set by hand, and both the listed day and the earliest
 * moment for a no-show depend on it.
 */
#include "telemedicine/telemedicine_service.h"

#include <gtest/gtest.h>

#include "clock/clock.h"
#include "core/money.h"
#include "money_kit.h"
#include "receiving_device.h"
#include "refusals.h"
#include "telemedicine/tele_rows.h"

namespace morvanta::test {
namespace {

// The tables compared between one order of arrival and another.
const std::vector<std::string> kTeleTables = {"tele_bookings", "tele_links", "tele_attendance", "tele_verifications"};
const Actor kDoctor{"U-DOC", "doctor"};
const Actor kColleague{"U-OTHER", "doctor"};

// A paid booking whose payload is well formed; tests spoil single fields of a copy. Amounts are in
// kobo, so 500000 is 5,000 naira. The end equals the start, as no test here depends on a length.
Json booking(const std::string& id, const std::string& startsAt, const std::string& doctor = kDoctor.userId) {
  return {{"booking_id", id},       {"patient_id", "P-1"},     {"doctor_user_id", doctor}, {"starts_at", startsAt},
          {"ends_at", startsAt},    {"service_id", "SVC-TELE"}, {"price_kobo", 500000},     {"paid_kobo", 500000},
          {"payment_reference", "PAY-1"}};
}

TEST(TelemedicineProjector, ReadsOnlyWhatHasTheRightTypeAndKeepsFactsThatCameFirst) {
  ReceivingDevice d;
  const std::string t = "2026-03-04T09:00:00.000Z";
  // Text and a boolean where integers belong. Both must read as 0 below: "5000" is not parsed and
  // true does not become 1.
  Json oddMoney = booking("B-1", t);
  oddMoney["paid_kobo"] = "5000";
  oddMoney["price_kobo"] = true;
  d.receive({
      d.event("visit.opened", "B-1", {{"booking_id", "B-1"}}, t),
      // The cancellation first: a placeholder that keeps it.
      d.event("telemedicine.cancelled", "B-1", {{"by", "hospital"}, {"refund", "true"}}, t),
      d.event("telemedicine.booked", "B-1", oddMoney, "2026-03-04T09:01:00.000Z"),
      d.event("telemedicine.identity_verified", "ACC-1", {{"patient_id", "P-1"}, {"new_patient", "Ada"}}, t),
      d.event("telemedicine.identity_verified", "ACC-2", {{"new_patient", {{"surname", "Okafor"}}}}, t),
      d.event("telemedicine.attended", "B-2", Json::object(), t, Actor{"U-DOC", "doctor"}),
      d.event("telemedicine.link_set", "B-2", {{"url", "https://meet.example.org/a"}}, t),
      d.event("telemedicine.link_set", "B-2", {{"url", "https://meet.example.org/b"}}, t),
  });
  // The booking fills in the row that the cancellation had already made. Its own event time
  // becomes bookedAt, and the cancellation's time and author survive.
  const TeleBooking b = *rows::find<TeleBooking>(*d.engine.db, std::string("B-1"));
  EXPECT_EQ(b.bookedAt, "2026-03-04T09:01:00.000Z");
  EXPECT_EQ(b.cancelledAt, t);
  EXPECT_EQ(b.cancelledBy, "hospital");
  EXPECT_EQ(b.refundDue, 0);  // the text "true" is not a promise
  EXPECT_EQ(b.paidKobo, 0);
  EXPECT_EQ(b.priceKobo, 0);
  EXPECT_EQ(b.doctorUserId, "U-DOC");

  EXPECT_EQ(d.engine.scalar("SELECT COUNT(*) FROM tele_bookings"), 1);  // links and marks make no booking
  // Both links stay as rows, even with the same booking and time; a later one does not overwrite
  // an earlier one.
  EXPECT_EQ(d.engine.scalar("SELECT COUNT(*) FROM tele_links WHERE booking_id = 'B-2'"), 2);
  // The payload was empty, so the outcome falls back to done and the marker is taken from the
  // event's actor.
  EXPECT_EQ(d.engine.scalar("SELECT COUNT(*) FROM tele_attendance WHERE outcome = 'done' AND marked_by = 'U-DOC'"),
            1);
  // ACC-1 sent plain text as the new patient, which is stored as NULL. ACC-2 sent an object, which
  // is kept as its JSON text, and its absent patient id becomes an empty string.
  EXPECT_EQ(d.engine.scalar("SELECT COUNT(*) FROM tele_verifications WHERE new_patient IS NULL"), 1);
  EXPECT_EQ(d.engine.scalar("SELECT COUNT(*) FROM tele_verifications WHERE new_patient = '{\"surname\":\"Okafor\"}' "
                            "AND patient_id = ''"),
            1);
}

TEST(TelemedicineProjector, EveryOrderOfArrivalGivesTheSameRows) {
  ReceivingDevice d;
  // Booking, cancellation and refund each come twice with different event times. The later time
  // must win for each kind on its own, even when the older event arrives last.
  std::vector<EventEnvelope> events = {
      d.event("telemedicine.booked", "B-1", booking("B-1", "2026-03-04T09:00:00.000Z"), "2026-03-04T08:00:00.000Z"),
      d.event("telemedicine.cancelled", "B-1", {{"by", "patient"}, {"reason", "Better"}, {"refund", true}},
              "2026-03-04T08:10:00.000Z"),
      d.event("telemedicine.refunded", "B-1", {{"refund_reference", "RF-1"}, {"amount_kobo", 500000}},
              "2026-03-04T08:20:00.000Z"),
      d.event("telemedicine.link_set", "B-1", {{"url", "https://meet.example.org/x"}, {"set_by", "U-DOC"}},
              "2026-03-04T08:05:00.000Z"),
      d.event("telemedicine.attended", "B-1", {{"outcome", "no_show"}}, "2026-03-04T08:06:00.000Z"),
      // The portal's second word on each: the latest stands.
      d.event("telemedicine.booked", "B-1", booking("B-1", "2026-03-04T10:00:00.000Z"), "2026-03-04T08:30:00.000Z"),
      d.event("telemedicine.cancelled", "B-1", {{"by", "hospital"}, {"reason", "Doctor away"}, {"refund", true}},
              "2026-03-04T08:40:00.000Z"),
      d.event("telemedicine.refunded", "B-1", {{"refund_reference", "RF-2"}, {"amount_kobo", 400000}},
              "2026-03-04T08:50:00.000Z"),
  };
  expectSameInEveryOrder(d.replay({"telemedicine"}), events, kTeleTables);
  const TeleBooking b = *rows::find<TeleBooking>(*d.engine.db, std::string("B-1"));
  EXPECT_EQ(b.startsAt, "2026-03-04T10:00:00.000Z");
  EXPECT_EQ(b.bookedAt, "2026-03-04T08:30:00.000Z");
  // The second booking, at 08:30, is later than the first cancellation, at 08:10, yet the row
  // still ends up cancelled with a refund due: a new booking does not wipe the other facts.
  EXPECT_EQ(b.refundDue, 1);
  EXPECT_EQ(b.cancelledBy, "hospital");
  EXPECT_EQ(b.cancelReason, "Doctor away");
  EXPECT_EQ(b.refundReference, "RF-2");
  EXPECT_EQ(b.refundKobo, 400000);
}

TEST(TelemedicineProjector, AnAmountPastTheBoundRefusesItsEventAndTheBatchGoesOn) {
  struct Case {
    std::string label;
    std::string field;  // "price_kobo", "paid_kobo" or the refund's "amount_kobo"
    std::int64_t kobo;
    bool refused;
  };
  // The bound itself is accepted and one kobo more is refused. It holds on the negative side too,
  // as the last case shows for refunds.
  const std::vector<Case> cases = {
      {"price at the bound", "price_kobo", kMaxAmountKobo, false},
      {"price one kobo above", "price_kobo", kMaxAmountKobo + 1, true},
      {"payment at the bound", "paid_kobo", kMaxAmountKobo, false},
      {"payment one kobo above", "paid_kobo", kMaxAmountKobo + 1, true},
      {"refund at the bound", "amount_kobo", kMaxAmountKobo, false},
      {"refund one kobo above", "amount_kobo", kMaxAmountKobo + 1, true},
      {"refund below minus the bound", "amount_kobo", -kMaxAmountKobo - 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ReceivingDevice d;
    const std::string t = "2026-03-04T09:00:00.000Z";
    Json booked = booking("B-1", t);
    Json refund = {{"refund_reference", "RF-1"}, {"amount_kobo", 500000}};
    (c.field == "amount_kobo" ? refund : booked)[c.field] = c.kobo;
    // B-2 comes after the event that may be refused, in the same batch, so its row proves that the
    // rest was still projected.
    const ReceiveOutcome outcome = d.engine.store->receive(
        {d.event("telemedicine.booked", "B-1", booked, t), d.event("telemedicine.refunded", "B-1", refund, t),
         d.event("telemedicine.booked", "B-2", booking("B-2", t), t)},
        false, "cloud");
    // A fatal check, because the next step indexes the first refusal.
    ASSERT_EQ(outcome.refusals.size(), c.refused ? 1u : 0u);
    if (c.refused) {
      EXPECT_EQ(outcome.refusals[0].projector, "telemedicine");
    }
    // The refusal is also kept as a row, not just reported to the caller.
    EXPECT_EQ(d.engine.scalar("SELECT COUNT(*) FROM projection_refusals"), c.refused ? 1 : 0);
    EXPECT_EQ(rows::find<TeleBooking>(*d.engine.db, std::string("B-2"))->paidKobo, 500000);
    const std::optional<TeleBooking> b = rows::find<TeleBooking>(*d.engine.db, std::string("B-1"));
    ASSERT_TRUE(b);
    if (c.field == "amount_kobo") {
      EXPECT_EQ(b->paidKobo, 500000);
      // A refused refund leaves the amount unset rather than zero, and the booking beside it keeps
      // its payment.
      EXPECT_EQ(b->refundKobo, c.refused ? std::nullopt : std::optional(c.kobo));
    } else {
      // A refused booking leaves only the placeholder its refund made.
      EXPECT_EQ(b->bookedAt.empty(), c.refused);
      EXPECT_EQ(b->refundKobo, 500000);
      if (!c.refused) {
        EXPECT_EQ(c.field == "price_kobo" ? b->priceKobo : b->paidKobo, c.kobo);
      }
    }
  }
}

// Member order matters: the services hold references into the engine, and the telemedicine service
// also takes the visit service, so each must be built after what it uses. Both read the time
// through the engine's clock, so setting that clock moves them together.
struct TelemedicineTest : ::testing::Test {
  MoneyEngine m;
  VisitService visits{*m.db, *m.store, m.numbers, UlidGenerator(), [this] { return m.clock.correctedNow(); }, "DEV-A"};
  TelemedicineService tele{*m.db, *m.store, m.controlPlane, visits, [this] { return m.clock.correctedNow(); }};

  // Three kinds of grant: doctors hold the telemedicine wildcard, the lead holds the single key,
  // and the clerk holds only wildcards of other modules. The clock stands at noon UTC, so a
  // booking at 11:00 has begun and one at 13:00 has not.
  void SetUp() override {
    m.role("R-DOC", {"consulting.*", "telemedicine.*"});
    m.role("R-TELE", {"telemedicine.manage"});
    m.staff(kDoctor.userId, "Dr Bello", {"R-DOC"});
    m.staff(kColleague.userId, "Dr Musa", {"R-DOC"});
    m.staff("U-LEAD", "Nurse Lead", {"R-TELE"});
    m.role("R-DESK", {"consulting.*", "reception.*"});
    m.staff("U-CLERK", "Clerk", {"R-DESK"});
    m.clock.set(parseTime("2026-03-04T12:00:00.000Z"));
  }
  void book(const std::string& id, const std::string& startsAt) {
    m.fromPortal("telemedicine.booked", id, booking(id, startsAt));
  }
  // Gives the message of the refusal, or "(no refusal)" when the call goes through.
  static std::string refusal(const std::function<void()>& f) { return refusalOf<TelemedicineRefused>(f); }
};

TEST_F(TelemedicineTest, TheDayRunsFromElevenAtNightUtc) {
  // The facility is one hour ahead of UTC, so its 5 March runs from 23:00 on the 4th up to, but
  // not including, 23:00 on the 5th. These four starts sit on either side of both edges.
  book("B-START", "2026-03-04T23:00:00.000Z");
  book("B-LAST", "2026-03-05T22:59:59.999Z");
  book("B-NEXT", "2026-03-05T23:00:00.000Z");
  book("B-BEFORE", "2026-03-04T22:59:59.999Z");
  // A booking with no start belongs to no day, and the link for B-GHOST below makes no entry
  // either.
  book("B-EMPTY", "");
  m.fromPortal("telemedicine.cancelled", "B-LAST", {{"by", "patient"}});
  m.fromPortal("telemedicine.link_set", "B-GHOST", {{"url", "https://meet.example.org/x"}});

  m.clock.set(parseTime("2026-03-04T23:00:30.000Z"));  // already the 5th at the facility
  const std::vector<Teleconsultation> day = tele.day();
  ASSERT_EQ(day.size(), 2u);
  EXPECT_EQ(day[0].booking.bookingId, "B-START");
  EXPECT_EQ(day[1].booking.bookingId, "B-LAST");
  // A cancelled consultation stays on the day's list, with its status telling the difference.
  EXPECT_EQ(day[1].status(), "cancelled");
  EXPECT_FALSE(day[0].patient);  // not registered on this device
  EXPECT_FALSE(day[0].visit);    // the hub has not opened it
  EXPECT_EQ(day[0].status(), "booked");

  // A minute before the facility's midnight it is still the 4th, so only the booking at
  // 22:59:59.999 is listed.
  m.clock.set(parseTime("2026-03-04T22:59:00.000Z"));
  ASSERT_EQ(tele.day().size(), 1u);
  EXPECT_EQ(tele.day()[0].booking.bookingId, "B-BEFORE");
}

TEST_F(TelemedicineTest, ALinkIsAPlainHttpsAddressSetByTheDoctorOrThoseWhoRunTelemedicine) {
  book("B-1", "2026-03-04T13:00:00.000Z");
  const std::string wrong = std::string("Paste the meeting link, starting https://, for example ") +
                            TelemedicineService::kExampleLink + ". [url: Paste a link starting https://.]";
  const std::string kNone = "(no refusal)";
  const std::string notYours = "Only the doctor of this consultation, or those who run telemedicine, can do this.";
  struct Case {
    std::string link;
    Actor actor;
    std::string refusal;
  };
  // After the scheme, two characters are too few and three are enough; 500 are accepted and 501
  // refused. A space inside the address is refused, but spaces around it are trimmed. The clerk's
  // link is well formed, so that refusal is about permission alone.
  const std::vector<Case> cases = {
      {"http://meet.example.org/abc", kDoctor, wrong},
      {"https://meet example.org", kDoctor, wrong},
      {"https://ab", kDoctor, wrong},
      {"https://" + std::string(501, 'a'), kDoctor, wrong},
      {"https://meet.example.org/abc", Actor{"U-CLERK", "records"}, notYours},
      {"https://" + std::string(500, 'a'), kDoctor, kNone},
      {"  https://meet.example.org/abc  ", Actor{"U-LEAD", "nurse"}, kNone},
      {"https://abc", kDoctor, kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    EXPECT_EQ(refusal([&] { tele.setLink("B-1", c.link, c.actor); }), c.refusal);
  }
  // The latest link stands; the trimmed one was stored trimmed.
  m.clock.set(parseTime("2026-03-04T12:30:00.000Z"));
  // The clock moved on half an hour first, so this link is later than those set at noon and not
  // tied with them.
  tele.setLink("B-1", "https://meet.example.org/final", kDoctor);
  EXPECT_EQ(tele.consultation("B-1")->link->url, "https://meet.example.org/final");
  // One row, from the lead. The clerk offered the same address, but a refused call stores nothing.
  EXPECT_EQ(m.scalar("SELECT COUNT(*) FROM tele_links WHERE url = 'https://meet.example.org/abc'"), 1);

  EXPECT_EQ(refusal([&] { tele.setLink("B-NONE", "https://abc", kDoctor); }),
            "That consultation is not on this machine. Sync, then try again.");
  m.fromPortal("telemedicine.cancelled", "B-1", {{"by", "hospital"}});
  EXPECT_EQ(refusal([&] { tele.setLink("B-1", "https://abc", kDoctor); }), "This consultation was cancelled.");
}

TEST_F(TelemedicineTest, TheDoctorOrWhoeverTheRolesGrantTelemedicineMayAct) {
  // Begun an hour before the fixture's noon, so a no-show mark is not refused for being early.
  book("B-1", "2026-03-04T11:00:00.000Z");
  const std::string notYours = "Only the doctor of this consultation, or those who run telemedicine, can do this.";
  struct Case {
    std::string label;
    Actor actor;
    bool may;
  };
  // Permission comes from the staff records, not from the role named in the actor: U-NOBODY says
  // doctor but has no record here and is refused.
  const std::vector<Case> cases = {
      {"the booking's doctor", kDoctor, true},
      {"the key itself", Actor{"U-LEAD", "nurse"}, true},
      {"the module's wildcard", kColleague, true},
      {"other modules' wildcards", Actor{"U-CLERK", "records"}, false},
      {"a user not on this machine", Actor{"U-NOBODY", "doctor"}, false},
      {"the system actor", Actor{"system", "system"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(refusal([&] { tele.setLink("B-1", "https://meet.example.org/" + c.actor.userId, c.actor); }),
              c.may ? "(no refusal)" : notYours);
    // The mark asks the same; a refused one leaves the consultation unmarked.
    const std::string marked = refusal([&] { tele.markAttended("B-1", "no_show", c.actor); });
    // The first case already marks the consultation, so later permitted actors are refused for
    // another reason and their message is not checked. Those without permission must still hear
    // that first, even though the mark exists.
    if (!c.may) {
      EXPECT_EQ(marked, notYours);
    }
  }
  EXPECT_EQ(m.scalar("SELECT COUNT(*) FROM tele_links"), 3);
  EXPECT_EQ(m.scalar("SELECT COUNT(*) FROM tele_attendance WHERE marked_by = 'U-DOC'"), 1);
}

TEST_F(TelemedicineTest, MarkingAttendanceClosesAnOpenVisitOnce) {
  m.patient("P-1");
  book("B-1", "2026-03-04T13:00:00.000Z");
  book("B-2", "2026-03-04T11:00:00.000Z");
  book("B-3", "not a time");
  // The visit is tied to its booking only by the derived id. B-1 has an open visit, B-2 a
  // completed one and B-3 none.
  m.visit(TelemedicineService::visitIdFor("B-1"), "P-1");
  m.visit(TelemedicineService::visitIdFor("B-2"), "P-1", std::nullopt, "completed");

  EXPECT_EQ(refusal([&] { tele.markAttended("B-1", "maybe", kDoctor); }),
            "A consultation is marked done or did not attend.");
  // B-1 starts at 13:00 and it is noon. Only a no-show has to wait for the start; done is accepted
  // early, as the next call shows.
  EXPECT_EQ(refusal([&] { tele.markAttended("B-1", "no_show", kDoctor); }),
            "The consultation has not begun yet. Mark it did not attend once its time has passed.");

  // Two events come back, the mark and then the closing of the visit, and the mark carries the
  // visit id as its correlation id.
  const std::vector<EventEnvelope> done = tele.markAttended("B-1", "done", kDoctor);
  ASSERT_EQ(done.size(), 2u);
  EXPECT_EQ(done[0].eventType(), "telemedicine.attended");
  EXPECT_EQ(done[0].correlationId(), TelemedicineService::visitIdFor("B-1"));
  EXPECT_EQ(done[1].eventType(), "visit.completed");
  EXPECT_EQ(visits.visit(TelemedicineService::visitIdFor("B-1"))->status, "completed");
  EXPECT_EQ(tele.consultation("B-1")->status(), "done");
  EXPECT_EQ(refusal([&] { tele.markAttended("B-1", "no_show", kDoctor); }),
            "This consultation is already marked done.");

  // A visit already closed, or none at all: only the mark.
  EXPECT_EQ(tele.markAttended("B-2", "no_show", kDoctor).size(), 1u);
  EXPECT_EQ(refusal([&] { tele.markAttended("B-2", "done", kDoctor); }),
            "This consultation is already marked did not attend.");
  EXPECT_EQ(tele.markAttended("B-3", "no_show", kDoctor).size(), 1u);  // no start to wait for

  // The cancellation arrives before its booking and still counts once the booking fills the row.
  m.fromPortal("telemedicine.cancelled", "B-4", Json::object());
  book("B-4", "2026-03-04T13:00:00.000Z");
  // The outcome word is checked before the cancellation, so a bad word gets its own message even
  // here.
  EXPECT_EQ(refusal([&] { tele.markAttended("B-4", "nope", kDoctor); }),
            "A consultation is marked done or did not attend.");
  EXPECT_EQ(refusal([&] { tele.markAttended("B-4", "done", kDoctor); }), "This consultation was cancelled.");
}

TEST(TelemedicineIds, AreTheSameForTheSameBookingAndLookLikeUlids) {
  const std::string visit = TelemedicineService::visitIdFor("B-1");
  EXPECT_EQ(visit, TelemedicineService::visitIdFor("B-1"));
  // The refund id comes from the same booking but must not collide with the visit id.
  EXPECT_NE(visit, TelemedicineService::refundIdFor("B-1"));
  // A ULID is 26 characters of Crockford's base 32, which leaves out I, L, O and U.
  EXPECT_EQ(visit.size(), 26u);
  EXPECT_EQ(visit[0], '0');
  EXPECT_EQ(visit.find_first_not_of("0123456789ABCDEFGHJKMNPQRSTVWXYZ"), std::string::npos);
}

}  // namespace
}  // namespace morvanta::test
