// Vaccine sessions on a real device with stock: issue and take-back checks
// in their order, the events as written, and the sessions read back.
#include <gtest/gtest.h>

#include "core/money.h"
#include "immunisation_kit.h"

namespace morvanta {
namespace {

using test::ClinicDevice;
using test::item;
using test::kNurse;
using test::kStoreKeeper;

using Lines = std::vector<VaccineRequestLine>;

// Its single item names no drug, so doses can be given from any batch the tests issue, whichever
// drug it is.
struct SessionDevice : ClinicDevice {
  SessionDevice() { schedule({item("OPV0", "OPV", "child", 0)}); }
  // Doses recorded against the session, one patient each.
  void giveFrom(const std::string& issue, const std::string& batch, int count) {
    for (int i = 0; i < count; ++i) {
      // The tail of the issue id keeps the patients of two sessions apart, and substr throws if
      // the id is shorter than 20 characters. The count restarts at 0, so a second call for the
      // same session would name the same patients, who have already had this dose.
      const std::string patient = "P-" + issue.substr(20) + "-" + std::to_string(i);
      person({patient, test::daysAgo(10)});
      immunisation.give(patient, kNurse, batch, std::nullopt, issue, "OPV0", std::nullopt, std::nullopt);
    }
  }
};

TEST(VaccineIssue, RefusalsInTheirOrder) {
  SessionDevice d;
  // It is 5 March by local time, so the first batch is on its last usable day and the second
  // expired yesterday. The third is in date but lies in another store.
  const std::string ten = d.batch("ST-VAX", 10, "2026-03-05", "D-BCG", "LOT-10");
  const std::string old = d.batch("ST-VAX", 10, "2026-03-04", "D-BCG", "LOT-OLD");
  const std::string elsewhere = d.batch("ST-MAIN", 10, "2027-01-01", "D-BCG", "LOT-MAIN");
  struct Case {
    std::string label;
    Actor actor;
    Lines lines;
    std::string expected;
  };
  // One bad line refuses the whole issue, as {ten, 1} with {ten, 0} shows. Lines for the same
  // batch are added up before they are compared with the stock: 6 + 6 = 12 is more than 10 though
  // each line alone would fit, while 4 + 6 = 10 is accepted. That row stands last because it
  // empties the batch.
  const std::vector<Case> cases = {
      {"a nurse", kNurse, {{ten, 1}}, "Grace Eze cannot issue vaccines (immunisation.issue)."},
      {"no lines", kStoreKeeper, {}, "Give the doses of each batch to issue. [lines: At least one.]"},
      {"a quantity of 0", kStoreKeeper, {{ten, 1}, {ten, 0}}, "Give the doses of each batch to issue. [lines: At least one.]"},
      {"one line above the most", kStoreKeeper, {{ten, kMaxUnits + 1}},
       std::string(kUnitsTooLarge) + " [lines: Too many.]"},
      {"a batch of another store", kStoreKeeper, {{elsewhere, 1}}, "That batch is not in this store. [lines: Not here.]"},
      {"expired yesterday, at 23:30 UTC at +60", kStoreKeeper, {{old, 1}},
       "Batch LOT-OLD has expired; write it off instead. [lines: Expired.]"},
      {"one more than on hand", kStoreKeeper, {{ten, 11}}, "Batch LOT-10 has 10 doses in this store. [lines: Too many.]"},
      {"[6, 6] against 10", kStoreKeeper, {{ten, 6}, {ten, 6}},
       "Batch LOT-10 has 10 doses in this store. [lines: Too many.]"},
      {"exactly on hand, expiring today, an immunisation.* role", {"U-LEAD", "lead"}, {{ten, 4}, {ten, 6}}, "(no refusal)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(test::immunisationRefusal([&] { d.immunisation.issue(c.actor, c.lines, "ST-VAX"); }), c.expected)
        << c.label;
  }
  // The accepted row needed all 10 doses, so none of the refused rows before it can have taken
  // any.
  EXPECT_EQ(d.onHand("ST-VAX", ten), 0);

  // The same database and stores, but with a null pharmacy as the last argument. The batch has
  // nothing left by now, yet the message is about the machine, so that check comes before the
  // stock is looked at.
  ImmunisationService noPharmacy(*d.m.db, *d.m.store, d.m.controlPlane, d.m.billing, d.registry, UlidGenerator(),
                                 d.now(), "DEV-A", nullptr);
  EXPECT_EQ(test::immunisationRefusal([&] { noPharmacy.issue(kStoreKeeper, {{ten, 1}}, "ST-VAX"); }),
            "Vaccines are issued on a pharmacy machine.");
}

TEST(VaccineIssue, TheEventAsWritten) {
  SessionDevice d;
  const std::string batch = d.batch("ST-VAX", 10, "2026-09-30", "D-BCG", "LOT-A");
  const EventEnvelope e = d.immunisation.issue(kStoreKeeper, {{batch, 4}}, "ST-VAX");
  EXPECT_EQ(e.aggregateType(), "vaccine_issue");
  EXPECT_EQ(e.aggregateId(), e.payload()["issue_id"]);
  // Comparing the dumped text fixes the order of the keys too. The request named just a batch and
  // a quantity; the drug, the number and the expiry are filled in from the batch. The session date
  // is the local day, 5 March, although it is still the 4th in UTC.
  EXPECT_EQ(dumpJson(e.payload()),
            dumpJson(Json{{"issue_id", e.aggregateId()},
                          {"store_id", "ST-VAX"},
                          {"session_date", test::kToday},
                          {"lines", Json::array({{{"batch_id", batch},
                                                  {"drug_id", "D-BCG"},
                                                  {"batch_number", "LOT-A"},
                                                  {"expires_on", "2026-09-30"},
                                                  {"quantity", 4}}})},
                          {"issued_to", "Immunisation clinic"},
                          {"issued_by", "U-STORE"}}));
}

TEST(VaccineTakeBack, RefusalsInTheirOrder) {
  SessionDevice d;
  const std::string ten = d.batch("ST-VAX", 20, "2026-09-30", "D-BCG", "LOT-10");
  const std::string other = d.batch("ST-VAX", 20, "2026-09-30", "D-MR", "LOT-MR");
  // The session starts with 10 doses; 7 given and 2 taken back leave 10 - 7 - 2 = 1. The row that
  // asks for 2 more must be refused, although 2 is less than the number issued.
  const std::string full = d.session(ten, 10);
  d.giveFrom(full, ten, 7);
  d.immunisation.takeBack(full, kStoreKeeper, {{ten, 2}}, std::nullopt);
  const std::string four = d.session(other, 4);
  struct Case {
    std::string label, issue;
    Actor actor;
    Lines lines;
    std::string expected;
  };
  // Lines for one batch are added up here as well: 3 + 3 = 6 against 4 left. Unlike at issue, a
  // line of 0 or less is passed over, and the call is refused only when no other line remains. The
  // last row therefore counts as 2 + 2 = 4 and uses up the session.
  const std::vector<Case> cases = {
      {"a nurse", full, kNurse, {{ten, 1}}, "Grace Eze cannot take vaccines back (immunisation.issue)."},
      {"an unknown session", "ISSUE-NONE", kStoreKeeper, {{ten, 1}},
       "That session is not on this machine yet. Sync, then try again."},
      {"a batch of another session", full, kStoreKeeper, {{other, 1}}, "That batch was not issued to this session."},
      {"10 issued, 7 given, 2 back, then 2", full, kStoreKeeper, {{ten, 2}},
       "The session has 1 doses of batch LOT-10 left. [lines: Too many.]"},
      {"[3, 3] against 4 left", four, kStoreKeeper, {{other, 3}, {other, 3}},
       "The session has 4 doses of batch LOT-MR left. [lines: Too many.]"},
      {"one line above the most", four, kStoreKeeper, {{other, kMaxUnits + 1}},
       std::string(kUnitsTooLarge) + " [lines: Too many.]"},
      {"only lines of 0 or less", four, kStoreKeeper, {{other, 0}, {other, -2}},
       "Give the doses of each batch brought back. [lines: At least one.]"},
      {"a line of 0 passed over", four, kStoreKeeper, {{other, 0}, {other, 2}, {other, 2}}, "(no refusal)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(test::immunisationRefusal(
                  [&] { d.immunisation.takeBack(c.issue, c.actor, c.lines, std::string(" back  ")); }),
              c.expected)
        << c.label;
  }
  // 20 in the store, 4 issued and 4 brought back make 20 again, so the refused rows added nothing
  // to the stock.
  EXPECT_EQ(d.onHand("ST-VAX", other), 20);
  EXPECT_EQ(d.immunisation.session(four)->left(), 0);
}

TEST(VaccineTakeBack, ReturnsShareTheIssuesAggregate) {
  SessionDevice d;
  const std::string batch = d.batch("ST-VAX", 10, "2026-09-30", "D-BCG", "LOT-A");
  const std::string issue = d.session(batch, 6);
  const EventEnvelope first = d.immunisation.takeBack(issue, kStoreKeeper, {{batch, 1}}, std::nullopt);
  const EventEnvelope second = d.immunisation.takeBack(issue, kStoreKeeper, {{batch, 2}}, std::string("  Spare "));
  // Both returns carry the issue's id as their aggregate, so a session's issue and its returns
  // belong to one stream; the return_id in the payload tells them apart.
  for (const EventEnvelope* e : {&first, &second}) {
    EXPECT_EQ(e->aggregateType(), "vaccine_issue");
    EXPECT_EQ(e->aggregateId(), issue);
  }
  // The return_id is new for each return, so it is taken from the payload itself. The quantity is
  // what this return brought back, 2, and not the running total of 3.
  EXPECT_EQ(dumpJson(second.payload()),
            dumpJson(Json{{"return_id", second.payload()["return_id"]},
                          {"issue_id", issue},
                          {"store_id", "ST-VAX"},
                          {"lines", Json::array({{{"batch_id", batch},
                                                  {"drug_id", "D-BCG"},
                                                  {"batch_number", "LOT-A"},
                                                  {"expires_on", "2026-09-30"},
                                                  {"quantity", 2}}})},
                          {"note", "Spare"},
                          {"returned_by", "U-STORE"}}));
  // No note is written as null, while the second return's note was trimmed to "Spare".
  EXPECT_TRUE(first.payload()["note"].is_null());
  // 10 less the 6 issued, plus the 1 and the 2 brought back, is 7.
  EXPECT_EQ(d.onHand("ST-VAX", batch), 7);
}

// Writes each batch as its number, an @ and the tail of its issue id, so the same batch offered by
// two sessions can be told apart. The order is kept as returned.
std::string describe(const std::vector<BatchToGive>& batches) {
  std::string out;
  for (const BatchToGive& b : batches) out += (out.empty() ? "" : " ") + b.batch.batchNumber + "@" + b.issueId.substr(20);
  return out;
}

TEST(VaccineSessions, TodaysSessionsAndTheBatchesToGive) {
  SessionDevice d;
  const std::string bcg = d.batch("ST-VAX", 50, "2026-09-30", "D-BCG", "BCG-1");
  const std::string mr = d.batch("ST-VAX", 50, "2026-09-30", "D-MR", "MR-1");
  const std::string soon = d.batch("ST-VAX", 50, "2026-03-05", "D-BCG", "BCG-SOON");
  // 23:10 UTC on 3 March is 00:10 on 4 March by local time, so this session belongs to yesterday.
  // The two made next, at 23:20 and 23:05 UTC on the 4th, both fall on 5 March, today.
  const std::string yesterday = d.sessionAt("2026-03-03T23:10:00.000Z", {{bcg, 5}});
  // Issued later in the day but named first by no one: the order is issued_at.
  const std::string second = d.sessionAt("2026-03-04T23:20:00.000Z", {{mr, 3}, {bcg, 2}});
  const std::string first = d.sessionAt("2026-03-04T23:05:00.000Z", {{soon, 2}, {mr, 1}});
  // Uses up the one MR-1 dose in the first session. That batch must then be offered from the
  // second session alone, which still has 3.
  d.giveFrom(first, mr, 1);

  std::vector<std::string> ids;
  for (const VaccineSession& s : d.immunisation.sessions()) ids.push_back(s.issue.issueId);
  EXPECT_EQ(ids, (std::vector<std::string>{first, second}));
  // Sessions come in the order they were issued and the batches of each in the order of its lines,
  // so MR-1 stands before BCG-1 in the second one.
  EXPECT_EQ(describe(d.immunisation.batchesToGive()),
            "BCG-SOON@" + first.substr(20) + " MR-1@" + second.substr(20) + " BCG-1@" + second.substr(20));
  // With a drug given, just the batches of that drug are offered.
  EXPECT_EQ(describe(d.immunisation.batchesToGive(std::string("D-MR"))), "MR-1@" + second.substr(20));

  // Yesterday's session is read by its id and still takes doses back.
  const std::optional<VaccineSession> old = d.immunisation.session(yesterday);
  ASSERT_TRUE(old);
  EXPECT_EQ(old->issue.sessionDate, "2026-03-04");
  EXPECT_EQ(old->left(), 5);
  // Taking back looks at what the session has left and not at its day: all 5 doses return and
  // nothing remains.
  d.immunisation.takeBack(yesterday, kStoreKeeper, {{bcg, 5}}, std::nullopt);
  EXPECT_EQ(d.immunisation.session(yesterday)->left(), 0);
  EXPECT_FALSE(d.immunisation.session("ISSUE-NONE"));

  // The day after, the batch expiring today is no longer offered, nor are
  // yesterday's sessions.
  d.m.clock.set(parseTime("2026-03-05T23:30:00.000Z"));
  EXPECT_TRUE(d.immunisation.sessions().empty());
  EXPECT_TRUE(d.immunisation.batchesToGive().empty());
}

// A stored list that does not read fails the read rather than showing a
// session without its doses.
TEST(VaccineSessions, AStoredListThatDoesNotReadFails) {
  SessionDevice d;
  // The row is written straight into the table, past the checks of issue. Its lines are valid JSON
  // but a single object where a list is expected, which the decoder refuses with a TypeError.
  d.m.db->prepare("INSERT INTO vaccine_issues VALUES ('I-BAD', 'ST-VAX', ?, '{\"batch_id\":\"B\"}', 'x', 'U', ?)")
      .bindAll(test::kToday, test::kNow)
      .run();
  EXPECT_THROW(d.immunisation.session("I-BAD"), TypeError);
}

}  // namespace
}  // namespace morvanta
