#pragma once

// A line of a list: its texts stacked at the left, what acts on it at the
// right, wrapping under each other on a narrow window; and the lines of a
// section, one under another.
#include <QString>

#include <vector>

class QLabel;
class QVBoxLayout;
class QWidget;

namespace morvanta::inline ui {

class FlowLayout;

struct RecordLine {
  QWidget* row;
  QVBoxLayout* texts;
  FlowLayout* trailing;
};
RecordLine recordLine(const QString& key);

QWidget* stackedLines(const std::vector<QWidget*>& lines, int spacing = 10);

// The control at its natural width, at the start of its row.
QWidget* atStart(QWidget* control);

// Plain text that wraps, in the style sheet's look.
QLabel* wrappedText(const QString& text, const char* key, const QString& style);

}  // namespace morvanta::ui
