#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "host/engine_area.h"

namespace morvanta {

// Runs the areas' parts of a step in turn. A part that fails is written to
// the log once, with the area's name, until it fails otherwise or succeeds;
// the other areas' parts still run.
class AreaSteps {
 public:
  using Log = std::function<void(const std::string& line)>;

  // Without a log, the lines go to the standard error.
  explicit AreaSteps(Log log = {});

  // The step is named as the log says it ("after a sync"). Returns what the
  // failing parts said, in the areas' order.
  std::vector<std::string> run(const std::vector<const EngineArea*>& areas, const std::string& step,
                               const std::function<void(const EngineArea&)>& part);

 private:
  Log log_;
  // What each area's failing step last told, by area and step.
  std::map<std::string, std::string> told_;
};

}  // namespace morvanta
