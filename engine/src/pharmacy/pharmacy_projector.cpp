#include "pharmacy/pharmacy_projector.h"

#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <string_view>
#include <tuple>
#include <unordered_set>
#include <utility>
#include <vector>

#include "billing/payment_notice_fold.h"
#include "core/errors.h"
#include "core/json.h"
#include "core/money.h"
#include "events/payload_readers.h"
#include "events/event_dispatch.h"
#include "events/event_rows.h"
#include "events/stored_reports.h"

namespace morvanta::inline pharmacy {
namespace {

// --- Payload readers. Texts are taken as they stand (a non-text by its text
// form); a number that is no number, or past 64 bits, is broken data, and so
// is an amount or a quantity past what this system takes.

std::optional<std::string> text(const Json& p, std::string_view key) { return textAt(p, key); }

std::string textOr(const Json& p, std::string_view key, std::string fallback) {
  return text(p, key).value_or(std::move(fallback));
}

std::optional<std::int64_t> number(const Json& p, std::string_view key) {
  const Json* v = memberAt(p, key);
  if (v == nullptr) return std::nullopt;
  std::optional<std::int64_t> n = wholeNumber(*v);
  if (!n) throw TypeError(std::string(key) + " is not a whole number that fits 64 bits");
  return n;
}

std::optional<std::int64_t> units(const Json& p, std::string_view key) {
  return boundedUnits(number(p, key), std::string(key));
}

std::optional<std::int64_t> kobo(const Json& p, std::string_view key) {
  return boundedAmount(number(p, key), std::string(key));
}

// The entries of the list that are objects; anything but a list is none.
std::vector<const Json*> objects(const Json& p, std::string_view key) {
  std::vector<const Json*> out;
  const Json* v = memberAt(p, key);
  if (v == nullptr || !v->is_array()) return out;
  for (const Json& element : *v) {
    if (element.is_object()) out.push_back(&element);
  }
  return out;
}

std::string linesText(const std::vector<const Json*>& lines) {
  Json out = Json::array();
  for (const Json* line : lines) out.push_back(*line);
  return dumpJson(out);
}

std::string idOf(const EventEnvelope& e, std::string_view key) { return textOr(e.payload(), key, e.aggregateId()); }

std::string idOrEvent(const EventEnvelope& e, std::string_view key) {
  return textOr(e.payload(), key, e.eventId());
}

// True when reading the payload raises: a stored event its projector refused.
template <class Read>
bool refuses(Read read, const Json& p) {
  try {
    read(p);
    return false;
  } catch (const std::exception&) {
    return true;
  }
}

// Of the stored reports of a fact, the latest: by time of record, then by
// event id, so that a whole push stamped within one millisecond still ends
// the same on every device.
EventEnvelope latestReport(std::vector<EventEnvelope> reports) {
  auto key = [](const EventEnvelope& x) { return std::pair{payload::timeOf(x), x.eventId()}; };
  return *keptReport(std::move(reports), [&](const EventEnvelope& a, const EventEnvelope& b) { return key(a) < key(b); });
}

// A rebuild's put-off prescriptions while the projector folds one event of
// its replay; null otherwise.
thread_local PutOffIds* putOffPrescriptions = nullptr;

}  // namespace

// A pricing's facts as a prescription's row holds them.
struct PricingFacts {
  std::optional<std::string> drugId;
  std::optional<std::int64_t> quantity;
  std::optional<std::int64_t> unitPriceKobo;
  std::optional<std::string> chargeId;
  std::optional<std::string> substituteReason;
  std::string pricedBy;
  std::string pricedAt;
  std::string eventId;
};

// A replay walks every stored event, each once. A pricing decides among the
// stored reports of its prescription on its aggregate, every one of which
// the walk brings by its end, so the one that stands is known then without
// reading the log again for each; and rows are never taken away during it,
// so a prescription once on file stays so.
struct PharmacyReplayWalk {
  using Reports = std::tuple<std::string, std::string, std::string>;  // aggregate type, aggregate id, prescription
  // The latest pricing folded so far of each prescription's reports.
  std::map<Reports, PricingFacts> latestPricing;
  // The reports of the pricing folded last for each prescription: the ones
  // its row follows.
  std::map<std::string, Reports> pricedLast;
  std::unordered_set<std::string> prescriptionsOnFile;
  PaymentNoticesWalked payments;
};

namespace {

// The replay's walk while the projector folds one event of it; null
// otherwise.
thread_local PharmacyReplayWalk* walk = nullptr;

// Read before any write: a broken number refuses the event, and another
// pricing refused so takes no part.
void readablePricing(const Json& p) {
  units(p, "quantity");
  kobo(p, "unit_price_kobo");
}

PricingFacts pricingFacts(const EventEnvelope& k) {
  const Json& p = k.payload();
  return {text(p, "drug_id"),           units(p, "quantity"),
          kobo(p, "unit_price_kobo"),   text(p, "charge_id"),
          text(p, "substitute_reason"), textOr(p, "priced_by", k.actorUserId()),
          payload::timeOf(k),           k.eventId()};
}

bool laterPricing(const PricingFacts& a, const PricingFacts& b) {
  return std::tie(a.pricedAt, a.eventId) > std::tie(b.pricedAt, b.eventId);
}

void writePricing(EngineDatabase& db, const std::string& id, const PricingFacts& k) {
  db.prepare(
        "UPDATE prescriptions SET priced_drug_id = ?, priced_quantity = ?, unit_price_kobo = ?, charge_id = ?, "
        "substitute_reason = ?, priced_by = ?, priced_at = ?, priced_event_id = ? WHERE prescription_id = ?")
      .bindAll(k.drugId, k.quantity, k.unitPriceKobo, k.chargeId, k.substituteReason, k.pricedBy, k.pricedAt,
               k.eventId, id)
      .run();
}

bool pricingOf(const EventEnvelope& x, const std::string& id) {
  return idOf(x, "prescription_id") == id && !refuses(readablePricing, x.payload());
}

// The pricing that stands of the stored reports a replay has folded for
// a prescription, read from the log: the walk has yet to bring some of them.
PricingFacts storedPricing(EngineDatabase& db, const PharmacyReplayWalk::Reports& reports) {
  const auto& [aggregateType, aggregateId, prescription] = reports;
  const std::string& id = prescription;  // clang 14 cannot capture a structured binding in a lambda
  std::vector<EventEnvelope> found = storedReportsOn(db, aggregateType, aggregateId, {"dispense.priced"},
                                                     [&](const EventEnvelope& x) { return pricingOf(x, id); });
  return pricingFacts(latestReport(std::move(found)));
}

// A replay works every dispense's returned quantity out at its end, in one
// statement.
bool replaying() { return putOffPrescriptions != nullptr; }

// The dispensed quantity, the last dispensing time and the status of each
// prescription of `ids` (a JSON list), worked out again from its row and its
// dispenses; ids not on the device are passed over.
void refreshPrescriptions(EngineDatabase& db, const std::string& ids) {
  db.prepare(
        "UPDATE prescriptions SET dispensed_quantity = d.total, last_dispensed_at = d.latest, status = CASE "
        "WHEN cancelled_at IS NOT NULL THEN 'cancelled' "
        "WHEN d.total >= 1 AND d.total >= COALESCE(priced_quantity, quantity) THEN 'dispensed' "
        "WHEN d.total >= 1 THEN 'partly_dispensed' WHEN priced_at IS NOT NULL THEN 'priced' ELSE 'issued' END "
        "FROM (SELECT j.value AS id, COALESCE(SUM(x.quantity), 0) AS total, MAX(x.dispensed_at) AS latest "
        "FROM json_each(?) AS j LEFT JOIN dispenses AS x ON x.prescription_id = j.value GROUP BY j.value) AS d "
        "WHERE prescription_id = d.id")
      .bind(1, ids)
      .run();
}

// A prescription's figures stand on its own row and its dispenses alone, and
// every change to those refreshes it, so a replay may work each out once at
// its end.
void refreshOrPutOff(EngineDatabase& db, const std::string& id) {
  if (putOffPrescriptions == nullptr || !putOffPrescriptions->putOff(id)) PharmacyProjector::refreshPrescription(db, id);
}

// ... all but one: a dispense reported again under another prescription (or
// none) leaves the old one as its last refresh found it. So that one is
// worked out before the dispense moves, as it would have been.
void beforeDispenseMoves(EngineDatabase& db, const std::string& dispenseId,
                         const std::optional<std::string>& prescriptionId) {
  if (putOffPrescriptions == nullptr) return;
  Statement s = db.prepare("SELECT prescription_id FROM dispenses WHERE dispense_id = ?");
  s.bind(1, dispenseId);
  if (!s.step() || s.isNull(0)) return;
  const std::string old = s.text(0);
  s.reset();
  if (old == prescriptionId || !putOffPrescriptions->takeBack(old)) return;
  // Its row as the folding so far would have left it, pricing included.
  if (walk != nullptr) {
    if (auto last = walk->pricedLast.find(old); last != walk->pricedLast.end()) {
      writePricing(db, old, storedPricing(db, last->second));
    }
  }
  PharmacyProjector::refreshPrescription(db, old);
}

// --- Placeholders: made only when the row is missing.

void ensurePrescription(EngineDatabase& db, const std::string& id, const EventEnvelope& e) {
  if (walk != nullptr && !walk->prescriptionsOnFile.insert(id).second) return;
  db.prepare(
        "INSERT INTO prescriptions (prescription_id, visit_id, patient_id, drug, prescribed_by, prescribed_at, "
        "status) VALUES (?, ?, ?, '', '', '', 'issued') ON CONFLICT (prescription_id) DO NOTHING")
      .bindAll(id, textOr(e.payload(), "visit_id", ""), textOr(e.payload(), "patient_id", ""))
      .run();
}

void ensureCount(EngineDatabase& db, const std::string& countId, const EventEnvelope& e,
                 const std::optional<std::string>& storeId = std::nullopt) {
  db.prepare(
        "INSERT INTO stock_counts (count_id, store_id, status, opened_by, opened_at) VALUES (?, ?, 'open', ?, '') "
        "ON CONFLICT (count_id) DO NOTHING")
      .bindAll(countId, storeId.value_or(""), e.actorUserId())
      .run();
  if (storeId && !storeId->empty()) {
    db.prepare("UPDATE stock_counts SET store_id = ? WHERE count_id = ? AND store_id = ''")
        .bindAll(*storeId, countId)
        .run();
  }
}

void ensureCountLine(EngineDatabase& db, const std::string& countId, const std::string& batchId,
                     const std::string& drugId) {
  db.prepare(
        "INSERT INTO stock_count_lines (count_id, batch_id, drug_id) VALUES (?, ?, ?) "
        "ON CONFLICT (count_id, batch_id) DO NOTHING")
      .bindAll(countId, batchId, drugId)
      .run();
  if (!drugId.empty()) {
    db.prepare("UPDATE stock_count_lines SET drug_id = ? WHERE count_id = ? AND batch_id = ? AND drug_id = ''")
        .bindAll(drugId, countId, batchId)
        .run();
  }
}

std::optional<std::string> batchDrug(EngineDatabase& db, const std::string& batchId) {
  Statement s = db.prepare("SELECT drug_id FROM stock_batches WHERE batch_id = ?");
  s.bind(1, batchId);
  if (!s.step()) return std::nullopt;
  return s.text(0);
}

// --- Stock movements and documents.

struct MovementSpec {
  MovementSpec(std::string kind, int sign, std::string sourceId, std::string storeId,
               std::optional<std::string> drugId = std::nullopt, std::string keyPrefix = "")
      : kind(std::move(kind)), sign(sign), sourceId(std::move(sourceId)), storeId(std::move(storeId)),
        drugId(std::move(drugId)), keyPrefix(std::move(keyPrefix)) {}
  std::string kind;
  int sign;
  std::string sourceId;
  std::string storeId;
  std::optional<std::string> drugId;  // the event's, for a line naming none
  std::string keyPrefix;
};

// What one level adds to its drug's kept sums by expiry in its store.
struct LevelSums {
  std::string drugId;
  std::string storeId;
  std::string expiresOn;
  std::int64_t quantity;
  std::int64_t unitCostKobo;
};

// The level's part in its drug's sums added (`sign` 1) or taken off (-1);
// a sum that no level is left in goes.
void addToDrugLevel(EngineDatabase& db, const LevelSums& l, std::int64_t sign) {
  const std::int64_t held = l.quantity > 0 ? l.quantity : 0;
  db.prepare(
        "INSERT INTO stock_drug_levels (drug_id, store_id, expires_on, level_count, quantity, nonzero_count, "
        "held_count, held_quantity, held_value_kobo) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) "
        "ON CONFLICT (drug_id, store_id, expires_on) DO UPDATE SET level_count = level_count + excluded.level_count, "
        "quantity = quantity + excluded.quantity, nonzero_count = nonzero_count + excluded.nonzero_count, "
        "held_count = held_count + excluded.held_count, held_quantity = held_quantity + excluded.held_quantity, "
        "held_value_kobo = held_value_kobo + excluded.held_value_kobo")
      .bindAll(l.drugId, l.storeId, l.expiresOn, sign, sign * l.quantity, sign * (l.quantity != 0 ? 1 : 0),
               sign * (held > 0 ? 1 : 0), sign * held, sign * held * l.unitCostKobo)
      .run();
  if (sign < 0) {
    db.prepare("DELETE FROM stock_drug_levels WHERE drug_id = ? AND store_id = ? AND expires_on = ? "
               "AND level_count <= 0")
        .bindAll(l.drugId, l.storeId, l.expiresOn)
        .run();
  }
}

// The store's level of the batch written again beside its batch's columns,
// and its drug's sums moved with it: what it added before comes off, what
// it adds now goes on. A level whose batch's receipt has not arrived is in
// neither.
void keepLevelBatch(EngineDatabase& db, const std::string& storeId, const std::string& batchId) {
  {
    Statement before = db.prepare(
        "SELECT drug_id, expires_on, quantity, unit_cost_kobo FROM stock_level_batches "
        "WHERE store_id = ? AND batch_id = ?");
    before.bindAll(storeId, batchId);
    if (before.step()) {
      const LevelSums gone{before.text(0), storeId, before.text(1), before.int64(2), before.int64(3)};
      before.reset();
      addToDrugLevel(db, gone, -1);
      db.prepare("DELETE FROM stock_level_batches WHERE store_id = ? AND batch_id = ?").bindAll(storeId, batchId).run();
    }
  }
  db.prepare(
        "INSERT INTO stock_level_batches (store_id, batch_id, quantity, drug_id, batch_number, expires_on, "
        "unit_cost_kobo, received_quantity, supplier_id, goods_receipt_id, received_store_id, received_at) "
        "SELECT l.store_id, l.batch_id, l.quantity, b.drug_id, b.batch_number, b.expires_on, b.unit_cost_kobo, "
        "b.received_quantity, b.supplier_id, b.goods_receipt_id, b.received_store_id, b.received_at "
        "FROM stock_batch_levels AS l JOIN stock_batches AS b ON b.batch_id = l.batch_id "
        "WHERE l.store_id = ? AND l.batch_id = ?")
      .bindAll(storeId, batchId)
      .run();
  Statement now = db.prepare(
      "SELECT drug_id, expires_on, quantity, unit_cost_kobo FROM stock_level_batches WHERE store_id = ? "
      "AND batch_id = ?");
  now.bindAll(storeId, batchId);
  if (!now.step()) return;
  const LevelSums added{now.text(0), storeId, now.text(1), now.int64(2), now.int64(3)};
  now.reset();
  addToDrugLevel(db, added, 1);
}

// A batch received (or received again, its columns rewritten): its levels
// in every store take its columns.
void keepBatchLevels(EngineDatabase& db, const std::string& batchId) {
  std::vector<std::string> stores;
  {
    Statement s = db.prepare("SELECT store_id FROM stock_batch_levels WHERE batch_id = ?");
    s.bind(1, batchId);
    while (s.step()) stores.push_back(s.text(0));
  }
  for (const std::string& store : stores) keepLevelBatch(db, store, batchId);
}

// The store's kept level of the batch moved by `quantity` over `movements`
// more (or fewer) movements; gone with its last movement. A line moves at
// most a billion units, so the sum stays far inside 64 bits.
void moveLevel(EngineDatabase& db, const std::string& storeId, const std::string& batchId, std::int64_t quantity,
               std::int64_t movements) {
  db.prepare(
        "INSERT INTO stock_batch_levels (store_id, batch_id, quantity, movement_count) VALUES (?, ?, ?, ?) "
        "ON CONFLICT (store_id, batch_id) DO UPDATE SET quantity = quantity + excluded.quantity, "
        "movement_count = movement_count + excluded.movement_count")
      .bindAll(storeId, batchId, quantity, movements)
      .run();
  if (movements < 0) {
    db.prepare("DELETE FROM stock_batch_levels WHERE store_id = ? AND batch_id = ? AND movement_count <= 0")
        .bindAll(storeId, batchId)
        .run();
  }
  keepLevelBatch(db, storeId, batchId);
}

struct MovedStock {
  std::string storeId;
  std::string batchId;
  std::int64_t quantity;
};

std::optional<MovedStock> movedStock(EngineDatabase& db, const std::string& movementId) {
  Statement s = db.prepare("SELECT store_id, batch_id, quantity FROM stock_movements WHERE movement_id = ?");
  s.bind(1, movementId);
  if (!s.step()) return std::nullopt;
  return MovedStock{s.text(0), s.text(1), s.int64(2)};
}

// The level a movement written again leaves: what it moved before comes off
// first. A replay keeps no level as it folds; its end sums them all at once.
void keepLevel(EngineDatabase& db, const std::optional<MovedStock>& before, const MovedStock& now) {
  if (before && before->storeId == now.storeId && before->batchId == now.batchId) {
    if (before->quantity != now.quantity) moveLevel(db, now.storeId, now.batchId, now.quantity - before->quantity, 0);
    return;
  }
  if (before) moveLevel(db, before->storeId, before->batchId, -before->quantity, -1);
  moveLevel(db, now.storeId, now.batchId, now.quantity, 1);
}

void movements(EngineDatabase& db, const EventEnvelope& e, const std::vector<const Json*>& lines,
               const MovementSpec& m) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Json& line = *lines[i];
    const std::string batch = textOr(line, "batch_id", "");
    std::optional<std::string> drug = text(line, "drug_id");
    if (!drug) drug = m.drugId;
    if (!drug || drug->empty()) drug = batchDrug(db, batch).value_or("");
    const std::string movementId = e.eventId() + ":" + m.keyPrefix + std::to_string(i);
    const MovedStock now{m.storeId, batch, m.sign * units(line, "quantity").value_or(0)};
    const std::optional<MovedStock> before = replaying() ? std::nullopt : movedStock(db, movementId);
    db.prepare(
          "INSERT INTO stock_movements (movement_id, event_id, batch_id, drug_id, store_id, quantity, kind, "
          "source_id, recorded_at, happened_at, actor_user_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
          "ON CONFLICT (movement_id) DO UPDATE SET event_id = excluded.event_id, batch_id = excluded.batch_id, "
          "drug_id = excluded.drug_id, store_id = excluded.store_id, quantity = excluded.quantity, "
          "kind = excluded.kind, source_id = excluded.source_id, recorded_at = excluded.recorded_at, "
          "happened_at = excluded.happened_at, actor_user_id = excluded.actor_user_id")
        .bindAll(movementId, e.eventId(), batch, *drug, m.storeId, now.quantity, m.kind, m.sourceId,
                 payload::timeOf(e), e.deviceTimeCorrected(), e.actorUserId())
        .run();
    if (!replaying()) keepLevel(db, before, now);
  }
}

