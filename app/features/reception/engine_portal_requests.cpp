/*
 * Turns the portal service's requests into the items the reception screens list and passes their
 * answers back; listing without an open service gives an empty list, while answering throws
 * PortalRefused.
 */
#include "features/reception/engine_portal_requests.h"

namespace morvanta::inline reception {

PatientPortalService& EnginePortalRequests::service() {
  PatientPortalService* portal = host_.services().patientPortal.get();
  if (portal == nullptr) throw PortalRefused("The local database is not open. Check the System screen for the reason.");
  return *portal;
}

std::vector<AppointmentRequestItem> EnginePortalRequests::openRequests() {
  PatientPortalService* portal = host_.services().patientPortal.get();
  if (portal == nullptr) return {};
  std::vector<AppointmentRequestItem> out;
  // The loop variable is a non-const reference so that the patient can be moved out of each
  // result; the request's own fields are copied.
  for (PortalRequest& r : portal->openRequests()) {
    out.push_back(AppointmentRequestItem{r.request.requestId, r.request.patientId, r.request.departmentCode,
                                         r.request.preferredDate, r.request.partOfDay, r.request.reason,
                                         r.request.requestedAt, std::move(r.patient)});
  }
  return out;
}

// A null service throws in service() before anything is answered.
void EnginePortalRequests::answerWithLatestBooking(const std::string& requestId, const Actor& actor) {
  service().answerWithLatestBooking(requestId, actor);
}

void EnginePortalRequests::answer(const std::string& requestId, const Actor& actor, const std::string& outcome,
                                  const std::string& note) {
  service().answer(requestId, actor, outcome, std::nullopt, note);
}

}  // namespace morvanta::reception
