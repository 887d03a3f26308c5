#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "auth/engine_local_auth.h"
#include "core/money.h"
#include "billing/billing_account.h"
#include "billing/billing_cashup.h"
#include "billing/billing_receipt_numbers.h"
#include "billing/billing_refused.h"
#include "billing/billing_rows.h"
#include "claims/claim_line.h"
#include "control_plane/control_plane.h"
#include "core/json.h"
#include "core/task.h"
#include "core/types.h"
#include "db/engine_database.h"
#include "events/event_store.h"
#include "ids/ulid.h"
#include "ledger/ledger.h"
#include "numbering/number_blocks.h"

namespace morvanta::inline billing {

// A charge with the claim line that claims it, if any.
struct SchemeCharge {
  Charge charge;
  std::optional<ClaimLine> claim;
};

// How a payment is set against charges.
struct PaymentOptions {
  // Absent: oldest first. Empty: the whole payment stays unallocated.
  std::optional<std::vector<Allocation>> allocations = std::nullopt;
  std::optional<std::string> visitId = std::nullopt;
};

struct RefundOptions {
  std::optional<std::string> refundId = std::nullopt;  // the caller's own id
  // The authoriser's PIN, needed when the authoriser is not the actor.
  std::optional<std::string> authoriserPin = std::nullopt;
};

// Every movement of a patient's money. Each operation checks, looks up and
// writes inside one transaction (joining the caller's), so a refusal leaves
// nothing behind and no race slips between a check and its write.
class BillingService {
 public:
  using Now = std::function<Instant()>;
  // Checks a staff member's PIN on this device (its wrong-PIN count and lock included).
  using PinCheck = std::function<Task<AuthResult>(std::string pin, std::string userId)>;

  BillingService(EngineDatabase& db, EventStore& events, NumberBlockStore& numberBlocks, Ledger& ledger,
                 ControlPlane& controlPlane, UlidGenerator ids, Now now, std::string deviceId);

  // Takes the discount threshold and the facility's UTC offset (handed on to
  // the ledger); values of the wrong kind are ignored.
  void applySettings(const Json& settings);
  void setPinCheck(PinCheck check) { pinCheck_ = std::move(check); }
  int utcOffsetMinutes() const { return utcOffsetMinutes_; }
  std::int64_t discountAuthorisationThresholdKobo() const { return discountAuthorisationThresholdKobo_; }

  // Null for null or blank; else the trimmed text.
  static std::optional<std::string> blank(const std::optional<std::string>& text);
  // Refuses an amount of money that is not more than zero.
  static void requireAmount(std::int64_t amountKobo);
  // Refuses an amount past the one bound every amount keeps, naming the field.
  static void requireBounded(std::int64_t kobo, const std::string& field);
  // The UTC instant at which the facility's local day of `at` begins.
  std::string startOfLocalDay(Instant at) const;
  // That day's start and the next day's, as texts to compare times of record with.
  std::pair<std::string, std::string> localDayBounds(Instant at) const;
  // Now, moved by the offset so that its calendar fields read as local time.
  Instant localNow() const;

  // The staff who may be named as authorising `permissionKey`, by name.
  std::vector<StaffUser> authorisersFor(std::string_view permissionKey);
  // Refuses unless the user is active staff whose roles grant the key; `what`
  // names what is authorised ("a void", "a refund").
  void requireAuthoriser(std::string_view userId, std::string_view permissionKey, std::string_view what);
  // The system actor may name "system" without a staff look-up.
  static bool systemAuthorised(std::string_view authoriser, const Actor& actor);

