// The maternity worklists, a woman's pregnancies and one pregnancy's records,
// computed afresh from the tables at each read.
#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>
#include <unordered_map>

#include "clock/clock.h"
#include "core/json.h"
#include "core/reorder.h"
#include "events/payload_readers.h"
#include "maternity/maternity_service.h"
#include "visits/local_day.h"

namespace morvanta::inline maternity {
namespace {

constexpr std::chrono::days kMissedAfter{7};
constexpr std::chrono::hours kLabourWindow{24};

std::vector<std::string> riskTexts(const std::string& stored) {
  std::vector<std::string> out;
  const Json risks = parseJson(stored);
  if (!risks.is_array()) return out;
  for (const Json& r : risks) {
    if (r.is_string()) out.push_back(r.get<std::string>());
  }
  return out;
}

template <class Row>
std::vector<Row> rowsOfPregnancy(Database& db, const std::string& order,
                                 const std::string& pregnancyId) {
  Statement s = db.prepare(Row::table().select() + " WHERE pregnancy_id = ? ORDER BY " + order);
  s.bind(1, pregnancyId);
  return rows::readAll<Row>(s);
}

}  // namespace

std::optional<std::string> MaternityService::afterBooking(const Pregnancy& p,
                                                          const std::vector<std::int64_t>& weeks) const {
  if (p.edd.empty() || !parseDay(p.edd)) return std::nullopt;
  Instant booked;
  try {
    booked = parseTime(p.bookedAt);
  } catch (const FormatError&) {
    return std::nullopt;
  }
  const std::string day = localDayOf(booked, utcOffsetMinutes_);
  if (!parseDay(day)) return std::nullopt;
  return nextContact(weeks, p.edd, gestationWeeks(p.edd, day), day);
}

std::vector<PregnancyItem> MaternityService::items(const std::string& where, const std::vector<std::string>& params,
                                                   bool newestFirst, bool strict, std::string_view index) {
  // The rows are counted first, from the index alone (placeholders too: room
  // enough), so that the list is sized once and each item is made in place,
  // with its woman read in the same query.
  static const std::string kColumns = Pregnancy::table().columnList("g");
  // Where the woman's columns start, after the pregnancy's.
  static const int kPregnancyColumnCount = static_cast<int>(Pregnancy::table().size());
  const std::string filter = "WHERE g.booked_at <> '' AND (" + where + ")";
  const auto bound = [&](Statement& s) {
    for (std::size_t i = 0; i < params.size(); ++i) s.bind(static_cast<int>(i + 1), params[i]);
  };
  std::vector<PregnancyItem> out;
  {
    Statement count = db_.prepare("SELECT count(*) FROM pregnancies g WHERE (" + where + ")");
    bound(count);
    if (count.step()) out.reserve(static_cast<std::size_t>(count.int64(0)));
  }
  const std::string today = localToday();
  const std::chrono::sys_days todayDay = *parseDay(today);
  std::optional<std::vector<std::int64_t>> weeks;  // read at the first row that needs them
  // Most rows carry one of a few risk lists: each distinct text is parsed once.
  std::unordered_map<std::string, std::vector<std::string>> risksByText;

  const auto read = [&](const std::string& rest) {
    std::string from = "pregnancies g";
    if (!index.empty()) from.append(" INDEXED BY ").append(index);
    Statement s = registry_.prepareWithNames(kColumns, from, "g.patient_id", filter + rest);
    bound(s);
    while (s.step()) {
      PregnancyItem& item = out.emplace_back();
      Pregnancy::table().readInto(item.pregnancy, s);
      const Pregnancy& p = item.pregnancy;
      const bool open = p.status == "open";
      // Only an open pregnancy's figures, and a strict read, look at the EDD.
      const bool eddReads = (open || strict) && parseDay(p.edd).has_value();
      if (strict && !eddReads) throw FormatError("the pregnancy's EDD is not a day written YYYY-MM-DD", p.edd);
      if (const std::optional<PatientNameColumns> w = PatientRegistry::namesAt(s, kPregnancyColumnCount)) {
        item.name.reserve(w->surname.size() + 2 + w->otherNames.size());
        item.name.append(w->surname).append(", ").append(w->otherNames);
        item.hospitalNumber.emplace(w->hospitalNumber);
        if (strict && !w->dateOfBirth.empty() && !parseDay(w->dateOfBirth)) {
          throw FormatError("the woman's date of birth is not a day written YYYY-MM-DD", std::string(w->dateOfBirth));
        }
        item.ageYears = age(w->dateOfBirth, todayDay);
      } else {
        item.name = kMissingPatientName;
      }
      if (open && eddReads) item.gestationWeeks = gestationWeeks(p.edd, today);
      if (p.nextContactOn) {
        item.nextContactOn = p.nextContactOn;
      } else if (open && (!p.lastContactAt || p.lastContactAt->empty())) {
        if (!weeks) weeks = contactWeeks();
        item.nextContactOn = afterBooking(p, *weeks);
      }
      if (open && item.nextContactOn) {
        const std::optional<std::chrono::sys_days> next = parseDay(*item.nextContactOn);
        item.missedContact = next && todayDay - *next > kMissedAfter;
      }
      auto risks = risksByText.find(p.risks);
      if (risks == risksByText.end()) risks = risksByText.emplace(p.risks, riskTexts(p.risks)).first;
      item.risks = risks->second;
    }
  };
  if (newestFirst) {
    read(" ORDER BY g.booked_at DESC, g.pregnancy_id DESC");
    return out;
  }
  // The stored next contacts in the list's own order, from the index, then
  // the rows without one by id: only a day after booking that has to be
  // worked out can put a row out of place, so most lists need no sort.
  read(" AND g.next_contact_on IS NOT NULL ORDER BY g.next_contact_on, g.pregnancy_id");
  read(" AND g.next_contact_on IS NULL ORDER BY g.pregnancy_id");
  struct Key {
    bool has;  // a next contact day
    std::string_view next;
    std::string_view id;
  };
  const auto keyOf = [](const PregnancyItem& item) {
    return Key{item.nextContactOn.has_value(),
               item.nextContactOn ? std::string_view(*item.nextContactOn) : std::string_view(),
               item.pregnancy.pregnancyId};
  };
  // Ids are unique, so the order is total.
  const auto before = [](const Key& a, const Key& b) {
    if (a.has != b.has) return a.has;
    if (const int c = a.next.compare(b.next); c != 0) return c < 0;
    return a.id < b.id;
  };
  bool inOrder = true;
  for (std::size_t i = 1; i < out.size() && inOrder; ++i) inOrder = !before(keyOf(out[i]), keyOf(out[i - 1]));
  if (inOrder) return out;
  // Sorted on small keys beside the items, which are large: each compare
  // stays within the keys, and each item moves once, to its place.
  std::vector<std::pair<Key, std::size_t>> keys;
  keys.reserve(out.size());
  for (std::size_t i = 0; i < out.size(); ++i) keys.emplace_back(keyOf(out[i]), i);
  std::sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) { return before(a.first, b.first); });
  std::vector<std::size_t> order(out.size());
  for (std::size_t i = 0; i < keys.size(); ++i) order[i] = keys[i].second;
  putInOrder(out, order);
  return out;
}

