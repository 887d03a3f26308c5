/*
 * Works out the words and dates shown for a feedback file, from the file's own fields and the
 * service's lists of codes. Stored codes become labels and stored times become dates; an unknown
 * code is shown as it is, and an unreadable time drops the part that needs it. feedbackTarget
 * combines the submission day, the allowance in working days and the current time into one
 * deadline.
 */
#include "features/feedback/feedback_rules.h"

#include <chrono>
#include <ctime>

#include "clock/clock.h"
#include "core/format.h"
#include "core/text.h"
#include "visits/local_day.h"

namespace morvanta::inline feedback {

// The tests run from the latest stage back, so the furthest stage wins: a file answered but never
// acknowledged reads "answered", and once resolved it reads "resolved" whatever else is set.
std::string feedbackStatus(const FeedbackFile& file) {
  if (file.item.resolvedAt) return "resolved";
  if (file.answered) return "answered";
  if (!file.item.acknowledgedAt) return "new";
  return "acknowledged";
}

std::string feedbackStatusLabel(const std::string& status) {
  if (status == "new") return "New";
  if (status == "acknowledged") return "Acknowledged";
  if (status == "answered") return "Answered";
  if (status == "resolved") return "Resolved";
  return status;
}

std::string feedbackLabel(const std::vector<FeedbackChoice>& choices, const std::string& code) {
  for (const FeedbackChoice& c : choices) {
    if (c.key == code) return c.label;
  }
  return code;
}

std::vector<FeedbackChoice> feedbackCategories(FeedbackMode mode) {
  std::vector<FeedbackChoice> out;
  for (const FeedbackChoice& c : FeedbackService::categories()) {
    if (mode == FeedbackMode::patient && c.key == "work") continue;
    out.push_back(c);
  }
  return out;
}

// An empty list has no first entry, so the answer is then an empty string.
std::string shownCategory(const std::vector<FeedbackChoice>& list, const std::string& kept) {
  for (const FeedbackChoice& c : list) {
    if (c.key == kept) return kept;
  }
  return list.empty() ? std::string() : list.front().key;
}

namespace {

// A missing or malformed time becomes none instead of an exception, so one bad record costs a tile
// its date or target and not the whole page.
std::optional<Instant> readTime(const std::string& stored) {
  if (stored.empty()) return std::nullopt;
  try {
    return parseTime(stored);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The date of the instant on this workstation's clock, whatever offset the
// facility's screens write times in: the targets count from the day the
// person at this desk saw it sent.
std::chrono::sys_days workstationDay(Instant at) {
  using namespace std::chrono;
  // time_t counts whole seconds, so the fraction is cut first; floor rounds down for times before
  // 1970 too.
  const std::time_t t = static_cast<std::time_t>(floor<seconds>(at).time_since_epoch().count());
  std::tm local{};
  localtime_r(&t, &local);
  // tm counts years from 1900 and months from 0. For 5 March 2024 it holds 124, 2 and 5, which
  // gives 2024, 3 and 5 here.
  return sys_days(year{local.tm_year + 1900} / month{static_cast<unsigned>(local.tm_mon + 1)} /
                  day{static_cast<unsigned>(local.tm_mday)});
}

}  // namespace

std::optional<FeedbackTarget> feedbackTarget(const FeedbackFile& file, const std::optional<Instant>& now) {
  if (!now) return std::nullopt;
  const std::optional<Instant> submitted = readTime(file.item.submittedAt);
  if (!submitted) return std::nullopt;
  const bool acknowledged = file.item.acknowledgedAt.has_value();
  // Acknowledging a file changes its target: the longer or shorter allowance is chosen by that
  // alone, and both are counted from the submission day, not from the acknowledgement.
  const std::chrono::sys_days target = FeedbackService::workingDaysAfter(
      workstationDay(*submitted), acknowledged ? FeedbackService::kResolveWithin : FeedbackService::kAcknowledgeWithin);
  const std::string day = formatDay(target);
  const std::chrono::sys_days today = std::chrono::floor<std::chrono::days>(*now);
  // The comparison is strict, so the target day itself still counts as in time: with a target of 5
  // March, overdue is false on the 5th and true on the 6th.
  return FeedbackTarget{(acknowledged ? "resolve by " : "acknowledge by ") + formatDateOnly(day), day, today > target};
}

std::string feedbackMetaLine(const FeedbackFile& file) {
  const FeedbackItem& i = file.item;
  std::vector<std::string> parts;
  // A name is shown only for feedback taken in person, and a name of nothing but spaces counts as
  // none.
  if (i.channel == "in_person" && i.fromName && !trimWhiteSpace(*i.fromName).empty()) parts.push_back("For " + *i.fromName);
  if (i.channel == "public") parts.push_back("Through the public page");
  if (i.anonymous) parts.push_back("Anonymous");
  // readTime is used only as a check; the date shown is the first ten characters of the stored
  // text, so "2024-03-05T09:30:00Z" gives "2024-03-05".
  if (readTime(i.submittedAt)) parts.push_back(formatDateOnly(i.submittedAt.substr(0, 10)));
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : " · ") + p;
  return out;
}

std::vector<std::string> feedbackResponseLines(const FeedbackFile& file) {
  std::vector<std::string> out;
  for (const FeedbackResponse& r : file.responses) out.push_back((r.toSubmitter ? "Answer: " : "On the file: ") + r.text);
  return out;
}

std::optional<std::string> feedbackOutcomeLine(const FeedbackFile& file) {
  if (!file.item.outcome) return std::nullopt;
  std::string line = "Resolved: " + feedbackLabel(FeedbackService::outcomes(), *file.item.outcome);
  // The note follows the label after a full stop and a space; without a note the line ends at the
  // label.
  if (file.item.resolvedNote && !file.item.resolvedNote->empty()) line += ". " + *file.item.resolvedNote;
  return line;
}

std::optional<std::string> recordedName(const std::string& typed, const std::optional<std::string>& patientName) {
  // Trimming only decides whether the box is blank. The name itself is returned exactly as typed,
  // outer spaces included.
  if (!trimWhiteSpace(typed).empty()) return typed;
  return patientName;
}

}  // namespace morvanta::feedback
