/*
 * Runs the theatre service on a simulated device whose clock stands at 2026-03-04T09:00Z unless a
 * test moves it. Cases go through booking, moving, starting and cancelling, and the tests check
 * both sides of each call: the refusal text when it is turned down, and the events, case row and
 * billing charge when it is accepted. The list and view tests write rows straight into the tables
 * instead, to fix times and ids that the service would choose itself. A booking draws on the
 * patient's visit, any open ward stay and the price of the procedure's package, so these are set
 * up before the call.
 */
#include <gtest/gtest.h>

#include <tuple>

#include <functional>
#include <string>
#include <vector>

#include "theatre_service_kit.h"

namespace morvanta {
namespace {

using test::TheatreDevice;
using test::theatreRefusal;
using test::typesOf;

// One rung of the refusal ladder. The mend changes the shared booking, or the acting user through
// a captured reference, and the refusal is the text expected once it has run. Mends pile up: a
// step relies on the earlier ones having been applied.
struct Step {
  std::function<void(OperationBooking&)> mend;
  std::string refusal;
};

// Each step mends what the one before was refused for, so the refusals come
// in the order the checks run; none writes an event.
TEST(TheatreBooking, RefusalsComeInOrderAndNoneWrites) {
  TheatreDevice d;
  // Passing through the patient helper with a last argument of false is not enough for a booking:
  // the third step is still refused as not on this machine.
  d.m.patient("P-GHOST", "active", std::nullopt, false);
  // This case stays booked during the whole loop, so that the last step has a duplicate to meet.
  // It is set for 5 March and the request ends at 3 March, so the duplicate check goes by patient
  // and procedure, not by time.
  const std::string first = d.book(d.request());
  // Wrong from the start in each field the steps later mend, so a check moved ahead of another
  // would show its own text too early. The time is one second more than a day before the clock:
  // 08:59:59 on the 3rd against 09:00:00 on the 4th.
  OperationBooking r{.patientId = "P-GHOST",
                     .procedureId = "PR-OLD",
                     .side = "middle",
                     .urgency = "soon",
                     .theatreId = "TH-SHUT",
                     .scheduledFor = parseTime("2026-03-03T08:59:59.000Z"),
                     .surgeonId = "U-NOBODY",
                     .anaesthetistId = std::string("  "),
                     .anaesthesiaPlanned = "ether",
                     .consents = {"surgery", "tattoo"}};
  // Held outside the booking because the first three steps are about who asks: a role with the
  // wrong keys, a user with no staff row, then one who may book.
  Actor actor{"U-LAB", "lab"};
  // The anaesthetist takes three steps because blank, unknown and padded ids differ: two spaces
  // count as none given, U-NOBODY is given but not found, and " U-ANA " is found once trimmed. An
  // inactive procedure or closed theatre is refused in the words used for a wrong choice.
  const std::vector<Step> steps = {
      {[](OperationBooking&) {}, "Bola Ade cannot book operations (theatre.book)."},
      {[&](OperationBooking&) { actor = Actor{"U-GONE", "clerk"}; },
       "That member of staff is not on this machine yet. Sync, then try again."},
      {[&](OperationBooking&) { actor = test::kBooker; }, "That patient is not on this machine yet. Sync, then try again."},
      {[](OperationBooking& b) { b.patientId = "P-1"; }, "Choose a procedure from the list. [procedure: Choose one.]"},
      {[](OperationBooking& b) { b.procedureId = "PR-HERNIA"; },
       "Choose a theatre or treatment room in use. [theatre: Choose one.]"},
      {[](OperationBooking& b) { b.theatreId = "TH-1"; }, "Say which side, or that it does not apply. [side: Choose one.]"},
      {[](OperationBooking& b) { b.side = "bilateral"; }, "Say how urgent the operation is. [urgency: Choose one.]"},
      {[](OperationBooking& b) { b.urgency = "urgent"; }, "Choose the anaesthesia planned. [anaesthesia: Choose one.]"},
      {[](OperationBooking& b) { b.anaesthesiaPlanned = "spinal"; },
       "Choose the consents from the list. [consents: Choose from the list.]"},
      {[](OperationBooking& b) { b.consents = {}; }, "Choose the surgeon. [surgeon: Choose one.]"},
      {[](OperationBooking& b) { b.surgeonId = "U-SURG"; },
       "Hernia repair needs an anaesthetist. Choose one. [anaesthetist: Choose one.]"},
      {[](OperationBooking& b) { b.anaesthetistId = std::string("U-NOBODY"); },
       "Choose the anaesthetist. [anaesthetist: Choose one.]"},
      {[](OperationBooking& b) { b.anaesthetistId = std::string(" U-ANA "); },
       "The time is in the past. Choose when the operation is to be done. [scheduled_for: A time to come.]"},
      {[](OperationBooking& b) { b.scheduledFor = parseTime("2026-03-03T09:00:00.000Z"); },  // exactly a day ago
       "Hernia repair is already booked for this patient. Reschedule that case instead."},
  };
  for (const Step& step : steps) {
    // Applied before the count is taken and the booking tried, so the count brackets nothing but
    // the refused call.
    step.mend(r);
    const std::int64_t before = d.m.store->count();
    EXPECT_EQ(theatreRefusal([&] { d.theatre.book(actor, r); }), step.refusal);
    // The count of stored events must not move. A check made after the visit or the charge was
    // written would fail here even with the right text.
    EXPECT_EQ(d.m.store->count(), before) << step.refusal;
  }
  // Accepted once the first case is cancelled; the anaesthetist trimmed.
  d.theatre.cancel(first, Actor::system(), "Patient unfit");
  // The same request passes untouched once the duplicate is cancelled, which shows that a time
  // exactly 24 hours back is within the limit.
  const std::string second = d.book(r, test::kBooker);
  EXPECT_EQ(d.theatreCase(second).anaesthetistId, "U-ANA");
  EXPECT_EQ(d.theatreCase(second).scheduledFor, "2026-03-03T09:00:00.000Z");
}

// The system acts without a staff look-up; a role acts with the key itself or
// the theatre's ".*", never another module's.
TEST(TheatreBooking, TheGrantIsTheKeyOrTheTheatresWildcard) {
  TheatreDevice d;
  // The keys are alternatives: holding one of them is enough. The refusal is the full text, or
  // "(no refusal)" when nothing is thrown.
  struct Case {
    std::string userId;
    std::vector<std::string> keys;
    std::string refusal;
  };
  // The scrub nurse's role has the first start key but not the second and still passes. When none
  // is held, the refusal names the first key of the list, so their order matters to the reader of
  // the message.
  const std::vector<std::string> book = {"theatre.book"}, start = {"theatre.nursing.record", "theatre.note.write"};
  for (const Case& c : std::vector<Case>{
           {"system", book, "(no refusal)"},
           {"U-BOOK", book, "(no refusal)"},
           {"U-THEATRE", book, "(no refusal)"},
           {"U-LAB", book, "Bola Ade cannot book operations (theatre.book)."},
           {"U-SCRUB", book, "Amaka Nwosu cannot book operations (theatre.book)."},
           {"U-SCRUB", start, "(no refusal)"},
           {"U-BOOK", start, "Ngozi Obi cannot book operations (theatre.nursing.record)."},
           {"U-GONE", book, "That member of staff is not on this machine yet. Sync, then try again."}}) {
    // Every actor here carries the same role name, "staff", yet the results differ. The grant
    // therefore comes from the roles stored for the user id, not from the role written on the
    // actor.
    EXPECT_EQ(theatreRefusal([&] { d.theatre.require(Actor{c.userId, "staff"}, c.keys, "book operations"); }),
              c.refusal)
        << c.userId;
  }
}

// Admitted after the booking, the case still names no stay, and its view
// says the patient is on a ward now; a stay only seen, not yet admitted, does not count.
TEST(TheatreBooking, TheCaseViewSaysThePatientIsOnAWardAdmittedSinceTheBooking) {
  TheatreDevice open;
  open.m.visit("V-OPD", "P-1", test::kSelfPay);
  const std::string bookedFirst = open.theatre.book(Actor::system(), open.request()).back().aggregateId();
  EXPECT_FALSE(open.theatre.caseItem(bookedFirst)->onWard);
  // Writes the stay straight into the table, so that a test can set an empty admission time or a
  // finished status at will.
  const auto stay = [&](const char* id, const char* admittedAt, const char* status) {
    open.m.db->prepare("INSERT INTO admissions (admission_id, patient_id, admitted_at, status) VALUES (?, 'P-1', ?, ?)")
        .bindAll(id, admittedAt, status)
        .run();
  };
  // Neither row may count: the first is open but has no admission time, the second has a time but
  // is discharged. Both conditions are needed for a patient to be on a ward.
  stay("AD-SEEN", "", "open");
  stay("AD-OLD", "2026-02-01T08:00:00.000Z", "discharged");
  EXPECT_FALSE(open.theatre.caseItem(bookedFirst)->onWard);
  // Admitted at the very minute the clock shows, which already counts.
  stay("AD-LATER", "2026-03-04T09:00:00.000Z", "open");
  EXPECT_TRUE(open.theatre.caseItem(bookedFirst)->onWard);
  // The stay on the case is fixed when it is booked, while onWard is worked out from the
  // admissions each time the case is read. The two may differ, as here.
  EXPECT_EQ(open.theatreCase(bookedFirst).admissionId, std::nullopt);
}

// Covers where a booking lands: on a new visit, on an open one, on a ward stay, and with or
// without a charge. A separate device for each keeps one setup's visits and charges out of the
// next.
TEST(TheatreBooking, TheCaseKeepsWhatWasAskedAndItsVisit) {
  TheatreDevice d;
  // No open visit: a procedure visit of the theatre, then the package on it.
  d.m.visit("V-DONE", "P-1", test::kSelfPay, "completed");
  OperationBooking r = d.request();
  // The repeat is dropped and the first order kept, so three entries become surgery, blood.
  r.consents = {"surgery", "surgery", "blood"};
  r.note = std::string("  Fasted from midnight  ");
  const std::vector<EventEnvelope> events = d.theatre.book(test::kBooker, r);
  // The order matters: the charge needs the visit to stand on, and the case names both, so its own
  // event comes last. The completed visit V-DONE is passed over, which is why a new one is opened.
  EXPECT_EQ(typesOf(events), (std::vector<std::string>{"visit.opened", "billing.charge_raised", "ledger.journal_posted",
                                                       "theatre.case_booked"}));
  const Json visit = events.front().payload();
  EXPECT_EQ(visit["type"], "procedure");
  EXPECT_EQ(visit["department_code"], "THR");
  const Json booked = events.back().payload();
  EXPECT_EQ(booked["consents_required"], Json::array({"surgery", "blood"}));
  EXPECT_EQ(booked["note"], "Fasted from midnight");
  EXPECT_EQ(booked["visit_id"], visit["visit_id"]);
  // The case event is tied to the visit by its correlation id as well as by the payload.
  EXPECT_EQ(events.back().correlationId(), visit["visit_id"].get<std::string>());
  // Collected in the order the payload holds them, so a field that is added, dropped or moved
  // fails the comparison, not only one with a wrong value.
  std::vector<std::string> keys;
  for (const auto& [key, value] : booked.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"case_id", "patient_id", "visit_id", "admission_id", "order_id",
                                            "procedure_id", "procedure_name", "side", "urgency", "theatre_id",
                                            "scheduled_for", "surgeon_id", "anaesthetist_id", "anaesthesia_planned",
                                            "consents_required", "charge_id", "note", "booked_by"}));
  const TheatreCase c = d.theatreCase(events.back().aggregateId());
  EXPECT_EQ(d.m.billing.charge(*c.chargeId)->visitId, visit["visit_id"].get<std::string>());
  // Prices are in kobo, 100 to the naira: ₦45,000 is 4,500,000.
  EXPECT_EQ(d.m.billing.charge(*c.chargeId)->priceKobo, 4500000);

