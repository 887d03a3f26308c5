/*
 * Keeps a date and time and the label showing it in step, since both change through setAt. An
 * accepted pick goes through setAt first and then to the callback; a time set from code does not
 * reach the callback.
 */
#include "widgets/when_row.h"

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "core/format.h"
#include "support/plain_widgets.h"
#include "widgets/components.h"
#include "widgets/kit.h"

namespace morvanta::inline ui {

When::When(const std::string& prefix, QDateTime at, std::function<void(QDateTime)> changed, QWidget* parent)
    : QWidget(parent), at_(std::move(at)), changed_(std::move(changed)) {
  setObjectName(qs(prefix));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 8, 0, 4);
  row->setSpacing(12);
  shown_ = plainLabel({}, nullptr);
  shown_->setObjectName(qs(prefix + ".at"));
  shown_->setStyleSheet("font-size: 11.25pt; font-weight: 600;");
  row->addWidget(shown_, 1);
  QPushButton* change = button(ButtonKind::outlined, "Change", qs(prefix + ".pick"), Icon::of(Mark::calendar));
  connect(change, &QPushButton::clicked, this, [this] { pick(); });
  row->addWidget(change);
  // Fills the label, which was made empty; shown_ has to exist by now.
  setAt(at_);
}

void When::setAt(QDateTime at) {
  at_ = std::move(at);
  shown_->setText(qs(formatDateTime(instantOfClock(at_))));
}

void When::pick() {
  // A child of the dialog, so a press in it is not a click outside.
  auto* picker = new DateTimePicker(at_, window());
  picker->calendar()->setDateRange(QDate(2020, 1, 1), QDate(2100, 1, 1));
  // A QPointer, so picker() reads null once the dialog is deleted.
  picker_ = picker;
  QPointer<When> self(this);
  openModal(picker, [self, picker] {
    // The row may be gone or hidden when the picker closes, so self is tested before anything is
    // read through it.
    if (!self || !self->isVisible() || picker->result() != QDialog::Accepted) return;
    const QDateTime chosen = picker->chosen();
    if (!chosen.isValid()) return;
    self->setAt(chosen);
    if (self->changed_) self->changed_(self->at_);
  });
}

}  // namespace morvanta::ui