  // --- Charges and prices ---
  RaisedCharge raiseChargeFor(const Actor& actor, const std::optional<std::string>& description,
                              const std::string& patientId, const std::string& serviceId,
                              const std::optional<std::string>& tariffScheduleId,
                              const std::optional<std::string>& visitId, std::int64_t quantity = 1,
                              const std::optional<std::string>& causationId = std::nullopt,
                              const std::optional<std::string>& chargeId = std::nullopt);
  RaisedCharge raiseCharge(const std::string& visitId, const std::string& serviceId, const Actor& actor,
                           std::int64_t quantity = 1, const std::optional<std::string>& description = std::nullopt,
                           const std::optional<std::string>& causationId = std::nullopt);
  RaisedCharge raiseAccountCharge(const std::string& patientId, const std::string& serviceId, const Actor& actor,
                                  const std::optional<std::string>& description, std::int64_t quantity);
  std::vector<EventEnvelope> cancelCharge(const std::string& chargeId, const Actor& actor, const std::string& reason,
                                          bool releasePayment = false);
  std::vector<EventEnvelope> recordOpeningBalance(const std::string& patientId, std::int64_t amountKobo,
                                                  const std::string& asAt, const std::optional<std::string>& source);

  std::optional<Charge> charge(std::string_view chargeId);
  Charge requireCharge(std::string_view chargeId);
  std::vector<Charge> chargesOf(std::string_view visitId);
  // Those of the charges named that are cancelled; one not here is not.
  std::set<std::string> cancelledAmong(const std::vector<std::string>& chargeIds);
  std::map<std::string, std::int64_t> pricesFor(const std::optional<std::string>& visitId);
  std::vector<SchemeCharge> withScheme(std::string_view patientId);
  std::set<std::string> schemeScheduleIds();
  std::optional<std::string> kindOf(const std::optional<std::string>& scheduleId);
  std::optional<TariffSchedule> schedule(std::string_view scheduleId);
  std::optional<std::string> selfPayScheduleId();

  // --- Amounts owed ---
  OutstandingItem item(const Charge& charge);
  // The patient's open charges (of the visit, when given) that the patient
  // pays, oldest first; scheme charges are the scheme's.
  std::vector<OutstandingItem> outstandingItems(std::string_view patientId,
                                                const std::optional<std::string>& visitId = std::nullopt);
  // Spends the amount over the items in their order.
  // The outstanding items of a slice of patients (at most a few hundred),
  // by patient, then in the order each patient owes them.
  // Each is handed over as it is read, for the caller to keep.
  void eachOutstandingItemOf(const std::vector<std::string>& patientIds,
                             const std::function<void(OutstandingItem&&)>& each);
  // The same items' patient, raising, raising event and charge, read from
  // an index alone: a statement bound and ready to step, its columns in that
  // order.
  Statement openChargesOf(const std::vector<std::string>& patientIds);
  static std::vector<Allocation> oldestFirst(const std::vector<OutstandingItem>& items, std::int64_t amountKobo);
  // Those of the visits that still owe a pay-before-service charge.
  std::set<std::string> unpaidVisits(const std::vector<std::string>& visitIds);

  // --- Cash sessions ---
  EventEnvelope openSession(const Actor& actor, std::int64_t floatKobo);
  // The cashier's open session; of two (opened apart), the one opened last.
  std::optional<CashSession> openSessionOf(std::string_view userId);
  // The actor's open session; refuses when `required` and none is open.
  std::optional<CashSession> sessionFor(const Actor& actor, bool required);
  // Placeholders included.
  std::optional<CashSession> session(std::string_view sessionId);
  CashSession requireSession(std::string_view sessionId);
  std::vector<CashSession> openSessions();
  // The sessions opened on the facility's local day of `at`.
  std::vector<CashSession> sessionsOn(Instant at);

  // --- Taking payment ---
  IssuedReceipt takePayment(const std::string& patientId, const Actor& actor, std::int64_t amountKobo,
                            const std::string& method, const std::optional<std::string>& reference,
                            const PaymentOptions& options = {});
  std::optional<Receipt> receipt(std::string_view receiptId);
  Receipt requireReceipt(std::string_view receiptId);

