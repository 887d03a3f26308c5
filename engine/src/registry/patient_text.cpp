/*
 * Brings typed phone numbers, dates and free texts to the forms the registry compares and stores,
 * with none for what does not read. Phones are reduced to digits and rebuilt, and displayPhone
 * turns that form back into the local one. Ages go through readWrittenDay, which tries the strict
 * readDay before the slower time reader.
 */
#include "registry/patient_text.h"

#include <charconv>

#include "clock/clock.h"
#include "core/errors.h"
#include "core/text.h"

namespace morvanta::inline registry {
namespace {

bool allDigits(std::string_view s) {
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Text that from_chars cannot read, or a number too large for an int, leaves the value at 0.
int number(std::string_view digits) {
  int value = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return value;
}

}  // namespace

std::optional<std::string> normalisePhone(const std::optional<std::string>& typed) {
  if (!typed) return std::nullopt;
  const std::string_view text = trimWhiteSpaceView(*typed);
  if (text.empty()) return std::nullopt;
  // Noted now, because the loop below drops the sign along with everything else that is not a
  // digit.
  const bool plus = text.front() == '+';
  std::string digits;
  for (char c : text) {
    if (c >= '0' && c <= '9') digits += c;
  }
  if (digits.empty()) return std::nullopt;
  // Without a plus, a leading 234 counts as the country code only from 13 digits up, so a shorter
  // number that merely begins with 234 keeps its digits.
  if (digits.starts_with("00234")) {
    digits.erase(0, 5);
  } else if (digits.starts_with("234") && (plus || digits.size() >= 13)) {
    digits.erase(0, 3);
  }
  // This runs after the country code is gone, so "+234 0803 123 4567" and "08031234567" both end
  // as 8031234567.
  if (digits.size() == 11 && digits.front() == '0') digits.erase(0, 1);
  if (digits.size() != 10 || digits.front() == '0') return std::nullopt;
  return "+234" + digits;
}

std::string displayPhone(const std::optional<std::string>& stored) {
  if (!stored || stored->empty()) return {};
  const std::u16string units = toUtf16(*stored);
  // Four units of prefix and ten digits make 14; the substr offsets below rely on that length.
  if (units.size() != 14 || !stored->starts_with("+234")) return *stored;
  const std::u16string grouped = u"0" + units.substr(4, 3) + u" " + units.substr(7, 3) + u" " + units.substr(10, 4);
  return fromUtf16(grouped);
}

std::optional<std::chrono::year_month_day> readDay(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  const std::string_view y = text.substr(0, 4), m = text.substr(5, 2), d = text.substr(8, 2);
  if (!allDigits(y) || !allDigits(m) || !allDigits(d)) return std::nullopt;
  const std::chrono::year_month_day day{std::chrono::year(number(y)), std::chrono::month(static_cast<unsigned>(number(m))),
                                        std::chrono::day(static_cast<unsigned>(number(d)))};
  if (!day.ok()) return std::nullopt;
  return day;
}

std::optional<std::chrono::year_month_day> readWrittenDay(std::string_view text) {
  // The usual shape first: the time reader takes a text without a zone as
  // local time, which asks the C library, and a list of thousands of ages
  // would spend most of its time there.
  if (const std::optional<std::chrono::year_month_day> day = readDay(text)) return day;
  try {
    parseTime(text);
  } catch (const FormatError&) {
    return std::nullopt;
  }
  // The time reader took it, so the date part has one of its two shapes:
  // [+-]year-MM-DD, or a run of digits whose last four are month and day.
  int sign = 1;
  if (text.front() == '-' || text.front() == '+') {
    sign = text.front() == '-' ? -1 : 1;
    text.remove_prefix(1);
  }
  // "1990-01-05" stops the run at 4, with the month at 5 and the day at 8. "19900105" gives a run
  // of 8, split as 1990, 01 and 05.
  std::size_t run = 0;
  while (run < text.size() && text[run] >= '0' && text[run] <= '9') ++run;
  std::string_view y, m, d;
  if (run < text.size() && text[run] == '-') {
    y = text.substr(0, run), m = text.substr(run + 1, 2), d = text.substr(run + 4, 2);
  } else {
    y = text.substr(0, run - 4), m = text.substr(run - 4, 2), d = text.substr(run - 2, 2);
  }
  return std::chrono::year_month_day{std::chrono::year(sign * number(y)),
                                     std::chrono::month(static_cast<unsigned>(number(m))),
                                     std::chrono::day(static_cast<unsigned>(number(d)))};
}

std::optional<int> ageFrom(std::string_view dateOfBirth, std::chrono::year_month_day at) {
  const std::optional<std::chrono::year_month_day> born = readWrittenDay(dateOfBirth);
  if (!born) return std::nullopt;
  int age = static_cast<int>(at.year()) - static_cast<int>(born->year());
  // Someone born on 2000-02-29 is still 24 on 2025-02-28 and turns 25 on 1 March.
  if (std::chrono::month_day(at.month(), at.day()) < std::chrono::month_day(born->month(), born->day())) --age;
  return age < 0 ? 0 : age;
}

std::optional<int> ageFrom(std::string_view dateOfBirth, Instant at) {
  // floor, not a plain cast, keeps instants before 1970 on their own day.
  return ageFrom(dateOfBirth, std::chrono::year_month_day{std::chrono::floor<std::chrono::days>(at)});
}

std::optional<std::string> trimmedOrNone(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string t = trimWhiteSpace(*text);
  if (t.empty()) return std::nullopt;
  return t;
}

}  // namespace morvanta::registry
