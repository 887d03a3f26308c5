/*
 * Builds the widgets the billing screens share and runs the two cash-session dialogs from opening
 * to answer. A dialog derived from BillingDialog fills form() in its constructor, ties messages to
 * field keys with field() or bindError(), and calls finish() once the form is complete. A press on
 * the confirm button passes the busy and confirmAllowed() checks and reaches confirm(), which
 * makes the model call through runBilling. A refusal goes to showError() and leaves the dialog
 * open; success stores the result in a public member and accepts. The two show functions then hand
 * that member to the caller's callback, so leaving with Back reports the member's starting value.
 */
#include "features/billing/billing_components.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "core/format.h"
#include "core/text.h"
#include "features/billing/engine_billing_model.h"
#include "features/dashboard/drill_down_page.h"
#include "shell/status_colours.h"
#include "support/plain_widgets.h"
#include "theming/theme.h"
#include "widgets/billing_widgets.h"
#include "widgets/components.h"
#include "widgets/naira_text.h"
#include "widgets/patient_picker.h"

namespace morvanta::inline billing {
namespace {

QLabel* smallLabel(const QString& text) {
  QLabel* l = plainLabel(text);
  l->setStyleSheet("color: " + hexOf(status::slate) + "; font-size: 12px; font-weight: 600;");
  return l;
}

// None both empties and hides the label, so an absent message takes no room in the column.
void showMessage(QLabel* label, const std::optional<QString>& message) {
  label->setText(message.value_or(QString()));
  label->setVisible(message.has_value());
}

}  // namespace

std::optional<std::string> noneIfBlank(const QString& text) {
  std::string trimmed = trimWhiteSpace(text.toStdString());
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

QWidget* dividerLine() {
  auto* line = new QFrame;
  line->setFrameShape(QFrame::HLine);
  line->setStyleSheet("color: " + hexOf(colour::rule) + ";");
  return line;
}

// Adding the widgets to the layout of `box` makes them its children, so whoever owns the returned
// box owns them too.
QWidget* columnOf(std::vector<QWidget*> widgets, int spacing, bool stretch) {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(spacing);
  for (QWidget* w : widgets) column->addWidget(w);
  if (stretch) column->addStretch(1);
  return box;
}

QWidget* moneyCell(std::int64_t kobo, std::optional<Argb> colour, const QString& key,
                   std::optional<Argb> negativeColour, int weight) {
  auto* text = new NairaText(kobo, 13, weight, colour, negativeColour, Qt::AlignRight | Qt::AlignVCenter);
  if (!key.isEmpty()) text->setObjectName(key);
  return text;
}

// --- Kpi ---

Kpi::Kpi(const std::string& keySuffix, Icon icon, Argb accent, const QString& value, const QString& label,
         const QString& caption, std::function<void()> onPress, QWidget* parent)
    : QFrame(parent), onPress_(std::move(onPress)) {
  // The key names the tile and is the stem for its parts: the suffix "x" gives "billing.kpi.x",
  // "billing.kpi.x.value" and "billing.kpi.x.caption". The style sheet's selector uses the same
  // key, so only this frame is styled and not the labels inside it.
  const QString key = qs("billing.kpi." + keySuffix);
  setObjectName(key);
  setCursor(Qt::PointingHandCursor);
  // Dots in a name must be escaped in a selector.
  setStyleSheet(QString("QFrame#%1 { background: %2; border: 1px solid %3; border-radius: 12px; }")
                    .arg(QString(key).replace(".", "\\."), rgbaOf(accent, 0.06), rgbaOf(accent, 0.22)));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(14, 14, 14, 14);
  row->setSpacing(12);
  auto* square = new QLabel;
  square->setFixedSize(40, 40);
  square->setAlignment(Qt::AlignCenter);
  square->setPixmap(iconPixmap(icon, Qt::white, 20));
  square->setStyleSheet(QString("background: %1; border-radius: 10px;").arg(hexOf(accent)));
  row->addWidget(square, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  auto* shown = new ElidedLabel(value);
  value_ = shown;
  shown->setObjectName(key + ".value");
  shown->setFont(tabularFont(22, 700));
  // The labels inside turn off background and border themselves, so that the tile's tint shows
  // through them.
  shown->setStyleSheet("color: " + hexOf(colour::ink) + "; background: transparent; border: none; font-family: \"JetBrains Mono\";"
                       " font-size: 22px; font-weight: 700;");
  texts->addWidget(shown);
  QLabel* name = plainLabel(label);
  name->setStyleSheet("color: " + hexOf(colour::ink) + "; font-weight: 600; background: transparent; border: none;");
  texts->addWidget(name);
  QLabel* under = plainLabel(caption);
  caption_ = under;
  under->setObjectName(key + ".caption");
  under->setWordWrap(true);
  under->setStyleSheet("color: " + hexOf(colour::muted) + "; font-size: 12px; background: transparent; border: none;");
  texts->addWidget(under);
  row->addLayout(texts, 1);
}

void Kpi::setFigure(const QString& value, const QString& caption, std::function<void()> onPress) {
  // An unchanged text is not set again. The comparison uses the full text because the label may be
  // showing a shortened one.
  if (value_->fullText() != value) value_->setFullText(value);
  if (caption_->text() != caption) caption_->setText(caption);
  // The action is replaced even when the texts are the same, since it may have captured newer
  // data.
  onPress_ = std::move(onPress);
}

void Kpi::mouseReleaseEvent(QMouseEvent* event) {
  // The release must come from the left button and fall inside the tile, so dragging off before
  // letting go cancels the press. An empty action makes the tile inert.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onPress_) {
    // What the tile opens may replace the page it sits on.
    QTimer::singleShot(0, this, [f = onPress_] { f(); });
  }
  QFrame::mouseReleaseEvent(event);
}

QPushButton* backToBilling(std::function<void()> back, const QString& text) {
  QPushButton* b = button(ButtonKind::text, "\u2190 " + text, "billing.back");
  // The button is the context of its own connection, so the captured action goes when the button
  // does. An empty action makes the click do nothing.
  QObject::connect(b, &QPushButton::clicked, b, [back = std::move(back)] {
    if (back) back();
  });
  return b;
}

// --- MethodDropdown ---

MethodDropdown::MethodDropdown(const std::string& chosen, std::function<void(const std::string&)> onChange,
                               bool moneyOnly, const std::optional<QString>& error, const QString& key,
                               QWidget* parent)
    : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  column->addWidget(smallLabel("Method"));
  combo_ = new QComboBox;
  combo_->setObjectName(key);
  // The label is what is shown, and the method's key travels as the item's data. The key is what
  // onChange receives, so a label can be reworded without touching callers.
  for (const MethodEntry& m : moneyOnly ? moneyMethodEntries() : takeableMethods()) {
    combo_->addItem(qs(m.label), qs(m.key));
    combo_->setItemData(combo_->count() - 1, qs("method.option." + m.key), Qt::AccessibleDescriptionRole);
  }
  // A `chosen` that is not among the options gives -1 from findData, which leaves the combo with
  // nothing selected instead of falling to the first method.
  combo_->setCurrentIndex(combo_->findData(qs(chosen)));
  column->addWidget(combo_);
  QLabel* message = fieldMessageLabel(key + ".error");
  showMessage(message, error);
  column->addWidget(message);
  // The activated signal comes only from a choice made by the user, so setting the index in code
  // does not call onChange. Picking the current entry again does call it.
  connect(combo_, &QComboBox::activated, this, [this, onChange = std::move(onChange)](int index) {
    if (index >= 0 && onChange) onChange(combo_->itemData(index).toString().toStdString());
  });
}

// The search keeps a reference to the model, so the model must outlive the picker.
PatientPicker* billingPatientPicker(EngineBillingModel& model,
                                    std::function<void(const std::optional<PatientSummary>&)> onPicked,
                                    const std::optional<PatientSummary>& initial) {
  return new PatientPicker([&model](const std::string& text) { return model.searchPatients(text); },
                           std::move(onPicked), initial, PatientPicker::Look{"billing.patient", 220});
}

// --- DrillStack ---

DrillStack::DrillStack(QWidget* parent) : QStackedWidget(parent) {}

// The page has to go in before any drill-down: Back and drillShown() both take the widget at index
// 0 as the page and everything above it as drill-downs.
void DrillStack::setPage(QWidget* page) {
  addWidget(page);
  setCurrentWidget(page);
}

void DrillStack::push(const DrillDown& drill) {
  // Back takes off the topmost drill-down and shows the one beneath: with the page and two
  // drill-downs, count() goes from 3 to 2 and index 1 is shown. At a count of 1 it does nothing,
  // so the page itself is never removed. The removed widget goes through deleteLater because this
  // callback belongs to that very widget and may still be running inside it.
  auto* page = new DrillDownPage(drill, [this] {
    if (count() <= 1) return;
    QWidget* top = widget(count() - 1);
    removeWidget(top);
    top->deleteLater();
    setCurrentIndex(count() - 1);
  });
  page->setObjectName("billing.drill");
  addWidget(page);
  setCurrentWidget(page);
}

// --- AuthoriserField ---

AuthoriserField::AuthoriserField(const std::vector<StaffUser>& authorisers, const std::optional<std::string>& chosen,
                                 std::function<void(const std::string&)> onChange, const QString& key, QWidget* parent)
    : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  // The drop-down gets no error of its own; messages go to error_ beneath it, which setError() can
  // change without rebuilding the drop-down.
  dropdown_ = new AuthoriserDropdown(authorisers, chosen, std::move(onChange), std::nullopt, key);
  column->addWidget(dropdown_);
  error_ = fieldMessageLabel(key + ".error");
  column->addWidget(error_);
  pinLabel_ = smallLabel("Authoriser's PIN");
  column->addWidget(pinLabel_);
  pin_ = new QLineEdit;
  pin_->setObjectName(key + ".pin");
  pin_->setEchoMode(QLineEdit::Password);
  pin_->setMaxLength(6);
  // The pattern accepts anything from no digits to six, so a half-typed or emptied field stays
  // valid while editing. An empty field is given as none by takePin().
  pin_->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,6}"), pin_));
  pin_->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
  pin_->setMaximumWidth(160);
  column->addWidget(pin_);
}

