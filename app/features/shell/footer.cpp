#include "features/shell/footer.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>

#include "core/format.h"
#include "theming/brand_widgets.h"
#include "theming/theme.h"
#include "widgets/kit.h"

namespace morvanta::inline shell {

namespace {

QLabel* label(const QString& text = {}, const QString& objectName = {}) {
  auto* l = new QLabel(text);
  l->setTextFormat(Qt::PlainText);
  if (!objectName.isEmpty()) l->setObjectName(objectName);
  return l;
}

QLabel* separator() { return label("|"); }

// Cut with an ellipsis to the width it is given, whole while there is room.
ElidedLabel* shrinking(int maxWidth) {
  auto* l = new ElidedLabel;
  l->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  l->setMaximumWidth(maxWidth);
  return l;
}

constexpr int kQuoteFrom = 1100;
constexpr int kDateFrom = 760;

}  // namespace

Footer::Footer(QWidget* parent) : QFrame(parent) {
  setObjectName("footer");
  setFixedHeight(32);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 0, 16, 0);
  row->setSpacing(8);
  auto* version = label(kProductLine, "shell.version");
  version->setStyleSheet("font-weight: 700;");
  row->addWidget(version);
  row->addWidget(separator());
  facility_ = shrinking(320);
  row->addWidget(facility_);
  nhiaSeparator_ = separator();
  nhia_ = label({}, "shell.nhia");
  nhia_->setFont(monoFont(12));
  row->addWidget(nhiaSeparator_);
  row->addWidget(nhia_);
  row->addStretch(1);
  quote_ = shrinking(420);
  quote_->setStyleSheet("font-style: italic;");
  quoteSeparator_ = separator();
  row->addWidget(quote_);
  row->addWidget(quoteSeparator_);
  date_ = shrinking(QWIDGETSIZE_MAX);
  clock_ = label({}, "shell.clock");
  clock_->setFont(monoFont(12));
  row->addWidget(date_);
  row->addSpacing(4);
  row->addWidget(clock_);
  row->addWidget(separator());
  tier_ = label({}, "shell.tier");
  row->addWidget(tier_);
}

void Footer::refresh(const ShellFrame& frame) {
  const FacilityBranding& b = frame.branding;
  facilityFull_ = b.name.empty() ? "Your facility" : QString::fromStdString(b.name);
  facility_->setFullText(facilityFull_);
  nhia_->setText(b.nhiaNumber ? "NHIA: " + QString::fromStdString(*b.nhiaNumber) : QString());
  nhia_->setVisible(b.nhiaNumber.has_value());
  nhiaSeparator_->setVisible(b.nhiaNumber.has_value());
  QString quote = b.dailyQuote ? QString::fromStdString(*b.dailyQuote) : QString();
  quote_->setFullText(quote);
  hasQuote_ = b.dailyQuote.has_value();
  date_->setFullText(QString::fromStdString(formatLongDate(frame.now)));
  clock_->setText(QString::fromStdString(formatClock(frame.now)));
  tier_->setText(QString::fromStdString(frame.sync.tierLabel));
  fitWidth();
}

void Footer::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  fitWidth();
}

void Footer::fitWidth() {
  const bool roomForQuote = width() >= kQuoteFrom;
  quote_->setVisible(hasQuote_ && roomForQuote);
  quoteSeparator_->setVisible(hasQuote_ && roomForQuote);
  // The clock stays; its date goes under the tooltip.
  date_->setVisible(width() >= kDateFrom);
  clock_->setToolTip(date_->isVisible() ? QString() : date_->fullText());
}

QString Footer::facilityText() const { return facilityFull_; }

}  // namespace morvanta::shell
