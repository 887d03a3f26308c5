#include "widgets/record_form.h"

#include <QComboBox>
#include <QLabel>

#include "support/plain_widgets.h"
#include "widgets/kit.h"
#include "theming/theme.h"

namespace morvanta::inline ui {

RiskChips::RiskChips(Labels labels, std::string prefix, Reaction reaction, QWidget* parent)
    : QWidget(parent), labels_(std::move(labels)), prefix_(std::move(prefix)), reaction_(std::move(reaction)) {
  flow_ = new FlowLayout(this, 8);
  flow_->setContentsMargins(0, 0, 0, 0);
}

void RiskChips::show(const std::set<std::string>& marked, const std::set<std::string>& suggested) {
  // The form draws itself again on every key typed in any field: the chips
  // stay as they are while their marks do.
  if (drawn_ && marked == marked_ && suggested == suggested_) return;
  drawn_ = true;
  marked_ = marked;
  suggested_ = suggested;
  // The old chips go once their own press is over: one of them may be
  // the one whose toggle asked for this.
  while (QLayoutItem* item = flow_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
  for (const auto& [key, label] : labels_) {
    const bool on = marked.contains(key);
    const bool hinted = suggested.contains(key);
    auto* chip = new Chip(qs(label + (hinted && !on ? " (suggested)" : "")));
    chip->setObjectName(qs(prefix_ + "." + key));
    chip->setChecked(on);
    if (hinted) chip->setOutline(qColour(colour::amberStrong));
    connect(chip, &Chip::toggled, this, [this, key = key, marked](bool checked) {
      std::set<std::string> next = marked;
      if (checked) {
        next.insert(key);
      } else {
        next.erase(key);
      }
      if (reaction_) reaction_(std::move(next));
    });
    flow_->addWidget(chip);
    // Shown now, not on the loop's next turn as Qt would: the dialog measures
    // its height straight after, and without them it came out short and hid
    // its buttons below a scroll.
    if (isVisible()) chip->show();
  }
}

QLabel* RecordForm::section(const QString& title) {
  QLabel* l = plainLabel(title);
  l->setStyleSheet("font-weight: 700; font-size: 14px; margin-top: 6px;");
  return l;
}

QComboBox* RecordForm::choice(const QString& key, const std::vector<ChoiceEntry>& entries,
                              const std::optional<std::string>& value,
                              std::function<void(const std::optional<std::string>&)> reaction, bool blank) {
  auto* box = new QComboBox;
  box->setObjectName(key);
  box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  if (blank) box->addItem("Not recorded");
  for (const ChoiceEntry& e : entries) box->addItem(qs(e.label), qs(e.value));
  int at = blank || entries.empty() ? 0 : -1;
  for (int i = 0; i < box->count(); ++i) {
    const QVariant v = box->itemData(i);
    if (value && v.isValid() && v.toString().toStdString() == *value) at = i;
  }
  // Without a blank and without a value nothing shows picked.
  box->setCurrentIndex(at);
  QObject::connect(box, &QComboBox::currentIndexChanged, box, [box, reaction = std::move(reaction)](int i) {
    const QVariant v = box->itemData(i);
    if (reaction) reaction(v.isValid() ? std::optional(v.toString().toStdString()) : std::nullopt);
  });
  return box;
}

UnitField* RecordForm::textField(const QString& key, const QString& hint, const QString& unit, bool numeric) {
  auto* f = new UnitField(unit);
  f->setObjectName(key);
  f->setPlaceholderText(hint);
  if (numeric) f->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
  return f;
}

GrowingTextEdit* RecordForm::notesField(const QString& key, int lines) {
  auto* f = new GrowingTextEdit(1, lines);
  f->setObjectName(key);
  return f;
}

}  // namespace morvanta::ui
