#pragma once

#include <QApplication>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "core/json.h"
#include "features/consulting/engine_consulting_model.h"
#include "support/reception_fixture.h"

namespace morvanta::test {

struct FakeDocumentPicker final : DocumentPicker {
  std::optional<std::filesystem::path> next;
  std::optional<std::filesystem::path> pick() override { return next; }
};

// The demo doctor signed in, with a council number on the staff record, and
// a registered patient on an open outpatient visit: a consultation's ground.
class ClinicalTest : public ReceptionTest {
 protected:
  void start() {
    host = signedInHost(1);
    const std::string userId = host->session()->userId();
    host->services().database->prepare("UPDATE staff_users SET mdcn_number = 'MDCN/12345' WHERE user_id = ?")
        .bindAll(userId)
        .run();
    patientId = registered(*host, "Okafor", "Ada");
    visitId = openVisit(patientId);
    model = std::make_unique<EngineConsultingModel>(*host, picker);
  }

  // An outpatient visit opened for the patient by the signed-in member.
  std::string openVisit(const std::string& patient) {
    return host->services()
        .visits->open({.patientId = patient, .departmentCode = "OPD", .type = "outpatient"}, host->session()->actor())
        .visitId;
  }

  // The portal gives the demo doctor's role these permissions and, when
  // given, the council number on the staff record; the events reach the
  // device with the next pull. The doctor's user id.
  std::string grantDemoDoctor(const Json& permissions, const std::optional<std::string>& councilNumber) {
    ControlPlane& cp = *host->services().controlPlane;
    const std::optional<StaffUser> doctor = cp.userByEmail(cloud_->demoMembers().at(1).email);
    EXPECT_TRUE(doctor);
    if (!doctor) return {};
    const StaffRole role = cp.rolesOf(*doctor).front();
    cloud_->authorEvent("role.upserted", "role", role.roleId,
                        {{"role_id", role.roleId}, {"name", role.name}, {"permissions", permissions}, {"is_system", false}});
    Json staff{{"user_id", doctor->userId},           {"name", doctor->name},
               {"email", doctor->email},              {"status", "active"},
               {"facility_ids", parseJson(doctor->facilityIds)}, {"role_ids", parseJson(doctor->roleIds)}};
    if (councilNumber) staff["mdcn_number"] = *councilNumber;
    cloud_->authorEvent("staff.user_upserted", "staff", doctor->userId, staff);
    return doctor->userId;
  }

  // A file of the size in the test's folder.
  std::filesystem::path fileOf(const std::string& name, std::uintmax_t size) {
    const std::filesystem::path path = dir_.path() / name;
    { std::ofstream(path) << std::string(std::min<std::uintmax_t>(size, 64), 'x'); }
    std::filesystem::resize_file(path, size);
    return path;
  }

  // Lets a save that was started run to its end.

  std::shared_ptr<FakeDocumentPicker> picker = std::make_shared<FakeDocumentPicker>();
  std::unique_ptr<EngineHost> host;
  std::unique_ptr<EngineConsultingModel> model;
  std::string patientId;
  std::string visitId;
};

}  // namespace morvanta::test