  // An open visit of any type takes the next case and its charge.
  TheatreDevice open;
  open.m.visit("V-OPD", "P-1", test::kSelfPay);
  const std::vector<EventEnvelope> onVisit = open.theatre.book(Actor::system(), open.request());
  // The first event is now the charge, so no second visit was opened beside V-OPD.
  EXPECT_EQ(onVisit.front().eventType(), "billing.charge_raised");
  EXPECT_EQ(open.theatreCase(onVisit.back().aggregateId()).visitId, "V-OPD");
  EXPECT_EQ(onVisit.back().payload()["admission_id"], nullptr);

  // A patient on a ward: the case names the open stay, never a finished one.
  TheatreDevice ward;
  ward.m.visit("V-OPD", "P-1", test::kSelfPay);
  for (const auto& [id, status, admittedAt] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"AD-OLD", "discharged", "2026-02-01T08:00:00.000Z"}, {"AD-NOW", "open", "2026-03-01T08:00:00.000Z"},
           {"AD-SEEN", "open", ""}}) {
    ward.m.db->prepare("INSERT INTO admissions (admission_id, patient_id, admitted_at, status) VALUES (?, 'P-1', ?, ?)")
        .bindAll(id, admittedAt, status)
        .run();
  }
  // Of the three stays only AD-NOW is both open and admitted. AD-SEEN goes in last, so picking
  // simply the newest row would give the wrong stay.
  const std::vector<EventEnvelope> onWard = ward.theatre.book(Actor::system(), ward.request());
  EXPECT_EQ(onWard.back().payload()["admission_id"], "AD-NOW");
  EXPECT_EQ(ward.theatreCase(onWard.back().aggregateId()).admissionId, "AD-NOW");

  // No package, or a package billing cannot price: booked without a charge.
  for (const char* procedure : {"PR-LIPOMA", "PR-CIRC"}) {
    // A fresh device for each procedure, with the visit opened beforehand, so the charge count can
    // change only through the booking. PR-LIPOMA names no service at all; PR-CIRC names one that
    // has no tariff. Neither stops the case from being booked.
    TheatreDevice bare;
    bare.m.visit("V-OPD", "P-1", test::kSelfPay);
    const std::int64_t charges = bare.m.scalar("SELECT COUNT(*) FROM charges");
    const std::string id = bare.book(bare.request(procedure));
    EXPECT_EQ(bare.theatreCase(id).chargeId, std::nullopt) << procedure;
    EXPECT_EQ(bare.m.scalar("SELECT COUNT(*) FROM charges"), charges) << procedure;
  }
}