  // --- Payment notices ---
  // The allocations of charges whose service belongs to the module's department.
  std::vector<Allocation> moduleAllocations(const std::vector<Allocation>& allocations, std::string_view module);
  std::vector<Allocation> pharmacyAllocations(const std::vector<Allocation>& allocations);
  // The allocations of charges for a service that a procedure names.
  std::vector<Allocation> theatreAllocations(const std::vector<Allocation>& allocations);
  std::optional<EventEnvelope> moduleNotice(std::string_view module, const std::string& eventType,
                                            const std::string& receiptId,
                                            const std::optional<std::string>& receiptNumber,
                                            const std::vector<Allocation>& allocations, const Actor& actor,
                                            const std::string& causationId);
  std::optional<EventEnvelope> pharmacyNotice(const std::string& receiptId,
                                              const std::optional<std::string>& receiptNumber,
                                              const std::vector<Allocation>& allocations, const Actor& actor,
                                              const std::string& causationId);
  std::optional<EventEnvelope> theatreNotice(const std::string& receiptId,
                                             const std::optional<std::string>& receiptNumber,
                                             const std::vector<Allocation>& allocations, const Actor& actor,
                                             const std::string& causationId);
  // "patient.card_paid" for each card whose fee the allocations leave fully paid.
  std::vector<EventEnvelope> cardNotices(const std::string& receiptId, const std::vector<Allocation>& allocations,
                                         const Actor& actor, const std::string& causationId);
  std::vector<ReceiptAllocation> allocationsOf(std::string_view receiptId);

  // --- Deposits and the wallet ---
  IssuedReceipt takeDeposit(const std::string& patientId, const Actor& actor, std::int64_t amountKobo,
                            const std::string& method, const std::optional<std::string>& reference);
  std::vector<EventEnvelope> drawDeposit(const std::string& depositId, const Actor& actor, std::int64_t amountKobo,
                                         const std::string& chargeId);
  // Absent allocations: oldest first. Each charge is paid from the oldest deposits first.
  std::vector<EventEnvelope> payFromWallet(const std::string& patientId, const Actor& actor,
                                           const std::optional<std::vector<Allocation>>& allocations,
                                           std::int64_t amountKobo);
  std::int64_t walletBalance(std::string_view patientId);
  std::int64_t depositBalance(std::string_view depositId);
  // Newest first.
  std::vector<Deposit> depositsOf(std::string_view patientId);

  // --- Refunds and voids ---
  Task<std::vector<EventEnvelope>> refund(std::string patientId, Actor actor, std::int64_t amountKobo,
                                          std::string authorisedBy, std::string method, std::string reason,
                                          std::optional<std::string> receiptId, RefundOptions options = {});
  // Newest first.
  std::vector<Refund> refundsOf(std::string_view patientId);
  // Units that came back on a paid charge: their share at the charge's unit
  // price becomes credit on the patient's account, at most what was paid on
  // the charge less its earlier credits. Nothing is written when that is
  // nothing; else the credit's event and its journal.
  std::vector<EventEnvelope> creditReturnedUnits(const std::string& chargeId, std::int64_t units,
                                                 const std::string& creditId, const std::string& reason,
                                                 const Actor& actor, const std::optional<std::string>& causationId);
  Task<std::vector<EventEnvelope>> voidReceipt(std::string receiptId, Actor actor, std::string authorisedBy,
                                               std::string reason,
                                               std::optional<std::string> authoriserPin = std::nullopt);
  // The same two without a PIN to wait for, so that they may run inside a
  // caller's transaction: the authoriser is the actor, or "system" for the
  // system actor; anyone else is refused.
  std::vector<EventEnvelope> refundNow(const std::string& patientId, const Actor& actor, std::int64_t amountKobo,
                                       const std::string& authorisedBy, const std::string& method,
                                       const std::string& reason, const std::optional<std::string>& receiptId,
                                       const std::optional<std::string>& refundId = std::nullopt);
  std::vector<EventEnvelope> voidReceiptNow(const std::string& receiptId, const Actor& actor,
                                            const std::string& authorisedBy, const std::string& reason);
  // --- Discounts ---
  // Up to the threshold (judged on the charge's discounts of the local day
  // together) it counts at once with its journal; above it, it waits.
  std::vector<EventEnvelope> applyDiscount(const std::string& chargeId, const Actor& actor, std::int64_t amountKobo,
                                           const std::string& reason);
  std::vector<Discount> pendingDiscounts();
  std::vector<Discount> discountsOf(std::string_view chargeId);
  // The journal of a discount that counts, then the department notices of
  // its amount; nothing when the discount already has its journal.
  std::vector<EventEnvelope> discountJournal(const std::string& discountId, std::int64_t amountKobo,
                                             const std::optional<std::string>& scheduleKind, const Charge& charge,
                                             const std::string& causationId, const Actor& actor);

