#include "claims/claims_projector.h"

#include <map>
#include <optional>
#include <utility>

#include "core/money.h"
#include "claims/claim_rows.h"
#include "events/event_dispatch.h"
#include "events/payload_readers.h"

namespace morvanta {
namespace {

using payload::amount;
using payload::text;
using payload::textOr;
using payload::timeOf;

// The day of record is the UTC day of the time of record, not the facility's.
std::string dayOf(const EventEnvelope& e) { return timeOf(e).substr(0, 10); }

std::string claimOf(const EventEnvelope& e) { return payload::idOf(e, "claim_id"); }

std::vector<const Json*> linesOf(const EventEnvelope& e) {
  const Json* lines = memberAt(e.payload(), "lines");
  return lines == nullptr ? std::vector<const Json*>{} : ClaimsProjector::list(*lines);
}

// A rebuild's put-off claims while the projector folds one event of its
// replay; null otherwise.
thread_local PutOffIds* putOffClaims = nullptr;

// A claim's repayment stands on its lines and its stored payments, and
// every change to those repays it, so a replay may repay each claim once at
// its end...
void repaySoon(EngineDatabase& db, const std::string& claimId) {
  if (putOffClaims == nullptr || !putOffClaims->putOff(claimId)) ClaimsProjector::repay(db, claimId);
}

// ... all but two: a payment reported again under another claim, and a line
// a billed shortfall brings, leave the old claim as its last repayment found
// it. So that claim is repaid before they land, as it would have been.
void repayNowIfPutOff(EngineDatabase& db, const std::string& claimId) {
  if (putOffClaims != nullptr && putOffClaims->takeBack(claimId)) ClaimsProjector::repay(db, claimId);
}

void preauthRecorded(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  rows::upsert(db, HmoPreauth{textOr(p, "preauth_id", e.eventId()), textOr(p, "visit_id", ""),
                              textOr(p, "patient_id", ""), textOr(p, "scheme_id", ""), textOr(p, "code", ""),
                              text(p, "services"), textOr(p, "recorded_by", e.actorUserId()), timeOf(e)});
}

// A line moved to another claim leaves the old claim's payments and closing
// behind: the new claim's own are set on it below. Its shortfall stays.
void submitted(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  const std::string claimId = claimOf(e);
  const std::string number = textOr(p, "claim_number", "");
  const std::string scheme = textOr(p, "scheme_id", "");
  const std::string submittedOn = textOr(p, "submitted_on", dayOf(e));
  Statement line = db.prepare(
      "INSERT INTO claim_lines (line_id, claim_id, claim_number, scheme_id, charge_id, patient_id, amount_kobo, "
      "submitted_on) VALUES (?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (line_id) DO UPDATE SET "
      "claim_id = excluded.claim_id, claim_number = excluded.claim_number, scheme_id = excluded.scheme_id, "
      "charge_id = excluded.charge_id, patient_id = excluded.patient_id, amount_kobo = excluded.amount_kobo, "
      "submitted_on = excluded.submitted_on, "
      "paid_kobo = CASE WHEN claim_lines.claim_id = excluded.claim_id THEN claim_lines.paid_kobo ELSE 0 END, "
      "reason_code = CASE WHEN claim_lines.claim_id = excluded.claim_id THEN claim_lines.reason_code END, "
      "closed_on = CASE WHEN claim_lines.claim_id = excluded.claim_id THEN claim_lines.closed_on END");
  for (const Json* l : linesOf(e)) {
    line.reset();
    line.bindAll(textOr(*l, "line_id", ""), claimId, number, scheme, textOr(*l, "charge_id", ""),
                 textOr(*l, "patient_id", ""), amount(*l, "amount_kobo"), submittedOn)
        .run();
  }
  db.prepare(
        "UPDATE claim_lines SET closed_on = (SELECT closed_on FROM claim_closures WHERE claim_id = ?1) "
        "WHERE claim_id = ?1 AND EXISTS (SELECT 1 FROM claim_closures WHERE claim_id = ?1)")
      .bind(1, claimId)
      .run();
  repaySoon(db, claimId);
}

void remittanceRecorded(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  const std::string claimId = claimOf(e);
  const std::string remittanceId = textOr(p, "remittance_id", e.eventId());
  const std::string receivedOn = textOr(p, "received_on", dayOf(e));
  if (putOffClaims != nullptr) {
    std::vector<std::string> others;
    Statement s = db.prepare(
        "SELECT DISTINCT claim_id FROM claim_line_payments WHERE remittance_id = ? AND claim_id <> ?");
    s.bindAll(remittanceId, claimId);
    while (s.step()) others.push_back(s.text(0));
    s.reset();
    for (const std::string& other : others) repayNowIfPutOff(db, other);
  }
  for (const Json* l : linesOf(e)) {
    rows::upsert(db, ClaimLinePayment{remittanceId, textOr(*l, "line_id", ""), claimId, amount(*l, "paid_kobo"),
                                      text(*l, "reason_code"), receivedOn});
  }
  repaySoon(db, claimId);
}

void closed(EngineDatabase& db, const EventEnvelope& e) {
  const std::string claimId = claimOf(e);
  const std::string closedOn = textOr(e.payload(), "closed_on", dayOf(e));
  rows::upsert(db, ClaimClosure{claimId, closedOn});
  db.prepare("UPDATE claim_lines SET closed_on = ? WHERE claim_id = ?").bindAll(closedOn, claimId).run();
}

// Without "shortfall_id" billing bills the shortfall under the event's
// aggregate id, so the line links that charge.
void shortfallBilled(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  repayNowIfPutOff(db, textOr(p, "claim_id", ""));
  db.prepare(
        "INSERT INTO claim_lines (line_id, claim_id, claim_number, scheme_id, charge_id, patient_id, amount_kobo, "
        "submitted_on, shortfall_charge_id) VALUES (?, ?, '', '', ?, ?, 0, '', ?) "
        "ON CONFLICT (line_id) DO UPDATE SET shortfall_charge_id = excluded.shortfall_charge_id")
      .bindAll(textOr(p, "line_id", ""), textOr(p, "claim_id", ""), textOr(p, "charge_id", ""),
               textOr(p, "patient_id", ""), payload::idOf(e, "shortfall_id"))
      .run();
}

constexpr EventHandler kClaimsHandlers[] = {
    {"hmo.preauth_recorded", preauthRecorded},
    {"claim.submitted", submitted},
    {"claim.remittance_recorded", remittanceRecorded},
    {"claim.closed", closed},
    {"claim.shortfall_billed", shortfallBilled},
};

}  // namespace

void ClaimsProjector::reset(EngineDatabase& db) {
  putOff_.drop();
  deleteAllRows(db, {"hmo_preauths", "claim_lines", "claim_line_payments", "claim_closures"});
}

void ClaimsProjector::apply(EngineDatabase& db, const EventEnvelope& envelope) {
  const PutOffIds::Folding folding(putOffClaims, putOff_);
  dispatchByType(kClaimsHandlers, db, envelope);
}

void ClaimsProjector::replayBegins(EngineDatabase& /*db*/) { putOff_.begin(); }

void ClaimsProjector::replayEnds(EngineDatabase& db) {
  putOff_.end([&](const std::string& id) { repay(db, id); });
}

std::vector<const Json*> ClaimsProjector::list(const Json& value) {
  std::vector<const Json*> out;
  if (!value.is_array()) return out;
  for (const Json& element : value) {
    if (element.is_object()) out.push_back(&element);
  }
  return out;
}

void ClaimsProjector::repay(EngineDatabase& db, const std::string& claimId) {
  struct Paid {
    std::int64_t kobo = 0;
    std::optional<std::string> reasonCode;
  };
  std::vector<std::pair<std::string, Paid>> lines;
  std::map<std::string, std::size_t> at;
  Statement s = db.prepare(
      "SELECT line_id, paid_kobo, reason_code FROM claim_line_payments WHERE claim_id = ? "
      "ORDER BY received_on, remittance_id");
  s.bind(1, claimId);
  while (s.step()) {
    auto [it, added] = at.try_emplace(s.text(0), lines.size());
    if (added) lines.emplace_back(s.text(0), Paid{});
    Paid& paid = lines[it->second].second;
    paid.kobo = addAmounts(paid.kobo, s.int64(1));
    if (std::optional<std::string> code = s.optText(2)) paid.reasonCode = std::move(code);
  }
  Statement update =
      db.prepare("UPDATE claim_lines SET paid_kobo = ?, reason_code = ? WHERE line_id = ? AND claim_id = ?");
  for (const auto& [lineId, paid] : lines) {
    update.reset();
    update.bindAll(paid.kobo, paid.reasonCode, lineId, claimId).run();
  }
}

}  // namespace morvanta
