#pragma once

#include <QWidget>

#include <functional>
#include <map>

#include <set>
#include <string>

#include "core/task.h"
#include "shell/system_lines.h"
#include "widgets/guarded_call.h"

class QBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace morvanta {
class EngineHost;
class EngineLoop;
}  // namespace morvanta

namespace morvanta::inline shell {
class EngineShellModel;
}  // namespace morvanta::shell

namespace morvanta::inline printing {
class PrintersSection;
class PrintingModel;
}  // namespace morvanta::printing

namespace morvanta::inline system {

class EngineImportsModel;
class ImportsSection;

// The "System / Devices" module: what this device is as the platform granted
// it, its database, how it reaches the facility, its update and who is
// signed in, and the buttons that make the host act now. It reads the host
// directly and rebuilds on each of the host's notifications while shown
// (through the shell model, which gathers those of one engine step into one).
class SystemScreen : public QWidget {
  Q_OBJECT
 public:
  // The buttons' operations run on the loop; their results reach the screen
  // only through the host's notifications, a failure as a notice.
  // With an imports model, the imports section stands last; with a printing
  // model, the printers section stands between the buttons and the imports.
  SystemScreen(EngineShellModel& model, EngineLoop& loop, std::function<Task<void>()> syncNow,
               EngineImportsModel* imports = nullptr, PrintingModel* printing = nullptr, QWidget* parent = nullptr);

  void refresh();

  // What is on show, for a person and for tests.
  const std::vector<SystemLine>& lines() const { return lines_; }
  QPushButton* button(SystemAction action) const;
  bool loading() const;

 private:
  void act(SystemAction action);
  // Ends a running action: its notice after it is done, then its button as
  // it was whatever the outcome.
  Guarded<void> finishing(SystemAction action, std::function<std::string()> notice);
  // Shows the new values in the page drawn when its lines, notices and
  // buttons are the ones drawn, the values of the lines and the staleness
  // aside; false, with nothing changed, otherwise.
  bool refreshInPlace(const SystemState& state, const std::vector<SystemLine>& lines,
                      const std::vector<std::string>& buttons);
  // The printers and imports under the page, shown while it is drawn.
  void showSections();
  QBoxLayout* pageLayout() const;

  EngineHost& host_;
  EngineLoop& loop_;
  std::function<Task<void>()> syncNow_;
  std::vector<SystemLine> lines_;
  std::set<SystemAction> running_;  // their buttons say so
  QVBoxLayout* column_;
  // What the last rebuild drew, for a refresh that changes only values.
  struct Drawn {
    std::optional<std::string> message;
    std::optional<std::string> error;
    std::vector<std::string> buttons;
  };
  std::optional<Drawn> drawn_;
  QWidget* banner_ = nullptr;
  std::vector<QLabel*> values_;  // by line
  // Built once: its report and choices outlive the screen's rebuilds.
  ImportsSection* imports_ = nullptr;
  PrintersSection* printers_ = nullptr;
  // The page is drawn the turn after the screen opens, the sections the turn
  // after that: each turn of the window's loop stays short.
  bool opened_ = false;
  bool sectionsDue_ = false;
};

}  // namespace morvanta::system