  // --- Corrections of the books ---
  // Journals what arrived by sync without one: discounts the portal
  // authorised, charges a package replaced, shortfalls billed to patients.
  // Once per source, so a second run (or a second hub) posts nothing new.
  std::vector<EventEnvelope> correctBooks();

  // --- Patient account and statement ---
  PatientAccount account(std::string_view patientId);
  // The accounts of many patients, each exactly as `account` gives it, in
  // the order of the ids, read in a few queries for every 500 patients.
  std::vector<PatientAccount> accounts(const std::vector<std::string>& patientIds);
  // What revenue needs of a discount: its amount, whether it is authorised,
  // and the event behind it (the authorising one, else the applying one).
  struct EarnedDiscount {
    std::string discountId;
    std::string appliedAt;
    std::int64_t amountKobo = 0;
    bool authorised = false;
    std::string eventId;
  };
  // What revenue needs of a charge.
  struct EarnedCharge {
    std::string chargeId;
    std::string serviceId;
    std::int64_t priceKobo = 0;
    std::int64_t quantity = 1;
    std::string raisedEventId;
    std::vector<EarnedDiscount> discounts;  // those with an applied time, in order of applying
  };
  // Hands `each` the open charges with a service raised at or after `start`
  // and before `end` (stored time stamps), in order of raising, with their
  // discounts. The charge handed over is reused for the next one.
  void eachOpenChargeRaised(const std::string& start, const std::string& end,
                            const std::function<void(const EarnedCharge&)>& each);
  // Every patient holding an open charge with a raised time, sorted.
  std::vector<std::string> patientsWithOpenCharges();
  // Those of them whose account can show a balance owed: a charge still
  // owed on, or credit that may be below nothing. Sorted.
  std::vector<std::string> patientsWhoMayOwe();
  // Those same patients with their accounts as the outstanding balances weigh
  // them: what each charge owes is read from the kept list of owed charges,
  // not summed from what paid it, and the list is read once for both.
  OwedAccounts owedAccountsOfWhoMayOwe();
  std::vector<StatementEntry> statement(std::string_view patientId);
  std::vector<Receipt> receiptsOf(std::string_view patientId);
  std::vector<Receipt> receiptsToday();

  // --- Lodgements and cash-up ---
  std::vector<EventEnvelope> lodge(const Actor& actor, std::int64_t amountKobo, const std::string& bank,
                                   const std::optional<std::string>& reference,
                                   const std::optional<std::string>& sessionId);
  // The newest 200.
  std::vector<Lodgement> lodgements();
  // Float plus cash receipts, less cash refunds and lodgements; may be negative.
  std::int64_t expectedCash(std::string_view sessionId);
  // The same of a session already read.
  std::int64_t expectedCash(const CashSession& session);
  // What passed through the tills over a report's days, each kind by its own
  // time at or after `start` and before `end` (stored time stamps): issued
  // receipts by issue, refunds by payment, deposits by taking, lodgements by
  // lodging, and the sessions opened, in order of opening.
  struct CashMovements {
    std::vector<Receipt> receipts;
    std::vector<Refund> refunds;
    std::vector<Deposit> deposits;
    std::vector<Lodgement> lodgements;
    std::vector<CashSession> sessions;
  };
  CashMovements cashBetween(const std::string& start, const std::string& end);
  std::vector<EventEnvelope> closeSession(const std::string& sessionId, const Actor& actor,
                                          std::int64_t declaredKobo, const std::optional<std::string>& notes);
  CashUp cashUp(std::string_view sessionId);
  CashUpReport cashUpForDay(Instant at);

