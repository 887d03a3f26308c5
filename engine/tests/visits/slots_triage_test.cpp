/*
 * Two table-driven checks that work on values in memory, without a device or a database. The first
 * turns settings JSON into a SlotTemplate, expands it for one day with slotsFor and compares the
 * outcome as short text. The second fills VitalSigns for a patient of some age and compares the
 * suggested category together with the reasons given for it. A failing row prints its name, so
 * each name has to say what the row is about.
 */
#include <gtest/gtest.h>

#include "clock/clock.h"
#include "visits/slots.h"
#include "visits/triage.h"

namespace morvanta {
namespace {

// "08:00-08:15 08:15-08:30 ..." in UTC.
std::string slotText(const std::vector<Slot>& slots) {
  std::string out;
  for (const Slot& s : slots) {
    // In "2026-03-02T08:00:00.000Z" the five characters from index 11 are "08:00". The date is
    // dropped, so a slot that slipped onto another day would read the same here.
    out += (out.empty() ? "" : " ") + formatTime(s.start).substr(11, 5) + "-" + formatTime(s.end).substr(11, 5);
  }
  return out;
}

TEST(SlotsTest, TemplatesAndTheirFallbacks) {
  const Instant monday = parseTime("2026-03-02T12:00:00Z"), saturday = parseTime("2026-03-07T12:00:00Z");
  // The three entries differ in their hour so that the outcome tells which one was chosen.
  // Settings hold local times and the usual offset is 60 minutes, so nine shows up as 08:00 UTC,
  // ten as 09:00 and eleven as 10:00.
  const Json nine = {{"start", "09:00"}, {"end", "10:00"}, {"slot_minutes", 30}};
  const Json ten = {{"start", "10:00"}, {"end", "11:00"}, {"slot_minutes", 30}};
  const Json eleven = {{"start", "11:00"}, {"end", "12:00"}, {"slot_minutes", 30}};
  auto slots = [](Json slotSetting) { return Json{{"appointment_slots", std::move(slotSetting)}}; };
  // The window is 420 minutes long: 15-minute slots give 28 of them and 5-minute slots give 84. A
  // refused slot_minutes therefore shows as "28 from 08:00-08:15".
  auto withMinutes = [](Json minutes) {
    return Json{{"appointment_slots", {{"default", {{"start", "09:00"}, {"end", "16:00"}, {"slot_minutes", minutes}}}}}};
  };
  // U-BROKEN has an entry whose hour lacks its leading zero. It is refused, and the choice then
  // goes straight to the default, past any resource, whereas a clinician with no entry at all does
  // fall to the resource.
  const Json calendars = slots({{"default", eleven},
                                {"clinicians", {{"U-OWN", nine}, {"U-BROKEN", {{"start", "9:00"}, {"end", "10:00"}}}}},
                                {"resources", {{"Scan room", ten}}}});
  struct Case {
    const char* name;
    Json settings;
    std::optional<std::string> clinician, resource;
    Instant day;
    std::string expected;  // the slots, or their count and first start
  };
  // What some rows rest on: 20.0 is refused although it is whole, because it is a floating-point
  // value. The largest 64-bit slot length is accepted and simply fits into no day, so stepping
  // from slot to slot must not overflow. With 25 minutes the slots start at 09:00 and 09:25 local
  // time, and the 10 minutes left before 10:00 make no short slot. An end of 24:30 runs past
  // midnight, giving 23:30 to 00:30 local time, which is 22:30 to 23:30 in UTC.
  const std::vector<Case> cases = {
      {"no setting, a Monday", Json::object(), {}, {}, monday, "28 from 08:00-08:15"},
      {"no setting, a Saturday", Json::object(), {}, {}, saturday, ""},
      {"a setting that is no object", slots("weekdays"), {}, {}, monday, "28 from 08:00-08:15"},
      {"the clinician's own, a resource given too", calendars, "U-OWN", "Scan room", monday, "08:00-08:30 08:30-09:00"},
      {"a clinician without one falls to the resource", calendars, "U-NONE", "Scan room", monday,
       "09:00-09:30 09:30-10:00"},
      {"a clinician without one and no resource", calendars, "U-NONE", {}, monday, "10:00-10:30 10:30-11:00"},
      {"an invalid clinician entry skips the resource", calendars, "U-BROKEN", "Scan room", monday,
       "10:00-10:30 10:30-11:00"},
      {"an unknown resource", calendars, {}, "Ward", monday, "10:00-10:30 10:30-11:00"},
      {"\"9:00\" in the default leaves the built-in days",
       slots({{"default", {{"start", "9:00"}, {"end", "16:00"}}}}), {}, {}, monday, "28 from 08:00-08:15"},
      {"[6, 8, \"1\"] is Saturday only, on a Saturday",
       slots({{"default", {{"start", "09:00"}, {"end", "09:30"}, {"weekdays", {6, 8, "1"}}}}}), {}, {}, saturday,
       "08:00-08:15 08:15-08:30"},
      {"[6, 8, \"1\"] is Saturday only, on a Monday",
       slots({{"default", {{"start", "09:00"}, {"end", "09:30"}, {"weekdays", {6, 8, "1"}}}}}), {}, {}, monday, ""},
      {"an empty weekday list is no day, default unread",
       slots({{"default", nine}, {"clinicians", {{"U-OFF", {{"start", "09:00"}, {"end", "10:00"}, {"weekdays", Json::array()}}}}}}),
       "U-OFF", {}, monday, ""},
      {"slot_minutes 4", withMinutes(4), {}, {}, monday, "28 from 08:00-08:15"},
      {"slot_minutes 0", withMinutes(0), {}, {}, monday, "28 from 08:00-08:15"},
      {"slot_minutes -10", withMinutes(-10), {}, {}, monday, "28 from 08:00-08:15"},
      {"slot_minutes 20.5", withMinutes(20.5), {}, {}, monday, "28 from 08:00-08:15"},
      {"slot_minutes \"20\"", withMinutes("20"), {}, {}, monday, "28 from 08:00-08:15"},
      {"slot_minutes 20.0", withMinutes(20.0), {}, {}, monday, "28 from 08:00-08:15"},
      {"slot_minutes 5", withMinutes(5), {}, {}, monday, "84 from 08:00-08:05"},
      {"slot_minutes beyond any day", withMinutes(std::numeric_limits<std::int64_t>::max()), {}, {}, monday, ""},
      {"offset 120", slots({{"utc_offset_minutes", 120}, {"default", nine}}), {}, {}, monday, "07:00-07:30 07:30-08:00"},
      {"offset 120 with the built-in days", slots({{"utc_offset_minutes", 120}}), {}, {}, monday, "28 from 07:00-07:15"},
      {"offset \"60\" is 60", slots({{"utc_offset_minutes", "60"}, {"default", nine}}), {}, {}, monday,
       "08:00-08:30 08:30-09:00"},
      {"09:00 to 10:00 by 25 minutes", slots({{"default", {{"start", "09:00"}, {"end", "10:00"}, {"slot_minutes", 25}}}}),
       {}, {}, monday, "08:00-08:25 08:25-08:50"},
      {"start equal to end", slots({{"default", {{"start", "09:00"}, {"end", "09:00"}}}}), {}, {}, monday, ""},
      {"times that roll over", slots({{"default", {{"start", "23:30"}, {"end", "24:30"}, {"slot_minutes", 30}}}}), {}, {},
       monday, "22:30-23:00 23:00-23:30"},
  };
  for (const Case& c : cases) {
    const std::vector<Slot> got = slotsFor(SlotTemplate::fromSettings(c.settings, c.clinician, c.resource), c.day);
    // Up to two slots are written out in full. Longer days shrink to their count and first slot,
    // so for them the later slots are not compared.
    const std::string text = got.size() > 2 ? std::to_string(got.size()) + " from " + slotText({got.front()})
                                            : slotText(got);
    EXPECT_EQ(text, c.expected) << c.name;
  }
  // The calendar date is read in UTC from the instant given.
  const SlotTemplate builtIn = SlotTemplate::fromSettings(Json::object(), std::nullopt, std::nullopt);
  EXPECT_EQ(builtIn.utcOffsetMinutes, 60);
  EXPECT_EQ(slotsFor(builtIn, parseTime("2026-03-01T23:30:00Z")).size(), 0u);  // Sunday in UTC, Monday at +1
  EXPECT_EQ(slotsFor(builtIn, monday).front().minutes(), 15);
}

TEST(TriageTest, Suggestions) {
  // Starts from vitals with no readings and lets the row set a few, so whatever a row doesn't
  // mention counts as not measured.
  auto v = [](auto set) {
    VitalSigns s;
    set(s);
    return s;
  };
  struct Case {
    const char* name;
    VitalSigns vitals;
    // Left empty when the age is unknown, and adult limits then apply: systolic 85 is urgent for
    // an unknown age but standard at age 10.
    std::optional<std::int64_t> age;
    TriageCategory category;
    std::vector<std::string> reasons;
  };
  using C = TriageCategory;
  // Rows sit on or next to a limit because some limits include their own value and others don't:
  // pulse 150 is still urgent for an adult, 151 is an emergency. Only reasons of the category
  // reached are listed, so SpO2 89 with pulse 130 gives the SpO2 reason alone, although that pulse
  // would be urgent by itself. With two urgent readings both reasons appear, SpO2 before
  // temperature, even where the row sets the temperature first.
  const std::vector<Case> cases = {
      {"no readings", {}, 40, C::standard, {}},
      {"age unknown, systolic 85", v([](VitalSigns& s) { s.systolic = 85; }), {}, C::urgent, {"systolic 85 is below 90"}},
      {"age 10, systolic 85", v([](VitalSigns& s) { s.systolic = 85; }), 10, C::standard, {}},
      {"age 10, systolic 68", v([](VitalSigns& s) { s.systolic = 68; }), 10, C::emergency, {"systolic 68 is below 70"}},
      {"adult, systolic 75", v([](VitalSigns& s) { s.systolic = 75; }), 40, C::emergency, {"systolic 75 is below 80"}},
      {"child, systolic 201", v([](VitalSigns& s) { s.systolic = 201; }), 6, C::emergency, {"systolic 201 is above 200"}},
      {"adult, systolic 160", v([](VitalSigns& s) { s.systolic = 160; }), 40, C::urgent, {"systolic 160 is 160 or above"}},
      {"adult, diastolic 101", v([](VitalSigns& s) { s.diastolic = 101; }), 40, C::urgent,
       {"diastolic 101 is above 100"}},
      {"child, diastolic 101", v([](VitalSigns& s) { s.diastolic = 101; }), 12, C::standard, {}},
      {"age 3, respiratory rate 44", v([](VitalSigns& s) { s.respiratoryRate = 44; }), 3, C::standard, {}},
      {"age 8, respiratory rate 44", v([](VitalSigns& s) { s.respiratoryRate = 44; }), 8, C::urgent,
       {"respiratory rate 44 is 40 or above"}},
      {"adult, respiratory rate 30", v([](VitalSigns& s) { s.respiratoryRate = 30; }), 40, C::urgent,
       {"respiratory rate 30 is 25 or above"}},
      {"child, respiratory rate 61", v([](VitalSigns& s) { s.respiratoryRate = 61; }), 12, C::emergency,
       {"respiratory rate 61 is above 60"}},
      {"respiratory rate 7", v([](VitalSigns& s) { s.respiratoryRate = 7; }), 40, C::emergency,
       {"respiratory rate 7 is below 8"}},
      {"adult, pulse 150", v([](VitalSigns& s) { s.pulse = 150; }), 40, C::urgent, {"pulse 150 is 120 or above"}},
      {"adult, pulse 151", v([](VitalSigns& s) { s.pulse = 151; }), 40, C::emergency, {"pulse 151 is above 150"}},
      {"child, pulse 151", v([](VitalSigns& s) { s.pulse = 151; }), 7, C::urgent, {"pulse 151 is 140 or above"}},
      {"pulse 39", v([](VitalSigns& s) { s.pulse = 39; }), 40, C::emergency, {"pulse 39 is below 40"}},
      {"age 4, temperature 380", v([](VitalSigns& s) { s.temperatureTenths = 380; }), 4, C::urgent,
       {"temperature 38.0 °C is 38.0 or above"}},
      {"adult, temperature 380", v([](VitalSigns& s) { s.temperatureTenths = 380; }), 40, C::standard, {}},
      {"temperature 400", v([](VitalSigns& s) { s.temperatureTenths = 400; }), 2, C::emergency,
       {"temperature 40.0 °C is 40.0 or above"}},
      {"temperature 352", v([](VitalSigns& s) { s.temperatureTenths = 352; }), 40, C::urgent,
       {"temperature 35.2 °C is below 35.5"}},
      {"temperature -5 keeps its sign", v([](VitalSigns& s) { s.temperatureTenths = -5; }), 40, C::emergency,
       {"temperature -0.5 °C is below 35.0"}},
      {"SpO2 89 with pulse 130", v([](VitalSigns& s) { s.spo2 = 89; s.pulse = 130; }), 40, C::emergency,
       {"SpO2 89% is below 90%"}},
      {"SpO2 93 with temperature 390", v([](VitalSigns& s) { s.temperatureTenths = 390; s.spo2 = 93; }), 40, C::urgent,
       {"SpO2 93% is below 94%", "temperature 39.0 °C is 38.5 or above"}},
  };
  for (const Case& c : cases) {
    // Compares category and reasons in one go, so the wording and the order of the reasons are
    // fixed as well.
    EXPECT_EQ(triageSuggestion(c.vitals, c.age), (TriageSuggestion{c.category, c.reasons})) << c.name;
  }
  // The argument is in tenths of a degree. Values between -9 and -1 need care, as -5 / 10 is 0 in
  // integer arithmetic and loses the sign; the -5 row above covers that.
  EXPECT_EQ(temperatureText(-15), "-1.5");
  EXPECT_EQ(temperatureText(0), "0.0");
  EXPECT_EQ(triageCategoryLabel(TriageCategory::urgent), "Urgent");
}

}  // namespace
}  // namespace morvanta
