#include "features/shell/footer.h"

#include <QHBoxLayout>
#include <QLabel>

#include "core/format.h"
#include "theming/brand_widgets.h"
#include "theming/theme.h"

namespace morvanta {

namespace {

QLabel* label(const QString& text = {}, const QString& objectName = {}) {
  auto* l = new QLabel(text);
  l->setTextFormat(Qt::PlainText);
  if (!objectName.isEmpty()) l->setObjectName(objectName);
  return l;
}

QLabel* separator() { return label("|"); }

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
  facility_ = label();
  facility_->setMaximumWidth(320);
  row->addWidget(facility_);
  nhiaSeparator_ = separator();
  nhia_ = label({}, "shell.nhia");
  nhia_->setFont(monoFont(12));
  row->addWidget(nhiaSeparator_);
  row->addWidget(nhia_);
  row->addStretch(1);
  quote_ = label();
  quote_->setStyleSheet("font-style: italic;");
  quote_->setMaximumWidth(420);
  quoteSeparator_ = separator();
  row->addWidget(quote_);
  row->addWidget(quoteSeparator_);
  date_ = label();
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
  facility_->setText(facility_->fontMetrics().elidedText(facilityFull_, Qt::ElideRight, facility_->maximumWidth()));
  nhia_->setText(b.nhiaNumber ? "NHIA: " + QString::fromStdString(*b.nhiaNumber) : QString());
  nhia_->setVisible(b.nhiaNumber.has_value());
  nhiaSeparator_->setVisible(b.nhiaNumber.has_value());
  QString quote = b.dailyQuote ? QString::fromStdString(*b.dailyQuote) : QString();
  quote_->setText(quote_->fontMetrics().elidedText(quote, Qt::ElideRight, quote_->maximumWidth()));
  quote_->setToolTip(quote);
  quote_->setVisible(b.dailyQuote.has_value());
  quoteSeparator_->setVisible(b.dailyQuote.has_value());
  date_->setText(QString::fromStdString(formatLongDate(frame.now)));
  clock_->setText(QString::fromStdString(formatClock(frame.now)));
  tier_->setText(QString::fromStdString(frame.sync.tierLabel));
}

QString Footer::facilityText() const { return facilityFull_; }

}  // namespace morvanta
