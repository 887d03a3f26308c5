#include "support/diagnostics.h"

#include <cstdlib>
#include <cstring>

namespace morvanta {

// Read at each use, which is rare (a change of the root screen), so that
// turning it on takes effect without a restart.
bool diagnosticsOn() {
  const char* value = std::getenv("MORVANTA_DEBUG");
  return value != nullptr && std::strcmp(value, "1") == 0;
}

}  // namespace morvanta
