#include "registry/cards_area.h"

#include "host/engine_services.h"
#include "registry/cards_projector.h"

namespace morvanta::inline registry {
namespace {

class CardsArea final : public EngineArea {
 public:
  CardsArea() : EngineArea(AreaParts{"cards", {"registry", "ledger"}, {}, makeProjectors<CardsProjector>}) {}
  void build(EngineServices& s, const AreaBuild& with) const override {
    // Cards keep the offset they are built with: their fees are priced at UTC+1.
    s.cards = std::make_unique<CardService>(*s.database, *s.events, *s.controlPlane, *s.registry, UlidGenerator(),
                                            s.ledger.get(), with.now, 60);
  }
};

}  // namespace

const EngineArea& cardsArea() {
  static const CardsArea area;
  return area;
}

}  // namespace morvanta::registry
