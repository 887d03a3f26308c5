#pragma once

// The Incidents module: the staff member's own reports, the corrective
// actions they own, and for a manager of incidents every open incident. It
// reloads at every notice of the model, after a report and after each
// "Mark done".
#include <QFrame>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "features/incidents/incident_rules.h"
#include "features/shell/shell_frame.h"
#include "governance/incident_service.h"
#include "widgets/components.h"

class QVBoxLayout;

namespace morvanta::inline shell {
class EngineShellModel;
}  // namespace morvanta::shell

namespace morvanta::inline ui {
class PopupDialog;
}  // namespace morvanta::ui

namespace morvanta::inline incidents {

class EngineIncidentsModel;

// One incident: kind and place with its severity and status (and whether it
// was reported anonymously), who reported it and when it happened and was
// reported, the description and what was done at once cut at two lines, the
// manager's notes for the reporter and the outcome once closed. A press
// anywhere on it runs `onPress`.
class IncidentFileTile : public PressableFrame {
  Q_OBJECT
 public:
  IncidentFileTile(const IncidentFile& file, const std::string& reporter, std::function<void()> onPress = {},
                   QWidget* parent = nullptr);
};

// Everything the file holds of one incident, over `context`: its values, its
// corrective actions and the manager's notes for the reporter; with
// `openPatient`, a way to the patient it concerns when they are registered here.
PopupDialog* showIncidentDetail(QWidget* context, const IncidentFile& file, const StaffNames& names,
                                const std::optional<std::string>& patient, std::function<void()> openPatient);

class IncidentsScreen : public QWidget, public ShellPage {
  Q_OBJECT
 public:
  static constexpr const char* kReported = "Reported. A manager sees it on the next sync.";

  using PatientOpener = std::function<void(const std::string& patientId)>;

  IncidentsScreen(EngineShellModel& shell, EngineIncidentsModel& model, PatientOpener openPatient = {},
                  QWidget* parent = nullptr);

  void refresh() override { reload(); }
  // Reads the three lists; a refusal keeps those on show.
  void reload();
  void select(IncidentsTab tab);
  void markDone(const std::string& actionId);
  // The named report, opened over the screen.
  void openReport();
  // The detail of one listed incident.
  PopupDialog* openDetail(const IncidentFile& file);

  IncidentsTab tab() const { return tab_; }
  const std::vector<IncidentFile>& mine() const { return mine_; }
  const std::vector<OwnedAction>& actions() const { return actions_; }
  const std::vector<IncidentFile>& open() const { return open_; }

 private:
  void redraw();
  bool manages() const;
  QWidget* actionRow(const OwnedAction& action);
  QWidget* tileOf(const IncidentFile& file);

  EngineShellModel& shell_;
  EngineIncidentsModel& model_;
  IncidentsTab tab_ = IncidentsTab::mine;
  std::vector<IncidentFile> mine_;
  std::vector<OwnedAction> actions_;
  std::vector<IncidentFile> open_;
  StaffNames names_;
  PatientOpener openPatient_;
  unsigned generation_ = 0;
  QWidget* page_ = nullptr;
  QVBoxLayout* column_ = nullptr;
};

}  // namespace morvanta::incidents