struct DocumentSpec {
  DocumentSpec(std::string documentId, std::string kind, std::string storeId)
      : documentId(std::move(documentId)), kind(std::move(kind)), storeId(std::move(storeId)) {}
  std::string documentId;
  std::string kind;
  std::string storeId;
  std::optional<std::string> otherStoreId, supplierId, reference, reason, writeOffKind, authorisedBy;
  std::int64_t costKobo = 0;
};

void document(EngineDatabase& db, const EventEnvelope& e, const std::vector<const Json*>& lines,
              const DocumentSpec& d) {
  std::int64_t total = 0;
  for (const Json* line : lines) total += units(*line, "quantity").value_or(0);
  db.prepare(
        "INSERT INTO stock_documents (document_id, kind, store_id, other_store_id, supplier_id, reference, reason, "
        "write_off_kind, actor_user_id, authorised_by, line_count, total_quantity, total_cost_kobo, recorded_at) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (document_id) DO UPDATE SET "
        "kind = excluded.kind, store_id = excluded.store_id, other_store_id = excluded.other_store_id, "
        "supplier_id = excluded.supplier_id, reference = excluded.reference, reason = excluded.reason, "
        "write_off_kind = excluded.write_off_kind, actor_user_id = excluded.actor_user_id, "
        "authorised_by = excluded.authorised_by, line_count = excluded.line_count, "
        "total_quantity = excluded.total_quantity, total_cost_kobo = excluded.total_cost_kobo, "
        "recorded_at = excluded.recorded_at")
      .bindAll(d.documentId, d.kind, d.storeId, d.otherStoreId, d.supplierId, d.reference, d.reason, d.writeOffKind,
               e.actorUserId(), d.authorisedBy, static_cast<std::int64_t>(lines.size()), total, d.costKobo,
               payload::timeOf(e))
      .run();
}

