/*
 * Builds one feedback form in three shapes and sends what it holds through the model. The
 * constructor lays out the kind, category and text for every mode, and adds the patient picker,
 * name and phone number only for a patient or visitor. The controls keep kind_, category_ and
 * patient_ up to date as they are used, while the text boxes are read only when save() runs.
 * save() copies everything into a task for sendSoon, and only the anonymous branch of that task
 * returns a receipt.
 */
#include "features/feedback/feedback_dialog.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "features/feedback/engine_feedback_model.h"
#include "support/plain_widgets.h"
#include "widgets/components.h"
#include "widgets/kit.h"
#include "widgets/patient_picker.h"
#include "theming/theme.h"

namespace morvanta::inline feedback {
namespace {

// The switch has no default, so a compiler that checks enum switches can point out a mode added
// later. The named mode breaks out to the return below it.
QString titleOf(FeedbackMode mode) {
  switch (mode) {
    case FeedbackMode::patient:
      return "Record for a patient or visitor";
    case FeedbackMode::anonymous:
      return "Speak up anonymously";
    case FeedbackMode::named:
      break;
  }
  return "A complaint or a suggestion";
}

// An empty note means there is nothing to explain, and the constructor then adds no label at all.
QString noteOf(FeedbackMode mode) {
  switch (mode) {
    case FeedbackMode::patient:
      return "Write it in their words. Leave a phone number if they want to be called with the answer; without one "
             "there is no way to answer them.";
    case FeedbackMode::anonymous:
      return "Nobody, not the manager or Morvanta, can tell who sent this. You will be given a code to read the "
             "answer with; it is shown once.";
    case FeedbackMode::named:
      break;
  }
  return {};
}

// The field is made without a parent; the layout it is added to gives it one, and with that an
// owner.
QLineEdit* lineField(const char* key) {
  auto* edit = new QLineEdit;
  edit->setObjectName(key);
  return edit;
}

}  // namespace

// The category starts as "care" for a patient or visitor and as "work" otherwise, because the
// patient list leaves "work" out. categories_ is filled here once and does not change afterwards,
// so the combo box and the check on the preset use the same list.
FeedbackDialog::FeedbackDialog(FeedbackMode mode, EngineFeedbackModel& model, OnReceipt onReceipt, QWidget* parent)
    : RefusalFormDialog(titleOf(mode), "feedback", kWidth, std::move(onReceipt), parent),
      mode_(mode),
      model_(model),
      category_(mode == FeedbackMode::patient ? "care" : "work"),
      categories_(feedbackCategories(mode)) {
  QVBoxLayout* f = form();
  if (const QString note = noteOf(mode); !note.isEmpty()) {
    QLabel* l = plainLabel(note, "feedback.note");
    l->setWordWrap(true);
    l->setStyleSheet("color: " + hexOf(status::slate) + ";");
    f->addWidget(l);
  }

  std::vector<std::pair<std::string, QString>> kinds;
  for (const FeedbackChoice& k : FeedbackService::kinds()) kinds.emplace_back(k.key, QString::fromStdString(k.label));
  kindBox_ = new SegmentedControl(std::move(kinds));
  kindBox_->setObjectName("feedback.kind");
  // Until the first change is signalled, kind_ keeps its initial "complaint".
  connect(kindBox_, &SegmentedControl::changed, this, [this](const std::string& kind) { kind_ = kind; });
  auto* kindRow = new QWidget;
  auto* kindLine = new QHBoxLayout(kindRow);
  kindLine->setContentsMargins(0, 0, 0, 0);
  kindLine->addWidget(kindBox_);
  kindLine->addStretch(1);
  f->addWidget(kindRow);

  categoryBox_ = new QComboBox;
  categoryBox_->setObjectName("feedback.category");
  for (const FeedbackChoice& c : categories_) categoryBox_->addItem(qs(c.label), qs(c.key));
  // The preset is checked against the list, so category_ names an entry on offer: "care" stays if
  // the list has it, otherwise the first key is taken. With an empty list it becomes an empty
  // string.
  category_ = shownCategory(categories_, category_);
  categoryBox_->setCurrentIndex(categoryBox_->findData(qs(category_)));
  // activated fires when the user chooses, not when setCurrentIndex is called above, which is why
  // category_ is set in code first.
  connect(categoryBox_, &QComboBox::activated, this, [this](int index) {
    if (index >= 0) category_ = categoryBox_->itemData(index).toString().toStdString();
  });
  f->addWidget(field("About", categoryBox_, "category"));

  if (mode == FeedbackMode::patient) {
    EngineFeedbackModel* m = &model_;
    picker_ = new PatientPicker([m](const std::string& text) { return m->searchPatients(text); },
                                [this](const std::optional<PatientSummary>& p) {
                                  // The value may be empty, which means nobody is picked. patient_
                                  // is stored before showPatient() runs, because that method
                                  // decides what to show from patient_ alone.
                                  patient_ = p;
                                  showPatient();
                                },
                                std::nullopt,
                                PatientPicker::Look{.prefix = "feedback",
                                                    .listHeight = 260,
                                                    .result = "result",
                                                    .shown = 5,
                                                    .minChars = 2,
                                                    .showPicked = false,
                                                    .noMatch = "No registered patient matches that. If they "
                                                               "are not registered, leave it and write their "
                                                               "name below."});
    connect(picker_, &PatientPicker::reshaped, this, [this] {
      // The window is refitted only while it is on screen; changes during construction need no
      // resizing.
      if (isVisible()) fitToContent();
    });
    pickerField_ = field("The patient, if registered", picker_);
    f->addWidget(pickerField_);

    // This row takes the picker's place once a patient is chosen. showPatient() shows one of the
    // two and hides the other.
    pickedRow_ = new QWidget;
    pickedRow_->setObjectName("feedback.patient");
    auto* pickedLine = new QHBoxLayout(pickedRow_);
    pickedLine->setContentsMargins(0, 4, 0, 4);
    pickedLine_ = plainLabel({}, "feedback.patient.name");
    pickedLine_->setWordWrap(true);
    pickedLine_->setStyleSheet("font-weight: 700;");
    pickedLine->addWidget(pickedLine_, 1);
    QPushButton* change = button(ButtonKind::text, "Change", "feedback.patient.change");
    connect(change, &QPushButton::clicked, this, [this] { picker_->reopen(); });
    pickedLine->addWidget(change);
    f->addWidget(pickedRow_);

    name_ = lineField("feedback.name");
    // The name box is put together by hand instead of with field(), because showPatient() rewrites
    // its label later and needs the pointer in nameLabel_.
    auto* nameBox = new QWidget;
    auto* nameColumn = new QVBoxLayout(nameBox);
    nameColumn->setContentsMargins(0, 0, 0, 0);
    nameColumn->setSpacing(3);
    nameLabel_ = formFieldLabel("Their name");
    nameColumn->addWidget(nameLabel_);
    nameColumn->addWidget(name_);
    nameColumn->addWidget(fieldMessage("from_name", "feedback.name.error"));
    f->addWidget(nameBox);

    contact_ = lineField("feedback.contact");
    // The hint only steers an on-screen keyboard towards digits; it does not filter or check what
    // is typed.
    contact_->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    f->addWidget(field("Phone number to call with the answer (optional)", contact_));
  }

  text_ = new GrowingTextEdit(5, 5);
  text_->setObjectName("feedback.text");
  f->addWidget(field("What it says", text_, "text"));

  finishSending("Send", "feedback.send");
  // Sets the first state of the patient rows, with nobody picked, once all the widgets exist. In
  // the other modes picker_ is null and there are no such rows.
  if (picker_) showPatient();
}

void FeedbackDialog::showPatient() {
  // The patient widgets are all made together or not at all, so this one check covers the picker
  // field and the name label used below.
  if (!pickedRow_) return;
  pickedRow_->setVisible(patient_.has_value());
  pickerField_->setVisible(!patient_);
  if (patient_) pickedLine_->setText(qs(patient_->fullName() + "  ·  " + patient_->hospitalNumber));
  nameLabel_->setText(patient_ ? "Their name, if not the patient" : "Their name");
  if (isVisible()) fitToContent();
}

// Gathers the form on the dialog's side and leaves the engine call to the task. Name, contact and
// patient stay unset outside patient mode.
void FeedbackDialog::save() {
  const std::string category = category_;
  const std::string kind = kind_;
  const std::string text = text_->toPlainText().toStdString();
  std::optional<std::string> name, contact, patientId;
  if (mode_ == FeedbackMode::patient) {
    // A typed name wins over the picked patient, since the person speaking may be a relative. With
    // a blank box and a patient picked, the patient's full name is sent; with neither, no name at
    // all.
    name = recordedName(name_->text().toStdString(), patient_ ? std::optional(patient_->fullName()) : std::nullopt);
    // In patient mode the contact is always set, so a box left blank is passed on as an empty
    // string and not as none.
    contact = contact_->text().toStdString();
    if (patient_) patientId = patient_->patientId;
  }
  // The task captures copies and a plain model pointer and never the dialog, so it reads no widget
  // when it runs. The model has to outlive the task.
  EngineFeedbackModel* model = &model_;
  const FeedbackMode mode = mode_;
  // The task's result is the receipt code, or none in the two modes that have no receipt to hand
  // out.
  sendSoon<FeedbackRefused>([model, mode, category, kind, text, name, contact, patientId]() -> std::optional<std::string> {
    switch (mode) {
      case FeedbackMode::named:
        model->submit(category, kind, text);
        return std::nullopt;
      case FeedbackMode::patient:
        model->record(category, contact, name, kind, patientId, text);
        return std::nullopt;
      case FeedbackMode::anonymous:
        break;
    }
    // Only category, kind and text go along; the name, contact and patient captured above are not
    // used on this path.
    return model->submitAnonymously(category, kind, text);
  });
}

FeedbackDialog* showFeedbackDialog(QWidget* parent, FeedbackMode mode, EngineFeedbackModel& model,
                                   FeedbackDialog::OnReceipt onReceipt, std::function<void(bool)> answer) {
  auto* dialog = new FeedbackDialog(mode, model, std::move(onReceipt), parent);
  // Being accepted is not enough for a true answer: done() must hold as well.
  return openAnswering(dialog, std::move(answer), [](FeedbackDialog& d, bool accepted) { return accepted && d.done(); });
}

}  // namespace morvanta::feedback
