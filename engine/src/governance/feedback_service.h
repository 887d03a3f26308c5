#pragma once

// The engine service through which staff send feedback in their own name,
// write it down for a patient or visitor, or send it anonymously with a
// receipt code, and read feedback back. Acknowledgements, responses and
// resolutions come from the facility's portal.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "control_plane/control_plane.h"
#include "core/errors.h"
#include "db/engine_database.h"
#include "events/event_store.h"
#include "governance/feedback_rows.h"
#include "ids/ulid.h"

namespace morvanta::inline governance {

class FeedbackRefused : public Refused {
 public:
  explicit FeedbackRefused(const std::string& message, Fields fields = {}) : Refused(message, std::move(fields)) {}
};

// A code and its label, in the order the dialog lists them.
struct FeedbackChoice {
  std::string key;
  std::string label;
};

// One item as the screens show it, with the responses its reader may see
// (oldest first). `answered` counts every response, file notes included.
struct FeedbackFile {
  FeedbackItem item;
  std::vector<FeedbackResponse> responses;
  bool answered = false;
  bool operator==(const FeedbackFile&) const = default;
};

struct AnonymousFeedback {
  EventEnvelope event;
  std::string receipt;  // "XXXX-XXXX-XXXX", shown once
};

class FeedbackService {
 public:
  using RandomSource = UlidGenerator::RandomSource;

  static constexpr std::size_t kTextMost = 2000;
  static constexpr std::size_t kNameMost = 100;
  static constexpr int kAcknowledgeWithin = 2;
  static constexpr int kResolveWithin = 15;

  FeedbackService(EngineDatabase& db, EventStore& events, ControlPlane& controlPlane, UlidGenerator ids,
                  RandomSource random);

  static const std::vector<FeedbackChoice>& kinds();
  static const std::vector<FeedbackChoice>& categories();
  static const std::vector<FeedbackChoice>& outcomes();

  // In the staff member's own name.
  EventEnvelope submit(const Actor& actor, const std::string& category, const std::string& kind,
                       const std::string& text);
  // Written down by staff for a patient or a visitor.
  EventEnvelope record(const Actor& actor, const std::string& category, const std::optional<std::string>& contact,
                       const std::optional<std::string>& name, const std::string& kind,
                       const std::optional<std::string>& patientId, const std::string& text);
  // Under the anonymous actor; nobody need be signed in.
  AnonymousFeedback submitAnonymously(const std::string& category, const std::string& kind, const std::string& text);

  // Every submitted item not resolved, oldest first, with every response.
  std::vector<FeedbackFile> open();
  // The user's own named items, newest first, with the answers meant for them.
  std::vector<FeedbackFile> mine(const std::string& userId);
  // The anonymous item whose receipt the typed code is, or none.
  std::optional<FeedbackFile> byReceipt(const std::string& typed);

  // The day `n` working days (Monday to Friday) after `day` ("YYYY-MM-DD");
  // `day` itself for n of zero or less. Throws ArgumentError for a text that
  // is not a date.
  static std::string workingDaysAfter(std::string_view day, int n);
  static std::chrono::sys_days workingDaysAfter(std::chrono::sys_days day, int n);

 private:
  void requireStaff(const Actor& actor);
  EventEnvelope append(const Actor& actor, const std::string& category, const std::string& channel,
                       const std::string& kind, const std::string& text, const std::optional<std::string>& name,
                       const std::optional<std::string>& contact, const std::optional<std::string>& patientId,
                       const std::optional<std::string>& receipt);
  // The items `where` picks, in `order`, each with its responses read in one
  // query for the whole list; `forSubmitter` keeps only the answers.
  std::vector<FeedbackFile> files(const std::string& where, const std::string& order,
                                  const std::optional<std::string>& param, bool forSubmitter);

  EngineDatabase& db_;
  EventStore& events_;
  ControlPlane& controlPlane_;
  UlidGenerator ids_;
  RandomSource random_;
};

}  // namespace morvanta::governance
