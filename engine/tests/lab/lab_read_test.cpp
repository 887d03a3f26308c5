/*
 * Checks what a lab service built without writers reads back, working out payment states, worklist
 * buckets, critical alerts, display items and result lines. The fixture puts rows straight into
 * the lab tables or sends catalogue entries as portal events, and the tests then query the service
 * over the same database. The clock stands at 10:00 UTC on 2026-03-04 with a local offset of 60
 * minutes, so waiting times and the start of the day can be worked out by hand. Later steps of a
 * test build on the rows of earlier ones, so their order matters.
 */
#include <gtest/gtest.h>

#include "capabilities/permission.h"
#include "lab/lab_service.h"
#include "money_kit.h"
#include "refusals.h"

namespace morvanta {
namespace {

// Times are stored as fixed-width UTC text, so sorting the strings sorts the times:
// timeAt("08:00") gives "2026-03-04T08:00:00.000Z".
std::string timeAt(const std::string& clock, const std::string& day = "2026-03-04") { return day + "T" + clock + ":00.000Z"; }

struct LabReadTest : ::testing::Test {
  test::MoneyEngine m;
  // Must stay below m, whose members it takes while being constructed. The lambda asks the clock
  // at each call, so the time set in SetUp still reaches the service. 60 is the local offset in
  // minutes east of UTC.
  LabService lab{*m.db, m.controlPlane, [this] { return m.clock.correctedNow(); }, 60};

  void SetUp() override {
    // This is "now" for the alert minutes (a release at 09:15 has waited 45) and for the start of
    // the local day.
    m.clock.set(parseTime(timeAt("10:00")));
    m.patient("P-1");
    m.role("R-DOC", {"consulting.view"});
    m.staff("U-DOC", "Dr Bello", {"R-DOC"});
  }

