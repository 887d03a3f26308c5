// The read side of the stores: stock on hand as the projector keeps it beside
// the movements (one drug's summed from its movements), expiry by the
// facility's local date, and the recent histories.
#include <algorithm>
#include <chrono>
#include <memory>
#include <string_view>
#include <unordered_map>

#include <sqlcipher/sqlite3.h>

#include "clock/clock.h"
#include "core/errors.h"
#include "core/json.h"
#include "pharmacy/pharmacy_service.h"
#include "visits/local_day.h"

namespace morvanta::inline pharmacy {
namespace {

constexpr std::chrono::seconds kExpiringWindow{7'776'000};  // 90 days

std::chrono::sys_days dayOrThrow(const std::string& text) {
  const std::optional<std::chrono::sys_days> day = parseDay(text);
  if (!day) throw FormatError("\"" + text + "\" is not a day");
  return *day;
}

// An expiry that is not a real date came from a foreign row: never in date.
bool expiredDate(const std::string& expiresOn, const std::string& today) {
  return !parseDay(expiresOn) || expiresOn < today;
}

}  // namespace

bool PharmacyService::expiredOn(const StockBatch& batch, const std::string& today) {
  return expiredDate(batch.expiresOn, today);
}

std::int64_t StockLevel::total() const {
  std::int64_t sum = 0;
  for (const auto& [store, quantity] : byStore) sum += quantity;
  return sum;
}

bool StockLevel::low() const { return drug.reorderLevel >= 1 && total() <= drug.reorderLevel; }

// --- Local days ---

Instant PharmacyService::localNow() const { return now_() + std::chrono::minutes(utcOffsetMinutes_); }

std::string PharmacyService::localDay() const { return localDayOf(now_(), utcOffsetMinutes_); }

std::string PharmacyService::dayStartUtc(const std::optional<std::string>& day) const {
  const std::chrono::sys_days start = dayOrThrow(day.value_or(localDay()));
  return formatTime(std::chrono::time_point_cast<std::chrono::microseconds>(start) -
                    std::chrono::minutes(utcOffsetMinutes_));
}

std::int64_t PharmacyService::daysToExpiry(const StockBatch& batch) const {
  return (dayOrThrow(batch.expiresOn) - dayOrThrow(localDay())).count();
}

// --- Levels ---

std::optional<PharmacyService::Written> PharmacyService::writtenSoFar() {
  // Inside a transaction the rows may yet be rolled back, which the counts
  // of what was written would not show.
  if (db_.inTransaction()) return std::nullopt;
  Statement version = db_.prepare("PRAGMA data_version");
  version.step();
  const std::int64_t dataVersion = version.int64(0);
  version.reset();
  return Written{sqlite3_total_changes64(db_.handle()), dataVersion};
}

std::shared_ptr<const std::vector<BatchLevel>> PharmacyService::everyLevel() {
  const std::optional<Written> written = writtenSoFar();
  if (written && summed_.levels && summed_.written == *written) return summed_.levels;
  auto levels = std::make_shared<const std::vector<BatchLevel>>(sumBatchLevels(std::nullopt, std::nullopt));
  if (written) {
    if (summed_.written != *written) summed_ = SummedLevels{*written, nullptr, nullptr, nullptr};
    summed_.levels = levels;
  }
  return levels;
}

std::shared_ptr<const PharmacyService::LevelRows> PharmacyService::everyLevelRow() {
  const std::optional<Written> written = writtenSoFar();
  std::string today = localDay();
  if (written && summed_.rows && summed_.written == *written && summed_.rows->day == today) return summed_.rows;
  auto rows = std::make_shared<const LevelRows>(readLevelRows(today));
  if (written) {
    if (summed_.written != *written) summed_ = SummedLevels{*written, nullptr, nullptr, nullptr};
    summed_.rows = rows;
    summed_.byDrug = nullptr;
  }
  return rows;
}

std::vector<BatchLevel> PharmacyService::batchLevels(const std::optional<std::string>& drugId,
                                                     const std::optional<std::string>& storeId) {
  if (drugId) return sumBatchLevels(drugId, storeId);
  if (!storeId) return *everyLevel();
  // One store's levels alone are read from that store's rows only.
  const std::optional<Written> written = writtenSoFar();
  if (!written || !summed_.levels || summed_.written != *written) return sumBatchLevels(std::nullopt, storeId);
  std::vector<BatchLevel> out;
  for (const BatchLevel& l : *summed_.levels) {
    if (l.storeId == *storeId) out.push_back(l);
  }
  return out;
}

// The levels first, then of each batch they hold what the lists need: a
// batch no level holds is passed over, and a whole batch is read only for
// the expiry lists.
PharmacyService::LevelRows PharmacyService::readLevelRows(const std::string& today) {
  const std::string horizon = ControlPlane::isoDate(localNow() + kExpiringWindow);
  LevelRows rows;
  rows.day = today;
  struct Read {
    std::string storeId;
    std::string batchId;
    std::int64_t quantity;
    std::uint32_t slot;  // its batch's place among the batches held
  };
  std::vector<Read> read;
  {
    Statement s = db_.prepare("SELECT store_id, batch_id, quantity FROM stock_batch_levels ORDER BY store_id, batch_id");
    while (s.step()) read.push_back(Read{s.text(0), s.text(1), s.int64(2), 0});
  }
  std::unordered_map<std::string_view, std::uint32_t> slotOf;
  slotOf.reserve(read.size());
  std::vector<char> heldAboveZero;
  for (Read& r : read) {
    const auto [at, fresh] = slotOf.try_emplace(r.batchId, static_cast<std::uint32_t>(heldAboveZero.size()));
    if (fresh) heldAboveZero.push_back(0);
    r.slot = at->second;
    if (r.quantity > 0) heldAboveZero[r.slot] = 1;
  }
  std::vector<std::uint32_t> batchOfSlot(heldAboveZero.size(), LevelRows::kNotWhole);
  rows.batches.reserve(heldAboveZero.size());
  {
    Statement s = db_.prepare(std::string("SELECT ") + StockBatch::kColumns + " FROM stock_batches");
    while (s.step()) {
      const auto slot = slotOf.find(s.textView(0));
      if (slot == slotOf.end()) continue;
      LevelRows::Batch batch{s.text(1), s.text(3), s.int64(4)};
      batch.expired = expiredDate(batch.expiresOn, today);
      batch.expiring = !batch.expired && batch.expiresOn <= horizon;
      if (heldAboveZero[slot->second] != 0 && (batch.expired || batch.expiring)) {
        batch.whole = static_cast<std::uint32_t>(rows.wholes.size());
        rows.wholes.push_back(StockBatch::read(s));
      }
      batchOfSlot[slot->second] = static_cast<std::uint32_t>(rows.batches.size());
      rows.batches.push_back(std::move(batch));
    }
  }
  rows.levels.reserve(read.size());
  for (Read& r : read) {
    // A batch whose receipt has not arrived here is in no level.
    const std::uint32_t batch = batchOfSlot[r.slot];
    if (batch == LevelRows::kNotWhole) continue;
    rows.levels.push_back(LevelRows::Level{std::move(r.storeId), batch, r.quantity});
  }
  return rows;
}

std::vector<BatchLevel> PharmacyService::sumBatchLevels(const std::optional<std::string>& drugId,
                                                        const std::optional<std::string>& storeId) {
  std::vector<BatchLevel> out;
  if (!drugId && !storeId) {
    // Every level the projector keeps, in (store, batch) order. One walk of
    // the batches and one of the levels cost a fraction of looking each
    // level's batch up.
    std::vector<StockBatch> batches;
    {
      Statement s = db_.prepare(std::string("SELECT ") + StockBatch::kColumns + " FROM stock_batches");
      while (s.step()) batches.push_back(StockBatch::read(s));
    }
    std::unordered_map<std::string_view, std::size_t> batchOf;
    batchOf.reserve(batches.size());
    for (std::size_t i = 0; i < batches.size(); ++i) batchOf.emplace(batches[i].batchId, i);
    struct Level {
      std::string storeId;
      std::size_t batch;
      std::int64_t quantity;
    };
    std::vector<Level> levels;
    std::vector<std::size_t> uses(batches.size(), 0);
    {
      Statement s = db_.prepare("SELECT store_id, batch_id, quantity FROM stock_batch_levels ORDER BY store_id, batch_id");
      while (s.step()) {
        // A batch whose receipt has not arrived here is in no level.
        const auto batch = batchOf.find(s.textView(1));
        if (batch == batchOf.end()) continue;
        levels.push_back(Level{s.text(0), batch->second, s.int64(2)});
        ++uses[batch->second];
      }
    }
    // Each batch is copied into all its levels but the last, which takes it.
    out.reserve(levels.size());
    for (Level& l : levels) {
      StockBatch& batch = batches[l.batch];
      out.push_back(BatchLevel{--uses[l.batch] == 0 ? std::move(batch) : batch, std::move(l.storeId), l.quantity});
    }
    return out;
  }
  if (!drugId) {
    // One store's levels, each with its batch.
    Statement s = db_.prepare(std::string("SELECT l.store_id, l.quantity, ") + StockBatch::kColumns +
                              " FROM stock_batch_levels AS l JOIN stock_batches USING (batch_id) WHERE l.store_id = ? "
                              "ORDER BY l.store_id, l.batch_id");
    s.bind(1, *storeId);
    while (s.step()) out.push_back(BatchLevel{StockBatch::read(s, 2), s.text(0), s.int64(1)});
    return out;
  }
  // One drug's few movements come by the drug's index and are summed here,
  // by the movement's own drug.
  struct Sum {
    std::string batchId;
    std::string storeId;
    std::int64_t quantity;
  };
  std::vector<Sum> sums;
  {
    Statement s = db_.prepare(std::string("SELECT store_id, batch_id, quantity FROM stock_movements WHERE drug_id = ?") +
                              (storeId ? " AND store_id = ?" : ""));
    s.bind(1, *drugId);
    if (storeId) s.bind(2, *storeId);
    std::map<std::pair<std::string, std::string>, std::size_t> groupOf;
    while (s.step()) {
      auto [it, fresh] = groupOf.try_emplace({s.text(0), s.text(1)}, sums.size());
      if (fresh) sums.push_back(Sum{it->first.second, it->first.first, 0});
      sums[it->second].quantity += s.int64(2);
    }
  }
  std::map<std::string, StockBatch> batches;
  {
    Json ids = Json::array();
    for (const Sum& sum : sums) ids.push_back(sum.batchId);
    Statement s = db_.prepare(std::string("SELECT ") + StockBatch::kColumns +
                              " FROM stock_batches WHERE batch_id IN (SELECT value FROM json_each(?))");
    s.bind(1, ids.dump());
    while (s.step()) {
      StockBatch b = StockBatch::read(s);
      std::string id = b.batchId;
      batches.emplace(std::move(id), std::move(b));
    }
  }
  out.reserve(sums.size());
  for (Sum& sum : sums) {
    const auto batch = batches.find(sum.batchId);
    if (batch == batches.end()) continue;
    out.push_back(BatchLevel{batch->second, std::move(sum.storeId), sum.quantity});
  }
  return out;
}

std::shared_ptr<const std::vector<StockLevel>> PharmacyService::everyStockLevel(
    const std::shared_ptr<const LevelRows>& rows) {
  if (summed_.rows == rows && summed_.byDrug) return summed_.byDrug;
  auto byDrug = std::make_shared<const std::vector<StockLevel>>(stockLevelsFrom(*rows, std::nullopt));
  if (summed_.rows == rows) summed_.byDrug = byDrug;
  return byDrug;
}

std::vector<StockLevel> PharmacyService::stockLevels(const std::optional<std::string>& storeId) {
  const std::shared_ptr<const LevelRows> rows = everyLevelRow();
  if (!storeId) return *everyStockLevel(rows);
  return stockLevelsFrom(*rows, storeId);
}

// Each drug's levels summed over its batches, in the catalogue's order: an
// inactive drug only while some level of it is not at zero.
std::vector<StockLevel> PharmacyService::stockLevelsFrom(const LevelRows& rows,
                                                         const std::optional<std::string>& storeId) {
  struct Sums {
    StockLevel level;
    bool allZero = true;  // every level of the drug at zero
  };
  std::vector<Sums> sums;
  std::unordered_map<std::string_view, std::size_t> sumsOf;
  std::vector<std::size_t> sumsOfBatch(rows.batches.size());
  for (std::size_t i = 0; i < rows.batches.size(); ++i) {
    const auto [at, fresh] = sumsOf.try_emplace(rows.batches[i].drugId, sums.size());
    if (fresh) sums.emplace_back();
    sumsOfBatch[i] = at->second;
  }
  for (const LevelRows::Level& l : rows.levels) {
    if (storeId && l.storeId != *storeId) continue;
    Sums& sum = sums[sumsOfBatch[l.batch]];
    StockLevel& level = sum.level;
    level.byStore[l.storeId] += l.quantity;
    if (l.quantity != 0) sum.allZero = false;
    if (l.quantity <= 0) continue;
    const LevelRows::Batch& batch = rows.batches[l.batch];
    level.valueKobo += l.quantity * batch.unitCostKobo;
    if (batch.expired) {
      level.expiredQuantity += l.quantity;
    } else if (!level.nextExpiry || batch.expiresOn < *level.nextExpiry) {
      level.nextExpiry = batch.expiresOn;
    }
  }

  std::vector<StockLevel> out;
  for (CatalogDrug& drug : controlPlane_.drugs(false)) {
    // A drug with no level (in the store asked for) has untouched sums, all at zero.
    const auto found = sumsOf.find(drug.drugId);
    if (!drug.active && (found == sumsOf.end() || sums[found->second].allZero)) continue;
    StockLevel level = found == sumsOf.end() ? StockLevel{} : std::move(sums[found->second].level);
    level.drug = std::move(drug);
    out.push_back(std::move(level));
  }
  return out;
}

ExpiryLists PharmacyService::expiry() { return expiryFrom(*everyLevelRow()); }

// The levels held above zero of the batches out of date or expiring soon,
// by expiry: a stable sort of them alone keeps the order they have in a
// sort of every level held.
ExpiryLists PharmacyService::expiryFrom(const LevelRows& rows) {
  std::vector<const LevelRows::Level*> listed;
  for (const LevelRows::Level& l : rows.levels) {
    if (l.quantity > 0 && rows.batches[l.batch].whole != LevelRows::kNotWhole) listed.push_back(&l);
  }
  std::stable_sort(listed.begin(), listed.end(), [&](const LevelRows::Level* a, const LevelRows::Level* b) {
    return rows.batches[a->batch].expiresOn < rows.batches[b->batch].expiresOn;
  });
  ExpiryLists lists;
  for (const LevelRows::Level* l : listed) {
    const LevelRows::Batch& batch = rows.batches[l->batch];
    (batch.expired ? lists.expired : lists.expiring).push_back(BatchLevel{rows.wholes[batch.whole], l->storeId, l->quantity});
  }
  return lists;
}

// One read of the levels serves both the expiry lists and the levels.
PharmacyAlerts PharmacyService::alerts() {
  const std::shared_ptr<const LevelRows> rows = everyLevelRow();
  ExpiryLists lists = expiryFrom(*rows);
  PharmacyAlerts alerts;
  alerts.expired = std::move(lists.expired);
  alerts.expiring = std::move(lists.expiring);
  Statement s = db_.prepare(
      "SELECT COUNT(*) FROM prescriptions WHERE status IN ('issued', 'priced', 'partly_dispensed') "
      "AND prescribed_at <> ''");
  alerts.waitingPrescriptions = s.step() && !s.isNull(0) ? s.int64(0) : 0;
  for (const StockLevel& level : *everyStockLevel(rows)) {
    if (level.low()) alerts.lowStock.push_back(level);
  }
  return alerts;
}

// --- Histories ---

std::vector<StockDocument> PharmacyService::documents() {
  Statement s = db_.prepare(std::string("SELECT ") + StockDocument::kColumns +
                            " FROM stock_documents ORDER BY recorded_at DESC LIMIT " + std::to_string(kDocumentsMost));
  std::vector<StockDocument> out;
  while (s.step()) out.push_back(StockDocument::read(s));
  return out;
}

std::vector<Dispense> PharmacyService::dispensingHistory(const std::optional<std::string>& from,
                                                         const std::optional<std::string>& to) {
  std::string sql = std::string("SELECT ") + Dispense::kColumns + " FROM dispenses WHERE 1 = 1";
  std::vector<std::string> bounds;
  if (from) {
    sql += " AND dispensed_at >= ?";
    bounds.push_back(dayStartUtc(*from));
  }
  if (to) {
    sql += " AND dispensed_at < ?";
    bounds.push_back(dayStartUtc(formatDay(dayOrThrow(*to) + std::chrono::days(1))));
  }
  sql += " ORDER BY dispensed_at DESC LIMIT " + std::to_string(kDispensesMost);
  Statement s = db_.prepare(sql);
  for (std::size_t i = 0; i < bounds.size(); ++i) s.bind(static_cast<int>(i) + 1, bounds[i]);
  std::vector<Dispense> out;
  while (s.step()) out.push_back(Dispense::read(s));
  return out;
}

std::vector<StockCount> PharmacyService::counts() {
  Statement s = db_.prepare(std::string("SELECT ") + StockCount::kColumns +
                            " FROM stock_counts WHERE opened_at <> '' ORDER BY opened_at DESC LIMIT " +
                            std::to_string(kCountsMost));
  std::vector<StockCount> out;
  while (s.step()) out.push_back(StockCount::read(s));
  return out;
}

}  // namespace morvanta::pharmacy
