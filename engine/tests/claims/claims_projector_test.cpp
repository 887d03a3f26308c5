/*
 * Feeds claim, remittance, closing, shortfall and pre-authorisation events to a device and checks
 * the rows the claims projector leaves in the tables of kClaimTables. Events are built through the
 * fixture's device, while the table-driven tests receive them on a fresh ReceivingDevice per case,
 * so one case's rows cannot reach the next. Each folding case also dumps the tables, rebuilds them
 * from the log and demands the same dump, so live folding and replay are held to one result. The
 * other tests cover the time kept by a code appended on the device, amounts applied straight to
 * the projector, and events refused from a batch.
 */
#include "claims/claims_projector.h"

#include <gtest/gtest.h>

#include <functional>
#include <tuple>

#include "claims_kit.h"
#include "core/errors.h"
#include "core/money.h"

namespace morvanta {
namespace {

using test::at;
using test::ClaimEvents;
using test::claimLine;
using test::claimRows;
using test::kClaimTables;
using test::ReceivingDevice;

using Opt = std::optional<std::string>;

struct ClaimsProjectorTest : ::testing::Test {
  // Declared before ev because members are initialised in declaration order and ev is built from
  // d.
  ReceivingDevice d;
  ClaimEvents ev{d};

  // The line's money and standing: claim, number, paid, reason, closed, shortfall.
  static auto standing(const ClaimLine& l) {
    // The tuple copies the fields, so it does not depend on the line it was made from, which
    // callers pass as a temporary.
    return std::make_tuple(l.claimId, l.claimNumber, l.amountKobo, l.paidKobo, l.reasonCode, l.closedOn,
                           l.shortfallChargeId);
  }
};

TEST_F(ClaimsProjectorTest, EachEventFoldsAsTheClaimsTablesKeepIt) {
  // Both steps are functions, so a case's events are built only when the loop reaches it and its
  // check runs against that case's own device. The vector holds the events in the order they are
  // received, which several cases depend on.
  struct Case {
    std::string label;
    std::function<std::vector<EventEnvelope>()> events;
    std::function<void(ReceivingDevice&)> check;
  };
  const std::vector<Case> cases = {
      {"an event of another type changes no row",
       [&] { return std::vector{ev.on("visit.opened", "V-1", {{"visit_id", "V-1"}, {"patient_id", "P-1"}})}; },
       [](ReceivingDevice& on) {
         for (const auto& t : kClaimTables) EXPECT_EQ(on.engine.scalar("SELECT COUNT(*) FROM " + t), 0) << t;
       }},
      {"a code without its ids or services takes the event's",
       [&] { return std::vector{ev.on("hmo.preauth_recorded", "V-1", {{"visit_id", "V-1"}, {"code", " PA-1 "}})}; },
       [&](ReceivingDevice& on) {
         const auto codes = claimRows<HmoPreauth>(on);
         ASSERT_EQ(codes.size(), 1u);
         EXPECT_EQ(codes[0].code, " PA-1 ");  // stored as given
         // The payload names no recorder, so the event's actor stands in, and its time comes from
         // the event too. Services have no such fallback and stay null.
         EXPECT_EQ(std::tie(codes[0].recordedBy, codes[0].services, codes[0].recordedAt),
                   std::make_tuple(test::kPortalClerk.userId, Opt(), at("10:00")));
         EXPECT_EQ(codes[0].preauthId.size(), 26u);  // the event's id
       }},
      {"lines missing, null or an object write no line; a number among lines is skipped",
       [&] {
         // C-1 has null lines, C-2 an object and C-3 no lines key, so none of them writes a row.
         // In C-4 the 7 is passed over and L-1 after it is still read: one bad element does not
         // end the loop over the array.
         return std::vector{ev.submitted("C-1", nullptr), ev.submitted("C-2", Json::object({{"line_id", "L-9"}})),
                            ev.on("claim.submitted", "C-3", {{"claim_id", "C-3"}}),
                            ev.submitted("C-4", Json::array({7, ClaimEvents::line("L-1", 150000)}))};
       },
       [](ReceivingDevice& on) {
         const auto lines = claimRows<ClaimLine>(on);
         ASSERT_EQ(lines.size(), 1u);
         EXPECT_EQ(std::tie(lines[0].lineId, lines[0].claimId, lines[0].amountKobo, lines[0].paidKobo),
                   std::make_tuple("L-1", "C-4", 150000, 0));
       }},
      {"without submitted_on the day is the UTC day of the server time",
       [&] {
         // The server time is 23:30 UTC on 1 March, which is already 00:30 on 2 March at UTC+1.
         // Expecting 2025-03-01 therefore tells the UTC day from the local one.
         return std::vector{ReceivingDevice::stamped(
             ev.on("claim.submitted", "C-1", {{"claim_id", "C-1"}, {"lines", Json::array({ClaimEvents::line("L-1", 5)})}}),
             "2025-03-01T23:30:00.000Z")};
       },
       [](ReceivingDevice& on) {
         const ClaimLine l = claimLine(on, "L-1").value();
         // The missing claim number and scheme are stored as empty text, not as null.
         EXPECT_EQ(std::tie(l.submittedOn, l.claimNumber, l.schemeId), std::make_tuple("2025-03-01", "", ""));
       }},
      {"two remittances sum; the later-received code stands, and of one day the greater remittance id's",
       [&] {
         // L-1 gets 300000 + 200000 = 500000. RM-A is folded after RM-B but dated a day earlier,
         // so LATE stands: the date received decides, not the order of arrival. L-2 gets 3 x
         // 100000 = 300000; RM-B and RM-C share 10 March, so the greater id, RM-C, gives the code.
         return std::vector{ev.submitted("C-1", Json::array({ClaimEvents::line("L-1", 600000),
                                                             ClaimEvents::line("L-2", 600000)})),
                            ev.remitted("C-1", "RM-B", "2026-03-10",
                                        Json::array({ClaimEvents::paid("L-1", 300000, "LATE"),
                                                     ClaimEvents::paid("L-2", 100000, "B")})),
                            ev.remitted("C-1", "RM-A", "2026-03-09", Json::array({ClaimEvents::paid("L-1", 200000, "EARLY")})),
                            ev.remitted("C-1", "RM-C", "2026-03-10", Json::array({ClaimEvents::paid("L-2", 100000, "C")})),
                            ev.remitted("C-1", "RM-D", "2026-03-11", Json::array({ClaimEvents::paid("L-2", 100000)}))};
       },
       [](ReceivingDevice& on) {
         EXPECT_EQ(std::tie(claimLine(on, "L-1")->paidKobo, claimLine(on, "L-1")->reasonCode),
                   std::make_tuple(500000, Opt("LATE")));
         // A payment without a code after one with a code leaves the code.
         EXPECT_EQ(std::tie(claimLine(on, "L-2")->paidKobo, claimLine(on, "L-2")->reasonCode),
                   std::make_tuple(300000, Opt("C")));
       }},
      {"the same remittance twice is once; two without remittance_id are two",
       [&] {
         // One envelope is received twice, so both copies carry the same event id and remittance
         // id, and L-1 is paid 700000, not 1400000. The unnamed payload is put into two separate
         // events, and with no remittance id to match on each counts: 1000 + 1000 = 2000.
         const EventEnvelope once = ev.remitted("C-1", "RM-1", "2026-03-10", Json::array({ClaimEvents::paid("L-1", 700000)}));
         const Json unnamed = {{"claim_id", "C-1"}, {"lines", Json::array({ClaimEvents::paid("L-2", 1000)})}};
         return std::vector{ev.submitted("C-1", Json::array({ClaimEvents::line("L-1", 600000),
                                                             ClaimEvents::line("L-2", 600000)})),
                            once, once, ev.on("claim.remittance_recorded", "C-1", unnamed),
                            ev.on("claim.remittance_recorded", "C-1", unnamed)};
       },
       [](ReceivingDevice& on) {
         EXPECT_EQ(claimLine(on, "L-1")->paidKobo, 700000);  // more than claimed is kept
         EXPECT_EQ(claimLine(on, "L-2")->paidKobo, 2000);
         // One row for RM-1 on L-1 and one for each unnamed remittance on L-2.
         EXPECT_EQ(on.engine.scalar("SELECT COUNT(*) FROM claim_line_payments"), 3);
       }},
      {"a remittance, the closing and a shortfall before the submission",
       [&] {
         // The line does not exist until the last event, so the submission has to pick up what
         // came before it: the payment with its code, the closing day and the shortfall link.
         // Folding that only updated existing lines would lose all three.
         return std::vector{ev.remitted("C-1", "RM-1", "2026-03-10", Json::array({ClaimEvents::paid("L-1", 400000, "P")})),
                            ev.closed("C-1", "2026-03-20"), ev.shortfall("L-1", "C-1", "SF-1", "SF-1"),
                            ev.submitted("C-1", Json::array({ClaimEvents::line("L-1", 600000)}))};
       },
       [](ReceivingDevice& on) {
         EXPECT_EQ(standing(claimLine(on, "L-1").value()),
                   std::make_tuple("C-1", "CLM/C-1", 600000, 400000, Opt("P"), Opt("2026-03-20"), Opt("SF-1")));
       }},
      {"a claim closed twice holds the day folded last, on its lines and its closing",
       [&] {
         // The second closing carries the earlier day, so a rule that kept the latest date would
         // give 22 March. What counts is the order of folding.
         return std::vector{ev.submitted("C-1", Json::array({ClaimEvents::line("L-1", 600000)})),
                            ev.closed("C-1", "2026-03-22"), ev.closed("C-1", "2026-03-20")};
       },
       [](ReceivingDevice& on) {
         EXPECT_EQ(claimLine(on, "L-1")->closedOn, Opt("2026-03-20"));
         EXPECT_EQ(claimRows<ClaimClosure>(on),
                   (std::vector<ClaimClosure>{{"C-1", "2026-03-20"}}));
       }},
      {"a shortfall first makes a placeholder the submission fills, keeping the link",
       [&] { return std::vector{ev.shortfall("L-1", "C-1", "SF-1", "SF-1")}; },
       [](ReceivingDevice& on) {
         // The shortfall is the only event here, so the charge and patient ids come from it. The
         // claim number and submission day stay empty and both amounts are 0 until a submission
         // brings them; the case above where the submission comes last covers that filling.
         EXPECT_EQ(claimLine(on, "L-1").value(),
                   (ClaimLine{"L-1", "C-1", "", "", "CH-L-1", "P-1", 0, 0, {}, "", {}, Opt("SF-1")}));
       }},
      {"a shortfall without shortfall_id links the charge billing made under the aggregate id",
       [&] {
         // The second shortfall has no shortfall_id, so its aggregate id SF-AGG becomes the link
         // and replaces SF-1, which the line already held.
         return std::vector{ev.submitted("C-1", Json::array({ClaimEvents::line("L-1", 600000)})),
                            ev.shortfall("L-1", "C-1", "SF-1", "SF-1"),
                            ev.shortfall("L-1", "C-1", std::nullopt, "SF-AGG")};
       },
       [](ReceivingDevice& on) {
         EXPECT_EQ(claimLine(on, "L-1")->shortfallChargeId, Opt("SF-AGG"));
         // Shows that the id the line links to is also a charge row that billing has raised.
         EXPECT_EQ(on.engine.scalar("SELECT COUNT(*) FROM charges WHERE charge_id = 'SF-AGG' AND raised_at <> ''"), 1);
       }},
      {"a line submitted again under another claim leaves the old claim's payments and closing",
       [&] {
         // Payments and closings belong to a claim and line together. Once L-1 moves to C-2, the
         // 100000 with code X and the closing of C-1 no longer show on it, while the 50000
         // remitted under C-2 before that submission does. The shortfall link belongs to the line
         // itself, so SF-1 survives the move.
         return std::vector{ev.submitted("C-1", Json::array({ClaimEvents::line("L-1", 600000)})),
                            ev.remitted("C-1", "RM-1", "2026-03-10", Json::array({ClaimEvents::paid("L-1", 100000, "X")})),
                            ev.closed("C-1", "2026-03-20"), ev.shortfall("L-1", "C-1", "SF-1", "SF-1"),
                            ev.remitted("C-2", "RM-2", "2026-03-25", Json::array({ClaimEvents::paid("L-1", 50000)})),
                            ev.submitted("C-2", Json::array({ClaimEvents::line("L-1", 500000)}))};
       },
       [](ReceivingDevice& on) {
         EXPECT_EQ(standing(claimLine(on, "L-1").value()),
                   std::make_tuple("C-2", "CLM/C-2", 500000, 50000, Opt(), Opt(), Opt("SF-1")));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ReceivingDevice device;
    device.receive(c.events());
    c.check(device);
    // A rebuild folds the log to the same rows.
    const std::string live = device.dump(kClaimTables);
    // The live dump is taken before this, since the rebuild replaces the very rows it is compared
    // with.
    device.replay({"claims"}).rebuild();
    EXPECT_EQ(device.dump(kClaimTables), live);
  }
}

// A code recorded here keeps the time it was first folded at when the
// server's time lands; only a rebuild folds it again.
TEST_F(ClaimsProjectorTest, ACodeRecordedHereKeepsItsDeviceTimeUntilARebuild) {
  d.engine.clock.set(parseTime(at("09:00")));
  NewEvent e;
  e.eventType = "hmo.preauth_recorded";
  e.aggregateType = "visit";
  e.aggregateId = "V-1";
  e.payload = {{"preauth_id", "PA-1"}, {"visit_id", "V-1"}, {"code", "X1"}, {"recorded_by", "U-DESK"}};
  const EventEnvelope written = d.engine.store->append({std::move(e)}, test::kPortalClerk).front();
  // Queries the table on each call, so every check below sees the row as it stands at that moment;
  // at(0) throws if there is no row.
  const auto recordedAt = [&] { return claimRows<HmoPreauth>(d).at(0).recordedAt; };
  EXPECT_EQ(recordedAt(), written.deviceTimeCorrected());
  // Gives the event a server time two hours after the device's 09:00. The row must not move yet,
  // because syncing alone does not fold the event again.
  d.engine.store->markSynced({{written.eventId(), at("11:00")}}, "cloud");
  EXPECT_EQ(recordedAt(), written.deviceTimeCorrected());
  d.replay({"claims"}).rebuild();
  EXPECT_EQ(recordedAt(), at("11:00"));

  ClaimsProjector claims;
  // A projector built on the spot can clear the tables, since reset works on the database it is
  // handed. The code recorded above makes sure there is a row to clear.
  d.engine.db->transaction([&] { claims.reset(*d.engine.db); });
  for (const auto& t : kClaimTables) EXPECT_EQ(d.engine.scalar("SELECT COUNT(*) FROM " + t), 0) << t;
}

// A fraction is cut toward zero. No signer takes one, so it reaches the
// projector only unsigned.
TEST_F(ClaimsProjectorTest, AFractionOfAKoboIsCutTowardZero) {
  // The event is built with whole amounts and the fractions are written into its JSON afterwards,
  // then it goes to apply directly instead of through the store.
  Json j = ev.submitted("C-1", Json::array({ClaimEvents::line("L-1", 1), ClaimEvents::line("L-2", 1)})).toJson();
  j["payload"]["lines"][0]["amount_kobo"] = 150000.75;
  j["payload"]["lines"][1]["amount_kobo"] = -150000.75;
  ClaimsProjector claims;
  d.engine.db->transaction([&] { claims.apply(*d.engine.db, EventEnvelope::fromJson(j)); });
  // 150000.75 becomes 150000 and -150000.75 becomes -150000. The negative amount is what tells
  // cutting from rounding down, which would give -150001.
  EXPECT_EQ(std::make_pair(claimLine(d, "L-1")->amountKobo, claimLine(d, "L-2")->amountKobo),
            std::make_pair(std::int64_t{150000}, std::int64_t{-150000}));
}

// An amount that is not a number, or beyond the bound of either sign, is
// broken data: the event is refused and the rest of the batch applies.
TEST_F(ClaimsProjectorTest, AnAmountThatIsNotANumberOrPastTheBoundIsRefused) {
  struct Case {
    std::string label;
    Json amount;
  };
  // The two numeric cases are the first values outside the range, one kobo past the bound on
  // either side.
  const std::vector<Case> cases = {
      {"a text", "150000"}, {"a list", Json::array({1})}, {"past the bound", kMaxAmountKobo + 1},
      {"past minus the bound", -kMaxAmountKobo - 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ReceivingDevice device;
    // The line is made with a valid 0 and then overwritten, because the amount under test may be a
    // text or a list.
    Json submittedLine = ClaimEvents::line("L-BAD", 0);
    submittedLine["amount_kobo"] = c.amount;
    // The good line comes first, so L-OK has been read by the time L-BAD fails. That makes the
    // later check for C-BAD meaningful: a refused event must leave none of its lines, not just
    // omit the broken one.
    const EventEnvelope submitted = ev.submitted("C-BAD", Json::array({ClaimEvents::line("L-OK", 1), submittedLine}));
    const EventEnvelope remitted =
        ev.remitted("C-1", "RM-1", "2026-03-10", Json::array({{{"line_id", "L-1"}, {"paid_kobo", c.amount}}}));
    // Exactly the bound is still accepted. This event sits between the two broken ones, so it also
    // shows that a refusal does not stop the events after it.
    const EventEnvelope good = ev.submitted("C-1", Json::array({ClaimEvents::line("L-1", kMaxAmountKobo)}));
    const ReceiveOutcome outcome = device.engine.store->receive({submitted, good, remitted}, false, "cloud");
    // One refusal for the submission and one for the remittance; the loop below needs both to come
    // from the claims projector.
    ASSERT_EQ(outcome.refusals.size(), 2u);
    for (const auto& r : outcome.refusals) EXPECT_EQ(r.projector, "claims");
    EXPECT_EQ(claimRows<ClaimLine>(device, "claim_id = 'C-BAD'").size(), 0u);
    EXPECT_EQ(device.engine.scalar("SELECT COUNT(*) FROM claim_line_payments"), 0);
    EXPECT_EQ(claimLine(device, "L-1")->amountKobo, kMaxAmountKobo);
  }
}

}  // namespace
}  // namespace morvanta
