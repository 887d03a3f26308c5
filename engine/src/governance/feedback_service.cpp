/*
 * Takes feedback in and reads it back. Staff's own, in-person and anonymous submissions all pass
 * through one private append, which checks them and records a single "feedback.submitted" event.
 * The lists and the receipt lookup share one query routine over the tables the projector fills, so
 * nothing here writes those tables directly. The choice lists and the working-day count stand
 * apart from that path.
 */
#include "governance/feedback_service.h"

#include <algorithm>
#include <map>

#include "core/text.h"
#include "events/single_event.h"
#include "governance/receipt_code.h"
#include "visits/local_day.h"

namespace morvanta::inline governance {
namespace {

// Stands in as the actor of anonymous submissions, so the event carries this fixed id in place of
// a member of staff's.
const Actor kAnonymousSubmitter{"system", "system.anonymous"};

bool isFeedbackChoice(const std::vector<FeedbackChoice>& choices, const std::string& key) {
  return std::any_of(choices.begin(), choices.end(), [&](const FeedbackChoice& c) { return c.key == key; });
}

// Trimmed and cut; none when nothing is left.
std::optional<std::string> feedbackOptional(const std::optional<std::string>& value, std::size_t most) {
  // Trims before testing, so a value of spaces counts as absent. The cut goes by code points, so
  // it does not split a character of several bytes.
  if (!value) return std::nullopt;
  std::string kept = trimWhiteSpace(*value);
  if (kept.empty()) return std::nullopt;
  return leadingCodePoints(kept, most);
}

// An absent value is written as an explicit null, so the payload has the same keys whichever way
// the feedback came in.
Json feedbackJsonOf(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }

}  // namespace

FeedbackService::FeedbackService(EngineDatabase& db, EventStore& events, ControlPlane& controlPlane,
                                 UlidGenerator ids, RandomSource random)
    : db_(db), events_(events), controlPlane_(controlPlane), ids_(std::move(ids)), random_(std::move(random)) {}

const std::vector<FeedbackChoice>& FeedbackService::kinds() {
  static const std::vector<FeedbackChoice> kKinds = {{"complaint", "Complaint"}, {"suggestion", "Suggestion"}};
  return kKinds;
}

// The key goes into the event and the label does not, so a key already recorded must keep its
// meaning. "work" is accepted from staff's own and anonymous submissions but refused when
// recording for someone else.
const std::vector<FeedbackChoice>& FeedbackService::categories() {
  static const std::vector<FeedbackChoice> kCategories = {
      {"care", "Care and treatment"}, {"waiting", "Waiting time"},   {"attitude", "Staff attitude"},
      {"billing", "Billing and charges"}, {"cleanliness", "Cleanliness"}, {"food", "Food"},
      {"facilities", "Facilities"},   {"work", "How the work is done"}, {"other", "Other"},
  };
  return kCategories;
}

const std::vector<FeedbackChoice>& FeedbackService::outcomes() {
  static const std::vector<FeedbackChoice> kOutcomes = {
      {"upheld", "Upheld"},   {"partly_upheld", "Partly upheld"}, {"not_upheld", "Not upheld"},
      {"adopted", "Adopted"}, {"not_adopted", "Not adopted"},
  };
  return kOutcomes;
}

void FeedbackService::requireStaff(const Actor& actor) {
  if (!controlPlane_.user(actor.userId)) {
    throw FeedbackRefused("That member of staff is not on this machine yet. Sync, then try again.");
  }
}

EventEnvelope FeedbackService::submit(const Actor& actor, const std::string& category, const std::string& kind,
                                      const std::string& text) {
  requireStaff(actor);
  return append(actor, category, "staff", kind, text, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
}

EventEnvelope FeedbackService::record(const Actor& actor, const std::string& category,
                                      const std::optional<std::string>& contact,
                                      const std::optional<std::string>& name, const std::string& kind,
                                      const std::optional<std::string>& patientId, const std::string& text) {
  requireStaff(actor);
  // Staff's own feedback about the work is not written down for others.
  if (category == "work") throw FeedbackRefused("Choose what it is about.", {{"category", "Choose one."}});
  // A chosen patient is enough without a name. Without a patient, a name of only spaces is refused
  // like a missing one.
  if (!patientId && !feedbackOptional(name, kNameMost)) {
    throw FeedbackRefused("Give the name of the person, or choose the patient.", {{"from_name", "Whose is it?"}});
  }
  return append(actor, category, "in_person", kind, text, name, contact, patientId, std::nullopt);
}

// There is no staff check, since no member of staff is named. The plain code goes to append to be
// hashed, and its grouped form is returned beside the event. The caller must show it then, because
// the hash that is kept cannot be turned back into the code.
AnonymousFeedback FeedbackService::submitAnonymously(const std::string& category, const std::string& kind,
                                                     const std::string& text) {
  const std::string code = drawReceiptCode(random_);
  EventEnvelope event = append(kAnonymousSubmitter, category, "staff", kind, text, std::nullopt, std::nullopt,
                               std::nullopt, code);
  return {std::move(event), groupedReceiptCode(code)};
}

EventEnvelope FeedbackService::append(const Actor& actor, const std::string& category, const std::string& channel,
                                      const std::string& kind, const std::string& text,
                                      const std::optional<std::string>& name,
                                      const std::optional<std::string>& contact,
                                      const std::optional<std::string>& patientId,
                                      const std::optional<std::string>& receipt) {
  // Every check runs before an id is drawn or an event appended, so a refusal records nothing. The
  // map names the field at fault for the form.
  if (!isFeedbackChoice(kinds(), kind)) {
    throw FeedbackRefused("Say whether it is a complaint or a suggestion.", {{"kind", "Choose one."}});
  }
  if (!isFeedbackChoice(categories(), category)) {
    throw FeedbackRefused("Choose what it is about.", {{"category", "Choose one."}});
  }
  const std::string trimmed = trimWhiteSpace(text);
  if (trimmed.empty()) throw FeedbackRefused("Write what you want to say.", {{"text", "What is it?"}});

  // Used for both the payload's feedback_id and the aggregate id; the projector falls back from
  // the first to the second.
  const std::string id = ids_.next();
  Json payload = Json::object();
  payload["feedback_id"] = id;
  payload["kind"] = kind;
  payload["channel"] = channel;
  payload["category"] = category;
  // Text that is too long is cut without a refusal.
  payload["text"] = leadingCodePoints(trimmed, kTextMost);
  payload["from_name"] = feedbackJsonOf(feedbackOptional(name, kNameMost));
  payload["from_contact"] = feedbackJsonOf(feedbackOptional(contact, kNameMost));
  payload["patient_id"] = feedbackJsonOf(patientId);
  // Having a receipt is what makes a submission anonymous; there is no separate flag to keep in
  // step.
  payload["anonymous"] = receipt.has_value();
  // Only the hash leaves this call: the code itself is the submitter's alone.
  payload["receipt_sha256"] = receipt ? Json(receiptHashOf(*receipt)) : Json(nullptr);
  payload["submitted_by"] = actor.userId;
  return appendSingle(events_, actor, "feedback.submitted", "feedback", id, std::move(payload));
}

// Reads the items first, then all their responses in one second query, and joins them in memory.
// `where` and `order` become part of the SQL, so they must be fixed text; a caller's value goes in
// `param`, bound as ?1 in both queries.
std::vector<FeedbackFile> FeedbackService::files(const std::string& where, const std::string& order,
                                                 const std::optional<std::string>& param, bool forSubmitter) {
  std::vector<FeedbackFile> out;
  // Holds positions and not pointers, because the vector may move its elements as it grows.
  std::map<std::string, std::size_t> byId;
  {
    // The enclosing braces end this statement before the next one is prepared.
    Statement s = db_.prepare(FeedbackItem::table().select() + " WHERE " + where + " ORDER BY " + order);
    if (param) s.bind(1, *param);
    while (s.step()) {
      out.push_back({FeedbackItem::table().read(s), {}, false});
      byId.emplace(out.back().item.feedbackId, out.size() - 1);
    }
  }
  if (out.empty()) return out;
  Statement s = db_.prepare(FeedbackResponse::table().select() +
                            " WHERE feedback_id IN (SELECT feedback_id FROM feedback_items WHERE " + where +
                            ") ORDER BY responded_at, response_id");
  if (param) s.bind(1, *param);
  while (s.step()) {
    FeedbackResponse r = FeedbackResponse::table().read(s);
    auto it = byId.find(r.feedbackId);
    if (it == byId.end()) continue;
    FeedbackFile& file = out[it->second];
    // Counted before the submitter's view leaves the file notes out.
    file.answered = true;
    // A submitter whose only response is a file note gets answered = true with an empty list, so
    // they learn that it was dealt with but not what was noted.
    if (!forSubmitter || r.toSubmitter) file.responses.push_back(std::move(r));
  }
  return out;
}

// Oldest first. The test on submitted_at leaves out placeholders, which have no text to show yet.
std::vector<FeedbackFile> FeedbackService::open() {
  return files("resolved_at IS NULL AND submitted_at <> ''", "submitted_at, feedback_id", std::nullopt, false);
}

// Newest first, with the file notes left out.
std::vector<FeedbackFile> FeedbackService::mine(const std::string& userId) {
  return files("submitted_by = ?1 AND anonymous = 0 AND submitted_at <> ''", "submitted_at DESC, feedback_id DESC",
               userId, true);
}

// Hashes what was typed and looks for that hash, so the code is never compared in the clear. No
// match gives none.
std::optional<FeedbackFile> FeedbackService::byReceipt(const std::string& typed) {
  std::vector<FeedbackFile> found =
      files("receipt_sha256 = ?1 AND submitted_at <> ''", "feedback_id", receiptHashOf(typed), true);
  if (found.empty()) return std::nullopt;
  return std::move(found.front());
}

// Counts Monday to Friday only and knows no public holidays. Three days after a Thursday: Friday
// leaves 2, the weekend is passed over, Monday leaves 1 and Tuesday 0, so Tuesday. With n zero or
// below the day comes back unchanged, even a Saturday.
std::chrono::sys_days FeedbackService::workingDaysAfter(std::chrono::sys_days day, int n) {
  using std::chrono::days;
  using std::chrono::Saturday;
  using std::chrono::Sunday;
  using std::chrono::weekday;
  while (n > 0) {
    day += days{1};
    const weekday w{day};
    if (w != Saturday && w != Sunday) --n;
  }
  return day;
}

std::string FeedbackService::workingDaysAfter(std::string_view day, int n) {
  const std::optional<std::chrono::sys_days> start = parseDay(day);
  // A text that is no day is the calling code's mistake, so it throws ArgumentError and not the
  // refusal used for what a person entered.
  if (!start) throw ArgumentError("not a day: " + std::string(day));
  return formatDay(workingDaysAfter(*start, n));
}

}  // namespace morvanta::governance
