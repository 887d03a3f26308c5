#pragma once

// The HMO / NHIA desk's engine service: today's scheme visits and whether
// each still needs its scheme's pre-authorisation code, one such visit, a
// patient's scheme charges with their claim lines, and the recording of a
// code. It makes no claim and changes no charge: those come from the portal.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "billing/billing_service.h"
#include "claims/claim_rows.h"
#include "control_plane/control_plane.h"
#include "core/errors.h"
#include "db/engine_database.h"
#include "events/event_store.h"
#include "ids/ulid.h"
#include "visits/visit_service.h"

namespace morvanta::inline claims {

class HmoRefused : public Refused {
 public:
  explicit HmoRefused(const std::string& message, Fields fields = {}) : Refused(message, std::move(fields)) {}
};

struct SchemeVisit {
  Visit visit;
  std::string patientName;
  std::optional<std::string> hospitalNumber;
  bool requiresPreauth = false;
  std::vector<HmoPreauth> preauths;  // newest first
  bool operator==(const SchemeVisit&) const = default;

  bool missingPreauth() const { return requiresPreauth && preauths.empty(); }
};

class HmoService {
 public:
  using Now = std::function<Instant()>;

  static constexpr std::size_t kCodeMost = 60;
  static constexpr std::size_t kServicesMost = 500;

  HmoService(EngineDatabase& db, EventStore& events, ControlPlane& controlPlane, BillingService& billing,
             VisitService& visits, UlidGenerator ids, Now correctedNow, int utcOffsetMinutes = 60);

  void setUtcOffsetMinutes(int minutes) { utcOffsetMinutes_ = minutes; }
  int utcOffsetMinutes() const { return utcOffsetMinutes_; }

  // The scheme visits opened on the local day, of any status: those still
  // needing a code first, each group in opening order.
  std::vector<SchemeVisit> visitsOn();
  // None when the visit is not a scheme visit on this device.
  std::optional<SchemeVisit> schemeVisit(const std::string& visitId);
  std::vector<SchemeCharge> withScheme(const std::string& patientId);
  // Records one more code for the visit as "hmo.preauth_recorded".
  EventEnvelope recordPreauth(const std::string& visitId, const Actor& actor, const std::string& code,
                              const std::string& services);

  std::string localToday() const;

 private:
  void require(const Actor& actor);
  // The scheme visits among `visits`, in their order, from a few reads; the
  // codes those of the rows `codesWhere` picks.
  std::vector<SchemeVisit> schemeVisits(const std::vector<Visit>& visits, const std::string& codesWhere,
                                        const std::vector<std::string>& params);

  EngineDatabase& db_;
  EventStore& events_;
  ControlPlane& controlPlane_;
  BillingService& billing_;
  VisitService& visits_;
  UlidGenerator ids_;
  Now now_;
  int utcOffsetMinutes_;
};

}  // namespace morvanta::claims
