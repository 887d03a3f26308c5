/*
 * Takes an imaging request through its steps in dialogs: booking, recording the study, writing or
 * correcting the report, releasing it, acknowledging a critical finding and sending it to an
 * outside centre. The shared base puts the heading line on the form and looks after picked files.
 * Each constructor fills the form, calls finish for the buttons and then adjusts the save button.
 * save copies the typed values into a call on the model and hands it to run; a refusal reaches
 * showError, which puts it under its field or on the dialog's message line.
 */
#include "features/radiology/radiology_dialogs.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <set>

#include "clock/clock.h"
#include "core/format.h"
#include "features/radiology/radiology_components.h"
#include "features/radiology/radiology_rules.h"
#include "shell/status_colours.h"
#include "support/plain_widgets.h"
#include "theming/theme.h"
#include "widgets/component_rules.h"
#include "widgets/components.h"
#include "widgets/kit.h"
#include "widgets/worklist_rules.h"

namespace morvanta::inline radiology {
namespace {

// The name a refusal uses for the override reason. The field is registered under it and showError
// looks it up by it, so both must use this constant.
constexpr const char* kPaymentOverrideField = "override_reason";

QLabel* slateText(const std::string& text, const char* key, double px = 12) {
  return cardText(text, key, px, status::slate);
}

std::string typedText(const QString& text) { return text.toStdString(); }

// A pale box of the colour around its content, as the unpaid and critical
// notices are set.
QFrame* noticeBox(const char* key, Argb colour, bool bordered) {
  auto* box = new QFrame;
  box->setObjectName(key);
  // The box is styled by its object name so that its children do not take on the border. Dots are
  // escaped because a style sheet reads them as class selectors: perform.unpaidBox has to be
  // written perform\.unpaidBox to match.
  QString css = QString("QFrame#%1 { background: %2; border-radius: 8px;").arg(QString(key).replace(".", "\\."), rgbaOf(colour, 0.08));
  if (bordered) css += " border: 1px solid " + hexOf(colour) + ";";
  box->setStyleSheet(css + " }");
  auto* inside = new QVBoxLayout(box);
  inside->setContentsMargins(12, 10, 12, 10);
  inside->setSpacing(6);
  return box;
}

}  // namespace

// Builds a fresh row from the list as it stands. A chip knows its file by index alone, so the
// caller must build a new row after any change. With files A, B and C, removing A leaves B at 0
// and C at 1, while the old chip for B would still say 1 and remove C.
QWidget* fileRow(const std::vector<PickedFile>& files, const QString& key, const QString& label,
                 std::function<void()> add, std::function<void(std::size_t)> remove) {
  auto* row = new QWidget;
  row->setObjectName(key + ".row");
  auto* flow = new FlowLayout(row, 8);
  flow->setContentsMargins(0, 0, 0, 0);
  QPushButton* adding = button(ButtonKind::outlined, label, key, Icon::of(Mark::addImage));
  QObject::connect(adding, &QPushButton::clicked, row, [add = std::move(add)] {
    if (add) add();
  });
  flow->addWidget(adding);
  for (std::size_t i = 0; i < files.size(); ++i) {
    auto* chip = new Chip(qs(files[i].name), false, true);
    // Each chip's handler has its own copy of remove, since several chips use it. An empty
    // callback makes the press do nothing.
    QObject::connect(chip, &Chip::removed, row, [remove, i] {
      if (remove) remove(i);
    });
    flow->addWidget(chip);
  }
  return row;
}

// --- RadiologyDialog ---

RadiologyDialog::RadiologyDialog(EngineRadiologyModel& model, const ImagingRequestItem& item, const QString& title,
                                 const QString& area, int width, QWidget* parent)
    : DepartmentDialog(title, area, width, parent),
      model_(model),
      item_(item),
      who_(cardText(who(item_), "radiology.who", 15, "font-weight: 700;")) {
  // The base constructor runs before the derived one, so this line stands above whatever the
  // dialog adds.
  form()->addWidget(who_);
}

// The slot widget marks the row's place in the form. Later rebuilds swap what is inside it, so the
// row does not move below fields added after it. This has to be called before addFile or
// showFiles, which use the slot's layout.
void RadiologyDialog::addFileRow(const QString& key, const QString& label) {
  fileKey_ = key;
  fileLabel_ = label;
  auto* slot = new QWidget;
  fileSlot_ = new QVBoxLayout(slot);
  fileSlot_->setContentsMargins(0, 0, 0, 0);
  form()->addWidget(slot);
  showFiles();
}

void RadiologyDialog::addFile() {
  std::optional<PickedFile> picked = pickAs<RadiologyRefused>([&] { return model_.pickFile(); });
  // A cancelled or refused choice leaves the files already picked as they were.
  if (!picked) return;
  files_.push_back(std::move(*picked));
  showFiles();
}

void RadiologyDialog::showFiles() {
  // The chip whose cross was pressed is still in its signal: the old row
  // leaves the form now and goes once the press is over.
  while (QLayoutItem* old = fileSlot_->takeAt(0)) {
    if (QWidget* w = old->widget()) {
      w->hide();
      w->deleteLater();
    }
    // The layout item does not own its widget, so it is deleted separately, and at once: unlike
    // the row, it is not in the middle of a signal.
    delete old;
  }
  fileSlot_->addWidget(fileRow(files_, fileKey_, fileLabel_, [this] { addFile(); }, [this](std::size_t i) {
    // An index past the end removes nothing. The row is rebuilt either way, which gives the
    // remaining chips their new indexes.
    if (i < files_.size()) files_.erase(files_.begin() + static_cast<std::ptrdiff_t>(i));
    showFiles();
  }));
  // The number of files changes how many lines the row wraps to, so the dialog's size is worked
  // out again.
  fitToContent();
}

// --- ScheduleDialog ---

ScheduleDialog::ScheduleDialog(EngineRadiologyModel& model, const ImagingRequestItem& item, QWidget* parent)
    : RadiologyDialog(model, item, "Book the study", "schedule", 520, parent),
      at_(facilityClock(initialBooking(item.request.scheduledFor, model.now()))) {
  QVBoxLayout* f = form();
  auto* when = new QWidget;
  auto* whenRow = new QHBoxLayout(when);
  whenRow->setContentsMargins(0, 4, 0, 4);
  whenRow->setSpacing(12);
  atLabel_ = plainLabel({}, "schedule.at");
  atLabel_->setStyleSheet("font-size: 11.25pt; font-weight: 600;");
  // at_ holds the time on the facility's clock. It is turned into an instant for the label just as
  // save does it, so the label shows the time that will be booked.
  atLabel_->setText(qs(formatDateTime(instantOfClock(at_))));
  whenRow->addWidget(atLabel_, 1);
  QPushButton* change = button(ButtonKind::outlined, "Change", "schedule.pick", Icon::of(Mark::calendar));
  connect(change, &QPushButton::clicked, this, [this] { pick(); });
  whenRow->addWidget(change);
  f->addWidget(when);

  room_ = new QLineEdit(qs(item_.request.room.value_or("")));
  room_->setObjectName("schedule.room");
  room_->setPlaceholderText("Ultrasound room");
  f->addWidget(field("Room (optional)", room_));

  std::optional<std::string> preparation = item_.request.preparation;
  // The request's own instructions win; missing or empty ones are replaced by the study's standard
  // text. A request with an empty string for a study that says "Nothing to eat" thus opens with
  // "Nothing to eat". If neither has any, the box is empty and shows its placeholder.
  if ((!preparation || preparation->empty()) && item_.study) preparation = item_.study->preparation;
  preparation_ = new GrowingTextEdit(2, 2);
  preparation_->setObjectName("schedule.preparation");
  preparation_->setPlaceholderText("Nothing to eat for six hours; a full bladder");
  preparation_->setPlainText(qs(preparation.value_or("")));
  f->addWidget(field("What the patient must do beforehand", preparation_));
  finish("Book", "schedule.confirm", "Back");
  keepDismissWhileSaving();
}

DateTimePicker* ScheduleDialog::pick() {
  // A child of this dialog, so a press in it is not a click outside.
  auto* picker = new DateTimePicker(at_, this);
  picker->calendar()->setDateRange(QDate(2020, 1, 1), QDate(2100, 1, 1));
  // Guards the callback against a dialog that is gone when the picker finishes. The pointer must
  // be tested before isVisible is called through it.
  QPointer<ScheduleDialog> self(this);
  openModal(picker, [self, picker] {
    // A picker that was dismissed, or that outlasted the booking dialog's time on screen, leaves
    // the booking time alone.
    if (!self || !self->isVisible() || picker->result() != QDialog::Accepted) return;
    const QDateTime chosen = picker->chosen();
    if (!chosen.isValid()) return;
    // The time and its label change together: save reads at_, so a label left behind would show a
    // time other than the one booked.
    self->at_ = chosen;
    self->atLabel_->setText(qs(formatDateTime(instantOfClock(self->at_))));
  });
  return picker;
}

void ScheduleDialog::showError(const std::optional<DepartmentError>& error) {
  // The booking's fields carry no messages: every refusal is on the line.
  showMessages(error ? std::optional(error->message) : std::nullopt, [](const std::string&) { return std::nullopt; });
}

void ScheduleDialog::save() {
  // The model is captured itself and the typed values are copied, so the call touches neither the
  // dialog nor its widgets. The other save methods follow the same pattern.
  EngineRadiologyModel& model = model_;
  // The time chosen on the facility's clock becomes an instant only here.
  run([&model, id = item_.request.requestId, at = instantOfClock(at_),
       preparation = typedText(preparation_->toPlainText()), room = typedText(room_->text())] {
    // Cleared boxes are passed as empty text, not as no value.
    return model.schedule(id, at, preparation, room);
  });
}

// --- PerformDialog ---

PerformDialog::PerformDialog(EngineRadiologyModel& model, const ImagingRequestItem& item, bool mayOverride,
                             QWidget* parent)
    : RadiologyDialog(model, item, "Record the study done", "perform", 560, parent),
      unpaid_(unpaid(item.payment)),
      mayOverride_(mayOverride) {
  QVBoxLayout* f = form();
  // Absent and empty notes are treated alike, so no blank line is left at the top of the form.
  if (item_.request.notes && !item_.request.notes->empty()) {
    f->addWidget(slateText(*item_.request.notes, "perform.requestNotes", 12.5));
  }
  // The pill keeps its own name, which its style is keyed to.
  auto* payment = new QWidget;
  payment->setObjectName("perform.payment");
  auto* paymentRow = new QHBoxLayout(payment);
  paymentRow->setContentsMargins(0, 0, 0, 0);
  paymentRow->addWidget(new Pill(qs(paymentStateLabel(item_.payment)), paymentColour(item_.payment)));
  paymentRow->addStretch(1);
  f->addWidget(payment);

  machine_ = new QLineEdit;
  machine_->setObjectName("perform.machine");
  machine_->setPlaceholderText("Mindray DC-30");
  f->addWidget(field("Machine (optional)", machine_));
  notes_ = new GrowingTextEdit(2, 5);
  notes_->setObjectName("perform.notes");
  f->addWidget(field("Exposure or technique notes (optional)", notes_));
  addFileRow("perform.images", "Add images");

  // Payment is judged from the request the dialog was opened with and is not read again while it
  // is open.
  if (unpaid_) {
    QFrame* box = noticeBox("perform.unpaidBox", status::amber, true);
    // The cast holds because noticeBox gives its frame a QVBoxLayout; changing the layout there
    // would break it here.
    auto* inside = static_cast<QVBoxLayout*>(box->layout());
    inside->addWidget(cardText("Not paid yet. Send the patient to the cashier first.", "perform.unpaid", 13,
                               "font-weight: 600;"));
    // The reason field is made only for an unpaid study and a member who may override. Elsewhere
    // reason_ is null, and both showError and save test it before use.
    if (mayOverride_) {
      reason_ = new QLineEdit;
      reason_->setObjectName("perform.overrideReason");
      reason_->setProperty("dense", true);
      inside->addWidget(field("Or give the reason to do it before payment (recorded)", reason_, kPaymentOverrideField));
    } else {
      inside->addWidget(slateText("Your role cannot do a study before payment.", "perform.notAllowed", 13));
    }
    f->addWidget(box);
  }
  finish("Done, give it a number", "perform.confirm", "Back");
  keepDismissWhileSaving();
  // Follows finish, and uses the same rule as save, so the button and the action agree.
  saveButton()->setEnabled(!blocked());
}

// A paid study is never blocked. An unpaid one is blocked for a member without the override right
// and open to one who has it, who is then shown the reason field.
bool PerformDialog::blocked() const { return unpaid_ && !mayOverride_; }

void PerformDialog::showError(const std::optional<DepartmentError>& error) {
  // Only a reason field on show takes the refusal that names it: a study
  // loaded as paid whose payment has since been reversed has none, and the
  // refusal goes on the line.
  const std::set<std::string> shown = reason_ ? std::set<std::string>{kPaymentOverrideField} : std::set<std::string>{};
  showMessages(rest(error, shown), [&](const std::string& key) -> std::optional<std::string> {
    return error ? error->sentenceUnder(key) : std::nullopt;
  });
  // Clearing busy never opens a confirm the member may not press.
  if (blocked()) saveButton()->setEnabled(false);
}

void PerformDialog::save() {
  // Tested here as well as on the button, so the rule holds however save is reached.
  if (blocked()) return;
  EngineRadiologyModel& model = model_;
  // A paid study sends no reason at all. An unpaid one sends the text as typed, even when blank,
  // so the model can tell an unanswered question from one that was not asked.
  std::optional<std::string> reason;
  if (unpaid_) reason = reason_ ? typedText(reason_->text()) : std::string();
  // The picked files are copied, not moved: after a refusal the dialog still has them for another
  // try.
  run([&model, id = item_.request.requestId, notes = typedText(notes_->toPlainText()), files = files_,
       machine = typedText(machine_->text()), reason] { return model.perform(id, notes, files, machine, reason); });
}

// --- ImagingReportDialog ---

ImagingReportDialog::ImagingReportDialog(EngineRadiologyModel& model, const ImagingRequestItem& item, bool amending,
                                         QWidget* parent)
    : RadiologyDialog(model, item, amending ? "Correct the report" : "Write the report", "report", 640, parent),
      amending_(amending) {
  // Writing starts from the report waiting for release, correcting from the
  // released one; a first report starts empty.
  const std::optional<RadiologyReport>& previous = amending_ ? item_.releasedReport : item_.report;
  // A study sent to an outside centre is reported as outsourced; otherwise method_ keeps its
  // initial value. Only a first report uses it, as a correction sends no method.
  if (item_.referral) method_ = "outsourced";
  QVBoxLayout* f = form();
  if (const std::string context = reportContext(item_); !context.empty()) {
    f->addWidget(slateText(context, "report.context"));
  }
  findings_ = new GrowingTextEdit(5, 12);
  findings_->setObjectName("report.findings");
  f->addWidget(field("Findings", findings_, "findings"));
  impression_ = new GrowingTextEdit(2, 4);
  impression_->setObjectName("report.impression");
  f->addWidget(field("Impression", impression_, "impression"));
  critical_ = new QCheckBox("Critical finding: alert the doctor who ordered it until someone acknowledges it");
  critical_->setObjectName("report.critical");
  f->addWidget(critical_);
  // The critical mark is carried over with the text. Left unticked, saving again would quietly
  // drop the mark from an earlier version.
  if (previous) {
    findings_->setPlainText(qs(previous->findings));
    impression_->setPlainText(qs(previous->impression));
    critical_->setChecked(previous->critical);
  }
  // The reason field exists only when correcting, so code that reads reason_ has to stay within
  // the amending case.
  if (amending_) {
    reason_ = new QLineEdit;
    reason_->setObjectName("report.reason");
    f->addWidget(field("Why it is corrected (required, printed with the report)", reason_, "reason"));
  }
  // The row starts without files even when an earlier report filled the text above: it lists what
  // is picked in this dialog.
  addFileRow("report.attach", "Attach a report or image");
  finish(amending_ ? "Correct and release" : "Save the report", "report.confirm", "Back");
  keepDismissWhileSaving();
}

void ImagingReportDialog::showError(const std::optional<DepartmentError>& error) {
  showMessages(rest(error, {"findings", "impression", "reason"}),
               [&](const std::string& key) -> std::optional<std::string> {
                 if (!error || (key == "reason" && !amending_)) return std::nullopt;
                 return error->sentenceUnder(key);
               });
}

void ImagingReportDialog::save() {
  EngineRadiologyModel& model = model_;
  const std::string id = item_.request.requestId;
  const std::string findings = typedText(findings_->toPlainText());
  const std::string impression = typedText(impression_->toPlainText());
  const bool critical = critical_->isChecked();
  // Correcting and writing are different calls on the model: the first takes the reason, the
  // second the method. The return keeps a correction from also being entered as a new report.
  if (amending_) {
    run([&model, id, files = files_, critical, findings, impression, reason = typedText(reason_->text())] {
      return model.amend(id, files, critical, findings, impression, reason);
    });
    return;
  }
  run([&model, id, files = files_, critical, findings, impression, method = method_] {
    return model.enterReport(id, files, critical, findings, impression, method);
  });
}

// --- ReleaseDialog ---

ReleaseDialog::ReleaseDialog(EngineRadiologyModel& model, const ImagingRequestItem& item, bool mayRelease,
                             const std::map<std::string, std::string>& staffNames, QWidget* parent)
    : RadiologyDialog(model, item, "Release the report", "release", 640, parent) {
  QVBoxLayout* f = form();
  // This is the report waiting for release, not the one already released, which a correction
  // starts from. If there is none, the text below stays blank.
  const std::optional<RadiologyReport>& report = item_.report;
  f->addWidget(slateText(writtenBy(item_, staffNames), "release.written"));
  f->addWidget(cardText("Findings", "release.caption", 11.5, status::slate, " font-weight: 600;"));
  f->addWidget(cardText(report ? report->findings : std::string(), "release.findings", 13));
  f->addWidget(cardText("Impression", "release.caption", 11.5, status::slate, " font-weight: 600;"));
  f->addWidget(cardText(report ? report->impression : std::string(), "release.impression", 13, "font-weight: 600;"));
  // The loader holds the model and not the dialog, because the tiles keep it and call it again
  // when a picture is clicked.
  EngineRadiologyModel* source = &model_;
  auto* images = new StudyImages(item_.request.images,
                                 [source](const std::string& sha256) { return source->attachmentBytes(sha256); });
  images->setObjectName("release.images");
  f->addWidget(images);
  // The warning comes before the button is pressed, since the alert to the doctor follows from the
  // release itself.
  if (report && report->critical) {
    QFrame* box = noticeBox("release.critical", status::red, false);
    static_cast<QVBoxLayout*>(box->layout())
        ->addWidget(cardText(
            "This finding is critical. Releasing it alerts the doctor who ordered it until someone acknowledges it.",
            "release.critical.text", 13, status::red, " font-weight: 600;"));
    f->addWidget(box);
  }
  if (!mayRelease) f->addWidget(slateText("Your role cannot release imaging reports.", "release.notAllowed", 13));
  finish("Release to the doctor", "release.confirm", "Back");
  keepDismissWhileSaving();
  // Without the right the dialog only shows the report.
  saveButton()->setVisible(mayRelease);
  saveButton()->setEnabled(mayRelease);
}

void ReleaseDialog::showError(const std::optional<DepartmentError>& error) {
  // The form has no fields to fill in, so whatever a refusal names goes on the message line.
  showMessages(error ? std::optional(error->message) : std::nullopt, [](const std::string&) { return std::nullopt; });
}

void ReleaseDialog::save() {
  // A button counts as visible only while its dialog is on screen too. This stops a member without
  // the right, and also a save before the dialog is shown or after it is hidden.
  if (!saveButton()->isVisible()) return;
  EngineRadiologyModel& model = model_;
  run([&model, id = item_.request.requestId] { return model.release(id); });
}

// --- ImagingAcknowledgeDialog ---

ImagingAcknowledgeDialog::ImagingAcknowledgeDialog(EngineRadiologyModel& model, const ImagingRequestItem& item,
                                                   QWidget* parent)
    : RadiologyDialog(model, item, "Acknowledge a critical finding", "imagingAck", 560, parent) {
  QVBoxLayout* f = form();
  // The finding is shown above the note so that the member sees what is being acknowledged.
  // Without a released report the form has just the note.
  if (item_.releasedReport) {
    f->addWidget(cardText(item_.releasedReport->impression, "imagingAck.impression", 13, status::red,
                          " font-weight: 600;"));
  }
  note_ = new GrowingTextEdit(2, 2);
  note_->setObjectName("imagingAck.note");
  note_->setPlaceholderText("Doctor called; patient taken to theatre");
  // The note is not checked in this dialog. A blank one is passed on as it is, and a refusal of it
  // appears under this field.
  f->addWidget(field("What was done (required)", note_, "note"));
  finish("Acknowledge", "imagingAck.confirm", "Back");
  // Comes after finish, as the other changes to the save button do.
  dangerLook(saveButton());
  keepDismissWhileSaving();
}

void ImagingAcknowledgeDialog::showError(const std::optional<DepartmentError>& error) {
  // Whatever the refusal names, it is about what was done: under the note.
  showMessages(std::nullopt, [&](const std::string&) -> std::optional<std::string> {
    return error ? std::optional(error->message) : std::nullopt;
  });
}

void ImagingAcknowledgeDialog::save() {
  EngineRadiologyModel& model = model_;
  run([&model, id = item_.request.requestId, note = typedText(note_->toPlainText())] {
    return model.acknowledgeCritical(id, note);
  });
}

// --- ImagingReferOutDialog ---

ImagingReferOutDialog::ImagingReferOutDialog(EngineRadiologyModel& model, const ImagingRequestItem& item,
                                             std::vector<ExternalProvider> providers, QWidget* parent)
    : RadiologyDialog(model, item, "Send to an outside imaging centre", "imagingRefer", 560, parent),
      providers_(std::move(providers)) {
  QVBoxLayout* f = form();
  // With no centre to choose there is nothing to send: the heading line is hidden, a notice takes
  // the place of the fields, and the save button is hidden. The cost, date and reference fields
  // are not made at all.
  if (providers_.empty()) {
    who_->hide();
    f->addWidget(cardText("No outside imaging centre is set up. The administrator adds them in the portal, under Lab "
                          "& imaging.",
                          "imagingRefer.none", 13));
    finish("Send out", "imagingRefer.confirm", "Back");
    saveButton()->hide();
    return;
  }
  // providerId_ is handed over to take the chosen centre, while the typed fields come back as
  // pointers, kept for save to read.
  const ReferralInputs in = addReferralFields(
      "imagingRefer", providers_, "Imaging centre", "Report expected on",
      "What they charge is recorded as owed to them. The patient pays the hospital as for any study.", providerId_);
  cost_ = in.cost;
  expected_ = in.expected;
  reference_ = in.reference;
  finish("Send out", "imagingRefer.confirm", "Back");
  keepDismissWhileSaving();
}

void ImagingReferOutDialog::showError(const std::optional<DepartmentError>& error) {
  // Cost and expected date have fields to carry their own sentences; a refusal about anything else
  // goes on the message line.
  showMessages(rest(error, {"cost", "expected_on"}), [&](const std::string& key) -> std::optional<std::string> {
    return error ? error->sentenceUnder(key) : std::nullopt;
  });
}

void ImagingReferOutDialog::save() {
  // This test must stay first. When no centre is set up, the fields below were never made, and
  // returning here keeps save from reading them.
  if (!providerId_) {
    setError(DepartmentError{"Choose the imaging centre.", {}});
    return;
  }
  // The text is typed in naira and the model takes kobo. Text that gives no amount yields none and
  // stops the save before the model is called.
  const std::optional<std::int64_t> kobo = referralCost(cost_->text().toStdString());
  if (!kobo) {
    // The sentence is filed under "cost" as well, which lets showError place it beneath the cost
    // field.
    setError(DepartmentError{"Enter what they charge, in naira.", {{"cost", "Enter what they charge, in naira."}}});
    return;
  }
  EngineRadiologyModel& model = model_;
  run([&model, id = item_.request.requestId, cost = *kobo, expected = typedText(expected_->text()),
       provider = *providerId_, reference = typedText(reference_->text())] {
    return model.referOut(id, cost, expected, provider, reference);
  });
}

// --- Opening them ---

ScheduleDialog* showScheduleDialog(QWidget* context, const ImagingRequestItem& item, EngineRadiologyModel& model,
                                   RadiologyAnswer answer) {
  // The context widget becomes the dialog's parent, and the answer callback is passed on
  // untouched. The openers below work the same way.
  return openDepartmentDialog(new ScheduleDialog(model, item, context), std::move(answer));
}

PerformDialog* showPerformDialog(QWidget* context, const ImagingRequestItem& item, bool mayOverride,
                                 EngineRadiologyModel& model, RadiologyAnswer answer) {
  // Whether the member may override payment is decided by the caller; the dialog acts on the flag
  // and does not look up the role.
  return openDepartmentDialog(new PerformDialog(model, item, mayOverride, context), std::move(answer));
}

ImagingReportDialog* showReportDialog(QWidget* context, const ImagingRequestItem& item, EngineRadiologyModel& model,
                                      RadiologyAnswer answer, bool amending) {
  // One dialog serves both uses. With amending set it starts from the released report, so the
  // caller should pass an item that has one.
  return openDepartmentDialog(new ImagingReportDialog(model, item, amending, context), std::move(answer));
}

ReleaseDialog* showReleaseDialog(QWidget* context, const ImagingRequestItem& item, bool mayRelease,
                                 EngineRadiologyModel& model, const std::map<std::string, std::string>& staffNames,
                                 RadiologyAnswer answer) {
  // The release right is also the caller's to decide. Without it the dialog still opens, for
  // reading only.
  return openDepartmentDialog(new ReleaseDialog(model, item, mayRelease, staffNames, context), std::move(answer));
}

ImagingAcknowledgeDialog* showImagingAcknowledgeDialog(QWidget* context, const ImagingRequestItem& item,
                                                       EngineRadiologyModel& model, RadiologyAnswer answer) {
  return openDepartmentDialog(new ImagingAcknowledgeDialog(model, item, context), std::move(answer));
}

ImagingReferOutDialog* showImagingReferOutDialog(QWidget* context, const ImagingRequestItem& item,
                                                 EngineRadiologyModel& model, std::vector<ExternalProvider> providers,
                                                 RadiologyAnswer answer) {
  // The list of centres is read by the caller and moved in, so a centre added while the dialog is
  // open does not appear until it is opened again.
  return openDepartmentDialog(new ImagingReferOutDialog(model, item, std::move(providers), context),
                              std::move(answer));
}

}  // namespace morvanta::radiology
