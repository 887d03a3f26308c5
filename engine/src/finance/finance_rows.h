/*
 * Holds the stored finance records as plain structs: requests with their decisions and payments,
 * and the float's issues, spends and retirements. Decisions and payments point back to their
 * request by requestId. A retirement lists the spends it closes and may name the top-up it raised.
 * Field order is part of the contract, because rows are read into the structs by position.
 */
#pragma once

// Rows of the finance tables. Only the finance projector writes them.
#include <cstdint>
#include <optional>
#include <string>

#include "db/table_rows.h"

namespace morvanta::inline finance {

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
  // Zero-based place in the approval rule's levels when the request was raised. It is kept with
  // levelRoleId, so that role may still decide if the rule changes later.
  std::int64_t level = 0;
  std::optional<std::string> levelRoleId;
  std::string requestedBy;
  // payExpense() and replenish() refuse to pay on a machine other than this one.
  std::string raisedOnDevice;
  std::string raisedAt;  // empty on a placeholder
  std::optional<std::string> withdrawnAt;
  std::optional<std::string> withdrawnBy;
  std::optional<std::string> withdrawnReason;
  std::string status = "waiting";
  // The withdrawal that stands: of two, the first written.
  std::optional<std::string> withdrawnEventId;
  bool operator==(const FinanceRequest&) const = default;

  // True while a decision, withdrawal or payment has arrived but the raise has not. The service's
  // queries leave such rows out.
  bool placeholder() const { return raisedAt.empty(); }

  static const rows::Table<FinanceRequest>& table();
};

struct RequestDecision {
  // Breaks the tie when two decisions have the same decidedAt: the smaller id stands.
  std::string eventId;
  std::string requestId;
  std::string decision;
  std::optional<std::string> reason;
  std::int64_t level = 0;
  std::string decidedBy;
  std::string decidedAt;
  std::string origin;
  bool operator==(const RequestDecision&) const = default;

  static const rows::Table<RequestDecision>& table();
};

struct RequestPayment {
  std::string eventId;
  std::string requestId;
  std::string kind;  // "expense" or "replenishment"
  std::int64_t amountKobo = 0;
  std::optional<std::string> accountCode;
  // For a replenishment this holds where the money came from, and accountCode is none.
  std::string method;
  std::optional<std::string> reference;
  std::string paidBy;
  std::string paidAt;
  bool operator==(const RequestPayment&) const = default;

  static const rows::Table<RequestPayment>& table();
};

struct PettyCashIssue {
  std::string issueId;
  std::string custodianUserId;
  std::int64_t amountKobo = 0;
  std::string source;
  std::string issuedBy;
  std::string issuedAt;
  bool operator==(const PettyCashIssue&) const = default;

  static const rows::Table<PettyCashIssue>& table();
};

struct PettyCashSpend {
  std::string spendId;
  std::int64_t amountKobo = 0;
  std::string accountCode;
  std::string payee;
  std::string description;
  // The facility's calendar day, where recordedAt is the event's time.
  std::string spentOn;
  std::string attachments;
  std::string recordedBy;
  std::string recordedAt;
  bool operator==(const PettyCashSpend&) const = default;

  static const rows::Table<PettyCashSpend>& table();
};

struct PettyCashRetirement {
  std::string retirementId;
  std::string spendIds;  // a JSON list
  std::int64_t expectedKobo = 0;
  std::int64_t countedKobo = 0;
  // Counted less expected: negative when cash is short, positive when it is over.
  std::int64_t varianceKobo = 0;
  std::optional<std::string> requestId;
  std::string retiredBy;
  std::string retiredAt;
  bool operator==(const PettyCashRetirement&) const = default;

  static const rows::Table<PettyCashRetirement>& table();
};

}  // namespace morvanta::finance