// An event whose lines all leave or enter one store, with a document of the
// same kind.
void storeEvent(EngineDatabase& db, const EventEnvelope& e, MovementSpec m, DocumentSpec d) {
  const std::vector<const Json*> lines = objects(e.payload(), "lines");
  d.storeId = m.storeId;
  movements(db, e, lines, m);
  document(db, e, lines, d);
}

// --- Prescriptions.

void issued(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  const std::string id = idOf(e, "prescription_id");
  const Json* allergy = memberAt(p, "allergy_override");
  db.prepare(
        "INSERT INTO prescriptions (prescription_id, visit_id, patient_id, drug_id, drug, dose, frequency, route, "
        "duration_days, quantity, allergy_override, tariff_schedule_id, hmo_scheme_id, prescribed_by, "
        "prescribed_at, status) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'issued') "
        "ON CONFLICT (prescription_id) DO UPDATE SET visit_id = excluded.visit_id, "
        "patient_id = excluded.patient_id, drug_id = excluded.drug_id, drug = excluded.drug, dose = excluded.dose, "
        "frequency = excluded.frequency, route = excluded.route, duration_days = excluded.duration_days, "
        "quantity = excluded.quantity, allergy_override = excluded.allergy_override, "
        "tariff_schedule_id = excluded.tariff_schedule_id, hmo_scheme_id = excluded.hmo_scheme_id, "
        "prescribed_by = excluded.prescribed_by, prescribed_at = excluded.prescribed_at")
      .bindAll(id, textOr(p, "visit_id", ""), textOr(p, "patient_id", ""), text(p, "drug_id"),
               textOr(p, "drug", ""), text(p, "dose"), text(p, "frequency"), text(p, "route"),
               number(p, "duration_days"), units(p, "quantity"),
               allergy == nullptr ? std::nullopt : std::optional<std::string>(dumpJson(*allergy)),
               text(p, "tariff_schedule_id"), text(p, "hmo_scheme_id"), textOr(p, "prescribed_by", e.actorUserId()),
               payload::timeOf(e))
      .run();
  if (walk != nullptr) walk->prescriptionsOnFile.insert(id);
  refreshOrPutOff(db, id);
}

