#include "features/incidents/incidents_wiring.h"

#include "features/incidents/engine_incidents_model.h"
#include "features/incidents/incidents_screen.h"

namespace morvanta {

IncidentsArea::IncidentsArea(EngineHost& host) : host_(host) {}

IncidentsArea::~IncidentsArea() = default;

EngineIncidentsModel& IncidentsArea::model() {
  if (!model_) model_ = std::make_unique<EngineIncidentsModel>(host_);
  return *model_;
}

std::unique_ptr<IncidentsArea> wireIncidents(const WindowParts& parts, ScreenRegistry& screens) {
  auto area = std::make_unique<IncidentsArea>(parts.host);
  screens.add(ModuleId::incidents, [parts, incidents = area.get()](const ShellRoute&, AppShell& shell) {
    return new IncidentsScreen(parts.model, incidents->model(), patientOpener(shell));
  });
  return area;
}

}  // namespace morvanta
