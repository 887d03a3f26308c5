#pragma once

// The pieces every reception screen shares: the status chip, the one-field
// question and the dialog that sends a patient on to a department. Dialogs
// open window-modal and answer through their callback when they close; a
// dismissal answers none. Each closes when the device locks.

#include <QDialog>
#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QString>

#include <functional>
#include <optional>
#include <string>

#include "host/facility_branding.h"
#include "shell/drill_down.h"
#include "widgets/kit.h"

namespace morvanta {

class EngineReceptionModel;
class PopupDialog;

// The colour's label on its 14% tint, the text 35% toward black.
class QueueStatusChip : public QLabel {
  Q_OBJECT
 public:
  QueueStatusChip(const QString& label, Argb colour, QWidget* parent = nullptr);
};

using TextAnswer = std::function<void(const std::optional<QString>&)>;
// A title, one field (keys "ask.text", "ask.confirm"), "Back" and the
// confirm button. Confirming trims the text; a required blank shows "This
// is required." and keeps the dialog.
PopupDialog* askText(QWidget* context, const QString& confirmLabel, const QString& fieldLabel, const QString& title,
                     TextAnswer answer, bool required = true);

using DepartmentAnswer = std::function<void(const std::optional<std::string>&)>;
// The facility's departments to choose from, the current one greyed; the
// chosen code, or none. A warning, when given, stands above the choices.
PopupDialog* showSendDialog(QWidget* context, EngineReceptionModel& model, const QString& patientName,
                            DepartmentAnswer answer, const std::optional<std::string>& current = std::nullopt,
                            const QString& warning = {});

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

// A drill-down as a dialog about 560 pixels wide: its lines (title in the
// fixed-width face, detail under it, the time at the right) or its empty
// text, and "Close".
PopupDialog* showDrillDialog(QWidget* context, const DrillDown& drill, const char* name);

// Runs a write: none when it went through, else the sentence to show: a
// refusal's own, or "Something went wrong: " and the cause.
std::optional<QString> attemptWrite(const std::function<void()>& call);

// "No departments set up": the text every department chooser shows without
// the setting.
extern const char* const kNoDepartmentsText;

}  // namespace morvanta
