#pragma once

// The appointments screen's plain decisions: days as noon UTC of a date,
// the calendars, the slot a booking falls in, the menu of an appointment.

#include <optional>
#include <string>
#include <vector>

#include "auth/effective_permissions.h"
#include "core/json.h"
#include "features/reception/booking_dialog.h"
#include "features/reception/reception_rules.h"
#include "visits/slots.h"
#include "visits/visit_service.h"

namespace morvanta::inline reception {

// Noon UTC of a calendar date.
Instant noonOf(int year, unsigned month, unsigned day);
// Noon UTC of the instant's date on the clock the screens show times on.
Instant dayOnly(Instant at);
// The Monday of the day's week, as a day.
Instant weekStart(Instant day);
// "Monday, 9 March 2026": the date a day stands for, wherever the
// workstation is.
std::string dayLongDate(Instant day);
// "YYYY-MM-DD" of a day.
std::string dayKey(Instant day);

// Everyone, each clinician in order, then each key of the template's
// "resources" map.
std::vector<AppointmentCalendar> calendarsOf(const std::vector<Clinician>& clinicians, const Json& settings);
// The calendar's own rows; everyone's for Everyone.
std::vector<AppointmentRow> rowsOf(const std::vector<AppointmentRow>& rows, const AppointmentCalendar& calendar);

// The day laid into its slots: each slot takes the rows starting at or
// after its start and before its end; the rest are outside the template.
struct DayLayout {
  std::vector<std::pair<Slot, std::vector<AppointmentRow>>> daySlots;
  std::vector<AppointmentRow> outside;
};
DayLayout layDay(const std::vector<Slot>& daySlots, const std::vector<AppointmentRow>& rows);

// "confirm", "arrive", "reschedule", "cancel", "no_show", "history".
std::vector<QueueAction> appointmentMenu(std::string_view status, const EffectivePermissions& permissions);

std::string appointmentsSubtitle(std::size_t shown, Instant day, const AppointmentCalendar& calendar);
// Whom it is with: the clinician's name ("clinician" when unknown), else the resource.
std::string appointmentWith(const Appointment& appointment, const std::vector<Clinician>& clinicians);
std::string partOfDayText(std::string_view part);

}  // namespace morvanta::reception
