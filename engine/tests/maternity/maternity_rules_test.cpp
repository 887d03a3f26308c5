/*
 * Checks the maternity rules as plain functions, with no device, database or service behind them:
 * dates, counts and text go in, and a due date, a week count, a set of risk keys or a verdict on
 * labour progress comes out. Tables of cases sit on both sides of a limit, so a limit that moves
 * by one unit fails a row. The date tests share the due date 2026-10-08, which lets their figures
 * be checked against each other. Malformed dates and schedules must throw a particular error type,
 * while absent findings raise nothing.
 */
#include "maternity/maternity_rules.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "clock/clock.h"
#include "control_plane/control_plane.h"
#include "core/errors.h"

namespace morvanta {
namespace {

using Risks = std::set<std::string>;

// Returns the keys in list order, so the comparisons below fail on a reordered list as well as on
// a missing key.
std::vector<std::string> keysOf(const MaternityLabels& labels) {
  std::vector<std::string> out;
  for (const auto& [key, label] : labels) out.push_back(key);
  return out;
}

TEST(MaternityRulesTest, VocabulariesInTheirOrderWithTheirLabels) {
  EXPECT_EQ(keysOf(maternityRiskLabels()),
            (std::vector<std::string>{"age_under_18", "age_over_35", "previous_caesarean", "previous_stillbirth",
                                      "previous_pph", "hypertension", "pre_eclampsia", "diabetes", "sickle_cell",
                                      "multiple_pregnancy", "grand_multipara", "short_stature", "hiv", "anaemia",
                                      "malpresentation", "bleeding", "other"}));
  EXPECT_EQ(keysOf(deliveryModeLabels()),
            (std::vector<std::string>{"svd", "assisted_vacuum", "assisted_forceps", "caesarean", "breech_vaginal"}));
  EXPECT_EQ(keysOf(closeReasonLabels()),
            (std::vector<std::string>{"postnatal_complete", "miscarriage", "ectopic", "termination", "transferred",
                                      "lost_to_follow_up", "maternal_death", "booked_in_error", "other"}));
  // Spot checks on label text, which keysOf drops. Taking the address of each call's result relies
  // on the functions returning references; a list returned by value would not compile here.
  const std::vector<std::pair<const MaternityLabels*, std::pair<std::string, std::string>>> labels = {
      {&maternityRiskLabels(), {"previous_stillbirth", "Previous stillbirth or neonatal death"}},
      {&maternityRiskLabels(), {"malpresentation", "Breech or transverse lie"}},
      {&maternityRiskLabels(), {"short_stature", "Height under 145 cm"}},
      {&deliveryModeLabels(), {"breech_vaginal", "Vaginal breech delivery"}},
      {&deliveryModeLabels(), {"caesarean", "Caesarean section"}},
      {&closeReasonLabels(), {"transferred", "Transferred to another hospital"}},
      {&closeReasonLabels(), {"lost_to_follow_up", "Lost to follow-up"}},
  };
  for (const auto& [list, pair] : labels) {
    EXPECT_NE(std::find(list->begin(), list->end(), pair), list->end()) << pair.first;
  }
  EXPECT_EQ(babySexes(), (std::vector<std::string>{"male", "female", "indeterminate"}));
  EXPECT_EQ(babyOutcomes(),
            (std::vector<std::string>{"live", "fresh_stillbirth", "macerated_stillbirth", "early_neonatal_death"}));
  EXPECT_EQ(defaultContactWeeks(), (std::vector<std::int64_t>{12, 20, 26, 30, 34, 36, 38, 40}));
}

TEST(MaternityRulesTest, DatesAndWeeksOfGestation) {
  // The due date is the LMP plus 280 days: 1 January is day 1 of the year, and day 281 is 8
  // October.
  EXPECT_EQ(eddFromLmp("2026-01-01"), "2026-10-08");
  EXPECT_EQ(eddFromLmp("2024-02-29"), "2024-12-05");
  struct Case {
    const char* day;
    std::int64_t weeks;
  };
  // Weeks count back from the due date: 280 minus the days still to go, divided by 7, remainder
  // dropped. 1 March is 221 days before it, so 59 days have passed, or 8 weeks. The day before the
  // LMP gives 0, not -1.
  for (const Case& c : std::vector<Case>{{"2026-10-08", 40},  // the EDD
                                         {"2026-01-01", 0},   // the LMP
                                         {"2025-12-31", 0},   // before the LMP
                                         {"2026-10-22", 42},  // no cap after the EDD
                                         {"2026-10-07", 39},  // 279 days
                                         {"2026-03-01", 8}}) {
    EXPECT_EQ(gestationWeeks("2026-10-08", c.day), c.weeks) << c.day;
  }
  // Only a real date written YYYY-MM-DD is a day.
  for (const char* bad : {"2026-02-30", "2026-3-5", "", "2026-03-05T00:00:00Z"}) {
    EXPECT_THROW(eddFromLmp(bad), FormatError) << bad;
    EXPECT_THROW(gestationWeeks("2026-10-08", bad), FormatError) << bad;
    // The bad text takes the place of the due date beside an empty schedule, so that date must be
    // parsed even when no week is counted from it.
    EXPECT_THROW(nextContact({}, bad, 8, "2026-03-01"), FormatError) << bad;
  }
}

TEST(MaternityRulesTest, NextContactIsNeverSoonerThanAWeekAhead) {
  const std::vector<std::int64_t>& standard = defaultContactWeeks();
  struct Case {
    std::vector<std::int64_t> weeks;
    std::int64_t g;
    const char* today;
    const char* next;
  };
  // Week w falls (40 - w) * 7 days before the due date, so week 20 is 140 days before it, on
  // 2026-05-21. The smallest week above g is taken, and today plus 7 replaces a date that would
  // come sooner or a week that does not exist. In the unsorted rows, the first match in stored
  // order would wrongly be week 40.
  const std::vector<Case> cases = {
      {standard, 8, "2026-03-01", "2026-03-26"},        // week 12: EDD - 28 weeks
      {standard, 11, "2026-03-01", "2026-03-26"},       // still week 12
      {standard, 11, "2026-03-22", "2026-03-29"},       // week 12 falls within the coming week
      {standard, 12, "2026-03-26", "2026-05-21"},       // strictly past the week now: week 20
      {standard, 40, "2026-10-08", "2026-10-15"},       // no week left
      {{}, 8, "2026-03-01", "2026-03-08"},              // an empty schedule
      {{40, 20, 12, 36}, 8, "2026-03-01", "2026-03-26"},  // as if sorted
      {{40, 20, 12, 36}, 13, "2026-03-01", "2026-05-21"},
      {{1000000000000}, 8, "2026-03-01", "2217-08-28"},  // a far week still names a date
  };
  for (const Case& c : cases) EXPECT_EQ(nextContact(c.weeks, "2026-10-08", c.g, c.today), c.next) << c.g << " " << c.today;
}

TEST(MaternityRulesTest, RisksRaisedAtBooking) {
  struct Case {
    std::optional<std::int64_t> age;
    std::optional<std::int64_t> height;
    std::optional<std::string> hiv;
    std::int64_t para;
    Risks risks;
  };
  // Neighbouring rows fix each limit: 17 and 36 years, 144 cm and a para of 5 raise a risk, while
  // 18, 35, 145 and 4 do not. HIV status is matched by exact text, and absent values raise
  // nothing.
  const std::vector<Case> cases = {
      {17, 160, "negative", 0, {"age_under_18"}},
      {18, 160, "negative", 0, {}},
      {35, 160, "negative", 0, {}},
      {36, 160, "negative", 0, {"age_over_35"}},
      {30, 160, "negative", 4, {}},
      {30, 160, "negative", 5, {"grand_multipara"}},
      {30, 145, "negative", 0, {}},
      {30, 144, "negative", 0, {"short_stature"}},
      {30, 160, "positive", 0, {"hiv"}},
      {30, 160, "Positive", 0, {}},
      {std::nullopt, std::nullopt, std::nullopt, 0, {}},
      {40, 140, "positive", 6, {"age_over_35", "grand_multipara", "hiv", "short_stature"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bookingRisks(c.age, c.height, c.hiv, c.para), c.risks) << c.age.value_or(-1) << " " << c.para;
  }
}

TEST(MaternityRulesTest, RisksSuggestedAtAContact) {
  struct Case {
    const char* label;
    ContactFindings findings;
    Risks risks;
  };
  const auto bp = [](std::int64_t systolic, std::int64_t diastolic, std::int64_t weeks,
                     std::optional<std::string> protein = std::nullopt) {
    ContactFindings f;
    f.systolic = systolic;
    f.diastolic = diastolic;
    f.gestationWeeks = weeks;
    f.urineProtein = std::move(protein);
    return f;
  };
  const auto hb = [](const char* text) {
    ContactFindings f;
    f.gestationWeeks = 30;
    f.haemoglobin = text;
    return f;
  };
  const auto lie = [](const char* presentation, std::int64_t weeks) {
    ContactFindings f;
    f.gestationWeeks = weeks;
    f.presentation = presentation;
    return f;
  };
  // Leaves the systolic field untouched, unlike the "0/90" row, which sets it to zero.
  ContactFindings onlyDiastolic;
  onlyDiastolic.diastolic = 95;
  // Either pressure is enough alone, from 140 or from 90. When pressure is raised, protein of 1+
  // from 20 weeks replaces "hypertension" with "pre_eclampsia" instead of joining it. Haemoglobin
  // is compared as a number, since the text "9.9" would sort after "10", and the whole text must
  // parse: reading "9.9.1" as 9.9 would raise anaemia.
  const std::vector<Case> cases = {
      {"140/0", bp(140, 0, 30), {"hypertension"}},
      {"0/90", bp(0, 90, 30), {"hypertension"}},
      {"139/89", bp(139, 89, 30), {}},
      {"no systolic", onlyDiastolic, {"hypertension"}},
      {"1+ at 19 weeks", bp(150, 95, 19, "1+"), {"hypertension"}},
      {"1+ at 20 weeks", bp(150, 95, 20, "1+"), {"pre_eclampsia"}},
      {"trace", bp(150, 95, 30, "trace"), {"hypertension"}},
      {"nil", bp(150, 95, 30, "nil"), {"hypertension"}},
      {"protein alone", bp(120, 80, 30, "3+"), {}},
      {"hb 9.9", hb("9.9"), {"anaemia"}},
      {"hb 10", hb("10"), {}},
      {"hb 10.0", hb("10.0"), {}},
      {"hb ten", hb("ten"), {}},
      {"hb 9.9.1", hb("9.9.1"), {}},
      {"hb .", hb("."), {}},
      {"breech at 35", lie("breech", 35), {}},
      {"breech at 36", lie("breech", 36), {"malpresentation"}},
      {"oblique at 40", lie("oblique", 40), {"malpresentation"}},
      {"not determined", lie("not_determined", 38), {}},
      {"cephalic", lie("cephalic", 38), {}},
  };
  for (const Case& c : cases) EXPECT_EQ(suggestedRisks(c.findings), c.risks) << c.label;
}

TEST(MaternityRulesTest, PartographLinesFromTheActivePhase) {
  const auto at = [](const char* clock) { return parseTime(std::string("2026-03-04T") + clock + ":00.000Z"); };
  const auto lines = [&](std::vector<PartographPoint> points) { return partographLines(std::move(points)); };
  struct Case {
    const char* label;
    std::vector<PartographPoint> points;
    bool alert;
    bool action;
  };
  // The alert line starts at the first point past 3 cm and climbs 1 cm an hour; the action line
  // runs four hours behind. At 13:00 they stand at 9 and 5, so 5 cm crosses the first and only
  // touches the second, which is not a crossing. At 13:30 the action line is at 5.5 and is crossed
  // too.
  const std::vector<Case> cases = {
      {"5 cm at 10:00", {{at("08:00"), 4}, {at("10:00"), 5}}, true, false},
      {"5 cm at 13:00, on the action line", {{at("08:00"), 4}, {at("13:00"), 5}}, true, false},
      {"5 cm at 13:30", {{at("08:00"), 4}, {at("13:30"), 5}}, true, true},
      {"on the alert line", {{at("08:00"), 4}, {at("10:00"), 6}}, false, false},
      {"ahead of the line", {{at("08:00"), 4}, {at("09:00"), 7}}, false, false},
      {"full dilatation never crosses", {{at("08:00"), 4}, {at("20:00"), 10}}, false, false},
      {"slow before the start", {{at("02:00"), 1}, {at("06:00"), 2}, {at("08:00"), 4}, {at("09:00"), 5}}, false, false},
      {"unexamined points skipped", {{at("08:00"), 4}, {at("14:00"), std::nullopt}}, false, false},
      // h counts whole minutes: 59 seconds on is still on the line.
      {"59 seconds on", {{at("08:00"), 4}, {at("08:00") + std::chrono::seconds(59), 4}}, false, false},
      {"a minute on", {{at("08:00"), 4}, {at("08:01"), 4}}, true, false},
  };
  for (const Case& c : cases) {
    const PartographLines out = lines(c.points);
    EXPECT_EQ(std::make_pair(out.alertCrossed, out.actionCrossed), std::make_pair(c.alert, c.action)) << c.label;
    // The start is the same in every row, including the one with slower points at 02:00 and 06:00,
    // so points before the active phase cannot move it.
    EXPECT_EQ(out.activeSince, at("08:00")) << c.label;
    EXPECT_EQ(out.startCm, 4) << c.label;
  }
  // No point past 3 cm, or none examined: no start.
  for (const std::vector<PartographPoint>& none :
       {std::vector<PartographPoint>{}, {{at("08:00"), 3}, {at("12:00"), std::nullopt}}}) {
    EXPECT_EQ(lines(none), PartographLines{});
  }

  // The order the points come in changes nothing, ties of time included.
  std::vector<PartographPoint> points = {
      {at("07:00"), 2}, {at("08:00"), 5}, {at("08:00"), 4}, {at("09:30"), std::nullopt}, {at("12:30"), 6}};
  // Must begin ascending: next_permutation returns false after the last order, so a sorted start
  // is what makes the loop cover all 120.
  std::vector<std::size_t> order = {0, 1, 2, 3, 4};
  const PartographLines first = lines(points);
  // Two points share 08:00, and the lower one, 4 cm, gives the start. By 12:30 the alert line
  // stands at 8.5 and the action line at 4.5, so 6 cm crosses the alert line alone.
  EXPECT_EQ(first.startCm, 4);
  EXPECT_TRUE(first.alertCrossed);
  do {
    std::vector<PartographPoint> shuffled;
    for (std::size_t i : order) shuffled.push_back(points[i]);
    ASSERT_EQ(lines(shuffled), first);
  } while (std::next_permutation(order.begin(), order.end()));
}

TEST(MaternityRulesTest, TheFacilitysContactSchedule) {
  struct Case {
    const char* stored;
    std::vector<std::int64_t> weeks;
  };
  // Fractions are cut towards zero, so -3.9 becomes -3 and not -4, and the stored order is kept.
  // An empty array stays empty, while valid JSON that is no array gives the default weeks.
  for (const Case& c : std::vector<Case>{{"[20,12.7]", {20, 12}},
                                         {"[]", {}},
                                         {"[-3.9, 41]", {-3, 41}},
                                         {"{}", defaultContactWeeks()},
                                         {"\"12,20\"", defaultContactWeeks()},
                                         {"null", defaultContactWeeks()}}) {
    EXPECT_EQ(contactWeeksFrom(c.stored), c.weeks) << c.stored;
    EXPECT_EQ(contactWeeksOf(MaternityServicesRow{"maternity", {}, {}, {}, {}, c.stored, "T"}), c.weeks) << c.stored;
  }
  EXPECT_EQ(contactWeeksOf(std::nullopt), defaultContactWeeks());
  for (const char* broken : {"not json", "[12,", ""}) EXPECT_THROW(contactWeeksFrom(broken), FormatError) << broken;
  // One bad element fails the whole schedule: [12, null] throws instead of yielding 12. The number
  // 1e300, too large for a 64-bit integer, counts as mistyped too.
  for (const char* mistyped : {"[\"x\"]", "[12, null]", "[true]", "[[12]]", "[1e300]"}) {
    EXPECT_THROW(contactWeeksFrom(mistyped), TypeError) << mistyped;
  }
}

}  // namespace
}  // namespace morvanta
