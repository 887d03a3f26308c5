/*
 * Builds the appointment booking dialog and the two helpers that open it, along with the
 * conversions between an instant and the HH:MM text a person reads or types. The dialog holds one
 * fixed day, and its clinician and resource together decide which template slots are offered as
 * chips. A chip only fills in the time and duration, so a typed time and a clicked slot end in the
 * same write. That write goes through the model, and its outcome either closes the dialog or
 * appears as an error line inside it. Callers learn the result through a callback that receives
 * whether a booking was made.
 */
#include "features/reception/booking_dialog.h"

#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QVBoxLayout>

#include "core/format.h"
#include "features/reception/reception_widgets.h"
#include "support/plain_widgets.h"
#include "theming/theme.h"
#include "widgets/components.h"
#include "widgets/page_parts.h"
#include "widgets/patient_picker.h"

namespace morvanta::inline reception {

namespace {

// Serves as minimum width, opening width and the basis for measuring the wrapped chips, so the
// three stay in step.
constexpr int kWidth = 600;

qint64 msOf(Instant at) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
}

}  // namespace

QDate calendarDate(Instant day) {
  // Noon UTC of the date: read in UTC it is that date wherever the
  // workstation is, also twelve or more hours east of UTC.
  return QDateTime::fromMSecsSinceEpoch(msOf(day), Qt::UTC).date();
}

// Whitespace around the text is dropped and the hour may have one digit, but minutes need two:
// "9:05" matches, "9:5" and "0905" give nullopt.
std::optional<Instant> bookingStart(Instant day, const std::string& typed) {
  static const QRegularExpression kTime("^(\\d{1,2}):(\\d\\d)$");
  const QRegularExpressionMatch m = kTime.match(qs(typed).trimmed());
  if (!m.hasMatch()) return std::nullopt;
  // In the clock the day's appointments are shown in, or 09:00 typed would
  // be booked at another hour wherever the machine's zone is not the facility's.
  const QDateTime midnight = facilityClock(calendarDate(day), QTime(0, 0));
  // The offset is counted in seconds from the facility's midnight: "9:05" gives 9 * 3600 + 5 * 60
  // = 32700.
  const QDateTime start = midnight.addSecs(m.captured(1).toLongLong() * 3600 + m.captured(2).toLongLong() * 60);
  return instantOfClock(start);
}

// Two-digit 24-hour text in the facility's clock. It has the form bookingStart accepts, so a time
// filled in from a preset or a chip can be read back from the field.
std::string localHourMinute(Instant at) { return facilityClock(at).toString("HH:mm").toStdString(); }

// The standing choices, in the order the duration box lists them. rebuildSlots also uses this list
// to tell them from a length added for one slot, and 15 must stay in it because the constructor
// selects that entry.
const std::vector<int>& BookingDialog::durations() {
  static const std::vector<int> kDurations = {10, 15, 20, 30, 45, 60};
  return kDurations;
}