  // A request row as the projector leaves it; `columns` overrides the defaults.
  void request(const std::string& id, const Json& columns = Json::object()) {
    Json row = {{"request_id", id},      {"visit_id", "V-1"},       {"patient_id", "P-1"},
                {"test", "Full blood count"}, {"requested_by", "U-DOC"}, {"requested_at", timeAt("08:00")},
                {"status", "requested"}};
    // Replaces defaults of the same name and adds further columns, so a test can set a column the
    // defaults lack, such as charge_id.
    row.update(columns);
    // Column names go into the SQL text as they are, so each key must be a real column of
    // lab_requests. The values are bound through one "?" per column.
    std::string names, marks;
    for (auto it = row.begin(); it != row.end(); ++it) {
      names += (names.empty() ? "" : ", ") + it.key();
      marks += marks.empty() ? "?" : ", ?";
    }
    Statement s = m.db->prepareOnce("INSERT INTO lab_requests (" + names + ") VALUES (" + marks + ")");
    int i = 0;
    // Walks the object in the same order as the loop that wrote the names, so the nth value lands
    // under the nth column. Parameters count from 1, hence the increment before binding.
    for (const Json& v : row) {
      ++i;
      // A JSON null falls through to the last branch and is stored as NULL, which is how a case
      // says "never acknowledged". Numbers are read as integers, which suits kobo amounts.
      if (v.is_string()) s.bind(i, v.get<std::string>());
      else if (v.is_boolean()) s.bind(i, v.get<bool>());
      else if (v.is_number()) s.bind(i, v.get<std::int64_t>());
      else s.bind(i, nullptr);
    }
    s.run();
  }
  // A payment hangs on the charge and not on the request, so it counts for a request only through
  // a matching charge_id.
  void payment(const std::string& receipt, std::int64_t kobo, const std::string& charge = "CH-1") {
    m.db->prepare("INSERT INTO lab_payments (receipt_id, charge_id, amount_kobo, recorded_at) VALUES (?, ?, ?, ?)")
        .bindAll(receipt, charge, kobo, timeAt("09:00"))
        .run();
  }
  // The payment row stays in place; the reversal is a second row with the same receipt id, which
  // the sum of payments has to take into account.
  void reverse(const std::string& receipt) {
    m.db->prepare("INSERT INTO lab_payment_reversals (receipt_id, reason, reversed_at) VALUES (?, 'Void', ?)")
        .bindAll(receipt, timeAt("09:30"))
        .run();
  }
  // Keeps the list's order, so comparing the ids checks the sorting as well as the membership.
  std::vector<std::string> ids(const std::vector<LabRequestItem>& items) {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(i.request.requestId);
    return out;
  }
  // Sending the same id again replaces the entry, which the last part of the lines test relies on.
  // The name is fixed to "Electrolytes", the name quoted when an entry cannot be read.
  void labTest(const std::string& id, const std::string& components, bool reviewed = true) {
    m.fromPortal("catalog.lab_test_upserted", id,
                 {{"test_id", id}, {"code", id}, {"name", "Electrolytes"}, {"components", parseJson(components)},
                  {"reviewed", reviewed}});
  }
};

// One charge of 5000 is followed down: 3000 + 2000 is paid, 3000 after the first reversal is part
// paid, and 0 after the second is unpaid.
TEST_F(LabReadTest, PaymentStateFollowsTheRowThenWhatWasPaid) {
  request("R-1", {{"charge_id", "CH-1"}, {"amount_kobo", 5000}});
  // Reads the row again at each call, so changes made between two checks are seen. The id must
  // exist, since the result is dereferenced unchecked.
  const auto state = [&](const std::string& id) { return lab.payment(*lab.row(id)); };
  payment("RC-1", 3000);
  payment("RC-2", 2000);
  EXPECT_EQ(state("R-1"), std::make_pair(PaymentState::paid, std::int64_t{5000}));
  reverse("RC-2");
  EXPECT_EQ(state("R-1"), std::make_pair(PaymentState::partPaid, std::int64_t{3000}));
  EXPECT_EQ(lab.request("R-1")->paymentState, PaymentState::partPaid);  // the list's batched sum agrees
  reverse("RC-1");
  EXPECT_EQ(state("R-1"), std::make_pair(PaymentState::unpaid, std::int64_t{0}));

  // Nothing counts as paid on CH-1 by now, so the row alone decides. Cover wins over an open
  // amount, a missing charge is free even with an amount, a zero amount is free even with a
  // charge, and pay_before false turns unpaid into payAfter.
  const std::vector<std::pair<Json, PaymentState>> rows = {
      {{{"charge_id", "CH-1"}, {"amount_kobo", 5000}, {"covered", true}}, PaymentState::covered},
      {{{"amount_kobo", 5000}}, PaymentState::free},
      {{{"charge_id", "CH-1"}, {"amount_kobo", 0}}, PaymentState::free},
      {{{"charge_id", "CH-1"}, {"amount_kobo", 5000}, {"pay_before", false}}, PaymentState::payAfter},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    request("R-X" + std::to_string(i), rows[i].first);
    EXPECT_EQ(state("R-X" + std::to_string(i)).first, rows[i].second) << i;
  }
}

// The same rows are moved through the statuses by direct updates, and each bucket is read after
// its step.
TEST_F(LabReadTest, BucketsTheirOrderAndTheirCut) {
  request("R-ROUTINE", {{"requested_at", timeAt("08:00")}});
  request("R-URGENT", {{"requested_at", timeAt("10:00")}, {"urgency", "urgent"}});
  // A row with an empty request time takes part in every update below and yet must appear in no
  // list and no count.
  request("R-PLACEHOLDER", {{"requested_at", ""}});
  // R-URGENT leads although it was requested two hours after R-ROUTINE, so the list is not simply
  // oldest first.
  EXPECT_EQ(ids(lab.worklist("to_collect")), (std::vector<std::string>{"R-URGENT", "R-ROUTINE"}));
  for (const auto& [status, bucket] : std::vector<std::pair<std::string, std::string>>{
           {"in_progress", "in_lab"}, {"resulted", "to_verify"}}) {
    m.db->prepare("UPDATE lab_requests SET status = ?").bind(1, status).run();
    EXPECT_EQ(ids(lab.worklist(bucket)), (std::vector<std::string>{"R-URGENT", "R-ROUTINE"})) << bucket;
  }
  // Released: newest request first, from the local midnight (23:00 UTC at
  // offset 60) on, however old the request.
  m.db->exec(
      "UPDATE lab_requests SET status = 'released', critical = 1, released_at = '2026-03-03T23:30:00.000Z';"
      "UPDATE lab_requests SET requested_at = '2026-02-01T08:00:00.000Z' WHERE request_id = 'R-ROUTINE'");
  // Released one minute before the local day began, so it is missing from "released" but still
  // shows under "all".
  request("R-YESTERDAY", {{"status", "released"}, {"released_at", timeAt("22:59", "2026-03-03")}});
  // 10:00 UTC is 11:00 local time, so the local day began at 00:00 local, which is 23:00 UTC on
  // the day before. A release at 23:30 falls inside it and one at 22:59 does not.
  EXPECT_EQ(lab.dayStartUtc(), "2026-03-03T23:00:00.000Z");
  EXPECT_EQ(ids(lab.worklist("released")), (std::vector<std::string>{"R-URGENT", "R-ROUTINE"}));
  // Both rows share one release time, so the newer request comes first here too.
  EXPECT_EQ(ids(lab.worklist("critical")), (std::vector<std::string>{"R-URGENT", "R-ROUTINE"}));
  EXPECT_EQ(ids(lab.worklist("all")), (std::vector<std::string>{"R-URGENT", "R-YESTERDAY", "R-ROUTINE"}));

  // 301 to collect: 300 listed, 301 counted.
  m.db->transaction([&] {
    // Gives the ids R-1000 to R-1300, one more than the list holds.
    for (int i = 0; i < 301; ++i) request("R-" + std::to_string(1000 + i));
  });
  EXPECT_EQ(lab.worklist("to_collect").size(), 300u);
  // The cut applies to the list only. The counts leave out the row with no request time, and
  // "released" also leaves out R-YESTERDAY, giving 2 and 2.
  EXPECT_EQ(lab.counts(), (std::map<std::string, std::int64_t>{
                              {"to_collect", 301}, {"in_lab", 0}, {"to_verify", 0}, {"released", 2}, {"critical", 2}}));
}

// A critical result waits for a clinician until an acknowledgement at or
// after its release: one made before a later release does not cover it.
TEST_F(LabReadTest, CriticalResultsWaitUntilAcknowledgedAfterTheirRelease) {
  struct Case {
    std::string id;
    // Held as Json so that a case can give either a time or null.
    Json ack;
    bool waiting;
  };
  const std::vector<Case> cases = {
      {"R-NONE", nullptr, true},
      {"R-BEFORE", timeAt("09:00"), true},
      {"R-AT", timeAt("09:15"), false},
      {"R-AFTER", timeAt("09:40"), false},
  };
  for (const auto& c : cases) {
    request(c.id, {{"status", "released"}, {"critical", true}, {"released_at", timeAt("09:15")}, {"critical_ack_at", c.ack}});
    // R-AT is acknowledged at the very minute of its release and no longer waits, so the
    // comparison includes equality.
    EXPECT_EQ(lab.request(c.id)->awaitingAcknowledgement(), c.waiting) << c.id;
  }
  // The two rows tie on request and release time. They are expected in the order of their ids,
  // although R-NONE was inserted first.
  EXPECT_EQ(ids(lab.worklist("critical")), (std::vector<std::string>{"R-BEFORE", "R-NONE"}));
  EXPECT_EQ(lab.counts().at("critical"), 2);

  // The longest waiting first; a release ahead of the clock waits 0.
  request("R-LONG", {{"status", "released"}, {"critical", true}, {"released_at", timeAt("09:15", "2026-02-02")}});
  request("R-AHEAD", {{"status", "released"}, {"critical", true}, {"released_at", timeAt("11:00")}});
  std::vector<std::pair<std::string, std::int64_t>> alerts;
  for (const auto& a : lab.criticalAlerts()) alerts.emplace_back(a.item.request.requestId, a.minutes);
  // From 09:15 on 2 February to 10:00 on 4 March is 30 days and 45 minutes, or 43245 minutes.
  // R-AHEAD would come to minus 60 and is held at 0, yet it stays in the list, last.
  EXPECT_EQ(alerts, (decltype(alerts){{"R-LONG", 30 * 24 * 60 + 45}, {"R-BEFORE", 45}, {"R-NONE", 45}, {"R-AHEAD", 0}}));
}

// R-1 has all its related rows here, while R-2 and R-3 point to people this machine does not know,
// or to nobody.
TEST_F(LabReadTest, ItemsNameWhatIsHereAndSayWhatIsNot) {
  m.fromPortal("catalog.external_provider_upserted", "EP-1",
               {{"provider_id", "EP-1"}, {"name", "Lagos Reference Lab"}, {"services", Json::array({"lab"})}});
  // Points to RS-2, and the item must follow this pointer among the three results stored for the
  // request.
  request("R-1", {{"specimen_id", "S-1"}, {"referral_id", "F-1"}, {"result_id", "RS-2"}, {"status", "referred"}});
  request("R-2", {{"patient_id", "P-ELSEWHERE"}, {"requested_by", "U-GONE"}, {"requested_at", timeAt("09:00")},
                  {"status", "cancelled"}});
  request("R-3", {{"requested_by", ""}, {"status", "cancelled"}, {"cancelled_reason", "Duplicate"}});
  // Two rows are there to be left out: the specimen is linked to R-GONE, which has no request row,
  // and RS-0 has neither an author nor an entry time.
  m.db->exec(
      "INSERT INTO lab_specimens (specimen_id, accession_number, patient_id, specimen, collected_by, collected_at) "
      "VALUES ('S-1', 'MVH-L-26-0001', 'P-1', 'blood', 'U-LAB', '2026-03-04T08:10:00.000Z');"
      "INSERT INTO lab_specimen_requests VALUES ('S-1', 'R-1'), ('S-1', 'R-GONE');"
      "INSERT INTO lab_referrals (referral_id, request_ids, provider_id, cost_kobo, referred_by, referred_at) "
      "VALUES ('F-1', '[\"R-1\"]', 'EP-1', 150000, 'U-LAB', '2026-03-04T08:20:00.000Z');"
      "INSERT INTO lab_results (result_id, request_id, lines, attachments, method, entered_by, entered_at, event_id) "
      "VALUES ('RS-1', 'R-1', '[]', '[]', 'manual', 'U-LAB', '2026-03-04T08:30:00.000Z', 'E-1'), "
      "('RS-2', 'R-1', '[]', '[]', 'manual', 'U-LAB', '2026-03-04T08:40:00.000Z', 'E-2'), "
      "('RS-0', 'R-1', '[]', '[]', 'manual', '', '', 'E-0');");

  const LabRequestItem one = *lab.request("R-1");
  EXPECT_EQ(std::tie(one.patientName, one.hospitalNumber, one.requestedByName, one.providerName),
            std::make_tuple("Okafor, Ada", std::optional<std::string>("MVH/26/00001"), "Dr Bello",
                            std::optional<std::string>("Lagos Reference Lab")));
  EXPECT_EQ(one.result->resultId, "RS-2");
  EXPECT_EQ(one.specimen->accessionNumber, "MVH-L-26-0001");
  const LabRequestItem two = *lab.request("R-2");
  EXPECT_EQ(std::tie(two.patientName, two.hospitalNumber, two.requestedByName),
            std::make_tuple("A patient not yet on this machine", std::optional<std::string>(), "A clinician"));
  EXPECT_EQ(lab.request("R-3")->requestedByName, "A clinician");
  // A list's items are the requests read one by one, whole and in their places.
  std::vector<LabRequestItem> each;
  // The ids stand in the list's own order: R-2 was requested at 09:00, and R-1 and R-3 tie at
  // 08:00.
  for (const char* id : {"R-2", "R-1", "R-3"}) each.push_back(*lab.request(id));
  // Compares whole items, so names, specimen, referral or result loaded differently for a list
  // than for a single request would show up here.
  EXPECT_EQ(lab.worklist("all"), each);

  // Surrounding spaces are ignored, but the next check shows that upper and lower case are told
  // apart.
  EXPECT_EQ(ids(lab.byAccession("  MVH-L-26-0001 ")), (std::vector<std::string>{"R-1"}));
  EXPECT_TRUE(lab.byAccession("mvh-l-26-0001").empty());
  EXPECT_EQ(ids(lab.requestsOf("P-1")), (std::vector<std::string>{"R-1", "R-3"}));
  std::vector<std::string> history;
  for (const auto& r : lab.historyOf("R-1")) history.push_back(r.resultId);
  // Oldest entry first, and RS-0 is skipped.
  EXPECT_EQ(history, (std::vector<std::string>{"RS-1", "RS-2"}));

  using test::refusalOf;
  EXPECT_EQ(refusalOf<LabRefused>([&] { lab.workable("R-NOWHERE"); }),
            "That test has not reached this machine yet. Sync, then try again.");
  request("R-4", {{"status", "cancelled"}});
  EXPECT_EQ(refusalOf<LabRefused>([&] { lab.workable("R-4"); }), "Full blood count was cancelled: no reason given.");
  EXPECT_EQ(refusalOf<LabRefused>([&] { lab.workable("R-3"); }), "Full blood count was cancelled: Duplicate.");
  // A request that was sent out can still be worked on; its result may be entered when it comes
  // back.
  EXPECT_EQ(lab.workable("R-1").request.requestId, "R-1");
}

TEST_F(LabReadTest, LinesFromEnteredValues) {
  // The first component is looked up by its id. The second has an empty id, so its value is
  // entered under its name.
  labTest("T-E", R"([{"component_id": "K", "name": "Potassium", "result_type": "numeric", "unit": "mmol/L",
                      "critical_high": "6.5", "ranges": [{"sex": "female", "low": "3.5", "high": "5.0"}]},
                     {"component_id": "", "name": "Comment", "result_type": "text"}])");
  request("R-1", {{"test_id", "T-E"}});
  request("R-2", {{"test", "Widal test"}});
  using test::refusalOf;