void cancelled(EngineDatabase& db, const EventEnvelope& e) {
  const std::string id = idOf(e, "prescription_id");
  ensurePrescription(db, id, e);
  // Of two cancellations the greater event id stands, as with an order's end.
  db.prepare(
        "UPDATE prescriptions SET cancelled_reason = ?, cancelled_at = ?, cancelled_event_id = ? "
        "WHERE prescription_id = ? AND (cancelled_event_id IS NULL OR cancelled_event_id <= ?)")
      .bindAll(text(e.payload(), "reason"), payload::timeOf(e), e.eventId(), id, e.eventId())
      .run();
  refreshOrPutOff(db, id);
}

void priced(EngineDatabase& db, const EventEnvelope& e) {
  const std::string id = idOf(e, "prescription_id");
  readablePricing(e.payload());
  ensurePrescription(db, id, e);
  if (walk != nullptr) {
    // The row takes its pricing at the replay's end.
    PharmacyReplayWalk::Reports reports{e.aggregateType(), e.aggregateId(), id};
    PricingFacts mine = pricingFacts(e);
    auto [at, fresh] = walk->latestPricing.try_emplace(reports, mine);
    if (!fresh && laterPricing(mine, at->second)) at->second = std::move(mine);
    walk->pricedLast.insert_or_assign(id, std::move(reports));
  } else {
    writePricing(db, id, pricingFacts(latestReport(storedReports(db, e, {"dispense.priced"}, [&](const EventEnvelope& x) {
                   return pricingOf(x, id);
                 }))));
  }
  refreshOrPutOff(db, id);
}

