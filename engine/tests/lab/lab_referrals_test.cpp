/*
 * Sends lab requests to an outside laboratory and checks the refusals, the recorded event, the
 * request rows and the journal that books the cost. A referral with a cost yields two events, the
 * referral and then the ledger posting, while a free one yields only the first. Both are kept or
 * dropped together, which the last test shows by making the ledger refuse.
 */
#include "core/money.h"
#include "ledger/ledger_refused.h"
#include "lab_fixture.h"

namespace morvanta {
namespace {

using test::kCollector;
using test::kScientist;
using test::LabTest;

struct LabReferralTest : LabTest {
  // The provider defaults to EP-1 and the sender is the same collector throughout, so a test names
  // only what it varies. The result holds the events in the order they were recorded.
  std::vector<EventEnvelope> refer(const std::vector<std::string>& ids, std::int64_t cost,
                                   const std::optional<std::string>& expected = std::nullopt,
                                   const std::string& provider = "EP-1",
                                   const std::optional<std::string>& reference = std::nullopt) {
    return lab.referOut(ids, kCollector, cost, expected, provider, reference);
  }
  // The journal lines of a referral, "<account> Dr|Cr <kobo>" in line order.
  std::vector<std::string> journalOf(const std::string& referralId) {
    Statement s = m.db->prepare(
        "SELECT l.account_code, l.debit_kobo, l.credit_kobo FROM journal_lines l JOIN journals j "
        "ON j.journal_id = l.journal_id WHERE j.source_type = 'lab.referred_out' AND j.source_id = ? "
        "ORDER BY l.line_no");
    s.bind(1, referralId);
    std::vector<std::string> out;
    while (s.step()) {
      // A line with a non-zero debit is printed as Dr and any other line as Cr, so "5300 Dr
      // 150000" means that the credit column was not looked at.
      out.push_back(s.text(0) + (s.int64(1) ? " Dr " + std::to_string(s.int64(1)) : " Cr " + std::to_string(s.int64(2))));
    }
    return out;
  }
};

// Each case is written to meet one refusal, and the set-up gives one request for each state that
// cannot be sent: unknown patient mix, already resulted, already sent and cancelled.
TEST_F(LabReferralTest, RefusalsInOrder) {
  requested("R-1", {{"test", "Hb electrophoresis"}});
  requested("R-P2", {{"visit_id", "V-2"}, {"patient_id", "P-2"}});
  resulted("R-RES", "4.0");
  requested("R-SENT", {{"test", "Thyroid panel"}});
  // A cost of 0 makes this a referral without a journal; it is the single referral event counted
  // after the loop.
  refer({"R-SENT"}, 0);
  requested("R-CANC");
  m.fromPortal("lab.cancelled", "R-CANC", {{"request_id", "R-CANC"}, {"reason", "Wrong patient"}});
  struct Case {
    std::vector<std::string> ids;
    std::int64_t cost;
    std::optional<std::string> expected;
    std::string provider;
    std::string refusal;
  };
  // R-1 is used again and again, which works only because a refused call leaves it unsent.
  // "31/05/2024" fails by its form, while "2024-02-30" has the right form but is no day of the
  // calendar. In the mixed cases one unsuitable test refuses the whole batch.
  const std::vector<Case> cases = {
      {{}, 0, std::nullopt, "EP-1", "Choose the tests to send out."},
      {{"R-1"}, -1, std::nullopt, "EP-1",
       "The cost cannot be negative. [cost: Enter what the outside laboratory charges.]"},
      // Past the bound every amount keeps to.
      {{"R-1"}, kMaxAmountKobo + 1, std::nullopt, "EP-1",
       "No single amount may be more than ₦10,000,000,000.00. [cost: At most ₦10,000,000,000.00.]"},
      {{"R-1"}, 0, "31/05/2024", "EP-1", "Enter the expected date as a date. [expected_on: YYYY-MM-DD.]"},
      {{"R-1"}, 0, "2024-02-30", "EP-1", "Enter the expected date as a date. [expected_on: YYYY-MM-DD.]"},
      {{"R-1"}, 0, std::nullopt, "EP-NOWHERE", "That laboratory is not on this machine yet. Sync, then try again."},
      {{"R-1"}, 0, std::nullopt, "EP-OLD", "Old Lab is no longer in use."},
      {{"R-1", "R-NOWHERE"}, 0, std::nullopt, "EP-1",
       "That test has not reached this machine yet. Sync, then try again."},
      {{"R-1", "R-CANC"}, 0, std::nullopt, "EP-1", "Full blood count was cancelled: Wrong patient."},
      {{"R-RES"}, 0, std::nullopt, "EP-1", "Potassium already has a result."},
      {{"R-SENT"}, 0, std::nullopt, "EP-1", "Thyroid panel has already been sent out."},
      {{"R-1", "R-P2"}, 0, std::nullopt, "EP-1", "Send one patient's tests at a time."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(refusal([&] { refer(c.ids, c.cost, c.expected, c.provider); }), c.refusal) << c.refusal;
  }
  EXPECT_EQ(events("lab.referred_out"), 1);
  // At the bound the cost is taken.
  EXPECT_EQ(refer({"R-1"}, kMaxAmountKobo).size(), 2u);
}

TEST_F(LabReferralTest, ACostIsOwedToTheOutsideLaboratoryInTheSameStep) {
  requested("R-1", {{"test", "Hb electrophoresis"}});
  requested("R-2", {{"test", "Thyroid panel"}});
  requested("R-3", {{"test", "Vitamin D"}});
  // Only R-2 has a specimen. The referral of R-2 and R-1 together still carries this specimen's
  // id.
  const std::string specimen = collect({"R-2"}).specimenId;

  // A blank date and a blank reference are recorded as null, and a cost of 0 posts no journal.
  const std::vector<EventEnvelope> free = refer({"R-3"}, 0, "  ", "EP-1", "  ");
  ASSERT_EQ(test::typesOf(free), std::vector<std::string>{"lab.referred_out"});
  EXPECT_EQ(free[0].payload()["expected_on"], nullptr);
  EXPECT_EQ(free[0].payload()["reference"], nullptr);
  EXPECT_TRUE(journalOf(free[0].aggregateId()).empty());

  // R-2 is named twice but sent once, and the first mention sets the order: R-2, R-1, R-2 becomes
  // R-2, R-1. The memo lists the tests in that same order.
  const std::vector<EventEnvelope> out = refer({"R-2", "R-1", "R-2"}, 150000, " 2026-03-10 ", "EP-1", " LRL/77 ");
  ASSERT_EQ(test::typesOf(out), (std::vector<std::string>{"lab.referred_out", "ledger.journal_posted"}));
  const std::string referralId = out[0].aggregateId();
  EXPECT_EQ(out[0].payload(), (Json{{"referral_id", referralId},
                                    {"request_ids", Json::array({"R-2", "R-1"})},
                                    {"specimen_id", specimen},
                                    {"external_provider_id", "EP-1"},
                                    {"expected_on", "2026-03-10"},
                                    {"cost_kobo", 150000},
                                    {"reference", "LRL/77"},
                                    {"referred_by", "U-LAB"}}));
  EXPECT_EQ(out[0].correlationId(), "V-1");
  EXPECT_EQ(out[1].payload()["memo"], "Sent to Lagos Reference Lab: Thyroid panel, Hb electrophoresis");
  // The posting names the referral as its cause, and both events carry the visit as their
  // correlation id, so the cost can be traced back to the visit.
  EXPECT_EQ(out[1].causationId(), out[0].eventId());
  EXPECT_EQ(out[1].correlationId(), "V-1");
  // 150000 kobo is ₦1,500.00, debited and credited in equal amounts so that the journal balances.
  EXPECT_EQ(journalOf(referralId), (std::vector<std::string>{"5300 Dr 150000", "2200 Cr 150000"}));
  EXPECT_EQ(row("R-1").status, "referred");
  EXPECT_EQ(row("R-1").referralId, referralId);
  // A full date-time is a date too, stored as typed.
  requested("R-4");
  EXPECT_EQ(refer({"R-4"}, 0, "2026-03-10T09:00:00Z")[0].payload()["expected_on"], "2026-03-10T09:00:00Z");
}

TEST_F(LabReferralTest, ALedgerRefusalKeepsNeitherEvent) {
  requested("R-1");
  // Removing the account makes the posting fail while the referral itself is valid.
  m.db->exec("DELETE FROM accounts WHERE code = '5300'");
  EXPECT_EQ(test::refusalOf<LedgerRefused>([&] { refer({"R-1"}, 150000); }),
            "Account 5300 is not in the chart of accounts.");
  EXPECT_EQ(events("lab.referred_out"), 0);
  // The request row must be untouched as well; if it kept a referral id, the retry below would be
  // refused as already sent.
  EXPECT_EQ(row("R-1").referralId, std::nullopt);
  // Puts the missing account back, so the same call goes through and yields both events.
  m.ledger.ensureChart();
  EXPECT_EQ(refer({"R-1"}, 150000).size(), 2u);
}

}  // namespace
}  // namespace morvanta