  // " 7.1 " is trimmed. It lies above both the range's 5.0 and the critical limit of 6.5, and the
  // flag reports the critical one.
  const std::vector<LabLine> lines = lab.linesFor("R-1", {{"K", " 7.1 "}, {"Comment", "Haemolysed"}});
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(dumpJson(lines[0].toJson()),
            dumpJson(LabLine{"K", "Potassium", "numeric", "7.1", "mmol/L", LabFlag::criticalHigh, "3.5 - 5.0", true}
                         .toJson()));
  EXPECT_EQ(lines[1].componentId, std::nullopt);
  // An empty value under the id is empty: the name is not looked at.
  EXPECT_EQ(lab.linesFor("R-1", {{"K", ""}, {"Potassium", "4"}, {"Comment", "ok"}}).size(), 1u);
  // With no "K" key at all, the component's name serves as the key, and 4 lies between 3.5 and
  // 5.0.
  EXPECT_EQ(lab.linesFor("R-1", {{"Potassium", "4"}})[0].flag, LabFlag::normal);
  EXPECT_EQ(refusalOf<LabRefused>([&] { lab.linesFor("R-1", {{"K", "4,2"}}); }),
            "Potassium must be a number, such as 12.5, with a point for decimals. [K: Potassium must be a number, "
            "such as 12.5, with a point for decimals.]");
  EXPECT_EQ(refusalOf<LabRefused>([&] { lab.linesFor("R-1", {}); }), "Enter at least one result.");
  // The values are empty here as well, so this also shows that the request is looked up before the
  // values are checked.
  EXPECT_EQ(refusalOf<LabRefused>([&] { lab.linesFor("R-NOWHERE", {}); }),
            "That test has not reached this machine yet. Sync, then try again.");

