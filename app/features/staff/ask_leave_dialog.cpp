/*
 * Builds the form for a leave request and sends what was typed as one requestLeave() call. The
 * kind lives in kind_, which chooseKind() sets from the combo box, while the days and the reason
 * are read from their fields when save() runs. showAskLeaveDialog() opens the form and reports
 * whether a request was made.
 */
#include "features/staff/ask_leave_dialog.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "features/staff/staff_rules.h"
#include "support/plain_widgets.h"
#include "theming/theme.h"

namespace morvanta::inline staff {

AskLeaveDialog::AskLeaveDialog(const std::optional<LeaveBalance>& balance, EngineStaffModel& model, QWidget* parent)
    : RefusalFormDialog("Ask for leave", "leave", kWidth, {}, parent), model_(model) {
  QVBoxLayout* f = form();
  if (balance) {
    QLabel* left = plainLabel(qs(annualLeftLine(*balance)), "leave.left");
    left->setWordWrap(true);
    left->setStyleSheet("color: " + hexOf(status::slate) + ";");
    f->addWidget(left);
  }
  kindBox_ = new QComboBox;
  kindBox_->setObjectName("leave.kind");
  for (const LeaveKind& k : leaveKinds) kindBox_->addItem(k.label, QString(k.key));
  // The index is set before the signal is connected, so building the dialog does not run
  // chooseKind() and kind_ keeps its starting value.
  kindBox_->setCurrentIndex(0);
  connect(kindBox_, &QComboBox::currentIndexChanged, this, [this](int index) { chooseKind(index); });
  f->addWidget(field("Kind", kindBox_));
  first_ = new QLineEdit;
  first_->setObjectName("leave.first");
  first_->setPlaceholderText("YYYY-MM-DD");
  f->addWidget(field("First day", first_));
  last_ = new QLineEdit;
  last_->setObjectName("leave.last");
  last_->setPlaceholderText("YYYY-MM-DD");
  f->addWidget(field("Last day", last_, "dates"));
  reason_ = new QLineEdit;
  reason_->setObjectName("leave.reason");
  f->addWidget(field("Why (optional)", reason_));
  finishSending("Ask", "leave.ask");
}

void AskLeaveDialog::chooseKind(int index) {
  if (index < 0) {
    // Nothing chosen is annual leave again.
    kind_ = "annual";
    // When the key is found, moving the box sends its signal and enters chooseKind() again with a
    // valid index, which stores the same key.
    kindBox_->setCurrentIndex(kindBox_->findData(QString("annual")));
    return;
  }
  kind_ = kindBox_->itemData(index).toString().toStdString();
}

void AskLeaveDialog::save() {
  const std::string first = first_->text().trimmed().toStdString();
  const std::string last = last_->text().trimmed().toStdString();
  const std::string reason = reason_->text().toStdString();
  const std::string kind = kind_;
  EngineStaffModel* model = &model_;
  // The lambda holds copies of the texts and a pointer to the model, not the dialog, so the model
  // must outlive the call. A refusal leaves requestLeave() as an exception; the empty result is
  // reached only after a request went through.
  sendSoon<WorkforceRefused>([model, first, kind, last, reason]() -> std::optional<std::string> {
    model->requestLeave(first, kind, last, reason);
    return std::nullopt;
  });
}

AskLeaveDialog* showAskLeaveDialog(QWidget* context, const std::optional<LeaveBalance>& balance,
                                   EngineStaffModel& model, std::function<void(bool)> answer) {
  auto* dialog = new AskLeaveDialog(balance, model, context);
  return openAnswering(dialog, std::move(answer), [](AskLeaveDialog& d, bool accepted) { return accepted && d.done(); });
}

}  // namespace morvanta::staff
