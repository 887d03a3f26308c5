#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/types.h"

namespace morvanta::inline ledger {

// One account of the built-in chart.
struct AccountDefinition {
  std::string_view code;
  std::string_view name;
  std::string_view accountClass;
  std::string_view normalSide;
  bool operator==(const AccountDefinition&) const = default;
  // Keys "code", "name", "class", "normal_side".
  Json toJson() const;
};

// The built-in chart, and which accounts payments and revenue go to.
class ChartOfAccounts {
 public:
  // The 48 accounts, in seeding order.
  static std::span<const AccountDefinition> builtIn();
  static std::optional<AccountDefinition> builtIn(std::string_view code);

  // Exact, case-sensitive: anything unknown goes to suspense (2900).
  static std::string methodAccount(std::string_view method);
  // By a catalogue service's module; anything unknown is other revenue (4900).
  static std::string revenueFor(std::string_view module);
};

}  // namespace morvanta::ledger
