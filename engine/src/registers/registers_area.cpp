/*
 * Joins the register tables, their projector and the RegisterService to the engine as one area,
 * handed out by registersArea() as a single shared object.
 */
#include "registers/registers_area.h"

#include "db/schema.h"
#include "host/engine_services.h"
#include "registers/registers_projector.h"

namespace morvanta::inline registers {
namespace {

class RegistersArea final : public EngineArea {
 public:
  RegistersArea()
      : EngineArea(AreaParts{"registers", {"registry"}, {declareRegisterTables}, makeProjectors<RegistersProjector>}) {}
  void build(EngineServices& s, const AreaBuild& with) const override {
    // All four pointers are dereferenced here, so those services must be set before this runs.
    s.registers = std::make_unique<RegisterService>(*s.database, *s.events, *s.controlPlane, *s.registry,
                                                    UlidGenerator(), with.now, 60);
  }
  void facilityRefreshed(EngineServices& s, const FacilityRefresh& f) const override {
    // An offset of 0 counts as present and is passed on.
    if (f.utcOffsetMinutes && s.registers) s.registers->setUtcOffsetMinutes(*f.utcOffsetMinutes);
  }
};

}  // namespace

const EngineArea& registersArea() {
  static const RegistersArea area;
  return area;
}

}  // namespace morvanta::registers
