#include "claims/claims_projector.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "claims/claim_line.h"
#include "claims/claim_rows.h"
#include "core/flat_positions.h"
#include "core/money.h"
#include "events/event_dispatch.h"
#include "events/payload_readers.h"
#include "events/put_off.h"

namespace morvanta::inline claims {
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

// Rows kept in blocks of a fixed size: a row, once made, stays where it is,
// and a new block is all a row more costs, never a copy of every row so far.
template <class Row>
class Blocks {
 public:
  Row& emplace_back() {
    if (size_ % kRows == 0) blocks_.push_back(std::make_unique<Row[]>(kRows));
    return (*this)[size_++];
  }
  Row& push_back(Row&& row) { return emplace_back() = std::move(row); }
  Row& operator[](std::size_t i) { return blocks_[i / kRows][i % kRows]; }
  const Row& operator[](std::size_t i) const { return blocks_[i / kRows][i % kRows]; }
  std::size_t size() const { return size_; }
  template <class F>
  void forEach(F f) const {
    for (std::size_t i = 0; i < size_; ++i) f(blocks_[i / kRows][i % kRows]);
  }

 private:
  static constexpr std::size_t kRows = 1024;
  std::vector<std::unique_ptr<Row[]>> blocks_;
  std::size_t size_ = 0;
};

std::size_t hashOf(std::string_view key) { return std::hash<std::string_view>{}(key); }

}  // namespace

// What a rebuild's replay has folded of the claim lines and their payments.
// Stored row by row, every line was written once by its submission and
// again by each repayment, and every remittance read the claim's payments
// back; held here, each row is written once at the replay's end, as folding
// the log event by event leaves it and in the order that fold first stored
// it (so the tables hold the rows in the same order). The closings and the
// pre-authorisation codes are stored as they come.
struct ClaimsReplay {
  Blocks<ClaimLine> lines;
  FlatPositions lineAt;  // by line
  // Every line each claim has held: one since moved to another claim is
  // left in its old claim's list, so a reader checks the line's claim.
  std::unordered_map<std::string, std::vector<std::size_t>> linesOf;
  Blocks<ClaimLinePayment> payments;
  FlatPositions paymentAt;  // by remittance and line
  // Each remittance's payments.
  std::unordered_map<std::string, std::vector<std::size_t>> paidBy;
  // Every payment each claim has held, each once; as with the lines, one may
  // since have moved to another claim.
  std::unordered_map<std::string, std::vector<std::size_t>> paymentsOf;
  std::unordered_map<std::string, std::string> closedOn;  // by claim
  // The claims whose repayment waits for the replay's end.
  std::unordered_set<std::string> putOff;

  // The position of the line under `lineId`, made under `claimId` when the
  // replay has none: true with it when it is new.
  std::pair<std::size_t, bool> line(std::string_view lineId, const std::string& claimId) {
    const auto [at, added] =
        lineAt.findOrAdd(hashOf(lineId), [&](std::size_t i) { return lines[i].lineId == lineId; }, lines.size());
    if (added) {
      ClaimLine& l = lines.emplace_back();
      l.lineId = lineId;
      l.claimId = claimId;
      linesOf[claimId].push_back(at);
    }
    return {at, added};
  }
  // A line now under `claimId`, which was under another claim.
  void movedTo(const std::string& claimId, std::size_t at) { linesOf[claimId].push_back(at); }

  template <class F>
  void forLinesOf(const std::string& claimId, F f) {
    auto it = linesOf.find(claimId);
    if (it == linesOf.end()) return;
    for (std::size_t i : it->second) {
      if (lines[i].claimId == claimId) f(lines[i]);
    }
  }

  // As upserting each payment's row does: a payment reported again takes
  // the new report's claim and figures.
  void pay(const std::string& remittanceId, const std::string& claimId, const std::string& receivedOn,
           const std::vector<const Json*>& paid) {
    std::vector<std::size_t>& byRemittance = paidBy[remittanceId];
    std::vector<std::size_t>& ofClaim = paymentsOf[claimId];
    const std::size_t remittanceHash = hashOf(remittanceId);
    for (const Json* l : paid) {
      ClaimLinePayment p{remittanceId, textOr(*l, "line_id", ""), claimId, amount(*l, "paid_kobo"),
                         text(*l, "reason_code"), receivedOn};
      const std::size_t h = hashOf(p.lineId);
      const auto [at, added] = paymentAt.findOrAdd(
          remittanceHash ^ (h + 0x9e3779b97f4a7c15ULL + (remittanceHash << 6) + (remittanceHash >> 2)),
          [&](std::size_t i) { return payments[i].lineId == p.lineId && payments[i].remittanceId == remittanceId; },
          payments.size());
      if (added) {
        ofClaim.push_back(at);
        byRemittance.push_back(at);
        payments.push_back(std::move(p));
        continue;
      }
      ClaimLinePayment& stored = payments[at];
      if (stored.claimId != claimId && std::find(ofClaim.begin(), ofClaim.end(), at) == ofClaim.end()) {
        ofClaim.push_back(at);
      }
      stored = std::move(p);
    }
  }

