#pragma once

// Small pieces the screens build their pages from.

#include <QString>

#include <string>
#include <vector>

class QLabel;
class QLayout;
class QWidget;

namespace morvanta {

inline QString qs(const std::string& text) { return QString::fromStdString(text); }

// A label that shows its text as it is, never as rich text.
QLabel* plainLabel(const QString& text, const char* objectName = nullptr);

// The parts one under another, without margins.
QWidget* stackedWidgets(const std::vector<QWidget*>& parts, int spacing);

// Empties a layout: its widgets leave the widget tree at once and are deleted
// once the event that led here is done; nested layouts are emptied too. A
// focus inside them goes to the layout's widget, never on to another field.
void clearLayout(QLayout* layout);

}  // namespace morvanta
