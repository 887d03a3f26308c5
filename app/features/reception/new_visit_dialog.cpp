/*
 * Builds the form for opening a visit in the constructor and keeps the clerk's choices in plain
 * members, which the combo boxes' slots update. openVisit() sends those members, not the boxes'
 * contents, to the model and accepts the dialog only once a visit has come back.
 * showNewVisitDialog() passes the result to the caller. Filling a box before connecting its signal
 * is part of the design, since the members get their starting values separately.
 */
#include "features/reception/new_visit_dialog.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "engine_link/engine_loop.h"
#include "features/reception/engine_reception_model.h"
#include "features/reception/reception_widgets.h"
#include "support/plain_widgets.h"
#include "theming/theme.h"
#include "visits/visit_vocabulary.h"
#include "widgets/components.h"
#include "widgets/page_parts.h"

namespace morvanta::inline reception {

// Either part of the stay may be missing and has its own fallback. With neither, the text starts
// "<name> is on a ward, bed not named."
std::string onTheWardWarning(const std::string& patientName, const AdmissionItem& stay) {
  return patientName + " is on " + (stay.ward ? stay.ward->name : std::string("a ward")) + ", bed " +
         (stay.bed ? stay.bed->label : std::string("not named")) +
         ". The doctor sees them on the stay's own visit, from the ward chart; a visit opened here is another "
         "visit, queued and billed on its own.";
}

NewVisitDialog::NewVisitDialog(EngineReceptionModel& model, std::string patientId, const QString& patientName,
                               QWidget* parent)
    : PopupDialog(parent), model_(model), patientId_(std::move(patientId)) {
  setObjectName("visit.dialog");
  setWindowTitle("New visit for " + patientName);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 20, 24, 16);
  column->setSpacing(8);
  QLabel* title = plainLabel(windowTitle(), "visit.title");
  setTextStyle(title, "title");
  title->setWordWrap(true);
  title->setFixedWidth(440);
  column->addWidget(title);

  // A patient on a ward is seen on the stay's own visit; a visit opened here
  // is another one, queued and billed on its own.
  if (const std::optional<AdmissionItem> stay = model_.openStayOf(patientId_)) {
    QLabel* onWard = plainLabel(qs(onTheWardWarning(patientName.toStdString(), *stay)), "visit.onWard");
    onWard->setWordWrap(true);
    onWard->setFixedWidth(440);
    onWard->setStyleSheet("color: " + hexOf(colour::amberDeep) + "; font-weight: 600;");
    column->addWidget(onWard);
  }

  column->addWidget(fieldLabel("Visit type"));
  typeBox_ = new QComboBox;
  typeBox_->setObjectName("visit.type");
  for (const auto& [code, label] : visitTypeLabels()) typeBox_->addItem(qs(label), qs(code));
  // Connected after the fill, because adding the first item makes it current and would emit the
  // signal. showPriority() would then use priorityBox_, which is not created until further down.
  connect(typeBox_, &QComboBox::currentIndexChanged, this, [this](int index) {
    const QString code = typeBox_->itemData(index).toString();
    // An index of -1 has no data and gives an empty code, which falls back to the member's own
    // default.
    type_ = code.isEmpty() ? "outpatient" : code.toStdString();
    showPriority();
  });
  column->addWidget(typeBox_);

  const std::vector<QueueDepartment> departments = model_.departments();
  if (departments.empty()) {
    QLabel* none = plainLabel(kNoDepartmentsText, "visit.noDepartments");
    none->setWordWrap(true);
    none->setFixedWidth(440);
    column->addWidget(none);
  } else {
    // Set by hand to match the first item, which the box selects while it is being filled, before
    // the slot below is connected. With no departments it stays empty and departmentBox_ stays
    // null.
    department_ = departments.front().code;
    column->addWidget(fieldLabel("Send to department"));
    departmentBox_ = new QComboBox;
    departmentBox_->setObjectName("visit.department");
    for (const QueueDepartment& d : departments) departmentBox_->addItem(qs(d.name), qs(d.code));
    connect(departmentBox_, &QComboBox::currentIndexChanged, this, [this](int index) {
      department_ = departmentBox_->itemData(index).toString().toStdString();
    });
    column->addWidget(departmentBox_);
  }

