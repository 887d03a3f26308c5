/*
 * Hands out one shared area that declares the staff sign-in's table.
 */
#include "auth/auth_area.h"

#include "db/schema.h"

namespace morvanta::inline auth {

const EngineArea& authArea() {
  static const EngineArea area(AreaParts{"auth", {}, {declareAuthTables}, nullptr});
  return area;
}

}  // namespace morvanta::auth
