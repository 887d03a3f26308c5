/*
 * Works out the presentation once, at construction, and draws the box, dot and text from that one
 * value, so colour and words agree.
 */
#include "widgets/staleness_banner.h"

#include <QHBoxLayout>
#include <QLabel>

#include "theming/theme.h"
#include "widgets/icons.h"
#include "widgets/kit.h"

namespace morvanta::inline ui {

// Escalating needs a reading: with none, the empty optional goes to presentStaleness whatever the
// flag says.
StalenessBanner::StalenessBanner(const std::optional<Staleness>& staleness, bool escalate, QWidget* parent)
    : QFrame(parent),
      shown_(presentStaleness(escalate && staleness ? std::optional(staleness->escalated()) : staleness)) {
  setObjectName("stalenessBanner");
  // Selecting by object name keeps the border and tint off the labels inside.
  setStyleSheet("QFrame#stalenessBanner { background: " + rgbaOf(shown_.colour, 0.12) + "; border: 1px solid " +
                hexOf(shown_.colour) + "; border-radius: 8px; }");
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 8, 12, 8);
  row->setSpacing(8);
  row->addWidget(iconLabel(Icon::of(Mark::dot), qColour(shown_.colour), 12));
  auto* text = new QLabel(QString::fromStdString(shown_.label + " \u00B7 " + shown_.detail));
  text->setObjectName("staleness.text");
  text->setTextFormat(Qt::PlainText);
  text->setWordWrap(true);
  text->setStyleSheet("color: " + hexOf(colour::ink) + "; border: none; background: transparent;");
  row->addWidget(text, 1);
}

}  // namespace morvanta::ui
