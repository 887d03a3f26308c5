/*
 * Plugs feedback into the engine as an area that brings its table declarations and its projector,
 * and whose build step creates the FeedbackService. The database, event store and control plane
 * must already be in the services, because build dereferences them.
 */
#include "governance/feedback_area.h"

#include "db/schema.h"
#include "governance/feedback_projector.h"
#include "host/engine_services.h"

namespace morvanta::inline governance {
namespace {

class FeedbackArea final : public EngineArea {
 public:
  FeedbackArea() : EngineArea(AreaParts{"feedback", {}, {declareFeedbackTables}, makeProjectors<FeedbackProjector>}) {}
  void build(EngineServices& s, const AreaBuild&) const override {
    s.feedback = std::make_unique<FeedbackService>(*s.database, *s.events, *s.controlPlane, UlidGenerator(),
                                                   UlidGenerator::secureRandom);
  }
};

}  // namespace

const EngineArea& feedbackArea() {
  static const FeedbackArea area;
  return area;
}

}  // namespace morvanta::governance