QComboBox* AuthoriserField::combo() const { return dropdown_->combo(); }

// Hiding the field also clears it, so a PIN typed for one person cannot be taken later, after
// another has been chosen.
void AuthoriserField::setPinShown(bool shown) {
  pinLabel_->setVisible(shown);
  pin_->setVisible(shown);
  if (!shown) pin_->clear();
}

void AuthoriserField::setError(const std::optional<QString>& error) { showMessage(error_, error); }

// The field is cleared before the result is looked at, so each typed PIN is given at most once. A
// second call gives none until it is typed again, also when the first attempt was refused.
std::optional<std::string> AuthoriserField::takePin() {
  std::string typed = pin_->text().toStdString();
  pin_->clear();
  if (typed.empty()) return std::nullopt;
  return typed;
}

// --- BillingDialog ---

bool sentenceShown(const BillingError& error, bool withSession) {
  // With no fields the sentence is all there is to show. An error that names "float" hides it,
  // because the message under the field speaks instead; one that names "session" keeps it only
  // when withSession is true.
  return error.fields.empty() || (withSession && error.fields.contains("session"));
}

BillingDialog::BillingDialog(const QString& title, int width, QWidget* parent) : PopupDialog(parent) {
  setWindowTitle(title);
  setFixedWidth(width);
  form_ = new QVBoxLayout(this);
  form_->setContentsMargins(24, 20, 24, 16);
  form_->setSpacing(10);
  QLabel* heading = plainLabel(title, "dialog.title");
  setTextStyle(heading, "title");
  heading->setWordWrap(true);
  form_->addWidget(heading);
  // The error line is made here but joins the layout in finish(), so that it lands below whatever
  // the derived dialog adds in between.
  errorLine_ = new ErrorLine;
  errorLine_->setObjectName("dialog.error");
}