// The checks run as permission, case, theatre, reason, and then the operation goes through or is
// stopped by the state of the case. Calls wrong in two ways at once show which check comes first.
TEST(TheatreLifecycle, MovesCancelsAndStartsAreRefusedInOrder) {
  TheatreDevice d;
  const std::string id = d.book(d.request());
  const Instant later = parseTime("2026-03-01T09:00:00.000Z");  // into the past is allowed
  EXPECT_EQ(theatreRefusal([&] { d.theatre.reschedule(id, Actor{"U-LAB", "lab"}, "Why", later, "TH-1"); }),
            "Bola Ade cannot reschedule operations (theatre.book).");
  EXPECT_EQ(theatreRefusal([&] { d.theatre.reschedule("C-NONE", test::kBooker, "Why", later, "TH-1"); }),
            "That case is not on this machine yet. Sync, then try again.");
  // The reason is blank here too, but the closed theatre is reported first. The next call mends
  // the theatre and meets the reason.
  EXPECT_EQ(theatreRefusal([&] { d.theatre.reschedule(id, test::kBooker, " ", later, "TH-SHUT"); }),
            "Choose a theatre or treatment room in use. [theatre: Choose one.]");
  EXPECT_EQ(theatreRefusal([&] { d.theatre.reschedule(id, test::kBooker, " ", later, "TH-1"); }),
            "Say why the operation is moved. [reason: Say why.]");
  // Three days before the clock, further back than a new booking may be set. The one-day limit
  // belongs to booking alone.
  d.theatre.reschedule(id, test::kBooker, "Theatre flooded", later, "TH-1");
  EXPECT_EQ(d.theatreCase(id).scheduledFor, "2026-03-01T09:00:00.000Z");
  // A tab is as good as empty: the reason must hold something besides white space.
  EXPECT_EQ(theatreRefusal([&] { d.theatre.cancel(id, test::kBooker, "\t"); }),
            "Say why the operation is cancelled. [reason: Say why.]");

  // Booking and starting are separate grants. The clerk who may book, move and cancel cannot
  // start, and the nurse who starts holds no booking key.
  EXPECT_EQ(theatreRefusal([&] { d.theatre.start(id, test::kBooker); }),
            "Ngozi Obi cannot start operations (theatre.nursing.record).");
  d.theatre.start(id, test::kScrubNurse);
  EXPECT_EQ(d.theatreCase(id).status, "in_theatre");
  // A start is not repeatable: the second call is refused, not quietly accepted. From here on
  // moving and cancelling are closed as well, each with its own message.
  EXPECT_EQ(theatreRefusal([&] { d.theatre.start(id, test::kScrubNurse); }), "Hernia repair has already started.");
  EXPECT_EQ(theatreRefusal([&] { d.theatre.reschedule(id, test::kBooker, "Why", later, "TH-1"); }),
            "Hernia repair has started. It cannot be moved now.");
  EXPECT_EQ(theatreRefusal([&] { d.theatre.cancel(id, test::kBooker, "Why"); }),
            "Hernia repair has started. Record what was done in the operation note instead.");

  // The same patient can be booked for another procedure while the first case is still in theatre.
  const std::string other = d.book(d.request("PR-LIPOMA"));
  d.theatre.cancel(other, test::kBooker, "Patient declined");
  // The refusal repeats the reason given at the cancel, so whoever tries to start the case learns
  // why it was dropped.
  EXPECT_EQ(theatreRefusal([&] { d.theatre.start(other, test::kScrubNurse); }),
            "This operation was cancelled: Patient declined.");
}