// --- Billing's notices.

constexpr PaymentTables kPharmacyPaymentTables{"pharmacy_payments", "pharmacy_payment_reversals",
                                                "reversed_event_id"};

void paymentRecorded(EngineDatabase& db, const EventEnvelope& e) {
  if (walk != nullptr) {
    walk->payments.fold(e);
  } else {
    foldPaymentRecorded(db, kPharmacyPaymentTables, e);
  }
}

void paymentReversed(EngineDatabase& db, const EventEnvelope& e) { foldPaymentReversed(db, kPharmacyPaymentTables, e); }

// --- Dispensing.

void dispensed(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  const std::string dispenseId = idOf(e, "dispense_id");
  const std::string store = textOr(p, "store_id", "");
  const std::string drug = textOr(p, "drug_id", "");
  const std::vector<const Json*> lines = objects(p, "lines");
  const std::int64_t quantity = units(p, "quantity").value_or(0);
  const std::int64_t owed = units(p, "balance_owed").value_or(0);
  movements(db, e, lines, {"dispense", -1, dispenseId, store, drug, ""});
  const std::optional<std::string> prescriptionId = text(p, "prescription_id");
  beforeDispenseMoves(db, dispenseId, prescriptionId);
  db.prepare(
        "INSERT INTO dispenses (dispense_id, prescription_id, patient_id, visit_id, drug_id, store_id, quantity, "
        "lines, charge_id, balance_owed, fefo_override_reason, payment_override_reason, witness_user_id, notes, "
        "dispensed_by, dispensed_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
        "ON CONFLICT (dispense_id) DO UPDATE SET prescription_id = excluded.prescription_id, "
        "patient_id = excluded.patient_id, visit_id = excluded.visit_id, drug_id = excluded.drug_id, "
        "store_id = excluded.store_id, quantity = excluded.quantity, lines = excluded.lines, "
        "charge_id = excluded.charge_id, balance_owed = excluded.balance_owed, "
        "fefo_override_reason = excluded.fefo_override_reason, "
        "payment_override_reason = excluded.payment_override_reason, witness_user_id = excluded.witness_user_id, "
        "notes = excluded.notes, dispensed_by = excluded.dispensed_by, dispensed_at = excluded.dispensed_at")
      .bindAll(dispenseId, prescriptionId, textOr(p, "patient_id", ""), text(p, "visit_id"), drug, store, quantity,
               linesText(lines), text(p, "charge_id"), owed, text(p, "fefo_override_reason"),
               text(p, "payment_override_reason"), text(p, "witness_user_id"), text(p, "notes"),
               textOr(p, "dispensed_by", e.actorUserId()), payload::timeOf(e))
      .run();
  if (!replaying()) PharmacyProjector::refreshReturned(db, dispenseId);
  if (prescriptionId) {
    ensurePrescription(db, *prescriptionId, e);
    refreshOrPutOff(db, *prescriptionId);
  }
}

void returned(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  const std::string dispenseId = idOf(e, "dispense_id");
  DocumentSpec d{idOrEvent(e, "return_id"), "return", ""};
  d.reference = dispenseId;
  d.reason = text(p, "reason");
  storeEvent(db, e, {"return", 1, dispenseId, textOr(p, "store_id", "")}, d);
  if (!replaying()) PharmacyProjector::refreshReturned(db, dispenseId);
  Statement s = db.prepare("SELECT prescription_id FROM dispenses WHERE dispense_id = ?");
  s.bind(1, dispenseId);
  if (s.step() && !s.isNull(0)) refreshOrPutOff(db, s.text(0));
}

// --- Stock documents.

