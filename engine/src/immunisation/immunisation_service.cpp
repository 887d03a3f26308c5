// The card, the clinic list and the checks every immunisation operation
// shares.
#include "immunisation/immunisation_service.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <span>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "clock/clock.h"
#include "control_plane/role_grants.h"
#include "core/json.h"
#include "core/json_text.h"
#include "db/row_fields.h"
#include "immunisation/dose_sets.h"
#include "maternity/maternity_rows.h"
#include "visits/local_day.h"

namespace morvanta::inline immunisation {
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

// The places of ids in a list, looked up as the rows of a read come in id
// order: forward from the last one found, so no id is hashed; a row out of
// that order is found by a search.
class IdPlaces {
 public:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  explicit IdPlaces(const std::vector<std::string_view>& ids) {
    sorted_.reserve(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) sorted_.push_back({prefixOf(ids[i]), ids[i], i});
    std::sort(sorted_.begin(), sorted_.end());
  }

  std::size_t size() const { return sorted_.size(); }

  // The least id not yet passed by `find`: after a miss, the first one past
  // the id missed. No text (a null view) when all are passed.
  std::string_view upcoming() const { return next_ < sorted_.size() ? sorted_[next_].id : std::string_view(); }

  std::size_t find(std::string_view id) {
    // Compared by the prefixes first, as sorted: most steps read no text.
    const Entry key{prefixOf(id), id, 0};
    while (next_ < sorted_.size() && sorted_[next_] < key) ++next_;
    if (next_ < sorted_.size() && sorted_[next_].id == id) return sorted_[next_].place;
    const auto at = std::lower_bound(sorted_.begin(), sorted_.end(), key);
    if (at == sorted_.end() || at->id != id) return kNone;
    next_ = static_cast<std::size_t>(at - sorted_.begin());
    return at->place;
  }

 private:
  // The id's first eight bytes as a number in the same order as the texts,
  // so that most comparisons of the sort read no text.
  static std::uint64_t prefixOf(std::string_view id) {
    std::uint64_t out = 0;
    for (std::size_t i = 0; i < 8; ++i) {
      out = (out << 8) | (i < id.size() ? static_cast<unsigned char>(id[i]) : 0u);
    }
    return out;
  }
  struct Entry {
    std::uint64_t prefix;
    std::string_view id;
    std::size_t place;
    bool operator<(const Entry& other) const {
      return prefix != other.prefix ? prefix < other.prefix : id < other.id;
    }
  };

