// The statutory clinical returns: the monthly summary of the facility's
// activity and the weekly count of notifiable diseases. Both count from the
// period's events as their writers define them; a payload that lacks what a
// count rests on fails the run rather than being skipped, since a skipped
// event would undercount a return without saying so.
#include <algorithm>
#include <chrono>
#include <deque>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "events/event_rows.h"
#include "events/upcasters.h"
#include "registers/register_service.h"
#include "registry/patient_registry.h"
#include "reports/report_engine.h"
#include "visits/local_day.h"

namespace morvanta::inline reports {

namespace {

// A case notified again within this time is the same case, as the register
// itself holds it.
constexpr auto kClinicalCaseCover = std::chrono::seconds(1209600);

// Fills only the heading that both returns share. Each return adds its own tables and figures and
// sets `generated` last.
ReportResult clinicalResultOf(const ReportDefinition& d, const ReportQuery& query) {
  ReportResult r;
  r.name = d.id;
  r.title = d.title;
  r.description = d.summary;
  r.parameters = query.asWords();
  r.period = query.period();
  return r;
}

// The payload's text at the key; a missing or null one fails the run, naming
// the event.
std::string clinicalRequired(const EventEnvelope& e, std::string_view key) {
  if (std::optional<std::string> value = textAt(e.payload(), key)) return *value;
  throw FormatError("The event " + e.eventId() + " (\"" + e.eventType() + "\") has no \"" + std::string(key) +
                        "\", so the report cannot be counted.",
                    e.eventId());
}

// Sorting needs a strict "comes before", so only a negative result of the three-way comparison
// counts; equal events must give false.
bool clinicalBefore(const EventEnvelope& a, const EventEnvelope& b) { return ReportEngine::byRecord(a, b) < 0; }

// Events of the type whose time of record lies from `start` (inclusive) to
// `end` (exclusive), either open, upcast, in order of record.
std::vector<EventEnvelope> clinicalEventsBetween(EngineDatabase& db, std::string_view type,
                                                 const std::optional<std::string>& start,
                                                 const std::optional<std::string>& end) {
  // A none bound as ?2 or ?3 arrives as SQL NULL and switches that limit off, so one statement
  // serves both the bounded reads and the read of the whole log. The server's time wins over the
  // device's corrected time where there is one.
  Statement s = db.prepare(std::string("SELECT ") + EventStoreRows::kColumns +
                           " FROM events WHERE event_type = ?1 "
                           "AND (?2 IS NULL OR COALESCE(server_time, device_time_corrected) >= ?2) "
                           "AND (?3 IS NULL OR COALESCE(server_time, device_time_corrected) < ?3)");
  s.bindAll(type, start, end);
  std::vector<EventEnvelope> read;
  while (s.step()) {
    read.push_back(EventStoreRows::readEnvelope(s));
    // Events written under an older payload shape are replaced in place, so the code that counts
    // them has a single shape to read. An event that is already current yields none and stays as
    // read.
    if (std::optional<EventEnvelope> current = Upcasters::builtIn().upcastIfBehind(read.back())) {
      read.back() = std::move(*current);
    }
  }
  // The query has no ORDER BY. The callers walk the list from front to back and take "first" and
  // "last seen" from it, so the case cover and the first death certificate both rest on this sort.
  std::ranges::sort(read, clinicalBefore);
  return read;
}

// Half-open like the query above: an event exactly at `end` is outside, so a period that starts at
// that moment takes it and no event falls in both.
bool inBounds(const EventEnvelope& e, const ReportEngine::Bounds& b) {
  return e.timeOfRecord() >= b.start && e.timeOfRecord() < b.end;
}

// Ages are judged on the facility's day, not the UTC one. With an offset of 60 minutes, an event
// at 23:30 UTC on 31 March belongs to 1 April.
std::string localDayOfRecord(const EventEnvelope& e, int utcOffsetMinutes) {
  return localDayOf(parseTime(e.timeOfRecord()), utcOffsetMinutes);
}

ReportCell countCell(std::int64_t value, std::vector<std::string> ids) { return ReportCell{value, std::move(ids)}; }

ReportFigure countFigure(std::string key, std::string label, std::int64_t value, std::vector<std::string> ids) {
  ReportFigure f;
  f.key = std::move(key);
  f.label = std::move(label);
  f.value = value;
  f.eventIds = std::move(ids);
  return f;
}

// One row of the monthly summary. `ids` lists the events behind the number, and `count` is set
// only where events and cases differ, as when two certificates speak of one death.
struct SummaryLine {
  std::string key;
  std::string section;
  std::string indicator;
  std::vector<std::string> ids;
  std::optional<std::int64_t> count;  // none: the number of ids