  // The other claims that hold one of the remittance's payments.
  std::vector<std::string> othersPaidBy(const std::string& remittanceId, const std::string& claimId) const {
    std::vector<std::string> out;
    auto it = paidBy.find(remittanceId);
    if (it == paidBy.end()) return out;
    for (std::size_t i : it->second) {
      const std::string& other = payments[i].claimId;
      if (other != claimId && std::find(out.begin(), out.end(), other) == out.end()) out.push_back(other);
    }
    return out;
  }

  // As ClaimsProjector::repay does over the stored rows: each of the claim's
  // lines that has payments takes their sum in the order received, and the
  // last reason code given. The claim's lines and payments are both taken
  // in line order and met in one pass.
  void repay(const std::string& claimId) {
    auto of = paymentsOf.find(claimId);
    auto held = linesOf.find(claimId);
    if (of == paymentsOf.end() || held == linesOf.end()) return;
    std::vector<const ClaimLinePayment*> paid;
    paid.reserve(of->second.size());
    for (std::size_t i : of->second) {
      if (payments[i].claimId == claimId) paid.push_back(&payments[i]);
    }
    std::sort(paid.begin(), paid.end(), [](const ClaimLinePayment* a, const ClaimLinePayment* b) {
      return std::tie(a->lineId, a->receivedOn, a->remittanceId) < std::tie(b->lineId, b->receivedOn, b->remittanceId);
    });
    std::vector<ClaimLine*> own;
    own.reserve(held->second.size());
    for (std::size_t i : held->second) {
      if (lines[i].claimId == claimId) own.push_back(&lines[i]);
    }
    std::sort(own.begin(), own.end(), [](const ClaimLine* a, const ClaimLine* b) { return a->lineId < b->lineId; });
    auto line = own.begin();
    for (auto from = paid.begin(); from != paid.end();) {
      const std::string& lineId = (*from)->lineId;
      std::int64_t kobo = 0;
      std::optional<std::string> code;
      for (; from != paid.end() && (*from)->lineId == lineId; ++from) {
        kobo = addAmounts(kobo, (*from)->paidKobo);
        if ((*from)->reasonCode) code = (*from)->reasonCode;
      }
      while (line != own.end() && (*line)->lineId < lineId) ++line;
      // A line moved away and back is listed twice: each copy is the same line.
      for (; line != own.end() && (*line)->lineId == lineId; ++line) {
        (*line)->paidKobo = kobo;
        (*line)->reasonCode = code;
      }
    }
  }

  // A claim's repayment stands on its lines and its payments, and every
  // change to those repays it, so a replay may repay each claim once at its
  // end...
  void repaySoon(const std::string& claimId) { putOff.insert(claimId); }
  // ... all but two: a payment reported again under another claim, and a
  // line a billed shortfall brings, leave the old claim as its last
  // repayment found it. So that claim is repaid before they land, as it
  // would have been.
  void repayNowIfPutOff(const std::string& claimId) {
    if (putOff.erase(claimId) != 0) repay(claimId);
  }

  // Every line and payment, each with one plain insert into the tables the
  // reset emptied: nothing in a replay deletes one.
  void store(EngineDatabase& db) {
    for (const std::string& claimId : putOff) repay(claimId);
    Statement line = db.prepare(ClaimLine::table().insertStatement());
    lines.forEach([&](const ClaimLine& l) {
      line.reset();
      ClaimLine::table().bindRow(line, l);
      line.run();
    });
    Statement payment = db.prepare(ClaimLinePayment::table().insertStatement());
    payments.forEach([&](const ClaimLinePayment& p) {
      payment.reset();
      ClaimLinePayment::table().bindRow(payment, p);
      payment.run();
    });
  }
};