// The package on the books through a booking and the ways a cancel meets it.
TEST(TheatreMoney, ThePackageFollowsTheCase) {
  TheatreDevice d;
  test::MoneyEngine& m = d.m;
  // Debits less credits over the whole journal, in kobo. An account with more debits comes out
  // positive and one with more credits negative, which is why the two balances after a booking
  // mirror each other.
  auto account = [&](const char* code) {
    return m.scalar(std::string("SELECT SUM(debit_kobo) - SUM(credit_kobo) FROM journal_lines WHERE account_code = '") +
                    code + "'");
  };
  const std::string unpaid = d.book(d.request());
  EXPECT_EQ(account("1100"), 4500000);
  EXPECT_EQ(account("4500"), -4500000);
  test::expectMoneyInvariants(m);

  // Unpaid: the charge goes with the case, and its journal is reversed.
  const CancelledCase gone = d.theatre.cancel(unpaid, test::kBooker, "Patient unfit");
  EXPECT_TRUE(gone.chargeCancelled);
  // Billing's events come first and the cancelled case closes the list, so there are at least two.
  EXPECT_EQ(typesOf(gone.events).back(), "theatre.case_cancelled");
  EXPECT_GE(gone.events.size(), 2u);
  const TheatreCase c = d.theatreCase(unpaid);
  EXPECT_EQ(m.billing.charge(*c.chargeId)->status, "cancelled");
  // The charge's reason is built from the case's reason behind a fixed prefix, so the books tell
  // why it went.
  EXPECT_EQ(m.billing.charge(*c.chargeId)->cancelReason, "Operation cancelled: Patient unfit");
  EXPECT_TRUE(c.chargeCancelled);
  EXPECT_EQ(account("1100"), 0);
  test::expectMoneyInvariants(m);

  // Part paid: the charge stays for the cashier.
  const std::string paid = d.book(d.request());
  m.billing.openSession(test::kCashier, 0);
  m.billing.takePayment("P-1", test::kCashier, 1000000, "cash", std::nullopt);
  // The package was 4,500,000 kobo and 1,000,000 has been paid against it, so 3,500,000 is still
  // owed when the cancel arrives. The first case's charge was cancelled and takes none of the
  // money.
  EXPECT_EQ(d.theatre.caseItem(paid)->paidKobo, 1000000);
  const CancelledCase kept = d.theatre.cancel(paid, test::kBooker, "Referred out");
  // Any payment at all keeps the charge out of the cancel's reach. The case event then stands
  // alone, and the charge remains open although its case is cancelled.
  EXPECT_FALSE(kept.chargeCancelled);
  EXPECT_EQ(typesOf(kept.events), std::vector<std::string>{"theatre.case_cancelled"});
  EXPECT_EQ(m.billing.charge(*d.theatreCase(paid).chargeId)->status, "open");
  test::expectMoneyInvariants(m);

  // Cancelled by the cashier first: the case is still cancelled.
  const std::string third = d.book(d.request());
  m.billing.cancelCharge(*d.theatreCase(third).chargeId, test::kCashier, "Raised in error");
  const CancelledCase already = d.theatre.cancel(third, test::kBooker, "Rebooked");
  // The flag tells what this call did, not how the charge stands: it was cancelled already, so the
  // answer is false and the case is cancelled without an error.
  EXPECT_FALSE(already.chargeCancelled);
  EXPECT_EQ(d.theatreCase(third).status, "cancelled");
  test::expectMoneyInvariants(m);
}

