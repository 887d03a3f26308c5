#pragma once

// The registration screen's decisions, free of the toolkit: which step owns
// a message, how typed text lands in the form, what the review shows and the
// duplicates panel says.

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/types.h"
#include "registry/patient_registry.h"

namespace morvanta::inline patients {

// Field key to message, in the order they were found.
using FieldMessageList = std::vector<std::pair<std::string, std::string>>;

inline constexpr int kReviewStep = 4;
inline const std::array<const char*, 5> kRegistrationSteps = {"Demographics", "Medical Information", "Next of Kin",
                                                             "Additional Details", "Review & Save"};

inline constexpr const char* kConsentRequired =
    "Consent to treatment record-keeping is required before a record can be created.";

// The key itself, or the key followed by "." and more.
bool stepOwns(int step, const std::string& key);
// The first step owning any key; none for an empty map, step 0 when no step
// owns one.
std::optional<int> firstStepWithErrors(const FieldMessageList& messages);
FieldMessageList messagesOfStep(const FieldMessageList& messages, int step);

// The form's own checks, then the screen's consent to keep treatment records.
FieldMessageList validateRegistration(const RegistrationForm& form, bool treatmentConsent, Instant now);

// Cut at ",", ";" and line breaks, each piece trimmed, empty ones dropped.
std::vector<std::string> splitList(const std::string& text);
// A text field changed. True when, with the same-address box ticked, the
// correspondence address now follows the residential one.
bool setRegistrationField(RegistrationForm& form, const std::string& key, const std::string& text, bool sameAddress);
// What an editor of the key starts with.
std::string registrationFieldValue(const RegistrationForm& form, const std::string& key);

// The review's rows, label then value ("Not given" for an empty value).
std::vector<std::pair<std::string, std::string>> reviewRows(const RegistrationForm& form, bool treatmentConsent,
                                                            Instant now);

// The second line of a possible duplicate.
std::string duplicateDetail(const DuplicateCandidate& candidate);
// The foot message after a registration.
std::string registeredMessage(const RegistrationForm& form, const RegisteredPatient& patient);

}  // namespace morvanta::patients
