#pragma once

// Rows of the two feedback tables. Only the feedback projector writes them.
// An item whose `submittedAt` is empty is a placeholder made by a decision
// or a response that arrived before the submission.
#include <optional>
#include <string>

#include "db/table_rows.h"

namespace morvanta::inline governance {

struct FeedbackItem {
  std::string feedbackId;
  std::string kind;
  std::string channel;
  std::string category;
  std::string text;
  std::optional<std::string> fromName;
  std::optional<std::string> fromContact;
  std::optional<std::string> patientId;
  bool anonymous = false;
  std::optional<std::string> receiptSha256;
  std::string submittedBy;
  std::string submittedAt;
  std::optional<std::string> handlerUserId;
  std::optional<std::string> acknowledgedBy;
  std::optional<std::string> acknowledgedAt;
  std::optional<std::string> outcome;
  std::optional<std::string> resolvedNote;
  std::optional<std::string> resolvedBy;
  std::optional<std::string> resolvedAt;
  bool operator==(const FeedbackItem&) const = default;
  static const rows::Table<FeedbackItem>& table();

  bool placeholder() const { return submittedAt.empty(); }
};

struct FeedbackResponse {
  std::string responseId;
  std::string feedbackId;
  std::string text;
  bool toSubmitter = false;
  std::string respondedBy;
  std::string respondedAt;
  bool operator==(const FeedbackResponse&) const = default;
  static const rows::Table<FeedbackResponse>& table();
};

}  // namespace morvanta::governance
