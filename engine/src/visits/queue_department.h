#pragma once

#include <string>
#include <vector>

#include "core/types.h"

namespace morvanta::inline visits {

// A department that has a queue, as the facility's settings list it.
struct QueueDepartment {
  std::string code;  // trimmed and upper-cased: what entries and visits store
  std::string name;  // the code when the setting gives no usable name
  bool operator==(const QueueDepartment&) const = default;

  // The setting "queue_departments" in its order. Items that are not objects,
  // or whose code is no text or blank, are skipped; duplicates stay. Without
  // the setting, or when it is not a list, there are none.
  static std::vector<QueueDepartment> fromSettings(const Json& settings);
};

}  // namespace morvanta::visits
