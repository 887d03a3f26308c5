#pragma once

// Everything known about a person at registration, how it checks itself,
// the payload of "patient.registered" it builds, and its draft JSON.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/types.h"

namespace morvanta::inline registry {

// Field messages in the order the checks found them; a later message for a
// key replaces the earlier one in its place.
class FieldMessages {
 public:
  void set(const std::string& key, const std::string& message);
  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }
  const std::vector<std::pair<std::string, std::string>>& entries() const { return entries_; }
  std::optional<std::string> find(const std::string& key) const;
  Fields toFields() const { return Fields(entries_.begin(), entries_.end()); }

 private:
  std::vector<std::pair<std::string, std::string>> entries_;
};

struct Allergy {
  std::string substance;
  std::optional<std::string> reaction;
  std::string severity = "mild";  // "mild", "moderate" or "severe"

  Json toJson() const;
  static Allergy fromJson(const Json& map);
  bool operator==(const Allergy&) const = default;
};

struct NextOfKin {
  std::string name;
  std::string relationship;
  std::string phone;  // as typed
  std::optional<std::string> address;

  Json toJson() const;
  static NextOfKin fromJson(const Json& map);
  bool operator==(const NextOfKin&) const = default;
};

// Consent to keep treatment records is always given and has no flag.
struct ConsentFlags {
  bool communications = false;
  bool claimsSharing = false;

  Json toJson() const;
  static ConsentFlags fromJson(const Json& map);
  bool operator==(const ConsentFlags&) const = default;
};

template <class T>
using Nullable = std::optional<T>;

// Why a typed date of birth cannot be kept: not a real "YYYY-MM-DD" day, or
// after the workstation's local day at `now` and, when the facility's UTC
// offset is given, after the facility's local day too; none when it can.
// Registration and every later correction judge it alike.
std::optional<std::string> dateOfBirthProblem(std::string_view text, Instant now,
                                              std::optional<int> facilityOffsetMinutes = std::nullopt);

// copyWith's arguments: a field left out is kept. For a field that may be
// none, an argument holding an empty Nullable clears it.
struct RegistrationChanges;

struct RegistrationForm {
  std::string surname;
  std::string otherNames;
  std::optional<std::string> dateOfBirth;
  std::optional<std::int64_t> estimatedAge;
  std::optional<std::string> sex;
  std::optional<std::string> maritalStatus;
  std::optional<std::string> occupation;
  std::optional<std::string> nationality = "Nigerian";
  std::optional<std::string> stateOfOrigin;
  std::optional<std::string> lga;
  std::optional<std::string> religion;
  std::optional<std::string> preferredLanguage;
  std::string residentialAddress;
  std::optional<std::string> correspondenceAddress;
  std::string phone;
  std::optional<std::string> phoneAlternate;
  std::optional<std::string> email;
  std::optional<std::string> bloodGroup;
  std::optional<std::string> genotype;
  std::vector<Allergy> allergies;
  std::vector<std::string> chronicConditions;
  std::vector<std::string> currentMedications;
  std::optional<std::string> disability;
  std::optional<std::string> nin;
  std::optional<std::string> nhiaEnrolleeNumber;
  std::optional<std::string> hmoSchemeId;
  std::optional<std::string> hmoEnrolleeNumber;
  std::optional<std::string> previousHospitalNumber;
  ConsentFlags consent;
  std::optional<std::string> photoBlob;
  std::optional<NextOfKin> nextOfKin;

  // `now` is the registry's corrected UTC clock; "in the future" is judged
  // against the workstation's local day, or the facility's when that is
  // later (a birth recorded at the facility's day on a workstation whose
  // zone lags it).
  FieldMessages validate(Instant now, std::optional<int> facilityOffsetMinutes = std::nullopt) const;
  bool dobIsEstimate() const;
  std::string effectiveDateOfBirth(Instant now) const;
  Json toPayload(const std::string& patientId, const std::string& hospitalNumber, const std::string& deviceId,
                 Instant now) const;
  Json toJson() const;
  // Raises TypeError when a value has the wrong kind.
  static RegistrationForm fromJson(const Json& map);
  RegistrationForm copyWith(const RegistrationChanges& changes) const;

  bool operator==(const RegistrationForm&) const = default;
};

struct RegistrationChanges {
  std::optional<std::string> surname{};
  std::optional<std::string> otherNames{};
  std::optional<Nullable<std::string>> dateOfBirth{};
  std::optional<Nullable<std::int64_t>> estimatedAge{};
  std::optional<Nullable<std::string>> sex{};
  std::optional<Nullable<std::string>> maritalStatus{};
  std::optional<Nullable<std::string>> occupation{};
  std::optional<Nullable<std::string>> nationality{};
  std::optional<Nullable<std::string>> stateOfOrigin{};
  std::optional<Nullable<std::string>> lga{};
  std::optional<Nullable<std::string>> religion{};
  std::optional<Nullable<std::string>> preferredLanguage{};
  std::optional<std::string> residentialAddress{};
  std::optional<Nullable<std::string>> correspondenceAddress{};
  std::optional<std::string> phone{};
  std::optional<Nullable<std::string>> phoneAlternate{};
  std::optional<Nullable<std::string>> email{};
  std::optional<Nullable<std::string>> bloodGroup{};
  std::optional<Nullable<std::string>> genotype{};
  std::optional<std::vector<Allergy>> allergies{};
  std::optional<std::vector<std::string>> chronicConditions{};
  std::optional<std::vector<std::string>> currentMedications{};
  std::optional<Nullable<std::string>> disability{};
  std::optional<Nullable<std::string>> nin{};
  std::optional<Nullable<std::string>> nhiaEnrolleeNumber{};
  std::optional<Nullable<std::string>> hmoSchemeId{};
  std::optional<Nullable<std::string>> hmoEnrolleeNumber{};
  std::optional<Nullable<std::string>> previousHospitalNumber{};
  std::optional<ConsentFlags> consent{};
  std::optional<Nullable<std::string>> photoBlob{};
  std::optional<Nullable<NextOfKin>> nextOfKin{};
};

}  // namespace morvanta::registry