  std::int64_t value() const { return count ? *count : static_cast<std::int64_t>(ids.size()); }
};

// Returns a reference into `lines`, so the result lives no longer than they do. The empty list is
// static because an unknown key still needs something lasting to refer to.
const std::vector<std::string>& lineIds(const std::deque<SummaryLine>& lines, std::string_view key) {
  for (const SummaryLine& l : lines) {
    if (l.key == key) return l.ids;
  }
  static const std::vector<std::string> kNone;
  return kNone;
}

std::vector<std::string> idsOf(const std::vector<EventEnvelope>& events) {
  std::vector<std::string> out;
  out.reserve(events.size());
  for (const EventEnvelope& e : events) out.push_back(e.eventId());
  return out;
}

// The member as the JSON number it is written as, never cut to a whole
// number; `fallback` stands for anything else.
Json numberOr(const Json& object, std::string_view key, int fallback) {
  const auto it = object.find(key);
  return it != object.end() && it->is_number() ? *it : Json(fallback);
}

}  // namespace

std::map<std::string, std::string> ReportEngine::birthDates(const std::vector<std::string>& patientIds) {
  return birthDatesOf(db_, patientIds);
}

// None means the date of birth is not known; a date that is present but malformed throws instead.
// The fifth birthday itself is no longer under five: a child born 2020-03-10 is under five on
// 2025-03-09 and not on 2025-03-10.
std::optional<bool> ReportEngine::underFive(const std::optional<std::string>& dateOfBirth, std::string_view day) {
  using namespace std::chrono;
  if (!dateOfBirth || dateOfBirth->empty()) return std::nullopt;
  const std::optional<sys_days> born = parseDay(*dateOfBirth);
  if (!born) throw FormatError("A date of birth must be written YYYY-MM-DD.", *dateOfBirth);
  const std::optional<sys_days> on = parseDay(day);
  if (!on) throw FormatError("A report day must be written YYYY-MM-DD.", std::string(day));
  const year_month_day b{*born};
  year_month_day fifth{b.year() + years(5), b.month(), b.day()};
  // Five years after a leap day is never a leap year's 29 February: 2020-02-29 gives 2025-02-29,
  // which is not a day, so the birthday becomes 2025-03-01 and the child is still under five on 28
  // February.
  if (!fifth.ok()) fifth = year_month_day{fifth.year(), March, std::chrono::day(1)};  // born on 29 February
  return *on < sys_days{fifth};
}

// Lists the period's notices and marks those that open a new case. Both returns take their
// notified counts from here, so they agree on what one case is.
std::vector<ReportEngine::Notification> ReportEngine::notifications(const ReportQuery& query) {
  const Bounds period = bounds(query);
  // Reading starts one cover (1209600 s, or 14 days) before the period, since a notice from then
  // can still cover one inside it. Nothing older can matter, because each notice is compared only
  // with the one directly before it.
  const std::string readFrom = formatTime(parseTime(period.start) - kClinicalCaseCover);
  std::unordered_map<std::string, Instant> lastNotified;
  std::vector<Notification> out;
  for (const EventEnvelope& e : clinicalEventsBetween(db_, "idsr.case_notified", readFrom, period.end)) {
    std::string condition = clinicalRequired(e, "condition_code");
    const std::string key = clinicalRequired(e, "patient_id") + "|" + condition;
    const Instant at = parseTime(e.timeOfRecord());
    // In order of record, the last one seen is the latest before this one.
    const auto last = lastNotified.find(key);
    // A gap of exactly 14 days is still the same case; only a longer one opens a new case.
    const bool counts = last == lastNotified.end() || last->second < at - kClinicalCaseCover;
    // Recorded for covered notices too, so each one renews the cover. Notices on days 1, 10 and 20
    // are one case: day 20 is measured from day 10, not from day 1.
    lastNotified[key] = at;
    // Earlier notices have done their work by filling `lastNotified` and are not reported. Covered
    // ones inside the period are kept with `counts` false, so that their events can still be
    // traced.
    if (e.timeOfRecord() >= period.start) out.push_back({e.eventId(), std::move(condition), counts});
  }
  return out;
}

ReportResult ReportEngine::nhmis(const ReportDefinition& d, const ReportQuery& query) {
  const Bounds period = bounds(query);
  std::deque<SummaryLine> lines;  // lines are held by reference as they are filled
  // Adds a row and hands it back to be filled. Rows are shown in the order of these calls, and a
  // deque keeps earlier references valid while more are appended, which a vector would not.
  const auto line = [&lines](std::string key, std::string section, std::string indicator) -> SummaryLine& {
    return lines.emplace_back(SummaryLine{std::move(key), std::move(section), std::move(indicator), {}, {}});
  };

  // Attendance: visits opened, not admissions and not cancelled since the day
  // before the period, however late.
  const std::string dayBefore = visits::formatDay(*parseDay(query.from) - std::chrono::days(1));
  std::unordered_set<std::string> cancelled;
  // The far end date takes in cancellations made long after the period, so a rerun of an old month
  // can give a lower attendance than its first run did.
  for (const EventEnvelope& e : eventsOfType("visit.cancelled", ReportQuery{dayBefore, "2999-12-31"})) {
    if (std::optional<std::string> visit = textAt(e.payload(), "visit_id")) cancelled.insert(std::move(*visit));
  }
  // The pointers lead into `opened`, which must therefore stay alive and unchanged until the
  // attendance rows are filled.
  std::vector<std::pair<const EventEnvelope*, std::string>> attended;
  const std::vector<EventEnvelope> opened = eventsOfType("visit.opened", query);
  for (const EventEnvelope& e : opened) {
    if (textAt(e.payload(), "type") == "admission") continue;
    // A visit without an id cannot be matched to a cancellation and is counted. The patient is
    // required only after both exclusions, so a cancelled visit or an admission that lacks one
    // does not fail the run.
    if (const std::optional<std::string> visit = textAt(e.payload(), "visit_id"); visit && cancelled.contains(*visit)) {
      continue;
    }
    attended.emplace_back(&e, clinicalRequired(e, "patient_id"));
  }
  // Patients are collected first so that their birth dates are fetched in one call rather than
  // visit by visit.
  std::vector<std::string> attendedPatients;
  for (const auto& a : attended) attendedPatients.push_back(a.second);
  const std::map<std::string, std::string> born = birthDates(attendedPatients);
  SummaryLine& attendance = line("attendance", "Attendance", "Outpatient attendance");
  SummaryLine& underFives = line("attendance_under_5", "Attendance", "Outpatient attendance, children under five");
  for (const auto& [e, patient] : attended) {
    attendance.ids.push_back(e->eventId());
    const auto b = born.find(patient);
    const std::optional<std::string> dob = b == born.end() ? std::nullopt : std::optional<std::string>(b->second);
    // An unknown age counts as not under five here. The visit has already been added to the full
    // attendance, so only the children's row leaves it out.
    if (underFive(dob, localDayOfRecord(*e, utcOffsetMinutes_)).value_or(false)) underFives.ids.push_back(e->eventId());
  }

  SummaryLine& registered = line("new_registrations", "Attendance", "New patients registered");
  for (const EventEnvelope& e : eventsOfType("patient.registered", query)) {
    // Patients brought in by an import were not newly registered in the period, so those events
    // are left out.
    if (e.actorRole() != "system.import") registered.ids.push_back(e.eventId());
  }
  line("anc_bookings", "Antenatal care", "Pregnancies booked (first antenatal contact)").ids =
      idsOf(eventsOfType("maternity.pregnancy_booked", query));
  line("anc_contacts", "Antenatal care", "Antenatal contacts after booking").ids =
      idsOf(eventsOfType("maternity.antenatal_visit_recorded", query));

  // Deliveries: a pregnancy counts once, at its first record.
  std::vector<EventEnvelope> delivered = eventsOfType("maternity.delivered", query);
  std::ranges::stable_sort(delivered, clinicalBefore);
  SummaryLine& deliveries = line("deliveries", "Deliveries", "Deliveries");
  SummaryLine& normal = line("deliveries_normal", "Deliveries", "Normal deliveries");
  SummaryLine& assisted = line("deliveries_assisted", "Deliveries", "Assisted deliveries (vacuum or forceps)");
  SummaryLine& caesarean = line("deliveries_caesarean", "Deliveries", "Caesarean sections");
  SummaryLine& pph = line("pph", "Deliveries", "Postpartum haemorrhage");
  SummaryLine& live = line("live_births", "Births", "Live births");
  SummaryLine& low = line("low_birth_weight", "Births", "Live births under 2500 g");
  SummaryLine& fresh = line("fresh_stillbirths", "Births", "Fresh stillbirths");
  SummaryLine& macerated = line("macerated_stillbirths", "Births", "Macerated stillbirths");
  std::unordered_set<std::string> pregnancies;
  // A later record of the same pregnancy is skipped whole, with its mode, complications and
  // babies. Two records of one pregnancy thus give one delivery, and the babies are those of the
  // earlier record.
  for (const EventEnvelope& e : delivered) {
    const Json& p = e.payload();
    // A delivery without its pregnancy is one of its own, never merged with
    // the other such deliveries.
    if (!pregnancies.insert(textAt(p, "pregnancy_id").value_or("event:" + e.eventId())).second) continue;
    const std::string& id = e.eventId();
    deliveries.ids.push_back(id);
    // Each delivery goes to exactly one of the three modes, a missing or unlisted mode to normal,
    // so the three rows add up to the deliveries.
    const std::string mode = textAt(p, "mode").value_or("");
    (mode == "caesarean"                                       ? caesarean
     : mode == "assisted_vacuum" || mode == "assisted_forceps" ? assisted
                                                               : normal)
        .ids.push_back(id);
    // The search stops at the first match, so a delivery that lists the complication twice is
    // still one case.
    if (const auto c = p.find("complications");
        c != p.end() && c->is_array() && std::find(c->begin(), c->end(), Json("pph")) != c->end()) {
      pph.ids.push_back(id);
    }
    const auto babies = p.find("babies");
    // Checked after the delivery, its mode and its complications are counted: a record without a
    // list of babies loses only the birth rows.
    if (babies == p.end() || !babies->is_array()) continue;
    for (const Json& baby : *babies) {
      if (!baby.is_object()) continue;
      const std::string outcome = textAt(baby, "outcome").value_or("");
      if (outcome == "live") {
        // Births are counted by baby, but the id is that of the delivery. Live twins add the same
        // event id twice, and the row's value, being the number of ids, is then 2.
        live.ids.push_back(id);
        // The weight is compared as written, fractions included: 2499.5 is under the limit and
        // 2500 is not.
        if (numberOr(baby, "weight_g", 0) < 2500) low.ids.push_back(id);
      } else if (outcome == "fresh_stillbirth") {
        fresh.ids.push_back(id);
      } else if (outcome == "macerated_stillbirth") {
        macerated.ids.push_back(id);
      }
    }
  }
  SummaryLine& postnatal = line("postnatal_early", "Postnatal care", "Postnatal contacts within three days of delivery");
  for (const EventEnvelope& e : eventsOfType("maternity.postnatal_visit_recorded", query)) {
    // The fallback of 99 keeps a contact with no usable day count out of this row, since it cannot
    // be shown to be early.
    if (numberOr(e.payload(), "days_after", 99) <= 3) postnatal.ids.push_back(e.eventId());
  }

  // Immunisation: scheduled vaccines in the order of their first item, then
  // the others by code.
  const std::vector<EventEnvelope> doses = eventsOfType("immunisation.dose_given", query);
  std::map<std::string, std::vector<std::string>> byVaccine;
  // A dose without a vaccine code fails the run here, before any immunisation row is made.
  for (const EventEnvelope& e : doses) byVaccine[clinicalRequired(e, "vaccine_code")].push_back(e.eventId());
  for (const ScheduleItem& item : controlPlane_.immunisationSchedule(true)) {
    const auto v = byVaccine.find(item.vaccineCode);
    if (v == byVaccine.end()) continue;
    line("dose_" + v->first, "Immunisation", item.vaccineName + ", " + item.doseLabel).ids = std::move(v->second);
    // Removing the vaccine once it is placed gives it a single row. A later schedule item for the
    // same vaccine finds nothing, so all its doses stand under the first item's label, and what
    // remains in the map is unscheduled.
    byVaccine.erase(v);
  }
  for (auto& [code, ids] : byVaccine) line("dose_" + code, "Immunisation", code).ids = std::move(ids);

  line("admissions", "Inpatients", "Admissions").ids = idsOf(eventsOfType("admission.admitted", query));
  SummaryLine& discharges = line("discharges", "Inpatients", "Discharges");
  SummaryLine& inpatientDeaths = line("inpatient_deaths", "Inpatients", "Of the discharges, deaths");
  for (const EventEnvelope& e : eventsOfType("admission.discharged", query)) {
    discharges.ids.push_back(e.eventId());
    if (textAt(e.payload(), "outcome") == "died") inpatientDeaths.ids.push_back(e.eventId());
  }

  // Deaths: a patient once, in the period of their first certificate in the
  // whole log; the maternal status is that of their latest certificate.
  SummaryLine& deaths = line("deaths_certified", "Deaths", "Deaths certified");
  SummaryLine& maternal = line("maternal_deaths", "Deaths", "Maternal deaths");
  {
    struct Certified {
      const EventEnvelope* first = nullptr;
      const EventEnvelope* latest = nullptr;
      std::string latestCertificate;
    };
    // The whole log is read, since a certificate inside the period may only follow an earlier one
    // for the same patient. `Certified` points into this list, so it must not change afterwards.
    const std::vector<EventEnvelope> certificates =
        clinicalEventsBetween(db_, "register.death_certified", std::nullopt, std::nullopt);
    std::map<std::string, Certified> byPatient;
    for (const EventEnvelope& e : certificates) {
      Certified& c = byPatient[clinicalRequired(e, "patient_id")];
      std::string certificate = textAt(e.payload(), "certificate_id").value_or(e.aggregateId());
      if (!c.first) c.first = &e;
      // At equal times the greater certificate id wins, which keeps the choice of the latest
      // certificate the same from run to run.
      if (!c.latest || e.timeOfRecord() > c.latest->timeOfRecord() ||
          (e.timeOfRecord() == c.latest->timeOfRecord() && certificate >= c.latestCertificate)) {
        c.latest = &e;
        c.latestCertificate = std::move(certificate);
      }
    }
    std::int64_t counted = 0, maternalCounted = 0;
    std::set<std::string> maternalPatients;
    for (const auto& [patient, c] : byPatient) {
      // A patient first certified in March and again in April counts as a death in March only. The
      // maternal status may still come from the April certificate, so a rerun of March can change
      // its maternal deaths.
      if (!inBounds(*c.first, period)) continue;
      ++counted;
      const std::string pregnancy = textAt(c.latest->payload(), "pregnancy").value_or("");
      if (pregnancy == "pregnant" || pregnancy == "within_42_days") {
        ++maternalCounted;
        maternalPatients.insert(patient);
      }
    }
    // Lists the period's certificates as evidence, repeats included, so there may be more or fewer
    // ids than deaths. In the March and April example, April lists one certificate and counts no
    // death, which is why `count` is set explicitly below.
    for (const EventEnvelope& e : certificates) {
      if (!inBounds(e, period)) continue;
      deaths.ids.push_back(e.eventId());
      if (maternalPatients.contains(clinicalRequired(e, "patient_id"))) maternal.ids.push_back(e.eventId());
    }
    deaths.count = counted;
    maternal.count = maternalCounted;
  }

  SummaryLine& notified = line("idsr_notified", "Notifiable cases", "Cases notified to the surveillance officer");
  std::int64_t notifiedCount = 0;
  // Every notice in the period is listed, but only those that open a case are counted, so this row
  // also needs its own `count`.
  for (const Notification& n : notifications(query)) {
    notified.ids.push_back(n.eventId);
    if (n.counts) ++notifiedCount;
  }
  notified.count = notifiedCount;

  ReportResult r = clinicalResultOf(d, query);
  ReportTable table;
  table.key = "rows";
  table.title = "The summary";
  table.empty = "Nothing was recorded on these days.";
  table.columns = {{"section", "Section", ReportColumnType::text},
                   {"indicator", "Indicator", ReportColumnType::text},
                   {"value", "Count", ReportColumnType::count}};
  for (const SummaryLine& l : lines) {
    table.rows.push_back({l.key, {ReportCell{l.section, {}}, ReportCell{l.indicator, {}}, countCell(l.value(), l.ids)}});
  }
  r.tables.push_back(std::move(table));
  for (const auto& [key, label] : {std::pair{"attendance", "Outpatient attendance"}, std::pair{"deliveries", "Deliveries"},
                                   std::pair{"live_births", "Live births"}}) {
    // These three rows have no `count` of their own, so the number of ids equals the value in the
    // table. A row given a `count` could not be added to this list without showing a different
    // number.
    const std::vector<std::string>& ids = lineIds(lines, key);
    r.figures.push_back(countFigure(key, label, static_cast<std::int64_t>(ids.size()), ids));
  }
  // Taken from the events themselves, so it covers scheduled and other vaccines together.
  r.figures.push_back(countFigure("doses", "Vaccine doses given", static_cast<std::int64_t>(doses.size()), idsOf(doses)));
  r.generated = now_();
  return r;
}

// Counts each active condition by patients diagnosed and by cases notified. Diagnoses are gathered
// once from three kinds of event, put in order of record, and then matched against the codes of
// each condition in turn.
ReportResult ReportEngine::idsrWeekly(const ReportDefinition& d, const ReportQuery& query) {
  bounds(query);
  std::vector<NotifiableConditionRow> conditions;
  for (NotifiableConditionRow& c : controlPlane_.notifiableConditions()) {
    if (c.active) conditions.push_back(std::move(c));
  }
  // Conditions to be reported at once come first, and names decide within each group.
  std::ranges::stable_sort(conditions, [](const NotifiableConditionRow& a, const NotifiableConditionRow& b) {
    const bool ai = a.reporting == "immediate", bi = b.reporting == "immediate";
    return ai != bi ? ai : a.name < b.name;
  });

  // `event` points into the three lists of events read below, so those must outlive every use of
  // `diagnoses`.
  struct Diagnosis {
    std::string code;
    const EventEnvelope* event;
    std::string patientId;
  };
  std::vector<Diagnosis> diagnoses;
  // Makes one entry per listed diagnosis, so an event may appear several times. The patient is
  // required only when there is a diagnosis to count; a note with an empty list passes without
  // one.
  const auto fromList = [&diagnoses](const Json& list, const EventEnvelope& e) {
    if (!list.is_array()) return;
    for (const Json& entry : list) {
      if (entry.is_object()) diagnoses.push_back({textAt(entry, "icd10_code").value_or(""), &e, clinicalRequired(e, "patient_id")});
    }
  };
  const std::vector<EventEnvelope> notes = eventsOfType("clinical.note_written", query);
  const std::vector<EventEnvelope> problems = eventsOfType("clinical.problem_added", query);
  const std::vector<EventEnvelope> discharges = eventsOfType("admission.discharged", query);
  for (const EventEnvelope& e : notes) {
    if (const auto it = e.payload().find("diagnoses"); it != e.payload().end()) fromList(*it, e);
  }
  for (const EventEnvelope& e : problems) {
    diagnoses.push_back({textAt(e.payload(), "icd10_code").value_or(""), &e, clinicalRequired(e, "patient_id")});
  }
  for (const EventEnvelope& e : discharges) {
    const auto summary = e.payload().find("summary");
    if (summary == e.payload().end() || !summary->is_object()) continue;
    if (const auto it = summary->find("diagnoses"); it != summary->end()) fromList(*it, e);
  }
  // Gathering went source by source, so the order of time has to be restored. The count below
  // takes a patient's first matching diagnosis, and with it the age at that time. The sort is
  // stable, so diagnoses within one event keep their order.
  std::ranges::stable_sort(diagnoses, [](const Diagnosis& a, const Diagnosis& b) { return clinicalBefore(*a.event, *b.event); });
  std::vector<std::string> patients;
  for (const Diagnosis& g : diagnoses) patients.push_back(g.patientId);
  const std::map<std::string, std::string> born = birthDates(patients);
  const std::vector<Notification> notified = notifications(query);

  ReportResult r = clinicalResultOf(d, query);
  ReportTable table;
  table.key = "rows";
  table.title = "Cases by condition";
  table.empty = "No notifiable conditions are set up. The administrator adopts them under Setup, Notifiable conditions.";
  table.columns = {{"condition", "Condition", ReportColumnType::text},  {"reporting", "Reported", ReportColumnType::text},
                   {"cases_under_5", "Under 5", ReportColumnType::count}, {"cases_5_and_over", "5 and over", ReportColumnType::count},
                   {"cases", "Cases", ReportColumnType::count},          {"notified", "Notified", ReportColumnType::count}};
  std::int64_t allCases = 0, allNotified = 0;
  std::vector<std::string> allCaseIds, allNotifiedIds;
  for (const NotifiableConditionRow& c : conditions) {
    // Stays null when the text cannot be parsed, so unreadable text and JSON of another kind both
    // end in the error below, which names the condition.
    Json listed;
    try {
      listed = parseJson(c.icd10Codes);
    } catch (const FormatError&) {
    }
    if (!listed.is_array()) {
      throw FormatError("The notifiable condition " + c.code + " has ICD-10 codes that are not a list.", c.icd10Codes);
    }
    std::vector<std::string> codes;
    for (const Json& code : listed) {
      if (code.is_string()) codes.push_back(code.get<std::string>());
    }
    // `cased` holds patients and `seenEvents` holds events, since the two are counted apart. A
    // patient diagnosed in three notes is one case with three event ids, while a note with two
    // matching codes is listed once.
    std::unordered_set<std::string> cased, seenEvents;
    std::vector<std::string> ids;
    std::int64_t underFives = 0;
    for (const Diagnosis& g : diagnoses) {
      if (!codeMatches(g.code, codes)) continue;
      if (seenEvents.insert(g.event->eventId()).second) ids.push_back(g.event->eventId());
      // Only a patient's first match is aged: a child diagnosed the day before the fifth birthday
      // and again a week later is one case, under five.
      if (!cased.insert(g.patientId).second) continue;
      const auto b = born.find(g.patientId);
      const std::optional<std::string> dob = b == born.end() ? std::nullopt : std::optional<std::string>(b->second);
      if (underFive(dob, localDayOfRecord(*g.event, utcOffsetMinutes_)).value_or(false)) ++underFives;
    }
    std::int64_t notifiedCount = 0;
    std::vector<std::string> notifiedIds;
    for (const Notification& n : notified) {
      if (n.conditionCode != c.code) continue;
      notifiedIds.push_back(n.eventId);
      if (n.counts) ++notifiedCount;
    }
    const auto cases = static_cast<std::int64_t>(cased.size());
    // Two totals are compared, so five cases and three counted notices leave two waiting.
    // Conditions reported weekly raise no such exception.
    if (c.reporting == "immediate" && cases > notifiedCount) {
      const std::int64_t waiting = cases - notifiedCount;
      r.exceptions.push_back({"idsr_not_notified", ReportSeverity::critical, "Notify the surveillance officer",
                              c.name + " is notified at once: " + std::to_string(waiting) +
                                  (waiting == 1 ? " case diagnosed on these days is" : " cases diagnosed on these days are") +
                                  " not notified.",
                              ids});
    }
    // All three case cells carry the same ids, as events are not split by age. The older group is
    // what remains of the cases, so it includes patients of unknown age and the two columns always
    // add up.
    table.rows.push_back({c.code,
                          {ReportCell{c.name, {}}, ReportCell{std::string(c.reporting == "immediate" ? "At once" : "Weekly"), {}},
                           countCell(underFives, ids), countCell(cases - underFives, ids), countCell(cases, ids),
                           countCell(notifiedCount, notifiedIds)}});
    // Totals add up conditions, not people: a patient with two of the conditions counts as two
    // cases, and an event that matches both is listed twice.
    allCases += cases;
    allNotified += notifiedCount;
    allCaseIds.insert(allCaseIds.end(), ids.begin(), ids.end());
    allNotifiedIds.insert(allNotifiedIds.end(), notifiedIds.begin(), notifiedIds.end());
  }
  // One cell for each of the six columns, in their order. The two age columns are left blank, as
  // no totals are kept for them.
  table.totals = std::vector<ReportCell>{ReportCell{std::string("Total"), {}}, ReportCell{std::string(), {}},
                                         ReportCell{std::string(), {}}, ReportCell{std::string(), {}},
                                         countCell(allCases, allCaseIds), countCell(allNotified, allNotifiedIds)};
  r.tables.push_back(std::move(table));
  r.figures.push_back(countFigure("cases", "Cases of notifiable conditions", allCases, allCaseIds));
  r.figures.push_back(countFigure("notified", "Cases notified", allNotified, allNotifiedIds));
  r.generated = now_();
  return r;
}

}  // namespace morvanta::reports