// The input needs its object name before this call, because the message label's name is made from
// it. Without an errorKey no message label is made.
QWidget* BillingDialog::field(const QString& label, QWidget* input, const std::string& errorKey) {
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  column->addWidget(smallLabel(label));
  column->addWidget(input);
  if (!errorKey.empty()) {
    QLabel* message = fieldMessageLabel(input->objectName() + ".error");
    column->addWidget(message);
    bindError(errorKey, [message](const std::optional<QString>& m) { showMessage(message, m); });
  }
  return box;
}

// One key holds one function: binding the same key again replaces the earlier one.
void BillingDialog::bindError(const std::string& key, std::function<void(const std::optional<QString>&)> show) {
  fieldErrors_[key] = std::move(show);
}

// Call this last in the derived constructor: it appends the error line and buttons after the
// fields, and its closing refreshConfirm() already reaches the derived confirmAllowed(), so
// members read there must be set by then.
void BillingDialog::finish(const QString& confirmLabel, const QString& confirmKey, bool danger) {
  form_->addWidget(errorLine_);
  errorLine_->setError(std::nullopt);
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 6, 0, 0);
  row->addStretch(1);
  QPushButton* back = button(ButtonKind::text, "Back", "dialog.back");
  confirm_ = button(ButtonKind::filled, confirmLabel, confirmKey);
  if (danger) {
    confirm_->setStyleSheet(QString("QPushButton { background: %1; color: white; border: none; padding: 10px 18px;"
                                    " font-weight: 600; border-radius: 8px; } QPushButton:disabled {"
                                    " background: " + hexOf(colour::rule) + "; color: " + hexOf(colour::faint) + "; }")
                                .arg(hexOf(status::red)));
  }
  row->addWidget(back);
  row->addWidget(confirm_);
  form_->addLayout(row);
  connect(back, &QPushButton::clicked, this, &QDialog::reject);
  connect(confirm_, &QPushButton::clicked, this, [this] {
    // Checked again on the click and not left to the button's enabled state alone, so a call in
    // progress cannot be started a second time.
    if (busy_ || !confirmAllowed()) return;
    // Whatever the call throws ends here, never in the toolkit.
    try {
      confirm();
    } catch (const std::exception& e) {
      // confirm() may have thrown between setting busy and clearing it, and the button would stay
      // disabled. The error made here has no fields, so its sentence always shows.
      setBusy(false);
      showError(BillingError{std::string("Something went wrong: ") + e.what(), {}});
    }
  });
  refreshConfirm();
}

