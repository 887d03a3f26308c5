#pragma once

// Rows of the finance tables, read with `kColumns` in column order.
#include <cstdint>
#include <optional>
#include <string>

#include "db/database.h"

namespace morvanta {

// A finance request: an expense, or a top-up of the petty-cash float.
struct FinanceRequest {
  std::string requestId;
  std::string requestType = "expense";
  std::int64_t amountKobo = 0;
  std::string title;
  std::optional<std::string> detail;
  std::optional<std::string> accountCode;
  std::optional<std::string> payee;
  std::string attachments = "[]";
  std::optional<std::string> retirementId;
  std::int64_t level = 0;
  std::optional<std::string> levelRoleId;
  std::string requestedBy;
  std::string raisedOnDevice;
  std::string raisedAt;  // empty on a placeholder
  std::optional<std::string> withdrawnAt;
  std::optional<std::string> withdrawnBy;
  std::optional<std::string> withdrawnReason;
  std::string status = "waiting";
  // The withdrawal that stands: of two, the first written.
  std::optional<std::string> withdrawnEventId;
  bool operator==(const FinanceRequest&) const = default;

  bool placeholder() const { return raisedAt.empty(); }

  static constexpr const char* kColumns =
      "request_id, request_type, amount_kobo, title, detail, account_code, payee, attachments, retirement_id, "
      "level, level_role_id, requested_by, raised_on_device, raised_at, withdrawn_at, withdrawn_by, "
      "withdrawn_reason, status, withdrawn_event_id";
  static FinanceRequest read(const Statement& s, int first = 0);
};

struct RequestDecision {
  std::string eventId;
  std::string requestId;
  std::string decision;
  std::optional<std::string> reason;
  std::int64_t level = 0;
  std::string decidedBy;
  std::string decidedAt;
  std::string origin;
  bool operator==(const RequestDecision&) const = default;

  static constexpr const char* kColumns =
      "event_id, request_id, decision, reason, level, decided_by, decided_at, origin";
  static RequestDecision read(const Statement& s, int first = 0);
};

struct RequestPayment {
  std::string eventId;
  std::string requestId;
  std::string kind;  // "expense" or "replenishment"
  std::int64_t amountKobo = 0;
  std::optional<std::string> accountCode;
  std::string method;
  std::optional<std::string> reference;
  std::string paidBy;
  std::string paidAt;
  bool operator==(const RequestPayment&) const = default;

  static constexpr const char* kColumns =
      "event_id, request_id, kind, amount_kobo, account_code, method, reference, paid_by, paid_at";
  static RequestPayment read(const Statement& s, int first = 0);
};

struct PettyCashIssue {
  std::string issueId;
  std::string custodianUserId;
  std::int64_t amountKobo = 0;
  std::string source;
  std::string issuedBy;
  std::string issuedAt;
  bool operator==(const PettyCashIssue&) const = default;

  static constexpr const char* kColumns = "issue_id, custodian_user_id, amount_kobo, source, issued_by, issued_at";
  static PettyCashIssue read(const Statement& s, int first = 0);
};

struct PettyCashSpend {
  std::string spendId;
  std::int64_t amountKobo = 0;
  std::string accountCode;
  std::string payee;
  std::string description;
  std::string spentOn;
  std::string attachments;
  std::string recordedBy;
  std::string recordedAt;
  bool operator==(const PettyCashSpend&) const = default;

  static constexpr const char* kColumns =
      "spend_id, amount_kobo, account_code, payee, description, spent_on, attachments, recorded_by, recorded_at";
  static PettyCashSpend read(const Statement& s, int first = 0);
};

struct PettyCashRetirement {
  std::string retirementId;
  std::string spendIds;  // a JSON list
  std::int64_t expectedKobo = 0;
  std::int64_t countedKobo = 0;
  std::int64_t varianceKobo = 0;
  std::optional<std::string> requestId;
  std::string retiredBy;
  std::string retiredAt;
  bool operator==(const PettyCashRetirement&) const = default;

  static constexpr const char* kColumns =
      "retirement_id, spend_ids, expected_kobo, counted_kobo, variance_kobo, request_id, retired_by, retired_at";
  static PettyCashRetirement read(const Statement& s, int first = 0);
};

}  // namespace morvanta
