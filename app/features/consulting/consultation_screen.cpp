/*
 * Shows one visit's consultation as a page: header, patient and summary on one side, note form,
 * notes, vitals, orders and results on the other. The constructor builds the lasting frame once.
 * Data then flows one way: a change in the model schedules a reload, which reads everything into
 * locals, moves it into the members and calls redraw. Redraw compares each region's inputs with
 * those it was last drawn from and rebuilds only where they differ, while the note form stays in
 * place so typed text survives. User actions call the model, check that the page still exists,
 * show the error or message and usually reload. Unsaved note text is handed to the model on
 * destruction and taken back by the next page that the same user opens on the visit.
 */
#include "features/consulting/consultation_screen.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>

#include "features/shell/engine_shell_model.h"
#include "navigation/shell_modules.h"
#include "core/format.h"
#include "features/consulting/consultation_ports.h"
#include "features/consulting/consulting_dialogs.h"
#include "features/consulting/consulting_rules.h"
#include "features/consulting/consulting_widgets.h"
#include "features/consulting/engine_consulting_model.h"
#include "features/consulting/foot_messages.h"
#include "features/reception/booking_dialog.h"
#include "features/reception/engine_reception_model.h"
#include "features/reception/reception_rules.h"
#include "registry/patient_text.h"
#include "support/plain_widgets.h"
#include "widgets/component_rules.h"
#include "widgets/components.h"
#include "widgets/kit.h"
#include "widgets/page_parts.h"
#include "widgets/patient_widgets.h"
#include "theming/theme.h"

