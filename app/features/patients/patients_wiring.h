#pragma once

// The patients' part of the window: the registry's model, registration, the
// patient list and the profile, whose tabs read the other areas' models.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "features/shell/app_area.h"

namespace morvanta::inline patients {

class EnginePatientsModel;

class PatientsArea final : public AppArea {
 public:
  explicit PatientsArea(const WindowParts& parts);
  ~PatientsArea() override;
  EnginePatientsModel& model() { return *model_; }
  void addScreens(ScreenRegistry& screens) override;

 private:
  WindowParts parts_;
  std::unique_ptr<EnginePatientsModel> model_;
};

std::unique_ptr<AppArea> wirePatients(const WindowParts& parts);

// Opens a page of the route's prefix and an id above the patient's profile,
// in the patients' module, so that "Back" returns to the profile on the tab
// of that label.
std::function<void(const std::string& id)> aboveProfile(AppShell& shell, std::string routePrefix,
                                                        std::string_view tab);

}  // namespace morvanta::patients
