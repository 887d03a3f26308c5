/*
 * Runs one step over the areas, catching each failure so that the next area still gets its turn,
 * and remembers the last message to avoid repeating it in the log.
 */
#include "host/area_steps.h"

#include <cstdio>
#include <exception>

namespace morvanta {

AreaSteps::AreaSteps(Log log) : log_(std::move(log)) {
  if (!log_) log_ = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
}

std::vector<std::string> AreaSteps::run(const std::vector<const EngineArea*>& areas, const std::string& step,
                                        const std::function<void(const EngineArea&)>& part) {
  std::vector<std::string> failed;
  for (const EngineArea* area : areas) {
    const std::string key = std::string(area->name()) + " " + step;
    try {
      part(*area);
      // Forgetting the message on success lets the same failure be logged again later.
      told_.erase(key);
    } catch (const std::exception& e) {
      // Added before the repeat check, so the caller hears of failures the log leaves out.
      failed.emplace_back(e.what());
      std::string& told = told_[key];
      if (told == e.what()) continue;
      told = e.what();
      log_("morvanta: the area " + std::string(area->name()) + " failed " + step + " and is tried again: " + e.what());
    }
  }
  return failed;
}

}  // namespace morvanta
