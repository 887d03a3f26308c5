#pragma once

// The billing screens' one way into the engine. It holds nothing but the
// host (and the loop its asynchronous calls run on): every call finds its
// service at the moment it is made, so the model works across the database
// closing and opening again. Reads of the first kind answer empty while the
// database is closed; the others and every write refuse. A write acts as the
// signed-in staff member and, once it has gone through, refreshes the host's
// sync state, which tells every listening screen.
#include <QObject>

#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "billing/billing_service.h"
#include "engine_link/engine_loop.h"
#include "engine_link/host_changes.h"
#include "features/billing/billing_error.h"
#include "host/engine_host.h"
#include "ledger/ledger.h"
#include "ledger/ledger_refused.h"
#include "registry/patient_summary.h"
#include "shell/drill_down.h"
#include "support/caught_outcome.h"
#include "visits/visit_rows.h"
#include "support/field_error.h"

namespace morvanta::inline billing {

// What applyDiscount recorded: at once, or waiting for authorisation.
struct DiscountOutcome {
  bool pending = false;
  bool operator==(const DiscountOutcome&) const = default;
};

// A billing call's result: the refusal to show, or the value. Exactly one is set.
template <class T>
using BillingOutcome = FieldOutcome<T>;

// The error of a billing or ledger refusal; none for any other failure.
std::optional<BillingError> billingErrorOf(const std::exception_ptr& failure);

// Runs the call; a billing or ledger refusal becomes the error, anything
// else passes on. A call that returns nothing gives true.
template <class F>
BillingOutcome<caught_detail::Held<std::invoke_result_t<F>>> runBilling(F&& call) {
  return runCaught<BillingOutcome<caught_detail::Held<std::invoke_result_t<F>>>>(std::forward<F>(call),
                                                                                billingErrorOf);
}

// The same for a call that runs on the engine loop.
template <class T>
Task<BillingOutcome<caught_detail::Held<T>>> runBillingTask(Task<T> task) {
  return runCaughtTask<BillingOutcome<caught_detail::Held<T>>>(std::move(task), billingErrorOf);
}

// The pending flag of a discount's events: set when the first names no authoriser.
DiscountOutcome discountOutcomeOf(const std::vector<EventEnvelope>& events);
// "From <n> event(s) on record".
std::string drillEventsExplanation(std::size_t found);

class EngineBillingModel : public QObject {
  Q_OBJECT
 public:
  static constexpr const char* kClosed = "The local database is not open. Check the System screen for the reason.";
  static constexpr const char* kSignIn = "Sign in before taking a payment.";

  EngineBillingModel(EngineHost& host, EngineLoop& loop, QObject* parent = nullptr);
  ~EngineBillingModel() override;
  EngineBillingModel(const EngineBillingModel&) = delete;
  EngineBillingModel& operator=(const EngineBillingModel&) = delete;

  EngineHost& host() { return host_; }
  EngineLoop& loop() { return loop_; }

  Instant now() const;
  // The facility's offset from UTC, by which the engine reads a day.
  int utcOffsetMinutes() const;
  std::optional<std::string> currentUserId() const;
  // Staff names by user id, for the staff held on this device.
  std::map<std::string, std::string> staffNames();