  column->addWidget(fieldLabel("Queue priority"));
  priorityBox_ = new QComboBox;
  priorityBox_->setObjectName("visit.priority");
  priorityBox_->addItem("Standard", "standard");
  priorityBox_->addItem("Urgent", "urgent");
  priorityBox_->addItem("Emergency", "emergency");
  // activated is emitted for the clerk's own choice, not for setCurrentIndex(). With
  // currentIndexChanged, showPriority() would overwrite the kept choice: after Urgent, switching
  // the type to emergency shows Emergency while priority_ stays "urgent", so switching back shows
  // Urgent again.
  connect(priorityBox_, &QComboBox::activated, this, [this](int index) {
    const QString value = priorityBox_->itemData(index).toString();
    priority_ = value.isEmpty() ? "standard" : value.toStdString();
  });
  column->addWidget(priorityBox_);

  QLabel* note = plainLabel(
      "A ticket is taken from the facility's block when the visit is saved; the patient joins the department's "
      "queue at once.",
      "visit.note");
  note->setWordWrap(true);
  note->setFixedWidth(440);
  note->setStyleSheet("color: " + hexOf(colour::muted) + "; font-size: 12px;");
  column->addWidget(note);
  error_ = errorLabel("visit.error");
  error_->setFixedWidth(440);
  column->addWidget(error_);

  const DialogActions actions = dialogActions(this, column, "visit", "Open visit", "visit.open");
  back_ = actions.back;
  open_ = actions.confirm;
  // Without a department there is no queue to join, so the visit cannot be opened.
  open_->setEnabled(!departments.empty());
  connect(open_, &QPushButton::clicked, this, &NewVisitDialog::openVisit);
}

void NewVisitDialog::showPriority() {
  // An emergency visit is always queued as one; the choice kept is shown
  // again when the type changes back.
  const bool emergency = type_ == "emergency";
  priorityBox_->setEnabled(!emergency);
  // Only the box changes; priority_ keeps the clerk's choice.
  priorityBox_->setCurrentIndex(priorityBox_->findData(qs(emergency ? std::string("emergency") : priority_)));
}

void NewVisitDialog::openVisit() {
  if (!department_) {
    error_->setText("Choose the department to send the patient to.");
    error_->show();
    return;
  }
  // Both buttons are off during the write, so it cannot be started twice or left halfway from
  // them.
  back_->setEnabled(false);
  open_->setEnabled(false);
  error_->hide();
  const std::optional<QString> failure = attemptWrite([&] {
    // For an emergency visit the priority sent is still the kept choice; the type is what marks it
    // as an emergency.
    opened_ = model_.openVisit(
        {.patientId = patientId_, .departmentCode = *department_, .type = type_, .priority = priority_});
  });
  back_->setEnabled(true);
  open_->setEnabled(true);
  // opened_ is assigned only when the model returns a visit. If it is still empty the write
  // failed, and the dialog stays open with the choices intact and the failure's text shown.
  if (opened_) {
    accept();
    return;
  }
  error_->setText(*failure);
  error_->show();
}

NewVisitDialog* showNewVisitDialog(QWidget* context, EngineReceptionModel& model, const std::string& patientId,
                                   const QString& patientName,
                                   std::function<void(const std::optional<OpenedVisit>&)> done) {
  auto* dialog = new NewVisitDialog(model, patientId, patientName, context);
  // The callback reads the result from the dialog itself, so the dialog must still exist when it
  // runs. An empty done is allowed.
  openModal(dialog, [dialog, done] {
    if (done) done(dialog->opened());
  });
  return dialog;
}

}  // namespace morvanta::reception