// A facility day is a span of UTC time. At +60 minutes, 10 March runs from 23:00Z on the 9th up
// to, but not including, 23:00Z on the 10th. The rows sit on and around those edges.
TEST(TheatreLists, TheDayCountsByTheFacilitysOffset) {
  TheatreDevice d;
  d.at("2025-03-10T12:00:00.000Z");
  // "placeholder" is a word of this helper, not a status of the table: it writes a "booked" row
  // with an empty booking time, which is what marks a case known only by its id.
  auto caseAt = [&](const std::string& id, const std::string& when, const std::string& status = "booked") {
    d.m.db->prepare(
           "INSERT INTO theatre_cases (case_id, patient_id, procedure_id, procedure_name, theatre_id, scheduled_for, "
           "surgeon_id, booked_by, booked_at, status) VALUES (?, 'P-1', 'PR-HERNIA', 'Hernia repair', 'TH-1', ?, "
           "'U-SURG', 'U-BOOK', ?, ?)")
        .bindAll(id, when, status == "placeholder" ? "" : "2025-03-01T08:00:00.000Z",
                 status == "placeholder" ? "booked" : status)
        .run();
  };
  caseAt("C-EVE", "2025-03-09T23:00:00.000Z");        // 00:00 on the 10th at +1
  caseAt("C-LATE", "2025-03-10T23:00:00.000Z");       // the 11th
  caseAt("C-NOON", "2025-03-10T11:00:00.000Z", "done");
  caseAt("C-YEST", "2025-03-09T10:00:00.000Z", "in_theatre");
  caseAt("C-GONE", "2025-03-09T09:00:00.000Z", "cancelled");
  caseAt("C-HOLE", "2025-03-10T10:00:00.000Z", "placeholder");
  auto ids = [](const std::vector<CaseItem>& items) {
    std::vector<std::string> out;
    for (const CaseItem& i : items) out.push_back(i.theatreCase.caseId);
    return out;
  };
  EXPECT_EQ(d.theatre.utcOffsetMinutes(), 60);
  EXPECT_EQ(d.theatre.localToday(), "2025-03-10");
  // C-EVE falls exactly on the start and is in; C-LATE falls exactly on the end and is out. A done
  // case stays on its day's list, and the placeholder C-HOLE is left out though its time fits.
  EXPECT_EQ(ids(d.theatre.list("2025-03-10")), (std::vector<std::string>{"C-EVE", "C-NOON"}));
  // Cases from before today that are still unfinished. C-YEST is in theatre and counts, while
  // C-GONE, from the same day, was cancelled.
  EXPECT_EQ(ids(d.theatre.carriedOver()), std::vector<std::string>{"C-YEST"});  // C-EVE is today's
  EXPECT_EQ(d.theatre.caseItem("C-HOLE"), std::nullopt);
  // A day that the calendar lacks is an error, not an empty list.
  EXPECT_THROW(d.theatre.list("2025-02-30"), ArgumentError);

  // With no offset the day runs from midnight to midnight UTC. C-LATE at 23:00Z now belongs to the
  // 10th, and C-EVE slips to the 9th, where it becomes carried over. Both lists run from the
  // earliest time to the latest.
  d.theatre.setUtcOffsetMinutes(0);
  EXPECT_EQ(ids(d.theatre.list("2025-03-10")), (std::vector<std::string>{"C-NOON", "C-LATE"}));
  EXPECT_EQ(ids(d.theatre.carriedOver()), (std::vector<std::string>{"C-YEST", "C-EVE"}));
}

