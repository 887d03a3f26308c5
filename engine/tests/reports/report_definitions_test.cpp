/*
 * Holds the report definitions to a written-out copy of their fields, so a changed id, column or
 * wording fails until the copy is changed too. The first test walks the expected table and
 * reportDefinitions() side by side by position, which makes the order of the reports part of the
 * check, and looks each id up again through findReportDefinition. The second reaches the long
 * descriptions through the same lookup and compares chosen passages at their start, inside them
 * and at their end. The expected table is constant and shared by nothing else, so the tests can
 * run in either order.
 */
#include "reports/report_definitions.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace morvanta {
namespace {

using Columns = std::vector<std::pair<std::string, std::vector<std::string>>>;

// The table below fills this struct by position. The first three fields are all strings, so two
// values swapped in an entry would still compile and only show up as a failed comparison.
struct Expected {
  std::string id, title, permission;
  // Compared as a list, so the order of the parameters counts as well as their names.
  std::vector<std::string> parameters;
  // Each pair is a table's key and the keys of its columns from left to right. A report may have
  // several tables, such as by_cashier, by_method and lodgements for the cash report. The daily
  // brief has none and is described by its sections instead.
  Columns columns;
  std::string summary;
};

// The portal's definitions, field by field.
const std::vector<Expected> kExpected = {
    {"daily-brief", "Daily brief", "reports.operational", {"facility_id", "day", "financial"}, {},
     "What happened at this hospital today, with anything that needs attention first. Every figure opens the events "
     "behind it."},
    {"new-patients", "New patients", "reports.operational", {"facility_id", "from", "to"},
     {{"rows", {"day", "registered_by", "device", "count", "imported"}}},
     "How many people registered over the days you choose, by day, by the desk they registered at and by who "
     "registered them."},
    {"visits-by-type", "Visits by type", "reports.operational", {"facility_id", "from", "to"},
     {{"rows", {"type", "department", "visits", "patients", "median_wait_minutes", "longest_wait_minutes",
                "left_without_being_seen"}}},
     "Visits opened over the days you choose, by type and by department, with how long people waited and how many "
     "left without being seen."},
    {"nhmis-monthly-summary", "NHMIS monthly summary", "reports.clinical", {"facility_id", "from", "to"},
     {{"rows", {"section", "indicator", "value"}}},
     "The facility's figures for the month as the NHMIS summary form asks for them: attendance, antenatal care, "
     "deliveries and births, immunisation by vaccine, inpatients, deaths and notifiable cases."},
    {"idsr-weekly-summary", "IDSR weekly summary", "reports.clinical", {"facility_id", "from", "to"},
     {{"rows", {"condition", "reporting", "cases_under_5", "cases_5_and_over", "cases", "notified"}}},
     "The cases of each notifiable condition diagnosed over the days you choose, usually an epidemiological week, by "
     "age group, and how many were notified."},
    {"revenue-by-service-line", "Revenue by service line", "reports.financial", {"facility_id", "from", "to"},
     {{"rows", {"module", "department", "charges", "gross_kobo", "discount_kobo", "pending_discount_kobo",
                "net_kobo"}}},
     "What the hospital earned over the days you choose, at the price charged, by service line and by department. "
     "This is what was earned, not what was collected."},
    {"cash-collected-vs-banked", "Cash collected against cash banked", "reports.financial",
     {"facility_id", "from", "to"},
     {{"by_cashier", {"cashier", "sessions", "receipts", "receipts_kobo", "cash_kobo", "refunds_kobo",
                      "deposits_kobo", "lodged_kobo", "in_till_kobo", "declared_kobo", "variance_kobo"}},
      {"by_method", {"method", "receipts", "amount_kobo"}},
      {"lodgements", {"at", "bank", "reference", "lodged_by", "amount_kobo"}}},
     "Money in and money out over the days you choose: what was received by each method, what was refunded, what "
     "was banked, and what is still in the till."},
    {"receipt-continuity", "Receipt continuity", "reports.financial", {"facility_id", "series"},
     {{"blocks", {"from", "to", "next", "issued_by", "handed_to"}},
      {"gaps", {"number", "block", "issued_to", "before", "after"}},
      {"voids", {"number", "voided_at", "reason", "voided_by", "authorised_by", "amount_kobo"}},
      {"provisional", {"number", "issued_at", "method", "amount_kobo"}}},
     "Every receipt number this hospital has been given, and whether each one is on a receipt, on a voided receipt, "
     "or missing. It covers every number, not a range of days."},
    {"outstanding-balances", "Outstanding balances", "reports.financial", {"facility_id", "as_at", "minimum_kobo"},
     {{"rows", {"hospital_number", "patient", "oldest_charge", "current_kobo", "d31_60_kobo", "d61_90_kobo",
                "over_90_kobo", "credit_kobo", "total_kobo"}}},
     "What patients still owe, oldest first, with the visit and the charges behind each balance."},
    {"devices-and-sync", "Devices and sync", "reports.operational", {"facility_id", "not_seen_hours"},
     {{"devices", {"device", "role", "status", "last_seen", "not_seen_for", "events_received", "clock_drift_seconds"}},
      {"outbox", {"event_type", "aggregate", "created_at", "waiting_for", "attempts", "last_error"}},
      {"passes", {"tier", "outcome", "pushed", "pulled", "duration_ms", "started_at", "detail"}}},
     "Every machine of this hospital, when each was last heard from, and whether anything is still waiting to be "
     "sent."},
    {"ledger-trial-balance", "Trial balance", "reports.financial", {"facility_id", "through"},
     {{"rows", {"account_code", "name", "normal_side", "debit_kobo", "credit_kobo", "balance_kobo"}}},
     "Every account with what was put in and what was taken out, and whether the two sides agree."},
    {"ledger-vs-hub", "Ledger reconciliation", "reports.financial", {"facility_id", "through"},
     {{"accounts", {"account_code", "name", "normal_side", "debit_kobo", "credit_kobo", "balance_kobo"}},
      {"outstanding", {"device", "held_to", "known_to", "behind"}}},
     "Whether this machine's books and the hospital's books agree, and what is missing from either if they do not."},
};

// Adding, removing or moving a definition means making the same change at the same place in
// kExpected.
TEST(ReportDefinitions, TheTwelveInOrderWithEveryField) {
  // Bound by reference because the lookup check at the end of the loop compares addresses inside
  // this very vector. A copy here would make that check fail for every report.
  const std::vector<ReportDefinition>& all = reportDefinitions();
  // This stops the test on a mismatch, since the loop takes its bound from one list and indexes
  // the other with it.
  ASSERT_EQ(all.size(), kExpected.size());
  for (std::size_t i = 0; i < all.size(); ++i) {
    const ReportDefinition& d = all[i];
    const Expected& e = kExpected[i];
    // The ids go first and need no label, as a failure prints both of them. A report out of place
    // shows here, and the later checks for that position then fail under the expected id.
    EXPECT_EQ(d.id, e.id);
    EXPECT_EQ(d.title, e.title) << e.id;
    EXPECT_EQ(d.permission, e.permission) << e.id;
    EXPECT_EQ(d.parameters, e.parameters) << e.id;
    // Table keys, column keys and the order of both must match. Moving net_kobo ahead of
    // gross_kobo in the revenue report would fail, even with the same seven columns present.
    EXPECT_EQ(d.columns, e.columns) << e.id;
    EXPECT_EQ(d.summary, e.summary) << e.id;
    // Every definition is held to version 1, so raising the version of one report needs an
    // expectation of its own here.
    EXPECT_EQ(d.version, 1) << e.id;
    // The order matters here too: "cloud" before "device" would not compare equal.
    EXPECT_EQ(d.runsOn, (std::vector<std::string>{"device", "cloud"})) << e.id;
    // Checks the helper apart from the list, so the two cannot drift into different answers.
    EXPECT_TRUE(d.runsOnDevice()) << e.id;
    // Only the daily brief is made of sections. For the other reports an empty list is expected,
    // so a section added to one of them fails as well.
    const std::vector<std::string> sections =
        e.id == "daily-brief" ? std::vector<std::string>{"attention", "patients", "money", "continuity", "devices"}
                              : std::vector<std::string>{};
    EXPECT_EQ(d.sections, sections) << e.id;
    // Compares pointers, not contents: the lookup has to return the element of the list itself,
    // and an equal copy would not pass. It would also fail if two definitions shared an id,
    // because one lookup cannot return both.
    EXPECT_EQ(findReportDefinition(e.id), &d);
  }
  // The match is on the exact id, case included, and a miss gives a null pointer that callers have
  // to check for.
  EXPECT_EQ(findReportDefinition("Daily-brief"), nullptr);
  EXPECT_EQ(findReportDefinition(""), nullptr);
}

// Passages are compared instead of whole descriptions, so an edit between them goes unnoticed.
// Those chosen include long dashes, backticks and double quotes, the characters most easily
// changed when text is copied or escaped.
TEST(ReportDefinitions, TheLongDescriptionsKeepTheirOwnCharacters) {
  // The result of the lookup is used at once, so each id listed below must belong to a definition.
  // The text is returned by value.
  auto description = [](const std::string& id) { return findReportDefinition(id)->description; };
  // One opening for each of the twelve reports. Some stop in the middle of a sentence, which is
  // enough for a prefix check.
  const std::vector<std::pair<std::string, std::string>> starts = {
      {"daily-brief", "The core management report: what happened at one facility on one day, exception-first. It "
                      "composes the other definitions \u2014 new patients,"},
      {"new-patients", "Registrations over a range of days, by day,"},
      {"visits-by-type", "Visits opened over a range of days, by visit type and by the department they were opened "
                         "into, with the queue statistics that feed reporting:"},
      {"nhmis-monthly-summary", "The facility monthly summary for NHMIS, produced from the events of a range of days, "
                                "usually a calendar month."},
      {"idsr-weekly-summary", "The IDSR weekly summary, over a range of days,"},
      {"revenue-by-service-line", "What the hospital earned over a range of days, at the price charged,"},
      {"cash-collected-vs-banked", "Money in and money out over a range of days, as the daily cash-up counts it:"},
      {"receipt-continuity", "The missing-number report, written as a definition so the tenant portal runs the same "
                             "one the cashier's desk runs."},
      {"outstanding-balances", "What patients owe, aged, as the patient's account statement gives it."},
      {"devices-and-sync", "The fabric's own exceptions (devices not seen, outbox ageing, receipt gaps):"},
      {"ledger-trial-balance", "The standing reconciliation report: every account of the chart"},
      {"ledger-vs-hub", "The standing reconciliation: the cloud ledger is the reporting ledger,"},
  };
  // The match is anchored at the first character, so even a leading space would fail.
  for (const auto& [id, start] : starts) EXPECT_TRUE(description(id).starts_with(start)) << id;

  // An id may appear more than once here, as new-patients and idsr-weekly-summary do, because each
  // entry is searched for on its own. Where a passage is split over several source lines, the
  // literals join without a break, so the space between words has to be inside one of them.
  const std::vector<std::pair<std::string, std::string>> inner = {
      {"daily-brief", "outstanding balances and the devices-and-sync state \u2014 into sections,"},
      {"new-patients", "A registration is one `patient.registered` event;"},
      {"new-patients", "The figure answers \"how many people are new to us\" and drills to the registrations "
                       "themselves."},
      {"idsr-weekly-summary", "a diagnosis in range \u2014 in a consultation note, a problem added or a discharge "
                              "summary \u2014 whose ICD-10 code"},
      {"idsr-weekly-summary", "Notified is the `idsr.case_notified` of the condition in range."},
      {"devices-and-sync", "itself and the peers it has met on the LAN \u2014 so the manager"},
      {"ledger-trial-balance", "The device's ledger and the cloud's both implement this definition"},
      {"ledger-vs-hub", "Both are projections of the same `ledger.journal_posted` and `ledger.journal_reversed` "
                        "events,"},
  };
  // The position of the passage is not checked, only that it is there. The message carries the
  // passage as well as the id, since the id alone would not tell two entries of one report apart.
  for (const auto& [id, part] : inner) EXPECT_NE(description(id).find(part), std::string::npos) << id << ": " << part;

  // Endings are held for five of the reports. They catch a description that was cut short, which
  // the openings would let through.
  const std::vector<std::pair<std::string, std::string>> ends = {
      {"daily-brief", "sees the same brief on the floor and in the portal."},
      {"nhmis-monthly-summary", "A line whose count is zero is shown, except a vaccine no dose of which was given."},
      {"receipt-continuity", "so the report always covers every number the tier holds."},
      {"outstanding-balances", "A discount waiting for an authoriser reduces nothing."},
      {"ledger-vs-hub", "and the cross-tier test in both codebases does exactly that."},
  };
  // Anchored at the last character, so a trailing space or line break after the full stop would
  // fail.
  for (const auto& [id, end] : ends) EXPECT_TRUE(description(id).ends_with(end)) << id;
}

}  // namespace
}  // namespace morvanta
