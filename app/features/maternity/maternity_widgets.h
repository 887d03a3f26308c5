#pragma once

// The small pieces the maternity screens are built of: a line of record
// text, a woman's person line of the worklists and the state of labour.
#include <QLabel>
#include <QString>

#include <string>

#include "features/maternity/maternity_lines.h"
#include "maternity/maternity_service.h"

namespace morvanta::inline ui {
class Pill;
}  // namespace morvanta::ui

namespace morvanta::inline maternity {

// Record text, shown as plain text and wrapped.
QLabel* maternityText(const std::string& text, const QString& style = {}, const QString& key = {});

// The name in semi-bold cut with an ellipsis, the hospital number, and the
// age in small grey text.
QWidget* personLine(const PregnancyItem& item);

// The state of labour as a pill: red past the action line or with the fetal
// heart outside its band, amber past the alert line, else green.
Pill* labourPill(const LabourState& state);

}  // namespace morvanta::maternity
