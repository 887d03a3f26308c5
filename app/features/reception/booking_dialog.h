#pragma once

#include <QDate>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "clock/clock.h"
#include "features/reception/engine_reception_model.h"
#include "registry/patient_summary.h"
#include "widgets/kit.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace morvanta::inline ui {
class FlowLayout;
class PatientPicker;
}  // namespace morvanta::ui

namespace morvanta::inline reception {

// A calendar of the appointments screen: everyone, one clinician or one
// resource (a room, a scanner).
struct AppointmentCalendar {
  std::string key;
  std::string label;
  std::optional<std::string> clinicianUserId;
  std::optional<std::string> resource;
  bool operator==(const AppointmentCalendar&) const = default;
};

// The calendar date a day stands for.
QDate calendarDate(Instant day);
// The start of a booking: the dialog's day's calendar date, at the
// typed local hour and minute, in UTC. None unless the text is one or two
// digits, a colon and two digits; hours and minutes past their range roll
// over.
std::optional<Instant> bookingStart(Instant day, const std::string& typed);
// A local time as "HH:MM".
std::string localHourMinute(Instant at);

// Books one appointment on a day: the patient, the clinician or resource,
// the time (or a template slot), the duration, the type and notes.
class BookingDialog : public PopupDialog {
  Q_OBJECT
 public:
  struct Presets {
    AppointmentCalendar calendar;
    std::optional<PatientSummary> patient;
    std::optional<Instant> at;
    std::optional<std::string> type;
  };
  static const std::vector<int>& durations();

  BookingDialog(EngineReceptionModel& model, Instant day, std::vector<Clinician> clinicians, Presets presets,
                QWidget* parent = nullptr);

  bool booked() const { return booked_; }
  std::int64_t duration() const { return duration_; }
  const std::vector<Slot>& offeredSlots() const { return slots_; }

 private:
  void rebuildSlots();
  void book();

  EngineReceptionModel& model_;
  Instant day_;
  std::vector<Clinician> clinicians_;
  std::optional<PatientSummary> patient_;
  std::optional<std::string> clinician_;
  std::int64_t duration_ = 15;
  std::vector<Slot> slots_;
  bool booked_ = false;

  PatientPicker* picker_;
  QComboBox* clinicianBox_;
  QLineEdit* resource_;
  QLineEdit* time_;
  QComboBox* durationBox_;
  QLineEdit* type_;
  GrowingTextEdit* notes_;
  QWidget* chips_;
  FlowLayout* chipRow_;
  QLabel* noSlots_;
  QLabel* error_;
  QPushButton* back_;
  QPushButton* book_;
};

// Loads the clinicians, then opens the dialog with the one clinician given
// preset; answers false, showing nothing, when the screen that asked is gone
// by then.
void showBookingDialog(QWidget* context, EngineReceptionModel& model, Instant day,
                       const std::optional<PatientSummary>& patient, const std::optional<std::string>& type,
                       std::function<void(bool)> done,
                       const std::optional<std::string>& clinicianUserId = std::nullopt);
// The screen's own booking: its day, clinicians and calendar.
BookingDialog* openBookingDialog(QWidget* context, EngineReceptionModel& model, Instant day,
                                 std::vector<Clinician> clinicians, BookingDialog::Presets presets,
                                 std::function<void(bool)> done);

}  // namespace morvanta::reception