  // --- Receipt-number continuity ---
  MissingNumberReport missingNumbers();
  // How many receipts the report lists as provisional, counted without it.
  std::int64_t provisionalReceiptCount();
  // Gives this device's provisional receipts real numbers, oldest first, one
  // transaction each; how many were numbered.
  int backfillProvisional(const Actor& actor);
  // The number after the text's last hyphen, when the text ends in digits.
  static std::optional<std::int64_t> valueOf(std::string_view receiptNumber);

  // --- Print audit and event look-ups ---
  EventEnvelope recordPrint(const Actor& actor, const std::string& documentType, const std::string& printer,
                            const std::string& subjectId, const std::string& subjectType);
  std::vector<EventEnvelope> history(std::string_view aggregateType, std::string_view aggregateId);
  // By time of record, then device sequence; unknown ids are left out.
  std::vector<EventEnvelope> eventsById(const std::vector<std::string>& eventIds);

 private:
  // The kept list's charges that the patient pays (none under an HMO or
  // NHIA schedule): patient, charge and what it owes, by patient, then by
  // charge, from the list's patient index alone. Bound and ready to step.
  Statement keptOwingByPatient();
  // The patients `listed` (sorted, each once) and those who hold an open
  // charge with credit that may be below nothing, sorted.
  std::vector<std::string> withCreditBelowNothing(std::vector<std::string> listed);
  struct PatientRow {
    std::string patientId;
    std::string registeredAt;
    std::string status;
    std::optional<std::string> mergedInto;
  };
  struct VisitRow {
    std::string visitId;
    std::string patientId;
    std::string status;
    std::optional<std::string> tariffScheduleId;
    std::string openedAt;
  };
  PatientRow patient(std::string_view patientId);
  VisitRow visit(std::string_view visitId);
  static bool bySystem(const Actor& actor) { return actor.userId == "system"; }
  // The receivable a charge is owed on, by the kind of its tariff schedule.
  static std::string receivableFor(const std::optional<std::string>& kind);
  // Whether the user's roles grant the key, as the screens decide it.
  bool grants(const StaffUser& user, std::string_view permissionKey);

