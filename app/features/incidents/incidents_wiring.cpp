/*
 * Connects the incidents model to the window by registering a maker for the incidents screen and
 * building the anonymous kiosk by name. Both use the area's one model, so the area must outlive
 * the screens it makes.
 */
#include "features/incidents/incidents_wiring.h"
#include "features/shell/app_shell.h"

#include "auth/idle_lock.h"
#include "features/feedback/engine_feedback_model.h"
#include "features/feedback/feedback_wiring.h"
#include "features/incidents/anonymous_screen.h"
#include "features/incidents/engine_incidents_model.h"
#include "features/incidents/incidents_screen.h"

namespace morvanta::inline incidents {

// Defined here because the header only declares the model's class, and destroying the model needs
// its full definition.
IncidentsArea::~IncidentsArea() = default;

bool IncidentsArea::offersKiosk(std::string_view name) { return name == kAnonymousKiosk; }

QWidget* IncidentsArea::kiosk(std::string_view name, std::function<void()> exit) {
  // Another name gives null, in step with offersKiosk.
  if (name != kAnonymousKiosk) return nullptr;
  EngineFeedbackModel& feedback = parts_.areas.get<FeedbackArea>().model();
  SystemClock& clock = host_.clock();
  return new AnonymousIncidentScreen(model(), feedback, std::move(exit), [&clock] { return clock.deviceNow(); },
                                     IdleLock::timeoutFrom(host_.settings()));
}

void IncidentsArea::addScreens(ScreenRegistry& screens) {
  const WindowParts& parts = parts_;
  // The parts are copied into the maker, but the area is captured by pointer.
  screens.add(ModuleId::incidents, [parts, incidents = this](const ShellRoute&, AppShell& shell) {
    return new IncidentsScreen(parts.model, incidents->model(), patientOpener(shell), shell.pageParent());
  });
}

std::unique_ptr<AppArea> wireIncidents(const WindowParts& parts) { return std::make_unique<IncidentsArea>(parts); }

}  // namespace morvanta::incidents
