/*
 * Works out what the appointments screen shows from plain values, without a widget or a model. A
 * day travels through these functions as noon UTC of its date: dayOnly() makes one from an
 * instant, weekStart() moves it, and dayLongDate() and dayKey() read the date back in UTC. Rows
 * are first narrowed to a calendar by rowsOf() and then laid into slots by layDay().
 */
#include "features/reception/appointment_rules.h"

#include <ctime>

#include "core/format.h"
#include "core/text.h"
#include "features/reception/reception_rules.h"

namespace morvanta::inline reception {

using namespace std::chrono;

// Noon lies twelve hours from either end of the date, and adding whole days to it gives noon
// again.
Instant noonOf(int year, unsigned month, unsigned day) {
  const sys_days date{std::chrono::year{year} / std::chrono::month{month} / std::chrono::day{day}};
  return Instant(date) + hours(12);
}

Instant dayOnly(Instant at) {
  // The date on the clock the screens show: just after midnight at the
  // facility, today is the new day even where the machine's zone is behind.
  if (const std::optional<int> offset = facilityUtcOffset()) {
    // Shifts to the facility's clock before cutting to the date: 23:30 UTC with an offset of 60
    // minutes is 00:30, so the next date is taken.
    const year_month_day date{floor<days>(at + minutes(*offset))};
    return noonOf(int(date.year()), unsigned(date.month()), unsigned(date.day()));
  }
  // Without a facility offset the machine's own zone decides. localtime_r counts years from 1900
  // and months from 0, hence the additions below.
  const std::time_t t = system_clock::to_time_t(time_point_cast<system_clock::duration>(at));
  std::tm local{};
  localtime_r(&t, &local);
  return noonOf(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1), static_cast<unsigned>(local.tm_mday));
}

Instant weekStart(Instant day) {
  const sys_days date = floor<days>(day);
  // Monday is 1 and Sunday 7, so Sunday 15 March 2026 goes back six days to Monday 9 March, and a
  // Monday stays where it is.
  const unsigned iso = weekday{date}.iso_encoding();  // Monday 1
  return Instant(date - days(iso - 1)) + hours(12);
}

std::string dayLongDate(Instant day) {
  static const char* const kWeekdays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  static const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                        "July",    "August",   "September", "October", "November", "December"};
  const sys_days date = floor<days>(day);
  const year_month_day ymd{date};
  // c_encoding() counts from Sunday as 0, as kWeekdays does; months count from 1, so one is taken
  // off.
  return std::string(kWeekdays[weekday{date}.c_encoding()]) + ", " + std::to_string(unsigned(ymd.day())) + " " +
         kMonths[unsigned(ymd.month()) - 1] + " " + std::to_string(int(ymd.year()));
}

// The first ten characters of the stored time form are its date.
std::string dayKey(Instant day) { return formatTime(day).substr(0, 10); }

// Everyone has neither a clinician nor a resource, which is what rowsOf() takes as no filter.
// Settings that lack a level, or hold something other than an object there, just add no resources.
std::vector<AppointmentCalendar> calendarsOf(const std::vector<Clinician>& clinicians, const Json& settings) {
  std::vector<AppointmentCalendar> out{{"*", "Everyone", std::nullopt, std::nullopt}};
  for (const Clinician& c : clinicians) out.push_back({c.userId, c.name, c.userId, std::nullopt});
  if (settings.is_object()) {
    const auto daySlots = settings.find("appointment_slots");
    if (daySlots != settings.end() && daySlots->is_object()) {
      const auto resources = daySlots->find("resources");
      if (resources != daySlots->end() && resources->is_object()) {
        for (const auto& [key, value] : resources->items()) out.push_back({key, key, std::nullopt, key});
      }
    }
  }
  return out;
}

std::vector<AppointmentRow> rowsOf(const std::vector<AppointmentRow>& rows, const AppointmentCalendar& calendar) {
  std::vector<AppointmentRow> out;
  for (const AppointmentRow& r : rows) {
    // The clinician decides first, and the resource counts only for a calendar without one. A row
    // with no clinician differs from any clinician's id and drops out.
    if (calendar.clinicianUserId && r.appointment.clinicianUserId != calendar.clinicianUserId) continue;
    if (!calendar.clinicianUserId && calendar.resource && r.appointment.resource != calendar.resource) continue;
    out.push_back(r);
  }
  return out;
}

DayLayout layDay(const std::vector<Slot>& daySlots, const std::vector<AppointmentRow>& rows) {
  DayLayout out;
  // Marks rows already taken, so where slots overlap a booking appears once, in the earliest
  // listed slot that fits.
  std::vector<bool> placed(rows.size(), false);
  for (const Slot& slot : daySlots) {
    std::vector<AppointmentRow> in;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (placed[i]) continue;
      Instant start;
      try {
        start = parseTime(rows[i].appointment.startsAt);
      } catch (const std::exception&) {
        // A start that cannot be read fits no slot, and the row ends up in `outside`.
        continue;
      }
      // The end is exclusive: with slots 09:00 to 09:30 and 09:30 to 10:00, a booking at 09:30
      // goes to the second.
      if (start >= slot.start && start < slot.end) {
        in.push_back(rows[i]);
        placed[i] = true;
      }
    }
    out.daySlots.emplace_back(slot, std::move(in));
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (!placed[i]) out.outside.push_back(rows[i]);
  }
  return out;
}

std::vector<QueueAction> appointmentMenu(std::string_view status, const EffectivePermissions& permissions) {
  std::vector<QueueAction> out;
  const bool manage = permissions.allows("reception.appointment.manage");
  // Just these two statuses can still be changed; for any other, History is all the menu offers.
  // Arriving also needs the right to open a visit.
  const bool booked = status == "scheduled" || status == "confirmed";
  if (manage && status == "scheduled") out.push_back({"confirm", "Confirm"});
  if (manage && booked && permissions.allows("reception.visit.open")) out.push_back({"arrive", "Arrived: open the visit"});
  if (manage && booked) {
    out.push_back({"reschedule", "Reschedule"});
    out.push_back({"cancel", "Cancel"});
    out.push_back({"no_show", "No-show"});
  }
  out.push_back({"history", "History"});
  return out;
}

std::string appointmentsSubtitle(std::size_t shown, Instant day, const AppointmentCalendar& calendar) {
  const std::string who = lowerCase(calendar.label) == "everyone" ? std::string("everyone") : calendar.label;
  return std::to_string(shown) + " on " + dayLongDate(day) + " for " + who + ".";
}

std::string appointmentWith(const Appointment& a, const std::vector<Clinician>& clinicians) {
  if (a.clinicianUserId) {
    for (const Clinician& c : clinicians) {
      if (c.userId == *a.clinicianUserId) return c.name;
    }
    // The id is set but not in the list given, so a general word stands in for the name.
    return "clinician";
  }
  return a.resource.value_or("");
}

std::string partOfDayText(std::string_view part) {
  if (part == "any") return "any time";
  return std::string(part);
}

}  // namespace morvanta::reception
