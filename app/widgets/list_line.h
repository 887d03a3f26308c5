#pragma once

// A line of a screen's list: two lines of text at the left, pills and
// buttons at the right; on a narrow window the right part goes under the
// text.
#include <QString>

#include <string>
#include <vector>

#include "widgets/component_rules.h"

class QWidget;

namespace morvanta::inline ui {

QWidget* listLine(const std::string& key, const QString& first, const QString& second, std::vector<QWidget*> ends,
                  bool narrow);
// A pill in a holder named by the key, so a test finds it.
QWidget* pillHolder(const PillLook& look, const std::string& key);
// The widgets one under the other, without margins.
QWidget* stackedColumn(std::vector<QWidget*> parts);

}  // namespace morvanta::ui
