#include "bootstrap/app_areas.h"

#include <utility>

#include "features/documents/documents_wiring.h"

namespace morvanta {
namespace {

using AreaFactory = std::unique_ptr<AppArea> (*)(const WindowParts& parts);

// The window's areas, one line each, in the order their models are made in.
constexpr AreaFactory kAreas[] = {
    wireDocuments,
};

}  // namespace

AppAreas::AppAreas(EngineHost& host, EngineLoop& loop, EngineShellModel& model, std::function<Task<void>()> syncNow)
    : parts_{host, loop, model, *this, std::move(syncNow)} {
  for (AreaFactory make : kAreas) areas_.push_back(make(parts_));
}

void AppAreas::addScreens(ScreenRegistry& screens) const {
  for (const std::unique_ptr<AppArea>& area : areas_) area->addScreens(screens);
}

}  // namespace morvanta
