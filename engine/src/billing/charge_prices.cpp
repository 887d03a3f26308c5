/*
 * Looks up unit prices with a single query over the given charge ids, with one bound placeholder
 * for each id.
 */
#include "billing/charge_prices.h"

namespace morvanta::inline billing {

std::map<std::string, std::int64_t> chargePricesOnDevice(Database& db, const std::vector<std::string>& chargeIds) {
  std::map<std::string, std::int64_t> out;
  if (chargeIds.empty()) return out;
  // Three ids give "?, ?, ?", and the loop below binds them to positions 1 to 3.
  std::string marks;
  for (std::size_t i = 0; i < chargeIds.size(); ++i) marks += i == 0 ? "?" : ", ?";
  Statement s = db.prepare("SELECT charge_id, price_kobo FROM charges WHERE raised_at <> '' AND charge_id IN (" +
                           marks + ")");
  int i = 0;
  for (const std::string& id : chargeIds) s.bind(++i, id);
  while (s.step()) out[s.text(0)] = s.int64(1);
  return out;
}

}  // namespace morvanta::billing
