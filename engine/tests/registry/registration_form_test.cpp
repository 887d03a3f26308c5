/*
 * Checks a registration form on its way from typed values to stored ones: validation messages, the
 * event payload, the draft JSON and copying with changes, together with the phone and age helpers.
 * Most tests start from completeForm, which validates without messages, and alter a few fields so
 * that a result can be traced to them. The current time is passed in as an Instant, while the
 * workstation's zone comes from the TZ variable set through EnvGuard. Validation judges dates by
 * local day, but ages and estimated birth years are counted in UTC.
 */
#include "registry/registration_form.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "core/json.h"
#include "env_guard.h"
#include "registry/patient_text.h"

namespace morvanta {
namespace {

using namespace std::chrono;

// Builds a UTC instant. The default of noon keeps the calendar day the same in zones less than
// twelve hours from UTC; tests about day limits pass their own hour.
Instant at(int y, unsigned m, unsigned d, int hh = 12, int mm = 0) {
  return Instant{sys_days{year{y} / month{m} / day{d}}} + hours{hh} + minutes{mm};
}

// Fills just the six fields an empty form is asked for, so any message in a test comes from what
// the test changed.
RegistrationForm completeForm() {
  RegistrationForm f;
  f.surname = "Okafor";
  f.otherNames = "Ngozi";
  f.dateOfBirth = "1990-01-05";
  f.sex = "female";
  f.residentialAddress = "12 Allen Avenue, Ikeja";
  f.phone = "0803 123 4567";
  return f;
}

// Keeps the order of the entries, because the tests compare the order of the messages as well as
// their keys.
std::vector<std::string> keysOf(const FieldMessages& m) {
  std::vector<std::string> keys;
  for (const auto& [k, v] : m.entries()) keys.push_back(k);
  return keys;
}

// With neither date nor age, the one message goes under date_of_birth and none under
// estimated_age.
TEST(RegistrationFormValidate, EmptyFormGivesTheSixMessagesInOrder) {
  const FieldMessages m = RegistrationForm{}.validate(at(2026, 6, 14));
  EXPECT_EQ(keysOf(m), (std::vector<std::string>{"surname", "other_names", "date_of_birth", "sex",
                                                 "residential_address", "phone"}));
  EXPECT_EQ(m.find("date_of_birth"), "Enter the date of birth, or an estimated age.");
  EXPECT_EQ(m.find("phone"), "Enter a Nigerian phone number, for example 0803 123 4567.");
}

TEST(RegistrationFormValidate, TableOfFieldCases) {
  // Lagos is one hour ahead of UTC, so noon UTC on 14 June is 13:00 the same day there and the
  // 15th is still the future.
  test::EnvGuard tz("TZ", "Africa/Lagos");
  const Instant now = at(2026, 6, 14);
  const std::string dobShape = "Enter the date of birth as day, month and year.";
  struct Case {
    const char* name;
    // A field left out keeps completeForm's value, and an empty Nullable clears it. The age cases
    // clear the date this way, since a date present would win over the age.
    RegistrationChanges change;
    const char* key;      // nullptr: the form is valid
    const char* message;
  };
  // Some limits worth keeping: ages 0 and 150 pass while -1 and 151 fail, and a no-break space
  // counts as blank. Blanks around an e-mail are ignored, but blanks inside a NIN are refused. A
  // row with two faults yields one message under its key, the one about severity.
  const std::vector<Case> cases = {
      {"well-formed", {}, nullptr, nullptr},
      {"single-digit month and day", {.dateOfBirth = Nullable<std::string>("1990-1-5")}, "date_of_birth", dobShape.c_str()},
      {"day first with slashes", {.dateOfBirth = Nullable<std::string>("05/01/1990")}, "date_of_birth", dobShape.c_str()},
      {"no such day", {.dateOfBirth = Nullable<std::string>("2026-02-30")}, "date_of_birth", dobShape.c_str()},
      {"13th month", {.dateOfBirth = Nullable<std::string>("2020-13-01")}, "date_of_birth", dobShape.c_str()},
      {"tomorrow", {.dateOfBirth = Nullable<std::string>("2026-06-15")}, "date_of_birth",
       "The date of birth cannot be in the future."},
      {"today", {.dateOfBirth = Nullable<std::string>("2026-06-14")}, nullptr, nullptr},
      {"date wins over a wild estimate", {.estimatedAge = Nullable<std::int64_t>(300)}, nullptr, nullptr},
      {"blank date, age 0", {.dateOfBirth = Nullable<std::string>("  "), .estimatedAge = Nullable<std::int64_t>(0)},
       nullptr, nullptr},
      {"age 150", {.dateOfBirth = Nullable<std::string>(), .estimatedAge = Nullable<std::int64_t>(150)}, nullptr, nullptr},
      {"age 151", {.dateOfBirth = Nullable<std::string>(), .estimatedAge = Nullable<std::int64_t>(151)}, "estimated_age",
       "Enter an age between 0 and 150."},
      {"age -1", {.dateOfBirth = Nullable<std::string>(), .estimatedAge = Nullable<std::int64_t>(-1)}, "estimated_age",
       "Enter an age between 0 and 150."},
      {"capital sex", {.sex = Nullable<std::string>("Male")}, "sex", "Choose the sex."},
      {"marital status", {.maritalStatus = Nullable<std::string>("engaged")}, "marital_status",
       "Choose a marital status from the list."},
      {"blank address", {.residentialAddress = " \u00a0"}, "residential_address", "Enter the residential address."},
      {"British alternate", {.phoneAlternate = Nullable<std::string>("+44 20 7946 0958")}, "phone_alternate",
       "Enter a Nigerian phone number, or leave it blank."},
      {"blank alternate", {.phoneAlternate = Nullable<std::string>("  ")}, nullptr, nullptr},
      {"two at signs", {.email = Nullable<std::string>("a@b@c.com")}, "email",
       "Enter an email address like amina.bello@example.com, or leave it blank."},
      {"no full stop after the at", {.email = Nullable<std::string>("ngozi@example")}, "email",
       "Enter an email address like amina.bello@example.com, or leave it blank."},
      {"capitals and blanks in the e-mail", {.email = Nullable<std::string>("  Ngozi@Example.COM ")}, nullptr, nullptr},
      {"blood group", {.bloodGroup = Nullable<std::string>("AB")}, "blood_group", "Choose a blood group from the list."},
      {"genotype", {.genotype = Nullable<std::string>("as")}, "genotype", "Choose a genotype from the list."},
      {"ten-digit NIN", {.nin = Nullable<std::string>("1234567890")}, "nin", "A NIN is 11 digits."},
      {"NIN with blanks", {.nin = Nullable<std::string>("123 456 789 01")}, "nin", "A NIN is 11 digits."},
      {"blank NIN", {.nin = Nullable<std::string>(" ")}, nullptr, nullptr},
      {"allergy without substance", {.allergies = std::vector<Allergy>{{" ", std::nullopt, "mild"}}}, "allergies.0",
       "Name the substance, or remove the row."},
      {"allergy with blank substance and bad severity",
       {.allergies = std::vector<Allergy>{{"", std::nullopt, "bad"}}}, "allergies.0", "Choose a severity."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a new complete form, so no change carries over to the next.
    const FieldMessages m = completeForm().copyWith(c.change).validate(now);
    if (!c.key) {
      // The front entry is read only when the expectation fails, which is when the list has one;
      // the streamed text is not evaluated on success.
      EXPECT_TRUE(m.empty()) << m.entries().front().first << ": " << m.entries().front().second;
      continue;
    }
    // Exactly one message, so a change that also upset another field would be noticed.
    EXPECT_EQ(m.size(), 1u);
    EXPECT_EQ(m.find(c.key), c.message);
  }
}

TEST(RegistrationFormValidate, FutureIsJudgedOnTheWorkstationsLocalDay) {
  // 23:30 UTC on 10 March is already 11 March in Lagos.
  const Instant lateEvening = at(2026, 3, 10, 23, 30);
  // One form and one instant are judged twice, so only the zone can alter the outcome. Each guard
  // has its own block and is gone before the next zone is set.
  const RegistrationForm born11 = completeForm().copyWith({.dateOfBirth = Nullable<std::string>("2026-03-11")});
  {
    test::EnvGuard tz("TZ", "Africa/Lagos");
    EXPECT_TRUE(born11.validate(lateEvening).empty());
  }
  {
    test::EnvGuard tz("TZ", "UTC");
    EXPECT_EQ(born11.validate(lateEvening).find("date_of_birth"), "The date of birth cannot be in the future.");
  }
}

// A birth recorded on the facility's day passes on a workstation whose zone
// lags it; a day after both is still the future.
TEST(RegistrationFormValidate, TheFacilitysDayAlsoCountsWhenGiven) {
  test::EnvGuard tz("TZ", "UTC");
  const Instant lateEvening = at(2026, 3, 10, 23, 30);
  struct Case {
    std::string dateOfBirth;
    // Minutes ahead of UTC. With 60, 23:30 on 10 March becomes 00:30 on the 11th, so a birth on
    // the 11th passes; with 0 or none it is refused.
    std::optional<int> offset;
    bool refused;
  };
  // The last case has a facility behind UTC: -60 gives 22:30, still the 10th, so that day stays
  // valid.
  const std::vector<Case> cases = {
      {"2026-03-11", 60, false}, {"2026-03-11", 0, true},  {"2026-03-11", std::nullopt, true},
      {"2026-03-12", 60, true},  {"2026-03-10", -60, false},
  };
  for (const Case& c : cases) {
    const RegistrationForm form = completeForm().copyWith({.dateOfBirth = Nullable<std::string>(c.dateOfBirth)});
    // Only the presence of a message is compared; 999 merely labels a missing offset in the
    // failure text.
    EXPECT_EQ(form.validate(lateEvening, c.offset).find("date_of_birth").has_value(), c.refused)
        << c.dateOfBirth << " at " << c.offset.value_or(999);
  }
}

TEST(RegistrationFormValidate, BadRowsAndAbsentNextOfKin) {
  const Instant now = at(2026, 6, 14);
  RegistrationForm f = completeForm();
  // The third row is sound, so keys for rows 0 and 1 only show that the index is the row's place
  // in the list, counted from zero.
  f.allergies = {{"", std::nullopt, "mild"}, {"Penicillin", "rash", "fatal"}, {"Peanuts", std::nullopt, "severe"}};
  // A next of kin that is present but blank is still validated: name, relationship and phone each
  // get a message, while the blank address gets none.
  f.nextOfKin = NextOfKin{" ", "", "", "  "};
  const FieldMessages m = f.validate(now);
  EXPECT_EQ(keysOf(m), (std::vector<std::string>{"allergies.0", "allergies.1", "next_of_kin.name",
                                                 "next_of_kin.relationship", "next_of_kin.phone"}));
  EXPECT_EQ(m.find("allergies.1"), "Choose a severity.");
  EXPECT_TRUE(completeForm().validate(now).empty());  // no next of kin, no messages for one
}

TEST(NormalisePhone, TheStoredFormOrNone) {
  // The same number with a leading 0, +234, 00234, a bare 234 or no prefix, and with a 0 left in
  // after the country code. Dashes, full stops and Unicode blanks are dropped.
  for (const char* typed : {"0803 123 4567", "+234 803 123 4567", "+234 0803 123 4567", "00234-803-123-4567",
                            "803.123.4567", "2348031234567", "\u00a00803-123-4567\u2003"}) {
    EXPECT_EQ(normalisePhone(std::string(typed)), "+2348031234567") << typed;
  }
  // The first two are each one digit short, so length is checked after the prefix is recognised.
  for (const char* typed : {"234803123456", "0803123456", "+44 20 7946 0958", "", "  ", "phone"}) {
    EXPECT_EQ(normalisePhone(std::string(typed)), std::nullopt) << typed;
  }
  EXPECT_EQ(normalisePhone(std::nullopt), std::nullopt);
}

TEST(DisplayPhone, GroupsTheStoredFormOnly) {
  EXPECT_EQ(displayPhone(std::string("+2348031234567")), "0803 123 4567");
  // Text that is not in the stored form comes back unchanged, so a number that could not be
  // normalised can still be shown.
  EXPECT_EQ(displayPhone(std::string("12345")), "12345");
  EXPECT_EQ(displayPhone(std::nullopt), "");
  EXPECT_EQ(displayPhone(std::string("")), "");
}

TEST(AgeFrom, WholeYearsOnTheUtcDay) {
  // The day before the birthday: 2026 - 2000 is 26, less one because 15 June has not been reached.
  EXPECT_EQ(ageFrom("2000-06-15", at(2026, 6, 14)), 25);
  EXPECT_EQ(ageFrom("2000-06-15", at(2026, 6, 15)), 26);
  EXPECT_EQ(ageFrom("2000-06-15", at(2026, 6, 14, 23, 59)), 25);  // UTC day, whatever the zone
  // A time after the date is ignored and the compact form without dashes is read too. A birth in
  // the future gives 0 rather than a negative age, and a date that cannot be read gives none.
  EXPECT_EQ(ageFrom("2000-06-15T08:00:00Z", at(2026, 6, 15)), 26);
  EXPECT_EQ(ageFrom("20000615", at(2026, 6, 15)), 26);
  EXPECT_EQ(ageFrom("2030-01-01", at(2026, 6, 15)), 0);
  EXPECT_EQ(ageFrom("15/06/2000", at(2026, 6, 15)), std::nullopt);
  EXPECT_EQ(ageFrom("2000-02-30", at(2026, 6, 15)), std::nullopt);
  EXPECT_EQ(ageFrom("", at(2026, 6, 15)), std::nullopt);
}

TEST(RegistrationFormPayload, ThirtyFiveKeysInOrderWithNullsPresent) {
  // The values are untidy on purpose, with outer blanks, blank list entries and an unusable
  // alternate phone. validate is not called, so the tidying seen below is toPayload's own.
  RegistrationForm f = completeForm();
  f.email = "  Ngozi@Example.COM ";
  f.occupation = "  ";
  f.chronicConditions = {" Asthma ", " ", "Hypertension"};
  f.allergies = {{" Penicillin ", std::string(" "), "severe"}};
  f.nextOfKin = NextOfKin{" Chidi ", " husband ", "0803 765 4321", std::nullopt};
  f.phoneAlternate = "12345";
  f.consent.communications = true;
  const Json p = f.toPayload("01PATIENT", "MV-000123", "01DEVICE", at(2026, 6, 14));
  std::vector<std::string> keys;
  for (const auto& [k, v] : p.items()) keys.push_back(k);
  // Keys without a value are present as null, so the list is the same length for any form.
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "patient_id", "hospital_number", "surname", "other_names", "date_of_birth", "estimated_age",
                      "dob_is_estimate", "sex", "marital_status", "occupation", "nationality", "state_of_origin", "lga",
                      "religion", "preferred_language", "residential_address", "correspondence_address", "phone",
                      "phone_alternate", "email", "blood_group", "genotype", "allergies", "chronic_conditions",
                      "current_medications", "disability", "nin", "nhia_enrollee_number", "hmo_scheme_id",
                      "hmo_enrollee_number", "previous_hospital_number", "consent", "photo_blob", "next_of_kin",
                      "registered_at_device"}));
  EXPECT_EQ(p["date_of_birth"], "1990-01-05");
  EXPECT_TRUE(p["estimated_age"].is_null());
  EXPECT_EQ(p["dob_is_estimate"], false);
  EXPECT_TRUE(p["occupation"].is_null());
  // Not set by this test: it is the default of a new form, as is the consent to treatment records
  // below.
  EXPECT_EQ(p["nationality"], "Nigerian");
  EXPECT_EQ(p["phone"], "+2348031234567");
  // "12345" cannot be normalised, so the alternate phone is written as null instead of as typed.
  EXPECT_TRUE(p["phone_alternate"].is_null());
  EXPECT_EQ(p["email"], "ngozi@example.com");
  EXPECT_EQ(p["chronic_conditions"], Json::parse(R"(["Asthma","Hypertension"])"));
  EXPECT_EQ(p["allergies"], Json::parse(R"([{"substance":"Penicillin","reaction":null,"severity":"severe"}])"));
  EXPECT_EQ(p["consent"], Json::parse(R"({"treatment_records":true,"communications":true,"claims_sharing":false})"));
  EXPECT_EQ(p["next_of_kin"],
            Json::parse(R"({"name":"Chidi","relationship":"husband","phone":"+2348037654321","address":null})"));
  EXPECT_EQ(p["registered_at_device"], "01DEVICE");
}

