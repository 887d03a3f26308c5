#pragma once

// The short view of a patient that nearly every screen shows.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "registry/patient_rows.h"
#include "registry/patient_text.h"

namespace morvanta::inline registry {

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

  // Built only from a `patients` row.
  static PatientSummary fromRow(const Patient& row) {
    return PatientSummary{row.patientId, row.hospitalNumber, row.surname, row.otherNames, row.dateOfBirth,
                          row.dobIsEstimate, row.sex, row.phone, row.status, row.mergedInto, row.registeredAt};
  }

  std::string fullName() const { return surname + ", " + otherNames; }
  std::optional<int> ageAt(std::chrono::year_month_day at) const { return ageFrom(dateOfBirth, at); }
  bool isMerged() const { return status == "merged"; }
  bool operator==(const PatientSummary&) const = default;
};

}  // namespace morvanta::registry
