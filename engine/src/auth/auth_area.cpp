#include "auth/auth_area.h"

#include "db/schema.h"

namespace morvanta {
namespace {

class AuthArea final : public EngineArea {
 public:
  std::string_view name() const override { return "auth"; }
  void declareTables(Schema& schema) const override { declareAuthTables(schema); }
};

}  // namespace

const EngineArea& authArea() {
  static const AuthArea area;
  return area;
}

}  // namespace morvanta
