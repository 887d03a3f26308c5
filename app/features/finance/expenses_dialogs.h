#pragma once

// The expenses desk's seven dialogs, all one confirm-and-run form: it only
// gathers what is typed and hands it to one call of the expenses model,
// whose refusals show under the fields they name, or on the error line when
// they name none shown here. Inputs are read when the action is pressed and
// kept after a refusal. "Back" stays enabled while the call runs and closes
// the dialog without an answer; the call still goes through, and the screen
// shows it at its next reload.
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "features/finance/engine_expenses_model.h"
#include "widgets/record_form.h"

class QComboBox;
class QLabel;
class QLineEdit;

namespace morvanta::inline ui {
class FlowLayout;
}  // namespace morvanta::ui

namespace morvanta::inline finance {

using Events = std::vector<EventEnvelope>;
// The events of a call that went through; none when the dialog closed any other way.
using Answer = std::function<void(const std::optional<Events>&)>;

// Where money comes from and how an expense is paid, in the order offered.
const std::vector<std::pair<std::string, std::string>>& moneyOptions();

class Ask : public RecordForm {
  Q_OBJECT
 public:
  static constexpr int kWidth = 540;
  // Read when the action is pressed: the call to run with what was typed.
  using Read = std::function<std::function<Events()>()>;

  Ask(const QString& title, const QString& area, QWidget* parent);
  const std::optional<ExpensesError>& error() const { return error_; }
  bool succeeded() const { return events_.has_value(); }
  const std::optional<Events>& events() const { return events_; }

  // --- The body, top to bottom ---
  QLabel* note(const QString& text);
  QLabel* bold(const QString& text);
  // A labelled line, or one that grows to `lines`; with an error key its
  // message stands under it.
  QLineEdit* text(const char* key, const QString& label, const QString& hint = {}, const std::string& errorKey = {},
                  bool numeric = false);
  GrowingTextEdit* lines(const char* key, const QString& label, int most);
  // A drop-down over the options in their order, cut with "…" when long;
  // nothing chosen when `current` is none.
  QComboBox* choice(const char* key, const QString& label, const std::vector<std::pair<std::string, std::string>>& options,
                    const std::optional<std::string>& current, const std::string& errorKey = {});
  // The chips of the files picked, then "Attach the receipt".
  void files(EngineExpensesModel& model);
  const std::vector<PickedFile>& picked() const { return picked_; }
  // The buttons, once the body is built.
  void ready(const QString& label, const QString& confirmKey, Read read);

  void setError(const std::optional<ExpensesError>& error);

 private:
  QLabel* line(const QString& text, const QString& style);
  void save() override;
  void showChips();

  Read read_;
  std::set<std::string> shownFields_;
  std::optional<ExpensesError> error_;
  std::optional<Events> events_;
  std::vector<PickedFile> picked_;
  QWidget* chips_ = nullptr;
};

// The chosen value of a drop-down, empty when nothing is chosen.
std::string chosen(const QComboBox* box);
// A money drop-down's value: a choice of nothing is cash.
std::string chosenMoney(const QComboBox* box);

Ask* showRaiseExpenseDialog(QWidget* screen, const std::vector<Account>& accounts, EngineExpensesModel& model,
                            Answer answer);
Ask* showPayExpenseDialog(QWidget* screen, const RequestItem& item, EngineExpensesModel& model, Answer answer);
Ask* showRejectDialog(QWidget* screen, const RequestItem& item, EngineExpensesModel& model, Answer answer);
Ask* showReplenishDialog(QWidget* screen, EngineExpensesModel& model, const RequestItem& item, Answer answer);
Ask* showIssueFloatDialog(QWidget* screen, EngineExpensesModel& model, const PettyCashState& state, Answer answer);
Ask* showSpendDialog(QWidget* screen, const std::vector<Account>& accounts, EngineExpensesModel& model, Answer answer);
Ask* showRetireDialog(QWidget* screen, EngineExpensesModel& model, const PettyCashState& state, Answer answer);

}  // namespace morvanta::finance
