#pragma once

// One patient's immunisation card as a full page: who and how old, every
// dose of the schedule that applies with its state, the doses given off the
// schedule, and the growth measurements. A nurse who may record gives a due
// dose, says why it is not given today, or records growth from here. The
// page reloads on the host's notices and after a dialog that recorded.
#include <QWidget>

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "immunisation/immunisation_service.h"

class QLabel;
class QVBoxLayout;

namespace morvanta::inline shell {
class EngineShellModel;
}  // namespace morvanta::shell

namespace morvanta::inline immunisation {

class EngineImmunisationModel;

class ImmunisationCardScreen : public QWidget {
  Q_OBJECT
 public:
  using OpenPatient = std::function<void(const std::string&)>;
  // With a back action the title bar offers "Back".
  ImmunisationCardScreen(EngineShellModel& shell, EngineImmunisationModel& model, std::string patientId,
                         OpenPatient openPatient, std::function<void()> back = {}, QWidget* parent = nullptr);

  void reload();
  bool loading() const { return loading_; }
  const std::optional<ImmunisationCard>& card() const { return card_; }

 private:
  void redraw();
  QWidget* header();
  QWidget* schedule();
  QWidget* doseRow(const ScheduledDose& entry, const std::string& key, bool mayRecord);
  QWidget* otherVaccines();
  QWidget* growth(bool mayRecord);
  // What a dialog answers: when it recorded, the notice (while the page is
  // on show), then a reload.
  std::function<void(bool)> after(const std::string& notice);

  EngineShellModel& shell_;
  EngineImmunisationModel& model_;
  std::string patientId_;
  OpenPatient openPatient_;
  std::optional<ImmunisationCard> card_;
  std::map<std::string, std::string> staffNames_;
  bool loading_ = true;
  QLabel* title_;
  QVBoxLayout* column_;
};

}  // namespace morvanta::immunisation
