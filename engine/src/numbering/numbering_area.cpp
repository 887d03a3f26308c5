/*
 * Registers numbering as an engine area whose build step creates the shared number store from the
 * open database, the device id, the facility prefix and the supplied clock, so the database must
 * exist before build runs.
 */
#include "numbering/numbering_area.h"

#include "host/engine_services.h"
#include "numbering/number_blocks.h"

namespace morvanta::inline numbering {
namespace {

class NumberingArea final : public EngineArea {
 public:
  NumberingArea() : EngineArea(AreaParts{"numbering", {}, {}, nullptr}) {}
  void build(EngineServices& s, const AreaBuild& with) const override {
    s.numberBlocks =
        std::make_shared<NumberBlockStore>(*s.database, UlidGenerator(), with.deviceId, with.ground.prefix, with.now);
  }
};

}  // namespace

const EngineArea& numberingArea() {
  static const NumberingArea area;
  return area;
}

}  // namespace morvanta::numbering