BookingDialog::BookingDialog(EngineReceptionModel& model, Instant day, std::vector<Clinician> clinicians,
                             Presets presets, QWidget* parent)
    : PopupDialog(parent),
      model_(model),
      day_(day),
      clinicians_(std::move(clinicians)),
      patient_(presets.patient),
      clinician_(presets.calendar.clinicianUserId) {
  setObjectName("booking.dialog");
  setWindowTitle("Book an appointment on " + calendarDate(day_).toString("dddd, d MMMM yyyy"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(24, 20, 24, 16);
  column->setSpacing(8);
  QLabel* title = plainLabel(windowTitle(), "booking.title");
  setTextStyle(title, "title");
  column->addWidget(title);

  // The picker writes each pick or clearing straight into patient_, which book() checks. It starts
  // from the preset patient, so a caller that already knows the patient needs no search.
  picker_ = new PatientPicker([this](const std::string& text) { return model_.searchPatients(text); },
                              [this](const std::optional<PatientSummary>& p) { patient_ = p; }, patient_);
  column->addWidget(picker_);
  // The search's matches come and go, and so does the picked patient's line:
  // the dialog follows them, or it keeps the height they once took and its
  // rows spread apart over the room they left.
  connect(picker_, &PatientPicker::reshaped, this, [this] {
    // Once the layouts have taken in what showed and hid.
    QTimer::singleShot(0, this, [this] {
      if (!isVisible()) return;
      layout()->activate();
      resize(width(), sizeHint().height());
    });
  });

  auto* who = new QHBoxLayout;
  auto* clinicianColumn = new QVBoxLayout;
  clinicianColumn->addWidget(fieldLabel("Clinician (optional)"));
  clinicianBox_ = new QComboBox;
  clinicianBox_->setObjectName("booking.clinician");
  // The empty data marks "no clinician"; the handler below turns it back into nullopt.
  clinicianBox_->addItem("None", QString());
  for (const Clinician& c : clinicians_) clinicianBox_->addItem(qs(c.name), qs(c.userId));
  if (clinician_) clinicianBox_->setCurrentIndex(std::max(0, clinicianBox_->findData(qs(*clinician_))));
  // Connected only after the preset has been selected. Selecting it earlier would run rebuildSlots
  // before the resource field and the chip row exist.
  connect(clinicianBox_, &QComboBox::currentIndexChanged, this, [this](int index) {
    const QString id = clinicianBox_->itemData(index).toString();
    clinician_ = id.isEmpty() ? std::nullopt : std::optional(id.toStdString());
    rebuildSlots();
  });
  clinicianColumn->addWidget(clinicianBox_);
  auto* resourceColumn = new QVBoxLayout;
  resourceColumn->addWidget(fieldLabel("Resource (optional)"));
  resource_ = new QLineEdit(qs(presets.calendar.resource.value_or("")));
  resource_->setObjectName("booking.resource");
  resource_->setPlaceholderText("Scan room");
  connect(resource_, &QLineEdit::textChanged, this, &BookingDialog::rebuildSlots);
  resourceColumn->addWidget(resource_);
  who->addLayout(clinicianColumn, 1);
  who->addLayout(resourceColumn, 1);
  column->addLayout(who);

  auto* when = new QHBoxLayout;
  auto* timeColumn = new QVBoxLayout;
  timeColumn->addWidget(fieldLabel("Time (HH:MM)"));
  time_ = new QLineEdit(presets.at ? qs(localHourMinute(*presets.at)) : QString());
  time_->setObjectName("booking.time");
  timeColumn->addWidget(time_);
  auto* durationColumn = new QVBoxLayout;
  durationColumn->addWidget(fieldLabel("Duration"));
  durationBox_ = new QComboBox;
  durationBox_->setObjectName("booking.duration");
  for (int d : durations()) durationBox_->addItem(QString("%1 min").arg(d), d);
  durationBox_->setCurrentIndex(durationBox_->findData(15));
  // Qt emits activated only when the user picks an entry, so the setCurrentIndex calls here and in
  // the chip handler leave duration_ alone; the chip sets it itself.
  connect(durationBox_, &QComboBox::activated, this, [this](int index) {
    const QVariant d = durationBox_->itemData(index);
    duration_ = d.isValid() ? d.toLongLong() : 15;
  });
  durationColumn->addWidget(durationBox_);
  auto* typeColumn = new QVBoxLayout;
  typeColumn->addWidget(fieldLabel("Appointment type"));
  type_ = new QLineEdit(qs(presets.type.value_or("")));
  type_->setObjectName("booking.type");
  type_->setPlaceholderText("Follow-up, ANC scan, review\u2026");
  typeColumn->addWidget(type_);
  when->addLayout(timeColumn, 1);
  when->addLayout(durationColumn, 1);
  when->addLayout(typeColumn, 2);
  column->addLayout(when);

  chips_ = new QWidget;
  chipRow_ = new FlowLayout(chips_, 6);
  column->addWidget(chips_);
  noSlots_ = plainLabel("No template slots on this day for this calendar; a time can still be typed.",
                        "booking.noSlots");
  noSlots_->setWordWrap(true);
  noSlots_->setStyleSheet("color: " + hexOf(colour::muted) + "; font-size: 12px;");
  column->addWidget(noSlots_);

  column->addWidget(fieldLabel("Notes (optional)"));
  notes_ = new GrowingTextEdit(2, 4);
  notes_->setObjectName("booking.notes");
  column->addWidget(notes_);
  error_ = errorLabel("booking.error");
  column->addWidget(error_);
  const DialogActions actions = dialogActions(this, column, "booking", "Book", "booking.book");
  back_ = actions.back;
  book_ = actions.confirm;
  connect(book_, &QPushButton::clicked, this, &BookingDialog::book);
  setMinimumWidth(kWidth);
  // The first fill needs every widget above, and must come before the resize so that the height
  // hint counts the chips or the no-slots line.
  rebuildSlots();
  resize(kWidth, sizeHint().height());
}

// Runs once at construction, then on every clinician change and every edit of the resource text.
// It replaces slots_ and all chips but leaves the time, duration and typed fields as they are. A
// blank resource is passed as none.
void BookingDialog::rebuildSlots() {
  const QString resource = resource_->text().trimmed();
  slots_ = model_.slotsOn(day_, clinician_, resource.isEmpty() ? std::nullopt : std::optional(resource.toStdString()));
  clearLayout(chipRow_);
  for (const Slot& slot : slots_) {
    const std::string hhmm = localHourMinute(slot.start);
    auto* chip = new QPushButton(qs(formatClock(slot.start)));
    chip->setObjectName(qs("booking.slot." + hhmm));
    chip->setCursor(Qt::PointingHandCursor);
    chip->setStyleSheet("QPushButton { border: 1px solid " + hexOf(colour::fieldBorder) + "; border-radius: 12px; padding: 3px 10px;"
                        " font-size: 12px; background: " + hexOf(colour::white) + "; } QPushButton:hover { background: " + hexOf(colour::hover) + "; }");
    const std::int64_t minutes = slot.minutes();
    // The text and length are captured by value because slots_ is replaced at the next rebuild,
    // and a click must not depend on it.
    connect(chip, &QPushButton::clicked, this, [this, hhmm, minutes] {
      time_->setText(qs(hhmm));
      duration_ = minutes;
      int at = durationBox_->findData(static_cast<int>(minutes));
      // Goes backwards so that a removal does not shift entries still to be visited. With the six
      // standing choices and an earlier 25 from another slot, a 40-minute slot removes the 25 and
      // adds 40 at index 6.
      if (at < 0) {
        // A template's own length stays choosable while it is chosen.
        for (int i = durationBox_->count() - 1; i >= 0; --i) {
          const int d = durationBox_->itemData(i).toInt();
          if (std::find(durations().begin(), durations().end(), d) == durations().end()) durationBox_->removeItem(i);
        }
        durationBox_->addItem(QString("%1 min").arg(minutes), static_cast<int>(minutes));
        at = durationBox_->count() - 1;
      }
      durationBox_->setCurrentIndex(at);
    });
    chipRow_->addWidget(chip);
    // A chip added to a shown dialog stays hidden until the loop turns, and
    // the flow counts no hidden chip: the row would be measured empty.
    chip->show();
  }
  // The chips wrap: the dialog keeps room for every row of them.
  chips_->setFixedHeight(slots_.empty() ? 0 : chipRow_->heightForWidth(kWidth - 48));
  chips_->setVisible(!slots_.empty());
  noSlots_->setVisible(slots_.empty());
}

// Checks the patient first, then the time, and shows one refusal at a time. The time is read from
// the field at this moment, while duration_ keeps the last value set by the box or a chip, even if
// the time was retyped afterwards.
void BookingDialog::book() {
  const auto refuse = [this](const QString& sentence) {
    error_->setText(sentence);
    error_->show();
  };
  if (!patient_) return refuse("Pick the patient first.");
  const std::optional<Instant> start = bookingStart(day_, time_->text().toStdString());
  if (!start) return refuse("Enter the time as HH:MM.");
  // Both buttons stay off while the write runs, so neither a second booking nor Back can be
  // clicked; they come back on whatever the outcome.
  back_->setEnabled(false);
  book_->setEnabled(false);
  error_->hide();
  const QString resource = resource_->text().trimmed();
  const QString notes = notes_->toPlainText();
  const std::optional<QString> failure = attemptWrite([&] {
    model_.book({.patientId = patient_->patientId,
                 .startsAt = *start,
                 .durationMinutes = duration_,
                 .type = type_->text().toStdString(),
                 .clinicianUserId = clinician_,
                 .resource = resource.isEmpty() ? std::nullopt : std::optional(resource.toStdString()),
                 .notes = notes.isEmpty() ? std::nullopt : std::optional(notes.toStdString())});
    // Reached only when the model's call returns normally, so booked_ stays false after a write
    // that throws.
    booked_ = true;
  });
  back_->setEnabled(true);
  book_->setEnabled(true);
  if (booked_) {
    accept();
    return;
  }
  // Dereferencing relies on attemptWrite returning a sentence whenever the write did not complete.
  refuse(*failure);
}

BookingDialog* openBookingDialog(QWidget* context, EngineReceptionModel& model, Instant day,
                                 std::vector<Clinician> clinicians, BookingDialog::Presets presets,
                                 std::function<void(bool)> done) {
  auto* dialog =
      new BookingDialog(model, day, std::move(clinicians), std::move(presets), context);
  // booked() is read when the callback runs, not when the dialog opens, so closing without a
  // booking reports false. An empty done is allowed.
  openModal(dialog, [dialog, done] {
    if (done) done(dialog->booked());
  });
  return dialog;
}

void showBookingDialog(QWidget* context, EngineReceptionModel& model, Instant day,
                       const std::optional<PatientSummary>& patient, const std::optional<std::string>& type,
                       std::function<void(bool)> done, const std::optional<std::string>& clinicianUserId) {
  // Tracks whether the asking widget outlives the clinicians() call. If it is destroyed meanwhile,
  // context dangles and must not become a parent, so the caller is told false and nothing opens.
  QPointer<QWidget> asked(context);
  std::vector<Clinician> clinicians = model.clinicians();
  if (!asked) {
    if (done) done(false);
    return;
  }
  BookingDialog::Presets presets;
  // The dialog reads only the clinician and resource of this calendar; the first two values are
  // not used by it. With no preset time, the time field starts empty.
  presets.calendar = {clinicianUserId.value_or(""), "", clinicianUserId, std::nullopt};
  presets.patient = patient;
  presets.type = type;
  openBookingDialog(context, model, day, std::move(clinicians), std::move(presets), std::move(done));
}

}  // namespace morvanta::reception
