#pragma once

// The finance desk's engine service: expenses and petty-cash top-ups that
// wait for an approver of the level their amount needs, their decision,
// withdrawal and payment on the machine that raised them; and the petty-cash
// imprest (issue, spend, retire against a count, top up). It reads the
// finance tables and appends events; every money movement posts its journal
// in the same transaction as its events.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "control_plane/control_plane.h"
#include "core/errors.h"
#include "db/engine_database.h"
#include "events/event_store.h"
#include "finance/finance_rows.h"
#include "ids/ulid.h"
#include "lab/lab_shared.h"
#include "ledger/ledger.h"

namespace morvanta::inline sync {
class BlobStore;
}  // namespace morvanta::sync

namespace morvanta::inline finance {

class FinanceRefused : public Refused {
 public:
  explicit FinanceRefused(const std::string& message, Fields fields = {}) : Refused(message, std::move(fields)) {}
};

struct RequestItem {
  FinanceRequest request;
  std::vector<RequestDecision> decisions;  // the standing one first
  std::optional<RequestPayment> payment;   // the first
  std::string raisedByName;
  std::string levelRoleName;
  bool overdue = false;
  bool operator==(const RequestItem&) const = default;

  bool paidAgainstRejection() const {
    return request.status == "paid" && !decisions.empty() && decisions.front().decision == "rejected";
  }
};

struct OpenSpend {
  PettyCashSpend spend;
  std::int64_t ageDays = 0;
  bool operator==(const OpenSpend&) const = default;
};

struct PettyCashState {
  std::optional<PettyCashSettingsRow> settings;
  std::int64_t expectedKobo = 0;  // the book balance of 1020
  std::vector<OpenSpend> openSpends;
  std::optional<FinanceRequest> pendingTopUp;
  bool operator==(const PettyCashState&) const = default;

  std::int64_t openKobo() const;
};

struct ApprovalLevel {
  std::string roleId;
  std::optional<std::int64_t> upToKobo;  // none: no ceiling
  bool operator==(const ApprovalLevel&) const = default;
};

struct ApprovalRule {
  std::vector<ApprovalLevel> levels;
  std::int64_t slaHours = 48;
  bool operator==(const ApprovalRule&) const = default;
};

// The rule's levels from their stored JSON: object elements only, in order.
// Text that is not a list, a "role_id" that is not a text, or an
// "up_to_kobo" that is neither null nor a number within 64 bits is broken
// data (FormatError), never "no ceiling".
std::vector<ApprovalLevel> approvalLevelsOf(const std::string& levelsJson);

class FinanceService {
 public:
  using Now = std::function<Instant()>;

  static constexpr std::size_t kRequestsMost = 300;

  FinanceService(EngineDatabase& db, EventStore& events, ControlPlane& controlPlane, Ledger& ledger,
                 UlidGenerator ids, Now correctedNow, std::string deviceId, BlobStore* blobs,
                 int utcOffsetMinutes = 60);

  const std::string& deviceId() const { return deviceId_; }
  void setUtcOffsetMinutes(int minutes) { utcOffsetMinutes_ = minutes; }
  int utcOffsetMinutes() const { return utcOffsetMinutes_; }
  std::string localToday() const;

  // --- Requests and their approval levels ---
  std::vector<Account> expenseAccounts();
  std::optional<ApprovalRule> rule(const std::string& requestType);
  // The 0-based level whose ceiling first covers the amount (the last when
  // none does), and its role.
  std::pair<std::int64_t, std::string> levelFor(const std::string& requestType, std::int64_t amountKobo);
  EventEnvelope raiseExpense(const std::optional<std::string>& accountCode, const Actor& actor,
                             std::int64_t amountKobo, const std::vector<LabAttachment>& attachments,
                             const std::optional<std::string>& detail, const std::optional<std::string>& payee,
                             const std::optional<std::string>& title);
  // The newest 300, and every request still waiting or approved besides:
  // newest first.
  std::vector<RequestItem> requests();
  std::optional<RequestItem> item(const std::string& requestId);
  // The waiting requests the user may decide, oldest first.
  std::vector<RequestItem> waitingFor(const std::string& userId);
  bool mayDecide(const std::string& userId, const FinanceRequest& request);
  std::optional<std::string> whyNot(const std::string& userId, const FinanceRequest& request);
  EventEnvelope decide(const std::string& requestId, const Actor& actor, bool approve,
                       const std::optional<std::string>& reason);
  EventEnvelope withdraw(const std::string& requestId, const Actor& actor);
  std::vector<EventEnvelope> payExpense(const std::string& requestId, const Actor& actor, const std::string& method,
                                        const std::optional<std::string>& reference);

  // --- The petty-cash imprest ---
  PettyCashState pettyCash();
  std::vector<EventEnvelope> issueFloat(const Actor& actor, std::int64_t amountKobo, const std::string& source);
  std::vector<EventEnvelope> spend(const std::optional<std::string>& accountCode, const Actor& actor,
                                   std::int64_t amountKobo, const std::vector<LabAttachment>& attachments,
                                   const std::optional<std::string>& description,
                                   const std::optional<std::string>& payee);
  std::vector<EventEnvelope> retire(const Actor& actor, std::int64_t countedKobo);
  std::vector<EventEnvelope> replenish(const std::string& requestId, const Actor& actor, const std::string& source);

  // How a refusal words a status: "waiting for approval" for any but the four ends.
  static std::string statusWord(const std::string& status);
  // "1010" for "bank", "1000" for anything else.
  static std::string source(const std::string& key);
  // A role's name; "an approver" for none or a role not held here.
  std::string roleName(const std::optional<std::string>& roleId);

 private:
  struct Decider;
  void require(const Actor& actor, const std::string& verbPhrase);
  void expenseAccount(const std::optional<std::string>& code);
  Json store(const std::vector<LabAttachment>& attachments);
  PettyCashState custodian(const Actor& actor, const std::string& verbPhrase);
  // The requests of these rows, each with its decisions, first payment,
  // names and overdue flag, from a few reads.
  std::vector<RequestItem> itemsOf(std::vector<FinanceRequest> rows);
  std::optional<std::string> reasonFor(Decider& who, const FinanceRequest& request);
  std::string dayOf(const std::string& time) const;
  std::vector<EventEnvelope> appendWithJournal(const Actor& actor, std::vector<NewEvent> events,
                                               const std::vector<JournalLine>& lines, const std::string& memo,
                                               const std::string& sourceId, const std::string& sourceType);

  EngineDatabase& db_;
  EventStore& events_;
  ControlPlane& controlPlane_;
  Ledger& ledger_;
  UlidGenerator ids_;
  Now now_;
  std::string deviceId_;
  BlobStore* blobs_;
  int utcOffsetMinutes_;
};

}  // namespace morvanta::finance
