/*
 * Works out what the reception's screens show and offer: colours, texts, filters, the menu of a
 * queue row, the drill-downs and the dashboard's four figures. The functions decide from the rows,
 * settings and permissions they are handed; the only things kept between calls are two constant
 * tables. Statuses arrive as text, and one that is not known falls to a default instead of
 * failing. Shared rules sit in small helpers: isOpenEntry() bounds a row's actions, summaryOf()
 * decides whether a patient counts as present, and formatWait() words every wait.
 */
#include "features/reception/reception_rules.h"

#include "core/text.h"
#include "shell/dashboard.h"
#include "support/decimal_reading.h"
#include "visits/visit_vocabulary.h"
#include "widgets/component_rules.h"

namespace morvanta::inline reception {

// Any other status, "transferred" among them, is slate.
Argb queueStatusColour(std::string_view status) {
  if (status == "waiting") return status::amber;
  if (status == "called") return status::purple;
  if (status == "in_room") return status::blue;
  if (status == "done") return status::green;
  if (status == "left") return status::red;
  return status::slate;
}

Argb appointmentStatusColour(std::string_view status) {
  if (status == "scheduled") return status::blue;
  if (status == "confirmed") return status::purple;
  if (status == "arrived") return status::amber;
  if (status == "seen") return status::green;
  if (status == "no_show") return status::red;
  return status::slate;
}

// The switch has no default, so a compiler can warn when a category is added. Standard leaves it
// for the green below.
Argb triageCategoryColour(TriageCategory category) {
  switch (category) {
    case TriageCategory::emergency:
      return status::red;
    case TriageCategory::urgent:
      return status::amber;
    case TriageCategory::standard:
      break;
  }
  return status::green;
}

// A code that is not in the list is shown as it stands, so the text is blank only when the code or
// the listed name is.
std::string departmentName(const std::vector<QueueDepartment>& departments, std::string_view code) {
  for (const QueueDepartment& d : departments) {
    if (d.code == code) return d.name;
  }
  return std::string(code);
}

// Cuts to whole minutes, never rounding up: 59 seconds is "under a minute", 61 minutes "1 hr 1
// min" and 120 minutes "2 hrs", without a minutes part. A negative wait also reads "under a
// minute".
std::string formatWait(Duration wait) {
  const auto m = std::chrono::duration_cast<std::chrono::minutes>(wait).count();
  if (m < 1) return "under a minute";
  const auto h = m / 60;
  const auto r = m % 60;
  const std::string minutes = std::to_string(r) + (r == 1 ? " min" : " mins");
  if (h == 0) return minutes;
  std::string out = std::to_string(h) + (h == 1 ? " hr" : " hrs");
  if (r != 0) out += " " + minutes;
  return out;
}

// A record without a registration time counts as no patient at all, so callers fall back as they
// do for a missing one.
std::optional<PatientSummary> summaryOf(const std::optional<Patient>& row) {
  if (!row || row->registeredAt.empty()) return std::nullopt;
  return PatientSummary::fromRow(*row);
}

bool triageEnabledIn(const Json& settings) {
  if (!settings.is_object()) return false;
  const auto it = settings.find("triage_enabled");
  // Only a JSON true turns triage on; a missing key, the text "true" or the number 1 leaves it
  // off.
  return it != settings.end() && it->is_boolean() && it->get<bool>();
}

// Shifts the instant by the facility's offset before cutting it to a day. At an offset of 60
// minutes, 23:30 UTC on the 4th is 00:30 on the 5th, and the 5th is the day returned.
std::chrono::year_month_day facilityDay(Instant at, const Json& settings) {
  const auto local = at + std::chrono::minutes(facilityUtcOffsetMinutes(settings));
  return std::chrono::year_month_day{std::chrono::floor<std::chrono::days>(local)};
}

// --- Triage readings ---

const std::vector<TriageReading>& triageReadings() {
  // The keys have to match those vitalsFrom() looks up. The flag is true for the three readings
  // that it takes in tenths and false for those it takes as whole numbers.
  static const std::vector<TriageReading> kReadings = {
      {"systolic", "Systolic (mmHg)", false},    {"diastolic", "Diastolic (mmHg)", false},
      {"pulse", "Pulse (/min)", false},          {"temperature", "Temperature (\u00B0C)", true},
      {"respiratory_rate", "Resp. rate (/min)", false}, {"spo2", "SpO2 (%)", false},
      {"weight_kg", "Weight (kg)", true},        {"height_cm", "Height (cm)", true},
  };
  return kReadings;
}

std::optional<std::int64_t> tenthsReading(std::string_view typed) { return decimalReading(typed, 10); }

VitalSigns vitalsFrom(const std::map<std::string, std::string>& typed) {
  // A key that is missing reads as empty text, just like a field left blank. The view points into
  // typed, so it must not outlive the map.
  const auto at = [&](const char* key) -> std::string_view {
    const auto it = typed.find(key);
    return it == typed.end() ? std::string_view() : std::string_view(it->second);
  };
  VitalSigns v;
  v.systolic = wholeTyped(at("systolic"));
  v.diastolic = wholeTyped(at("diastolic"));
  v.pulse = wholeTyped(at("pulse"));
  v.temperatureTenths = tenthsReading(at("temperature"));
  v.respiratoryRate = wholeTyped(at("respiratory_rate"));
  v.spo2 = wholeTyped(at("spo2"));
  // Tenths of a kilogram times 100 are grams: 70.5 kg is 705 tenths and 70500 g.
  if (auto kg = tenthsReading(at("weight_kg"))) v.weightG = *kg * 100;
  // A tenth of a centimetre is a millimetre, so this needs no conversion: 172.5 cm is 1725 mm.
  v.heightMm = tenthsReading(at("height_cm"));
  return v;
}

std::string triageAgeLine(std::optional<std::int64_t> ageYears) {
  if (!ageYears) return "Age unknown: adult ranges apply.";
  // The line is drawn at 13: an age of 12 reads paediatric, 13 adult.
  return std::to_string(*ageYears) + " years: " + (*ageYears >= 13 ? "adult" : "paediatric") + " ranges apply.";
}

// --- Drill-downs ---

DrillDown historyDrill(const std::string& title, const std::vector<EventEnvelope>& events, EventLines& lines) {
  // Nothing is sorted here, so the events must come in the order of record that the explanation
  // promises.
  DrillDown d{title, "Every event on record, in order of record", {}, "No events yet."};
  for (const EventEnvelope& e : events) d.entries.push_back(lines.entryOf(e));
  return d;
}

DrillDown figureDrill(const std::string& title, const ReceptionFigure& figure,
                      const std::vector<EventEnvelope>& events, EventLines& lines) {
  DrillDown d;
  d.title = title;
  // The figure and the events are counted apart and may differ, as when one visit has several
  // events: "3 today, from 5 events on record".
  d.explanation = std::to_string(figure.value) + " today, from " + std::to_string(events.size()) + " " +
                  (events.size() == 1 ? "event" : "events") + " on record";
  for (const EventEnvelope& e : events) d.entries.push_back(lines.entryOf(e));
  d.emptyText = "Nothing recorded today.";
  return d;
}

// --- The queue table ---

const std::vector<QueueTabInfo>& queueTabs() {
  static const std::vector<QueueTabInfo> kTabs = {{QueueTab::all, "all", "All"},
                                                  {QueueTab::waiting, "waiting", "Waiting"},
                                                  {QueueTab::inConsultation, "inConsultation", "In Consultation"},
                                                  {QueueTab::seen, "seen", "Seen"}};
  return kTabs;
}

// Each status named here belongs to one tab besides All. Seen also holds those who were sent on or
// left, and an unknown status shows under All alone.
bool tabIncludes(QueueTab tab, std::string_view status) {
  switch (tab) {
    case QueueTab::all:
      return true;
    case QueueTab::waiting:
      return status == "waiting";
    case QueueTab::inConsultation:
      return status == "called" || status == "in_room";
    case QueueTab::seen:
      break;
  }
  return status == "done" || status == "transferred" || status == "left";
}

// Ignores case and the blanks around the search; a blank search matches every row. The name is
// searched as surname, space, other names, so typing both finds the patient only in that order.
// Without a patient the ticket number and department code still match.
bool queueRowMatches(const QueueRow& row, std::string_view search) {
  const std::string needle = lowerCase(trimWhiteSpaceView(search));
  if (needle.empty()) return true;
  const auto has = [&](std::string_view hay) { return lowerCase(hay).find(needle) != std::string::npos; };
  if (row.patient && (has(row.patient->surname + " " + row.patient->otherNames) || has(row.patient->hospitalNumber))) {
    return true;
  }
  return has(row.entry.ticketNumber) || has(row.entry.departmentCode);
}

std::string queuePositionText(const QueueRow& row, int lineNumber) {
  // Entries without a position of their own take their line number in the table.
  return std::to_string(row.wait.position ? *row.wait.position : lineNumber);
}

WaitCell queueWaitCell(const QueueRow& row) {
  const Duration waited = row.wait.waited;
  if (row.entry.status == "waiting") {
    // Compares the full duration, not the minutes shown: exactly 60 minutes is still slate, while
    // 60 minutes and 30 seconds is red though both read "1 hr".
    return {formatWait(waited), waited > std::chrono::minutes(60) ? status::red : status::slate};
  }
  // An entry no longer waiting that has no wait on record gets an empty cell, not "waited under a
  // minute".
  if (waited == Duration::zero()) return {"", status::slate};
  return {"waited " + formatWait(waited), status::slate};
}

bool isOpenEntry(std::string_view status) {
  return status == "waiting" || status == "called" || status == "in_room";
}

// The menu's order is the order of the checks. For an entry in the room, a user who may manage the
// queue gets In room, Done and Left but not Call. History is added whatever the status or
// permissions, so the menu is never empty.
QueueRowOffer queueRowOffer(const QueueRow& row, const EffectivePermissions& permissions, bool triageEnabled) {
  QueueRowOffer offer;
  const std::string& status = row.entry.status;
  const bool manage = permissions.allows("reception.queue.manage");
  const bool open = isOpenEntry(status);
  offer.view = summaryOf(row.patient).has_value();
  offer.send = manage && open;
  auto& m = offer.menu;
  if (manage && (status == "waiting" || status == "called")) m.push_back({"call", "Call"});
  if (manage && open) {
    m.push_back({"in_room", "In room"});
    m.push_back({"done", "Done"});
    m.push_back({"left", "Left without being seen"});
  }
  // Either sign of an emergency is enough, and it opens triage even where the settings have it
  // turned off.
  const bool emergency = row.entry.priority == "emergency" || (row.visit && row.visit->type == "emergency");
  if (permissions.allows("reception.triage.record") && row.visit && open && (triageEnabled || emergency)) {
    m.push_back({"triage", "Triage"});
  }
  // In room counts as open, yet the visit can no longer be cancelled from there.
  if (permissions.allows("reception.visit.cancel") && row.visit && open && status != "in_room") {
    m.push_back({"cancel_visit", "Cancel visit"});
  }
  m.push_back({"history", "History"});
  return offer;
}

std::string queueRowName(const QueueRow& row) {
  if (std::optional<PatientSummary> p = summaryOf(row.patient)) return p->fullName();
  return row.entry.ticketNumber;
}

std::string sentOnText(const std::string& departmentName, const TransferredEntry& moved) {
  return "Sent to " + departmentName + " with ticket " + moved.ticketNumber +
         (moved.provisional ? " (provisional: no ticket block on this device)" : "") + ".";
}

std::string queueSubtitle(const std::vector<QueueRow>& rows, const std::optional<std::string>& department,
                          const std::vector<QueueDepartment>& departments) {
  // Counts just the entries still waiting, not those called or in the room. The department changes
  // only the wording, so the rows must already be limited to it.
  std::int64_t waiting = 0;
  for (const QueueRow& r : rows) waiting += r.entry.status == "waiting" ? 1 : 0;
  std::string out = std::to_string(waiting) + " waiting";
  out += department ? " in " + departmentName(departments, *department) : std::string(" across every department");
  return out + ". Positions and waits follow the time of record.";
}

// --- The reception dashboard ---

namespace {

// A label that is not in the breakdown counts as 0, so the caption can always be written. The
// match is exact, capitals included.
std::int64_t breakdownOf(const ReceptionFigure& figure, std::string_view label) {
  for (const auto& [name, count] : figure.breakdown) {
    if (name == label) return count;
  }
  return 0;
}

}  // namespace

// The order of the result is a contract: the dashboard ties its cards and drill-downs to these
// positions.
std::vector<ReceptionKpi> receptionKpis(const ReceptionDashboard& d) {
  std::string patients;
  for (const auto& [label, count] : d.visits.breakdown) {
    if (!patients.empty()) patients += " \u00B7 ";
    patients += std::to_string(count) + " " + label;
  }
  if (patients.empty()) patients = "no visits yet";
  const std::string appointments = std::to_string(breakdownOf(d.appointments, "Seen")) + " Seen \u00B7 " +
                                   std::to_string(breakdownOf(d.appointments, "Pending")) + " Pending";
  // With an empty queue there is no average to speak of. Otherwise a mean of 12 and a longest wait
  // of 65 minutes read "Avg. wait: 12 mins" and "Longest: 1 hr 5 mins", and the caption turns red
  // because 65 is over 60.
  const std::string waiting = d.queue.value == 0 ? std::string("nobody waiting")
                                                 : "Avg. wait: " + formatWait(d.meanWait) +
                                                       " \u00B7 Longest: " + formatWait(d.longestWait);
  return {
      {"patients", "Total Patients Today", std::to_string(d.visits.value), patients, false, "Patients today", status::blue},
      {"registrations", "New Registrations", std::to_string(d.registrations.value), "registered today on any device",
       false, "New registrations today", status::green},
      {"appointments", "Appointments Today", std::to_string(d.appointments.value), appointments, false,
       "Appointments today", status::amber},
      {"waiting", "Waiting in Queue", std::to_string(d.queue.value), waiting,
       d.longestWait > std::chrono::minutes(60), "Waiting in queue", status::purple},
  };
}

// Never 0, which matters because the dashboard divides by it.
int receptionKpiColumns(int width) { return width >= kReceptionFourFrom ? 4 : 2; }
bool receptionPanelsSideBySide(int width) { return width >= kReceptionSideBySideFrom; }

// The buttons appear in the order they are added here, and an action without its permission is
// left out rather than disabled. Payments needs only one of its two permissions.
std::vector<QuickAction> quickActions(const EffectivePermissions& p) {
  using D = QuickAction::Does;
  std::vector<QuickAction> out;
  if (p.allows("patients.register")) out.push_back({"Register New Patient", "reception.action.register", D::registerPatient, status::green});
  if (p.allows("reception.appointment.manage")) out.push_back({"Book Appointment", "reception.action.book", D::book, 0});
  if (p.allows("patients.search")) out.push_back({"Search Patient", "reception.action.search", D::search, status::amber});
  if (p.allows("billing.charge.view") || p.allows("billing.receipt.issue")) {
    out.push_back({"Patient Payments", "reception.action.payments", D::payments, status::purple});
  }
  return out;
}

}  // namespace morvanta::reception
