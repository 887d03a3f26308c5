#pragma once

// What the laboratory's and radiology's tests both set up and read back:
// staff and outside providers sent by the portal, the events of a type, and
// the files a blob folder holds.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "money_kit.h"

namespace morvanta::test {

inline void portalStaff(MoneyEngine& m, const std::string& userId, const std::string& name,
                        const std::vector<std::string>& roles, const std::optional<std::string>& mdcn = std::nullopt) {
  Json p{{"user_id", userId}, {"name", name}, {"email", userId + "@example.org"}, {"status", "active"},
         {"role_ids", roles}};
  if (mdcn) p["mdcn_number"] = *mdcn;
  m.fromPortal("staff.user_upserted", userId, p);
}

inline void portalProvider(MoneyEngine& m, const std::string& id, const std::string& name, const std::string& kind,
                           bool active = true) {
  m.fromPortal("catalog.external_provider_upserted", id,
               {{"provider_id", id}, {"name", name}, {"services", Json::array({kind})}, {"active", active}});
}

inline std::int64_t eventCount(MoneyEngine& m, const std::string& type) {
  Statement s = m.db->prepare("SELECT COUNT(*) FROM events WHERE event_type = ?");
  s.bind(1, type);
  s.step();
  return s.int64(0);
}

inline std::int64_t filesUnder(const std::filesystem::path& folder) {
  if (!std::filesystem::exists(folder)) return 0;
  std::int64_t n = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) n += e.is_regular_file() ? 1 : 0;
  return n;
}

}  // namespace morvanta::test
