/*
 * Shows an amount in kobo as formatted text on a label. The colour follows from the amount and the
 * two colours given at construction, and applyStyle writes it into the style sheet.
 */
#include "widgets/naira_text.h"

#include "core/format.h"
#include "theming/theme.h"
#include "widgets/component_rules.h"
#include "widgets/kit.h"

namespace morvanta::inline ui {

NairaText::NairaText(std::int64_t kobo, int pixelSize, int weight, std::optional<Argb> colour,
                     std::optional<Argb> negativeColour, Qt::Alignment alignment, QWidget* parent)
    : QLabel(QString::fromStdString(formatNaira(kobo)), parent),
      pixelSize_(pixelSize),
      weight_(weight),
      base_(colour),
      negative_(negativeColour),
      colour_(amountColour(kobo, colour, negativeColour)) {
  setObjectName("nairaText");
  setTextFormat(Qt::PlainText);
  setAlignment(alignment | Qt::AlignVCenter);
  setFont(tabularFont(pixelSize, weight));
  applyStyle();
}

void NairaText::setKobo(std::int64_t kobo) {
  setText(QString::fromStdString(formatNaira(kobo)));
  // Chosen from base_ and negative_, not from the colour on show, so an amount back above zero
  // finds its base colour again.
  const Argb next = amountColour(kobo, base_, negative_);
  if (next == colour_) return;
  colour_ = next;
  applyStyle();
}

// Setting a sheet replaces the former one whole, so size and weight are written again with the
// colour.
void NairaText::applyStyle() {
  setStyleSheet("QLabel { color: " + hexOf(colour_) + "; font-family: \"JetBrains Mono\"; font-size: " +
                QString::number(pixelSize_) + "px; font-weight: " + QString::number(weight_) + "; }");
}

}  // namespace morvanta::ui