namespace {

// A rebuild's replay while the projector folds one event of it; null
// otherwise.
thread_local ClaimsReplay* replaying = nullptr;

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
  if (replaying != nullptr) {
    ClaimsReplay& r = *replaying;
    for (const Json* l : linesOf(e)) {
      const auto [at, added] = r.line(textOr(*l, "line_id", ""), claimId);
      ClaimLine& line = r.lines[at];
      if (!added && line.claimId != claimId) {
        line.claimId = claimId;
        line.paidKobo = 0;
        line.reasonCode.reset();
        line.closedOn.reset();
        r.movedTo(claimId, at);
      }
      line.claimNumber = number;
      line.schemeId = scheme;
      line.chargeId = textOr(*l, "charge_id", "");
      line.patientId = textOr(*l, "patient_id", "");
      line.amountKobo = amount(*l, "amount_kobo");
      line.submittedOn = submittedOn;
    }
    if (auto closing = r.closedOn.find(claimId); closing != r.closedOn.end()) {
      r.forLinesOf(claimId, [&](ClaimLine& l) { l.closedOn = closing->second; });
    }
    r.repaySoon(claimId);
    return;
  }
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
  ClaimsProjector::repay(db, claimId);
}

void remittanceRecorded(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  const std::string claimId = claimOf(e);
  const std::string remittanceId = textOr(p, "remittance_id", e.eventId());
  const std::string receivedOn = textOr(p, "received_on", dayOf(e));
  if (replaying != nullptr) {
    ClaimsReplay& r = *replaying;
    for (const std::string& other : r.othersPaidBy(remittanceId, claimId)) r.repayNowIfPutOff(other);
    r.pay(remittanceId, claimId, receivedOn, linesOf(e));
    r.repaySoon(claimId);
    return;
  }
  for (const Json* l : linesOf(e)) {
    rows::upsert(db, ClaimLinePayment{remittanceId, textOr(*l, "line_id", ""), claimId, amount(*l, "paid_kobo"),
                                      text(*l, "reason_code"), receivedOn});
  }
  ClaimsProjector::repay(db, claimId);
}

void closed(EngineDatabase& db, const EventEnvelope& e) {
  const std::string claimId = claimOf(e);
  const std::string closedOn = textOr(e.payload(), "closed_on", dayOf(e));
  rows::upsert(db, ClaimClosure{claimId, closedOn});
  if (replaying != nullptr) {
    replaying->closedOn[claimId] = closedOn;
    replaying->forLinesOf(claimId, [&](ClaimLine& l) { l.closedOn = closedOn; });
    return;
  }
  db.prepare("UPDATE claim_lines SET closed_on = ? WHERE claim_id = ?").bindAll(closedOn, claimId).run();
}

// Without "shortfall_id" billing bills the shortfall under the event's
// aggregate id, so the line links that charge.
void shortfallBilled(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  if (replaying != nullptr) {
    const std::string claimId = textOr(p, "claim_id", "");
    replaying->repayNowIfPutOff(claimId);
    const auto [at, added] = replaying->line(textOr(p, "line_id", ""), claimId);
    ClaimLine& line = replaying->lines[at];
    if (added) {
      line.chargeId = textOr(p, "charge_id", "");
      line.patientId = textOr(p, "patient_id", "");
    }
    line.shortfallChargeId = payload::idOf(e, "shortfall_id");
    return;
  }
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

// No handler reads through these while a replay folds: the replay's lines
// and payments are in memory, and the rest are found by key.
constexpr std::string_view kReplayBuildsAfter[] = {"ix_hmo_preauths_visit", "ix_claim_lines_charge",
                                                   "ix_claim_lines_claim", "ix_claim_line_payments_claim"};

}  // namespace

ClaimsProjector::ClaimsProjector() = default;
ClaimsProjector::~ClaimsProjector() = default;

void ClaimsProjector::reset(EngineDatabase& db) {
  replay_.reset();
  setAside_.forget();
  deleteAllRows(db, {"hmo_preauths", "claim_lines", "claim_line_payments", "claim_closures"});
}

void ClaimsProjector::apply(EngineDatabase& db, const EventEnvelope& envelope) {
  const FoldingWith<ClaimsReplay> folding(replaying, replay_.get());
  dispatchByType(kClaimsHandlers, db, envelope);
}

void ClaimsProjector::replayBegins(EngineDatabase& db) {
  replay_ = std::make_unique<ClaimsReplay>();
  setAside_.drop(db, kReplayBuildsAfter);
}

void ClaimsProjector::replayEnds(EngineDatabase& db) {
  if (const std::unique_ptr<ClaimsReplay> r = std::move(replay_)) r->store(db);
  setAside_.remake(db);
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

}  // namespace morvanta::claims
