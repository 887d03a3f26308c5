#pragma once

// A line of a screen's list: two lines of text at the left, pills and
// buttons at the right; on a narrow window the right part goes under the
// text.
#include <QString>

#include <string>
#include <vector>

#include "widgets/component_rules.h"

class QBoxLayout;
class QWidget;

namespace morvanta::inline ui {

// Given `into`, the line is put there before its parts are built into it: a
// part with a style of its own is styled again, whole, at every move to a new
// parent, and built in place each part is styled once.
QWidget* listLine(const std::string& key, const QString& first, const QString& second, std::vector<QWidget*> ends,
                  bool narrow, QBoxLayout* into = nullptr);
// A pill in a holder named by the key, so a test finds it.
QWidget* pillHolder(const PillLook& look, const std::string& key);
// The widgets one under the other, without margins.
QWidget* stackedColumn(std::vector<QWidget*> parts);

}  // namespace morvanta::ui
