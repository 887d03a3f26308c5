/*
 * Turns a CSV row into a registration form and reads the import's other cells: the row key, the
 * opening balance and the as-at day. importFormOf takes cells by normalised column name, already
 * trimmed by CsvRow, and passes them through small helpers in which a blank mostly becomes no
 * value. It refuses a row by throwing, whereas openingKoboOf and asAtShape report bad input
 * through what they return. Nothing is kept between calls.
 */
#include "imports/import_conversions.h"

#include <cctype>

#include "core/text.h"
#include "crypto/sha256.h"

namespace morvanta::inline imports {

namespace import_cells {

// Any other word, and a blank cell, counts as no, so consent is recorded just for these four.
bool yesWord(std::string_view cell) {
  const std::string word = lowerCase(trimWhiteSpaceView(cell));
  return word == "yes" || word == "y" || word == "true" || word == "1";
}

namespace {
// With dropEmpty false there is always at least one piece, even for "", which allergyList relies
// on when it reads parts[0]. "a| |b" gives a and b when empties are dropped, and a, "" and b when
// they are kept.
std::vector<std::string> splitTrimmed(std::string_view text, char at, bool dropEmpty) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(at, start);
    std::string piece = trimWhiteSpace(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (!dropEmpty || !piece.empty()) out.push_back(std::move(piece));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}
}  // namespace

std::vector<std::string> pipeList(std::string_view cell) { return splitTrimmed(cell, '|', true); }

std::vector<Allergy> allergyList(std::string_view cell) {
  std::vector<Allergy> out;
  for (const std::string& item : pipeList(cell)) {
    // Empty pieces are kept so that places hold: "penicillin::rash" has no severity, yet rash is
    // still read as the reaction.
    const std::vector<std::string> parts = splitTrimmed(item, ':', false);
    Allergy allergy;
    allergy.substance = parts[0];
    allergy.severity = "moderate";
    if (parts.size() > 1) {
      const std::string severity = lowerCase(parts[1]);
      // A severity outside these three words leaves "moderate" in place and does not refuse the
      // row.
      if (severity == "mild" || severity == "moderate" || severity == "severe") allergy.severity = severity;
    }
    if (parts.size() > 2 && !parts[2].empty()) allergy.reaction = parts[2];
    out.push_back(std::move(allergy));
  }
  return out;
}

std::optional<std::string> orNone(std::string_view cell) {
  std::string trimmed = trimWhiteSpace(cell);
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

}  // namespace import_cells

namespace {

using import_cells::orNone;

// Tests for empty without trimming, which is enough because CsvRow's look-up has already trimmed
// the cell.
std::optional<std::string> lowerOrNone(const std::string& cell) {
  if (cell.empty()) return std::nullopt;
  return lowerCase(cell);
}

std::optional<std::string> upperOrNone(const std::string& cell) {
  if (cell.empty()) return std::nullopt;
  return upperCase(cell);
}

// Empty text is not digits. Without that rule wholeNumber would read a blank as 0, and
// openingKoboOf would accept ".50".
bool allDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// A whole number; none for a cell that is not digits or that overflows.
std::optional<std::int64_t> wholeNumber(std::string_view cell) {
  if (!allDigits(cell)) return std::nullopt;
  std::int64_t years = 0;
  for (char c : cell) {
    // Each digit shifts the value one place and is then added, with both steps checked, so a
    // number too long for 64 bits gives no value instead of a wrapped one.
    if (__builtin_mul_overflow(years, 10, &years) || __builtin_add_overflow(years, c - '0', &years)) {
      return std::nullopt;
    }
  }
  return years;
}

// Lower case, only a-z and 0-9 kept.
std::string stripped(std::string_view cell) {
  std::string out;
  // Works byte by byte, so spaces, punctuation and the bytes of accented letters fall away:
  // "O'Brien-Ade" becomes "obrienade" and "1980-01-02" becomes "19800102".
  for (char c : lowerCase(cell)) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out.push_back(c);
  }
  return out;
}

}  // namespace

// Blank cells leave the optional fields unset, while surname, other names, address and phone stay
// as empty text. No required field is checked here.
RegistrationForm importFormOf(const CsvRow& row, const SchemeLookup& scheme) {
  RegistrationForm form;
  form.surname = row["surname"];
  form.otherNames = row["other_names"];
  form.dateOfBirth = orNone(row["date_of_birth"]);
  const std::string age = row["estimated_age"];
  if (!age.empty()) {
    form.estimatedAge = wholeNumber(age);
    // A blank age is skipped above, so no value here means an unreadable one, such as "4.5" or
    // "-3". An age of "0" is accepted.
    if (!form.estimatedAge) {
      throw ImportRefused("estimated_age: enter a whole number of years, or leave it blank and give a date of birth.");
    }
  }
  form.sex = lowerOrNone(row["sex"]);
  form.maritalStatus = lowerOrNone(row["marital_status"]);
  form.occupation = orNone(row["occupation"]);
  // A blank nationality is filled in, where the other blank cells stay blank or unset.
  form.nationality = orNone(row["nationality"]).value_or("Nigerian");
  form.stateOfOrigin = orNone(row["state_of_origin"]);
  form.lga = orNone(row["lga"]);
  form.religion = orNone(row["religion"]);
  form.preferredLanguage = orNone(row["preferred_language"]);
  form.residentialAddress = row["residential_address"];
  form.correspondenceAddress = orNone(row["correspondence_address"]);
  form.phone = row["phone"];
  form.phoneAlternate = orNone(row["phone_alternate"]);
  form.email = orNone(row["email"]);
  form.bloodGroup = upperOrNone(row["blood_group"]);
  form.genotype = upperOrNone(row["genotype"]);
  form.allergies = import_cells::allergyList(row["allergies"]);
  form.chronicConditions = import_cells::pipeList(row["chronic_conditions"]);
  form.currentMedications = import_cells::pipeList(row["current_medications"]);
  form.disability = orNone(row["disability"]);
  form.nin = orNone(row["nin"]);
  form.nhiaEnrolleeNumber = orNone(row["nhia_enrollee_number"]);
  form.hmoEnrolleeNumber = orNone(row["hmo_enrollee_number"]);
  form.previousHospitalNumber = orNone(row["previous_hospital_number"]);
  const std::string schemeCell = row["hmo_scheme"];
  if (!schemeCell.empty()) {
    // The look-up is called just for a filled cell, so no scheme given and an unknown scheme stay
    // apart: the first is accepted, the second refuses the row.
    form.hmoSchemeId = scheme(schemeCell);
    if (!form.hmoSchemeId) {
      throw ImportRefused("hmo_scheme: no scheme called " + schemeCell +
                          " is on this device. Import the HMO schemes in the portal, sync, then run this file again.");
    }
  }
  form.consent.communications = import_cells::yesWord(row["consent_communications"]);
  form.consent.claimsSharing = import_cells::yesWord(row["consent_claims_sharing"]);
  const std::string kinName = row["next_of_kin_name"];
  const std::string kinRelationship = row["next_of_kin_relationship"];
  const std::string kinPhone = row["next_of_kin_phone"];
  // Any one of name, relationship or phone makes a next of kin, with the others possibly empty. An
  // address alone does not.
  if (!kinName.empty() || !kinRelationship.empty() || !kinPhone.empty()) {
    form.nextOfKin = NextOfKin{kinName, kinRelationship, kinPhone, orNone(row["next_of_kin_address"])};
  }
  return form;
}

std::string importRowKeyOf(const CsvRow& row) {
  std::string own = row["source_row_key"];
  if (!own.empty()) return own;
  // Stripping lets the same person written with other case, spacing or punctuation get the same
  // key in a later file.
  const std::string parts[] = {stripped(row["surname"]), stripped(row["other_names"]), stripped(row["date_of_birth"]),
                               stripped(row["phone"])};
  // Without this, rows with nothing in these cells would share the fingerprint of "|||" and pass
  // for one person.
  if (parts[0].empty() && parts[1].empty() && parts[2].empty() && parts[3].empty()) return {};
  // stripped removes "|", so the separators cannot occur inside a part, and "ab" with "c" differs
  // from "a" with "bc". Changing the parts, their order or the length changes the keys, and rows
  // from earlier imports would no longer match.
  return "fp:" + sha256Hex(parts[0] + "|" + parts[1] + "|" + parts[2] + "|" + parts[3]).substr(0, 24);
}

// Works in whole numbers throughout, so no amount is rounded. "₦1,250.5" is cleaned to "1250.5":
// 1250 naira make 125000 kobo, the "5" makes 50, and the result is 125050.
std::optional<std::int64_t> openingKoboOf(std::string_view cell) {
  static constexpr std::string_view kNaira = "\xE2\x82\xA6";  // U+20A6
  std::string amount;
  for (std::size_t i = 0; i < cell.size(); ++i) {
    if (cell.substr(i).starts_with(kNaira)) {
      // Skips all but one byte of the sign; the loop's own step passes the last.
      i += kNaira.size() - 1;
      continue;
    }
    const char c = cell[i];
    // The cast is needed because isspace is undefined for negative values, which bytes of
    // non-ASCII text can be where char is signed.
    if (c == ',' || std::isspace(static_cast<unsigned char>(c))) continue;
    amount.push_back(c);
  }
  // A cell with nothing but spaces, commas or a naira sign counts as no balance too.
  if (amount.empty()) return 0;
  const std::size_t dot = amount.find('.');
  const std::string whole = amount.substr(0, dot);
  const std::string fraction = dot == std::string::npos ? std::string() : amount.substr(dot + 1);
  if (!allDigits(whole)) return std::nullopt;
  // Refuses "5." and "5.125". A second point, as in "1.2.3", lands in the fraction and fails the
  // digit test.
  if (dot != std::string::npos && (fraction.empty() || fraction.size() > 2 || !allDigits(fraction))) {
    return std::nullopt;
  }
  const std::optional<std::int64_t> naira = wholeNumber(whole);
  std::int64_t kobo = 0;
  if (!naira || __builtin_mul_overflow(*naira, 100, &kobo)) return std::nullopt;
  // A single decimal is tens of kobo: ".5" is 50 and ".05" is 5.
  const std::int64_t part = fraction.empty() ? 0 : (fraction[0] - '0') * 10 + (fraction.size() > 1 ? fraction[1] - '0' : 0);
  if (__builtin_add_overflow(kobo, part, &kobo)) return std::nullopt;
  return kobo;
}

// Checks the shape, not the calendar: "2024-13-99" passes.
bool asAtShape(std::string_view cell) {
  if (cell.size() != 10 || cell[4] != '-' || cell[7] != '-') return false;
  return allDigits(cell.substr(0, 4)) && allDigits(cell.substr(5, 2)) && allDigits(cell.substr(8, 2));
}

}  // namespace morvanta::imports
