/*
 * Checks how a signed event is turned into a readable entry. The title comes from the event type
 * put into words, followed by whatever the payload holds that can be recognised, and the detail
 * says who wrote it and on which device before ending in the raw type and id. The lookups are null
 * throughout, so names and accounts appear as the ids and codes in the event itself.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "clock/clock.h"
#include "crypto/signing.h"
#include "shell/event_lines.h"

namespace morvanta {
namespace {

// Fills in a complete envelope so that a case names just its type, aggregate and payload. The
// default device is the one the reader is built with below, which is why most cases say "on this
// device".
EventEnvelope event(std::string type, std::string aggregateType, std::string aggregateId, Json payload,
                    std::string deviceId = "DEV-HERE") {
  // Static, so one key is generated and shared by all the events made here.
  static const SigningKey key = SigningKey::generate("K-1");
  EventEnvelope::Draft d;
  d.eventId = "01EVENTID";
  d.tenantId = "T-1";
  d.facilityId = "F-1";
  d.deviceId = std::move(deviceId);
  d.deviceSeq = 1;
  d.eventType = std::move(type);
  d.schemaVersion = 1;
  d.aggregateType = std::move(aggregateType);
  d.aggregateId = std::move(aggregateId);
  d.payload = std::move(payload);
  d.actorUserId = "U-1";
  d.actorRole = "cashier";
  d.deviceTime = "2026-03-07T12:38:00.000Z";
  d.deviceTimeCorrected = "2026-03-07T12:38:00.000Z";
  d.idempotencyKey = "k";
  return EventEnvelope::signDraft(std::move(d), key);
}

TEST(EventLines, TypesInWords) {
  // A last part of one word keeps the part before it, while one with an underscore usually stands
  // alone: charge_raised drops "billing". The cash session and IDSR types keep their prefix even
  // so, the latter in capitals, and a type with no dot is simply capitalised.
  const std::vector<std::pair<std::string, std::string>> words = {
      {"patient.registered", "Patient registered"},
      {"cash.lodged", "Cash lodged"},
      {"billing.charge_raised", "Charge raised"},
      {"ledger.journal_posted", "Journal posted"},
      {"billing.receipt.authorise_void", "Authorise void"},
      {"receipt.voided", "Receipt voided"},
      {"cash.session_opened", "Cash session opened"},
      {"idsr.case_notified", "IDSR case notified"},
      {"plain", "Plain"},
  };
  for (const auto& [type, text] : words) EXPECT_EQ(eventTypeInWords(type), text) << type;
}

// Without the engine's lookups a line still says what the event holds; the
// raw type and id are the detail's last line, never the title.
TEST(EventLines, WhatTheEventItselfSays) {
  struct Case {
    const char* label;
    EventEnvelope event;
    std::string title;
    // The first line of the detail without its acknowledgement note, which the loop adds.
    std::string byLine;
  };
  // Amounts are in kobo: 700000 is ₦7,000.00, and the charge is 2 × 150000 = 300000, or ₦3,000.00.
  // The journal shows one side's total, ₦9,000.00, not debits and credits added together. The last
  // case has text where a number and a list are expected; both are passed over without an error.
  // The journal is picked out by position after the loop, so new cases belong at the end.
  const std::vector<Case> cases = {
      {"a registration names the patient and number",
       event("patient.registered", "patient", "P-1",
             {{"patient_id", "P-1"}, {"hospital_number", "MVH-000007"}, {"surname", "Okafor"}, {"other_names", "Ada"}}),
       "Patient registered · Ada Okafor, MVH-000007", "By U-1 (cashier) on this device"},
      {"a lodgement its bank and sum, from another device",
       event("cash.lodged", "lodgement", "L-1", {{"bank", "Zenith"}, {"amount_kobo", 700000}}, "DEV-FRONT-DESK-2"),
       "Cash lodged · to Zenith · ₦7,000.00", "By U-1 (cashier) on DESK-2"},
      {"a till's float", event("cash.session_opened", "cash_session", "S-1", {{"float_kobo", 500000}}),
       "Cash session opened · float ₦5,000.00", "By U-1 (cashier) on this device"},
      {"a charge its description and price times quantity",
       event("billing.charge_raised", "charge", "C-1",
             {{"patient_id", "P-9"}, {"description", "Malaria RDT"}, {"price_kobo", 150000}, {"quantity", 2}}),
       "Charge raised · Malaria RDT · 2 × ₦1,500.00 = ₦3,000.00", "By U-1 (cashier) on this device"},
      {"a journal its memo and what it moves",
       event("ledger.journal_posted", "journal", "J-1",
             {{"memo", "Receipt MVH-R-1"},
              {"lines", Json::array({{{"account_code", "1000"}, {"debit_kobo", 900000}, {"credit_kobo", 0}},
                                     {{"account_code", "4100"}, {"debit_kobo", 0}, {"credit_kobo", 900000}}})}}),
       "Journal posted · Receipt MVH-R-1 · ₦9,000.00", "By U-1 (cashier) on this device"},
      {"a payload of another shape leaves only the words of its type",
       event("visit.completed", "visit", "V-1", {{"amount_kobo", "12"}, {"lines", "none"}}), "Visit completed",
       "By U-1 (cashier) on this device"},
  };
  EventLines lines(nullptr, nullptr, nullptr, "DEV-HERE");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const DrillEntry entry = lines.entryOf(c.event);
    EXPECT_EQ(entry.title, c.title);
    // Cut at the first line break, because some entries have more lines between this one and the
    // last.
    EXPECT_EQ(entry.detail.substr(0, entry.detail.find('\n')), c.byLine + " (not yet acknowledged upstream)");
    EXPECT_TRUE(entry.detail.ends_with("\n" + c.event.eventType() + " 01EVENTID")) << entry.detail;
    EXPECT_EQ(entry.time, parseTime("2026-03-07T12:38:00.000Z"));
  }
  // A journal's sides, by account code when the chart is not at hand.
  const DrillEntry journal = lines.entryOf(cases[4].event);
  // The line breaks at both ends make sure the two sides stand on a line of their own. Without a
  // chart of accounts the codes 1000 and 4100 are written in place of names.
  EXPECT_NE(journal.detail.find("\nDr 1000 ₦9,000.00 · Cr 4100 ₦9,000.00\n"), std::string::npos) << journal.detail;
}

}  // namespace
}  // namespace morvanta
