#pragma once

// The pharmacy's engine service: the prescription queue, pricing behind the
// payment gate, and the read side of the stores (levels, expiry, histories).
// It reads the pharmacy tables and appends events; the pharmacy projector
// folds them back. Days are the facility's, at its offset from UTC, never
// the machine's zone.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "billing/billing_service.h"
#include "control_plane/control_plane.h"
#include "core/errors.h"
#include "db/engine_database.h"
#include "events/event_store.h"
#include "core/task.h"
#include "ids/ulid.h"
#include "pharmacy/payment_state.h"
#include "pharmacy/pharmacy_rows.h"

namespace morvanta::inline pharmacy {

class PharmacyRefused : public Refused {
 public:
  explicit PharmacyRefused(const std::string& message, Fields fields = {}) : Refused(message, std::move(fields)) {}
};

struct PrescriptionItem {
  Prescription prescription;
  std::string patientName;
  std::optional<std::string> hospitalNumber;
  std::string prescriberName;
  PaymentState paymentState = PaymentState::notPriced;
  std::int64_t paidKobo = 0;
  std::int64_t dueKobo = 0;
  std::optional<CatalogDrug> prescribedDrug;
  std::optional<CatalogDrug> pricedDrug;
};

struct PrescriptionPayment {
  PaymentState state = PaymentState::notPriced;
  std::int64_t paidKobo = 0;
  std::int64_t dueKobo = 0;
  bool operator==(const PrescriptionPayment&) const = default;
};

// One batch's stock in one store; zero and below included.
struct BatchLevel {
  StockBatch batch;
  std::string storeId;
  std::int64_t quantity = 0;
};

struct StockLevel {
  CatalogDrug drug;
  std::map<std::string, std::int64_t> byStore;
  std::int64_t valueKobo = 0;              // stock above zero at cost, expired included
  std::optional<std::string> nextExpiry;  // the earliest in-date expiry with stock
  std::int64_t expiredQuantity = 0;

  std::int64_t total() const;
  // A reorder level of 0 never makes a drug low.
  bool low() const;
};

struct ExpiryLists {
  std::vector<BatchLevel> expired;   // by expiry
  std::vector<BatchLevel> expiring;  // today to 90 days ahead, by expiry
};

// One batch and the units taken from it, for a dispense or a move.
struct BatchPick {
  std::string batchId;
  std::int64_t quantity = 0;
  bool operator==(const BatchPick&) const = default;
};

// What a store holds in date of a drug, and the batches that expire first.
struct StockPlan {
  std::int64_t available = 0;
  std::vector<BatchPick> picks;
};

// A hand-over as the dispense dialog asks for it. Empty picks take the plan.
struct DispenseRequest {
  std::optional<std::vector<BatchPick>> picks;
  std::optional<std::string> fefoOverrideReason;
  std::optional<std::string> notes;
  std::optional<std::string> paymentOverrideReason;
  std::int64_t quantity = 0;
  std::string storeId;
  std::optional<std::string> witnessPin;
  std::optional<std::string> witnessUserId;
};

// One line of a delivery as typed: the expiry is expected as "YYYY-MM-DD".
struct ReceiptLine {
  std::string drugId;
  std::string batchNumber;
  std::string expiresOn;
  std::int64_t quantity = 0;
  std::int64_t unitCostKobo = 0;
};

// One batch of a count, with what the store was expected to hold of it:
// none while the line is uncounted, or for its counter in a blind count.
struct CountLine {
  StockCountLine line;
  std::optional<StockBatch> batch;
  std::optional<CatalogDrug> drug;
  std::optional<std::int64_t> expectedQuantity;
};

struct PharmacyAlerts {
  std::vector<StockLevel> lowStock;
  std::vector<BatchLevel> expiring;
  std::vector<BatchLevel> expired;
  std::int64_t waitingPrescriptions = 0;
};

class PharmacyService {
 public:
  using TimeFunction = std::function<Instant()>;

  static constexpr std::size_t kQueueMost = 300;
  static constexpr std::size_t kDocumentsMost = 200;
  static constexpr std::size_t kDispensesMost = 500;
  static constexpr std::size_t kCountsMost = 50;

  PharmacyService(EngineDatabase& db, EventStore& events, BillingService& billing, ControlPlane& controlPlane,
                  UlidGenerator ids, TimeFunction correctedNow, BillingService::PinCheck pinCheck = {},
                  int utcOffsetMinutes = 60);

  void setUtcOffsetMinutes(int minutes) { utcOffsetMinutes_ = minutes; }
  int utcOffsetMinutes() const { return utcOffsetMinutes_; }

  // --- Local days ---

