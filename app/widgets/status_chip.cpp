/*
 * Draws a status label as a pill whose tint and text colour both derive from the one colour passed
 * in.
 */
#include "widgets/status_chip.h"

#include "theming/theme.h"
#include "widgets/component_rules.h"
#include "widgets/kit.h"

namespace morvanta::inline ui {

QueueStatusChip::QueueStatusChip(const QString& label, Argb colour, QWidget* parent) : QLabel(label, parent) {
  setObjectName("queueStatusChip");
  setTextFormat(Qt::PlainText);
  setAlignment(Qt::AlignCenter);
  setStyleSheet(QString("background: %1; color: %2; border-radius: 10px; padding: 2px 8px; font-size: 12px;"
                        " font-weight: 600;")
                    .arg(rgbaOf(colour, 0.14), hexOf(darkened(colour))));
  // Maximum keeps the pill at its text's width when the layout has room to spare.
  setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

}  // namespace morvanta::ui
