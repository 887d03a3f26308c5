/*
 * Builds the small labels and pills that the maternity pages put into their layouts. Each function
 * returns a fresh widget with no parent set here, for the caller's layout to take over. A person's
 * name is cut to the room it gets, while other record text wraps.
 */
#include "features/maternity/maternity_widgets.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QResizeEvent>

#include "shell/status_colours.h"
#include "support/plain_widgets.h"
#include "widgets/components.h"
#include "widgets/patient_widgets.h"
#include "theming/theme.h"

namespace morvanta::inline maternity {

namespace {

// A one-line label that ends in an ellipsis when its room runs out.
class EllipsisLabel : public QLabel {
 public:
  explicit EllipsisLabel(QString text) : full_(std::move(text)) {
    // Plain text, so that a name holding characters such as < is shown as typed.
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setText(full_);
  }
  // Measured from the full name, not the text on show: a label already cut would otherwise ask for
  // its cut width and never grow back.
  QSize sizeHint() const override { return {QFontMetrics(font()).horizontalAdvance(full_) + 2, QLabel::sizeHint().height()}; }
  // Lets the row shrink the name to 40 px; a plain QLabel that does not wrap would insist on its
  // whole text.
  QSize minimumSizeHint() const override { return {40, QLabel::minimumSizeHint().height()}; }
  const QString& full() const { return full_; }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QLabel::resizeEvent(event);
    // Cuts from the full name each time, so letters come back when the row widens.
    setText(QFontMetrics(font()).elidedText(full_, Qt::ElideRight, event->size().width()));
  }

 private:
  QString full_;
};

}  // namespace

QLabel* maternityText(const std::string& text, const QString& style, const QString& key) {
  QLabel* l = plainLabel(qs(text));
  l->setWordWrap(true);
  if (!style.isEmpty()) l->setStyleSheet(style);
  if (!key.isEmpty()) l->setObjectName(key);
  return l;
}

QWidget* personLine(const PregnancyItem& item) {
  auto* box = new QWidget;
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  auto* name = new EllipsisLabel(qs(item.name));
  name->setObjectName("person.name");
  name->setStyleSheet("font-weight: 600;");
  name->setToolTip(qs(item.name));
  row->addWidget(name);
  if (item.hospitalNumber) row->addWidget(new HospitalNumber(*item.hospitalNumber, 11, 600));
  if (item.ageYears) {
    QLabel* age = plainLabel(qs("  " + std::to_string(*item.ageYears) + " years"));
    age->setStyleSheet("color: " + hexOf(colour::muted) + "; font-size: 12px;");
    row->addWidget(age);
  }
  row->addStretch(1);
  return box;
}

Pill* labourPill(const LabourState& state) {
  const QString text = QString::fromStdString(labourText(state));
  // Tested before the alert line, so a labour past both lines comes out red.
  if (state.actionCrossed || state.fetalHeartOutside) return new Pill(text, status::red, Icon::of(Mark::errorOutline));
  if (state.alertCrossed) return new Pill(text, status::amber);
  return new Pill(text, status::green);
}

}  // namespace morvanta::maternity