  // UTC shifted by the facility's offset: its calendar fields read as the
  // facility's wall clock.
  Instant localNow() const;
  std::string localDay() const;
  // Raises FormatError for a day that is not a real "YYYY-MM-DD".
  std::string dayStartUtc(const std::optional<std::string>& day = std::nullopt) const;
  // 0 on the expiry day, 1 the day before; FormatError for a bad expiry.
  std::int64_t daysToExpiry(const StockBatch& batch) const;

  // --- Prescriptions, pricing and the payment gate ---

  // "open", "today" or anything else for all: the 300 newest.
  std::vector<PrescriptionItem> queue(const std::string& filter);
  // None when no row has the id; a placeholder comes back as it is.
  std::optional<PrescriptionItem> prescription(const std::string& prescriptionId);
  PrescriptionItem item(const Prescription& row);
  PrescriptionPayment payment(const Prescription& row);
  // What the receipts not voided paid towards the charge.
  std::int64_t paidTowards(const std::string& chargeId);
  std::optional<std::string> selfPaySchedule();
  // The old charge's cancellation, "dispense.priced", the new charge.
  std::vector<EventEnvelope> price(const std::string& prescriptionId, const Actor& actor, const std::string& drugId,
                                   std::int64_t quantity, const std::optional<std::string>& substituteReason);
  // An active member of staff whose roles grant the key (or its module's ".*").
  void requirePermission(const std::string& userId, const std::string& permissionKey, const std::string& verbPhrase);

  // --- Stock levels, expiry and histories ---

  std::vector<BatchLevel> batchLevels(const std::optional<std::string>& drugId = std::nullopt,
                                      const std::optional<std::string>& storeId = std::nullopt);
  std::vector<StockLevel> stockLevels(const std::optional<std::string>& storeId = std::nullopt);
  ExpiryLists expiry();
  PharmacyAlerts alerts();
  std::vector<StockDocument> documents();
  // Newest first; `from` and `to` are local days, both included.
  std::vector<Dispense> dispensingHistory(const std::optional<std::string>& from = std::nullopt,
                                          const std::optional<std::string>& to = std::nullopt);
  std::vector<StockCount> counts();

  // --- Dispensing and returns ---

  // In-date batches with stock, by expiry, then receipt, then batch id.
  StockPlan plan(const std::string& drugId, std::int64_t quantity, const std::string& storeId);
  // The same batches with the same units, in any order.
  static bool samePicks(const std::vector<BatchPick>& chosen, const std::vector<BatchPick>& planned);
  // The witness's PIN is awaited between the first checks and the append,
  // which runs every check again. Answers "dispense.recorded".
  Task<EventEnvelope> dispense(std::string prescriptionId, Actor actor, DispenseRequest request);
  // Takes units back, the last line first, into the store they left.
  EventEnvelope returnToStock(const std::string& dispenseId, const Actor& actor, std::int64_t quantity,
                              const std::string& reason);

  // --- Receiving, transfers and write-offs ---

  EventEnvelope receive(const Actor& actor, const std::string& storeId, const std::optional<std::string>& supplierId,
                        const std::optional<std::string>& supplierInvoice, const std::optional<std::string>& notes,
                        const std::vector<ReceiptLine>& lines);
  EventEnvelope transfer(const Actor& actor, const std::string& drugId, const std::string& fromStoreId,
                         const std::string& toStoreId, std::int64_t quantity, const std::optional<std::string>& reason);
  // An authoriser other than the actor confirms with their PIN.
  Task<EventEnvelope> writeOff(Actor actor, std::string authorisedBy, std::string batchId, std::string storeId,
                               std::string kind, std::int64_t quantity, std::string reason,
                               std::optional<std::string> authoriserPin = std::nullopt);
  // --- Stock counts ---

  // The snapshot holds every batch of the store whose level is not zero.
  EventEnvelope openCount(const Actor& actor, bool blind, const std::string& storeId);
  // Sorted by drug label, then expiry; empty when the count is not here.
  std::vector<CountLine> countLines(const std::string& countId, bool forCounter = false);
  EventEnvelope recordCount(const std::string& countId, const std::map<std::string, std::int64_t>& counted,
                            const Actor& actor);
  // Adjusts every line to its count, signed by someone who counted none.
  EventEnvelope signOff(const std::string& countId, const Actor& actor,
                        const std::map<std::string, std::string>& explanations);
  EventEnvelope abandonCount(const std::string& countId, const Actor& actor, const std::string& reason);
  // The batch's stock in the store from the movements that happened by then.
  std::int64_t onHandAt(const std::string& storeId, const std::string& batchId, const std::string& at);
  StockCount requireOpenCount(const std::string& countId);