void BillingDialog::refreshConfirm() {
  // The button is null until finish() has run, so calls made earlier are ignored.
  if (confirm_) confirm_->setEnabled(!busy_ && confirmAllowed());
}

void BillingDialog::setBusy(bool busy) {
  busy_ = busy;
  refreshConfirm();
}

// Every bound field is visited, not only those the error names, so messages left from the last
// attempt disappear. None clears the whole form. The dialog is refitted only while visible; before
// that, showEvent() does it.
void BillingDialog::showError(const std::optional<BillingError>& error) {
  error_ = error;
  errorLine_->setError(error && sentenceShown(*error, sentenceWithSession_) ? std::optional(qs(error->message))
                                                                             : std::nullopt);
  for (auto& [key, show] : fieldErrors_) {
    const std::optional<std::string> message = error ? error->field(key) : std::nullopt;
    show(message ? std::optional(qs(*message)) : std::nullopt);
  }
  if (isVisible()) fit();
}

void BillingDialog::showEvent(QShowEvent* event) {
  if (!fitted_) {
    fitted_ = true;
    // Polishing first applies the style sheets, so the measurement uses the fonts that will be
    // drawn.
    ensurePolished();
    fit();
    // Fonts settle once the dialog is on screen; fit again then.
    QTimer::singleShot(0, this, [self = QPointer<BillingDialog>(this)] {
      if (self) self->fit();
    });
  }
  PopupDialog::showEvent(event);
}

