/*
 * Builds a private set of services over one database connection, each member taking references to
 * those declared before it, and ends with the report engine that engine() hands out.
 */
#include "reports/report_reader.h"

#include "crypto/signing.h"

namespace morvanta::inline reports {

ReportReader::ReportReader(EngineDatabase& db, const ReportGround& ground)
    : clock_(ground.now, ground.clockOffset),
      controlPlane_(db),
      runner_(db, {}, [this] { return clock_.correctedNow(); }),
      // Nothing is signed here: a key of its own stands in for the device's.
      events_(db, DeviceContext{ground.tenantId, ground.facilityId, ground.deviceId, SigningKey::generate("read-only")},
              clock_, runner_),
      numbers_(db, UlidGenerator(), ground.deviceId, std::string(), [this] { return clock_.correctedNow(); }),
      ledger_(db, events_, UlidGenerator(), [this] { return clock_.correctedNow(); }),
      billing_(db, events_, numbers_, ledger_, controlPlane_, UlidGenerator(), [this] { return clock_.correctedNow(); },
               ground.deviceId) {
  // The settings are read once and given to billing and to the report engine, so both work from
  // the same reading.
  const Json settings = controlPlane_.settings();
  billing_.applySettings(settings);
  reports_ = std::make_unique<ReportEngine>(
      db, events_, billing_, ledger_, controlPlane_, [this] { return clock_.correctedNow(); }, ground.deviceId,
      [this] { return clock_.offset(); }, ground.utcOffsetMinutes,
      ground.capabilities ? ReportEngine::Capabilities([held = *ground.capabilities] { return held; })
                          : ReportEngine::Capabilities());
  reports_->applySettings(settings);
}

}  // namespace morvanta::reports
