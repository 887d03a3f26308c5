#pragma once

// The Expenses & Petty Cash module: expenses raised and seen through
// approval and paid on the machine that raised them, the requests waiting
// for the signed-in approver, and the petty-cash float with its spends and
// retirements. It reads and acts only through the expenses model, reloads on
// every notice of the host, on "Refresh" and after each action that went
// through; the roles are read afresh at every drawing.
#include <QString>
#include <QWidget>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "features/finance/engine_expenses_model.h"
#include "features/finance/expenses_dialogs.h"
#include "features/finance/expenses_rules.h"

class QVBoxLayout;

namespace morvanta::inline shell {
class EngineShellModel;
}  // namespace morvanta::shell

namespace morvanta::inline finance {

class ExpensesScreen : public QWidget {
  Q_OBJECT
 public:
  // Page margins: the figures get the screen's width less these.
  static constexpr int kMargins = 48;

  ExpensesScreen(EngineShellModel& shell, EngineExpensesModel& model, QWidget* parent = nullptr);

  // Reads everything again; later answers never replace a newer reload's.
  void reload();
  void chooseTab(ExpensesTab tab);

  const std::optional<ExpensesTab>& chosenTab() const { return tab_; }
  bool loading() const { return loading_; }
  int reloads() const { return reloads_; }
  const std::vector<RequestItem>& requests() const { return requests_; }
  const std::vector<RequestItem>& waiting() const { return waiting_; }
  const std::optional<PettyCashState>& pettyCash() const { return petty_; }

  bool recorder() const;
  bool approver() const;
  bool custodian() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  bool allows(const char* key) const;
  void scheduleReload();
  void redraw();
  // Runs an act of the model: its refusal or the success text at the foot,
  // then after a success a reload.
  template <class F>
  void run(F call, const QString& done);
  // What a dialog's answer does: the success text and a reload.
  Answer after(const QString& done);
  QWidget* header();
  QWidget* figures();
  QWidget* tabs();
  QWidget* requestsPanel();
  QWidget* decidePanel();
  QWidget* pettyCashPanel();

  EngineShellModel& shell_;
  EngineExpensesModel& model_;
  std::optional<ExpensesTab> tab_;
  std::vector<RequestItem> waiting_;
  std::vector<RequestItem> requests_;
  std::optional<PettyCashState> petty_;
  std::vector<Account> accounts_;
  std::map<std::string, std::string> names_;
  bool loading_ = true;
  bool pending_ = false;
  unsigned generation_ = 0;
  int reloads_ = 0;
  int width_ = 0;
  QWidget* page_ = nullptr;
  QVBoxLayout* column_ = nullptr;
};

}  // namespace morvanta::finance
