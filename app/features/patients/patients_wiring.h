#pragma once

// The patients' part of the window: the registry's model, registration, the
// patient list and the profile, whose tabs read the other areas' models.
#include <memory>

#include "features/shell/app_area.h"

namespace morvanta {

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

}  // namespace morvanta
