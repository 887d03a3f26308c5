#pragma once

// The wards' engine service: admissions into free beds, and the bed nights
// charged for every night on a ward. It reads the ward tables and appends
// events; the ward projector folds them back. Other areas are read through
// their own rows and services: patients, clinical orders, visits, billing.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "billing/billing_service.h"
#include "capabilities/capability.h"
#include "control_plane/control_plane.h"
#include "core/errors.h"
#include "db/engine_database.h"
#include "events/event_store.h"
#include "ids/ulid.h"
#include "numbering/number_blocks.h"
#include "wards/ward_rows.h"
#include "wards/ward_times.h"

namespace morvanta {

class WardRefused : public Refused {
 public:
  explicit WardRefused(const std::string& message, Fields fields = {}) : Refused(message, std::move(fields)) {}
};

struct Admitted {
  std::string number;
  bool provisional = false;
  bool operator==(const Admitted&) const = default;
};

struct AdmitRequest {
  std::string patientId;
  std::string wardId;
  std::string bedId;
  std::string reason;
  std::optional<std::string> orderId = std::nullopt;
  std::optional<std::string> depositId = std::nullopt;
  std::optional<std::string> overrideReason = std::nullopt;
};

class WardService {
 public:
  using Now = std::function<Instant()>;
  // This device's hub epoch while it is the hub; none otherwise.
  using HubEpoch = std::function<std::optional<std::int64_t>()>;

  static constexpr std::size_t kReasonMost = 1000;
  static constexpr std::size_t kOverrideReasonMost = 500;

  // `billing` may be null on a device without billing. `capabilities` are
  // this device's: only a hub that holds receipts settles bed nights.
  WardService(EngineDatabase& db, EventStore& events, NumberBlockStore& numbers, ControlPlane& controlPlane,
              UlidGenerator ids, Now correctedNow, std::string deviceId, BillingService* billing, HubEpoch hubEpoch,
              CapabilitySet capabilities);

  // --- Admission ---

  Admitted admit(const Actor& actor, const AdmitRequest& request);
  // The patient's ward deposits that no admission names yet, newest first.
  std::vector<AdmissionDeposit> depositsFor(const std::string& patientId);
  // 0 for a covered patient, else what the ward asks (0 for a ward not here).
  std::int64_t depositAsked(const std::string& wardId, bool covered);

  // --- Bed nights ---

  // Without an admission: the hub's pass over every stay (nothing on a
  // device that is not the hub). With one: that stay's nights due, charged
  // in the caller's transaction when there is one. The events appended, in order.
  std::vector<EventEnvelope> accrue(const Actor& actor = Actor::system(),
                                    const std::optional<std::string>& onlyAdmissionId = std::nullopt);

  // --- Shared by the ward operations ---

  // The system actor passes; anyone else needs the key (or its module's
  // ".*") among their roles' keys. `field` names the hint.
  void requirePermission(const std::string& userId, std::string_view permissionKey, const std::string& field,
                         std::string_view verbPhrase);
  // The bed, when it is a bed of the ward, in use and free.
  CatalogBed freeBed(const std::string& wardId, const std::string& bedId);
  // The time of record of an action.
  Instant when() const;
  // The first `most` UTF-16 units of the text, never half of a pair.
  static std::string clip(std::string_view text, std::size_t most);
  // Null for null or blank; else the trimmed text clipped.
  static std::optional<std::string> clipN(const std::optional<std::string>& text, std::size_t most);
  // "₦5,000": whole naira, kobo dropped.
  static std::string naira(std::int64_t kobo);

 private:
  BillingService& requireBilling();
  // The stays' moves by `at`, then event id; and their nights whose charge
  // is not cancelled.
  std::map<std::string, std::vector<AdmissionMove>> movesOf(const std::vector<std::string>& admissionIds);
  std::map<std::string, std::vector<BedNight>> liveNightsOf(const std::vector<std::string>& admissionIds);
  std::vector<EventEnvelope> accrueOne(const Admission& admission, const std::vector<BedNight>& live,
                                       const std::optional<std::int64_t>& hubEpoch, bool hubPass, Instant now,
                                       const Actor& actor);
  std::vector<EventEnvelope> chargeNight(const Admission& admission, const DueNight& night,
                                         const std::vector<AdmissionMove>& moves,
                                         const std::optional<std::int64_t>& hubEpoch, const Actor& actor);
  // Cancels in billing's own step; a billing refusal leaves the charge as it is.
  void cancelQuietly(const std::string& chargeId, const Actor& actor, const std::string& reason,
                     std::vector<EventEnvelope>& out);

  EngineDatabase& db_;
  EventStore& events_;
  NumberBlockStore& numbers_;
  ControlPlane& controlPlane_;
  UlidGenerator ids_;
  Now now_;
  std::string deviceId_;
  BillingService* billing_;
  HubEpoch hubEpoch_;
  CapabilitySet capabilities_;
};

}  // namespace morvanta
