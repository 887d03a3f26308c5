#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "core/types.h"
#include "db/engine_database.h"
#include "events/event_envelope.h"
#include "events/upcasters.h"
#include "projections/projector.h"

namespace morvanta {

// Runs the projectors, in their fixed order, over new event batches inside
// the caller's transaction; rebuilds a projector from the whole log when its
// cursor is missing or records another version.
class ProjectionRunner {
 public:
  using TimeFunction = std::function<Instant()>;

  // Envelopes behind the latest schema version of their type are brought up
  // by the given upcaster document (the built-in one unless a test gives another).
  ProjectionRunner(EngineDatabase& db, std::vector<std::unique_ptr<Projector>> projectors, TimeFunction now,
                   const Upcasters& upcasters = Upcasters::builtIn());

  // The system's projectors, newly built, in their fixed order.
  static std::vector<std::unique_ptr<Projector>> defaultProjectors();

  // Projector by projector: the first sees the whole batch before the second
  // sees any of it. Each projector's cursor then names the batch's last event.
  void applyAll(const std::vector<EventEnvelope>& envelopes);
  // Returns how many projectors were rebuilt.
  int rebuild();
  // Applies the envelopes again to the projectors that depend on the time of
  // record; no transaction of its own and no cursor stamp.
  void reapply(const std::vector<EventEnvelope>& envelopes);
  bool reappliesOnTimeOfRecord() const;

  const std::vector<std::unique_ptr<Projector>>& projectors() const { return projectors_; }

 private:
  void rebuildOne(Projector& projector);
  void apply(Projector& projector, const EventEnvelope& envelope);

  EngineDatabase& db_;
  std::vector<std::unique_ptr<Projector>> projectors_;
  TimeFunction now_;
  const Upcasters& upcasters_;
};

}  // namespace morvanta
