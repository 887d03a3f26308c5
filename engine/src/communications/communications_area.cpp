#include "communications/communications_area.h"

#include "communications/communications_projector.h"
#include "db/schema.h"
#include "host/engine_services.h"

namespace morvanta {
namespace {

class CommunicationsArea final : public EngineArea {
 public:
  std::string_view name() const override { return "communications"; }
  void declareTables(Schema& schema) const override { declareMessageTables(schema); }
  std::vector<std::unique_ptr<Projector>> projectors() const override {
    return makeProjectors<CommunicationsProjector>();
  }
  void build(EngineServices& s, const AreaBuild&) const override {
    s.communications = std::make_unique<CommunicationService>(*s.database, *s.events, *s.controlPlane, UlidGenerator());
  }
};

}  // namespace

const EngineArea& communicationsArea() {
  static const CommunicationsArea area;
  return area;
}

}  // namespace morvanta