TEST(RegistrationFormPayload, EstimatedAgeGivesTheFirstOfJanuary) {
  // The date must be cleared, because the estimate is used only when no date is given.
  RegistrationForm f = completeForm().copyWith({.dateOfBirth = Nullable<std::string>(), .estimatedAge = Nullable<std::int64_t>(40)});
  // The year is the UTC one: at 23:30 UTC on 31 December it is still 2026.
  const Json p = f.toPayload("p", "n", "d", at(2026, 12, 31, 23, 30));
  // 2026 - 40 = 1986. The Lagos year would already be 2027 at that instant and give 1987.
  EXPECT_EQ(p["date_of_birth"], "1986-01-01");
  EXPECT_EQ(p["estimated_age"], 40);
  EXPECT_EQ(p["dob_is_estimate"], true);
  // Unlike the patient's alternate phone, a next of kin's phone that cannot be normalised is kept
  // as typed.
  f.nextOfKin = NextOfKin{"Chidi", "husband", "not a number", std::nullopt};
  EXPECT_EQ(f.toPayload("p", "n", "d", at(2026, 1, 1))["next_of_kin"]["phone"], "not a number");
  // No range check happens here: 2026 - 2020 leaves year 6, padded to four digits so the date
  // keeps its shape.
  EXPECT_EQ(f.copyWith({.estimatedAge = Nullable<std::int64_t>(2020)}).effectiveDateOfBirth(at(2026, 1, 1)), "0006-01-01");
}

