#pragma once

// The pharmacy screens' one way into the engine. It holds nothing but the
// host: every call finds the pharmacy service, the control plane and the
// registry at the moment it is made, so the model serves the engine across
// the database closing and opening again. Lists answer empty while the
// database is closed; everything else refuses, the closed database first,
// then nobody signed in. The model's own calls never notify: the screen that
// made a change reloads.
#include <QObject>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine_link/engine_loop.h"
#include "engine_link/host_changes.h"
#include "features/pharmacy/pharmacy_error.h"
#include "host/engine_host.h"
#include "pharmacy/pharmacy_service.h"

namespace morvanta::inline pharmacy {

class EnginePharmacyModel : public QObject {
  Q_OBJECT
 public:
  static constexpr const char* kClosed = "The local database is not open. Check the System screen for the reason.";
  static constexpr const char* kSignIn = "Sign in first.";
  static constexpr const char* kPatientNotHere = "A patient not yet on this machine";

  // The loop runs the calls that await a PIN.
  EnginePharmacyModel(EngineHost& host, EngineLoop& loop, QObject* parent = nullptr);
  ~EnginePharmacyModel() override;
  EnginePharmacyModel(const EnginePharmacyModel&) = delete;
  EnginePharmacyModel& operator=(const EnginePharmacyModel&) = delete;

  EngineHost& host() { return host_; }
  EngineLoop& loop() { return loop_; }

  // --- Lists and lookups: empty while the database is closed ---
  std::vector<PrescriptionItem> queue(const std::string& filter);
  PharmacyAlerts alerts();
  std::vector<StockLevel> stockLevels(const std::optional<std::string>& storeId);
  std::vector<BatchLevel> batchLevels(const std::string& drugId, const std::optional<std::string>& storeId = {});
  std::vector<Dispense> dispensingHistory();
  std::vector<StockDocument> documents();
  // A return in words: the dispense it came from, to whom and when, and what
  // the units coming back were charged at; none when its dispense is not here.
  struct ReturnInWords {
    std::string reference;
    std::optional<std::int64_t> chargedKobo;
  };
  std::optional<ReturnInWords> returnInWords(const StockDocument& document);
  std::vector<StockCount> counts();
  std::vector<CatalogDrug> drugs();
  std::vector<CatalogDrug> searchDrugs(const std::string& text);
  std::vector<Store> stores();
  std::vector<Supplier> suppliers();
  std::map<std::string, std::string> staffNames();
  // Active staff by name; with a key, those whose roles grant it on the rule
  // the service checks an authoriser by, so the list offers no one it refuses.
  std::vector<StaffUser> staff(const std::optional<std::string>& permission = std::nullopt);
  std::string patientName(const std::string& patientId);
  // The names of the patients in the ids' own places, read in one go.
  std::vector<std::string> patientNames(const std::vector<std::string>& patientIds);
  std::optional<std::string> currentUserId() const;
  Instant now() const;

  // --- Refused while closed; nobody need be signed in ---
  std::int64_t daysToExpiry(const StockBatch& batch);
  // The price the pricing would charge: the schedule given, else the
  // self-pay schedule pricing takes, on the facility's date.
  std::optional<std::int64_t> unitPrice(const std::string& drugId, const std::optional<std::string>& scheduleId);
  StockPlan plan(const std::string& drugId, std::int64_t quantity, const std::string& storeId);
  std::vector<CountLine> countLines(const std::string& countId, bool forCounter);

  // --- As the signed-in staff member ---
  std::vector<EventEnvelope> price(const std::string& prescriptionId, const std::string& drugId, std::int64_t quantity,
                                   const std::optional<std::string>& substituteReason = std::nullopt);
  Task<EventEnvelope> dispense(std::string prescriptionId, DispenseRequest request);
  EventEnvelope returnToStock(const std::string& dispenseId, std::int64_t quantity, const std::string& reason);
  EventEnvelope receive(const std::vector<ReceiptLine>& lines, const std::optional<std::string>& notes,
                        const std::string& storeId, const std::optional<std::string>& supplierId,
                        const std::optional<std::string>& supplierInvoice);
  EventEnvelope transfer(const std::string& drugId, const std::string& fromStoreId, std::int64_t quantity,
                         const std::optional<std::string>& reason, const std::string& toStoreId);
  // The PIN confirms an authoriser other than the signed-in staff member.
  Task<EventEnvelope> writeOff(std::string authorisedBy, std::string batchId, std::string kind, std::int64_t quantity,
                               std::string reason, std::string storeId,
                               std::optional<std::string> authoriserPin = std::nullopt);
  // The new count's id.
  std::string openCount(bool blind, const std::string& storeId);
  EventEnvelope recordCount(const std::string& countId, const std::map<std::string, std::int64_t>& counted);
  EventEnvelope signOff(const std::string& countId, const std::map<std::string, std::string>& explanations);
  EventEnvelope abandonCount(const std::string& countId, const std::string& reason);

 signals:
  // Once per turn of the loop, however many notices the host gave.
  void changed();

 private:
  PharmacyService* pharmacy() const { return host_.services().pharmacy.get(); }
  ControlPlane* controlPlane() const { return host_.services().controlPlane.get(); }
  PharmacyService& pharmacyOrRefuse() const;
  Actor actor() const;

  EngineHost& host_;
  EngineLoop& loop_;
  HostChanges changes_;
};

}  // namespace morvanta::pharmacy