void BillingDialog::fit() {
  // Labels that were just shown, hidden or reworded count only once the layout has been activated.
  // Wrapped labels make the height depend on the fixed width; a layout with no such item reports
  // -1, and the size hint is used instead.
  form_->activate();
  resize(width(), form_->totalHeightForWidth(width()) > 0 ? form_->totalHeightForWidth(width())
                                                          : sizeHint().height());
}

// --- The cash-session dialogs ---

namespace {

// Asks for the float and opens the session. `opened` stays none until the model has returned the
// new id.
class OpenSessionDialog final : public BillingDialog {
 public:
  OpenSessionDialog(EngineBillingModel& model, QWidget* parent)
      : BillingDialog("Open a cash session", 420, parent), model_(model) {
    setObjectName("session.openDialog");
    QLabel* text = plainLabel(
        "The float is the cash in the till before the first receipt. Expected cash is the float plus cash "
        "receipts less cash refunds and lodgements; it is never typed.");
    text->setWordWrap(true);
    form()->addWidget(text);
    float_ = new NairaField("Float", std::nullopt, {}, true, QString("session.float"));
    float_->edit()->setText("0");
    form()->addWidget(float_);
    bindError("float", [this](const std::optional<QString>& m) { float_->setError(m); });
    finish("Open session", "session.open");
  }
  std::optional<std::string> opened;

 private:
  void confirm() override {
    const std::optional<std::int64_t> amount = float_->kobo();
    // An amount the field cannot give is refused here, before the model is called. As the error
    // names "float", only "Enter zero or more." shows, under the field, and the sentence stays
    // hidden.
    if (!amount) {
      showError(BillingError{"Enter the float.", {{"float", "Enter zero or more."}}});
      return;
    }
    setBusy(true);
    BillingOutcome<std::string> out = runBilling([&] { return model_.openSession(*amount); });
    setBusy(false);
    if (out.error) {
      showError(out.error);
      return;
    }
    // The id is stored before accept(), because the callback reads it once the dialog finishes.
    opened = out.value;
    accept();
  }
  EngineBillingModel& model_;
  NairaField* float_;
};

// Takes the counted cash, shows live how it differs from the expected amount, and closes the
// session. The expected figure is fixed when the dialog is built and is not read again while it is
// open.
class CloseSessionDialog final : public BillingDialog {
 public:
  CloseSessionDialog(EngineBillingModel& model, CashSession session, std::int64_t expected, QWidget* parent)
      : BillingDialog("Close the cash session", 440, parent),
        model_(model),
        session_(std::move(session)),
        expected_(expected) {
    setObjectName("session.closeDialog");
    form()->addWidget(new MoneyLine("Float", session_.floatKobo));
    form()->addWidget(new MoneyLine("Expected cash", expected_, true, std::nullopt, std::nullopt,
                                    QString("session.expected")));
    declared_ = new NairaField("Cash counted", std::nullopt,
                               [this](std::optional<std::int64_t> kobo) {
                                 declaredKobo_ = kobo;
                                 showVariance();
                               },
                               true, QString("session.declared"));
    form()->addWidget(declared_);
    bindError("declared", [this](const std::optional<QString>& m) { declared_->setError(m); });
    varianceRow_ = new QWidget;
    auto* row = new QHBoxLayout(varianceRow_);
    row->setContentsMargins(0, 2, 0, 2);
    QLabel* name = plainLabel("Variance");
    name->setStyleSheet("font-weight: 700; color: " + hexOf(colour::ink) + ";");
    row->addWidget(name, 1);
    variance_ = new QLabel(qs(formatNaira(0)));
    variance_->setObjectName("session.variance");
    variance_->setFont(tabularFont(13, 700));
    row->addWidget(variance_);
    form()->addWidget(varianceRow_);
    // The longer of the two notes: the line's room is kept from the start.
    note_ = plainLabel(qs(*varianceNote(-1)), "session.varianceNote");
    note_->setWordWrap(true);
    note_->setStyleSheet("font-size: 12px;");
    form()->addWidget(note_);
    // The variance and its note keep their room while hidden, so that the
    // dialog does not grow and move Notes under the pointer when they show.
    for (QWidget* w : {varianceRow_, static_cast<QWidget*>(note_)}) {
      QSizePolicy policy = w->sizePolicy();
      policy.setRetainSizeWhenHidden(true);
      w->setSizePolicy(policy);
    }
    notes_ = new QLineEdit;
    notes_->setObjectName("session.notes");
    form()->addWidget(field("Notes (optional)", notes_));
    finish("Confirm and close", "session.close");
    // The first call comes after every widget it touches exists. No amount has been declared yet,
    // so it hides the row and the note.
    showVariance();
  }
  bool closed = false;

