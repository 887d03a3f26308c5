#include "support/diagnostics.h"

#include <cstdlib>
#include <cstring>

namespace morvanta {

bool diagnosticsOn() {
  static const bool on = [] {
    const char* value = std::getenv("MORVANTA_DEBUG");
    return value != nullptr && std::strcmp(value, "1") == 0;
  }();
  return on;
}

}  // namespace morvanta
