#pragma once

// The parts of a page and a dialog that every area builds with: the page
// that scrolls, the first load's progress, a field's caption and a dialog's
// error line, title and buttons, and the one-field question. A dialog opens
// window-modal and answers through its callback when it closes; a dismissal
// answers none. Each closes when the device locks.

#include <QBoxLayout>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QString>

#include <functional>
#include <optional>

namespace morvanta::inline ui {

class PopupDialog;

// A dialog of the window, with the title given.
PopupDialog* titledPopup(QWidget* context, const QString& title);
// A dialog's title line ("dialog.title").
QLabel* dialogTitle(const QString& title);

using TextAnswer = std::function<void(const std::optional<QString>&)>;
// A title, one field (keys "ask.text", "ask.confirm"), "Back" and the
// confirm button. Confirming trims the text; a required blank shows "This
// is required." and keeps the dialog.
PopupDialog* askText(QWidget* context, const QString& confirmLabel, const QString& fieldLabel, const QString& title,
                     TextAnswer answer, bool required = true);

// A screen's page, scrolling in the layout given: the column to fill.
QVBoxLayout* scrollingPage(QBoxLayout* outer);
// The indeterminate progress bar a screen shows until its first load.
QWidget* progressIndicator(const char* name);

// A dialog field's caption, small and grey, above its input.
QLabel* fieldLabel(const QString& text);
// A dialog's error line: red, wrapping, hidden until there is an error.
QLabel* errorLabel(const char* key);
// "Back", which rejects the dialog, and the confirm button ("<area>.back"
// and the key given), at the right of a row added to the column.
struct DialogActions {
  QPushButton* back;
  QPushButton* confirm;
};
DialogActions dialogActions(QDialog* dialog, QBoxLayout* column, const QString& area, const QString& confirmLabel,
                            const QString& confirmKey);

}  // namespace morvanta::ui
