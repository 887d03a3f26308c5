#pragma once

// The Incidents module: the staff member's own reports, the corrective
// actions they own, and for a manager of incidents every open incident. It
// reloads at every notice of the model, after a report and after each
// "Mark done".
#include <QFrame>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "features/incidents/incident_rules.h"
#include "features/shell/shell_frame.h"
#include "governance/incident_service.h"

class QVBoxLayout;

namespace morvanta {

class EngineIncidentsModel;
class EngineShellModel;

// One incident: kind and place with its severity and status, the
// description cut at two lines, the manager's notes for the reporter and the
// outcome once closed.
class IncidentFileTile : public QFrame {
  Q_OBJECT
 public:
  explicit IncidentFileTile(const IncidentFile& file, QWidget* parent = nullptr);
};

class IncidentsScreen : public QWidget, public ShellPage {
  Q_OBJECT
 public:
  static constexpr const char* kReported = "Reported. A manager sees it on the next sync.";

  IncidentsScreen(EngineShellModel& shell, EngineIncidentsModel& model, QWidget* parent = nullptr);

  void refresh() override { reload(); }
  // Reads the three lists; a refusal keeps those on show.
  void reload();
  void select(IncidentsTab tab);
  void markDone(const std::string& actionId);
  // The named report, opened over the screen.
  void openReport();

  IncidentsTab tab() const { return tab_; }
  const std::vector<IncidentFile>& mine() const { return mine_; }
  const std::vector<OwnedAction>& actions() const { return actions_; }
  const std::vector<IncidentFile>& open() const { return open_; }

 private:
  void redraw();
  bool manages() const;
  QWidget* actionRow(const OwnedAction& action);

  EngineShellModel& shell_;
  EngineIncidentsModel& model_;
  IncidentsTab tab_ = IncidentsTab::mine;
  std::vector<IncidentFile> mine_;
  std::vector<OwnedAction> actions_;
  std::vector<IncidentFile> open_;
  unsigned generation_ = 0;
  QWidget* page_ = nullptr;
  QVBoxLayout* column_ = nullptr;
};

}  // namespace morvanta