// A draft holds what was typed, so outer blanks and capitals survive, and a date and an estimated
// age may stand side by side. Tidying belongs to toPayload.
TEST(RegistrationFormJson, DraftRoundTripKeepsValuesAsHeld) {
  RegistrationForm f = completeForm();
  f.surname = " Okafor ";
  f.estimatedAge = 7;
  f.email = " Ngozi@Example.com";
  f.allergies = {{"Penicillin", std::nullopt, "moderate"}};
  f.currentMedications = {" Metformin "};
  f.consent.claimsSharing = true;
  f.nextOfKin = NextOfKin{"Chidi", "husband", "0803 765 4321", "Same"};
  const Json j = f.toJson();
  EXPECT_EQ(j.size(), 31u);
  EXPECT_EQ(j.begin().key(), "surname");
  EXPECT_EQ(j["surname"], " Okafor ");
  EXPECT_EQ(j["consent"]["treatment_records"], true);
  EXPECT_EQ(RegistrationForm::fromJson(j), f);
  // Goes through text as well, so the draft must also survive being written out and parsed.
  EXPECT_EQ(RegistrationForm::fromJson(Json::parse(dumpJson(j))), f);
}

TEST(RegistrationFormJson, MissingKeysAndLooseValues) {
  // Reading is lenient for some kinds: a number becomes text for the surname and in a list, and
  // 40.9 is cut to 40. A consent that is no object falls back to the default flags.
  const RegistrationForm f = RegistrationForm::fromJson(Json::parse(
      R"({"surname":12,"phone":null,"estimated_age":40.9,"allergies":[{"reaction":"rash"}],
          "chronic_conditions":["Asthma",3],"consent":"yes","next_of_kin":{"name":"Chidi"}})"));
  EXPECT_EQ(f.surname, "12");
  EXPECT_EQ(f.phone, "");
  EXPECT_EQ(f.estimatedAge, 40);
  EXPECT_EQ(f.nationality, std::nullopt);  // a missing key is none, not the new form's default
  ASSERT_EQ(f.allergies.size(), 1u);
  // An allergy without a severity is read as "mild", and its missing substance as empty text,
  // which validate would then report.
  EXPECT_EQ(f.allergies[0], (Allergy{"", "rash", "mild"}));
  EXPECT_EQ(f.chronicConditions, (std::vector<std::string>{"Asthma", "3"}));
  EXPECT_EQ(f.consent, ConsentFlags{});
  EXPECT_EQ(f.nextOfKin, (NextOfKin{"Chidi", "", "", std::nullopt}));
}

