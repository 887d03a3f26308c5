// Straight-line depreciation of the register, a month at a time, by the hub:
// each month one "equipment.depreciated" with its journal (5600 against
// 1590) in one transaction.
#include <chrono>
#include <cstdio>
#include <map>
#include <set>

#include "core/money.h"
#include "ids/deterministic_id.h"
#include "governance/equipment_service.h"
#include "ledger/ledger.h"

namespace morvanta::inline governance {
namespace {

// Added to the clock before its month is read, so a month counts as ended 60 minutes before
// midnight UTC: 31 January 23:30 already reads as February.
constexpr std::chrono::minutes kBooksClockAhead{60};
constexpr std::int64_t kLifeWithoutEntry = 5;

// Starting values in years; depreciate() copies them and lets the rows of depreciation_lives
// replace or add kinds.
const std::map<std::string, std::int64_t>& defaultLives() {
  static const std::map<std::string, std::int64_t> kLives = {
      {"clinical", 5}, {"laboratory", 5}, {"imaging", 7}, {"power", 10}, {"cold_chain", 7},
      {"it", 3},       {"furniture", 10}, {"vehicle", 5}, {"other", 5},
  };
  return kLives;
}

// Checks count characters, four for a year and two for a month. It does not test the length, so
// the caller must do that first.
bool twoDigitsAt(const std::string& text, std::size_t at, std::size_t count) {
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

// Months counted from year 0: "YYYY-MM" at the start of the text, or none.
std::optional<std::int64_t> monthSerialOf(const std::string& text) {
  // Only the first seven characters matter: "2024-03-15" gives 2024 * 12 + 2 = 24290. The digit
  // checks come before stoll, which would throw on other text.
  if (text.size() < 7 || text[4] != '-' || !twoDigitsAt(text, 0, 4) || !twoDigitsAt(text, 5, 2)) return std::nullopt;
  const std::int64_t year = std::stoll(text.substr(0, 4));
  const std::int64_t month = std::stoll(text.substr(5, 2));
  if (month < 1 || month > 12) return std::nullopt;
  return year * 12 + month - 1;
}

// The inverse of monthSerialOf: 24290 / 12 is 2024 and 24290 % 12 + 1 is 3, so "2024-03".
std::string monthText(std::int64_t serial) {
  char text[48];
  std::snprintf(text, sizeof text, "%04lld-%02lld", static_cast<long long>(serial / 12),
                static_cast<long long>(serial % 12 + 1));
  return text;
}

std::int64_t monthSerialAt(Instant at) {
  const std::chrono::year_month_day day(std::chrono::floor<std::chrono::days>(at));
  return static_cast<std::int64_t>(static_cast<int>(day.year())) * 12 + static_cast<unsigned>(day.month()) - 1;
}

struct Depreciable {
  std::string equipmentId;
  std::string kind;
  std::int64_t costKobo = 0;
  std::string purchasedOn;
  std::int64_t registeredMonth = 0;
};

}  // namespace

// The same facility and month give the same id on every call, so a repeated run can be recognised
// by its id.
std::string EquipmentService::runIdFor(const std::string& facilityId, const std::string& month) {
  return deterministicId("morvanta-depreciation", facilityId + ":" + month);
}

std::int64_t EquipmentService::monthly(std::int64_t costKobo, const std::string& purchasedOn, std::int64_t years,
                                       const std::string& month) {
  const std::optional<std::int64_t> bought = monthSerialOf(purchasedOn);
  const std::optional<std::int64_t> at = monthSerialOf(month);
  if (!bought || !at) return 0;
  const std::int64_t n = *at - *bought + 1;  // the purchase month is month 1
  std::int64_t life = 0;
  if (__builtin_mul_overflow(years, std::int64_t{12}, &life)) return 0;
  // Before dividing: no life, no cost, or outside it.
  if (n < 1 || n > life || costKobo <= 0) return 0;
  const std::int64_t base = costKobo / life;
  // The last month takes what the integer division left over, so the whole life sums to the cost.
  // 100000 kobo over 5 years: 1666 for each of 59 months, then 100000 - 98294 = 1706.
  return n == life ? costKobo - (life - 1) * base : base;
}

// Catches up each ended month that has no run yet, oldest first, and returns the appended events.
// Without a hub epoch or a ledger it does nothing. Calling it again is harmless once the runs are
// recorded, since those months are skipped.
std::vector<EventEnvelope> EquipmentService::depreciate() {
  const std::optional<std::int64_t> epoch = hubEpoch_();
  if (!epoch || ledger_ == nullptr) return {};

  std::vector<Depreciable> items;
  {
    Statement s = db_.prepare(
        "SELECT equipment_id, kind, cost_kobo, purchased_on, registered_on FROM equipment_items "
        "WHERE status = 'in_use' AND cost_kobo IS NOT NULL AND purchased_on IS NOT NULL");
    while (s.step()) {
      // A date that does not read leaves its own item out, not every month.
      const std::string purchased = s.text(3);
      const std::optional<std::int64_t> registered = monthSerialOf(s.text(4));
      if (!registered || !monthSerialOf(purchased)) continue;
      items.push_back({s.text(0), s.text(1), s.int64(2), purchased, *registered});
    }
  }
  if (items.empty()) return {};
  std::map<std::string, std::int64_t> lives = defaultLives();
  {
    Statement s = db_.prepare("SELECT kind, years FROM depreciation_lives");
    while (s.step()) lives[s.text(0)] = s.int64(1);
  }
  std::set<std::string> done;
  {
    Statement s = db_.prepare("SELECT month FROM depreciation_runs");
    while (s.step()) done.insert(s.text(0));
  }

  // The last month that has ended by the shifted clock; the current one is never posted.
  const std::int64_t last = monthSerialAt(now_() + kBooksClockAhead) - 1;
  std::int64_t first = items.front().registeredMonth;
  for (const Depreciable& item : items) first = std::min(first, item.registeredMonth);
  const std::string& facilityId = events_.device().facilityId;
  std::vector<EventEnvelope> out;
  // Starts one past the earliest registration because an item is first charged in the month after
  // its own, as the check on registeredMonth below also demands.
  for (std::int64_t serial = first + 1; serial <= last; ++serial) {
    const std::string month = monthText(serial);
    if (done.contains(month)) continue;
    Json lines = Json::array();
    std::int64_t total = 0;
    for (const Depreciable& item : items) {
      if (item.registeredMonth >= serial) continue;
      const auto life = lives.find(item.kind);
      const std::int64_t amount =
          monthly(item.costKobo, item.purchasedOn, life != lives.end() ? life->second : kLifeWithoutEntry, month);
      if (amount <= 0) continue;
      lines.push_back({{"equipment_id", item.equipmentId}, {"amount_kobo", amount}});
      total = addAmounts(total, amount);
    }
    // A month with nothing to charge gets no event and no journal, so later calls work it out
    // again.
    if (lines.empty()) continue;
    const std::string runId = runIdFor(facilityId, month);
    // The last day of the month at noon: the ledger's day for it anywhere.
    const Instant postedOn = Instant(std::chrono::sys_days(std::chrono::year(static_cast<int>((serial + 1) / 12)) /
                                                           static_cast<unsigned>((serial + 1) % 12 + 1) / 1)) -
                             std::chrono::hours(12);
    // For December 2024 the serial is 24299; 24300 gives 1 January 2025 at midnight, and twelve
    // hours earlier is 31 December at noon. Going through the next month avoids working out month
    // lengths.
    Ledger::PostOptions options;
    options.on = postedOn;
    // Each month has its own transaction. The event goes first because the journal is posted with
    // its id.
    db_.transaction([&] {
      NewEvent e;
      e.eventType = "equipment.depreciated";
      e.aggregateType = "facility";
      e.aggregateId = facilityId;
      e.payload["run_id"] = runId;
      e.payload["month"] = month;
      e.payload["lines"] = lines;
      e.payload["total_kobo"] = total;
      e.payload["hub_epoch"] = *epoch;
      std::vector<EventEnvelope> appended = events_.append({e}, Actor::system());
      EventEnvelope event = std::move(appended.at(0));
      const std::optional<EventEnvelope> journal = ledger_->postJournal(
          Actor::system(), event.eventId(), {{"5600", total, 0}, {"1590", 0, total}},
          "Depreciation of equipment, " + month, runId, "equipment.depreciated", options);
      out.push_back(std::move(event));
      if (journal) out.push_back(*journal);
    });
  }
  return out;
}

}  // namespace morvanta::governance
