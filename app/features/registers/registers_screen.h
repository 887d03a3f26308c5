#pragma once

// The Registers module: births and deaths for the registrar, notifiable
// diseases for the surveillance officer and the statutory returns, with
// four attention figures over four tabs. Every recording opens one of the
// registers dialogs; every printout opens the print preview.
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "features/registers/birth_rows.h"
#include "features/registers/engine_registers_model.h"
#include "features/shell/shell_frame.h"
#include "navigation/shell_modules.h"
#include "registers/register_service.h"
#include "registry/patient_summary.h"

class QTimer;
class QVBoxLayout;

namespace morvanta::inline shell {
class EngineShellModel;
}  // namespace morvanta::shell

namespace morvanta::inline printing {
class PrintingModel;
}  // namespace morvanta::printing

namespace morvanta::inline registers {

class RegistersScreen : public QWidget, public ShellPage {
  Q_OBJECT
 public:
  static constexpr int kSearchDelayMs = 250;
  static constexpr std::size_t kFoundShown = 6;
  static constexpr std::size_t kCasesShown = 50;

  RegistersScreen(EngineShellModel& shell, EngineRegistersModel& model,
                  std::function<void(const std::string&)> openPatient, PrintingModel* printing, RegistersTab tab,
                  QWidget* parent = nullptr);
  ~RegistersScreen() override;

  // What the staff member may do is asked anew.
  void refresh() override { scheduleReload(); }
  // Begins a load: what it returns shows the lists it is given all at once,
  // unless a newer load has begun meanwhile or the screen has gone.
  std::function<void(RegistersLists)> startLoad();
  void reload();
  // Many notices in one turn of the loop give one reload.
  void scheduleReload();
  void select(RegistersTab tab);

  RegistersTab tab() const { return tab_; }
  bool loading() const { return loading_; }
  int reloads() const { return reloads_; }
  int searches() const { return searches_; }
  QTimer* searchTimer() const { return searchTimer_; }
  const std::vector<BirthEntry>& births() const { return *births_; }
  const std::vector<PatientSummary>& found() const { return found_; }

 private:
  bool allows(const char* key) const;
  void redraw();
  // The search field changed: one search once the typing pauses.
  void find(const QString& text);
  void search();
  // After a dialog that closed with true: the message, then a reload.
  std::function<void(bool)> after(const QString& message);
  void print(const std::string& id, bool birth);
  QWidget* figures();
  QWidget* tabs();
  QWidget* birthsPanel();
  void dropBirthsPanel();
  void actOnBirth(const BirthEntry& entry, BirthAction action);
  std::vector<QWidget*> deathsPanels();
  std::vector<QWidget*> idsrPanels();
  QWidget* returnsPanel();

  EngineShellModel& shell_;
  EngineRegistersModel& model_;
  std::function<void(const std::string&)> openPatient_;
  PrintingModel* printing_;
  RegistersTab tab_;
  RegistersLists lists_;
  // The birth register, shared with its rows' model rather than copied.
  BirthRowsModel::Births births_ = std::make_shared<const std::vector<BirthEntry>>();
  std::vector<PatientSummary> found_;
  QString searchText_;
  QTimer* searchTimer_;
  bool loading_ = true;
  bool pending_ = false;
  int reloads_ = 0;
  int searches_ = 0;
  unsigned generation_ = 0;
  unsigned searchGeneration_ = 0;
  QWidget* page_ = nullptr;
  QVBoxLayout* column_ = nullptr;
  // The birth register's panel outlives a redraw: a hub's list is read into
  // the rows it has rather than laid out anew.
  QWidget* birthsPanel_ = nullptr;
  BirthRowsView* birthsView_ = nullptr;
};

}  // namespace morvanta::registers