  std::vector<Entry> sorted_;  // each id with its place, in id order
  std::size_t next_ = 0;
};

// The JSON list of the ids of `rows`, for a query's json_each.
template <class Rows, class IdOf>
std::string jsonIds(const Rows& rows, IdOf idOf) {
  std::string out = "[";
  for (const auto& row : rows) {
    if (out.size() > 1) out += ',';
    appendJsonText(out, idOf(row));
  }
  out += ']';
  return out;
}

// The rows of the patients, each patient's in the order `before` gives
// (a strict order on every row, so the result does not depend on the plan).
// Sorted per patient here rather than as one sort of every row in SQL.
template <class Row, class Before>
std::unordered_map<std::string, std::vector<Row>> rowsByPatient(EngineDatabase& db, const Json& ids, Before before) {
  std::unordered_map<std::string, std::vector<Row>> out;
  Statement s = db.prepare(Row::table().select() + " WHERE patient_id IN (SELECT value FROM json_each(?))");
  s.bind(1, dumpJson(ids));
  while (s.step()) {
    Row row = Row::table().read(s);
    out[row.patientId].push_back(std::move(row));
  }
  for (auto& [patient, rows] : out) std::sort(rows.begin(), rows.end(), before);
  return out;
}

// The rows of the patients listed in `ids` (a JSON list), each with the
// patient's place in the list: `visit(place, s)` with the columns from 1.
// Each patient is looked up from the list itself, so no index of the list is
// built first, and the place comes with the row rather than from its id.
template <class Visit>
void rowsOfListed(EngineDatabase& db, std::string_view table, std::string_view columns, const std::string& ids,
                  Visit&& visit) {
  Statement s = db.prepare("SELECT j.key, " + std::string(columns) + " FROM json_each(?) j CROSS JOIN " +
                           std::string(table) + " ON patient_id = j.value");
  s.bind(1, ids);
  while (s.step()) visit(static_cast<std::size_t>(s.int64(0)), s);
}

// Each listed patient's rows at the patient's place, each read into its
// place by `read(row, s)`, in the order `before` gives (a strict order).
// The index hands most patients' rows over in that order already: each row is
// checked against the one before it while both are at hand, and one that
// comes early is moved back among its patient's rows there and then, while
// they are still in the cache, rather than by a sort once all are read.
template <class Row, class Read, class Before>
void readEachInOrder(EngineDatabase& db, std::string_view table, std::string_view columns, const std::string& ids,
                     std::vector<std::vector<Row>>& out, Read&& read, Before before) {
  rowsOfListed(db, table, columns, ids, [&](std::size_t place, const Statement& s) {
    std::vector<Row>& rows = out[place];
    read(rows.emplace_back(), s);
    if (rows.size() > 1 && before(rows.back(), rows[rows.size() - 2])) {
      const auto last = std::prev(rows.end());
      std::rotate(std::upper_bound(rows.begin(), last, *last, before), last, rows.end());
    }
  });
}

// The same for a clinic's list: each listed patient's rows at the patient's
// place, without a map of every id.
template <class Row, class Before>
std::vector<std::vector<Row>> rowsOfEach(EngineDatabase& db, const std::string& ids, std::size_t count, Before before) {
  const rows::Table<Row>& table = Row::table();
  std::vector<std::vector<Row>> out(count);
  readEachInOrder(db, table.name(), table.columnList(), ids, out,
                  [&table](Row& row, const Statement& s) { table.readInto(row, s, 1); }, before);
  return out;
}

template <class Row, class Before>
std::vector<Row> rowsOf(EngineDatabase& db, const std::string& patientId, Before before) {
  auto all = rowsByPatient<Row>(db, Json::array({patientId}), before);
  return std::move(all[patientId]);
}

// Doses by given_at, then id, as the card takes them.
constexpr const char* kDoseOrder = " ORDER BY patient_id, given_at, dose_id";

// Which item a dose is for, by place in the schedule: its item's place, or
// for a dose without an item its code's.
struct DoseMatch {
  static constexpr int kNoItem = -1;     // recorded by vaccine code alone
  static constexpr int kOtherItem = -2;  // an item not in the schedule
  int item = kNoItem;
  int code = -1;  // for a dose without an item; -1 when no item has the code
};

enum class ItemGroup : unsigned char { child, adolescent, antenatal };

// Where each item's id and vaccine code first come in the schedule, and what
// its group and sex say, so that a card matches its doses to items by number
// and walks the schedule without comparing texts.
struct SchedulePlaces {
  explicit SchedulePlaces(const std::vector<ScheduleItem>& schedule) : items(schedule) {
    for (const ScheduleItem& item : items) {
      shared.emplace_back(item);
      byId.emplace(item.itemId, static_cast<int>(firstWithId.size()));
      firstWithId.push_back(byId.at(item.itemId));
      byCode.emplace(item.vaccineCode, static_cast<int>(firstWithCode.size()));
      firstWithCode.push_back(byCode.at(item.vaccineCode));
      group.push_back(item.group == "antenatal"    ? ItemGroup::antenatal
                      : item.group == "adolescent" ? ItemGroup::adolescent
                                                   : ItemGroup::child);
      anySex.push_back(item.sex == "any");
    }
  }

  // `hint`: the place of the last item found. Doses mostly come in the
  // schedule's order, so the next place is tried before the look-up.
  DoseMatch match(std::string_view itemId, std::string_view vaccineCode, int& hint) const {
    DoseMatch m;
    if (itemId.data() == nullptr) {
      const auto place = byCode.find(vaccineCode);
      m.code = place == byCode.end() ? -1 : place->second;
      return m;
    }
    const std::size_t next = static_cast<std::size_t>(hint + 1);
    if (next < items.size() && items[next].itemId == itemId) {
      hint = static_cast<int>(next);
      m.item = firstWithId[next];
      return m;
    }
    const auto place = byId.find(itemId);
    if (place == byId.end()) {
      m.item = DoseMatch::kOtherItem;
    } else {
      m.item = place->second;
      hint = place->second;
    }
    return m;
  }
  DoseMatch match(const ImmunisationDose& dose, int& hint) const {
    return match(dose.itemId ? std::string_view(*dose.itemId) : std::string_view(), dose.vaccineCode, hint);
  }

