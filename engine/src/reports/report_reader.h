#pragma once

// The reports over a connection that only reads (a screen's read on the
// engine's background connection): a report engine of its own, over an event
// store, ledger and billing of the same connection, none of which is ever
// asked to write. What the engine's reports hold besides their tables (the
// time, the clock's offset, the device and what it may hold) is taken from
// them on the engine's thread, as of the moment the read is asked for.

#include <memory>
#include <string>

#include "billing/billing_service.h"
#include "control_plane/control_plane.h"
#include "db/engine_database.h"
#include "events/event_store.h"
#include "ledger/ledger.h"
#include "numbering/number_blocks.h"
#include "projections/projection_runner.h"
#include "reports/report_engine.h"

namespace morvanta::inline reports {

class ReportReader {
 public:
  ReportReader(EngineDatabase& db, const ReportGround& ground);
  ReportReader(const ReportReader&) = delete;
  ReportReader& operator=(const ReportReader&) = delete;

  ReportEngine& engine() { return *reports_; }

 private:
  // The time and offset the reports were asked at.
  class AskedAt final : public Clock {
   public:
    AskedAt(Instant now, Duration offset) : device_(now - offset), offset_(offset) {}
    Instant deviceNow() const override { return device_; }
    Duration offset() const override { return offset_; }

   private:
    Instant device_;
    Duration offset_;
  };

  AskedAt clock_;
  ControlPlane controlPlane_;
  ProjectionRunner runner_;
  EventStore events_;
  NumberBlockStore numbers_;
  Ledger ledger_;
  BillingService billing_;
  std::unique_ptr<ReportEngine> reports_;
};

}  // namespace morvanta::reports