  // The "theatre.supplies_moved" notices of an operation: the source's "out",
  // then the destination's "in", for stores of kind "theatre" only.
  std::vector<NewEvent> theatreNotices(const std::string& operationId, const Actor& actor,
                                       const std::vector<Json>& lines,
                                       const std::optional<std::string>& fromStoreId,
                                       const std::optional<std::string>& toStoreId);

 private:
  // What a dispense found before it asks for the witness's PIN.
  struct DispenseChecked {
    Prescription prescription;
    CatalogDrug drug;
    Store store;
    std::int64_t remaining = 0;
    std::optional<std::string> paymentOverrideReason;
    std::optional<std::string> witness;  // a controlled drug's, trimmed
  };
  DispenseChecked checkDispense(const std::string& prescriptionId, const Actor& actor,
                                const DispenseRequest& request);
  EventEnvelope recordDispense(const std::string& prescriptionId, const Actor& actor, const DispenseRequest& request);
  void checkWriteOff(const std::string& authorisedBy, const std::string& kind,
                     const std::string& reason);
  EventEnvelope recordWriteOff(const Actor& actor, const std::string& authorisedBy, const std::string& batchId,
                               const std::string& storeId, const std::string& kind, std::int64_t quantity,
                               const std::string& reason);
  // Past its expiry day by the facility's date, or with no readable expiry.
  static bool expiredOn(const StockBatch& batch, const std::string& today);
  static NewEvent newEvent(std::string type, std::string aggregateType, std::string aggregateId, Json payload,
                           std::optional<std::string> correlationId = std::nullopt);
  // The notices, then the operation's own event, in one append; answers the last.
  EventEnvelope appendWithNotices(std::vector<NewEvent> notices, NewEvent event, const Actor& actor);

  // Catalogue rows read once for a list, however many rows share them.
  struct Lookups {
    std::map<std::string, std::optional<CatalogDrug>> drugs;
    std::map<std::string, std::optional<CatalogService>> services;
    std::map<std::string, std::optional<TariffSchedule>> schedules;
  };
  const std::optional<CatalogDrug>& drugIn(Lookups& lookups, const std::string& drugId);
  std::vector<PrescriptionItem> items(std::vector<Prescription> rows);
  PrescriptionPayment paymentWith(const Prescription& row, Lookups& lookups,
                                  const std::function<std::int64_t(const std::string&)>& paid);
  std::map<std::string, std::int64_t> paidTowardsAll(const std::vector<std::string>& chargeIds);
  // Every store's levels as the lists by drug and by expiry need them, read
  // on one day: each drug's kept sums by expiry in each store, and the
  // expiry lists with their whole batches.
  struct LevelRows {
    struct DrugSum {
      std::string drugId;
      std::string storeId;
      std::string expiresOn;
      std::int64_t quantity = 0;
      bool nonzero = false;  // some level not at zero
      bool held = false;     // some level above zero
      std::int64_t heldQuantity = 0;
      std::int64_t heldValueKobo = 0;
      bool expired = false;  // out of date on the day read
    };
    std::string day;
    std::vector<DrugSum> sums;  // in (drug, store, expiry) order
    ExpiryLists lists;
  };
  LevelRows readLevelRows(const std::string& today);
  // One store's, or every store's.
  std::vector<StockLevel> stockLevelsFrom(const LevelRows& rows, const std::optional<std::string>& storeId);
  std::vector<BatchLevel> sumBatchLevels(const std::optional<std::string>& drugId,
                                         const std::optional<std::string>& storeId);

  // What this connection has written and what the others have committed.
  using Written = std::pair<std::int64_t, std::int64_t>;
  // None inside a transaction.
  std::optional<Written> writtenSoFar();
  // Every store's levels for the lists, shared with the last look on the
  // same day while nothing has been written since.
  std::shared_ptr<const LevelRows> everyLevelRow();
  // The same by drug, shared with the last look on the same rows.
  std::shared_ptr<const std::vector<StockLevel>> everyStockLevel(const std::shared_ptr<const LevelRows>& rows);

  // What the last looks outside a transaction read, with what the database
  // had written by then: a screen's reload asks for the alerts and then for
  // the levels, and while nothing has been written in between, one read
  // serves both.
  struct SummedLevels {
    Written written{-1, -1};
    std::shared_ptr<const LevelRows> rows;
    std::shared_ptr<const std::vector<StockLevel>> byDrug;  // from the rows
  };
  SummedLevels summed_;

  EngineDatabase& db_;
  EventStore& events_;
  BillingService& billing_;
  ControlPlane& controlPlane_;
  UlidGenerator ids_;
  TimeFunction now_;
  BillingService::PinCheck pinCheck_;
  int utcOffsetMinutes_;
};

}  // namespace morvanta::pharmacy
