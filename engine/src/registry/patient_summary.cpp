/*
 * Reads a date of birth strictly and counts whole years from it up to a given day. ageFrom gives
 * none wherever readDay does.
 */
#include "registry/patient_summary.h"

#include <charconv>

namespace morvanta {

std::optional<std::chrono::year_month_day> readDay(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  auto number = [&](std::size_t from, std::size_t length) -> std::optional<int> {
    int value = 0;
    const char* first = text.data() + from;
    for (std::size_t i = 0; i < length; ++i) {
      // from_chars would take a minus sign or stop early at a stray character, so each character
      // must be a digit first.
      if (first[i] < '0' || first[i] > '9') return std::nullopt;
    }
    std::from_chars(first, first + length, value);
    return value;
  };
  const auto y = number(0, 4), m = number(5, 2), d = number(8, 2);
  if (!y || !m || !d) return std::nullopt;
  const std::chrono::year_month_day day{std::chrono::year(*y), std::chrono::month(static_cast<unsigned>(*m)),
                                        std::chrono::day(static_cast<unsigned>(*d))};
  if (!day.ok()) return std::nullopt;
  return day;
}

std::optional<int> ageFrom(std::string_view dateOfBirth, std::chrono::year_month_day at) {
  const std::optional<std::chrono::year_month_day> born = readDay(dateOfBirth);
  if (!born) return std::nullopt;
  int age = static_cast<int>(at.year()) - static_cast<int>(born->year());
  // The birthday has not come round yet: born 2000-06-15, on 2024-06-14 the age is 24 less one,
  // 23.
  if (std::chrono::month_day(at.month(), at.day()) < std::chrono::month_day(born->month(), born->day())) --age;
  return age < 0 ? 0 : age;
}

}  // namespace morvanta
