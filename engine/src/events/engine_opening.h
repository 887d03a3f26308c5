#pragma once

#include <filesystem>
#include <memory>
#include <span>
#include <stdexcept>
#include <vector>

#include "db/engine_database.h"
#include "projections/projection_runner.h"

namespace morvanta {

// The opening failed; the message is the sentence the System screen shows:
// "The local database could not be opened: " and the cause.
class DatabaseOpenFailed : public std::runtime_error {
 public:
  explicit DatabaseOpenFailed(const std::string& cause)
      : std::runtime_error("The local database could not be opened: " + cause) {}
};

struct OpenedEngine {
  std::unique_ptr<EngineDatabase> db;
  std::unique_ptr<ProjectionRunner> runner;
  std::int64_t eventCount = 0;
  int rebuilt = 0;
};

// Opens morvanta.db with the database key (creating or upgrading it), counts
// the events and rebuilds every projector whose version changed. Any failure,
// a wrong key included, closes the file again and raises DatabaseOpenFailed.
OpenedEngine openEngine(const std::filesystem::path& file, std::span<const std::uint8_t> key,
                        std::vector<std::unique_ptr<Projector>> projectors, ProjectionRunner::TimeFunction now);

}  // namespace morvanta
