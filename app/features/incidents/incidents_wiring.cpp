#include "features/incidents/incidents_wiring.h"

#include "auth/idle_lock.h"
#include "features/incidents/anonymous_screen.h"
#include "features/incidents/engine_incidents_model.h"
#include "features/incidents/incidents_screen.h"

namespace morvanta {

IncidentsArea::~IncidentsArea() = default;

QWidget* IncidentsArea::anonymousKiosk(EngineFeedbackModel& feedback, std::function<void()> exit) {
  SystemClock& clock = host_.clock();
  return new AnonymousIncidentScreen(model(), feedback, std::move(exit), [&clock] { return clock.deviceNow(); },
                                     IdleLock::timeoutFrom(host_.settings()));
}

std::unique_ptr<IncidentsArea> wireIncidents(const WindowParts& parts, ScreenRegistry& screens) {
  auto area = std::make_unique<IncidentsArea>(parts);
  screens.add(ModuleId::incidents, [parts, incidents = area.get()](const ShellRoute&, AppShell& shell) {
    return new IncidentsScreen(parts.model, incidents->model(), patientOpener(shell));
  });
  return area;
}

}  // namespace morvanta
