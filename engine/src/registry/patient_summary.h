#pragma once

// The short view of a patient that nearly every screen shows.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace morvanta {

// Whole years from a "YYYY-MM-DD" date of birth to the day; none when the
// date does not read. Never below 0.
std::optional<int> ageFrom(std::string_view dateOfBirth, std::chrono::year_month_day at);
// The day of a "YYYY-MM-DD" text, or none.
std::optional<std::chrono::year_month_day> readDay(std::string_view text);

struct PatientSummary {
  std::string patientId;
  std::string hospitalNumber;
  std::string surname;
  std::string otherNames;
  std::string dateOfBirth;  // "YYYY-MM-DD", possibly empty
  bool dobIsEstimate = false;
  std::string sex;
  std::string phone;
  std::string status;  // "active" or "merged"
  std::optional<std::string> mergedInto;
  std::string registeredAt;

  std::string fullName() const { return surname + ", " + otherNames; }
  std::optional<int> ageAt(std::chrono::year_month_day at) const { return ageFrom(dateOfBirth, at); }
  bool isMerged() const { return status == "merged"; }
};

}  // namespace morvanta