  const std::vector<ScheduleItem>& items;
  std::vector<Shared<ScheduleItem>> shared;  // what the cards hold, by place
  std::unordered_map<std::string_view, int> byId, byCode;
  std::vector<int> firstWithId, firstWithCode;  // by the item's place
  std::vector<ItemGroup> group;
  std::vector<bool> anySex;
};

// The columns of a dose the clinic's check of who is due reads: the time
// only for a dose given in a pregnancy (it leads the next antenatal item),
// empty for the others.
struct DoseKey {
  std::string givenAt;
  std::optional<std::string> pregnancyId;
};

const DoseKey& rowOf(const DoseKey& key) { return key; }
const ImmunisationDose& rowOf(const Held<ImmunisationDose>& dose) { return *dose; }

bool withheldBefore(const DosesWithheldData& a, const DosesWithheldData& b) {
  return std::tie(a.withheldAt, a.withheldId) > std::tie(b.withheldAt, b.withheldId);
}
bool growthBefore(const GrowthMeasurement& a, const GrowthMeasurement& b) {
  return std::tie(a.measuredAt, a.measurementId) < std::tie(b.measuredAt, b.measurementId);
}

bool inPregnancy(const std::optional<std::string>& dosePregnancy, bool antenatal,
                 const std::optional<std::string>& pregnancyId) {
  if (!antenatal) return true;
  return pregnancyId && dosePregnancy == pregnancyId;
}

// Whether the dose fulfils the item for the current pregnancy.
bool doseFulfils(const ImmunisationDose& dose, const ScheduleItem& item,
                 const std::optional<std::string>& pregnancyId) {
  const bool matches = dose.itemId ? *dose.itemId == item.itemId : dose.vaccineCode == item.vaccineCode;
  return matches && inPregnancy(dose.pregnancyId, item.group == "antenatal", pregnancyId);
}

// What of a card's facts the schedule walk reads: the doses (full rows or
// the clinic's few columns, by given_at, then id) with the items they are
// for, and the open pregnancy.
template <class Dose>
struct WalkFacts {
  std::span<const Dose> doses;
  std::span<const DoseMatch> matches;  // one per dose
  const std::optional<std::string>& pregnancyId;
  const std::optional<std::string>& pregnancyBookedAt;
};

// Walks the schedule as it applies to the patient: for each item the card
// shows, its fulfilling dose (an index into the facts' doses), the day it
// falls due and its status. The card and the clinic's check of who is due
// share it, so the two cannot disagree. `used` ends marking the doses that
// fulfil an item. A day that does not read raises FormatError.
template <class Dose, class Visit>
void walkSchedule(const PatientSummary& patient, const SchedulePlaces& places, const WalkFacts<Dose>& facts,
                  std::int64_t today, int utcOffsetMinutes, std::vector<char>& used, Visit&& visit) {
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

  const std::vector<ScheduleItem>& items = places.items;
  used.assign(facts.doses.size(), 0);
  std::size_t firstUnused = 0;  // the doses before it are all used
  bool firstAntenatal = true;
  std::optional<std::int64_t> previousAntenatalDay;
  for (std::size_t at = 0; at < items.size(); ++at) {
    const ScheduleItem& item = items[at];
    if (!places.anySex[at] && item.sex != patient.sex) continue;
    const ItemGroup group = places.group[at];
    const int withId = places.firstWithId[at];
    const int withCode = places.firstWithCode[at];
    std::optional<std::size_t> fulfilling;
    for (std::size_t i = firstUnused; i < facts.doses.size(); ++i) {
      if (used[i]) continue;
      const DoseMatch& m = facts.matches[i];
      const bool matches = m.item != DoseMatch::kNoItem ? m.item == withId : m.code >= 0 && m.code == withCode;
      if (matches && inPregnancy(rowOf(facts.doses[i]).pregnancyId, group == ItemGroup::antenatal, pregnancyId)) {
        fulfilling = i;
        break;
      }
    }
    const std::int64_t dueAge = item.dueAgeDays.value_or(0);
    std::optional<std::int64_t> due;
    if (group == ItemGroup::antenatal) {
      if (!pregnancyId) continue;
      if (firstAntenatal) {
        const std::string booked = localDayOf(parseTime(facts.pregnancyBookedAt.value_or("")), utcOffsetMinutes);
        due = dayAfter(dayNumber(booked), dueAge, booked);
      } else if (previousAntenatalDay) {
        due = dayAfter(*previousAntenatalDay, dueAge, dayText(*previousAntenatalDay));
      }
      // Kept before the age limit: an item it removes still leads the next.
      previousAntenatalDay = fulfilling
                                 ? std::optional<std::int64_t>(localDayNumber(rowOf(facts.doses[*fulfilling]).givenAt))
                                 : std::nullopt;
      firstAntenatal = false;
    } else if (group == ItemGroup::adolescent) {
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
      used[*fulfilling] = 1;
      while (firstUnused < used.size() && used[firstUnused]) ++firstUnused;
      status = DoseStatus::given;
    } else if (due && *due <= today) {
      status = today - *due <= 14 ? DoseStatus::due : DoseStatus::overdue;
    }
    visit(at, fulfilling, due, status);
  }
}

std::string cardName(const PatientSummary& patient) { return patient.surname + ", " + patient.otherNames; }

// The card from its facts, the doses in the card's order. `shown`: how many
// items the card shows, when the caller has counted them.
ImmunisationCard cardFrom(const PatientSummary& patient, std::string name, const SchedulePlaces& places,
                          ImmunisationService::CardFacts facts, std::int64_t today, int utcOffsetMinutes,
                          std::size_t shown, std::vector<DoseMatch>& matches, std::vector<char>& used) {
  ImmunisationCard c;
  c.patientId = patient.patientId;
  c.name = std::move(name);
  c.hospitalNumber = patient.hospitalNumber;
  c.sex = patient.sex;
  c.dateOfBirth = patient.dateOfBirth;
  if (!patient.dateOfBirth.empty()) c.ageDays = today - dayNumber(patient.dateOfBirth);
  c.pregnancyId = patient.sex == "female" ? facts.pregnancyId : std::nullopt;

  matches.clear();
  int hint = -1;
  for (const Held<ImmunisationDose>& dose : facts.doses) matches.push_back(places.match(*dose, hint));
  // A clinic builds thousands of cards: room for exactly the items shown
  // when the caller has counted them.
  c.doses.reserve(shown > 0 ? shown : places.items.size());
  walkSchedule(patient, places,
               WalkFacts<Held<ImmunisationDose>>{facts.doses, matches, facts.pregnancyId, facts.pregnancyBookedAt},
               today, utcOffsetMinutes, used,
               [&](std::size_t at, std::optional<std::size_t> fulfilling, std::optional<std::int64_t> due,
                   DoseStatus status) {
                 const ScheduleItem& item = places.items[at];
                 ScheduledDose& entry = c.doses.emplace_back();
                 entry.item = places.shared[at];
                 entry.status = status;
                 if (due) entry.dueOn = dayText(*due);
                 if (fulfilling) {
                   entry.dose = std::move(facts.doses[*fulfilling]);  // the row stays where it was read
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
    if (!used[i]) c.otherDoses.push_back(std::move(*facts.doses[i]));
  }
  return c;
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
      events_(&events),
      controlPlane_(controlPlane),
      billing_(&billing),
      registry_(registry),
      ids_(std::move(ids)),
      now_(std::move(correctedNow)),
      deviceId_(std::move(deviceId)),
      pharmacy_(pharmacy),
      utcOffsetMinutes_(utcOffsetMinutes) {}

ImmunisationService::ImmunisationService(EngineDatabase& db, ControlPlane& controlPlane, PatientRegistry& registry,
                                         Now correctedNow, int utcOffsetMinutes)
    : db_(db),
      events_(nullptr),
      controlPlane_(controlPlane),
      billing_(nullptr),
      registry_(registry),
      now_(std::move(correctedNow)),
      pharmacy_(nullptr),
      utcOffsetMinutes_(utcOffsetMinutes) {}

// --- Shared checks and days ---

void ImmunisationService::require(const Actor& actor, const std::string& permissionKey, std::string_view verbPhrase) {
  requireActorGrant<ImmunisationRefused>(controlPlane_, actor, {permissionKey}, verbPhrase);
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
  {
    Statement s = db_.prepare(ImmunisationDose::table().select() + " WHERE patient_id = ?" + kDoseOrder);
    s.bind(1, patient.patientId);
    while (s.step()) ImmunisationDose::table().readInto(facts.doses.emplace_back().emplace(), s);
  }
  facts.withholdings = rowsOf<DosesWithheldData>(db_, patient.patientId, withheldBefore);
  if (patient.sex == "female") {
    if (std::optional<Pregnancy> p = latestOpenPregnancy(db_, patient.patientId)) {
      facts.pregnancyId = p->pregnancyId;
      facts.pregnancyBookedAt = p->bookedAt;
    }
  }
  facts.growth = rowsOf<GrowthMeasurement>(db_, patient.patientId, growthBefore);
  return facts;
}

std::optional<ImmunisationCard> ImmunisationService::cardOf(const std::string& patientId) {
  const std::optional<Patient> row = registry_.row(patientId);
  if (!row || !row->registered()) return std::nullopt;
  const std::vector<ScheduleItem> items = schedule();
  PatientSummary patient = PatientSummary::fromRow(*row);
  // A date of birth another device wrote wrong must not hide the doses this
  // child has had: the card is built as for an unknown birth day, and keeps
  // the text as it came, with no age, so the screen can say what to correct.
  std::string unread;
  try {
    if (!patient.dateOfBirth.empty()) (void)dayNumber(patient.dateOfBirth);
  } catch (const FormatError&) {
    unread = std::exchange(patient.dateOfBirth, std::string());
  }
  ImmunisationCard c = card(patient, items, factsOf(patient), localToday());
  if (!unread.empty()) c.dateOfBirth = std::move(unread);
  return c;
}

ImmunisationCard ImmunisationService::card(const PatientSummary& patient, const std::vector<ScheduleItem>& items,
                                           CardFacts facts, const std::string& today) const {
  std::vector<DoseMatch> matches;
  std::vector<char> used;
  return cardFrom(patient, cardName(patient), SchedulePlaces(items), std::move(facts), dayNumber(today),
                  utcOffsetMinutes_, 0, matches, used);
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
    std::size_t shown = 0;  // the items on the card
    bool due = false;
    bool overdue = false;
  };
  std::vector<Candidate> found(patients.size());
  std::vector<std::string_view> candidateIds;
  candidateIds.reserve(patients.size());
  for (std::size_t i = 0; i < patients.size(); ++i) {
    const PatientSummary& p = patients[i];
    candidateIds.push_back(p.patientId);
    if (p.sex != "female") continue;
    if (const auto pregnancy = pregnancyOf.find(p.patientId); pregnancy != pregnancyOf.end()) {
      found[i].pregnancyId = pregnancy->second->pregnancyId;
      found[i].pregnancyBookedAt = pregnancy->second->bookedAt;
    }
  }
  const std::int64_t todayNumber = dayNumber(today);
  const SchedulePlaces places(items);
  std::vector<char> used;
  const auto decide = [&](std::size_t i, std::span<const DoseKey> doses, std::span<const DoseMatch> matches) {
    Candidate& c = found[i];
    c.decided = true;
    try {
      walkSchedule(patients[i], places, WalkFacts<DoseKey>{doses, matches, c.pregnancyId, c.pregnancyBookedAt},
                   todayNumber, utcOffsetMinutes_, used,
                   [&](std::size_t, std::optional<std::size_t>, std::optional<std::int64_t>, DoseStatus status) {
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

  // First who is due, from each candidate's dose set: one row a patient in
  // id order, its doses in the card's order, decided as it is read in
  // buffers reused throughout, and the full doses of those due read from the
  // same row. The sets are walked on from the first candidate, past other
  // patients' (most are the candidates'); after a run of those the walk
  // starts again at the next candidate, so a gap costs a few rows more at
  // most than looking each candidate up would.
  std::vector<std::vector<Held<ImmunisationDose>>> dosesOf(patients.size());
  {
    IdPlaces indexOf(candidateIds);
    Statement s = db_.prepare(
        "SELECT patient_id, packed FROM immunisation_dose_sets WHERE patient_id >= ? ORDER BY patient_id");
    s.bind(1, indexOf.upcoming());
    // About what one more look-up costs, in rows walked past.
    constexpr std::size_t kRowsPastBeforeLookUp = 8;
    std::vector<DoseKey> buffer;
    std::vector<DoseMatch> matches;
    // Each row's fields as the check read them: the full doses of those due
    // are read from the same views, while the statement still stands on the set.
    std::vector<PackedDose> fieldsOf;
    std::size_t passed = 0;  // other patients' sets since a candidate's
    while (s.step()) {
      const std::size_t place = indexOf.find(s.textView(0));
      if (place == IdPlaces::kNone) {
        if (++passed < kRowsPastBeforeLookUp) continue;
        const std::string_view next = indexOf.upcoming();  // the first candidate after this patient
        if (next.data() == nullptr) break;
        s.reset();
        s.bind(1, next);
        passed = 0;
        continue;
      }
      passed = 0;
      const std::string_view packed = s.textView(1);
      std::size_t rows = 0;
      int hint = -1;
      try {
        for (std::string_view rest = packed; !rest.empty(); ++rows) {
          if (rows == buffer.size()) {
            buffer.emplace_back();
            matches.emplace_back();
            fieldsOf.emplace_back();
          }
          PackedDose& fields = fieldsOf[rows];
          nextPacked(rest, fields);
          DoseKey& key = buffer[rows];
          // The code and the time only where they decide.
          const std::string_view itemId = fields[2];
          matches[rows] = places.match(itemId, itemId.data() == nullptr ? fields[3] : std::string_view(), hint);
          if (fields[16].data() == nullptr) {
            key.pregnancyId.reset();
            key.givenAt.clear();
          } else {
            key.pregnancyId.emplace(fields[16]);
            key.givenAt.assign(fields[6]);
          }
        }
      } catch (const FormatError&) {
        // A set this build cannot read: as a date that does not read, that
        // patient's own card says so.
        found[place].decided = true;
        continue;
      }
      decide(place, {buffer.data(), rows}, {matches.data(), rows});
      if (!found[place].due && !found[place].overdue) continue;
      std::vector<Held<ImmunisationDose>>& doses = dosesOf[place];
      doses.reserve(rows);
      for (std::size_t row = 0; row < rows; ++row) readPackedDose(doses.emplace_back().emplace(), fieldsOf[row]);
    }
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
    if (!found[i].decided) decide(i, {}, {});  // no dose given yet
    if (found[i].due || found[i].overdue) {
      kept.push_back({found[i].overdue, cardName(patients[i]), &patients[i], &found[i]});
    }
  }
  std::sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) {
    if (a.overdue != b.overdue) return a.overdue;
    if (a.name != b.name) return a.name < b.name;
    return a.patient->patientId < b.patient->patientId;
  });

  // Then the other rows, of those listed only, each table read once.
  const std::string keptText = jsonIds(kept, [](const Kept& k) -> const std::string& { return k.patient->patientId; });
  auto withheld = rowsOfEach<DosesWithheldData>(db_, keptText, kept.size(), withheldBefore);
  // The growth from each listed patient's set, in the card's order.
  std::vector<std::vector<GrowthMeasurement>> growth(kept.size());
  std::vector<char> unreadable(kept.size(), 0);
  {
    PackedGrowth fields;
    rowsOfListed(db_, "immunisation_growth_sets", "packed", keptText, [&](std::size_t place, const Statement& s) {
      try {
        for (std::string_view rest = s.textView(1); nextPacked(rest, fields);) {
          readPackedGrowth(growth[place].emplace_back(), fields);
        }
      } catch (const FormatError&) {
        unreadable[place] = 1;  // passed over, as a set of doses that does not read
      }
    });
  }
  out.cards.reserve(kept.size());
  std::vector<DoseMatch> matches;
  std::vector<std::pair<std::string_view, std::string_view>> phones;  // by id below, so the map is built in order
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (unreadable[i]) continue;
    Kept& k = kept[i];
    CardFacts facts{std::move(dosesOf[static_cast<std::size_t>(k.patient - patients.data())]), std::move(withheld[i]),
                    std::move(growth[i]),
                    std::move(k.facts->pregnancyId), std::move(k.facts->pregnancyBookedAt)};
    try {
      out.cards.push_back(cardFrom(*k.patient, std::move(k.name), places, std::move(facts), todayNumber,
                                   utcOffsetMinutes_, k.facts->shown, matches, used));
    } catch (const FormatError&) {
      continue;  // as above
    }
    if (k.overdue) phones.emplace_back(k.patient->patientId, k.patient->phone);
  }
  std::sort(phones.begin(), phones.end());
  for (const auto& [id, phone] : phones) out.phones.emplace_hint(out.phones.end(), id, phone);
  return out;
}

}  // namespace morvanta::immunisation
