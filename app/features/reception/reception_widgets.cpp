/*
 * Builds the modal dialogs shared by the reception screens and turns a throwing write into a
 * sentence to show. Both dialogs are laid out from plain data, handed to openModal and returned to
 * the caller. The send dialog keeps its answer in a shared optional that a department button fills
 * just before it accepts, so the closing callback reads either a code or nothing. attemptWrite
 * stands apart from the dialogs and lets callers treat a failed write as a value.
 */
#include "features/reception/reception_widgets.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QProgressBar>
#include <QScrollArea>
#include <QPushButton>
#include <QVBoxLayout>

#include "engine_link/engine_loop.h"
#include "core/format.h"
#include "features/reception/engine_reception_model.h"
#include "support/plain_widgets.h"
#include "theming/theme.h"
#include "widgets/component_rules.h"
#include "widgets/components.h"
#include "widgets/kit.h"
#include "widgets/page_parts.h"

namespace morvanta::inline reception {

const char* const kNoDepartmentsText =
    "The facility has not set its queue departments yet. Ask the facility manager to add them under Settings in "
    "the portal, then sync.";

// The call runs at once on the caller's thread of control, and no exception leaves this function.
// An empty result means the call returned normally, so callers may dereference the result once
// they know it did not.
std::optional<QString> attemptWrite(const std::function<void()>& call) {
  try {
    call();
  } catch (const Refused& refused) {
    // A refusal carries wording fit for the user, so it goes out without the prefix. This handler
    // has to stand before the catch-all, which would otherwise take refusals too.
    return qs(refused.what());
  } catch (...) {
    // std::current_exception() holds the cause only while the handler runs, so the text is made
    // here and not by the caller.
    return qs("Something went wrong: " + failureText(std::current_exception()));
  }
  return std::nullopt;
}

PopupDialog* showDrillDialog(QWidget* context, const DrillDown& drill, const char* name) {
  PopupDialog* dialog = titledPopup(context, qs(drill.title));
  dialog->setObjectName(name);
  dialog->setFixedWidth(560);
  auto* column = new QVBoxLayout(dialog);
  column->setContentsMargins(24, 20, 24, 16);
  column->addWidget(dialogTitle(qs(drill.title)));
  // The empty text appears only for a drill without entries; the loop below then adds nothing.
  if (drill.entries.empty()) column->addWidget(plainLabel(qs(drill.emptyText), "history.empty"));
  for (const DrillEntry& e : drill.entries) {
    auto* line = new QHBoxLayout;
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    QLabel* t = plainLabel(qs(e.title), "history.entry");
    t->setFont(monoFont(12));
    QLabel* detail = plainLabel(qs(e.detail), "history.detail");
    detail->setStyleSheet("color: " + hexOf(colour::muted) + "; font-size: 12px;");
    texts->addWidget(t);
    texts->addWidget(detail);
    // The stretch of 1 gives the texts all the spare width, which pushes the time to the right
    // edge. An entry without a time simply has no label there.
    line->addLayout(texts, 1);
    if (e.time) line->addWidget(plainLabel(qs(formatShortDate(*e.time) + ", " + formatClock(*e.time)), "history.time"));
    column->addLayout(line);
  }
  auto* actions = new QHBoxLayout;
  actions->addStretch(1);
  QPushButton* close = button(ButtonKind::filled, "Close", "history.close");
  QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
  actions->addWidget(close);
  column->addLayout(actions);
  openModal(dialog, {});
  return dialog;
}

// Shows one button for each department, or the text about missing departments and a lone Close
// button when there are none. Back and Close both reject, which leaves the result empty.
PopupDialog* showSendDialog(QWidget* context, EngineReceptionModel& model, const QString& patientName,
                            DepartmentAnswer answer, const std::optional<std::string>& current,
                            const QString& warning) {
  const std::vector<QueueDepartment> departments = model.departments();
  // Shared because the click handlers and the closing callback both outlive this function's
  // locals. It starts empty, so any way of closing other than a department click answers none.
  auto result = std::make_shared<std::optional<std::string>>();
  PopupDialog* dialog =
      titledPopup(context, departments.empty() ? QString("No departments set up") : "Send " + patientName + " to\u2026");
  auto* column = new QVBoxLayout(dialog);
  column->setContentsMargins(24, 20, 24, 16);
  column->setSpacing(8);
  column->addWidget(dialogTitle(dialog->windowTitle()));
  if (!warning.isEmpty()) {
    QLabel* said = plainLabel(warning, "send.warning");
    said->setWordWrap(true);
    said->setMaximumWidth(420);
    said->setStyleSheet("color: " + hexOf(colour::amberDeep) + "; font-weight: 600;");
    column->addWidget(said);
  }
  auto* actions = new QHBoxLayout;
  actions->addStretch(1);
  if (departments.empty()) {
    QLabel* text = plainLabel(kNoDepartmentsText, "send.none");
    text->setWordWrap(true);
    text->setMaximumWidth(420);
    column->addWidget(text);
    QPushButton* close = button(ButtonKind::filled, "Close", "send.close");
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
    actions->addWidget(close);
  } else {
    for (const QueueDepartment& d : departments) {
      // With current set to "lab", the row whose code is "lab" is disabled and reads "current" in
      // place of its code. Without a current department no row matches and all can be picked.
      const bool isCurrent = current && *current == d.code;
      auto* option = new QPushButton;
      option->setObjectName(qs("send.department." + d.code));
      option->setFlat(true);
      option->setEnabled(!isCurrent);
      option->setMinimumWidth(360);
      option->setStyleSheet(
          "QPushButton { text-align: left; border: none; border-radius: 8px; padding: 8px 10px; }"
          "QPushButton:hover { background: " + hexOf(colour::wash) + "; }");
      auto* row = new QHBoxLayout(option);
      row->setContentsMargins(10, 6, 10, 6);
      QLabel* name = plainLabel(qs(d.name), "send.name");
      QLabel* code = plainLabel(isCurrent ? QString("current") : qs(d.code), "send.code");
      // The labels lie on top of the button, so without this a press on the words would go to the
      // label and not to the button.
      name->setAttribute(Qt::WA_TransparentForMouseEvents);
      code->setAttribute(Qt::WA_TransparentForMouseEvents);
      name->setStyleSheet(isCurrent ? "color: " + hexOf(colour::faint) + ";" : "color: " + hexOf(colour::ink) + "; font-weight: 600;");
      code->setStyleSheet("color: " + hexOf(colour::faint) + "; font-size: 12px;");
      row->addWidget(name, 1);
      row->addWidget(code);
      option->setMinimumHeight(36);
      // A copy, since d refers into the local list, which is gone by the time a click arrives.
      const std::string chosen = d.code;
      // The code must be stored before accept(), because closing is what leads to the callback
      // that reads it.
      QObject::connect(option, &QPushButton::clicked, dialog, [dialog, result, chosen] {
        *result = chosen;
        dialog->accept();
      });
      column->addWidget(option);
    }
    QPushButton* back = button(ButtonKind::text, "Back", "send.back");
    QObject::connect(back, &QPushButton::clicked, dialog, &QDialog::reject);
    actions->addWidget(back);
  }
  column->addLayout(actions);
  openModal(dialog, [result, answer] {
    if (answer) answer(*result);
  });
  return dialog;
}

}  // namespace morvanta::reception