void received(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  const std::string receiptId = idOf(e, "receipt_id");
  const std::string store = textOr(p, "store_id", "");
  const std::optional<std::string> supplier = text(p, "supplier_id");
  const std::vector<const Json*> lines = objects(p, "lines");
  std::int64_t cost = 0;
  for (const Json* line : lines) {
    const std::int64_t unitCost = kobo(*line, "unit_cost_kobo").value_or(0);
    const std::int64_t quantity = units(*line, "quantity").value_or(0);
    cost = addAmounts(cost, multiplyAmount(unitCost, quantity));
    db.prepare(
          "INSERT INTO stock_batches (batch_id, drug_id, batch_number, expires_on, unit_cost_kobo, "
          "received_quantity, supplier_id, goods_receipt_id, received_store_id, received_at) "
          "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (batch_id) DO UPDATE SET drug_id = excluded.drug_id, "
          "batch_number = excluded.batch_number, expires_on = excluded.expires_on, "
          "unit_cost_kobo = excluded.unit_cost_kobo, received_quantity = excluded.received_quantity, "
          "supplier_id = excluded.supplier_id, goods_receipt_id = excluded.goods_receipt_id, "
          "received_store_id = excluded.received_store_id, received_at = excluded.received_at")
        .bindAll(textOr(*line, "batch_id", ""), textOr(*line, "drug_id", ""), textOr(*line, "batch_number", ""),
                 textOr(*line, "expires_on", ""), unitCost, quantity, supplier, receiptId, store, payload::timeOf(e))
        .run();
    if (!replaying()) keepBatchLevels(db, textOr(*line, "batch_id", ""));
  }
  DocumentSpec d{receiptId, "receipt", store};
  d.supplierId = supplier;
  d.reference = text(p, "supplier_invoice");
  d.reason = text(p, "notes");
  d.costKobo = boundedAmount(cost, "total_cost_kobo");
  movements(db, e, lines, {"receipt", 1, receiptId, store});
  document(db, e, lines, d);
}

void transferred(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  const std::string transferId = idOf(e, "transfer_id");
  const std::string from = textOr(p, "from_store_id", "");
  const std::string to = textOr(p, "to_store_id", "");
  const std::vector<const Json*> lines = objects(p, "lines");
  movements(db, e, lines, {"transfer_out", -1, transferId, from, std::nullopt, "out"});
  movements(db, e, lines, {"transfer_in", 1, transferId, to, std::nullopt, "in"});
  DocumentSpec d{transferId, "transfer", from};
  d.otherStoreId = to;
  d.reason = text(p, "reason");
  document(db, e, lines, d);
}

void writtenOff(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  const std::string id = idOf(e, "write_off_id");
  DocumentSpec d{id, "write_off", ""};
  d.reason = text(p, "reason");
  d.writeOffKind = text(p, "kind");
  d.authorisedBy = text(p, "authorised_by");
  storeEvent(db, e, {"write_off", -1, id, textOr(p, "store_id", "")}, d);
}

void vaccineIssued(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  const std::string id = idOf(e, "issue_id");
  DocumentSpec d{id, "vaccine_issue", ""};
  d.reference = text(p, "session_date");
  d.reason = text(p, "issued_to");
  storeEvent(db, e, {"vaccine_issue", -1, id, textOr(p, "store_id", "")}, d);
}

void vaccineReturned(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  const std::string id = idOrEvent(e, "return_id");
  DocumentSpec d{id, "vaccine_return", ""};
  d.reference = text(p, "issue_id");
  d.reason = text(p, "note");
  storeEvent(db, e, {"vaccine_return", 1, textOr(p, "issue_id", id), textOr(p, "store_id", "")}, d);
}

void consumablesUsed(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  const std::string id = idOrEvent(e, "usage_id");
  DocumentSpec d{id, "theatre_use", ""};
  d.reference = text(p, "case_id");
  storeEvent(db, e, {"theatre_use", -1, id, textOr(p, "store_id", "")}, d);
}

// --- Counts.

void countOpened(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  const std::string countId = idOf(e, "count_id");
  const std::vector<const Json*> snapshot = objects(p, "snapshot");
  std::vector<std::int64_t> system;
  for (const Json* line : snapshot) system.push_back(units(*line, "system_quantity").value_or(0));
  const Json* blind = memberAt(p, "blind");
  // A count closed before its opening arrived stays closed.
  db.prepare(
        "INSERT INTO stock_counts (count_id, store_id, blind, status, opened_by, opened_at) "
        "VALUES (?, COALESCE(?, ''), ?, 'open', ?, ?) ON CONFLICT (count_id) DO UPDATE SET "
        "store_id = COALESCE(?, store_id), blind = excluded.blind, opened_by = excluded.opened_by, "
        "opened_at = excluded.opened_at")
      .bindAll(countId, text(p, "store_id"), blind != nullptr && blind->is_boolean() ? blind->get<bool>() : true,
               textOr(p, "opened_by", e.actorUserId()), payload::timeOf(e), text(p, "store_id"))
      .run();
  for (std::size_t i = 0; i < snapshot.size(); ++i) {
    const std::string batch = textOr(*snapshot[i], "batch_id", "");
    ensureCountLine(db, countId, batch, textOr(*snapshot[i], "drug_id", ""));
    db.prepare("UPDATE stock_count_lines SET snapshot_quantity = ? WHERE count_id = ? AND batch_id = ?")
        .bindAll(system[i], countId, batch)
        .run();
  }
}

