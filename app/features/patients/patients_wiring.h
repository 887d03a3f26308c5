#pragma once

// The patients' part of the window: the registry's model, registration and
// the patient list.
#include <memory>

#include "features/shell/screen_registry.h"

namespace morvanta {

class EnginePatientsModel;

class PatientsArea final : public AppArea {
 public:
  explicit PatientsArea(EngineHost& host);
  ~PatientsArea() override;
  EnginePatientsModel& model() { return *model_; }

 private:
  std::unique_ptr<EnginePatientsModel> model_;
};

std::unique_ptr<PatientsArea> wirePatients(const WindowParts& parts, ScreenRegistry& screens);

}  // namespace morvanta
