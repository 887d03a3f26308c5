/*
 * Builds the expense and petty-cash dialogs from one form class, Ask, and runs what they gather.
 * Each show function adds its rows, then gives ready a reader, and opened puts the dialog up.
 * Pressing the action makes save call the reader, which copies the inputs out of the widgets into
 * a call on the model. A refusal comes back through setError and leaves the inputs alone; a
 * success stores the events, which opened hands to the caller's Answer once the dialog closes. The
 * model is held by reference throughout, so it has to outlive the dialogs.
 */
#include "features/finance/expenses_dialogs.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/format.h"
#include "features/finance/expenses_rules.h"
#include "support/plain_widgets.h"
#include "widgets/components.h"
#include "widgets/kit.h"
#include "theming/theme.h"

namespace morvanta::inline finance {
namespace {

// Text goes on untrimmed, as UTF-8.
std::string typed(const QLineEdit* edit) { return edit->text().toStdString(); }
std::string typed(const GrowingTextEdit* edit) { return edit->toPlainText().toStdString(); }

// Pairs are value first, shown text second, the order Ask::choice unpacks: the code is what the
// model receives, the name is what the user sees.
std::vector<std::pair<std::string, std::string>> accountOptions(const std::vector<Account>& accounts) {
  std::vector<std::pair<std::string, std::string>> out;
  out.reserve(accounts.size());
  for (const Account& a : accounts) out.emplace_back(a.code, a.name);
  return out;
}

// Shows the dialog and arranges its one answer. The callback reads the dialog when it closes, so
// the dialog must still exist then.
Ask* opened(Ask* dialog, Answer answer) {
  openModal(dialog, [dialog, answer = std::move(answer)] {
    if (!answer) return;
    // Both tests are needed: a call may have gone through after the dialog was dismissed with
    // Back, and that close must answer with none. QDialog's own result code is named explicitly.
    const bool did = dialog->QDialog::result() == QDialog::Accepted && dialog->succeeded();
    answer(did ? dialog->events() : std::nullopt);
  });
  return dialog;
}

// Gives every model call the same shape. A call that returns one envelope, such as withdraw or
// decide, becomes a list of one; a call that already returns a list passes through unchanged.
template <class F>
std::function<Events()> asEvents(F call) {
  return [call = std::move(call)]() mutable -> Events {
    if constexpr (std::is_same_v<decltype(call()), EventEnvelope>) {
      return {call()};
    } else {
      return call();
    }
  };
}

}  // namespace

// The first of each pair is the value sent to the model, the second the label. The list is built
// once and lives for the whole run, so the reference stays valid.
const std::vector<std::pair<std::string, std::string>>& moneyOptions() {
  static const std::vector<std::pair<std::string, std::string>> options = {{"cash", "Cash from the till"},
                                                                           {"bank", "Bank transfer"}};
  return options;
}

std::string chosen(const QComboBox* box) {
  // An index of -1 means nothing is chosen. An item without data gives the same empty string.
  const QVariant v = box->currentIndex() < 0 ? QVariant() : box->currentData();
  return v.isValid() ? v.toString().toStdString() : std::string();
}

std::string chosenMoney(const QComboBox* box) {
  const std::string v = chosen(box);
  return v.empty() ? "cash" : v;
}

// --- Ask ---

Ask::Ask(const QString& title, const QString& area, QWidget* parent) : RecordForm(title, area, kWidth, parent) {
  keepDismissWhileSaving();
}

QLabel* Ask::line(const QString& text, const QString& style) {
  QLabel* l = plainLabel(text);
  l->setWordWrap(true);
  l->setStyleSheet(style);
  form()->addWidget(l);
  return l;
}

// The text helpers all go through line, which wraps the label and appends it to the form, so the
// order of calls is the order on screen.
QLabel* Ask::note(const QString& text) { return line(text, "color: " + hexOf(colour::muted) + ";"); }

QLabel* Ask::bold(const QString& text) { return line(text, "font-weight: 700; font-size: 14px;"); }

QLineEdit* Ask::text(const char* key, const QString& label, const QString& hint, const std::string& errorKey,
                     bool numeric) {
  UnitField* f = textField(key, hint, {}, numeric);
  // Records that this dialog has a place for the key's message. setError relies on it, so a field
  // given no error key leaves its refusals to the error line.
  if (!errorKey.empty()) shownFields_.insert(errorKey);
  form()->addWidget(field(label, f, errorKey));
  return f;
}

GrowingTextEdit* Ask::lines(const char* key, const QString& label, int most) {
  GrowingTextEdit* f = notesField(key, most);
  form()->addWidget(field(label, f));
  return f;
}

QComboBox* Ask::choice(const char* key, const QString& label,
                       const std::vector<std::pair<std::string, std::string>>& options,
                       const std::optional<std::string>& current, const std::string& errorKey) {
  auto* box = new QComboBox;
  box->setObjectName(key);
  box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // A long account name is cut rather than widening the dialog.
  box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  box->setMinimumContentsLength(10);
  box->setPlaceholderText(" ");
  for (const auto& [value, shown] : options) box->addItem(qs(shown), qs(value));
  // findData gives -1 for a value that is not among the options, which shows the blank placeholder
  // just as no current value does.
  box->setCurrentIndex(current ? box->findData(qs(*current)) : -1);
  if (!errorKey.empty()) shownFields_.insert(errorKey);
  form()->addWidget(field(label, box, errorKey));
  return box;
}

// Adds the chip area and the attach button. The click handler keeps a reference to the model and
// ends with the dialog, its context object.
void Ask::files(EngineExpensesModel& model) {
  chips_ = new QWidget;
  chips_->setObjectName("expense.files");
  auto* flow = new FlowLayout(chips_, 8);
  flow->setContentsMargins(0, 0, 0, 0);
  // Hidden while there is nothing to show, so an empty chip row takes no space; showChips reveals
  // it.
  chips_->hide();
  form()->addWidget(chips_);
  QPushButton* attach = button(ButtonKind::outlined, "Attach the receipt", "expense.attach", Icon::of(Mark::paperclip));
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(attach);
  row->addStretch(1);
  form()->addLayout(row);
  connect(attach, &QPushButton::clicked, this, [this, &model] {
    auto picked = guardedOutcome(this, [&] { return runExpenses([&] { return model.pickFile(); }); });
    // The dialog may have been closed while the file picker was up; its result is then dropped.
    if (!isVisible()) return;
    if (picked.error) {
      setError(picked.error);
      return;
    }
    // Two layers of optional: the outer is empty when the call gave no value, the inner when the
    // user cancelled. Either way the files already picked stay as they were.
    if (!picked.value || !*picked.value) return;
    picked_.push_back(std::move(**picked.value));
    showChips();
  });
}

// Rebuilds all the chips from picked_, which is the true list; the chips themselves hold nothing
// that is read back. The same file picked twice shows twice.
void Ask::showChips() {
  QLayout* flow = chips_->layout();
  clearLayout(flow);
  for (const PickedFile& f : picked_) {
    auto* chip = new Chip(qs(f.name), false, false);
    chip->setObjectName("expense.file");
    flow->addWidget(chip);
  }
  chips_->setVisible(!picked_.empty());
  // Chips can wrap onto a new row, so the open dialog is resized to fit them.
  if (isVisible()) fitToContent();
}

// Must be called before the action can be pressed: save calls read_ unchecked, and an empty
// std::function throws.
void Ask::ready(const QString& label, const QString& confirmKey, Read read) {
  read_ = std::move(read);
  actions(label, confirmKey);
}

// Shows a refusal, or clears the last one when given none. For example, an error on "payee"
// appears under the input in the spend dialog, which registers that key, but as a sentence on the
// error line in the raise dialog, which does not.
void Ask::setError(const std::optional<ExpensesError>& error) {
  // Stored before showMessages, because the lookup passed to it reads error_ for each field.
  error_ = error;
  bool namesShown = false;
  if (error_) {
    // One shown field is enough to leave the sentence off the error line.
    for (const auto& [key, message] : error_->fields) namesShown = namesShown || shownFields_.contains(key);
  }
  // A refusal that names only fields this dialog has not (none of the
  // service's do) keeps its sentence on the line rather than showing nothing.
  showMessages(error_ && !namesShown ? std::optional(error_->message) : std::nullopt,
               [this](const std::string& key) -> std::optional<std::string> {
                 return error_ ? error_->field(key) : std::nullopt;
               });
}

void Ask::save() {
  // The inputs are read here, at the press. The call that comes back holds copies and touches no
  // widget, so later typing cannot change what is sent.
  std::function<Events()> call = read_();
  runRecord(
      parent() ? parent() : this, [call]() mutable { return runExpenses(call); },
      [this](Events& events) { events_ = std::move(events); },
      [this](const ExpensesError& error) { setError(error); });
}

// --- The seven dialogs ---

Ask* showRaiseExpenseDialog(QWidget* screen, const std::vector<Account>& accounts, EngineExpensesModel& model,
                            Answer answer) {
  // The error keys given to the rows have to match the field names in the service's refusals, or
  // the message falls back to the error line.
  auto* d = new Ask("Raise an expense", "expense", screen);
  d->note("It waits for an approver at the level its amount needs, then is paid here.");
  QLineEdit* title = d->text("expense.title", "What it is for", "Diesel for the generator, 50 litres", "title");
  QLineEdit* amount = d->text("expense.amount", "Amount, \u20A6", {}, "amount", true);
  QComboBox* account = d->choice("expense.account", "Kind of expense", accountOptions(accounts), std::nullopt, "account");
  QLineEdit* payee = d->text("expense.payee", "Payee (optional)", "Filling station, Ring Road");
  GrowingTextEdit* detail = d->lines("expense.detail", "Detail (optional)", 2);
  d->files(model);
  d->ready("Send for approval", "expense.confirm", [=, &model] {
    // Nothing is checked in the dialog: an amount that cannot be read goes on as 0 and an unchosen
    // account as an empty code, for the service to judge.
    return asEvents([&model, code = chosen(account), kobo = koboOf(typed(amount)).value_or(0),
                     more = typed(detail), files = d->picked(), to = typed(payee), what = typed(title)] {
      // Detail, payee and title are all strings, so a swapped order would still compile. The title
      // goes last here although it is the first row.
      return model.raiseExpense(code, kobo, more, files, to, what);
    });
  });
  return opened(d, std::move(answer));
}

Ask* showPayExpenseDialog(QWidget* screen, const RequestItem& item, EngineExpensesModel& model, Answer answer) {
  const FinanceRequest& r = item.request;
  auto* d = new Ask("Pay the expense", "pay", screen);
  std::string what = r.title + " \u00B7 " + formatNaira(r.amountKobo);
  if (r.payee && !r.payee->empty()) what += " to " + *r.payee;
  d->bold(qs(what));
  // Starts on cash, so the common path needs no choice.
  QComboBox* method = d->choice("pay.method", "Paid by", moneyOptions(), "cash", "method");
  QLineEdit* reference = d->text("pay.reference", "Reference (optional)", "Transfer reference, voucher number");
  // The id is copied into the reader because item is a reference that may be gone by the time the
  // action is pressed.
  d->ready("Paid", "pay.confirm", [=, &model, id = r.requestId] {
    return asEvents([&model, id, how = chosenMoney(method), ref = typed(reference)] {
      return model.payExpense(id, how, ref);
    });
  });
  return opened(d, std::move(answer));
}

Ask* showRejectDialog(QWidget* screen, const RequestItem& item, EngineExpensesModel& model, Answer answer) {
  const FinanceRequest& r = item.request;
  auto* d = new Ask("Reject the request", "reject", screen);
  d->bold(qs(r.title + " \u00B7 " + formatNaira(r.amountKobo) + " \u00B7 " + item.raisedByName));
  QLineEdit* reason = d->text("reject.reason", "Why it is rejected", "Get three quotes first", "reason");
  d->ready("Reject", "reject.confirm", [=, &model, id = r.requestId] {
    // Approve is false here. A blank reason is sent as an empty string, not as none.
    return asEvents([&model, id, why = typed(reason)] { return model.decide(id, false, why); });
  });
  return opened(d, std::move(answer));
}

Ask* showReplenishDialog(QWidget* screen, EngineExpensesModel& model, const RequestItem& item, Answer answer) {
  auto* d = new Ask("Pay in the top-up", "replenish", screen);
  // The amount is fixed by the request and only displayed; the user chooses just where the money
  // comes from.
  d->bold(qs(formatNaira(item.request.amountKobo) + " into petty cash."));
  QComboBox* source = d->choice("replenish.source", "From", moneyOptions(), "cash");
  d->ready("Paid in", "replenish.confirm", [=, &model, id = item.request.requestId] {
    return asEvents([&model, id, from = chosenMoney(source)] { return model.replenish(id, from); });
  });
  return opened(d, std::move(answer));
}

Ask* showIssueFloatDialog(QWidget* screen, EngineExpensesModel& model, const PettyCashState& state, Answer answer) {
  auto* d = new Ask("Issue the petty cash float", "float", screen);
  // A float that was not set up yet has no settings and reads as an imprest of 0.
  const std::int64_t imprest = state.settings ? state.settings->imprestKobo : 0;
  d->note(qs("Kept at " + formatNaira(imprest) + "; it holds " + formatNaira(state.expectedKobo) + " now."));
  QLineEdit* amount = d->text("float.amount", "Amount, \u20A6", {}, "amount", true);
  // Filled only when the float holds nothing, and written so that koboOf reads it back exactly:
  // "50000.50" gives 5000050 kobo.
  amount->setText(qs(floatPrefill(state)));
  QComboBox* source = d->choice("float.source", "From", moneyOptions(), "cash");
  d->ready("Issue", "float.confirm", [=, &model] {
    return asEvents([&model, kobo = koboOf(typed(amount)).value_or(0), from = chosenMoney(source)] {
      return model.issueFloat(kobo, from);
    });
  });
  return opened(d, std::move(answer));
}

Ask* showSpendDialog(QWidget* screen, const std::vector<Account>& accounts, EngineExpensesModel& model, Answer answer) {
  auto* d = new Ask("Record a spend", "spend", screen);
  QLineEdit* amount = d->text("spend.amount", "Amount, \u20A6", {}, "amount", true);
  QComboBox* account = d->choice("spend.account", "Kind of expense", accountOptions(accounts), std::nullopt, "account");
  QLineEdit* payee = d->text("spend.payee", "Paid to", "Okada rider", "payee");
  QLineEdit* description = d->text("spend.description", "What for", "Samples to the reference laboratory", "description");
  d->files(model);
  // Files are copied from the dialog at the press, so receipts attached after a refusal go with
  // the next try.
  d->ready("Record", "spend.confirm", [=, &model] {
    return asEvents([&model, code = chosen(account), kobo = koboOf(typed(amount)).value_or(0),
                     what = typed(description), files = d->picked(), to = typed(payee)] {
      // Here the description comes before the files and the payee after them, unlike the order of
      // the rows.
      return model.spend(code, kobo, what, files, to);
    });
  });
  return opened(d, std::move(answer));
}

Ask* showRetireDialog(QWidget* screen, EngineExpensesModel& model, const PettyCashState& state, Answer answer) {
  auto* d = new Ask("Retire the spends", "retire", screen);
  // These figures are those of the state passed in when the dialog opened; they are display only,
  // and the call sends just the count.
  d->bold(qs(std::to_string(state.openSpends.size()) + " spends of " + formatNaira(state.openKobo()) +
             ". The float should hold " + formatNaira(state.expectedKobo) + "."));
  d->note("Count the cash in hand. Any difference goes to cash over and short, and a top-up back to the imprest is "
          "asked for.");
  QLineEdit* counted = d->text("retire.counted", "Cash counted, \u20A6", {}, "counted", true);
  d->ready("Retire and ask for the top-up", "retire.confirm", [=, &model] {
    // Nothing typed is -1: 0 is the count of an empty cash box.
    return asEvents([&model, kobo = koboOf(typed(counted)).value_or(-1)] { return model.retire(kobo); });
  });
  return opened(d, std::move(answer));
}

}  // namespace morvanta::finance