  // --- Reads that answer empty while the database is closed ---
  std::vector<Receipt> receiptsToday();
  std::optional<CashSession> openSessionOf(const std::string& userId);
  std::vector<StaffUser> authorisers(const std::string& permissionKey);
  std::set<std::string> unpaidVisits(const std::vector<std::string>& visitIds);
  std::vector<Visit> visitsOf(const std::string& patientId);
  std::vector<Receipt> receiptsOf(const std::string& patientId);
  std::vector<Refund> refundsOf(const std::string& patientId);
  std::vector<PatientSummary> searchPatients(const std::string& text);
  std::vector<OutstandingItem> outstandingItems(const std::string& patientId);
  std::vector<Deposit> depositsOf(const std::string& patientId);
  std::vector<CatalogService> services();
  std::map<std::string, std::int64_t> pricesFor(const std::optional<std::string>& visitId);
  std::optional<PatientSummary> patient(const std::string& patientId);
  // The patients' full names in the ids' places, absent where one is not
  // registered here: one read however many ids there are.
  std::vector<std::optional<std::string>> patientNames(const std::vector<std::string>& patientIds);
  std::optional<std::string> lockedThrough();
  std::vector<CashSession> openSessions();
  std::vector<Lodgement> lodgements();
  std::optional<Receipt> receipt(const std::string& receiptId);
  std::vector<StatementEntry> statement(const std::string& patientId);
  std::vector<AccountLine> accountLines(const std::string& accountCode);
  // What is left of a deposit; 0 while closed.
  std::int64_t depositBalance(const std::string& depositId);

  // --- Reads that refuse while the database is closed ---
  MissingNumberReport missingNumbers();
  std::int64_t provisionalReceiptCount();
  std::int64_t expectedCash(const std::string& sessionId);
  PatientAccount account(const std::string& patientId);
  CashUpReport cashUpForDay(Instant day);
  TrialBalanceReport trialBalance();
  DrillDown drillHistory(const std::string& title, const std::string& aggregateType, const std::string& aggregateId);
  DrillDown drillEvents(const std::string& title, const std::vector<std::string>& eventIds);

  // --- Writes, as the signed-in staff member ---
  std::string openSession(std::int64_t floatKobo);
  void closeSession(const std::string& sessionId, std::int64_t declaredKobo, const std::optional<std::string>& notes);
  IssuedReceipt takePayment(const std::string& patientId, const std::optional<std::vector<Allocation>>& allocations,
                            std::int64_t amountKobo, const std::string& method,
                            const std::optional<std::string>& reference);
  void payFromWallet(const std::string& patientId, const std::optional<std::vector<Allocation>>& allocations,
                     std::int64_t amountKobo);
  IssuedReceipt takeDeposit(const std::string& patientId, std::int64_t amountKobo, const std::string& method,
                            const std::optional<std::string>& reference);
  void drawDeposit(const std::string& depositId, std::int64_t amountKobo, const std::string& chargeId);
  // The PIN confirms an authoriser other than the signed-in staff member.
  Task<void> voidReceipt(std::string receiptId, std::string authoriser, std::string reason,
                         std::optional<std::string> authoriserPin = std::nullopt);
  Task<void> refund(std::string patientId, std::int64_t amountKobo, std::string authoriser, std::string method,
                    std::string reason, std::optional<std::string> receiptId,
                    std::optional<std::string> authoriserPin = std::nullopt);
  RaisedCharge raiseCharge(const std::string& visitId, const std::string& serviceId,
                           const std::optional<std::string>& description, std::int64_t quantity);
  RaisedCharge raiseAccountCharge(const std::string& patientId, const std::string& serviceId,
                                  const std::optional<std::string>& description, std::int64_t quantity);
  DiscountOutcome applyDiscount(const std::string& chargeId, std::int64_t amountKobo, const std::string& reason);
  void cancelCharge(const std::string& chargeId, const std::string& reason);
  void lodge(std::int64_t amountKobo, const std::string& bank, const std::optional<std::string>& reference,
             const std::optional<std::string>& sessionId);

 signals:
  // Once per turn of the loop, however many notices the host gave.
  void changed();

 private:
  BillingService& billingOrRefuse() const;
  Actor actor() const;
  // The write step: the database first, then who is signed in, then the
  // call, then the refresh every listener repaints on.
  template <class F>
  auto write(F&& call) {
    BillingService& s = billingOrRefuse();
    const Actor who = actor();
    return writeAndRefresh(host_, s, who, std::forward<F>(call));
  }
  BillingService* billing() const { return host_.services().billing.get(); }
  Ledger* ledger() const { return host_.services().ledger.get(); }

  EngineHost& host_;
  EngineLoop& loop_;
  HostChanges changes_;
};

}  // namespace morvanta::billing