TEST(TheatreLists, ACaseShowsItsRecordsInOneOrderEverywhere) {
  // Two machines that hold the same rows, stored in opposite orders.
  auto caseOn = [](TheatreDevice& d, bool reversed) {
    // P-NONE, TH-GONE and U-WHO match no row on the device, to draw out the substitute names;
    // U-SURG does exist.
    d.m.db->prepare(
           "INSERT INTO theatre_cases (case_id, patient_id, procedure_id, procedure_name, theatre_id, scheduled_for, "
           "surgeon_id, anaesthetist_id, charge_id, booked_by, booked_at, status) VALUES ('C-1', 'P-NONE', "
           "'PR-HERNIA', 'Hernia repair', 'TH-GONE', '2026-03-04T10:00:00.000Z', 'U-SURG', 'U-WHO', 'CH-1', "
           "'U-BOOK', '2026-03-01T08:00:00.000Z', 'in_theatre')")
        .run();
    // The two notes share one written time and the two checklists one recorded time, so time
    // cannot decide between them. Without a rule on ids, the answer would hang on the order the
    // rows were stored in.
    std::vector<std::string> notes = {"ON-A", "ON-B"}, checks = {"CL-A", "CL-B"};
    if (reversed) {
      std::swap(notes[0], notes[1]);
      std::swap(checks[0], checks[1]);
    }
    for (const std::string& n : notes) {
      d.m.db->prepare(
             "INSERT INTO operation_notes (note_id, case_id, surgeon_id, assistants, anaesthesia_given, "
             "procedure_performed, findings, blood_loss_ml, post_op_instructions, ended_at, extra_charge_ids, "
             "written_by, written_at) VALUES (?, 'C-1', 'U-SURG', '[]', 'general', ?, 'Sac', 100, 'Walk', "
             "'2026-03-04T11:00:00.000Z', '[]', 'U-SURG', '2026-03-04T11:10:00.000Z')")
          .bindAll(n, "Repair " + n)
          .run();
    }
    for (const std::string& c : checks) {
      d.m.db->prepare(
             "INSERT INTO theatre_checklists (checklist_id, case_id, stage, items, recorded_by, recorded_at) "
             "VALUES (?, 'C-1', 'sign_in', ?, 'U-SCRUB', '2026-03-04T09:50:00.000Z')")
          .bindAll(c, c == "CL-B" ? R"({"identity_confirmed":true,"site_marked":true,"anaesthesia_check":true,)"
                                    R"("pulse_oximeter":true,"allergy_known":true,"airway_risk":true,)"
                                    R"("blood_loss_risk":true,"extra":false})"
                                  : R"({"identity_confirmed":true})")
          .run();
    }
    // A receipt of 5,000 kobo that was voided, and one of 2,000 that stands.
    d.m.db->exec(
        "INSERT INTO theatre_payments (receipt_id, charge_id, amount_kobo, recorded_at) VALUES "
        "('R-VOID', 'CH-1', 5000, '2026-03-04T09:00:00.000Z'), ('R-OK', 'CH-1', 2000, '2026-03-04T09:05:00.000Z');"
        "INSERT INTO theatre_payment_reversals (receipt_id, reason, reversed_at) VALUES "
        "('R-VOID', 'Wrong patient', '2026-03-04T09:10:00.000Z')");
  };
  // Both hold the same rows and must give the same view, whichever way round these went in.
  TheatreDevice a, b;
  caseOn(a, false);
  caseOn(b, true);
  for (TheatreDevice* d : {&a, &b}) {
    const CaseItem item = d->theatre.caseItem("C-1").value();
    ASSERT_TRUE(item.operationNote);
    // At equal times the lower id wins among notes and the higher among checklists. CL-B is also
    // the complete one, so taking CL-A instead would turn the sign-in check below false.
    EXPECT_EQ(item.operationNote->noteId, "ON-A");
    EXPECT_EQ(item.checklists.at("sign_in").checklistId, "CL-B");
    EXPECT_TRUE(item.complete("sign_in"));  // an extra key is ignored
    // A stage without a record is merely incomplete, whereas a stage name that does not exist is
    // an error.
    EXPECT_FALSE(item.complete("pre_op"));
    EXPECT_THROW((void)item.complete("sign_off"), ArgumentError);
    // The voided 5,000 is left out, not subtracted from the rest: only the 2,000 counts.
    // packagePaid gives the same sum from the charge id alone.
    EXPECT_EQ(item.paidKobo, 2000);
    EXPECT_EQ(d->theatre.packagePaid("CH-1"), 2000);
    // Rows that have not arrived never hide the case. Names fall back to a phrase, and the
    // hospital number, which has none, stays empty.
    EXPECT_EQ(item.patientName, "A patient not on this machine yet");
    EXPECT_EQ(item.hospitalNumber, std::nullopt);
    EXPECT_EQ(item.theatreName, "A theatre not on this machine yet");
    EXPECT_EQ(item.surgeonName, "Dr Eze");
    EXPECT_EQ(item.anaesthetistName, "Someone not on this machine");
  }
  // The latest record of a stage alone is judged: a missing item is not ticked.
  a.m.db->exec(
      "INSERT INTO theatre_checklists (checklist_id, case_id, stage, items, recorded_by, recorded_at) "
      "VALUES ('CL-C', 'C-1', 'sign_in', '{\"identity_confirmed\":true}', 'U-SCRUB', '2026-03-04T09:55:00.000Z')");
  // CL-C is five minutes later than CL-B and holds one item, so the stage falls back to
  // incomplete. Ticks from earlier records are not added together.
  EXPECT_FALSE(a.theatre.caseItem("C-1")->complete("sign_in"));
}

}  // namespace
}  // namespace morvanta
