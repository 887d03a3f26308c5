#pragma once

// The registry's small text rules that every module shares: the stored form
// of a phone number, how it is shown, and age in whole years.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "core/types.h"

namespace morvanta::inline registry {

// "+234" and ten digits, or none.
std::optional<std::string> normalisePhone(const std::optional<std::string>& typed);
// The stored form as people read it ("0803 123 4567"); any other text unchanged.
std::string displayPhone(const std::optional<std::string>& stored);

// The day of a "YYYY-MM-DD" text naming a real day, or none.
std::optional<std::chrono::year_month_day> readDay(std::string_view text);
// The written year, month and day of any date or date-time the time reader
// accepts; none when it does not read.
std::optional<std::chrono::year_month_day> readWrittenDay(std::string_view text);
// Whole years from a date of birth to the day; none when the date does not
// read. Never below 0.
std::optional<int> ageFrom(std::string_view dateOfBirth, std::chrono::year_month_day at);
// The same at an instant, taken on its UTC calendar day.
std::optional<int> ageFrom(std::string_view dateOfBirth, Instant at);

// Trimmed (Unicode white space), or none when blank or none.
std::optional<std::string> trimmedOrNone(const std::optional<std::string>& text);

}  // namespace morvanta::registry
