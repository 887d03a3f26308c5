/*
 * Shows parts of a patient's record: a tinted status label, a number in tabular figures and a
 * square avatar. The labels take their look once, in the constructor. The avatar changes later
 * through setPhoto, which keeps photo_ and the initials' visibility in step, and paintEvent then
 * draws from photo_.
 */
#include "widgets/patient_widgets.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "features/shell/engine_shell_model.h"
#include "navigation/shell_modules.h"
#include "support/images.h"
#include "theming/theme.h"
#include "widgets/component_rules.h"
#include "widgets/kit.h"

namespace morvanta::inline ui {

StatusChip::StatusChip(const std::string& status, QWidget* parent) : QLabel(parent) {
  const ChipLook look = statusChipLook(status);
  setObjectName("statusChip");
  setTextFormat(Qt::PlainText);
  setText(QString::fromStdString(look.label));
  setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  // Text and background come from one colour: darkened for the text, at 14% opacity behind it.
  setStyleSheet("QLabel { color: " + hexOf(darkened(look.colour)) + "; background: " + rgbaOf(look.colour, 0.14) +
                "; border-radius: 10px; padding: 2px 10px; font-size: 12px; font-weight: 600; }");
}

HospitalNumber::HospitalNumber(const std::string& number, int pixelSize, int weight, QWidget* parent)
    : QLabel(QString::fromStdString(number), parent) {
  setObjectName("hospitalNumber");
  setTextFormat(Qt::PlainText);
  setFont(tabularFont(pixelSize, weight));
  setStyleSheet("QLabel { color: " + hexOf(colour::ink) + "; font-family: \"JetBrains Mono\"; font-size: " + QString::number(pixelSize) +
                "px; font-weight: " + QString::number(weight) + "; }");
}

PatientAvatar::PatientAvatar(const PatientSummary& patient, std::optional<Bytes> photo, int size, QWidget* parent)
    : QWidget(parent), size_(size) {
  setObjectName("patientAvatar");
  setFixedSize(size, size);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  initials_ = new QLabel(QString::fromStdString(patientInitials(patient)).toUpper());
  initials_->setObjectName("patient.initials");
  initials_->setTextFormat(Qt::PlainText);
  initials_->setAlignment(Qt::AlignCenter);
  // The initials scale with the square, cut to whole pixels: size 40 gives 40 / 2.6 = 15.38, so
  // 15. The style sheet below repeats the same figure, as its font settings win over setFont.
  QFont f = headingFont(static_cast<int>(size / 2.6), 800);
  initials_->setFont(f);
  initials_->setStyleSheet("QLabel { color: palette(highlight); font-family: \"Plus Jakarta Sans\"; font-size: " +
                           QString::number(static_cast<int>(size / 2.6)) + "px; font-weight: 800; }");
  layout->addWidget(initials_);
  // Called last because it shows or hides initials_, which must exist by then.
  setPhoto(photo);
}

// No photo clears the one on show, but bytes that do not decode leave the earlier one in place.
// The initials appear whenever photo_ is null.
void PatientAvatar::setPhoto(const std::optional<Bytes>& photo) {
  if (!photo) {
    // The size asked for is in device pixels: 40 on a screen with ratio 2 gives 80 by 80.
    photo_ = {};
  } else if (QImage decoded = decodeImage(*photo, QSize(size_, size_) * devicePixelRatioF()); !decoded.isNull()) {
    photo_ = std::move(decoded);
  }
  initials_->setVisible(photo_.isNull());
  update();
}

void PatientAvatar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()), size_ / 6.0, size_ / 6.0);
  QColor tint = palette().color(QPalette::Highlight);
  tint.setAlphaF(0.10);
  p.fillPath(shape, tint);
  // Without a photo only the tint is painted, and the initials, a child widget, are drawn over it.
  if (photo_.isNull()) return;
  // The clip gives the photo the same rounded corners as the tint.
  p.setClipPath(shape);
  // Scaled to cover the square, centred.
  const QSizeF covered = QSizeF(photo_.size()).scaled(QSizeF(size_, size_), Qt::KeepAspectRatioByExpanding);
  // A photo of 100 by 200 in a square of 40 becomes 40 by 80 and starts at y = (40 - 80) / 2 =
  // -20, so equal strips are cut off above and below.
  p.drawImage(QRectF(QPointF((size_ - covered.width()) / 2, (size_ - covered.height()) / 2), covered), photo_);
}

// The title is made from the section and the short name in the host's branding, read at the time
// of the call.
void titlePatients(EngineShellModel& model, const std::string& section) {
  model.setWindowTitle(windowTitle(model.host().branding().shortName, section));
}

}  // namespace morvanta::ui
