#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/types.h"
#include "db/engine_database.h"
#include "events/event_envelope.h"
#include "events/upcasters.h"
#include "projections/projector.h"

namespace morvanta {

// An event a projector would not fold: the batch went on without it.
struct ProjectionRefusal {
  std::string eventId;
  std::string projector;
  std::string error;
  std::string refusedAt;
  bool operator==(const ProjectionRefusal&) const = default;
};

// Runs the projectors it is given, in their order, over new event batches
// inside the caller's transaction; rebuilds a projector from the whole log
// when its cursor is missing or records another version.
class ProjectionRunner {
 public:
  using TimeFunction = std::function<Instant()>;

  // Envelopes behind the latest schema version of their type are brought up
  // by the given upcaster document (the built-in one unless a test gives another).
  ProjectionRunner(EngineDatabase& db, std::vector<std::unique_ptr<Projector>> projectors, TimeFunction now,
                   const Upcasters& upcasters = Upcasters::builtIn());

  // Projector by projector: the first sees the whole batch before the second
  // sees any of it. Each projector's cursor then names the batch's last event.
  // Any projector error fails the whole batch (an append must not half-apply):
  // inside a transaction, the caller rolls it back to a point before the
  // batch, as an append does; outside one, the batch has its own.
  void applyAll(const std::vector<EventEnvelope>& envelopes);
  // The same for a batch received from elsewhere, which must keep flowing: an
  // event a projector refuses is passed over by that projector alone, and the
  // refusal is recorded in `projection_refusals` and returned.
  std::vector<ProjectionRefusal> applyReceived(const std::vector<EventEnvelope>& envelopes);
  // Returns how many projectors were rebuilt. An event a projector refuses
  // on the way is recorded and passed over, as applyReceived does.
  int rebuild();
  // Applies the envelopes again to the projectors that depend on the time of
  // record; no cursor stamp. Refusals are handled as in applyReceived.
  std::vector<ProjectionRefusal> reapply(const std::vector<EventEnvelope>& envelopes);
  // Every refusal recorded, oldest first.
  std::vector<ProjectionRefusal> refusals();
  bool reappliesOnTimeOfRecord() const;

  // What was folded again behind the log's end since the runner began: the
  // events a landed time of record brought back, counted, and the rebuilds.
  // A reader that keeps its own place in the log reads these as well.
  struct Refolds {
    std::uint64_t rebuilds = 0;
    std::uint64_t events = 0;
    bool operator==(const Refolds&) const = default;
  };
  Refolds refolds() const { return refolds_; }
  // The ids of the events folded again after `since`, oldest first; none
  // when a rebuild came after it or more came than are kept.
  std::optional<std::vector<std::string>> refoldedSince(const Refolds& since) const;

  const std::vector<std::unique_ptr<Projector>>& projectors() const { return projectors_; }

 private:
  void rebuildOne(Projector& projector);
  // Resets the projector and folds the whole log into it; the last event's id.
  // Tolerant: an event it refuses is recorded and passed over.
  std::optional<std::string> replay(Projector& projector, bool tolerant);
  void apply(Projector& projector, const EventEnvelope& envelope);
  void take(Projector& projector, EventEnvelope&& envelope);
  // Applies the batch to one projector; on an error, event by event, so that
  // only the refused events are passed over.
  void applyTolerant(Projector& projector, const std::vector<EventEnvelope>& envelopes,
                     std::vector<ProjectionRefusal>& refusals);
  void recordRefusal(Projector& projector, const std::string& eventId, const std::string& error,
                     std::vector<ProjectionRefusal>& refusals);
  // Names the event as the last every projector of the runner has folded.
  void stampCursors(const std::string& eventId);

  EngineDatabase& db_;
  std::vector<std::unique_ptr<Projector>> projectors_;
  TimeFunction now_;
  const Upcasters& upcasters_;
  static constexpr std::size_t kKeptRefolds = 50000;
  Refolds refolds_;
  std::deque<std::string> refolded_;  // the last ids, the newest at the back
};

}  // namespace morvanta
