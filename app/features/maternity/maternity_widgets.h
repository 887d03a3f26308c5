#pragma once

// The small pieces the maternity screens are built of: a line of record
// text, and a woman's person line of the worklists.
#include <QLabel>
#include <QString>

#include <string>

#include "maternity/maternity_service.h"

namespace morvanta {

// Record text, shown as plain text and wrapped.
QLabel* maternityText(const std::string& text, const QString& style = {}, const QString& key = {});

// The name in semi-bold cut with an ellipsis, the hospital number, and the
// age in small grey text.
QWidget* personLine(const PregnancyItem& item);

}  // namespace morvanta
