#pragma once

// The pieces the reception screens share: the dialog that sends a patient on
// to a department and the drill-down dialog. Dialogs open
// window-modal and answer through their callback when they close; a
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

namespace morvanta::inline ui {
class PopupDialog;
}  // namespace morvanta::ui

namespace morvanta::inline reception {

class EngineReceptionModel;

using DepartmentAnswer = std::function<void(const std::optional<std::string>&)>;
// The facility's departments to choose from, the current one greyed; the
// chosen code, or none. A warning, when given, stands above the choices.
PopupDialog* showSendDialog(QWidget* context, EngineReceptionModel& model, const QString& patientName,
                            DepartmentAnswer answer, const std::optional<std::string>& current = std::nullopt,
                            const QString& warning = {});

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

}  // namespace morvanta::reception
