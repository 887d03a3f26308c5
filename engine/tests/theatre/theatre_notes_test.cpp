/*
 * Drives the theatre service through operation notes, the charges they raise and the stay in
 * recovery, and checks the events written, the rows left and the exact words of refusals. A case
 * is booked first, then started, supplied, noted or cancelled as the test needs, with its state
 * held by the device between calls. theatreRefusal turns a call into text, "(no refusal)" when it
 * goes through, so calls that pass and calls that fail can be compared alike. Counts taken before
 * and after show that a refused call wrote nothing.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "pharmacy/pharmacy_service.h"
#include "theatre_service_kit.h"

namespace morvanta {
namespace {

using test::TheatreDevice;
using test::theatreRefusal;
using test::typesOf;

// The defaults make a note the service accepts, so a test that changes one field knows a refusal
// comes from that field.
struct Note {
  std::string anaesthesia = "general";
  std::vector<std::string> assistants = {"Dr Obi"};
  std::int64_t bloodLossMl = 150;
  std::optional<std::string> complications = std::nullopt;
  std::optional<std::string> findings = std::string("Indirect sac");
  std::optional<std::string> instructions = std::string("Walk tomorrow");
  std::optional<std::string> performed = std::string("Mesh repair");
  std::optional<std::string> specimens = std::nullopt;
};

// The arguments go by position and five in a row are optional texts, which the compiler would let
// through in the wrong order. No end time is passed, so the service takes the present time.
NotedOperation write(TheatreDevice& d, const std::string& caseId, const Note& n, const Actor& actor = Actor::system()) {
  return d.theatre.noteOperation(caseId, actor, n.anaesthesia, n.assistants, n.bloodLossMl, n.complications,
                                 n.findings, n.instructions, n.performed, n.specimens);
}

TEST(TheatreNote, EachFieldIsCheckedInTurnAndNoneWrites) {
  struct Case {
    std::string label;
    // Applied to a fresh default note, so changes do not add up from case to case.
    std::function<void(Note&)> change;
    std::string refusal;
  };
  // Blank text counts as missing: two spaces or a lone line break are refused like no value at
  // all. Blood loss is allowed from 0 to 20,000 with both ends included, hence the pairs -1 and 0,
  // 20,000 and 20,001.
  const std::vector<Case> cases = {
      {"nothing done", [](Note& n) { n.performed = std::string("  "); }, "Say what was done. [procedure_performed: What was done.]"},
      {"no findings", [](Note& n) { n.findings = std::nullopt; }, "Write the findings. [findings: The findings.]"},
      {"no instructions", [](Note& n) { n.instructions = std::string("\n"); },
       "Write the instructions for after the operation. [post_op_instructions: The instructions.]"},
      {"blood loss -1", [](Note& n) { n.bloodLossMl = -1; },
       "Give the estimated blood loss in millilitres. [blood_loss_ml: In ml.]"},
      {"blood loss 20,001", [](Note& n) { n.bloodLossMl = 20001; },
       "Give the estimated blood loss in millilitres. [blood_loss_ml: In ml.]"},
      {"ether", [](Note& n) { n.anaesthesia = "ether"; },
       "Choose the anaesthesia given. [anaesthesia_given: Choose one.]"},
      {"blood loss 0", [](Note& n) { n.bloodLossMl = 0; }, "(no refusal)"},
      {"blood loss 20,000", [](Note& n) { n.bloodLossMl = 20000; }, "(no refusal)"},
  };
  for (const Case& c : cases) {
    // A new device each time, because an accepted note closes its case and a second one would be
    // refused for that reason instead.
    TheatreDevice d;
    const std::string id = d.book(d.request("PR-LIPOMA"));
    Note n;
    c.change(n);
    // Counted after the booking, which writes events of its own.
    const std::int64_t before = d.m.store->count();
    EXPECT_EQ(theatreRefusal([&] { write(d, id, n); }), c.refusal) << c.label;
    if (c.refusal != "(no refusal)") {
      EXPECT_EQ(d.m.store->count(), before) << c.label;
    }
  }

  TheatreDevice d;
  const std::string id = d.book(d.request("PR-LIPOMA"));  // booked, never started
  // The note itself is acceptable, so this refusal is about the actor alone.
  EXPECT_EQ(theatreRefusal([&] { write(d, id, {}, test::kScrubNurse); }),
            "Amaka Nwosu cannot write operation notes (theatre.note.write).");
  Note n;
  // Names are trimmed, blank ones dropped and long ones cut to 120 characters, so these three
  // entries become two.
  n.assistants = {" Dr Obi ", "  ", std::string(130, 'a')};
  n.specimens = std::string(" Sac ");
  // Blank text in an optional field is written as null, not as empty text.
  n.complications = std::string(" ");
  // 11:30 at +01:00 is 10:30 UTC, the end the note must carry since none is given.
  d.at("2026-03-04T11:30:00+01:00");
  const NotedOperation noted = write(d, id, n, Actor{"U-THEATRE", "surgeon"});
  EXPECT_EQ(typesOf(noted.events), std::vector<std::string>{"theatre.operation_noted"});  // nothing to charge
  EXPECT_TRUE(noted.uncharged.empty());
  const Json p = noted.events.back().payload();
  // The keys are gathered in the order the payload holds them, so this pins their order as well as
  // their names.
  std::vector<std::string> keys;
  for (const auto& [key, value] : p.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"note_id", "case_id", "surgeon_id", "assistants", "anaesthesia_given",
                                            "procedure_performed", "findings", "blood_loss_ml", "specimens",
                                            "complications", "post_op_instructions", "ended_at",
                                            "extra_charge_ids"}));
  EXPECT_EQ(p["assistants"], Json::array({"Dr Obi", std::string(120, 'a')}));
  // The surgeon is the actor who wrote the note, as the call names no other.
  EXPECT_EQ(Json::array({p["surgeon_id"], p["specimens"], p["complications"], p["ended_at"]}),
            Json::array({"U-THEATRE", "Sac", nullptr, "2026-03-04T10:30:00.000Z"}));
  EXPECT_EQ(p["extra_charge_ids"], Json::array());
  // The note alone finishes the case, although it was never started.
  EXPECT_EQ(d.theatreCase(id).status, "done");
  EXPECT_EQ(theatreRefusal([&] { write(d, id, {}); }),
            "The operation note for this case is written. Add to the patient's notes instead.");
  // A cancelled case takes no note, and the refusal repeats the reason given at the cancellation.
  const std::string gone = d.book(d.request("PR-CIRC"));
  d.theatre.cancel(gone, test::kBooker, "Patient declined");
  EXPECT_EQ(theatreRefusal([&] { write(d, gone, {}); }), "This operation was cancelled: Patient declined.");
}

// What was used against the package: a package of 2 sutures with 5 used
// charges 3, gauze outside it all of it, the mesh billing cannot price and a
// drug gone from the formulary are named, not lost.
TEST(TheatreNote, ChargesWhatLiesBeyondThePackageAndNamesWhatItCannot) {
  TheatreDevice d;
  d.stockedTheatre();
  d.drug("D-GONE", "Swab", "SVC-SWAB", 100);
  // Twenty of each drug, more than the case draws, so no draw below fails for want of stock.
  d.supplyRow("E-1", "in",
              Json::array({{{"batch_id", "B-S"}, {"drug_id", "D-SUT"}, {"expires_on", "2027-01-01"}, {"quantity", 20}},
                           {{"batch_id", "B-G"}, {"drug_id", "D-GAU"}, {"expires_on", "2027-01-01"}, {"quantity", 20}},
                           {{"batch_id", "B-M"}, {"drug_id", "D-MESH"}, {"expires_on", "2027-01-01"}, {"quantity", 20}},
                           {{"batch_id", "B-W"}, {"drug_id", "D-GONE"}, {"expires_on", "2027-01-01"}, {"quantity", 20}}}),
              "2026-03-01T08:00:00.000Z");
  const std::string id = d.book(d.request());
  // Only the mesh names its batch; the other lines leave the choice of batch to the service.
  d.theatre.useConsumables(id, test::kScrubNurse, {{"D-GAU", 4}, {"D-SUT", 3}, {"D-MESH", 1, std::string("B-M"), true}});
  d.at("2026-03-04T09:10:00.000Z");
  // A second draw at a later time, so the quantities have to be added up over both: 3 + 2 = 5
  // sutures.
  d.theatre.useConsumables(id, test::kScrubNurse, {{"D-SUT", 2}, {"D-GONE", 1}});
  // Removed only after it was used, so the case still names a drug the formulary no longer has.
  d.m.db->exec("DELETE FROM drugs WHERE drug_id = 'D-GONE'");

  CaseItem item = d.theatre.caseItem(id).value();
  EXPECT_EQ(item.used(), (DrugQuantities{{"D-GAU", 4}, {"D-SUT", 5}, {"D-MESH", 1}, {"D-GONE", 1}}));
  // The package covers 2 of the 5 sutures, which leaves 3; the other drugs are not in it, so their
  // whole quantities remain.
  EXPECT_EQ(d.theatre.beyondPackage(item), (DrugQuantities{{"D-GAU", 4}, {"D-SUT", 3}, {"D-MESH", 1}, {"D-GONE", 1}}));

  // Taken after the booking and the draws, so that any charge added later comes from the note.
  const std::int64_t charges = d.m.scalar("SELECT COUNT(*) FROM charges");
  const NotedOperation noted = d.note(id, Actor{"U-THEATRE", "surgeon"});
  // On the case's visit, opened at booking: nothing more is opened.
  EXPECT_EQ(typesOf(noted.events), (std::vector<std::string>{"billing.charge_raised", "ledger.journal_posted",
                                                             "billing.charge_raised", "ledger.journal_posted",
                                                             "theatre.operation_noted"}));
  const Json ids = noted.events.back().payload()["extra_charge_ids"];
  // An ASSERT, since the next lines read both entries by position.
  ASSERT_EQ(ids.size(), 2u);
  const std::optional<Charge> gauze = d.m.billing.charge(ids[0].get<std::string>());
  const std::optional<Charge> suture = d.m.billing.charge(ids[1].get<std::string>());
  // The price is for one unit, so these 4 gauze at 5,000 kobo come to 20,000.
  EXPECT_EQ(std::tie(gauze->description, gauze->quantity, gauze->priceKobo),
            std::make_tuple("Gauze, in theatre beyond the package", 4, 5000));
  EXPECT_EQ(std::tie(suture->description, suture->quantity, suture->visitId),
            std::make_tuple("Suture, in theatre beyond the package", 3,
                            *d.theatreCase(id).visitId));
  EXPECT_EQ(d.m.scalar("SELECT COUNT(*) FROM charges"), charges + 2);
  ASSERT_EQ(noted.uncharged.size(), 2u);
  // A drug that cannot be charged does not stop the note. It is returned with its quantity and the
  // reason, which differs between a drug without a tariff and one the formulary does not know.
  EXPECT_EQ(noted.uncharged[0], (UnchargedDrug{"D-MESH", 1,
                                               "No tariff for Mesh on the Self pay schedule. Ask the administrator "
                                               "to publish one."}));
  EXPECT_EQ(noted.uncharged[1], (UnchargedDrug{"D-GONE", 1, "not in the formulary on this machine"}));
  test::expectMoneyInvariants(d.m);
}

TEST(TheatreNote, ExactlyThePackageChargesNothingAndOpensNoVisit) {
  TheatreDevice d;
  d.stockedTheatre();
  d.supplyRow("E-1", "in", Json::array({{{"batch_id", "B-S"}, {"drug_id", "D-SUT"}, {"expires_on", "2027-01-01"},
                                         {"quantity", 20}}}),
              "2026-03-01T08:00:00.000Z");
  const std::string id = d.book(d.request());
  // Exactly what the package covers, so 2 - 2 leaves nothing to charge.
  d.theatre.useConsumables(id, test::kScrubNurse, {{"D-SUT", 2}});
  // A visit the lookup would find, were it asked.
  d.m.db->exec("DELETE FROM visits");
  const std::int64_t charges = d.m.scalar("SELECT COUNT(*) FROM charges");
  // The single event shows that no charge was raised and no visit opened, even with the case's own
  // visit gone from the table.
  EXPECT_EQ(typesOf(d.note(id).events), std::vector<std::string>{"theatre.operation_noted"});
  EXPECT_EQ(d.m.scalar("SELECT COUNT(*) FROM charges"), charges);
}

// A whole case on the books: stock moved into the theatre store by the
// pharmacy, drawn on the case, the overrun charged at the note, and recovery.
TEST(TheatreMoney, TheOverrunIsChargedOnceFromStockThePharmacyMoved) {
  TheatreDevice d;
  test::MoneyEngine& m = d.m;
  d.stockedTheatre();
  PharmacyService& pharmacy = d.pharmacy;
  const Actor& pharmacist = test::kPharmacist;
  pharmacy.receive(pharmacist, "ST-MAIN", std::nullopt, std::nullopt, std::nullopt,
                   {{"D-SUT", "S-1", "2026-03-31", 4, 900}, {"D-SUT", "S-2", "2026-06-30", 10, 900},
                    {"D-GAU", "G-1", "2027-01-01", 10, 100}, {"D-MESH", "M-1", "2027-01-01", 2, 50000}});
  // Six sutures are more than the first batch holds, so the move takes all 4 of S-1, which expires
  // first, and 2 of S-2.
  for (const auto& [drug, quantity] : {std::pair{"D-SUT", 6}, std::pair{"D-GAU", 5}, std::pair{"D-MESH", 2}}) {
    pharmacy.transfer(pharmacist, drug, "ST-MAIN", "ST-TH", quantity, std::nullopt);
  }
  // Joined into one text so that the order of the batches, their numbers and their quantities are
  // compared together.
  std::string held;
  for (const StoreBatch& b : d.theatre.storeLevels("ST-TH")) held += b.batchNumber + ":" + std::to_string(b.quantity) + " ";
  EXPECT_EQ(held, "S-1:4 S-2:2 G-1:5 M-1:2 ");

  const std::string id = d.book(d.request());
  d.theatre.start(id, test::kScrubNurse);
  // The fourth entry is the mesh only because of the order checked just above; if that order
  // changes, this index must change with it.
  const std::string meshBatch = d.theatre.storeLevels("ST-TH").at(3).batchId;
  // Five sutures use up the 4 of S-1 and take 1 of S-2, so three drugs make four lines.
  d.theatre.useConsumables(id, test::kScrubNurse, {{"D-SUT", 5}, {"D-GAU", 3}, {"D-MESH", 1, meshBatch, true}});
  EXPECT_EQ(d.lastPayload("theatre.consumables_used")["lines"].size(), 4u);  // the sutures from two batches
  test::expectMoneyInvariants(m);

  // The balance is read before the note, debits less credits, so that the difference afterwards is
  // the overrun and nothing else.
  const std::int64_t owedBefore = m.scalar("SELECT SUM(debit_kobo) - SUM(credit_kobo) FROM journal_lines "
                                           "WHERE account_code = '1100'");
  const NotedOperation noted = d.note(id, Actor{"U-THEATRE", "surgeon"});
  EXPECT_EQ(noted.events.back().payload()["extra_charge_ids"].size(), 2u);
  EXPECT_EQ(noted.uncharged, (std::vector<UnchargedDrug>{
                                 {"D-MESH", 1, "No tariff for Mesh on the Self pay schedule. Ask the administrator to "
                                               "publish one."}}));
  // 3 sutures beyond the package of 2 and 3 gauze.
  EXPECT_EQ(m.scalar("SELECT SUM(debit_kobo) - SUM(credit_kobo) FROM journal_lines WHERE account_code = '1100'"),
            owedBefore + 3 * 30000 + 3 * 5000);
  test::expectMoneyInvariants(m);
  // A repeated note has to be refused before anything is charged, or the same overrun would be
  // billed twice.
  const std::int64_t events = m.store->count();
  EXPECT_EQ(theatreRefusal([&] { d.note(id); }),
            "The operation note for this case is written. Add to the patient's notes instead.");
  EXPECT_EQ(m.store->count(), events);

  // Recovery in two steps on this case, in one on another.
  d.theatre.recordRecovery(id, test::kScrubNurse, "Drowsy", "ward", std::nullopt);
  d.at("2026-03-04T10:00:00.000Z");
  // The leaving time lies before the clock's 10:00, as when the entry is made a little after the
  // patient has gone.
  d.theatre.recordRecovery(id, test::kScrubNurse, "Awake", "ward", parseTime("2026-03-04T09:45:00.000Z"));
  const TheatreRecovery two = d.theatre.caseItem(id)->recovery.value();
  // The arrival is the time of the first record, 09:00; the second, written an hour later, adds
  // the leaving time and replaces the condition but does not move it.
  EXPECT_EQ(std::tie(two.arrivedAt, two.leftAt, two.condition),
            std::make_tuple("2026-03-04T09:00:00.000Z", std::optional<std::string>("2026-03-04T09:45:00.000Z"), "Awake"));
  const std::string other = d.book(d.request("PR-LIPOMA"));
  d.theatre.start(other, test::kScrubNurse);
  // The only record for this case already has a leaving time and gives no arrival, so 09:55 stands
  // for both.
  d.theatre.recordRecovery(other, test::kScrubNurse, "Awake", "home", parseTime("2026-03-04T09:55:00.000Z"));
  const TheatreRecovery one = d.theatre.caseItem(other)->recovery.value();
  EXPECT_EQ(std::tie(one.arrivedAt, one.leftAt, one.destination),
            std::make_tuple("2026-03-04T09:55:00.000Z", std::optional<std::string>("2026-03-04T09:55:00.000Z"), "home"));
  // Recovery recorded after the note does not take the case out of its finished state.
  EXPECT_EQ(d.theatreCase(id).status, "done");
  test::expectMoneyInvariants(m);
}

// The start, the end and the stay in recovery are the times the theatre
// gives, now when it gives none, and never later than now; a refused time
// writes nothing.
TEST(TheatreTimes, EachIsTheTimeItHappenedAndNeverALaterOne) {
  TheatreDevice d;
  // Now is noon for the whole test, so every given time is judged against it.
  d.at("2026-03-04T12:00:00.000Z");
  const std::string later = "That time is later than now. Give the time it happened.";
  // Returns the words of the refusal for the caller to compare, and checks on the way that no
  // event was written. A call that went through would show up in both.
  const auto refused = [&](const std::function<void()>& call) {
    const std::int64_t before = d.m.store->count();
    const std::string refusal = theatreRefusal(call);
    EXPECT_EQ(d.m.store->count(), before) << refusal;
    return refusal;
  };
  const auto time = [](const char* text) { return std::optional<Instant>(parseTime(text)); };
  const std::string id = d.book(d.request("PR-LIPOMA"));
  // One millisecond past now is already too late.
  EXPECT_EQ(refused([&] { d.theatre.start(id, test::kScrubNurse, time("2026-03-04T12:00:00.001Z")); }),
            later + " [started_at: Not later than now.]");
  // A start almost two hours back is accepted, and the case keeps the given time rather than the
  // time of entry.
  d.theatre.start(id, test::kScrubNurse, time("2026-03-04T10:05:00.000Z"));
  EXPECT_EQ(d.theatreCase(id).startedAt, "2026-03-04T10:05:00.000Z");

  const Note n;
  const auto noteEnding = [&](std::optional<Instant> endedAt) {
    // Returned rather than run, so the same call can be handed to refused or made directly. The
    // end time is captured by value because the parameter is gone once noteEnding returns, while
    // the case id and the note live as long as the test.
    return [&, endedAt] {
      d.theatre.noteOperation(id, Actor::system(), n.anaesthesia, n.assistants, n.bloodLossMl, n.complications,
                              n.findings, n.instructions, n.performed, n.specimens, endedAt);
    };
  };
  EXPECT_EQ(refused(noteEnding(time("2026-03-04T12:01:00.000Z"))), later + " [ended_at: Not later than now.]");
  // 10:00 is not later than now but lies five minutes before the recorded start, so the second
  // check refuses it.
  EXPECT_EQ(refused(noteEnding(time("2026-03-04T10:00:00.000Z"))),
            "The operation cannot end before it started. Check the times. [ended_at: After the start.]");
  // The trailing brackets run the call, which must go through this time.
  noteEnding(time("2026-03-04T11:10:00.000Z"))();
  EXPECT_EQ(d.lastPayload("theatre.operation_noted")["ended_at"], "2026-03-04T11:10:00.000Z");

  const auto recover = [&](std::optional<Instant> arrivedAt, std::optional<Instant> leftAt) {
    return [&, arrivedAt, leftAt] {
      // The service takes the leaving time before the arrival, the reverse of this helper's own
      // order.
      d.theatre.recordRecovery(id, test::kScrubNurse, "Awake", "ward", leftAt, arrivedAt);
    };
  };
  EXPECT_EQ(refused(recover(time("2026-03-04T12:30:00.000Z"), std::nullopt)), later + " [arrived_at: Not later than now.]");
  // With no arrival given or on record the leaving time would stand for it too, yet the refusal
  // must name left_at, the field that was filled in.
  EXPECT_EQ(refused(recover(std::nullopt, time("2026-03-04T12:30:00.000Z"))), later + " [left_at: Not later than now.]");
  recover(time("2026-03-04T11:15:00.000Z"), std::nullopt)();
  EXPECT_EQ(d.lastPayload("theatre.recovery_recorded")["arrived_at"], "2026-03-04T11:15:00.000Z");
  // A later record keeps the first arrival.
  recover(time("2026-03-04T11:40:00.000Z"), time("2026-03-04T11:50:00.000Z"))();
  // The 11:40 given with the second record is passed over in favour of 11:15.
  EXPECT_EQ(d.lastPayload("theatre.recovery_recorded")["arrived_at"], "2026-03-04T11:15:00.000Z");
}

TEST(TheatreRecovery, TheArrivalStandsFromTheFirstRecord) {
  TheatreDevice d;
  const std::string id = d.book(d.request("PR-LIPOMA"));
  // Gives the refusal as text and passes no arrival, so the service must take it from an earlier
  // record, the leaving time or the clock.
  const auto recover = [&](const std::string& caseId, const std::optional<std::string>& condition,
                           const std::string& destination, const std::optional<std::string>& leftAt) {
    return theatreRefusal([&] {
      d.theatre.recordRecovery(caseId, test::kScrubNurse, condition, destination,
                               leftAt ? std::optional<Instant>(parseTime(*leftAt)) : std::nullopt);
    });
  };
  EXPECT_EQ(theatreRefusal([&] { d.theatre.recordRecovery(id, test::kBooker, "Awake", "ward", std::nullopt); }),
            "Ngozi Obi cannot record recovery (theatre.nursing.record).");
  // An unknown case and one not yet started are refused with fields that are otherwise in order,
  // so the cause is the case itself.
  EXPECT_EQ(recover("C-NONE", "Awake", "ward", std::nullopt), "That case is not on this machine yet. Sync, then try again.");
  EXPECT_EQ(recover(id, "Awake", "ward", std::nullopt), "Lipoma excision has not started.");
  d.theatre.start(id, test::kScrubNurse);
  EXPECT_EQ(recover(id, " ", "ward", std::nullopt), "Describe the patient's condition. [condition: The condition.]");
  EXPECT_EQ(recover(id, "Awake", "mortuary", std::nullopt),
            "Say where the patient goes from recovery. [destination: Choose one.]");

  // In two steps: the arrival of the first record is kept by the second.
  d.at("2026-03-04T10:00:00.000Z");
  const std::int64_t before = d.m.store->count();
  EXPECT_EQ(recover(id, "Drowsy", "ward", std::nullopt), "(no refusal)");
  d.at("2026-03-04T11:00:00.000Z");
  // One second before the arrival kept from the first record, which this call does not repeat.
  EXPECT_EQ(recover(id, " Awake ", "home", "2026-03-04T09:59:59.000Z"),
            "The patient left recovery before arriving. Check the times. [left_at: After arrival.]");
  EXPECT_EQ(recover(id, " ", "home", "2026-03-04T10:50:00.000Z"),
            "Describe the patient's condition. [condition: The condition.]");  // only the time meant to change
  // 11:50 at +01:00 is 10:50 UTC, after the arrival at 10:00 and before the clock's 11:00;
  // compared as local text it would look later than now.
  EXPECT_EQ(recover(id, " Awake ", "home", "2026-03-04T11:50:00+01:00"), "(no refusal)");
  // Four calls were made since the count and two were refused, so two events were added.
  EXPECT_EQ(d.m.store->count(), before + 2);
  const Json second = d.lastPayload("theatre.recovery_recorded");
  // The whole text is compared, which fixes the order of the keys, the trimmed condition and the
  // times in UTC.
  EXPECT_EQ(second.dump(),
            R"({"case_id":")" + id + R"(","arrived_at":"2026-03-04T10:00:00.000Z","left_at":"2026-03-04T10:50:00.000Z",)"
            R"("condition":"Awake","destination":"home","recorded_by":"U-SCRUB"})");
  EXPECT_EQ(d.theatre.caseItem(id)->recovery->leftAt, "2026-03-04T10:50:00.000Z");

  // In one step, entered after the patient left: the arrival is the leaving.
  const std::string other = d.book(d.request("PR-CIRC"));
  d.theatre.start(other, test::kScrubNurse);
  EXPECT_EQ(recover(other, "Awake", "ward", "2026-03-04T10:40:00.000Z"), "(no refusal)");
  EXPECT_EQ(d.lastPayload("theatre.recovery_recorded")["arrived_at"], "2026-03-04T10:40:00.000Z");

  // A case cancelled before it starts is told it was cancelled, not that it has not started.
  // Unlike the note's refusal, this one leaves the reason out.
  const std::string gone = d.book(d.request("PR-HERNIA"));
  d.theatre.cancel(gone, test::kBooker, "Patient declined");
  EXPECT_EQ(recover(gone, "Awake", "ward", std::nullopt), "This operation was cancelled.");
}

}  // namespace
}  // namespace morvanta