void countRecorded(EngineDatabase& db, const EventEnvelope& e) {
  const std::string countId = idOf(e, "count_id");
  const std::vector<const Json*> lines = objects(e.payload(), "lines");
  // A broken quantity refuses the event before any write; another count
  // refused so takes no part.
  auto readable = [](const Json& q) {
    for (const Json* line : objects(q, "lines")) units(*line, "counted_quantity");
  };
  readable(e.payload());
  ensureCount(db, countId, e);
  const std::vector<EventEnvelope> reports =
      storedReports(db, e, {"stock.count_recorded"}, [&](const EventEnvelope& x) {
        return idOf(x, "count_id") == countId && !refuses(readable, x.payload());
      });
  for (const Json* line : lines) {
    const std::string batch = textOr(*line, "batch_id", "");
    ensureCountLine(db, countId, batch, batchDrug(db, batch).value_or(""));
    // The line as the latest count of the batch has it.
    std::vector<EventEnvelope> ofBatch;
    for (const EventEnvelope& r : reports) {
      for (const Json* l : objects(r.payload(), "lines")) {
        if (textOr(*l, "batch_id", "") == batch) {
          ofBatch.push_back(r);
          break;
        }
      }
    }
    const EventEnvelope kept = latestReport(std::move(ofBatch));
    std::optional<std::int64_t> quantity;
    for (const Json* l : objects(kept.payload(), "lines")) {
      if (textOr(*l, "batch_id", "") == batch) quantity = units(*l, "counted_quantity");
    }
    // Once signed off, the line holds the quantity it was signed off with,
    // whichever of the counting and the sign-off arrived first.
    db.prepare(
          "UPDATE stock_count_lines SET counted_quantity = CASE WHEN variance IS NULL THEN ? ELSE counted_quantity "
          "END, counted_by = ?, counted_at = ?, counted_happened_at = ?, counted_event_id = ? "
          "WHERE count_id = ? AND batch_id = ?")
        .bindAll(quantity, textOr(kept.payload(), "counted_by", kept.actorUserId()), payload::timeOf(kept),
                 kept.deviceTimeCorrected(), kept.eventId(), countId, batch)
        .run();
  }
}

struct Closing {
  std::string status;
  std::optional<std::string> eventId;
};

Closing closingOf(EngineDatabase& db, const std::string& countId) {
  Statement s = db.prepare("SELECT status, closed_event_id FROM stock_counts WHERE count_id = ?");
  s.bind(1, countId);
  if (!s.step()) throw StateError("count " + countId + " is not on this device");
  return {s.text(0), s.optText(1)};
}

void countSignedOff(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  const std::string countId = idOf(e, "count_id");
  struct Adjustment {
    const Json* line;
    std::optional<std::int64_t> counted, expected, unitCost;
    std::int64_t variance;
  };
  std::vector<Adjustment> adjustments;
  for (const Json* a : objects(p, "adjustments")) {
    adjustments.push_back({a, units(*a, "counted_quantity"), units(*a, "expected_quantity"),
                           kobo(*a, "unit_cost_kobo"), units(*a, "variance").value_or(0)});
  }
  const std::optional<std::string> store = text(p, "store_id");
  ensureCount(db, countId, e, store);
  // One sign-off stands: of two from two machines, the first written. When
  // this one is it, what the other wrote goes.
  const Closing closing = closingOf(db, countId);
  if (closing.status == "signed_off" && closing.eventId && *closing.eventId != e.eventId()) {
    if (*closing.eventId < e.eventId()) return;
    if (!replaying()) {
      Statement gone = db.prepare(
          "SELECT store_id, batch_id, SUM(quantity), COUNT(*) FROM stock_movements "
          "WHERE event_id = ? AND kind = 'count_adjustment' GROUP BY store_id, batch_id");
      gone.bind(1, *closing.eventId);
      while (gone.step()) moveLevel(db, gone.text(0), gone.text(1), -gone.int64(2), -gone.int64(3));
    }
    db.prepare("DELETE FROM stock_movements WHERE event_id = ? AND kind = 'count_adjustment'")
        .bind(1, *closing.eventId)
        .run();
    db.prepare(
          "UPDATE stock_count_lines SET expected_quantity = NULL, variance = NULL, unit_cost_kobo = NULL, "
          "explanation = NULL WHERE count_id = ?")
        .bind(1, countId)
        .run();
  }
  db.prepare(
        "UPDATE stock_counts SET status = 'signed_off', closed_by = ?, closed_at = ?, abandon_reason = NULL, "
        "closed_event_id = ? WHERE count_id = ?")
      .bindAll(textOr(p, "signed_off_by", e.actorUserId()), payload::timeOf(e), e.eventId(), countId)
      .run();
  std::string adjustmentStore;
  {
    Statement s = db.prepare("SELECT store_id FROM stock_counts WHERE count_id = ?");
    s.bind(1, countId);
    s.step();
    adjustmentStore = store.value_or(s.text(0));
  }
  Json kept = Json::array();
  for (const Adjustment& a : adjustments) {
    const std::string batch = textOr(*a.line, "batch_id", "");
    ensureCountLine(db, countId, batch, textOr(*a.line, "drug_id", ""));
    db.prepare(
          "UPDATE stock_count_lines SET counted_quantity = ?, expected_quantity = ?, unit_cost_kobo = ?, "
          "variance = ?, explanation = ? WHERE count_id = ? AND batch_id = ?")
        .bindAll(a.counted, a.expected, a.unitCost, a.variance, text(*a.line, "explanation"), countId, batch)
        .run();
    if (a.variance == 0) continue;
    Json line = {{"batch_id", batch}, {"quantity", a.variance}};
    if (const Json* drug = memberAt(*a.line, "drug_id")) line["drug_id"] = *drug;
    kept.push_back(std::move(line));
  }
  std::vector<const Json*> lines;
  for (const Json& line : kept) lines.push_back(&line);
  movements(db, e, lines, {"count_adjustment", 1, countId, adjustmentStore});
}

void countAbandoned(EngineDatabase& db, const EventEnvelope& e) {
  const std::string countId = idOf(e, "count_id");
  ensureCount(db, countId, e);
  const Closing closing = closingOf(db, countId);
  if (closing.status == "signed_off") return;
  // Of two abandonments the first written stands.
  if (closing.status == "abandoned" && closing.eventId && *closing.eventId < e.eventId()) return;
  db.prepare(
        "UPDATE stock_counts SET status = 'abandoned', closed_by = ?, closed_at = ?, abandon_reason = ?, "
        "closed_event_id = ? WHERE count_id = ?")
      .bindAll(e.actorUserId(), payload::timeOf(e), text(e.payload(), "reason"), e.eventId(), countId)
      .run();
}

