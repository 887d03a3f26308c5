/*
 * Opens the database, builds the projection runner on it, counts the events and rebuilds
 * projections, handing back all of it or nothing.
 */
#include "events/engine_opening.h"

namespace morvanta {

OpenedEngine openEngine(const std::filesystem::path& file, std::span<const std::uint8_t> key,
                        std::vector<std::unique_ptr<Projector>> projectors, ProjectionRunner::TimeFunction now) {
  OpenedEngine opened;
  try {
    opened.db = EngineDatabase::open(file, key);
    opened.runner = std::make_unique<ProjectionRunner>(*opened.db, std::move(projectors), std::move(now));
    Statement count = opened.db->prepare("SELECT COUNT(event_id) FROM events");
    count.step();
    opened.eventCount = count.int64(0);
    // Ends the read before the rebuild runs on the same connection.
    count.reset();
    opened.rebuilt = opened.runner->rebuild();
  } catch (const std::exception& e) {
    // The runner was built on the database, so it goes first.
    opened.runner.reset();
    opened.db.reset();  // closes the file
    throw DatabaseOpenFailed(e.what());
  }
  return opened;
}

}  // namespace morvanta