std::vector<PregnancyItem> MaternityService::pregnanciesOf(const std::string& patientId) {
  return items("g.patient_id = ?", {patientId}, true);
}

std::optional<PregnancyItem> MaternityService::currentOf(const std::string& patientId) {
  for (PregnancyItem& item : pregnanciesOf(patientId)) {
    if (item.pregnancy.status != "closed") return std::move(item);
  }
  return std::nullopt;
}

std::optional<PregnancyItem> MaternityService::pregnancy(const std::string& pregnancyId) {
  std::vector<PregnancyItem> found = items("g.pregnancy_id = ?", {pregnancyId}, false, true);
  if (found.empty()) return std::nullopt;
  return std::move(found.front());
}

std::vector<PregnancyItem> MaternityService::clinic() { return items("g.status = 'open'", {}, false, false, "ix_pregnancies_open_list"); }

std::vector<PregnancyItem> MaternityService::inLabour() {
  // Found from the few recent entries, not by walking every open pregnancy.
  return items("g.pregnancy_id IN (SELECT pregnancy_id FROM partograph_entries WHERE at >= ?) AND +g.status = 'open'",
               {formatTime(now_() - kLabourWindow)}, false);
}

std::vector<PregnancyItem> MaternityService::postnatal() { return items("g.status = 'delivered'", {}, false, false, "ix_pregnancies_delivered_list"); }

std::vector<AntenatalContact> MaternityService::contactsOf(const std::string& pregnancyId) {
  return rowsOfPregnancy<AntenatalContact>(db_, "recorded_at, contact_id", pregnancyId);
}

std::vector<PartographEntry> MaternityService::partographOf(const std::string& pregnancyId) {
  return rowsOfPregnancy<PartographEntry>(db_, "at, entry_id", pregnancyId);
}

std::optional<Delivery> MaternityService::deliveryOf(const std::string& pregnancyId) {
  std::vector<Delivery> found =
      rowsOfPregnancy<Delivery>(db_, "delivered_at, delivery_id LIMIT 1", pregnancyId);
  if (found.empty()) return std::nullopt;
  return std::move(found.front());
}

std::optional<MaternityService::Closing> MaternityService::closingOf(const std::string& pregnancyId) {
  // The table keeps the reason; who closed it and the note are read from
  // the closing event itself.
  Statement q = db_.prepare(
      "SELECT e.payload, e.actor_user_id FROM pregnancies g JOIN events e ON e.event_id = g.closed_event_id "
      "WHERE g.pregnancy_id = ?");
  q.bindAll(pregnancyId);
  if (!q.step()) return std::nullopt;
  Closing out{q.text(1), std::nullopt};
  try {
    const Json payload = parseJson(q.text(0));
    out.closedBy = payload::string(payload, "closed_by").value_or(out.closedBy);
    out.note = payload::string(payload, "note");
    if (out.note && out.note->empty()) out.note.reset();
  } catch (const FormatError&) {
    // A payload that does not read leaves the event's actor and no note.
  }
  return out;
}

std::vector<PostnatalContact> MaternityService::postnatalOf(const std::string& pregnancyId) {
  return rowsOfPregnancy<PostnatalContact>(db_, "recorded_at, contact_id", pregnancyId);
}

}  // namespace morvanta::maternity