constexpr EventHandler kPharmacyHandlers[] = {
    {"prescription.issued", issued},
    {"prescription.cancelled", cancelled},
    {"dispense.priced", priced},
    {"dispense.payment_recorded", paymentRecorded},
    {"dispense.payment_reversed", paymentReversed},
    {"dispense.recorded", dispensed},
    {"dispense.returned", returned},
    {"stock.received", received},
    {"stock.transferred", transferred},
    {"stock.written_off", writtenOff},
    {"immunisation.vaccine_issued", vaccineIssued},
    {"immunisation.vaccine_returned", vaccineReturned},
    {"theatre.consumables_used", consumablesUsed},
    {"stock.count_opened", countOpened},
    {"stock.count_recorded", countRecorded},
    {"stock.count_signed_off", countSignedOff},
    {"stock.count_abandoned", countAbandoned},
};

// The indexes of the projector's tables that no handler reads through while
// a rebuild replays the log, and that cost less to make once from the whole
// table than to keep row by row. The stock movements' by store, batch and
// drug stay: their rows land on few keys, and sorting every row again for
// each would cost more. A prescription's dispenses are read when one moves,
// so that index stays too.
constexpr std::string_view kReplayBuildsAfter[] = {
    "ix_movements_source",      "ix_dispenses_drug",           "ix_prescriptions_status",
    "ix_prescriptions_patient", "ix_prescriptions_charge",     "ix_prescriptions_prescribed",
    "ix_pharmacy_payments_charge", "ix_batches_drug",          "ix_dispenses_dispensed",
    "ix_stock_documents_recorded", "ix_batch_levels_batch",    "ix_level_batches_expiry"};

}  // namespace

PharmacyProjector::PharmacyProjector() = default;
PharmacyProjector::~PharmacyProjector() = default;

void PharmacyProjector::reset(EngineDatabase& db) {
  putOff_.drop();
  walked_.reset();
  setAside_.forget();
  deleteAllRows(db, {"prescriptions", "pharmacy_payments", "pharmacy_payment_reversals", "stock_batches",
                     "stock_movements", "dispenses", "stock_documents", "stock_counts", "stock_count_lines",
                     "stock_batch_levels", "stock_level_batches", "stock_drug_levels"});
}

void PharmacyProjector::apply(EngineDatabase& db, const EventEnvelope& envelope) {
  const PutOffIds::Folding folding(putOffPrescriptions, putOff_);
  struct Walking {
    explicit Walking(PharmacyReplayWalk* w) { walk = w; }
    ~Walking() { walk = nullptr; }
    Walking(const Walking&) = delete;
    Walking& operator=(const Walking&) = delete;
  } walking(walked_.get());
  dispatchByType(kPharmacyHandlers, db, envelope);
}

void PharmacyProjector::replayBegins(EngineDatabase& db) {
  putOff_.begin();
  walked_ = std::make_unique<PharmacyReplayWalk>();
  setAside_.drop(db, kReplayBuildsAfter);
}

void PharmacyProjector::replayEnds(EngineDatabase& db) {
  if (walked_) sumStockLevels(db);
  // Every dispense at once: the replay's tables started empty, so a dispense
  // with no return keeps its 0.
  db.exec(
      "UPDATE dispenses SET returned_quantity = r.total FROM (SELECT source_id, SUM(quantity) AS total "
      "FROM stock_movements WHERE kind = 'return' GROUP BY source_id) AS r WHERE dispenses.dispense_id = r.source_id");
  // Each priced prescription's pricing, as the last one folded decided it.
  if (walked_) {
    for (const auto& [id, reports] : walked_->pricedLast) writePricing(db, id, walked_->latestPricing.at(reports));
    walked_->payments.write(db, kPharmacyPaymentTables);
    walked_.reset();
  }
  Json ids = Json::array();
  putOff_.end([&](const std::string& id) { ids.push_back(id); });
  if (!ids.empty()) refreshPrescriptions(db, dumpJson(ids));
  setAside_.remake(db);
}

void PharmacyProjector::sumStockLevels(EngineDatabase& db) {
  db.exec(
      "DELETE FROM stock_batch_levels; INSERT INTO stock_batch_levels (store_id, batch_id, quantity, movement_count) "
      "SELECT store_id, batch_id, SUM(quantity), COUNT(*) FROM stock_movements GROUP BY store_id, batch_id; "
      "DELETE FROM stock_level_batches; INSERT INTO stock_level_batches (store_id, batch_id, quantity, drug_id, "
      "batch_number, expires_on, unit_cost_kobo, received_quantity, supplier_id, goods_receipt_id, "
      "received_store_id, received_at) SELECT l.store_id, l.batch_id, l.quantity, b.drug_id, b.batch_number, "
      "b.expires_on, b.unit_cost_kobo, b.received_quantity, b.supplier_id, b.goods_receipt_id, b.received_store_id, "
      "b.received_at FROM stock_batch_levels AS l JOIN stock_batches AS b ON b.batch_id = l.batch_id; "
      "DELETE FROM stock_drug_levels; INSERT INTO stock_drug_levels (drug_id, store_id, expires_on, level_count, "
      "quantity, nonzero_count, held_count, held_quantity, held_value_kobo) SELECT drug_id, store_id, expires_on, "
      "COUNT(*), SUM(quantity), SUM(quantity <> 0), SUM(quantity > 0), SUM(MAX(quantity, 0)), "
      "SUM(CASE WHEN quantity > 0 THEN quantity * unit_cost_kobo ELSE 0 END) FROM stock_level_batches "
      "GROUP BY drug_id, store_id, expires_on");
}

void PharmacyProjector::refreshPrescription(EngineDatabase& db, const std::string& prescriptionId) {
  refreshPrescriptions(db, dumpJson(Json::array({prescriptionId})));
}

void PharmacyProjector::refreshReturned(EngineDatabase& db, const std::string& dispenseId) {
  db.prepare(
        "UPDATE dispenses SET returned_quantity = (SELECT COALESCE(SUM(quantity), 0) FROM stock_movements "
        "WHERE source_id = ? AND kind = 'return') WHERE dispense_id = ?")
      .bindAll(dispenseId, dispenseId)
      .run();
}

}  // namespace morvanta::pharmacy
