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

std::shared_ptr<const PharmacyService::LevelRows> PharmacyService::everyLevelRow() {
  const std::optional<Written> written = writtenSoFar();
  std::string today = localDay();
  if (written && summed_.rows && summed_.written == *written && summed_.rows->day == today) return summed_.rows;
  auto rows = std::make_shared<const LevelRows>(readLevelRows(today));
  if (written) {
    if (summed_.written != *written) summed_ = SummedLevels{*written, nullptr, nullptr};
    summed_.rows = rows;
    summed_.byDrug = nullptr;
  }
  return rows;
}

std::vector<BatchLevel> PharmacyService::batchLevels(const std::optional<std::string>& drugId,
                                                     const std::optional<std::string>& storeId) {
  return sumBatchLevels(drugId, storeId);
}

// Each drug's sums by expiry in each store, then the levels held above zero
// out of date or expiring soon, by expiry, each with its batch: those up to
// the horizon in one walk of their index, then the few whose expiry is no
// date and sorts past it.
PharmacyService::LevelRows PharmacyService::readLevelRows(const std::string& today) {
  const std::string horizon = ControlPlane::isoDate(localNow() + kExpiringWindow);
  LevelRows rows;
  rows.day = today;
  std::vector<std::string> undatedPast;
  {
    Statement s = db_.prepare(
        "SELECT drug_id, store_id, expires_on, quantity, nonzero_count, held_count, held_quantity, held_value_kobo "
        "FROM stock_drug_levels");
    while (s.step()) {
      LevelRows::DrugSum sum{s.text(0), s.text(1), s.text(2), s.int64(3), s.int64(4) != 0, s.int64(5) != 0,
                             s.int64(6), s.int64(7), false};
      sum.expired = expiredDate(sum.expiresOn, today);
      if (sum.held && sum.expiresOn > horizon && sum.expired) undatedPast.push_back(sum.expiresOn);
      rows.sums.push_back(std::move(sum));
    }
  }
  const auto list = [&](Statement& s) {
    while (s.step()) {
      BatchLevel level{StockBatch::read(s), s.text(10), s.int64(11)};
      (expiredDate(level.batch.expiresOn, today) ? rows.lists.expired : rows.lists.expiring).push_back(std::move(level));
    }
  };
  {
    Statement s = db_.prepare(std::string("SELECT ") + StockBatch::kColumns +
                              ", store_id, quantity FROM stock_level_batches WHERE quantity > 0 AND expires_on <= ? "
                              "ORDER BY expires_on, store_id, batch_id");
    s.bind(1, horizon);
    list(s);
  }
  std::sort(undatedPast.begin(), undatedPast.end());
  undatedPast.erase(std::unique(undatedPast.begin(), undatedPast.end()), undatedPast.end());
  for (const std::string& expiresOn : undatedPast) {
    Statement s = db_.prepare(std::string("SELECT ") + StockBatch::kColumns +
                              ", store_id, quantity FROM stock_level_batches WHERE quantity > 0 AND expires_on = ? "
                              "ORDER BY store_id, batch_id");
    s.bind(1, expiresOn);
    list(s);
  }
  return rows;
}

std::vector<BatchLevel> PharmacyService::sumBatchLevels(const std::optional<std::string>& drugId,
                                                        const std::optional<std::string>& storeId) {
  std::vector<BatchLevel> out;
  if (!drugId) {
    // Every level the projector keeps with its batch, or one store's, in
    // (store, batch) order.
    Statement s = db_.prepare(std::string("SELECT ") + StockBatch::kColumns +
                              ", store_id, quantity FROM stock_level_batches" + (storeId ? " WHERE store_id = ?" : "") +
                              " ORDER BY store_id, batch_id");
    if (storeId) s.bind(1, *storeId);
    while (s.step()) out.push_back(BatchLevel{StockBatch::read(s), s.text(10), s.int64(11)});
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

// Each drug's levels summed over its sums by expiry, in the catalogue's
// order: an inactive drug only while some level of it is not at zero.
std::vector<StockLevel> PharmacyService::stockLevelsFrom(const LevelRows& rows,
                                                         const std::optional<std::string>& storeId) {
  struct Sums {
    StockLevel level;
    bool allZero = true;  // every level of the drug at zero
  };
  std::vector<Sums> sums;
  std::unordered_map<std::string_view, std::size_t> sumsOf;
  for (const LevelRows::DrugSum& g : rows.sums) {
    if (storeId && g.storeId != *storeId) continue;
    const auto [at, fresh] = sumsOf.try_emplace(g.drugId, sums.size());
    if (fresh) sums.emplace_back();
    Sums& sum = sums[at->second];
    StockLevel& level = sum.level;
    level.byStore[g.storeId] += g.quantity;
    if (g.nonzero) sum.allZero = false;
    if (!g.held) continue;
    level.valueKobo += g.heldValueKobo;
    if (g.expired) {
      level.expiredQuantity += g.heldQuantity;
    } else if (!level.nextExpiry || g.expiresOn < *level.nextExpiry) {
      level.nextExpiry = g.expiresOn;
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

ExpiryLists PharmacyService::expiry() { return everyLevelRow()->lists; }

// One read of the levels serves both the expiry lists and the levels.
PharmacyAlerts PharmacyService::alerts() {
  const std::shared_ptr<const LevelRows> rows = everyLevelRow();
  PharmacyAlerts alerts;
  alerts.expired = rows->lists.expired;
  alerts.expiring = rows->lists.expiring;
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
