#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/types.h"
#include "events/event_envelope.h"
#include "projections/projector.h"

namespace morvanta {

class Schema;
class EngineServices;
struct ServiceGround;

// What an area's build is given besides the services built before it.
struct AreaBuild {
  const ServiceGround& ground;
  // The corrected clock, as every service reads it.
  std::function<Instant()> now;
  std::string deviceId;
};

// What the host read of the facility, for the areas that follow it.
struct FacilityRefresh {
  const Json& settings;
  // The facility's UTC offset, when the settings give one that is valid.
  std::optional<int> utcOffsetMinutes;
};

// What an area's steps after a completed sync pass run for.
struct AfterPass {
  // The signed-in member, else the system.
  Actor actor;
  // Whether this device is the effective hub.
  bool hub = false;
};

// What an area is besides what it does: its name (unique in the list; the
// host's messages name the area by it), the areas whose services its build
// is given (built before it), the functions that declare its tables (their
// place is fixed by the schema's order) and the maker of its projectors.
struct AreaParts {
  std::string_view name;
  std::vector<std::string_view> needs;
  std::vector<void (*)(Schema&)> tables;
  std::vector<std::unique_ptr<Projector>> (*projectors)() = nullptr;
};

// One part of the engine: its tables, its projectors, its services and what
// the host asks of it while the engine is open. The areas are kept in one
// list (engineAreas()); a new area is one object and one line there.
class EngineArea {
 public:
  explicit EngineArea(AreaParts parts) : parts_(std::move(parts)) {}
  virtual ~EngineArea() = default;

  std::string_view name() const { return parts_.name; }
  const std::vector<std::string_view>& needs() const { return parts_.needs; }
  void declareTables(Schema& schema) const {
    for (void (*declare)(Schema&) : parts_.tables) declare(schema);
  }
  // The area's projectors, newly made, in their order.
  std::vector<std::unique_ptr<Projector>> projectors() const {
    if (!parts_.projectors) return {};
    return parts_.projectors();
  }

  // Builds the area's services into the engine's.
  virtual void build(EngineServices& /*services*/, const AreaBuild& /*with*/) const {}
  // The facility's settings were read again.
  virtual void facilityRefreshed(EngineServices& /*services*/, const FacilityRefresh& /*facility*/) const {}
  // A sync pass completed: what the area catches up on (numbering what
  // arrived, the hub's settlements). What a failure leaves undone waits for
  // the next pass.
  virtual void afterPass(EngineServices& /*services*/, const AfterPass& /*pass*/) const {}
  // After every area's afterPass: the books of what those steps wrote.
  virtual void afterPassBooks(EngineServices& /*services*/, const AfterPass& /*pass*/) const {}

 private:
  AreaParts parts_;
};

// Makes a list of one projector per type given.
template <class... P>
std::vector<std::unique_ptr<Projector>> makeProjectors() {
  std::vector<std::unique_ptr<Projector>> made;
  (made.push_back(std::make_unique<P>()), ...);
  return made;
}

// Every area, in the fixed order of their projectors.
const std::vector<const EngineArea*>& engineAreas();

// The areas in the order their services are built: each after the areas it
// needs (depth-first from the list's order). Raises for a need that is not
// in the list, or one that comes round to itself.
std::vector<const EngineArea*> areasInBuildOrder(const std::vector<const EngineArea*>& areas);

}  // namespace morvanta
