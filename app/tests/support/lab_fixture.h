#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/json.h"
#include "features/shell/engine_shell_model.h"
#include "features/consulting/consultation_screen.h"
#include "features/lab/engine_lab_model.h"
#include "features/lab/lab_result_source.h"
#include "features/reception/engine_reception_model.h"
#include "theming/theme.h"
#include "support/clinical_fixture.h"

namespace morvanta::test {

// The demo facility with a potassium test (range 3.5 to 5.0, critical below
// 2.5 and above 6.5, billed after the test), the demo doctor signed in with
// every laboratory key and a council number, and a registered patient on an
// open visit; the laboratory model over it.
class LabUiTest : public ClinicalTest {
 protected:
  // `more` keys join the doctor's.
  void startLab(bool withCouncilNumber = true, const Json& more = Json::array()) {
    host = openHost();
    receiveDemoFacility(*host);
    Json keys = Json::array({"consulting.*", "patients.*", "laboratory.*"});
    for (const Json& key : more) keys.push_back(key);
    doctorId = grantDemoDoctor(keys, withCouncilNumber ? std::optional<std::string>("MLSCN/0042") : std::nullopt);
    serviceId = "SVC-K";
    addTest(serviceId, "T-K", "Potassium",
            Json::array({{{"component_id", "K"}, {"name", "Potassium"}, {"result_type", "numeric"},
                          {"unit", "mmol/L"}, {"critical_low", "2.5"}, {"critical_high", "6.5"},
                          {"ranges", Json::array({{{"low", "3.5"}, {"high", "5.0"}}})}}}));
    receiveDemoFacility(*host);
    signIn(*host, 1);
    patientId = registered(*host, "Okafor", "Ada");
    visitId = openVisit(patientId);
    model = std::make_unique<EngineConsultingModel>(*host, picker);
    lab = std::make_unique<EngineLabModel>(*host, picker);
  }

  // The portal's test billed after it is done under a service of its own,
  // priced on every schedule; it reaches the device with the next pull.
  void addTest(const std::string& service, const std::string& testId, const std::string& name, Json components,
               bool reviewed = true) {
    cloud_->authorEvent("catalog.service_upserted", "service", service,
                        {{"service_id", service}, {"code", "LAB-" + testId}, {"name", name}, {"department", "lab"},
                         {"module", "lab"}, {"pay_before_service", false}, {"active", true}});
    for (const TariffSchedule& schedule : host->services().controlPlane->tariffSchedules()) {
      cloud_->authorEvent("catalog.tariff_published", "tariff", schedule.scheduleId + ":" + service,
                          {{"schedule_id", schedule.scheduleId}, {"service_id", service}, {"price_kobo", 200000},
                           {"effective_from", "2020-01-01"}});
    }
    cloud_->authorEvent("catalog.lab_test_upserted", "lab_test", testId,
                        {{"test_id", testId}, {"service_id", service}, {"code", testId}, {"name", name},
                         {"specimen", "serum"}, {"components", std::move(components)}, {"reviewed", reviewed},
                         {"active", true}});
  }

  // A potassium (or the service's test) ordered on the visit; its request id.
  std::string ordered(const std::string& visit = {}, const std::string& service = {}) {
    OrderRequest order;
    order.kind = "lab";
    order.serviceId = service.empty() ? serviceId : service;
    const RaisedOrder raised =
        host->services().clinical->raiseOrder(visit.empty() ? visitId : visit, host->session()->actor(), order);
    return raised.events.front().aggregateId();
  }
  // Ordered, collected, started and the value entered.
  std::string resulted(const std::string& value, const std::string& visit = {}) {
    const std::string id = ordered(visit);
    LabService& s = *host->services().lab;
    const Actor me = host->session()->actor();
    s.collect({id}, me, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    s.startWork(id, me);
    s.enterResult(id, me, {}, std::nullopt, "analyser", std::nullopt, {{"K", value}});
    return id;
  }
  std::string released(const std::string& value, const std::string& visit = {}) {
    const std::string id = resulted(value, visit);
    host->services().lab->verifyAndRelease(id, host->session()->actor());
    return id;
  }
  LabRequestItem item(const std::string& id) { return *host->services().lab->request(id); }

  // The visit's consultation, its results from the laboratory, shown.
  ConsultationScreen& consultation() {
    shellModel = std::make_unique<EngineShellModel>(*host);
    receptionModel = std::make_unique<EngineReceptionModel>(*host);
    results = std::make_unique<LabResultSource>(*lab);
    screen = std::make_unique<ConsultationScreen>(*shellModel, *model, *receptionModel, visitId,
                                                  ConsultationScreen::Actions{}, ConsultationParts{nullptr, results.get()});
    applyTheme(screen.get());
    showAt(*screen, 1280, 1400);
    for (int i = 0; i < 12; ++i) QCoreApplication::processEvents();
    return *screen;
  }

  std::unique_ptr<EngineLabModel> lab;
  std::unique_ptr<EngineShellModel> shellModel;
  std::unique_ptr<EngineReceptionModel> receptionModel;
  std::unique_ptr<LabResultSource> results;
  std::unique_ptr<ConsultationScreen> screen;
  std::string doctorId;
  std::string serviceId;
};

}  // namespace morvanta::test
