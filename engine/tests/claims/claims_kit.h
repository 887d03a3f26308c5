/*
 * Builds signed-looking claim events for tests and reads back the rows that projectors make of
 * them. ClaimEvents fills in payloads whose ids follow from the line and claim ids, so a
 * submission, its remittance, its closing and a shortfall refer to one another without further
 * set-up. The default times run from 10:00 to 13:00 in that order, and a test passes its own to
 * change it. claimRows and claimLine then query the device's database.
 */
#pragma once

// The portal's claim events and the HMO desk's codes as other machines write
// them, received on a device with every projector, and the claims rows read
// back.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "claims/claim_line.h"
#include "claims/claim_rows.h"
#include "receiving_device.h"

namespace morvanta::test {

inline const std::vector<std::string> kClaimTables = {"hmo_preauths", "claim_lines", "claim_line_payments",
                                                      "claim_closures"};

// Takes hours and minutes only: at("10:00") gives "2026-03-04T10:00:00.000Z".
inline std::string at(const std::string& clock) { return "2026-03-04T" + clock + ":00.000Z"; }

inline const Actor kPortalClerk{"U-PORTAL", "admin"};

// Holds the device by reference, so the device must outlive it.
struct ClaimEvents {
  ReceivingDevice& d;

  EventEnvelope on(const std::string& type, const std::string& aggregateId, Json payload,
                   const std::string& clock = "10:00") {
    return d.event(type, aggregateId, std::move(payload), at(clock), kPortalClerk);
  }

  // The amount is Json and not a number, so a test can also pass null or a value of the wrong
  // type. The charge id is derived from the line, "L-1" giving "CH-L-1", and shortfall() derives
  // it the same way.
  static Json line(const std::string& lineId, const Json& amountKobo) {
    return {{"line_id", lineId}, {"charge_id", "CH-" + lineId}, {"patient_id", "P-1"}, {"amount_kobo", amountKobo}};
  }
  static Json paid(const std::string& lineId, std::int64_t kobo, const std::optional<std::string>& reason = {}) {
    Json j = {{"line_id", lineId}, {"paid_kobo", kobo}};
    // With no reason the key is absent, not null.
    if (reason) j["reason_code"] = *reason;
    return j;
  }

  EventEnvelope submitted(const std::string& claimId, Json lines, const std::string& clock = "10:00") {
    return on("claim.submitted", claimId,
              {{"claim_id", claimId}, {"claim_number", "CLM/" + claimId}, {"scheme_id", "HMO-1"},
               {"submitted_on", "2026-03-04"}, {"lines", std::move(lines)}},
              clock);
  }
  // The day the money was received is separate from the event's time, so the two can be made to
  // differ.
  EventEnvelope remitted(const std::string& claimId, const std::string& remittanceId, const std::string& receivedOn,
                         Json lines, const std::string& clock = "11:00") {
    return on("claim.remittance_recorded", claimId,
              {{"claim_id", claimId}, {"remittance_id", remittanceId}, {"received_on", receivedOn},
               {"lines", std::move(lines)}},
              clock);
  }
  EventEnvelope closed(const std::string& claimId, const std::string& day, const std::string& clock = "12:00") {
    return on("claim.closed", claimId, {{"claim_id", claimId}, {"closed_on", day}}, clock);
  }
  // Without a shortfall id billing takes `aggregateId` for the charge.
  EventEnvelope shortfall(const std::string& lineId, const std::string& claimId,
                          const std::optional<std::string>& shortfallId, const std::string& aggregateId,
                          const std::string& clock = "13:00") {
    Json p = {{"line_id", lineId},       {"claim_id", claimId},       {"charge_id", "CH-" + lineId},
              {"patient_id", "P-1"},     {"visit_id", "V-1"},         {"service_id", "SVC-CONS"},
              {"amount_kobo", 100000},   {"description", "Consultation"}};
    if (shortfallId) p["shortfall_id"] = *shortfallId;
    return on("claim.shortfall_billed", aggregateId, std::move(p), clock);
  }
};

// Row::table() supplies both the column list and the reader, so the two stay in step. The default
// condition "1" is true for every row, and ordering by the first two columns keeps comparisons
// steady.
template <typename Row>
std::vector<Row> claimRows(ReceivingDevice& on, const std::string& where = "1") {
  Statement s = on.engine.db->prepare(Row::table().select() + " WHERE " + where + " ORDER BY 1, 2");
  std::vector<Row> out;
  while (s.step()) out.push_back(Row::table().read(s));
  return out;
}

// Gives nullopt when the line has no row, so a test can check for absence.
inline std::optional<ClaimLine> claimLine(ReceivingDevice& on, const std::string& lineId) {
  auto all = claimRows<ClaimLine>(on, "line_id = '" + lineId + "'");
  if (all.empty()) return std::nullopt;
  return all.front();
}

}  // namespace morvanta::test
