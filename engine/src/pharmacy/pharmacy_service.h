#pragma once

// The pharmacy's engine service: the prescription queue, pricing behind the
// payment gate, and the read side of the stores (levels, expiry, histories).
// It reads the pharmacy tables and appends events; the pharmacy projector
// folds them back. Days are the facility's, at its offset from UTC, never
// the machine's zone.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "billing/billing_service.h"
#include "control_plane/control_plane.h"
#include "core/errors.h"
#include "db/engine_database.h"
#include "events/event_store.h"
#include "ids/ulid.h"
#include "pharmacy/payment_state.h"
#include "pharmacy/pharmacy_rows.h"

namespace morvanta {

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
  // "1,500", "1,500.50", "0.05": no naira sign.
  static std::string naira(std::int64_t kobo);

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

 private:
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
  std::vector<StockLevel> stockLevelsFrom(const std::vector<BatchLevel>& levels);
  ExpiryLists expiryFrom(std::vector<BatchLevel> levels);

  EngineDatabase& db_;
  EventStore& events_;
  BillingService& billing_;
  ControlPlane& controlPlane_;
  UlidGenerator ids_;
  TimeFunction now_;
  BillingService::PinCheck pinCheck_;
  int utcOffsetMinutes_;
};

}  // namespace morvanta
