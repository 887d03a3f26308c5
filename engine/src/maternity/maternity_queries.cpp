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
#include "maternity/maternity_service.h"
#include "visits/local_day.h"

namespace morvanta {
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
std::vector<Row> rowsOfPregnancy(Database& db, const std::string& table, const std::string& order,
                                 const std::string& pregnancyId) {
  Statement s = db.prepare(std::string("SELECT ") + Row::kColumns + " FROM " + table +
                           " WHERE pregnancy_id = ? ORDER BY " + order);
  s.bind(1, pregnancyId);
  std::vector<Row> out;
  while (s.step()) out.push_back(Row::read(s));
  return out;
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
                                                   bool newestFirst, bool strict) {
  // The lists sort by next contact and id below, so only a woman's own
  // pregnancies need an order from the query. The rows are counted first,
  // from the index alone (placeholders too: room enough), so that the list
  // is sized once and each item is made in place and moved only to sort it.
  const std::string from = " FROM pregnancies WHERE (" + where + ")";
  const auto bound = [&](Statement& s) {
    for (std::size_t i = 0; i < params.size(); ++i) s.bind(static_cast<int>(i + 1), params[i]);
  };
  std::vector<PregnancyItem> out;
  {
    Statement count = db_.prepare("SELECT count(*)" + from);
    bound(count);
    if (count.step()) out.reserve(static_cast<std::size_t>(count.int64(0)));
  }
  {
    Statement s = db_.prepare(std::string("SELECT ") + Pregnancy::kColumns + from + " AND booked_at <> ''" +
                              (newestFirst ? " ORDER BY booked_at DESC, pregnancy_id DESC" : ""));
    bound(s);
    while (s.step()) Pregnancy::readInto(out.emplace_back().pregnancy, s);
  }
  if (out.empty()) return {};
  const std::string today = localToday();
  const std::chrono::sys_days todayDay = *parseDay(today);
  const std::vector<std::int64_t> weeks = contactWeeks();
  std::vector<std::string> womenIds;
  womenIds.reserve(out.size());
  for (const PregnancyItem& item : out) womenIds.push_back(item.pregnancy.patientId);
  std::vector<std::optional<PatientSummary>> women = registry_.summariesAt(womenIds);
  // Most rows carry one of a few risk lists: each distinct text is parsed once.
  std::unordered_map<std::string, std::vector<std::string>> risksByText;

  for (std::size_t i = 0; i < out.size(); ++i) {
    PregnancyItem& item = out[i];
    const Pregnancy& p = item.pregnancy;
    const bool eddReads = parseDay(p.edd).has_value();
    if (strict && !eddReads) throw FormatError("the pregnancy's EDD is not a day written YYYY-MM-DD", p.edd);
    if (std::optional<PatientSummary>& w = women[i]) {
      item.name = w->fullName();
      item.hospitalNumber = std::move(w->hospitalNumber);
      const std::string& dob = w->dateOfBirth;
      if (strict && !dob.empty() && !parseDay(dob)) {
        throw FormatError("the woman's date of birth is not a day written YYYY-MM-DD", dob);
      }
      item.ageYears = age(dob, today);
    } else {
      item.name = kMissingPatientName;
    }
    const bool open = p.status == "open";
    if (open && eddReads) item.gestationWeeks = gestationWeeks(p.edd, today);
    if (p.nextContactOn) {
      item.nextContactOn = p.nextContactOn;
    } else if (open && (!p.lastContactAt || p.lastContactAt->empty())) {
      item.nextContactOn = afterBooking(p, weeks);
    }
    if (open && item.nextContactOn) {
      const std::optional<std::chrono::sys_days> next = parseDay(*item.nextContactOn);
      item.missedContact = next && todayDay - *next > kMissedAfter;
    }
    auto risks = risksByText.find(p.risks);
    if (risks == risksByText.end()) risks = risksByText.emplace(p.risks, riskTexts(p.risks)).first;
    item.risks = risks->second;
  }
  if (!newestFirst) {
    // Sorted on small keys beside the items, which are large: each compare
    // stays within the keys, and each item moves once, to its place.
    struct Key {
      bool has;  // a next contact day
      std::string_view next;
      std::string_view id;
      std::size_t at;
    };
    std::vector<Key> keys;
    keys.reserve(out.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
      const PregnancyItem& item = out[i];
      keys.push_back({item.nextContactOn.has_value(),
                      item.nextContactOn ? std::string_view(*item.nextContactOn) : std::string_view(),
                      item.pregnancy.pregnancyId, i});
    }
    // Ids are unique, so the order is total.
    std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
      if (a.has != b.has) return a.has;
      if (const int c = a.next.compare(b.next); c != 0) return c < 0;
      return a.id < b.id;
    });
    std::vector<std::size_t> order(out.size());
    for (std::size_t i = 0; i < keys.size(); ++i) order[i] = keys[i].at;
    putInOrder(out, order);
  }
  return out;
}

std::vector<PregnancyItem> MaternityService::pregnanciesOf(const std::string& patientId) {
  return items("patient_id = ?", {patientId}, true);
}

std::optional<PregnancyItem> MaternityService::currentOf(const std::string& patientId) {
  for (PregnancyItem& item : pregnanciesOf(patientId)) {
    if (item.pregnancy.status != "closed") return std::move(item);
  }
  return std::nullopt;
}

std::optional<PregnancyItem> MaternityService::pregnancy(const std::string& pregnancyId) {
  std::vector<PregnancyItem> found = items("pregnancy_id = ?", {pregnancyId}, false, true);
  if (found.empty()) return std::nullopt;
  return std::move(found.front());
}

std::vector<PregnancyItem> MaternityService::clinic() { return items("status = 'open'", {}, false); }

std::vector<PregnancyItem> MaternityService::inLabour() {
  // Found from the few recent entries, not by walking every open pregnancy.
  return items("pregnancy_id IN (SELECT pregnancy_id FROM partograph_entries WHERE at >= ?) AND +status = 'open'",
               {formatTime(now_() - kLabourWindow)}, false);
}

std::vector<PregnancyItem> MaternityService::postnatal() { return items("status = 'delivered'", {}, false); }

std::vector<AntenatalContact> MaternityService::contactsOf(const std::string& pregnancyId) {
  return rowsOfPregnancy<AntenatalContact>(db_, "antenatal_contacts", "recorded_at, contact_id", pregnancyId);
}

std::vector<PartographEntry> MaternityService::partographOf(const std::string& pregnancyId) {
  return rowsOfPregnancy<PartographEntry>(db_, "partograph_entries", "at, entry_id", pregnancyId);
}

std::optional<Delivery> MaternityService::deliveryOf(const std::string& pregnancyId) {
  std::vector<Delivery> found =
      rowsOfPregnancy<Delivery>(db_, "deliveries", "delivered_at, delivery_id LIMIT 1", pregnancyId);
  if (found.empty()) return std::nullopt;
  return std::move(found.front());
}

std::vector<PostnatalContact> MaternityService::postnatalOf(const std::string& pregnancyId) {
  return rowsOfPregnancy<PostnatalContact>(db_, "postnatal_contacts", "recorded_at, contact_id", pregnancyId);
}

}  // namespace morvanta