// The limits of that leniency: a number is accepted for the surname but not for the e-mail, and
// neither a list nor an age is read from text. The draft itself must be an object.
TEST(RegistrationFormJson, AValueOfTheWrongKindFails) {
  EXPECT_THROW(RegistrationForm::fromJson(Json::parse(R"({"email":5})")), TypeError);
  EXPECT_THROW(RegistrationForm::fromJson(Json::parse(R"({"allergies":"penicillin"})")), TypeError);
  EXPECT_THROW(RegistrationForm::fromJson(Json::parse(R"({"estimated_age":"forty"})")), TypeError);
  EXPECT_THROW(RegistrationForm::fromJson(Json::parse("[]")), TypeError);
}

// Each change has three states: not given, given as none and given as a value. Mixing up the first
// two would wipe fields the caller never mentioned.
TEST(RegistrationFormCopyWith, KeepsClearsAndReplaces) {
  RegistrationForm f = completeForm();
  f.email = "a@b.co";
  f.nextOfKin = NextOfKin{"Chidi", "husband", "0803 765 4321", std::nullopt};
  // Not given: kept.
  EXPECT_EQ(f.copyWith({}), f);
  // Given as none: a field that may be none is cleared.
  const RegistrationForm cleared =
      f.copyWith({.email = Nullable<std::string>(), .nextOfKin = Nullable<NextOfKin>()});
  EXPECT_EQ(cleared.email, std::nullopt);
  EXPECT_EQ(cleared.nextOfKin, std::nullopt);
  EXPECT_EQ(cleared.surname, "Okafor");
  // Given a value: replaced; the always-held fields take only values.
  const RegistrationForm replaced = f.copyWith({.surname = "Eze", .nationality = Nullable<std::string>("Ghanaian")});
  EXPECT_EQ(replaced.surname, "Eze");
  EXPECT_EQ(replaced.nationality, "Ghanaian");
  // Left out of this change, so the e-mail is kept; the cleared copy above did not alter the form
  // it came from.
  EXPECT_EQ(replaced.email, "a@b.co");
}

}  // namespace
}  // namespace morvanta
