/*
 * Builds the incident report form, named or anonymous, and sends what was typed through the model.
 * The choice boxes write their codes into members as they change, while the other fields are read
 * when the report is saved. A hidden field records the moment the typed minutes count from, which
 * lets a named draft restored after a lock still point at the same time. Sending turns the minutes
 * into an instant and yields a receipt code only for an anonymous report.
 */
#include "features/incidents/report_incident_dialog.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "clock/clock.h"
#include "core/errors.h"
#include "features/incidents/incident_rules.h"
#include "support/plain_widgets.h"
#include "widgets/kit.h"
#include "theming/theme.h"

namespace morvanta::inline incidents {
namespace {

QLabel* hintLabel(const QString& text, const char* key) {
  QLabel* l = plainLabel(text, key);
  l->setWordWrap(true);
  l->setStyleSheet("color: " + hexOf(status::slate) + ";");
  return l;
}

// Each item carries its code as data beside the label. A current code not in the list makes
// findData return -1, which leaves the box with nothing chosen.
QComboBox* choiceBox(const char* key, const std::vector<IncidentChoice>& choices, const std::string& current) {
  auto* box = new QComboBox;
  box->setObjectName(key);
  for (const IncidentChoice& c : choices) box->addItem(qs(c.label), qs(c.key));
  box->setCurrentIndex(box->findData(qs(current)));
  return box;
}

}  // namespace

ReportIncidentDialog::ReportIncidentDialog(EngineIncidentsModel& model, bool anonymous, OnReceipt onReceipt,
                                           QWidget* parent)
    : RefusalFormDialog(anonymous ? "Report anonymously" : "Report an incident", "incident", kWidth,
                        std::move(onReceipt), parent),
      model_(model),
      anonymous_(anonymous) {
  QVBoxLayout* f = form();
  if (anonymous_) {
    f->addWidget(hintLabel("Nobody, not the manager or Morvanta, can tell who sent this. You will be given a code to "
                           "read the replies with; it is shown once.",
                           "incident.anonymousHint"));
  } else {
    clinicalHint_ = hintLabel("A clinical incident is followed up with you, so it carries your name. To report "
                              "without it, use Speak up anonymously on the sign-in screen.",
                              "incident.clinicalHint");
    f->addWidget(clinicalHint_);
  }
  kindBox_ = choiceBox("incident.category", IncidentService::kinds(), kind_);
  // Connected after the box has its first choice, so that choice does not call chooseKind while
  // the form is half built.
  connect(kindBox_, &QComboBox::currentIndexChanged, this, [this](int index) { chooseKind(index); });
  f->addWidget(field("What kind", kindBox_, "category"));
  severityBox_ = choiceBox("incident.severity", IncidentService::severities(), severity_);
  connect(severityBox_, &QComboBox::currentIndexChanged, this, [this](int index) { chooseSeverity(index); });
  f->addWidget(field("How serious", severityBox_, "severity"));
  where_ = new QLineEdit;
  where_->setObjectName("incident.where");
  f->addWidget(field("Where", where_, "location"));
  minutes_ = new QLineEdit("0");
  minutes_->setObjectName("incident.minutesAgo");
  minutes_->setInputMethodHints(Qt::ImhDigitsOnly);
  f->addWidget(field("How many minutes ago", minutes_, "occurred_at"));
  // When those minutes count from, kept with the rest: the last change to the
  // form, so that a report the lock took half typed keeps the moment it is
  // about when it comes back.
  minutesFrom_ = new QLineEdit(qs(formatTime(model_.now())), f->parentWidget());
  minutesFrom_->setObjectName("incident.minutesFrom");
  minutesFrom_->hide();
  // textEdited reports only what the user types, so the setText in showEvent does not come back
  // here. The larger fields below have only textChanged, which code sets off too; typedNow guards
  // against that with shown_.
  for (QLineEdit* line : {where_, minutes_}) connect(line, &QLineEdit::textEdited, this, [this] { typedNow(); });
  what_ = new GrowingTextEdit(4, 4);
  what_->setObjectName("incident.what");
  f->addWidget(field("What happened", what_, "description"));
  done_ = new GrowingTextEdit(2, 2);
  done_->setObjectName("incident.done");
  f->addWidget(field("What was done at once (optional)", done_));
  for (GrowingTextEdit* text : {what_, done_}) {
    connect(text, &QPlainTextEdit::textChanged, this, [this] { typedNow(); });
  }
  // The kiosk's report is nobody's: a lock never keeps it.
  if (!anonymous_) keepAcrossLock("incident");
  finishSending("Report", "incident.send");
  showHint();
}

// Moves a restored draft's minutes on by the time spent away, once, at the first showing. With 10
// typed at 09:00 and the form back at 09:45, the field becomes 55, and both mean 08:50.
void ReportIncidentDialog::showEvent(QShowEvent* event) {
  RefusalFormDialog::showEvent(event);
  const bool first = !shown_;
  shown_ = true;
  if (!first || !restoredAfterLock()) return;
  const Instant now = model_.now();
  bool whole = false;
  const int typed = minutes_->text().trimmed().toInt(&whole);
  try {
    // Part minutes are dropped: 90 seconds away adds 1. A kept time later than now gives a
    // negative count and changes nothing, and minutes that are not a whole number of 0 or more are
    // left as typed.
    const auto away = std::chrono::floor<std::chrono::minutes>(now - parseTime(minutesFrom_->text().toStdString()));
    if (whole && typed >= 0 && away.count() > 0) minutes_->setText(QString::number(typed + away.count()));
  } catch (const FormatError&) {
    // A kept time that does not read leaves the minutes as typed.
  }
  // The minutes now count from this moment, so another lock adds only the time since then.
  minutesFrom_->setText(qs(formatTime(now)));
}

void ReportIncidentDialog::typedNow() {
  // What a restored draft puts back, as the dialog first shows, is not typing.
  if (shown_) minutesFrom_->setText(qs(formatTime(model_.now())));
}

void ReportIncidentDialog::chooseKind(int index) {
  // An index below 0 means the box has no choice, and the kind falls back to a code that is still
  // valid to send.
  kind_ = index < 0 ? "other" : kindBox_->itemData(index).toString().toStdString();
  showHint();
}

void ReportIncidentDialog::chooseSeverity(int index) {
  severity_ = index < 0 ? "low" : severityBox_->itemData(index).toString().toStdString();
}

// An anonymous form has no such hint, so the pointer is null there. The first call comes from the
// constructor, before the dialog is visible, and skips the resizing.
void ReportIncidentDialog::showHint() {
  if (!clinicalHint_) return;
  clinicalHint_->setVisible(kind_ == "clinical");
  if (isVisible()) fitToContent();
}

// Copies the fields into a report on the spot and hands the sending to sendSoon. The lambda holds
// those copies and a pointer to the model, not the dialog, so it does not depend on the widgets
// when it runs.
void ReportIncidentDialog::save() {
  IncidentReport r;
  r.category = kind_;
  r.severity = severity_;
  r.location = where_->text().toStdString();
  r.description = what_->toPlainText().toStdString();
  r.immediateAction = done_->toPlainText().toStdString();
  const std::string minutes = minutes_->text().toStdString();
  EngineIncidentsModel* model = &model_;
  const bool anonymous = anonymous_;
  sendSoon<IncidentRefused>([model, anonymous, r, minutes]() mutable -> std::optional<std::string> {
    // Worked out as the report is sent, against the model's corrected clock. Minutes that do not
    // read count as 0, which puts the incident at the present moment.
    r.occurredAt = occurredAt(minutes, model->now());
    if (anonymous) return model->reportAnonymously(r);
    model->report(r);
    return std::nullopt;
  });
}

ReportIncidentDialog* showReportIncidentDialog(QWidget* context, EngineIncidentsModel& model, bool anonymous,
                                               ReportIncidentDialog::OnReceipt onReceipt,
                                               std::function<void(bool)> answer) {
  auto* dialog = new ReportIncidentDialog(model, anonymous, std::move(onReceipt), context);
  // The caller hears true only when the dialog was accepted and its sending is done; closing it
  // any other way answers false.
  return openAnswering(dialog, std::move(answer),
                       [](ReportIncidentDialog& d, bool accepted) { return accepted && d.done(); });
}

}  // namespace morvanta::incidents
