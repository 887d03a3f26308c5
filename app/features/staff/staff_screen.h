#pragma once

// The Staff & Attendance module: everyone who may open it sees and asks for
// their own leave; a manager of the roster also sees today's attendance
// against it and decides the leave others asked for. It reads and acts only
// through the staff model and reloads at every notice of the host.
#include <QWidget>

#include <QPointer>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "features/shell/shell_frame.h"
#include "features/staff/staff_rules.h"
#include "widgets/components.h"
#include "workforce/workforce_service.h"

class QVBoxLayout;

namespace morvanta::inline shell {
class EngineShellModel;
}  // namespace morvanta::shell

namespace morvanta::inline staff {

class EngineStaffModel;

class StaffScreen : public QWidget, public ShellPage {
  Q_OBJECT
 public:
  static constexpr int kMargins = 48;

  StaffScreen(EngineShellModel& shell, EngineStaffModel& model, QWidget* parent = nullptr);

  void refresh() override { reload(); }
  // Reads everything again and replaces what is shown at once; a read the
  // closed database refuses leaves the screen as it was.
  void reload();
  void chooseTab(StaffTab tab);

  const std::optional<StaffTab>& chosenTab() const { return tab_; }
  StaffTab shownTab() const;
  const AttendanceDay& today() const { return day_; }
  const std::vector<LeaveRequest>& mine() const { return mine_; }
  const std::vector<LeaveRequest>& toDecide() const { return toDecide_; }
  const std::optional<LeaveBalance>& balance() const { return balance_; }
  int reloads() const { return reloads_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  bool manager() const;
  bool member() const;
  void redraw();
  // Runs the act after the press is handled: its refusal or the success
  // text at the foot of the window, then after a success a reload.
  void act(std::function<EventEnvelope()> call, const QString& done);
  QWidget* header();
  QWidget* figures();
  QWidget* tabs();
  void todayPanel();
  void myLeavePanel();
  void decidePanel();
  // The panel's lines, a few in this turn and the rest a few a turn after,
  // so that a long roster never holds the window for the whole of its build.
  using LineMaker = std::function<void(QVBoxLayout*)>;
  void buildLines(QVBoxLayout* lines, std::vector<LineMaker> makers);
  void buildMoreLines();

  EngineShellModel& shell_;
  EngineStaffModel& model_;
  std::optional<StaffTab> tab_;
  AttendanceDay day_;
  std::map<std::string, std::string> names_;
  std::map<std::string, Shift> shifts_;
  std::vector<LeaveRequest> mine_;
  std::vector<LeaveRequest> toDecide_;
  std::optional<LeaveBalance> balance_;
  // The keys the page was last drawn under.
  struct Drawn {
    bool manager = false;
    bool member = false;
  };
  std::optional<Drawn> drawn_;
  unsigned generation_ = 0;
  int reloads_ = 0;
  int width_ = 0;
  QWidget* page_ = nullptr;
  QVBoxLayout* column_ = nullptr;
  // The lines still to build into the panel on show, for the page of that
  // draw only, and the place to give back once they stand.
  unsigned draws_ = 0;
  QPointer<QWidget> linesBox_;
  std::vector<LineMaker> linesToBuild_;
  std::size_t linesBuilt_ = 0;
  std::optional<KeptPlace> placeToRestore_;
};

}  // namespace morvanta::staff
