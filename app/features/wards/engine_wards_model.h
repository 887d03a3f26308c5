#pragma once

// The ward screens' one way into the engine. It holds nothing but the host:
// every call finds the ward service, billing, the control plane, the
// registry and the session at the moment it is made, so the model serves
// the engine across the database closing and opening again. Lists answer
// empty while the database is closed; everything else refuses, the closed
// database first, then nobody signed in. The model's own calls never
// notify: the screen that made a change reloads.
#include <QObject>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine_link/host_changes.h"
#include "features/wards/wards_error.h"
#include "host/engine_host.h"
#include "registry/patient_summary.h"
#include "wards/ward_service.h"

namespace morvanta::inline wards {

class EngineWardsModel : public QObject {
  Q_OBJECT
 public:
  static constexpr const char* kClosed = "The local database is not open. Check the System screen for the reason.";
  static constexpr const char* kSignIn = "Sign in first.";
  static constexpr const char* kNoBilling = "This machine does not hold billing.";
  static constexpr std::int64_t kSearchLimit = 20;

  explicit EngineWardsModel(EngineHost& host, QObject* parent = nullptr);
  ~EngineWardsModel() override;
  EngineWardsModel(const EngineWardsModel&) = delete;
  EngineWardsModel& operator=(const EngineWardsModel&) = delete;

  EngineHost& host() { return host_; }

  // --- Lists and lookups: empty while the database is closed ---
  // This device takes ward money: billing, and finance or reception held.
  bool handlesMoney() const;
  std::vector<AdmissionItem> admissionsOf(const std::string& patientId);
  std::optional<AdmissionItem> admission(const std::string& admissionId);
  std::vector<NursingNote> notesOf(const std::string& admissionId);
  std::vector<BedMove> bedMovesOf(const std::string& admissionId);
  std::vector<AdmissionItem> awaitingClearance();
  std::map<std::string, std::string> staffNames();
  std::vector<WaitingAdmission> waiting();
  std::vector<WardBoard> board();
  std::vector<CatalogWard> wards();
  std::vector<AdmissionDeposit> depositsFor(const std::string& patientId);
  // What admitting to the ward asks: nothing when the order's visit is
  // covered by an HMO or NHIA; without an order, as of a self-pay patient.
  std::int64_t depositAsked(const std::string& wardId, const std::optional<std::string>& orderId = std::nullopt);
  // Active patients matching the text, at most 20.
  std::vector<PatientSummary> searchPatients(const std::string& text);
  Instant now() const;

  // --- Refused while closed; nobody need be signed in ---
  FluidBalance fluidBalance(const std::string& admissionId);
  std::vector<ChartLine> drugChart(const std::string& admissionId);
  // Positive when the patient owes.
  std::int64_t balanceOf(const std::string& patientId);

  // --- As the signed-in staff member ---
  // Charges here and now the nights due on that one stay.
  std::vector<EventEnvelope> chargeNightsDue(const std::string& admissionId);
  Admitted admit(const AdmitRequest& request);
  EventEnvelope transfer(const std::string& admissionId, const std::string& reason, const std::string& bedId,
                         const std::string& wardId);
  std::vector<EventEnvelope> discharge(const std::string& admissionId, const DischargeRequest& request);
  std::vector<EventEnvelope> clear(const std::string& admissionId, const std::optional<std::string>& overrideReason);
  // Without a ward the deposit is for any ward.
  IssuedReceipt takeDeposit(const std::string& patientId, std::int64_t amountKobo, const std::string& method,
                            const std::optional<std::string>& reference, const std::optional<std::string>& wardId);
  EventEnvelope chartDose(const std::string& admissionId, const std::optional<Instant>& dueAt, bool given,
                          const std::optional<std::string>& note, const std::string& prescriptionId,
                          const std::optional<std::string>& reasonNotGiven,
                          const std::optional<Instant>& at = std::nullopt);
  EventEnvelope writeNote(const std::string& admissionId, const std::string& kind,
                          const std::optional<std::string>& shift, const std::string& text);
  EventEnvelope recordFluid(const std::string& admissionId, const std::string& direction,
                            const std::optional<std::string>& fluid, const std::string& route, std::int64_t volumeMl,
                            const std::optional<Instant>& at = std::nullopt);

 signals:
  // Once per turn of the loop, however many notices the host gave.
  void changed();

 private:
  WardService* service() const { return host_.services().wards.get(); }
  WardService& serviceOrRefuse() const;
  Actor actor() const;

  EngineHost& host_;
  HostChanges changes_;
};

}  // namespace morvanta::wards
