/*
 * Builds the four equipment forms and the functions that open them. Three forms send to the model
 * themselves: save() copies what the form holds into a closure and hands it to sendSoon, so the
 * model call touches neither the widgets nor the dialog. A temperature that the form refuses is
 * thrown inside that closure, as EquipmentRefused, with the name its input was given when the form
 * was built. The fourth form only gathers a note, which its opener hands to the caller.
 */
#include "features/equipment/equipment_dialogs.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <chrono>

#include "core/format.h"
#include "core/text.h"
#include "features/equipment/engine_equipment_model.h"
#include "features/equipment/equipment_rules.h"
#include "shell/status_colours.h"
#include "support/plain_widgets.h"
#include "theming/theme.h"
#include "widgets/components.h"
#include "widgets/kit.h"
#include "widgets/record_line.h"

namespace morvanta::inline equipment {
namespace {

// Floors to whole UTC days, so 23:30 UTC on 5 March is 5 March even where the local clock already
// shows the 6th. Flooring also puts instants before 1970 on the day they belong to, where
// truncation would give the day after.
QDate utcDateOf(Instant at) {
  const std::chrono::year_month_day d{std::chrono::floor<std::chrono::days>(at)};
  // A chrono month or day converts explicitly to unsigned only, hence the two casts.
  return QDate(static_cast<int>(d.year()), static_cast<int>(static_cast<unsigned>(d.month())),
               static_cast<int>(static_cast<unsigned>(d.day())));
}

// Expects a valid date, since QDate answers 0 for the parts of an invalid one. ServiceDialog keeps
// to this: day_ starts as today and pickDay() stores valid days only.
std::chrono::sys_days daysOf(QDate day) {
  return std::chrono::sys_days(std::chrono::year(day.year()) / std::chrono::month(static_cast<unsigned>(day.month())) /
                               std::chrono::day(static_cast<unsigned>(day.day())));
}

// Goes through the ISO form because formatDateOnly takes text; the due days on the screen pass
// through it too, so dates read alike.
QString dayText(QDate day) { return qs(formatDateOnly(day.toString("yyyy-MM-dd").toStdString())); }

QLineEdit* lineField(const char* key) {
  auto* edit = new QLineEdit;
  edit->setObjectName(key);
  return edit;
}

QLabel* greyText(const QString& text, const char* key) {
  QLabel* l = plainLabel(text, key);
  l->setWordWrap(true);
  l->setStyleSheet("color: " + hexOf(colour::muted) + ";");
  return l;
}

// A refusal of the form itself, shown as the service's are.
[[noreturn]] void refuseField(const std::string& message, const std::string& field, const std::string& fieldMessage) {
  // The field must be the name its input was given through field(), such as "temperature" or
  // "action".
  throw EquipmentRefused(message, {{field, fieldMessage}});
}

}  // namespace

// --- ServiceDialog ---

ServiceDialog::ServiceDialog(const EquipmentItem& item, const std::string& kind, EngineEquipmentModel& model,
                             QWidget* parent)
    : RefusalFormDialog(qs(item.name + ": record it"), "service", kWidth, {}, parent),
      item_(item),
      model_(model),
      kind_(kind == "calibration" ? "calibration" : "maintenance"),
      today_(utcDateOf(model.now())),
      day_(today_) {
  // Every kind but "calibration" has become "maintenance" by now, so kind_ matches one of the two
  // segments. today_ must stay declared before day_, which is initialised from it.
  QVBoxLayout* f = form();
  auto* kinds = new SegmentedControl({{"maintenance", "Maintenance"}, {"calibration", "Calibration"}});
  kinds->setObjectName("service.kind");
  kinds->setValue(kind_);
  connect(kinds, &SegmentedControl::changed, this, [this](const std::string& value) { kind_ = value; });
  f->addWidget(atStart(kinds));

  auto* dayRow = new QWidget;
  auto* dayLine = new QHBoxLayout(dayRow);
  dayLine->setContentsMargins(0, 0, 0, 0);
  dayLine_ = plainLabel("Done on " + dayText(day_), "service.day");
  dayLine->addWidget(dayLine_, 1);
  QPushButton* change = button(ButtonKind::text, "Change", "service.change");
  connect(change, &QPushButton::clicked, this, [this] { pickDay(); });
  dayLine->addWidget(change);
  f->addWidget(dayRow);

  by_ = lineField("service.by");
  f->addWidget(field("By (a person or a company)", by_, "done_by"));
  cost_ = lineField("service.cost");
  // This only advises an input method such as an on-screen keyboard. Letters can still be typed,
  // so save() has costKobo read the text.
  cost_->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
  f->addWidget(field("Cost in naira (if known)", cost_, "cost"));
  note_ = lineField("service.note");
  f->addWidget(field("Note (optional)", note_));
  finishSending("Record", "service.record");
}

// The chosen day arrives through the callback, not the return value. The latest day offered is
// today_, fixed when the form was built.
DateTimePicker* ServiceDialog::pickDay() {
  // A child of this dialog, so a press in it is not a click outside.
  auto* picker = new DateTimePicker(day_, QDate(2000, 1, 1), today_, this);
  // Turns null if the form is destroyed before the picker answers.
  QPointer<ServiceDialog> self(this);
  openModal(picker, [self, picker] {
    // A cancelled picker, or a form closed meanwhile, leaves the day as it was.
    if (!self || !self->isVisible() || picker->result() != QDialog::Accepted) return;
    if (!picker->chosenDay().isValid()) return;
    // The member and its label change together: save() sends day_, while the user sees only the
    // label.
    self->day_ = picker->chosenDay();
    self->dayLine_->setText("Done on " + dayText(self->day_));
  });
  return picker;
}

void ServiceDialog::save() {
  // A local pointer, because naming model_ in the closure would capture the dialog. The model has
  // to outlive the send.
  EngineEquipmentModel* model = &model_;
  const std::string id = item_.equipmentId;
  // In kobo: "1,500.50" becomes 150050.
  const std::optional<std::int64_t> cost = costKobo(cost_->text().toStdString());
  const std::string by = by_->text().toStdString();
  const std::chrono::sys_days on = daysOf(day_);
  const std::string kind = kind_;
  const std::string note = note_->text().toStdString();
  sendSoon<EquipmentRefused>([model, id, cost, by, on, kind, note]() -> std::optional<std::string> {
    model->recordService(id, cost, by, on, kind, note);
    return std::nullopt;
  });
}

// --- BreakdownDialog ---

BreakdownDialog::BreakdownDialog(const EquipmentItem& item, EngineEquipmentModel& model, QWidget* parent)
    : RefusalFormDialog(qs(item.name + " has broken down"), "breakdown", kWidth, {}, parent),
      item_(item),
      model_(model) {
  QVBoxLayout* f = form();
  f->addWidget(greyText(qs("At " + item.location +
                           ". It shows out of service until it is put back, and it is reported as an equipment "
                           "incident in your name."),
                        "breakdown.note"));
  severity_ = new QComboBox;
  severity_->setObjectName("breakdown.severity");
  // The label is shown and the key travels as item data; save() sends the key.
  for (const IncidentChoice& s : EquipmentService::severities()) severity_->addItem(qs(s.label), qs(s.key));
  // Found by key, so the order of the severities may change freely. Without such a key findData
  // gives -1 and nothing is selected.
  severity_->setCurrentIndex(severity_->findData("moderate"));
  f->addWidget(field("How serious", severity_));
  what_ = new GrowingTextEdit(3, 3);
  what_->setObjectName("breakdown.what");
  f->addWidget(field("What is wrong", what_, "what"));
  // The id in the key keeps the entries of two items apart, and the prefix those of the other
  // forms.
  keepAcrossLock("breakdown:" + item.equipmentId);
  finishSending("Report", "breakdown.report");
}

// Checks nothing itself: an empty description goes to the model as typed, and a refusal is the
// model's to make.
void BreakdownDialog::save() {
  EngineEquipmentModel* model = &model_;
  const std::string id = item_.equipmentId;
  const std::string severity = severity_->currentData().toString().toStdString();
  const std::string what = what_->toPlainText().toStdString();
  sendSoon<EquipmentRefused>([model, id, severity, what]() -> std::optional<std::string> {
    model->reportBreakdown(id, severity, what);
    return std::nullopt;
  });
}

// --- TemperatureDialog ---

TemperatureDialog::TemperatureDialog(const EquipmentItem& fridge, EngineEquipmentModel& model, QWidget* parent)
    : RefusalFormDialog(qs(fridge.name + ": temperature"), "temperature", kWidth, {}, parent),
      fridge_(fridge),
      model_(model) {
  QVBoxLayout* f = form();
  // outOfRange() asks the same function, so the limits shown here are the ones that bring up the
  // warning.
  const FridgeRange range = fridgeRange(fridge);
  f->addWidget(greyText(qs("Keep it between " + EquipmentService::degrees(range.low) + " and " +
                           EquipmentService::degrees(range.high) + "."),
                        "temperature.range"));
  value_ = lineField("temperature.value");
  value_->setInputMethodHints(Qt::ImhFormattedNumbersOnly | Qt::ImhPreferNumbers);
  f->addWidget(field("Temperature (\u00B0C)", value_, "temperature"));

  // Built even when not needed, so save() can read action_ at any time; redraw() decides whether
  // it shows.
  outOfRange_ = new QWidget;
  outOfRange_->setObjectName("temperature.outOfRange");
  auto* block = new QVBoxLayout(outOfRange_);
  block->setContentsMargins(0, 0, 0, 0);
  block->setSpacing(10);
  QLabel* warning = plainLabel("Out of range. Those who maintain the equipment will be told.", "temperature.warning");
  warning->setWordWrap(true);
  warning->setStyleSheet("color: " + hexOf(status::red) + "; font-weight: 600;");
  block->addWidget(warning);
  action_ = lineField("temperature.action");
  block->addWidget(field("What was done (moved the vaccines, called the technician)", action_, "action"));
  f->addWidget(outOfRange_);
  keepAcrossLock("temperature:" + fridge.equipmentId);
  finishSending("Record", "temperature.record");
  // Connected only after the block exists, since redraw() uses outOfRange_.
  connect(value_, &QLineEdit::textChanged, this, [this] { redraw(); });
  // A child that was never hidden counts as visible to its dialog, so this call hides the block
  // while the box is empty. It also takes in any text already there.
  redraw();
}

// Text that is not a number is not out of range, so a half-typed "-" raises no warning. With the
// default limits of 20 and 80 tenths, "8.0" gives 80 and holds, while "8.1" gives 81 and does not.
bool TemperatureDialog::outOfRange() const {
  const std::optional<std::int64_t> tenths = temperatureTenths(value_->text().toStdString());
  return tenths && !fridgeRange(fridge_).holds(*tenths);
}

void TemperatureDialog::redraw() {
  const bool out = outOfRange();
  // Asks isVisibleTo, not isVisible: before the dialog shows, isVisible is false for every child,
  // and the block would pass for hidden and then appear with the dialog.
  if (outOfRange_->isVisibleTo(this) == out) return;
  outOfRange_->setVisible(out);
  if (isVisible()) fitToContent();
}

void TemperatureDialog::showEvent(QShowEvent* event) {
  RefusalFormDialog::showEvent(event);
  value_->setFocus();
}

void TemperatureDialog::save() {
  EngineEquipmentModel* model = &model_;
  const std::string id = fridge_.equipmentId;
  const std::optional<std::int64_t> tenths = temperatureTenths(value_->text().toStdString());
  // Settled now from the same text as the tenths, so typing during the send cannot make the two
  // disagree.
  const bool out = outOfRange();
  // Sent whatever the range: it may hold what was typed while an earlier
  // reading was out of it.
  const std::string action = action_->text().toStdString();
  sendSoon<EquipmentRefused>([model, id, tenths, out, action]() -> std::optional<std::string> {
    // Must come before the reading is dereferenced below. Thrown in here, the refusal takes the
    // same way as one from the model.
    if (!tenths) refuseField("Give the temperature the thermometer shows, such as 4.5.", "temperature",
                             "A number of degrees.");
    // Spaces alone do not count as an answer. A reading in range needs none.
    if (out && trimWhiteSpace(action).empty()) {
      refuseField("It is out of range: say what was done.", "action", "What was done?");
    }
    model->recordTemperature(id, action, *tenths);
    return std::nullopt;
  });
}

// --- RestoreDialog ---

RestoreDialog::RestoreDialog(const EquipmentItem& item, QWidget* parent)
    : FormDialog(qs(item.name + " back in service"), "restore", 440, parent) {
  // This form sends nothing: confirming just accepts it, and the caller acts on the note.
  note_ = lineField("restore.note");
  form()->addWidget(field("What was done (optional)", note_));
  keepAcrossLock("restore:" + item.equipmentId);
  finish("Back in service", "restore.confirm", "Back");
}

std::string RestoreDialog::note() const { return note_->text().toStdString(); }

// --- Opening them ---

namespace {

// Accepted alone is not enough: the answer is true only if the dialog also reports done(). D must
// therefore offer done(), as the three sending forms do.
template <class D>
D* openSending(D* dialog, std::function<void(bool)> answer) {
  return openAnswering(dialog, std::move(answer), [](D& d, bool accepted) { return accepted && d.done(); });
}

}  // namespace

// The kind only sets the segment selected at first; the user may switch it before recording.
ServiceDialog* showServiceDialog(QWidget* parent, const EquipmentItem& item, const std::string& kind,
                                 EngineEquipmentModel& model, std::function<void(bool)> answer) {
  return openSending(new ServiceDialog(item, kind, model, parent), std::move(answer));
}

BreakdownDialog* showBreakdownDialog(QWidget* parent, const EquipmentItem& item, EngineEquipmentModel& model,
                                     std::function<void(bool)> answer) {
  return openSending(new BreakdownDialog(item, model, parent), std::move(answer));
}

TemperatureDialog* showTemperatureDialog(QWidget* parent, const EquipmentItem& fridge, EngineEquipmentModel& model,
                                         std::function<void(bool)> answer) {
  return openSending(new TemperatureDialog(fridge, model, parent), std::move(answer));
}

RestoreDialog* showRestoreDialog(QWidget* parent, const EquipmentItem& item,
                                 std::function<void(std::optional<std::string>)> answer) {
  return openAnswering(new RestoreDialog(item, parent), std::move(answer),
                       [](RestoreDialog& d, bool accepted) -> std::optional<std::string> {
                         // None means cancelled, while an empty string means confirmed without a
                         // note. Callers must test the optional, not the text.
                         if (!accepted) return std::nullopt;
                         return d.note();
                       });
}

}  // namespace morvanta::equipment
