#pragma once

// The engine a whole-engine target opens once a process: a database in
// memory with every projector, the event store, and the services the
// clinical, ward and theatre records go through. A target adds the
// services it reads with as members of its own; they close before these.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "billing/billing_service.h"
#include "clinical/clinical_service.h"
#include "clock/clock.h"
#include "db/engine_database.h"
#include "events/event_store.h"
#include "host/engine_projectors.h"
#include "ledger/ledger.h"
#include "numbering/number_blocks.h"
#include "projections/projection_runner.h"
#include "registry/patient_registry.h"
#include "theatre/theatre_service.h"
#include "visits/visit_service.h"
#include "wards/ward_service.h"

namespace morvanta::fuzzing {

inline const Instant kFuzzNow = parseTime("2026-03-05T10:00:00.000Z");

class StillClock final : public Clock {
 public:
  Instant deviceNow() const override { return kFuzzNow; }
  Duration offset() const override { return Duration{0}; }
};

struct FuzzEngine {
  StillClock clock;
  std::function<Instant()> now = [] { return kFuzzNow; };
  // Closed in the reverse order: each service before what it was built on.
  std::unique_ptr<EngineDatabase> db;
  std::unique_ptr<ProjectionRunner> runner;
  std::unique_ptr<EventStore> store;
  std::unique_ptr<ControlPlane> controlPlane;
  std::unique_ptr<NumberBlockStore> numbers;
  std::unique_ptr<Ledger> ledger;
  std::unique_ptr<BillingService> billing;
  std::unique_ptr<PatientRegistry> registry;
  std::unique_ptr<VisitService> visits;
  std::unique_ptr<ClinicalService> clinical;
  std::unique_ptr<WardService> wards;
  std::unique_ptr<TheatreService> theatre;

  FuzzEngine() {
    db = EngineDatabase::open(":memory:", Bytes(32, 5));
    runner = std::make_unique<ProjectionRunner>(*db, engineProjectors(), now);
    runner->rebuild();
    store = std::make_unique<EventStore>(
        *db, DeviceContext{"TEN", "FAC", "DEV-F", SigningKey::fromSeed("DEV-F", Bytes(32, 6))}, clock, *runner);
    controlPlane = std::make_unique<ControlPlane>(*db);
    numbers = std::make_unique<NumberBlockStore>(*db, UlidGenerator(), "DEV-F", "MVH", now);
    ledger = std::make_unique<Ledger>(*db, *store, UlidGenerator(), now);
    billing = std::make_unique<BillingService>(*db, *store, *numbers, *ledger, *controlPlane, UlidGenerator(), now,
                                               "DEV-F");
    registry = std::make_unique<PatientRegistry>(*db, *store, *numbers, UlidGenerator(), now, "DEV-F");
    visits = std::make_unique<VisitService>(*db, *store, *numbers, UlidGenerator(), now, "DEV-F");
    clinical = std::make_unique<ClinicalService>(*db, *store, *visits, *billing, *controlPlane, UlidGenerator(), now,
                                                 nullptr);
    wards = std::make_unique<WardService>(*db, *store, *numbers, *controlPlane, UlidGenerator(), now, "DEV-F",
                                          billing.get(), [] { return std::optional<std::int64_t>(); }, CapabilitySet{});
    theatre = std::make_unique<TheatreService>(*db, *store, *controlPlane, *billing, UlidGenerator(), now, "DEV-F");
  }
};

}  // namespace morvanta::fuzzing