namespace morvanta::inline consulting {

namespace {

constexpr const char* kRecordView = "consulting.record.view";
constexpr const char* kWrite = "consulting.note.write";

// The keys the header's print actions follow.
std::vector<const char*> printKeys() {
  // Collected from the same list headerOf draws its buttons from, so a print action added there is
  // also compared in redraw without a second list to maintain.
  std::vector<const char*> keys;
  for (const ClinicalPrintAction& a : clinicalPrintActions()) keys.push_back(a.permission);
  return keys;
}

// The keys the panels under the note follow.
std::vector<const char*> panelKeys() {
  // The first four are asked for by the notes, vitals and results panels; the loop adds the one
  // behind each new order button. A key missing here means that a grant changing on its own does
  // not rebuild the panels.
  std::vector<const char*> keys{"consulting.note.amend", "consulting.vitals.record", "consulting.result.release",
                                "laboratory.result.critical_ack"};
  for (const NewOrderButton& b : newOrderButtons()) keys.push_back(b.permission);
  return keys;
}

// The items are reparented to the new widget through its layout, so deleting the returned widget
// deletes them too. The widget itself has no parent until the caller places it in a layout or
// panel.
QWidget* column(std::vector<QWidget*> items, int spacing = 8) {
  auto* w = new QWidget;
  auto* l = new QVBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(spacing);
  for (QWidget* item : items) l->addWidget(item);
  return w;
}

// Starts empty and hidden, so it takes no room in the form until setError gives it a message.
QLabel* fieldError() {
  QLabel* l = plainLabel(QString());
  l->setStyleSheet("color: " + hexOf(colour::redStrong) + "; font-size: 12px;");
  l->setWordWrap(true);
  l->hide();
  return l;
}

// The one route by which this page runs a model command that may be refused. Callers test error on
// the result first and read value only when there is none.
template <class F>
auto attempt(F&& action) {
  auto call = [&] { return action(); };
  return attemptClinical(call);
}

}  // namespace

// The order of construction matters: the note form must exist before the draft is restored into
// it, and both the form and the complete panel must exist before the first redraw can refresh
// their buttons.
ConsultationScreen::ConsultationScreen(EngineShellModel& shell, EngineConsultingModel& model,
                                       EngineReceptionModel& reception, std::string visitId, Actions actions,
                                       ConsultationParts parts, QWidget* parent)
    : QWidget(parent),
      shell_(shell),
      model_(model),
      reception_(reception),
      visitId_(std::move(visitId)),
      actions_(std::move(actions)),
      parts_(parts) {
  setObjectName("consultation");
  // Taken once, at opening. The destructor files the draft under this id rather than asking for
  // the session again, because the session may have ended by the time the page goes.
  if (const std::optional<Session> session = model_.host().session()) author_ = session->userId();
  drafts_ = &model_;
  messages_ = new FootMessages(this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  const EffectivePermissions permissions = model_.host().permissions();
  // Leaving here means content_ is not built and no reload is connected, so a refused user's page
  // reads no patient data. Methods that can still run, such as contentWidth and the destructor,
  // test for the parts that were not made.
  if (!permissions.allows(kRecordView)) {
    outer->addWidget(new PermissionRefused(kRecordView, permissions, "open a consultation."));
    return;
  }
  column_ = scrollingPage(outer);
  page_ = column_->parentWidget();
  // The columns depend on the width of the scrolled page, not of this widget, so its resize events
  // are what applyColumns has to follow.
  page_->installEventFilter(this);

  spinner_ = progressIndicator("consultation.progress");
  column_->addWidget(spinner_, 0, Qt::AlignCenter);
  missing_ = column({plainLabel("This visit is not on this device yet. It may still be syncing.",
                                "consultation.missing"),
                     button(ButtonKind::outlined, "Back to " + actions_.backTo, "consultation.missing.back")});
  connect(missing_->findChild<QPushButton*>("consultation.missing.back"), &QPushButton::clicked, this, [this] {
    if (actions_.back) actions_.back();
  });
  column_->addWidget(missing_);

  content_ = new QWidget;
  auto* inContent = new QVBoxLayout(content_);
  inContent->setContentsMargins(0, 0, 0, 0);
  inContent->setSpacing(16);
  QPushButton* back = button(ButtonKind::text, "\u2190 Back to " + actions_.backTo, "consultation.back");
  connect(back, &QPushButton::clicked, this, [this] {
    // Deferred to the next turn of the event loop, so the button has finished handling its click
    // before the callback runs and possibly takes this page away. Passing this as context drops
    // the call if the page is destroyed first.
    if (actions_.back) QTimer::singleShot(0, this, [this] { actions_.back(); });
  });
  inContent->addWidget(back, 0, Qt::AlignLeft);
  auto* top = new QWidget;
  top_ = new QVBoxLayout(top);
  top_->setContentsMargins(0, 0, 0, 0);
  top_->setSpacing(12);
  inContent->addWidget(top);
  errorLine_ = new ErrorLine;
  errorLine_->setObjectName("consultation.error");
  inContent->addWidget(errorLine_);

  auto* columns = new QWidget;
  columns->setObjectName("consultation.columns");
  // A plain QBoxLayout rather than a vertical or horizontal one, because applyColumns switches its
  // direction as the width changes.
  columns_ = new QBoxLayout(QBoxLayout::TopToBottom, columns);
  columns_->setContentsMargins(0, 0, 0, 0);
  columns_->setSpacing(16);
  left_ = new QWidget;
  left_->setObjectName("consultation.left");
  leftBox_ = new QVBoxLayout(left_);
  leftBox_->setContentsMargins(0, 0, 0, 0);
  leftBox_->setSpacing(16);
  auto* right = new QWidget;
  right->setObjectName("consultation.right");
  auto* rightBox = new QVBoxLayout(right);
  rightBox->setContentsMargins(0, 0, 0, 0);
  rightBox->setSpacing(16);
  noteForm_ = buildNoteForm();
  // Has to follow buildNoteForm, which creates the text fields and the picker that the draft is
  // written into.
  restoreDraft();
  rightBox->addWidget(noteForm_);
  auto* middle = new QWidget;
  middle_ = new QVBoxLayout(middle);
  middle_->setContentsMargins(0, 0, 0, 0);
  middle_->setSpacing(16);
  rightBox->addWidget(middle);
  completePanel_ = buildCompletePanel();
  rightBox->addWidget(completePanel_);
  stayNote_ = greyText("This is the visit of the patient's stay on the ward: what is written and prescribed here "
                       "reaches the ward chart, and the visit closes when the patient is discharged.",
                       "consultation.stayNote");
  stayNote_->setVisible(false);
  rightBox->addWidget(stayNote_);
  rightBox->addStretch(1);
  columns_->addWidget(left_, 0, Qt::AlignTop);
  columns_->addWidget(right, 1);
  inContent->addWidget(columns);
  column_->addWidget(content_);
  column_->addStretch(1);

  // The signal goes to scheduleReload, not to reload itself, so a burst of changes costs one
  // reading of the data.
  reloadOn(&model_, &EngineConsultingModel::changed, this, &ConsultationScreen::scheduleReload);
  // No visit has been read yet, so this first pass only settles which of the spinner, the missing
  // notice and the content is visible.
  redraw();
  // The first reading waits until the constructor has returned, so the page can be placed by its
  // owner before the model is queried.
  QTimer::singleShot(0, this, [this] {
    shell_.setWindowTitle(morvanta::windowTitle(shell_.host().branding().shortName, "Consultation"));
    reload();
  });
}

bool ConsultationScreen::allows(const char* key) const { return model_.host().permissions().allows(key); }

// False while no visit is loaded, so callers that need one must test visit_ as well, as order
// does.
bool ConsultationScreen::finished() const { return visit_ && isFinishedVisit(visit_->status); }

// The width the two columns can really use. With a page 1000 wide and margins of 24 on both sides,
// it gives 952. It is 0 when the record view was refused and no page exists.
int ConsultationScreen::contentWidth() const {
  if (!page_) return 0;
  const QMargins m = column_->contentsMargins();
  return page_->width() - m.left() - m.right();
}

bool ConsultationScreen::eventFilter(QObject* watched, QEvent* event) {
  // Only observes: the event goes on to the base class, so the page still handles its own resize.
  if (watched == page_ && event->type() == QEvent::Resize) applyColumns();
  return QWidget::eventFilter(watched, event);
}

void ConsultationScreen::applyColumns() {
  // The filter is installed before the columns are built, so a resize can arrive when there is
  // nothing to arrange yet.
  if (!columns_) return;
  sideBySide_ = consultationSideBySide(contentWidth());
  if (sideBySide_) {
    columns_->setDirection(QBoxLayout::LeftToRight);
    left_->setFixedWidth(kConsultationLeftWidth);
  } else {
    columns_->setDirection(QBoxLayout::TopToBottom);
    // setFixedWidth pins both the minimum and the maximum, so both have to be released here.
    // Otherwise the left part would keep its narrow width after moving above the note.
    left_->setMinimumWidth(0);
    left_->setMaximumWidth(QWIDGETSIZE_MAX);
  }
}

void ConsultationScreen::scheduleReload() {
  // Three change signals in one turn of the event loop give one reload: the first sets the flag
  // and starts the timer, the other two return here.
  if (reloadPending_) return;
  reloadPending_ = true;
  QTimer::singleShot(0, this, [this] {
    // Cleared before reloading, so a change signalled while the reload runs queues another one and
    // is not lost.
    reloadPending_ = false;
    reload();
  });
}

void ConsultationScreen::reload() {
  // Everything is read into locals first and moved into the members at the end. If a read throws
  // halfway, the members still hold the previous complete set and the page does not mix old and
  // new data.
  guardedReload(this, [&] {
    if (!content_ || !allows(kRecordView)) return;
    ++reloads_;
    // Becomes null if the page is destroyed during the calls below, which is tested before the
    // members are written.
    QPointer<ConsultationScreen> alive(this);
    std::optional<Visit> visit = model_.visit(visitId_);
    if (!visit) {
      // Ends the loading state but leaves visit_ as it was. The missing notice therefore appears
      // only when no earlier reload found the visit; a page that already shows one goes on showing
      // it.
      loading_ = false;
      redraw();
      return;
    }
    // Refers into the local visit, so it must not be used after that visit has been moved into
    // visit_ further down.
    const std::string& patientId = visit->patientId;
    std::optional<PatientSummary> patient = model_.patient(patientId);
    ClinicalSummary summary = model_.clinicalSummary(patientId);
    std::vector<NoteWithHistory> notes = model_.notesOfVisit(visitId_);
    std::vector<ClinicalOrder> orders = model_.ordersOfVisit(visitId_);
    std::map<std::string, OrderProgress> progress = model_.orderProgress(orders);
    std::vector<Vital> vitals = model_.vitalsTrend(patientId);
    std::vector<std::string> templates = model_.noteTemplates();
    const bool billable = model_.isBillable(visitId_);
    std::map<std::string, std::string> names = model_.staffNames();
    std::vector<ResultRequest> lab, imaging;
    // The results part is optional. Without it both lists stay empty and resultsPanel shows its
    // placeholder lines.
    if (parts_.results) {
      lab = parts_.results->requestsOf("lab", patientId);
      imaging = parts_.results->requestsOf("imaging", patientId);
    }
    std::set<std::string> shared = model_.sharedResults(patientId);
    // Reached only once the visit is found, so opening one that is not on the device logs no read.
    // The flag is raised before the call, so a reload set off by the logging itself cannot log
    // again.
    if (!readLogged_) {
      // Once per opening, however often the screen reloads.
      readLogged_ = true;
      model_.recordRead(patientId, "full", visitId_);
    }
    if (!alive) return;
    visit_ = std::move(visit);
    patient_ = std::move(patient);
    summary_ = std::move(summary);
    notes_ = std::move(notes);
    orders_ = std::move(orders);
    orderProgress_ = std::move(progress);
    vitals_ = std::move(vitals);
    templates_ = std::move(templates);
    billable_ = billable;
    staffNames_ = std::move(names);
    labRequests_ = std::move(lab);
    imagingRequests_ = std::move(imaging);
    shared_ = std::move(shared);
    loading_ = false;
    redraw();
  });
}

// Takes the outcome of every note, completion or order command, and an empty error clears what the
// last one left. The message goes to the line at the top, while field messages go under the
// section with the same key, or to the picker for "diagnoses". A field without a message has its
// label emptied and hidden.
void ConsultationScreen::setError(const std::optional<BillingError>& error) {
  error_ = error;
  errorLine_->setError(error_ ? std::optional<QString>(qs(error_->message)) : std::nullopt);
  for (const auto& [key, label] : sectionErrors_) {
    const std::optional<std::string> message = error_ ? error_->field(key) : std::nullopt;
    label->setText(message ? qs(*message) : QString());
    label->setVisible(message.has_value());
  }
  // There is no picker when the user may not code diagnoses; the general error line still shows
  // the message.
  if (picker_) {
    const std::optional<std::string> message = error_ ? error_->field("diagnoses") : std::nullopt;
    picker_->setError(message ? std::optional<QString>(qs(*message)) : std::nullopt);
  }
}

// --- The note form ---

QWidget* ConsultationScreen::buildNoteForm() {
  // Called once from the constructor and not from redraw. Later reloads only refresh its hint,
  // chooser and button, which keeps the author's text and cursor untouched.
  auto* body = new QWidget;
  auto* box = new QVBoxLayout(body);
  box->setContentsMargins(0, 0, 0, 0);
  box->setSpacing(8);
  billableHint_ = plainLabel(
      "This consultation is billable, so it needs at least one ICD-10 diagnosis. Free text may stand beside a code, "
      "never instead of one.",
      "note.billableHint");
  billableHint_->setWordWrap(true);
  billableHint_->setStyleSheet("color: " + hexOf(colour::muted) + ";");
  box->addWidget(billableHint_);
  for (const NoteSection& s : noteSections()) {
    const bool freeText = std::string(s.key) == "free_text";
    const QString label = freeText ? QString("Free text (kept as typed)") : QString(s.label);
    box->addWidget(plainLabel(label));
    auto* edit = new GrowingTextEdit(freeText ? 3 : 2, freeText ? 3 : 2);
    edit->setObjectName(qs(std::string("note.") + s.key));
    box->addWidget(edit);
    QLabel* error = fieldError();
    error->setObjectName(qs(std::string("note.") + s.key + ".error"));
    box->addWidget(error);
    // The section key ties the parts together: saveNote looks fields up by it, setError matches
    // error fields to it, and drafts are stored under it. Renaming a key in noteSections without
    // changing saveNote makes its lookup with at() throw.
    sections_[s.key] = edit;
    sectionErrors_[s.key] = error;
  }
  if (allows("consulting.diagnosis.code")) {
    // diagnoses_ is the copy that is saved and kept as a draft. The picker reports each new
    // choice, and the list is handed back to it so that both hold the same diagnoses.
    picker_ = new DiagnosisPicker(model_, {}, [this](const std::vector<Diagnosis>& chosen) {
      diagnoses_ = chosen;
      picker_->setDiagnoses(chosen);
    });
    box->addWidget(picker_);
  }
  saveButton_ = button(ButtonKind::filled, "Save note", "note.save");
  // Deferred so that the click has been fully handled before a save that may open further event
  // handling or remove the page.
  connect(saveButton_, &QPushButton::clicked, this, [this] { QTimer::singleShot(0, this, &ConsultationScreen::saveNote); });
  box->addWidget(saveButton_, 0, Qt::AlignRight);

  auto* trailing = new QWidget;
  auto* row = new QHBoxLayout(trailing);
  row->setContentsMargins(0, 0, 0, 0);
  templateChooser_ = new QComboBox;
  templateChooser_->setObjectName("note.template");
  templateChooser_->setPlaceholderText("Template");
  templateChooser_->hide();
  connect(templateChooser_, &QComboBox::activated, this, [this](int index) {
    // The first entry, "No template", carries no data, so its QVariant is invalid and the choice
    // becomes nullopt. Any other entry carries the template's key.
    const QVariant key = templateChooser_->itemData(index);
    template_ = key.isValid() ? std::optional<std::string>(key.toString().toStdString()) : std::nullopt;
  });
  row->addWidget(templateChooser_);
  QPushButton* lastPlan = button(ButtonKind::text, "Start from last plan", "note.lastPlan");
  connect(lastPlan, &QPushButton::clicked, this, &ConsultationScreen::startFromLastPlan);
  row->addWidget(lastPlan);
  auto* panel = new Panel("Consultation note", body, trailing);
  panel->setObjectName("note.form");
  return panel;
}

ConsultationScreen::~ConsultationScreen() {
  // What was typed and not saved waits for its author: the idle lock takes the page
  // away while the doctor looks away, and the PIN brings them back to an empty form.
  if (author_.empty() || sections_.empty() || !drafts_) return;
  EngineConsultingModel::NoteDraft draft{author_, {}, diagnoses_, template_};
  // A draft is kept if there is a diagnosis or at least one section with more than white space.
  // Spaces alone, or a template chosen with nothing written, leave no draft, and neither does a
  // form that a successful save has just emptied.
  bool typed = !diagnoses_.empty();
  for (const auto& [key, edit] : sections_) {
    const QString text = edit->toPlainText();
    if (!text.trimmed().isEmpty()) typed = true;
    draft.sections[key] = text.toStdString();
  }
  if (typed) drafts_->keepNoteDraft(visitId_, std::move(draft));
}

void ConsultationScreen::restoreDraft() {
  if (author_.empty()) return;
  // Asked for by visit and author together, so the text goes back to the person who typed it.
  std::optional<EngineConsultingModel::NoteDraft> draft = model_.takeNoteDraft(visitId_, author_);
  if (!draft) return;
  for (const auto& [key, text] : draft->sections) {
    // A draft key without a matching field is skipped, so a draft from a different set of sections
    // still restores what it can.
    if (const auto it = sections_.find(key); it != sections_.end()) it->second->setPlainText(qs(text));
  }
  // Set even when there is no picker, because saving and drafting read this member and not the
  // widget.
  diagnoses_ = std::move(draft->diagnoses);
  if (picker_) picker_->setDiagnoses(diagnoses_);
  // The chooser has no entries yet. refreshNoteForm selects this key when the templates have been
  // loaded.
  template_ = std::move(draft->templateKey);
}

// Serves both the note form and the complete panel: the one busy_ flag disables both buttons, so a
// note cannot be saved while a completion is running or the other way round.
void ConsultationScreen::refreshNoteForm() {
  billableHint_->setVisible(billable_);
  // The items follow the templates on the device; the choice stays.
  std::vector<std::string> shown;
  // Starts at 1 to pass over "No template". With templates A and B loaded the chooser has three
  // entries and this yields A, B, which equals templates_, so nothing is refilled and an open list
  // is not disturbed.
  for (int i = 1; i < templateChooser_->count(); ++i) shown.push_back(templateChooser_->itemData(i).toString().toStdString());
  if (shown != templates_) {
    templateChooser_->clear();
    templateChooser_->addItem("No template");
    for (const std::string& key : templates_) templateChooser_->addItem(qs(noteTemplateLabel(key)), qs(key));
    // findData gives -1 for a key that is no longer offered, and the max turns that into 0, the
    // "No template" entry. Setting the index from code does not emit activated, so the handler
    // that writes template_ does not run.
    const int at = template_ ? templateChooser_->findData(qs(*template_)) : 0;
    templateChooser_->setCurrentIndex(std::max(at, 0));
  }
  templateChooser_->setVisible(!templates_.empty());
  saveButton_->setEnabled(!busy_);
  completeButton_->setEnabled(!busy_);
}

void ConsultationScreen::saveNote() {
  // A second queued click finds busy_ set and returns, so one press cannot write two notes.
  if (busy_ || !visit_) return;
  busy_ = true;
  refreshNoteForm();
  // Works for the six keys used below only because buildNoteForm has registered a field for each
  // of them.
  const auto text = [&](const char* key) { return sections_.at(key)->toPlainText().toStdString(); };
  const NoteSections sections{text("presenting_complaint"), text("history"), text("examination"),
                              text("assessment"), text("plan")};
  const std::string freeText = text("free_text");
  // Copied, like the texts, so that what is written is what stood in the form at the click, even
  // if the members change during the call.
  const std::vector<Diagnosis> diagnoses = diagnoses_;
  const std::optional<std::string> chosen = template_;
  QPointer<ConsultationScreen> alive(this);
  auto outcome = attempt([&] { return model_.writeNote(visitId_, diagnoses, freeText, sections, chosen); });
  // Nothing of this object may be touched if the page was removed during the call, not even busy_.
  if (!alive) return;
  busy_ = false;
  // Runs on success too, which clears the messages of an earlier failed attempt.
  setError(outcome.error);
  refreshNoteForm();
  if (outcome.error) return;
  // Reached only after a successful write. After an error the text stays in the form to be
  // corrected. Emptying it here also keeps the destructor from filing the saved note as a draft.
  for (auto& [key, edit] : sections_) edit->clear();
  diagnoses_.clear();
  if (picker_) picker_->setDiagnoses({});
  reload();
}

// Fills the plan field and saves nothing; the author still has to press save. The current visit's
// id is passed along with the patient's. A failure or the lack of a plan leaves the field as it
// was and shows a message at the foot.
void ConsultationScreen::startFromLastPlan() {
  if (!visit_) return;
  std::optional<std::string> plan;
  try {
    plan = model_.lastPlanOf(visit_->patientId, visitId_);
  } catch (const std::exception& e) {
    messages_->post(qs(std::string("Something went wrong: ") + e.what()));
    return;
  }
  if (!plan) {
    messages_->post("No previous plan on this patient's record.");
    return;
  }
  sections_.at("plan")->setPlainText(qs(*plan));
}

// --- The complete panel ---

QWidget* ConsultationScreen::buildCompletePanel() {
  auto* body = new QWidget;
  auto* row = new QHBoxLayout(body);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(plainLabel("Outcome"));
  auto* outcome = new QComboBox;
  outcome->setObjectName("consultation.outcome");
  outcome->addItem("Completed", "completed");
  outcome->addItem("Admitted", "admitted");
  outcome->addItem("Referred", "referred");
  // The item's data is what is sent to the model, not its label. The signal fires on a user's
  // choice only, so outcome_ keeps its initial value until someone uses the box.
  connect(outcome, &QComboBox::activated, this,
          [this, outcome](int index) { outcome_ = outcome->itemData(index).toString().toStdString(); });
  row->addWidget(outcome);
  row->addStretch(1);
  completeButton_ = button(ButtonKind::filled, "Complete consultation", "consultation.complete");
  connect(completeButton_, &QPushButton::clicked, this,
          [this] { QTimer::singleShot(0, this, &ConsultationScreen::complete); });
  row->addWidget(completeButton_);
  auto* panel = new Panel("Complete", body);
  panel->setObjectName("consultation.completePanel");
  return panel;
}

// Follows the same pattern as saveNote: lock, copy, call, check the page, unlock, show the error.
// Text still in the note form is not written by this, so it stays there or becomes a draft.
void ConsultationScreen::complete() {
  if (busy_ || !visit_) return;
  busy_ = true;
  refreshNoteForm();
  // Kept apart from outcome_, so the closing sentence names the outcome that was really sent, even
  // if the box changed meanwhile.
  const std::string outcomeChosen = outcome_;
  QPointer<ConsultationScreen> alive(this);
  auto outcome = attempt([&] { return model_.completeConsultation(visitId_, outcomeChosen); });
  if (!alive) return;
  busy_ = false;
  setError(outcome.error);
  refreshNoteForm();
  if (outcome.error) return;
  // value may be read here because the error case has returned above.
  messages_->post(qs(completionSentence(outcomeChosen, outcome.value->charge)));
  reload();
}

// --- Orders ---

void ConsultationScreen::order(const std::string& kind) {
  if (!visit_ || finished()) return;
  // The new order is linked to the last note in the list through the event that wrote it. With no
  // notes on the visit it has no cause.
  std::optional<std::string> causation;
  if (!notes_.empty()) causation = notes_.back().note.writtenEventId;
  QPointer<ConsultationScreen> alive(this);
  // A copy, because a reload may replace patient_ while the dialog is open.
  const std::optional<PatientSummary> patient = patient_;
  showOrderDialog(this, model_, causation, kind, visitId_,
                  [this, alive, kind, patient](const std::optional<RaisedOrder>& raised) {
                    if (!raised || !alive) return;
                    for (const ClinicalWarning& w : raised->warnings) messages_->post(qs(w.message));
                    if (auto charged = chargedSentence(raised->charge)) messages_->post(qs(*charged));
                    // A follow-up leads on to booking. If the first raised event yields a day, the
                    // booking dialog opens on it and the reload waits for that dialog's answer,
                    // whether or not a booking was made. A laboratory order, or a follow-up
                    // without a day, goes straight to the reload below.
                    if (kind == "follow_up" && patient && !raised->events.empty()) {
                      if (const std::optional<Instant> day = followUpDay(raised->events.front().payload())) {
                        showBookingDialog(this, reception_, *day, patient, std::string("Follow-up"),
                                          [this, alive](bool) {
                                            if (alive) reload();
                                          },
                                          model_.currentUserId());
                        return;
                      }
                    }
                    reload();
                  });
}

void ConsultationScreen::cancelOrder(const ClinicalOrder& order) {
  // Copied because the reference may point into a list that a reload replaces before the reason is
  // given.
  const std::string orderId = order.orderId;
  QPointer<ConsultationScreen> alive(this);
  showReasonDialog(this, "Cancel order", qs(cancelOrderMessage(order)), "Cancel the order",
                   [this, alive, orderId](const std::optional<std::string>& reason) {
                     if (!reason || !alive) return;
                     auto outcome = attempt([&] { return model_.cancelOrder(orderId, *reason); });
                     if (!alive) return;
                     // The error is stored in error_, and redraw sets the line from there, so it
                     // is still visible after the reload that follows.
                     setError(outcome.error);
                     reload();
                   });
}

void ConsultationScreen::share(const std::string& kind, const std::string& requestId) {
  QPointer<ConsultationScreen> alive(this);
  askText(
      this, "Share", "A note for the patient (optional)", "Share with the patient",
      [this, alive, kind, requestId](const std::optional<QString>& note) {
        // No value means the dialog was dismissed and nothing is shared. An empty text is a real
        // answer: share without a note.
        if (!note || !alive) return;
        const std::string trimmed = note->trimmed().toStdString();
        // A note of only spaces is trimmed to nothing and sent as nullopt; " Drink water " is sent
        // as "Drink water".
        const std::optional<std::string> sent = trimmed.empty() ? std::nullopt : std::optional<std::string>(trimmed);
        auto outcome = attempt([&] { return model_.shareResult(kind, requestId, sent); });
        if (!alive) return;
        // Goes to the foot of the page and not to the error line, and skips the reload because the
        // failed call gives nothing new to draw.
        if (outcome.error) {
          messages_->post(qs(outcome.error->message));
          return;
        }
        reload();
      },
      false);
}

// --- The summary's endings ---

void ConsultationScreen::endWithReason(const QString& title, const QString& message, const QString& confirm,
                                       std::function<void(const std::string& reason)> action) {
  // The shared course of resolving an allergy, stopping a medication and resolving a problem: ask
  // for a reason, do nothing if it is dismissed, run the action with it, then show the error and
  // reload.
  QPointer<ConsultationScreen> alive(this);
  showReasonDialog(this, confirm, message, title,
                   [this, alive, action = std::move(action)](const std::optional<std::string>& reason) {
                     if (!reason || !alive) return;
                     // The actions return nothing, so the lambda returns true merely to give the
                     // attempt a value; only the error is looked at.
                     auto outcome = attempt([&] {
                       action(*reason);
                       return true;
                     });
                     if (!alive) return;
                     setError(outcome.error);
                     reload();
                   });
}

// --- What the page shows ---

QWidget* ConsultationScreen::headerOf() {
  // Reads *visit_ without a test, so it may be called only when a visit is loaded, as redraw makes
  // sure. Print buttons appear only if a printing part was supplied and the user holds the
  // action's key.
  std::vector<QWidget*> printing;
  if (parts_.printing) {
    for (const ClinicalPrintAction& a : clinicalPrintActions()) {
      if (!allows(a.permission)) continue;
      QPushButton* b = button(ButtonKind::outlined, a.label, a.key);
      // Copied into strings for the click handler, which runs long after the loop variable is
      // gone.
      const std::string type = a.documentType, subtitle = a.subtitle;
      connect(b, &QPushButton::clicked, this, [this, type, subtitle] {
        try {
          parts_.printing->preview(this, type, visitId_, subtitle);
        } catch (const std::exception& e) {
          messages_->post(qs(std::string("Something went wrong: ") + e.what()));
        }
      });
      printing.push_back(b);
    }
  }
  auto* header = new ScreenHeader("Consultation", qs(consultationSubtitle(*visit_, reception_.departments(), billable_)));
  header->setObjectName("consultation.header");
  if (printing.empty()) return header;
  // The print actions wrap under the title on a narrow window.
  auto* actions = new QWidget;
  actions->setObjectName("consultation.printing");
  auto* flow = new FlowLayout(actions, 8);
  flow->setContentsMargins(0, 0, 0, 0);
  for (QWidget* b : printing) flow->addWidget(b);
  return column({header, actions}, 8);
}

QWidget* ConsultationScreen::patientHeader() {
  auto* card = new QFrame;
  card->setObjectName("consultation.patientCard");
  card->setProperty("card", true);
  auto* row = new QHBoxLayout(card);
  row->setContentsMargins(16, 16, 16, 16);
  row->setSpacing(12);
  // The visit can arrive before its patient does. The card then shows a notice, and a later reload
  // that finds the patient rebuilds it.
  if (!patient_) {
    row->addWidget(greyText("Patient not on this device yet.", "consultation.patient.missing"));
    return card;
  }
  row->addWidget(new PatientAvatar(*patient_, std::nullopt, 56), 0, Qt::AlignTop);
  QPushButton* name = button(ButtonKind::text, qs(patient_->fullName()), "consultation.patient");
  // A link in line with the number and details under it, not a button centred across the card.
  name->setStyleSheet("QPushButton { background: transparent; color: " + hexOf(status::blue) + "; border: none; padding: 0px;"
                      " font-weight: 700; } QPushButton:hover { text-decoration: underline; }");
  const std::string patientId = patient_->patientId;
  connect(name, &QPushButton::clicked, this, [this, patientId] {
    if (actions_.openPatient) actions_.openPatient(patientId, false);
  });
  auto* hospital = new HospitalNumber(patient_->hospitalNumber, 13, 600);
  // Age is counted on the facility's own day, worked out from its settings, not on the day of the
  // device's clock alone.
  const auto day = facilityDay(model_.now(), model_.host().settings());
  QLabel* details =
      plainLabel(qs(ageAndSex(*patient_, day) + " \u00B7 " + displayPhone(patient_->phone)), "consultation.patient.details");
  details->setWordWrap(true);
  QWidget* lines = column({name, hospital, details}, 4);
  lines->layout()->setAlignment(name, Qt::AlignLeft);
  row->addWidget(lines, 1);
  return card;
}

QWidget* ConsultationScreen::summaryPanel() {
  // Captured by value in the handlers below, since they run later, when visit_ may have been
  // replaced.
  const std::string patientId = visit_->patientId;
  SummaryActions a;
  a.mayRecordAllergies = allows("consulting.allergy.record");
  a.mayRecordMedications = allows("consulting.medication.record");
  a.mayChangeProblems = allows(kWrite);
  QPointer<ConsultationScreen> alive(this);
  // Shared by the three dialogs that add something. A dialog closed without saving causes no
  // reload, and one that outlives the page does nothing.
  auto reloadIfSaved = [this, alive](bool saved) {
    if (saved && alive) reload();
  };
  a.addAllergy = [this, patientId, reloadIfSaved] {
    showAllergyDialog(this, model_, patientId, visitId_, reloadIfSaved);
  };
  a.addMedication = [this, patientId, reloadIfSaved] {
    showMedicationDialog(this, model_, patientId, visitId_, reloadIfSaved);
  };
  a.addProblem = [this, patientId, reloadIfSaved] { showAddProblemDialog(this, model_, patientId, reloadIfSaved); };
  a.resolveAllergy = [this, patientId](const PatientAllergy& allergy) {
    // Only the text needed is copied out; the allergy passed in may no longer exist once the
    // reason dialog is answered. The two handlers below do the same.
    const std::string substance = allergy.substance;
    endWithReason("Resolve the allergy",
                  qs(substance + " will no longer show as a current allergy. It stays on the record as resolved."),
                  "Resolve", [this, patientId, substance](const std::string& reason) {
                    model_.resolveAllergy(patientId, {substance, reason});
                  });
  };
  a.stopMedication = [this, patientId](const PatientMedication& m) {
    const std::string medication = m.medication;
    endWithReason("Stop the medication",
                  qs(medication + " will no longer show as current. It stays on the record as stopped."), "Stop",
                  [this, patientId, medication](const std::string& reason) {
                    model_.stopMedication(patientId, {medication, reason});
                  });
  };
  a.resolveProblem = [this](const Problem& p) {
    const std::string problemId = p.problemId;
    endWithReason("Resolve the problem", qs(p.icd10Code + " " + p.term + " stays on the list as resolved."), "Resolve",
                  [this, problemId](const std::string& reason) { model_.resolveProblem(problemId, reason); });
  };
  return new ClinicalSummaryPanel(summary_, model_.host().staleness(), std::move(a));
}

QWidget* ConsultationScreen::notesPanel() {
  auto* body = new QWidget;
  auto* box = new QVBoxLayout(body);
  box->setContentsMargins(0, 0, 0, 0);
  box->setSpacing(12);
  const bool mayAmend = model_.currentUserId().has_value() && allows("consulting.note.amend");
  QPointer<ConsultationScreen> alive(this);
  for (const NoteWithHistory& note : notes_) {
    // Stays empty without the right to amend or without a current user, and NoteView is given that
    // empty function.
    std::function<void()> amend;
    if (mayAmend) {
      // The note is captured whole, so the dialog amends the version the user was looking at even
      // if notes_ is reloaded meanwhile.
      amend = [this, alive, note] {
        showAmendNoteDialog(this, model_, note, [this, alive](bool saved) {
          if (saved && alive) reload();
        });
      };
    }
    const std::string noteId = note.note.noteId;
    auto history = [this, noteId] {
      try {
        DrillDown drill = model_.drillHistory("Note " + noteId, "note", noteId);
        if (actions_.openDrill) actions_.openDrill(drill);
      } catch (const std::exception& e) {
        messages_->post(qs(std::string("Something went wrong: ") + e.what()));
      }
    };
    // A copy of the names goes into each view's lookup, so it does not depend on this page's map.
    // An id without a name is shown as it is: an unknown "u7" reads "u7".
    const std::map<std::string, std::string> names = staffNames_;
    box->addWidget(new NoteView(
        note,
        [names](const std::string& id) {
          const auto found = names.find(id);
          return found == names.end() ? id : found->second;
        },
        amend, history));
  }
  auto* panel = new Panel("Notes on this visit", body);
  panel->setObjectName("consultation.notes");
  return panel;
}

QWidget* ConsultationScreen::vitalsPanel() {
  QWidget* trailing = nullptr;
  // The button needs an unfinished visit as well as the permission. Otherwise trailing stays null
  // and the panel has no action.
  if (!finished() && allows("consulting.vitals.record")) {
    QPushButton* record = button(ButtonKind::text, "Record vitals", "vitals.record");
    QPointer<ConsultationScreen> alive(this);
    connect(record, &QPushButton::clicked, this, [this, alive] {
      showVitalsDialog(this, model_, vitals_, visitId_, [this, alive](bool saved) {
        if (saved && alive) reload();
      });
    });
    trailing = record;
  }
  // Left empty when the patient is missing or the date of birth gives no age; the tiles then get
  // no age to work with.
  std::optional<std::int64_t> age;
  if (patient_) {
    if (const std::optional<int> years = ageFrom(patient_->dateOfBirth, model_.now())) age = *years;
  }
  std::vector<QWidget*> items{
      new VitalsTiles(vitals_.empty() ? std::nullopt : std::optional<Vital>(vitals_.back()), age)};
  if (vitals_.size() > 1) {
    items.push_back(styledLabel("Trend", "section", "vitals.trend"));
    items.push_back(new VitalsTrendTable(vitals_));
  }
  auto* panel = new Panel("Vitals", column(items, 12), trailing);
  panel->setObjectName("consultation.vitals");
  return panel;
}

QWidget* ConsultationScreen::ordersPanel() {
  std::vector<QWidget*> items;
  if (!finished()) {
    auto* buttons = new QWidget;
    auto* flow = new FlowLayout(buttons, 8);
    for (const NewOrderButton& b : newOrderButtons()) {
      if (!allows(b.permission)) continue;
      QPushButton* add = button(ButtonKind::tonal, QString("+ ") + b.label, qs(std::string("order.new.") + b.kind));
      const std::string kind = b.kind;
      connect(add, &QPushButton::clicked, this, [this, kind] { order(kind); });
      flow->addWidget(add);
    }
    if (flow->count() > 0) {
      items.push_back(buttons);
    } else {
      // With no permitted button this row is not handed to any parent, so nobody else would delete
      // it.
      delete buttons;
    }
  }
  std::function<void(const ClinicalOrder&)> cancel;
  // On a finished visit the list receives an empty function, which is how it is told that there is
  // no cancelling.
  if (!finished()) cancel = [this](const ClinicalOrder& o) { cancelOrder(o); };
  items.push_back(new OrdersList(orders_, cancel,
                                 "No orders on this visit yet. Orders are fulfilled by the laboratory, radiology, "
                                 "pharmacy and ward modules as they arrive.",
                                 true, orderProgress_));
  auto* panel = new Panel("Orders", column(items, 12));
  panel->setObjectName("consultation.orders");
  return panel;
}

QWidget* ConsultationScreen::resultsPanel(const std::string& kind) {
  // Any kind other than "lab" is treated as imaging, here and in the texts and object names below.
  const bool lab = kind == "lab";
  const std::vector<ResultRequest>& requests = lab ? labRequests_ : imagingRequests_;
  std::vector<QWidget*> items;
  // The test of parts_.results also guards the call to its card method in the other branch.
  if (requests.empty() || !parts_.results) {
    items.push_back(greyText(lab ? "No laboratory tests for this patient yet." : "No imaging for this patient yet.",
                             lab ? "results.none" : "imaging.none"));
  } else {
    const bool mayRelease = allows("consulting.result.release");
    const bool mayAcknowledge = model_.currentUserId().has_value() && allows("laboratory.result.critical_ack");
    QPointer<ConsultationScreen> alive(this);
    // The requests were read for the whole patient; the visit's id is passed so that the choice of
    // what to show can take this visit into account.
    for (const ResultRequest& r : resultsOnShow(requests, visitId_)) {
      // Filled only for an unacknowledged critical result and a signed-in user with the right to
      // acknowledge it. Other cards get an empty function.
      std::function<void()> acknowledged;
      if (mayAcknowledge && unacknowledgedCritical(r)) {
        acknowledged = [this, alive] {
          if (alive) reload();
        };
      }
      items.push_back(parts_.results->card(kind, r, acknowledged));
      // One decision gives one line under the card: already shared shows a green notice, shareable
      // shows a button, and neither adds nothing.
      switch (shareLineOf(r, kind, shared_, mayRelease)) {
        case ShareLine::done: {
          QLabel* done = plainLabel("On the patient's own page", nullptr);
          done->setObjectName(qs("share.done." + r.requestId));
          done->setStyleSheet("color: " + hexOf(colour::greenStrong) + ";");
          items.push_back(done);
          break;
        }
        case ShareLine::offer: {
          QPushButton* b = button(ButtonKind::text, "Share with the patient", qs("share." + r.requestId));
          const std::string requestId = r.requestId;
          connect(b, &QPushButton::clicked, this, [this, kind, requestId] { share(kind, requestId); });
          items.push_back(b);
          break;
        }
        case ShareLine::none:
          break;
      }
    }
  }
  auto* panel = new Panel(lab ? "Laboratory results" : "Imaging reports", column(items, 8));
  panel->setObjectName(lab ? "consultation.results" : "consultation.imaging");
  return panel;
}

// The answers keep the order of the keys, so two results can be compared directly. If only the
// second of three keys is granted the result is false, true, false, and gaining the third makes it
// differ.
std::vector<bool> ConsultationScreen::grants(const std::vector<const char*>& keys) const {
  std::vector<bool> out;
  for (const char* key : keys) out.push_back(allows(key));
  return out;
}

void ConsultationScreen::redraw() {
  if (!content_) return;
  // The builders below read *visit_, so nothing past the early return may run without a visit.
  const bool found = !loading_ && visit_.has_value();
  spinner_->setVisible(loading_);
  missing_->setVisible(!loading_ && !visit_);
  content_->setVisible(found);
  if (!found) return;

  // Taken before any region is cleared and restored after the last is rebuilt, so the reader's
  // place on the page survives the change in height.
  const KeptPlace place(page_);
  TopInputs top{consultationSubtitle(*visit_, reception_.departments(), billable_), model_.hasBreakGlass(visit_->patientId),
                grants(printKeys())};
  // The pattern for all three regions: compare, remember the new inputs, clear, build. A value
  // that a builder newly reads has to join the inputs, or a change in it alone will not redraw the
  // region.
  if (top != drawnTop_) {
    ++topBuilds_;
    drawnTop_ = std::move(top);
    clearLayout(top_);
    top_->addWidget(headerOf());
    // Element 1 is the break-glass flag from the inputs just stored, so the bar shown matches the
    // comparison.
    if (std::get<1>(*drawnTop_)) top_->addWidget(new BreakGlassBar);
  }
  errorLine_->setError(error_ ? std::optional<QString>(qs(error_->message)) : std::nullopt);

  const auto day = facilityDay(model_.now(), model_.host().settings());
  // Age and staleness go in as they are displayed, not as raw times. A passing minute that alters
  // no shown text rebuilds nothing, while a birthday changes the age and does.
  LeftInputs left{patient_, summary_, presentStaleness(model_.host().staleness()),
                  patient_ ? ageAndSex(*patient_, day) : std::string(),
                  grants({"consulting.allergy.record", "consulting.medication.record", kWrite})};
  if (left != drawnLeft_) {
    ++leftBuilds_;
    drawnLeft_ = std::move(left);
    clearLayout(leftBox_);
    leftBox_->addWidget(patientHeader());
    leftBox_->addWidget(summaryPanel());
    leftBox_->addStretch(1);
  }

  // On an open visit with write permission the form shows, joined by the complete panel, or by the
  // stay note if the type is "admission". A finished visit or a missing permission hides all
  // three.
  const bool mayWrite = !finished() && allows(kWrite);
  noteForm_->setVisible(mayWrite);
  // A stay's visit is not completed here: the discharge closes it.
  const bool stay = visit_ && visit_->type == "admission";
  completePanel_->setVisible(mayWrite && !stay);
  stayNote_->setVisible(mayWrite && stay);
  refreshNoteForm();

  // Whether the visit is finished, the current user and the grants stand beside the data because
  // they decide which buttons the panels carry, even when no record has changed.
  MiddleInputs middle{notes_, staffNames_, vitals_, orders_, labRequests_, imagingRequests_, shared_, finished(),
                      model_.currentUserId(),
                      grants(panelKeys())};
  if (middle != drawnMiddle_) {
    ++middleBuilds_;
    drawnMiddle_ = std::move(middle);
    clearLayout(middle_);
    // The notes panel is left out entirely when there are none, while the other panels are built
    // even without data and show their own empty state.
    if (!notes_.empty()) middle_->addWidget(notesPanel());
    middle_->addWidget(vitalsPanel());
    middle_->addWidget(ordersPanel());
    middle_->addWidget(resultsPanel("lab"));
    middle_->addWidget(resultsPanel("imaging"));
  }
  place.restore();
  applyColumns();
}

}  // namespace morvanta::consulting