  // Items of the raised charges that match `where` (over `charges c`), with
  // the sums of each charge gathered in the same query; room is made for
  // `expected` of them at once.
  std::vector<OutstandingItem> itemsWhere(const std::string& where, const std::vector<std::string>& params,
                                          const std::string& orderBy = "c.raised_at, c.charge_id",
                                          std::size_t expected = 0);
  void eachItemWhere(const std::string& where, const std::vector<std::string>& params, const std::string& orderBy,
                     const std::function<void(OutstandingItem&&)>& each);
  // The ids the notices of a payment name: the receipt's, or on a draw-down
  // one of each department's own and the (first) deposit drawn. No card id:
  // no card notice (a discount's, as a card's paid state counts receipts).
  struct NoticeIds {
    std::string pharmacy, lab, radiology, theatre;
    std::optional<std::string> card;
  };
  // Fresh department ids, drawn in the notices' order, and the card's.
  NoticeIds drawDownIds(const std::string& depositId);
  // The recorded notices of a payment in their order: pharmacy, laboratory,
  // radiology, theatre, then the cards.
  std::vector<EventEnvelope> paymentNotices(const NoticeIds& ids,
                                            const std::optional<std::string>& receiptNumber,
                                            const std::vector<Allocation>& allocations, const Actor& actor,
                                            const std::string& causationId);
  std::optional<EventEnvelope> notice(const std::string& eventType, const std::string& receiptId,
                                      const std::optional<std::string>& receiptNumber,
                                      const std::vector<Allocation>& kept, const Actor& actor,
                                      const std::string& causationId);
  struct Card {
    std::string cardId, patientId, chargeId;
  };
  std::vector<Card> cardsOf(const std::vector<Allocation>& allocations);
  EventEnvelope cardEvent(const std::string& eventType, const Card& card, const std::string& receiptId,
                          const Actor& actor, const std::string& causationId);
  // "patient.card_payment_reversed" for every card the allocations paid into.
  std::vector<EventEnvelope> cardReversals(const std::string& receiptId, const std::vector<Allocation>& allocations,
                                           const Actor& actor, const std::string& causationId);
  Deposit deposit(std::string_view depositId);
  std::int64_t drawnFrom(std::string_view depositId);
  std::int64_t refundedFrom(const Deposit& deposit);
  std::int64_t balanceOf(const Deposit& deposit);
  // One draw-down with its checks and journal, without notices: a wallet
  // payment writes one set for all of its draws.
  std::vector<EventEnvelope> drawOne(const std::string& depositId, const Actor& actor, std::int64_t amountKobo,
                                     const std::string& chargeId);
  std::optional<Deposit> depositOfReceipt(std::string_view receiptId);
  // Money on ordinary receipts not spent on open charges, less what was refunded of it.
  std::int64_t creditOnAccount(std::string_view patientId);
  // What an issued ordinary receipt adds to that credit: its unallocated
  // part and what it paid on charges since cancelled or replaced.
  std::int64_t creditOf(const Receipt& receipt);
  // The checks before a refund or void is written; the trimmed authoriser,
  // and the trimmed reason in `why`.
  std::string checkRefund(const Actor& actor, std::int64_t amountKobo, const std::string& authorisedBy,
                          const std::string& method, const std::string& reason, std::string& why);
  std::string checkVoid(const Actor& actor, const std::string& authorisedBy, const std::string& reason,
                        std::string& why);
  static bool needsPin(const std::string& authoriser, const Actor& actor);
  static void refusePinless(const std::string& authoriser, const Actor& actor);
  // Their writes, in one transaction (joining the caller's).
  std::vector<EventEnvelope> writeRefund(const std::string& patientId, const Actor& actor, std::int64_t amountKobo,
                                         const std::string& authoriser, const std::string& method,
                                         const std::string& why, const std::optional<std::string>& receiptId,
                                         const std::optional<std::string>& refundId);
  std::vector<EventEnvelope> writeVoid(const std::string& receiptId, const Actor& actor,
                                       const std::string& authoriser, const std::string& why);
  // Refuses unless the authoriser is the actor or confirms with a right PIN.
  Task<void> confirmAuthoriser(std::string authoriser, Actor actor, std::optional<std::string> pin);
  // The journal that raised the charge, under the source of its raising event.
  std::optional<Journal> raisingJournal(const Charge& charge);
  // Reverses the journals of the charge's discounts; appends them to `out`.
  void reverseDiscountJournals(const Charge& charge, const Actor& actor, const std::string& causationId,
                               const std::string& reason, std::vector<EventEnvelope>& out);

  EngineDatabase& db_;
  EventStore& events_;
  NumberBlockStore& numberBlocks_;
  Ledger& ledger_;
  ControlPlane& controlPlane_;
  UlidGenerator ids_;
  Now now_;
  std::string deviceId_;
  int utcOffsetMinutes_ = 60;
  std::int64_t discountAuthorisationThresholdKobo_ = 500000;
  PinCheck pinCheck_;
};

}  // namespace morvanta::billing
