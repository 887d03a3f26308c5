#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/json.h"
#include "features/radiology/engine_radiology_model.h"
#include "support/clinical_fixture.h"

namespace morvanta::test {

// The demo facility, the demo doctor signed in with every radiology key, the
// critical acknowledgement and a council number, and a registered patient
// on an open visit; the radiology model over it. The demo's chest X-ray is
// ₦8,000 paid before the study.
class RadiologyUiTest : public ClinicalTest {
 protected:
  void startRadiology(const Json& permissions = Json::array({"consulting.*", "patients.*", "radiology.*",
                                                             "laboratory.result.critical_ack"})) {
    host = openHost();
    receiveDemoFacility(*host);
    doctorId = grantDemoDoctor(permissions, "MDCN/0042");
    receiveDemoFacility(*host);
    signIn(*host, 1);
    for (const CatalogService& s : host->services().controlPlane->services()) {
      if (s.code == "XR-CHEST") chestService = s.serviceId;
    }
    patientId = registered(*host, "Okafor", "Ada");
    visitId = openVisit(patientId);
    radiology = std::make_unique<EngineRadiologyModel>(*host, picker);
  }

  // A chest X-ray ordered on the visit; its request id.
  std::string ordered() {
    OrderRequest order;
    order.kind = "imaging";
    order.serviceId = chestService;
    return host->services().clinical->raiseOrder(visitId, host->session()->actor(), order).events.front().aggregateId();
  }
  // Ordered and done before payment, with the reason.
  std::string performed(const std::vector<LabAttachment>& images = {}) {
    const std::string id = ordered();
    host->services().radiology->perform(id, host->session()->actor(), std::nullopt, images, std::nullopt,
                                        "Emergency");
    return id;
  }
  std::string reported(bool critical = false) {
    const std::string id = performed();
    host->services().radiology->enterReport(id, host->session()->actor(), {}, critical, "Clear lung fields.",
                                            "Normal chest.", "manual");
    return id;
  }
  ImagingRequestItem item(const std::string& id) { return *host->services().radiology->request(id); }

  std::unique_ptr<EngineRadiologyModel> radiology;
  std::string doctorId;
  std::string chestService;
};

}  // namespace morvanta::test
