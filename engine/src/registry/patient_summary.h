#pragma once

// The short view of a patient that nearly every screen shows.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "registry/patient_text.h"

namespace morvanta {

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
