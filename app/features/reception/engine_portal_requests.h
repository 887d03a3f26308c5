#pragma once

// The patient portal's appointment requests from the engine's portal service,
// found through the host at every call.
#include "features/reception/reception_ports.h"
#include "host/engine_host.h"

namespace morvanta::inline reception {

class EnginePortalRequests final : public PortalRequests {
 public:
  explicit EnginePortalRequests(EngineHost& host) : host_(host) {}

  std::vector<AppointmentRequestItem> openRequests() override;
  void answerWithLatestBooking(const std::string& requestId, const Actor& actor) override;
  void answer(const std::string& requestId, const Actor& actor, const std::string& outcome,
              const std::string& note) override;

 private:
  PatientPortalService& service();

  EngineHost& host_;
};

}  // namespace morvanta::reception
