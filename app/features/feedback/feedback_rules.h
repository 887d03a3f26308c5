#pragma once

// What the feedback tile and dialog show of a file, as plain decisions:
// toolkit-free, so they are tested without a screen.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/types.h"
#include "governance/feedback_service.h"
#include "host/facility_branding.h"

namespace morvanta::inline feedback {

enum class FeedbackTab { mine, open };
enum class FeedbackMode { named, patient, anonymous };

// "new", "acknowledged", "answered" or "resolved", in that precedence from
// the last.
std::string feedbackStatus(const FeedbackFile& file);
std::string feedbackStatusLabel(const std::string& status);

// The label of a code in one of the lists; the code itself when it has none.
std::string feedbackLabel(const std::vector<FeedbackChoice>& choices, const std::string& code);

// The categories the dialog offers: all but "work" for a patient or visitor.
std::vector<FeedbackChoice> feedbackCategories(FeedbackMode mode);
// The category shown: the one kept when the list holds it, else the first.
std::string shownCategory(const std::vector<FeedbackChoice>& list, const std::string& kept);

struct FeedbackTarget {
  std::string label;  // "acknowledge by " or "resolve by " and the date
  std::string day;    // "YYYY-MM-DD"
  bool overdue = false;
  bool operator==(const FeedbackTarget&) const = default;
};

// The target of an open file against the time given: counted in working
// days from the submission's date on this workstation's clock, overdue once
// the UTC date of `now` is past it. None without a time or a readable
// submission time.
std::optional<FeedbackTarget> feedbackTarget(const FeedbackFile& file, const std::optional<Instant>& now);

// The small grey line: for whom, the channel, anonymity, the submission date.
std::string feedbackMetaLine(const FeedbackFile& file);
// "Answer: …" or "On the file: …", one per response, in the file's order.
std::vector<std::string> feedbackResponseLines(const FeedbackFile& file);
// "Resolved: <outcome>[. <note>]", only when an outcome is set.
std::optional<std::string> feedbackOutcomeLine(const FeedbackFile& file);

// The name a patient-mode record is sent with: the typed name, else the
// chosen patient's, else none.
std::optional<std::string> recordedName(const std::string& typed, const std::optional<std::string>& patientName);

}  // namespace morvanta::feedback
