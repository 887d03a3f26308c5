/*
 * Works out due dates, gestation, contact days, risk codes and labour progress for maternity care,
 * and reads the JSON lists those records store. Nothing here touches the database: inputs are
 * passed in and results returned, with the fixed label and code tables as the only state held
 * between calls. Day texts pass through one strict parser, so a malformed day throws instead of
 * yielding a wrong date. The stored-list readers are strict about an element's fields but differ
 * on the list itself: contact weeks fall back to the defaults when the JSON is not a list, while
 * babies throw.
 */
#include "maternity/maternity_rules.h"

#include <algorithm>
#include <cctype>
#include <chrono>

#include "control_plane/control_plane.h"
#include "core/errors.h"
#include "core/json.h"
#include "visits/local_day.h"

namespace morvanta::inline maternity {
namespace {

using std::chrono::days;
using std::chrono::sys_days;

// Forty weeks of seven days. nextContact counts back from week 40, so the two must change
// together.
constexpr std::int64_t kPregnancyDays = 280;

// Throws FormatError on text that parseDay rejects, quoting at most 40 characters of it.
sys_days dayOf(std::string_view text) {
  const std::optional<sys_days> d = parseDay(text);
  if (!d) throw FormatError("not a day written YYYY-MM-DD", std::string(text.substr(0, 40)));
  return *d;
}

// A week this far from the EDD names a day centuries off, which the result
// never is; the bound keeps the day arithmetic inside what a date can hold.
constexpr std::int64_t kFarWeeks = 10000;

// Digits with at most one point, and a sign: "9.9", "10", "+.5"; nothing else.
std::optional<double> decimalIn(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  double value = 0, scale = 1;
  bool point = false, digit = false;
  for (char c : s) {
    // A second point fails this test and the digit test too, so "1.2.3" gives none.
    if (c == '.' && !point) {
      point = true;
    } else if (c >= '0' && c <= '9') {
      digit = true;
      if (point) {
        // Each digit after the point weighs a tenth of the one before: "9.9" becomes 9 + 9 * 0.1.
        scale /= 10;
        value += (c - '0') * scale;
      } else {
        value = value * 10 + (c - '0');
      }
    } else {
      return std::nullopt;
    }
  }
  // Without this, a lone sign, a lone point or blank text would read as 0, and a haemoglobin of 0
  // would suggest anaemia.
  if (!digit) return std::nullopt;
  return negative ? -value : value;
}

bool given(const std::optional<std::string>& s) { return s && !s->empty(); }

}  // namespace

// The codes that bookingRisks and suggestedRisks insert are keys here, so a code renamed in one
// place must be renamed in the other.
const MaternityLabels& maternityRiskLabels() {
  static const MaternityLabels k = {
      {"age_under_18", "Under 18"},
      {"age_over_35", "Over 35"},
      {"previous_caesarean", "Previous caesarean"},
      {"previous_stillbirth", "Previous stillbirth or neonatal death"},
      {"previous_pph", "Previous postpartum haemorrhage"},
      {"hypertension", "Raised blood pressure"},
      {"pre_eclampsia", "Pre-eclampsia"},
      {"diabetes", "Diabetes"},
      {"sickle_cell", "Sickle cell disease"},
      {"multiple_pregnancy", "Twins or more"},
      {"grand_multipara", "Five or more births"},
      {"short_stature", "Height under 145 cm"},
      {"hiv", "HIV"},
      {"anaemia", "Anaemia"},
      {"malpresentation", "Breech or transverse lie"},
      {"bleeding", "Bleeding in pregnancy"},
      {"other", "Other"},
  };
  return k;
}

const MaternityLabels& deliveryModeLabels() {
  static const MaternityLabels k = {
      {"svd", "Normal delivery"},
      {"assisted_vacuum", "Vacuum delivery"},
      {"assisted_forceps", "Forceps delivery"},
      {"caesarean", "Caesarean section"},
      {"breech_vaginal", "Vaginal breech delivery"},
  };
  return k;
}

const MaternityLabels& closeReasonLabels() {
  static const MaternityLabels k = {
      {"postnatal_complete", "Postnatal care complete"},
      {"miscarriage", "Miscarriage"},
      {"ectopic", "Ectopic pregnancy"},
      {"termination", "Termination"},
      {"transferred", "Transferred to another hospital"},
      {"lost_to_follow_up", "Lost to follow-up"},
      {"maternal_death", "Maternal death"},
      {"booked_in_error", "Booked in error"},
      {"other", "Other"},
  };
  return k;
}

const std::vector<std::string>& babySexes() {
  static const std::vector<std::string> k = {"male", "female", "indeterminate"};
  return k;
}

const std::vector<std::string>& babyOutcomes() {
  static const std::vector<std::string> k = {"live", "fresh_stillbirth", "macerated_stillbirth",
                                             "early_neonatal_death"};
  return k;
}

// Used when no services row exists or its stored weeks are not a list.
const std::vector<std::int64_t>& defaultContactWeeks() {
  static const std::vector<std::int64_t> k = {12, 20, 26, 30, 34, 36, 38, 40};
  return k;
}

std::string eddFromLmp(std::string_view lmp) { return formatDay(dayOf(lmp) + days(kPregnancyDays)); }

// Completed weeks on `day`, counted back from the EDD: 60 days before it, 280 - 60 = 220 days have
// passed, which is 31 weeks. A day before the implied LMP gives 0, and a day after the EDD keeps
// counting past 40.
std::int64_t gestationWeeks(std::string_view edd, std::string_view day) {
  const std::int64_t untilEdd = (dayOf(edd) - dayOf(day)).count();
  const std::int64_t sinceLmp = kPregnancyDays - untilEdd;
  return sinceLmp < 0 ? 0 : sinceLmp / 7;
}

std::string nextContact(const std::vector<std::int64_t>& weeks, std::string_view edd, std::int64_t completedWeeks,
                        std::string_view today) {
  const sys_days weekAhead = dayOf(today) + days(7);
  const sys_days eddDay = dayOf(edd);
  // Sorted in a copy because upper_bound needs ascending order and stored weeks may come in any
  // order.
  std::vector<std::int64_t> sorted = weeks;
  std::sort(sorted.begin(), sorted.end());
  // Strictly greater, so a woman seen at 20 completed weeks is given 26, not 20 again.
  const auto next = std::upper_bound(sorted.begin(), sorted.end(), completedWeeks);
  // Past the last week, or with an empty list, the next contact is a week from today.
  if (next == sorted.end()) return formatDay(weekAhead);
  // Stored weeks can be any 64-bit number, and without the clamp the multiplication below could
  // overflow.
  const std::int64_t week = std::clamp(*next, -kFarWeeks, kFarWeeks);
  // Week 26 falls (40 - 26) * 7 = 98 days before the EDD. If that is under a week from today, the
  // day a week ahead is returned instead.
  const sys_days candidate = eddDay - days((40 - week) * 7);
  return formatDay(candidate < weekAhead ? weekAhead : candidate);
}

// A missing age, height or HIV status adds no risk. The bounds are exclusive for age and height:
// 18, 35 and 145 cm add nothing, while a para of exactly 5 does.
std::set<std::string> bookingRisks(std::optional<std::int64_t> ageYears, std::optional<std::int64_t> heightCm,
                                   const std::optional<std::string>& hivStatus, std::int64_t para) {
  std::set<std::string> out;
  if (ageYears && *ageYears < 18) out.insert("age_under_18");
  if (ageYears && *ageYears > 35) out.insert("age_over_35");
  if (para >= 5) out.insert("grand_multipara");
  if (heightCm && *heightCm < 145) out.insert("short_stature");
  if (hivStatus == "positive") out.insert("hiv");
  return out;
}

std::set<std::string> suggestedRisks(const ContactFindings& f) {
  std::set<std::string> out;
  // Either reading alone is enough, and a missing one counts as 0, so it never raises the flag.
  const bool raised = f.systolic.value_or(0) >= 140 || f.diastolic.value_or(0) >= 90;
  // Any recorded text but "nil" and "trace" counts as protein; `given` keeps an empty text from
  // counting.
  const bool proteinuria = given(f.urineProtein) && *f.urineProtein != "nil" && *f.urineProtein != "trace";
  // One code or the other, never both: 150/80 with protein is "hypertension" at 19 weeks and
  // "pre_eclampsia" at 20.
  if (raised) out.insert(proteinuria && f.gestationWeeks >= 20 ? "pre_eclampsia" : "hypertension");
  if (f.haemoglobin) {
    const std::optional<double> hb = decimalIn(*f.haemoglobin);
    // Text that does not read as a decimal suggests nothing; 9.9 gives anaemia and 10 does not.
    if (hb && *hb < 10.0) out.insert("anaemia");
  }
  if (f.gestationWeeks >= 36 &&
      (f.presentation == "breech" || f.presentation == "transverse" || f.presentation == "oblique")) {
    out.insert("malpresentation");
  }
  return out;
}

PartographLines partographLines(std::vector<PartographPoint> points) {
  // At equal times the smaller dilatation first, so that the order the
  // points came in never decides the start.
  std::sort(points.begin(), points.end(), [](const PartographPoint& a, const PartographPoint& b) {
    if (a.at != b.at) return a.at < b.at;
    // A point without a dilatation sorts as -1, ahead of measured ones at the same time.
    return a.cervixCm.value_or(-1) < b.cervixCm.value_or(-1);
  });
  PartographLines out;
  // The lines start at the earliest point of 4 cm or more; with none, the result stays at its
  // defaults.
  const auto start = std::find_if(points.begin(), points.end(),
                                  [](const PartographPoint& p) { return p.cervixCm.value_or(0) > 3; });
  if (start == points.end()) return out;
  out.activeSince = start->at;
  out.startCm = start->cervixCm;
  const double s = static_cast<double>(*start->cervixCm);
  for (const PartographPoint& p : points) {
    // Full dilatation cannot lag behind a line, so points at 10 cm are skipped along with
    // unmeasured ones.
    if (p.at < start->at || !p.cervixCm || *p.cervixCm == 10) continue;
    const auto minutes = std::chrono::floor<std::chrono::minutes>(p.at - start->at).count();
    const double h = static_cast<double>(minutes) / 60.0;
    const double c = static_cast<double>(*p.cervixCm);
    // The alert line climbs 1 cm an hour from the start and the action line runs four hours behind
    // it. From 4 cm, 6 cm after 3 hours is below the alert line at 7; 4 cm after 5 hours is also
    // below the action line at 5. The 0.001 keeps a point lying on a line from counting as crossed
    // through rounding.
    const bool action = h >= 4 && c < s + (h - 4) - 0.001;
    // Once crossed, a line stays crossed, even if later points catch up.
    out.actionCrossed = out.actionCrossed || action;
    out.alertCrossed = out.alertCrossed || action || c < s + h - 0.001;
  }
  return out;
}

std::vector<std::int64_t> contactWeeksFrom(std::string_view storedJson) {
  const Json stored = parseJson(storedJson);
  // An empty list is still a list: it returns no weeks, not the defaults.
  if (!stored.is_array()) return defaultContactWeeks();
  std::vector<std::int64_t> out;
  out.reserve(stored.size());
  for (const Json& element : stored) {
    const std::optional<std::int64_t> week = element.is_number() ? wholeNumber(element) : std::nullopt;
    // One bad element rejects the whole list instead of being dropped.
    if (!week) throw TypeError("a contact week is not a number that fits 64 bits: " + dumpJson(element).substr(0, 40));
    out.push_back(*week);
  }
  return out;
}

std::vector<std::int64_t> contactWeeksOf(const std::optional<MaternityServicesRow>& row) {
  return row ? contactWeeksFrom(row->contactWeeks) : defaultContactWeeks();
}

namespace {

Json babyList(std::string_view storedJson) {
  Json stored = parseJson(storedJson);
  if (!stored.is_array()) throw FormatError("the babies are not a JSON list", std::string(storedJson.substr(0, 40)));
  return stored;
}

std::string babyText(const Json& baby, const char* key) {
  const Json* value = memberAt(baby, key);
  if (value == nullptr || !value->is_string()) throw TypeError(std::string("a baby has no text ") + key);
  return value->get<std::string>();
}

// `required` only decides what an absent member does. A member that is present but not a fitting
// number throws either way.
std::optional<std::int64_t> babyNumber(const Json& baby, const char* key, bool required) {
  const Json* value = memberAt(baby, key);
  if (value == nullptr && !required) return std::nullopt;
  const std::optional<std::int64_t> n =
      value != nullptr && value->is_number() ? wholeNumber(*value) : std::nullopt;
  if (!n) throw TypeError(std::string("a baby's ") + key + " is not a number that fits 64 bits");
  return n;
}

}  // namespace

std::vector<Baby> babiesFrom(std::string_view storedJson) {
  std::vector<Baby> out;
  for (const Json& baby : babyList(storedJson)) {
    // babyIdsFrom and keepDeliveryBabies skip non-objects as well, so the nth baby here matches
    // the nth id there and the row at position n, counting from 0.
    if (!baby.is_object()) continue;
    const Json* resuscitated = memberAt(baby, "resuscitated");
    // The weight can be dereferenced at once because babyNumber throws rather than return none
    // when `required` is true. `resuscitated` is lenient: anything but a true boolean reads as
    // false.
    out.push_back(Baby{babyText(baby, "sex"), *babyNumber(baby, "weight_g", true), babyNumber(baby, "apgar_1", false),
                       babyNumber(baby, "apgar_5", false), babyText(baby, "outcome"),
                       resuscitated != nullptr && resuscitated->is_boolean() && resuscitated->get<bool>()});
  }
  return out;
}

std::vector<std::optional<std::string>> babyIdsFrom(std::string_view storedJson) {
  std::vector<std::optional<std::string>> out;
  for (const Json& baby : babyList(storedJson)) {
    if (!baby.is_object()) continue;
    const Json* id = memberAt(baby, "baby_patient_id");
    // A baby without a text id still takes a place, as none, to keep the positions aligned. An
    // empty id stays an empty text here, whereas keepDeliveryBabies stores it as none.
    out.push_back(id != nullptr && id->is_string() ? std::optional<std::string>(id->get<std::string>()) : std::nullopt);
  }
  return out;
}

}  // namespace morvanta::maternity
