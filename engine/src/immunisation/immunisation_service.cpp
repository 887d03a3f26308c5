// The card, the clinic list and the checks every immunisation operation
// shares.
#include "immunisation/immunisation_service.h"

#include <algorithm>
#include <chrono>
#include <span>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "clock/clock.h"
#include "control_plane/role_grants.h"
#include "core/json.h"
#include "maternity/maternity_rows.h"
#include "visits/local_day.h"

namespace morvanta {
namespace {

// Child items not given leave the card after this age; adolescent ones this
// long after they fall due.
constexpr std::int64_t kChildDays = 1825;
constexpr std::int64_t kAdolescentGraceDays = 2191;
// 0000-01-01 and 9999-12-31, counted from 1970-01-01.
constexpr std::int64_t kFirstDay = -719528;
constexpr std::int64_t kLastDay = 2932896;

std::int64_t dayNumber(const std::string& day) {
  const std::optional<std::chrono::sys_days> parsed = parseDay(day);
  if (!parsed) throw FormatError("not a day: " + day, day);
  return parsed->time_since_epoch().count();
}

// Both stay far inside 64 bits before the sum.
std::int64_t dayAfter(std::int64_t from, std::int64_t count, const std::string& day) {
  if (count < kFirstDay - kLastDay || count > kLastDay - kFirstDay || from + count < kFirstDay ||
      from + count > kLastDay) {
    throw FormatError("a day past the calendar: " + day + " and " + std::to_string(count) + " days", day);
  }
  return from + count;
}

std::string dayText(std::int64_t number) { return formatDay(std::chrono::sys_days{std::chrono::days{number}}); }

// The rows of the patients, each patient's in the order `before` gives
// (a strict order on every row, so the result does not depend on the plan).
// Sorted per patient here rather than as one sort of every row in SQL.
template <class Row, class Before>
std::unordered_map<std::string, std::vector<Row>> rowsByPatient(EngineDatabase& db, const std::string& table,
                                                                 const Json& ids, Before before) {
  std::unordered_map<std::string, std::vector<Row>> out;
  Statement s = db.prepare(std::string("SELECT ") + Row::kColumns + " FROM " + table +
                           " WHERE patient_id IN (SELECT value FROM json_each(?))");
  s.bind(1, dumpJson(ids));
  while (s.step()) {
    Row row = Row::read(s);
    out[row.patientId].push_back(std::move(row));
  }
  for (auto& [patient, rows] : out) std::sort(rows.begin(), rows.end(), before);
  return out;
}

// The same for a clinic's list: each listed patient's rows at the patient's
// place (`at`), without a map of every id.
template <class Row, class Before>
std::vector<std::vector<Row>> rowsOfEach(EngineDatabase& db, const std::string& table, const std::string& ids,
                                         const std::unordered_map<std::string_view, std::size_t>& at, Before before) {
  std::vector<std::vector<Row>> out(at.size());
  Statement s = db.prepare(std::string("SELECT ") + Row::kColumns + " FROM " + table +
                           " WHERE patient_id IN (SELECT value FROM json_each(?))");
  s.bind(1, ids);
  std::vector<Row>* into = nullptr;  // the rows come a patient at a time: looked up as the patient changes
  while (s.step()) {
    Row row = Row::read(s);
    if (into == nullptr || into->back().patientId != row.patientId) {
      const auto place = at.find(row.patientId);
      if (place == at.end()) continue;
      into = &out[place->second];
    }
    into->push_back(std::move(row));
  }
  for (std::vector<Row>& rows : out) std::sort(rows.begin(), rows.end(), before);
  return out;
}

template <class Row, class Before>
std::vector<Row> rowsOf(EngineDatabase& db, const std::string& table, const std::string& patientId, Before before) {
  auto all = rowsByPatient<Row>(db, table, Json::array({patientId}), before);
  return std::move(all[patientId]);
}

// Doses by given_at, then id; withholdings newest first, at equal times the
// greater id; growth oldest first, then by id.
bool doseBefore(const ImmunisationDose& a, const ImmunisationDose& b) {
  return std::tie(a.givenAt, a.doseId) < std::tie(b.givenAt, b.doseId);
}

// Where each item's id and vaccine code first come in the schedule, so that
// the clinic matches its thousands of doses to items by number.
struct SchedulePlaces {
  explicit SchedulePlaces(const std::vector<ScheduleItem>& items) {
    for (const ScheduleItem& item : items) {
      byId.emplace(item.itemId, static_cast<int>(firstWithId.size()));
      firstWithId.push_back(byId.at(item.itemId));
      byCode.emplace(item.vaccineCode, static_cast<int>(firstWithCode.size()));
      firstWithCode.push_back(byCode.at(item.vaccineCode));
    }
  }
  std::unordered_map<std::string_view, int> byId, byCode;
  std::vector<int> firstWithId, firstWithCode;  // by the item's place
};

// The columns of a dose that decide whether an item is fulfilled, read
// from the clinic's index: its item's place, or for a dose without an item
// its code's; and the time only for a dose given in a pregnancy (it leads the
// next antenatal item), empty for the others.
struct DoseKey {
  static constexpr int kNoItem = -1;     // recorded by vaccine code alone
  static constexpr int kOtherItem = -2;  // an item not in the schedule
  int item = kNoItem;
  int code = -1;  // for a dose without an item; -1 when no item has the code
  std::string givenAt;
  std::optional<std::string> pregnancyId;
};

// Reuses the text's room, as the clinic's buffer is filled row after row.
void assignText(std::optional<std::string>& to, const Statement& s, int column) {
  const std::string_view text = s.textView(column);  // no data for NULL
  if (text.data() == nullptr) {
    to.reset();
  } else if (to) {
    to->assign(text);
  } else {
    to.emplace(text);
  }
}

bool withheldBefore(const DosesWithheldData& a, const DosesWithheldData& b) {
  return std::tie(a.withheldAt, a.withheldId) > std::tie(b.withheldAt, b.withheldId);
}
bool growthBefore(const GrowthMeasurement& a, const GrowthMeasurement& b) {
  return std::tie(a.measuredAt, a.measurementId) < std::tie(b.measuredAt, b.measurementId);
}

bool inPregnancy(const std::optional<std::string>& dosePregnancy, const ScheduleItem& item,
                 const std::optional<std::string>& pregnancyId) {
  if (item.group != "antenatal") return true;
  return pregnancyId && dosePregnancy == pregnancyId;
}

// Whether the dose fulfils the item for the current pregnancy.
bool doseFulfils(const ImmunisationDose& dose, const ScheduleItem& item,
                 const std::optional<std::string>& pregnancyId) {
  const bool matches = dose.itemId ? *dose.itemId == item.itemId : dose.vaccineCode == item.vaccineCode;
  return matches && inPregnancy(dose.pregnancyId, item, pregnancyId);
}

// What of a card's facts the schedule walk reads: the doses (full rows or
// the clinic's few columns, by given_at, then id) and the open pregnancy;
// for the clinic's columns, the schedule's places too.
template <class Dose>
struct WalkFacts {
  std::span<const Dose> doses;
  const std::optional<std::string>& pregnancyId;
  const std::optional<std::string>& pregnancyBookedAt;
  const SchedulePlaces* places = nullptr;
};

bool fulfilsAt(const WalkFacts<ImmunisationDose>&, const ImmunisationDose& dose,
               const std::vector<ScheduleItem>& items, std::size_t at, const std::optional<std::string>& pregnancyId) {
  return doseFulfils(dose, items[at], pregnancyId);
}
// The same answer as for the full row, by the places.
bool fulfilsAt(const WalkFacts<DoseKey>& facts, const DoseKey& dose, const std::vector<ScheduleItem>& items,
               std::size_t at, const std::optional<std::string>& pregnancyId) {
  const bool matches = dose.item != DoseKey::kNoItem ? dose.item == facts.places->firstWithId[at]
                                                     : dose.code >= 0 && dose.code == facts.places->firstWithCode[at];
  return matches && inPregnancy(dose.pregnancyId, items[at], pregnancyId);
}

// Walks the schedule as it applies to the patient: for each item the card
// shows, its fulfilling dose (an index into the facts' doses), the day it
// falls due and its status. The card and the clinic's check of who is due
// share it, so the two cannot disagree. A day that does not read raises
// FormatError.
template <class Dose, class Visit>
void walkSchedule(const PatientSummary& patient, const std::vector<ScheduleItem>& items, const WalkFacts<Dose>& facts,
                  std::int64_t today, int utcOffsetMinutes, Visit&& visit) {
  // Days as numbers from 1970-01-01: compared and added without text.
  std::optional<std::int64_t> born;
  std::optional<std::int64_t> ageDays;
  if (!patient.dateOfBirth.empty()) {
    born = dayNumber(patient.dateOfBirth);
    ageDays = today - *born;
  }
  const std::optional<std::string> noPregnancy;
  const std::optional<std::string>& pregnancyId = patient.sex == "female" ? facts.pregnancyId : noPregnancy;
  const auto localDayNumber = [utcOffsetMinutes](const std::string& timestamp) {
    return dayNumber(localDayOf(parseTime(timestamp), utcOffsetMinutes));
  };

  std::vector<bool> used(facts.doses.size(), false);
  bool firstAntenatal = true;
  std::optional<std::int64_t> previousAntenatalDay;
  for (std::size_t at = 0; at < items.size(); ++at) {
    const ScheduleItem& item = items[at];
    if (item.sex != "any" && item.sex != patient.sex) continue;
    std::optional<std::size_t> fulfilling;
    for (std::size_t i = 0; i < facts.doses.size() && !fulfilling; ++i) {
      if (!used[i] && fulfilsAt(facts, facts.doses[i], items, at, pregnancyId)) fulfilling = i;
    }
    const std::int64_t dueAge = item.dueAgeDays.value_or(0);
    std::optional<std::int64_t> due;
    if (item.group == "antenatal") {
      if (!pregnancyId) continue;
      if (firstAntenatal) {
        const std::string booked = localDayOf(parseTime(facts.pregnancyBookedAt.value_or("")), utcOffsetMinutes);
        due = dayAfter(dayNumber(booked), dueAge, booked);
      } else if (previousAntenatalDay) {
        due = dayAfter(*previousAntenatalDay, dueAge, dayText(*previousAntenatalDay));
      }
      // Kept before the age limit: an item it removes still leads the next.
      previousAntenatalDay =
          fulfilling ? std::optional<std::int64_t>(localDayNumber(facts.doses[*fulfilling].givenAt)) : std::nullopt;
      firstAntenatal = false;
    } else if (item.group == "adolescent") {
      if (!ageDays) continue;
      if (!fulfilling && *ageDays - kAdolescentGraceDays > dueAge) continue;
      due = dayAfter(*born, dueAge, patient.dateOfBirth);
    } else {
      if (!ageDays || (!fulfilling && *ageDays > kChildDays)) continue;
      due = dayAfter(*born, dueAge, patient.dateOfBirth);
    }
    if (!fulfilling && item.untilAgeDays && ageDays && *ageDays > *item.untilAgeDays) continue;
    DoseStatus status = DoseStatus::upcoming;
    if (fulfilling) {
      // A used dose is never looked at again.
      used[*fulfilling] = true;
      status = DoseStatus::given;
    } else if (due && *due <= today) {
      status = today - *due <= 14 ? DoseStatus::due : DoseStatus::overdue;
    }
    visit(item, fulfilling, due, status);
  }
}

}  // namespace

bool ImmunisationCard::hasStatus(DoseStatus status) const {
  return std::any_of(doses.begin(), doses.end(), [status](const ScheduledDose& d) { return d.status == status; });
}

std::vector<ScheduledDose> ImmunisationCard::withStatus(DoseStatus status) const {
  std::vector<ScheduledDose> out;
  for (const ScheduledDose& d : doses) {
    if (d.status == status) out.push_back(d);
  }
  return out;
}

ImmunisationService::ImmunisationService(EngineDatabase& db, EventStore& events, ControlPlane& controlPlane,
                                         BillingService& billing, PatientRegistry& registry, UlidGenerator ids,
                                         Now correctedNow, std::string deviceId, PharmacyService* pharmacy,
                                         int utcOffsetMinutes)
    : db_(db),
      events_(events),
      controlPlane_(controlPlane),
      billing_(billing),
      registry_(registry),
      ids_(std::move(ids)),
      now_(std::move(correctedNow)),
      deviceId_(std::move(deviceId)),
      pharmacy_(pharmacy),
      utcOffsetMinutes_(utcOffsetMinutes) {}

// --- Shared checks and days ---

void ImmunisationService::require(const Actor& actor, const std::string& permissionKey, std::string_view verbPhrase) {
  if (actor.userId == "system") return;
  const std::optional<StaffUser> user = controlPlane_.user(actor.userId);
  if (!user) throw ImmunisationRefused("That member of staff is not on this machine yet. Sync, then try again.");
  if (!rolesGrant(controlPlane_, *user, permissionKey)) {
    throw ImmunisationRefused(user->name + " cannot " + std::string(verbPhrase) + " (" + permissionKey + ").");
  }
}

std::string ImmunisationService::localToday() const { return localDayOf(now_(), utcOffsetMinutes_); }

std::string ImmunisationService::localDay(const std::string& timestamp) const {
  return localDayOf(parseTime(timestamp), utcOffsetMinutes_);
}

std::string ImmunisationService::addDays(const std::string& day, std::int64_t count) {
  return formatDay(std::chrono::sys_days{std::chrono::days{dayAfter(dayNumber(day), count, day)}});
}

std::int64_t ImmunisationService::days(const std::string& from, const std::string& to) {
  return dayNumber(to) - dayNumber(from);
}

// --- The card ---

std::vector<ScheduleItem> ImmunisationService::schedule() { return controlPlane_.immunisationSchedule(); }

bool ImmunisationService::fulfils(const ImmunisationDose& dose, const ScheduleItem& item,
                                  const std::optional<std::string>& pregnancyId) {
  return doseFulfils(dose, item, pregnancyId);
}

ImmunisationService::CardFacts ImmunisationService::factsOf(const PatientSummary& patient) {
  CardFacts facts;
  facts.doses = rowsOf<ImmunisationDose>(db_, "immunisation_doses", patient.patientId, doseBefore);
  facts.withholdings = rowsOf<DosesWithheldData>(db_, "doses_withheld", patient.patientId, withheldBefore);
  if (patient.sex == "female") {
    if (std::optional<Pregnancy> p = latestOpenPregnancy(db_, patient.patientId)) {
      facts.pregnancyId = p->pregnancyId;
      facts.pregnancyBookedAt = p->bookedAt;
    }
  }
  facts.growth = rowsOf<GrowthMeasurement>(db_, "growth_measurements", patient.patientId, growthBefore);
  return facts;
}

std::optional<ImmunisationCard> ImmunisationService::cardOf(const std::string& patientId) {
  const std::optional<Patient> row = registry_.row(patientId);
  if (!row || !row->registered()) return std::nullopt;
  const std::vector<ScheduleItem> items = schedule();
  const PatientSummary patient = PatientSummary::fromRow(*row);
  return card(patient, items, factsOf(patient), localToday());
}

ImmunisationCard ImmunisationService::card(const PatientSummary& patient, const std::vector<ScheduleItem>& items,
                                           CardFacts facts, const std::string& today, std::size_t shown) const {
  ImmunisationCard c;
  c.patientId = patient.patientId;
  c.name = patient.surname + ", " + patient.otherNames;
  c.hospitalNumber = patient.hospitalNumber;
  c.sex = patient.sex;
  c.dateOfBirth = patient.dateOfBirth;
  const std::int64_t todayNumber = dayNumber(today);
  if (!patient.dateOfBirth.empty()) c.ageDays = todayNumber - dayNumber(patient.dateOfBirth);
  c.pregnancyId = patient.sex == "female" ? facts.pregnancyId : std::nullopt;

  // An entry is large, and a clinic builds thousands of cards: room for
  // exactly the items shown when the caller has counted them.
  c.doses.reserve(shown > 0 ? shown : items.size());
  std::vector<bool> used(facts.doses.size(), false);
  walkSchedule(patient, items,
               WalkFacts<ImmunisationDose>{facts.doses, facts.pregnancyId, facts.pregnancyBookedAt}, todayNumber,
               utcOffsetMinutes_,
               [&](const ScheduleItem& item, std::optional<std::size_t> fulfilling, std::optional<std::int64_t> due,
                   DoseStatus status) {
                 // Built in place: an entry is large.
                 ScheduledDose& entry = c.doses.emplace_back();
                 entry.item = item;
                 entry.status = status;
                 if (due) entry.dueOn = dayText(*due);
                 if (fulfilling) {
                   used[*fulfilling] = true;
                   entry.dose.emplace(std::move(facts.doses[*fulfilling]));
                 } else {
                   for (const DosesWithheldData& w : facts.withholdings) {
                     if (w.itemId ? *w.itemId == item.itemId : w.vaccineCode == item.vaccineCode) {
                       entry.withheld.emplace(w);
                       break;
                     }
                   }
                 }
               });
  c.growth = std::move(facts.growth);
  for (std::size_t i = 0; i < facts.doses.size(); ++i) {
    if (!used[i]) c.otherDoses.push_back(std::move(facts.doses[i]));
  }
  return c;
}

// --- The clinic ---

std::vector<ImmunisationCard> ImmunisationService::clinic() { return clinicList().cards; }

ClinicList ImmunisationService::clinicList() {
  ClinicList out;
  const std::vector<ScheduleItem> items = schedule();
  if (items.empty()) return out;
  const std::string today = localToday();
  std::int64_t horizon = kChildDays + 1;
  bool antenatal = false;
  for (const ScheduleItem& item : items) {
    if (item.group == "adolescent") {
      horizon = std::max(horizon, std::min(item.dueAgeDays.value_or(0), kLastDay - kFirstDay) + kAdolescentGraceDays);
    }
    antenatal = antenatal || item.group == "antenatal";
  }
  // A horizon past the calendar's start takes everyone with a birthday.
  const std::string earliest =
      dayNumber(today) - horizon < kFirstDay ? std::string("0000-01-01") : addDays(today, -horizon);

  // The children and adolescents with their summaries in one read over the
  // date-of-birth index, then the booked women not among them.
  std::vector<PatientSummary> patients = registry_.activeBornFrom(earliest);
  const std::vector<OpenPregnancy> pregnant = latestOpenPregnancies(db_);
  if (antenatal && !pregnant.empty()) {
    std::vector<std::string> women;
    {
      std::unordered_set<std::string_view> young;
      young.reserve(patients.size());
      for (const PatientSummary& p : patients) young.insert(p.patientId);
      for (const OpenPregnancy& p : pregnant) {
        if (!young.contains(p.patientId)) women.push_back(p.patientId);
      }
    }
    for (PatientSummary& p : registry_.summariesOf(women)) {
      if (p.status == "active") patients.push_back(std::move(p));
    }
  }
  if (patients.empty()) return out;

  std::unordered_map<std::string_view, const OpenPregnancy*> pregnancyOf;
  pregnancyOf.reserve(pregnant.size());
  for (const OpenPregnancy& p : pregnant) pregnancyOf.emplace(p.patientId, &p);
  struct Candidate {
    std::optional<std::string> pregnancyId;
    std::optional<std::string> pregnancyBookedAt;
    bool decided = false;
    std::size_t doses = 0;
    std::size_t shown = 0;  // the items on the card
    bool due = false;
    bool overdue = false;
  };
  std::vector<Candidate> found(patients.size());
  std::unordered_map<std::string_view, std::size_t> indexOf;
  indexOf.reserve(patients.size());
  for (std::size_t i = 0; i < patients.size(); ++i) {
    const PatientSummary& p = patients[i];
    indexOf.emplace(p.patientId, i);
    if (p.sex != "female") continue;
    if (const auto pregnancy = pregnancyOf.find(p.patientId); pregnancy != pregnancyOf.end()) {
      found[i].pregnancyId = pregnancy->second->pregnancyId;
      found[i].pregnancyBookedAt = pregnancy->second->bookedAt;
    }
  }
  const std::int64_t todayNumber = dayNumber(today);
  const SchedulePlaces places(items);
  const auto decide = [&](std::size_t i, std::span<const DoseKey> doses) {
    Candidate& c = found[i];
    c.decided = true;
    c.doses = doses.size();
    try {
      walkSchedule(patients[i], items, WalkFacts<DoseKey>{doses, c.pregnancyId, c.pregnancyBookedAt, &places}, todayNumber,
                   utcOffsetMinutes_,
                   [&](const ScheduleItem&, std::optional<std::size_t>, std::optional<std::int64_t>, DoseStatus status) {
                     ++c.shown;
                     c.due = c.due || status == DoseStatus::due;
                     c.overdue = c.overdue || status == DoseStatus::overdue;
                   });
    } catch (const FormatError&) {
      // A date that does not read, from another device: that patient's own
      // card says so; the clinic goes on without it.
      c.due = c.overdue = false;
      c.shown = 0;
    }
  };

  // First who is due, from the few columns of the doses that decide it: the
  // rows come from the index one patient after another in the card's order,
  // each patient decided as its rows end, in one buffer reused throughout.
  {
    Json ids = Json::array();
    for (const PatientSummary& p : patients) ids.push_back(p.patientId);
    Statement s = db_.prepare(
        "SELECT patient_id, item_id, CASE WHEN item_id IS NULL THEN vaccine_code END, pregnancy_id, "
        "CASE WHEN pregnancy_id IS NOT NULL THEN given_at END FROM immunisation_doses "
        "WHERE patient_id IN (SELECT value FROM json_each(?)) ORDER BY patient_id, given_at, dose_id");
    s.bind(1, dumpJson(ids));
    std::vector<DoseKey> buffer;
    std::size_t rows = 0;
    std::string current;
    const auto endOfPatient = [&] {
      if (const auto at = indexOf.find(current); at != indexOf.end()) decide(at->second, {buffer.data(), rows});
      rows = 0;
    };
    while (s.step()) {
      if (s.textView(0) != current) {
        if (rows > 0) endOfPatient();
        current.assign(s.textView(0));
      }
      if (rows == buffer.size()) buffer.emplace_back();
      DoseKey& key = buffer[rows++];
      if (const std::string_view itemId = s.textView(1); itemId.data() != nullptr) {
        const auto place = places.byId.find(itemId);
        key.item = place == places.byId.end() ? DoseKey::kOtherItem : place->second;
      } else {
        const auto place = places.byCode.find(s.textView(2));
        key.item = DoseKey::kNoItem;
        key.code = place == places.byCode.end() ? -1 : place->second;
      }
      assignText(key.pregnancyId, s, 3);
      key.givenAt.assign(s.textView(4));
    }
    if (rows > 0) endOfPatient();
  }

  // Most children are up to date: only the ones due get a card built.
  struct Kept {
    bool overdue;
    std::string name;
    const PatientSummary* patient;
    Candidate* facts;
  };
  std::vector<Kept> kept;
  for (std::size_t i = 0; i < patients.size(); ++i) {
    if (!found[i].decided) decide(i, {});  // no dose given yet
    if (found[i].due || found[i].overdue) {
      kept.push_back({found[i].overdue, patients[i].surname + ", " + patients[i].otherNames, &patients[i], &found[i]});
    }
  }
  std::sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) {
    if (a.overdue != b.overdue) return a.overdue;
    if (a.name != b.name) return a.name < b.name;
    return a.patient->patientId < b.patient->patientId;
  });

  // Then the full rows, of those listed only, each table read once.
  Json keptIds = Json::array();
  for (const Kept& k : kept) keptIds.push_back(k.patient->patientId);
  const std::string keptText = dumpJson(keptIds);
  std::unordered_map<std::string_view, std::size_t> keptAt;
  keptAt.reserve(kept.size());
  for (std::size_t i = 0; i < kept.size(); ++i) keptAt.emplace(kept[i].patient->patientId, i);
  // The doses in the card's order from the index, each patient's together,
  // into lists sized by the count already seen.
  std::vector<std::vector<ImmunisationDose>> doses(kept.size());
  {
    for (std::size_t i = 0; i < kept.size(); ++i) doses[i].reserve(kept[i].facts->doses);
    Statement s = db_.prepare(std::string("SELECT ") + ImmunisationDose::kColumns +
                              " FROM immunisation_doses WHERE patient_id IN (SELECT value FROM json_each(?)) "
                              "ORDER BY patient_id, given_at, dose_id");
    s.bind(1, keptText);
    std::vector<ImmunisationDose>* into = nullptr;
    while (s.step()) {
      if (into == nullptr || into->back().patientId != s.textView(1)) {
        const auto at = keptAt.find(s.textView(1));
        if (at == keptAt.end()) continue;
        into = &doses[at->second];
      }
      into->push_back(ImmunisationDose::read(s));
    }
  }
  auto withheld = rowsOfEach<DosesWithheldData>(db_, "doses_withheld", keptText, keptAt, withheldBefore);
  auto growth = rowsOfEach<GrowthMeasurement>(db_, "growth_measurements", keptText, keptAt, growthBefore);
  out.cards.reserve(kept.size());
  for (std::size_t i = 0; i < kept.size(); ++i) {
    Kept& k = kept[i];
    const std::string& id = k.patient->patientId;
    CardFacts facts{std::move(doses[i]), std::move(withheld[i]), std::move(growth[i]),
                    std::move(k.facts->pregnancyId), std::move(k.facts->pregnancyBookedAt)};
    try {
      out.cards.push_back(card(*k.patient, items, std::move(facts), today, k.facts->shown));
    } catch (const FormatError&) {
      continue;  // as above
    }
    if (k.overdue) out.phones[id] = k.patient->phone;
  }
  return out;
}

}  // namespace morvanta
