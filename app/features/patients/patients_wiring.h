#pragma once

// The patients' part of the window: the registry's model, registration and
// the patient list.
#include <functional>
#include <memory>

#include "features/patients/patient_profile_screen.h"
#include "features/shell/app_area.h"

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

// What the profile takes from the other areas, asked for when it opens:
// reception's and billing's models and the departments' panels.
struct ProfileNeeds {
  std::function<EngineReceptionModel&()> reception;
  std::function<EngineBillingModel&()> billing;
  std::function<ProfileModels()> models;
};

std::unique_ptr<PatientsArea> wirePatients(const WindowParts& parts, ScreenRegistry& screens, ProfileNeeds profile);

}  // namespace morvanta