  // No catalogue entry: one free-text line named after the test.
  const auto free = lab.linesFor("R-2", {{"Widal test", "Reactive 1:160"}});
  ASSERT_EQ(free.size(), 1u);
  EXPECT_EQ(dumpJson(free[0].toJson()),
            dumpJson(LabLine{std::nullopt, "Widal test", "text", "Reactive 1:160", std::nullopt, LabFlag::none,
                             std::nullopt, false}
                         .toJson()));
  // linesFor only builds lines and stores nothing, so R-2 still has no result, and a missing
  // result reads as no lines.
  EXPECT_EQ(LabService::linesOf(lab.request("R-2")->result), std::vector<LabLine>{});

  // A limit written as a number breaks the entry whole, in words the lab can act on.
  labTest("T-E", R"([{"name": "Sodium", "result_type": "numeric", "critical_low": 120}])");
  try {
    lab.linesFor("R-1", {{"Sodium", "130"}});
    // Without this the test would pass when nothing is thrown.
    ADD_FAILURE() << "no error";
  } catch (const TypeError& e) {
    EXPECT_STREQ(e.what(),
                 "The catalogue entry of Electrolytes cannot be read; ask the administrator to correct it in the portal.");
  }
}

TEST(LabCapabilityTest, CriticalResultsAreAcknowledgedWhereverTheyAreRead) {
  using C = Capability;
  // The sets are compared whole, so a capability added to either action fails here just as a
  // removed one does.
  EXPECT_EQ(requiredCapabilities("laboratory.result.critical_ack"),
            (CapabilitySet{C::lab, C::radiology, C::consulting, C::ward}));
  EXPECT_EQ(requiredCapabilities("laboratory.result.verify"), (CapabilitySet{C::lab}));
}

}  // namespace
}  // namespace morvanta