 private:
  // Any declared amount will do, zero and one that differs from the expected cash included; only
  // an empty field blocks the button.
  bool confirmAllowed() const override { return declaredKobo_.has_value(); }
  void showVariance() {
    varianceRow_->setVisible(declaredKobo_.has_value());
    // Hidden first, so an old note does not linger when the new variance has none.
    note_->hide();
    if (declaredKobo_) {
      // Counted less expected: 480000 kobo counted against 500000 expected is -20000, a shortage;
      // more cash than expected comes out positive.
      const std::int64_t variance = subtractAmounts(*declaredKobo_, expected_);
      variance_->setText(qs(formatNaira(variance)));
      variance_->setStyleSheet(QString("color: %1;").arg(hexOf(varianceColour(variance))));
      if (const std::optional<std::string> note = varianceNote(variance)) {
        note_->setText(qs(*note));
        note_->setStyleSheet(QString("color: %1; font-size: 12px;").arg(hexOf(varianceColour(variance))));
        note_->show();
      }
    }
    refreshConfirm();
    if (isVisible()) fit();
  }
  void confirm() override {
    const std::string notes = trimWhiteSpace(notes_->text().toStdString());
    setBusy(true);
    BillingOutcome<bool> out = runBilling([&] {
      // declaredKobo_ holds a value here because the click handler checks confirmAllowed() before
      // calling confirm(). Notes of nothing but white space go as none.
      model_.closeSession(session_.sessionId, *declaredKobo_,
                          notes.empty() ? std::nullopt : std::optional<std::string>(notes));
    });
    setBusy(false);
    if (out.error) {
      showError(out.error);
      return;
    }
    closed = true;
    accept();
  }
  EngineBillingModel& model_;
  CashSession session_;
  std::int64_t expected_;
  std::optional<std::int64_t> declaredKobo_;
  NairaField* declared_;
  QWidget* varianceRow_;
  QLabel* variance_;
  QLabel* note_;
  QLineEdit* notes_;
};

}  // namespace

void showOpenSessionDialog(QWidget* context, EngineBillingModel& model,
                           std::function<void(const std::optional<std::string>&)> done) {
  auto* dialog = new OpenSessionDialog(model, context);
  // The result is read from the dialog inside the callback, so the dialog must still exist when
  // openModal calls it.
  openModal(dialog, [dialog, done = std::move(done)] {
    if (done) done(dialog->opened);
  });
}

void showCloseSessionDialog(QWidget* context, EngineBillingModel& model, const CashSession& session,
                            std::function<void(bool)> done) {
  // The context is watched across the read, because it would be the dialog's parent and may be
  // gone by the time the read returns.
  QPointer<QWidget> alive(context);
  BillingOutcome<std::int64_t> expected = runBilling([&] { return model.expectedCash(session.sessionId); });
  if (!alive || !expected.value) {
    if (done) done(false);
    return;
  }
  auto* dialog = new CloseSessionDialog(model, session, *expected.value, context);
  openModal(dialog, [dialog, done = std::move(done)] {
    if (done) done(dialog->closed);
  });
}

}  // namespace morvanta::billing
