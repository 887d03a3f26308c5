/*
 * Draws a facility's logo box and the gradient panel that holds one. Work runs in two steps:
 * setBranding turns the branding into members and label texts and asks for a repaint, and
 * paintEvent later draws from what was stored. The panel hands the same branding on to its logo,
 * so one call on the panel keeps both in step. Until the first call the logo has no initials to
 * draw.
 */
#include "theming/brand_widgets.h"

#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "support/images.h"
#include "theming/theme.h"

namespace morvanta::inline ui {

FacilityLogo::FacilityLogo(Kind kind, int size, QWidget* parent) : QWidget(parent), kind_(kind), size_(size) {
  setFixedSize(size, size);
  setObjectName(kind == Kind::sidebar ? "shell.logo" : "facilityLogo");
}

void FacilityLogo::setBranding(const FacilityBranding& branding) {
  // Both are cleared first so that a facility without a logo falls back to its initials instead of
  // keeping the last facility's image or crossed box.
  image_ = {};
  logoUnreadable_ = false;
  if (branding.logo) {
    // The size is passed in device pixels: a box of 56 at a ratio of 2 asks for 112 by 112. The
    // ratio is read here, so a later change of it has no effect until the next setBranding.
    image_ = decodeImage(*branding.logo, QSize(size_, size_) * devicePixelRatioF());
    logoUnreadable_ = image_.isNull();
  }
  std::string initials = branding.initials();
  initials_ = initials.empty() ? "F" : QString::fromStdString(initials);
  colour_ = kind_ == Kind::plain && branding.unnamed() ? kUnnamedNavy : branding.primaryColour;
  update();
}

void FacilityLogo::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QRectF box(0, 0, size_, size_);
  double radius = kind_ == Kind::sidebar ? 10 : size_ / 5.0;
  QPainterPath shape;
  shape.addRoundedRect(box, radius, radius);
  // White goes down first so that the tint, and a logo's transparent parts, blend with white and
  // not with what lies behind the box.
  p.fillPath(shape, Qt::white);
  if (kind_ == Kind::sidebar) {
    QColor tint = qColour(colour_);
    tint.setAlphaF(0.08);
    p.fillPath(shape, tint);
  }
  p.setClipPath(shape);
  if (!image_.isNull()) {
    // A 200 by 100 image in a box of 56 becomes 56 by 28 and is drawn at (0, 14).
    QSizeF fitted = QSizeF(image_.size()).scaled(box.size(), Qt::KeepAspectRatio);
    QRectF target(QPointF((size_ - fitted.width()) / 2, (size_ - fitted.height()) / 2), fitted);
    p.drawImage(target, image_);
    return;
  }
  if (logoUnreadable_) {
    // A logo that does not decode shows as a crossed box.
    p.setPen(QPen(qColour(status::slate), 1.5));
    p.drawLine(box.topLeft() + QPointF(size_ * 0.3, size_ * 0.3), box.bottomRight() - QPointF(size_ * 0.3, size_ * 0.3));
    p.drawLine(box.topRight() + QPointF(-size_ * 0.3, size_ * 0.3), box.bottomLeft() + QPointF(size_ * 0.3, -size_ * 0.3));
    return;
  }
  p.setPen(qColour(colour_));
  p.setFont(headingFont(kind_ == Kind::sidebar ? 16 : static_cast<int>(size_ * 0.36), 800));
  p.drawText(box, Qt::AlignCenter, initials_);
}

FacilityBrandPanel::FacilityBrandPanel(QString headline, QString body, QWidget* parent) : QWidget(parent) {
  setFixedWidth(380);
  setObjectName("brandPanel");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(32, 32, 32, 28);
  auto* top = new QHBoxLayout;
  logo_ = new FacilityLogo(FacilityLogo::Kind::plain, 56);
  auto* names = new QVBoxLayout;
  name_ = new QLabel;
  under_ = new QLabel;
  for (QLabel* l : {name_, under_}) {
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
  }
  name_->setStyleSheet("color: white; font-family: 'Plus Jakarta Sans'; font-size: 17px; font-weight: 700;");
  under_->setStyleSheet("color: rgba(255,255,255,0.75); font-size: 11px; letter-spacing: 1px;");
  names->addWidget(name_);
  names->addWidget(under_);
  top->addWidget(logo_);
  top->addSpacing(12);
  top->addLayout(names, 1);
  layout->addLayout(top);
  // This stretch and the equal one after the body share the spare height, which keeps the headline
  // and body midway between the names and the quote.
  layout->addStretch(1);
  headline_ = new QLabel(headline);
  headline_->setWordWrap(true);
  headline_->setStyleSheet("color: white; font-family: 'Plus Jakarta Sans'; font-size: 30px; font-weight: 800;");
  body_ = new QLabel(body);
  body_->setWordWrap(true);
  body_->setStyleSheet("color: rgba(255,255,255,0.85); font-size: 14px;");
  layout->addWidget(headline_);
  layout->addSpacing(8);
  layout->addWidget(body_);
  layout->addStretch(1);
  quote_ = new QLabel;
  quote_->setTextFormat(Qt::PlainText);
  quote_->setWordWrap(true);
  quote_->setStyleSheet("color: rgba(255,255,255,0.85); font-style: italic;");
  layout->addWidget(quote_);
  auto* product = new QLabel(kProductLine);
  product->setStyleSheet("color: rgba(255,255,255,0.45); font-size: 11px;");
  layout->addSpacing(12);
  layout->addWidget(product);
}

void FacilityBrandPanel::setBranding(const FacilityBranding& branding) {
  logo_->setBranding(branding);
  // The same choice as the plain logo makes, so its initials match the panel's ground.
  base_ = branding.unnamed() ? kUnnamedNavy : branding.primaryColour;
  if (branding.unnamed()) {
    name_->setText("Morvanta");
    under_->setText(kProductTagline);
  } else {
    name_->setText(branding.name.empty() ? "Your facility" : QString::fromStdString(branding.name));
    under_->setText(branding.motto ? QString::fromStdString(*branding.motto) : QString());
  }
  // Tested once both branches have set the text. An absent or empty motto hides the label, so it
  // takes no room in the layout.
  under_->setVisible(!under_->text().isEmpty());
  quote_->setText(branding.dailyQuote ? "\"" + QString::fromStdString(*branding.dailyQuote) + "\"" : QString());
  quote_->setVisible(branding.dailyQuote.has_value());
  update();
}

QString FacilityBrandPanel::nameLine() const { return name_->text(); }
QString FacilityBrandPanel::lineUnder() const { return under_->text(); }

void FacilityBrandPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QLinearGradient g(rect().topLeft(), rect().bottomRight());
  g.setColorAt(0, qColour(base_));
  // For kUnnamedNavy the channels 11, 31 and 58 times 0.65 round to 7, 20 and 38, so the far
  // corner is #071426.
  g.setColorAt(1, qColour(blendTowardBlack(base_, 0.35)));
  p.fillRect(rect(), g);
}

}  // namespace morvanta::ui
