/*
 * Declares the message tables and projector as one engine area, and builds the message service
 * during engine start-up.
 */
#include "communications/communications_area.h"

#include "communications/communications_projector.h"
#include "db/schema.h"
#include "host/engine_services.h"

namespace morvanta::inline communications {
namespace {

class CommunicationsArea final : public EngineArea {
 public:
  CommunicationsArea()
      : EngineArea(AreaParts{"communications", {}, {declareMessageTables}, makeProjectors<CommunicationsProjector>}) {}
  void build(EngineServices& s, const AreaBuild&) const override {
    // The database, event store and control plane are dereferenced here, so all three must be set
    // in the services before this area is built.
    s.communications = std::make_unique<CommunicationService>(*s.database, *s.events, *s.controlPlane, UlidGenerator());
  }
};

}  // namespace

const EngineArea& communicationsArea() {
  static const CommunicationsArea area;
  return area;
}

}  // namespace morvanta::communications
