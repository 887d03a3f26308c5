/*
 * Builds the money and authoriser parts of billing forms. Amounts are whole kobo in 64-bit
 * integers: MoneyLine shows one, and NairaField reads one back from typed text through parseNaira.
 * The inputs do not judge what they hold; they report a change through onChange, and their owner
 * supplies the error to show beneath them. The helpers return labels without a parent, which the
 * layouts then take over.
 */
#include "widgets/billing_widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QVBoxLayout>

#include "core/format.h"
#include "shell/status_colours.h"
#include "widgets/component_rules.h"
#include "widgets/kit.h"
#include "widgets/naira_text.h"
#include "theming/theme.h"

namespace morvanta::inline ui {
namespace {

QLabel* fieldLabel(const QString& text) {
  auto* l = new QLabel(text);
  l->setTextFormat(Qt::PlainText);
  l->setStyleSheet("color: " + hexOf(status::slate) + "; font-size: 12px; font-weight: 600;");
  return l;
}

QLabel* fieldError() {
  auto* l = new QLabel;
  l->setObjectName("field.error");
  l->setTextFormat(Qt::PlainText);
  l->setWordWrap(true);
  l->setStyleSheet("color: " + hexOf(status::red) + "; font-size: 12px;");
  l->hide();
  return l;
}

// Whether there is an error decides visibility, not its text, and a hidden label takes no room in
// the column.
void showFieldError(QLabel* label, const std::optional<QString>& error) {
  label->setText(error.value_or(QString()));
  label->setVisible(error.has_value());
}

}  // namespace

MoneyLine::MoneyLine(const QString& label, std::int64_t kobo, bool strong, std::optional<Argb> colour,
                     std::optional<Argb> negativeColour, const std::optional<QString>& key, QWidget* parent)
    : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 2, 0, 2);
  auto* name = new QLabel(label);
  name->setObjectName("moneyLine.label");
  name->setTextFormat(Qt::PlainText);
  name->setStyleSheet(strong ? "color: " + hexOf(colour::ink) + "; font-weight: 700;" : "color: " + hexOf(status::slate) + ";");
  // The label takes all the spare width, which pushes the amount to the right edge so that stacked
  // lines align.
  row->addWidget(name, 1);
  amount_ = new NairaText(kobo, 13, strong ? 700 : 500, colour, negativeColour, Qt::AlignRight);
  if (key) amount_->setObjectName(*key);
  row->addWidget(amount_);
}

NairaField::NairaField(const QString& label, const std::optional<QString>& error, OnChange onChange, bool autofocus,
                       const std::optional<QString>& key, QWidget* parent)
    : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  column->addWidget(fieldLabel(label));
  edit_ = new UnitField("\u20A6 ", true);
  if (key) edit_->setObjectName(*key);
  edit_->setFont(tabularFont(14));
  // A style sheet outranks setFont, and the app's QWidget rule asks for Inter, so the field names
  // its family in a sheet of its own.
  edit_->setStyleSheet("QLineEdit { font-family: \"JetBrains Mono\"; }");
  // Digits, grouping commas and one decimal point; no sign.
  edit_->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9,]*(\\.[0-9]*)?"), edit_));
  edit_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
  column->addWidget(edit_);
  error_ = fieldError();
  if (key) error_->setObjectName(*key + ".error");
  column->addWidget(error_);
  showFieldError(error_, error);
  if (onChange) {
    // textChanged also fires when code sets the text, so onChange hears of that as well as of
    // typing.
    connect(edit_, &QLineEdit::textChanged, this, [onChange = std::move(onChange)](const QString& text) {
      onChange(parseNaira(text.toStdString()));
    });
  }
  // Focused with what it holds selected, as a tab into it does: a float of 5000
  // typed over the 0 a dialog starts with reads 5000, not 05000.
  if (autofocus) {
    // A zero timer waits for the event loop, by when the caller has had the chance to place and
    // show the field. With edit_ as context, the call is dropped if the field is destroyed first.
    QTimer::singleShot(0, edit_, [e = edit_] {
      e->setFocus();
      e->selectAll();
    });
  }
}

void NairaField::setError(const std::optional<QString>& error) { showFieldError(error_, error); }

std::optional<std::int64_t> NairaField::kobo() const { return parseNaira(edit_->text().toStdString()); }

AuthoriserDropdown::AuthoriserDropdown(const std::vector<StaffUser>& authorisers,
                                       const std::optional<std::string>& chosen,
                                       std::function<void(const std::string&)> onChange,
                                       const std::optional<QString>& error, const QString& key, QWidget* parent)
    : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  column->addWidget(fieldLabel("Authorised by"));
  combo_ = new QComboBox;
  combo_->setObjectName(key);
  combo_->setPlaceholderText("Choose the authoriser");
  for (const StaffUser& u : authorisers) {
    // The name is shown but the id is what travels, so two people of the same name stay distinct.
    combo_->addItem(QString::fromStdString(u.name), QString::fromStdString(u.userId));
    combo_->setItemData(combo_->count() - 1, QString::fromStdString("authoriser.option." + u.userId),
                        Qt::AccessibleDescriptionRole);
  }
  // findData searches the items added above and gives -1 for an id not among them, so a chosen
  // person missing from the list shows as no choice.
  combo_->setCurrentIndex(chosen ? combo_->findData(QString::fromStdString(*chosen)) : -1);
  column->addWidget(combo_);
  auto* errorLabel = fieldError();
  showFieldError(errorLabel, error);
  column->addWidget(errorLabel);
  // activated fires when the user picks an item, not on setCurrentIndex, so the preselection above
  // would not call onChange.
  connect(combo_, &QComboBox::activated, this, [this, onChange = std::move(onChange)](int index) {
    if (onChange && index >= 0) onChange(combo_->itemData(index).toString().toStdString());
  });
}

}  // namespace morvanta::ui
