#pragma once

#include <QApplication>
#include <QDialog>

#include <memory>
#include <string>

#include "features/shell/engine_shell_model.h"
#include "features/reception/engine_reception_model.h"
#include "registry/patient_registry.h"
#include "support/screen_fixture.h"

namespace morvanta::test {

// A device holding the demo facility with one of its staff signed in, and
// patients registered on it: the reception screens' ground.
class ReceptionTest : public ScreenTest {
 protected:
  // The demo members by role: 0 administrator, 1 doctor, 2 nurse, 3 cashier,
  // 4 records clerk (every reception key).
  std::unique_ptr<EngineHost> signedInHost(std::size_t member = 4) {
    std::unique_ptr<EngineHost> host = openHost();
    receiveDemoFacility(*host);
    signIn(*host, member);
    return host;
  }
  void signIn(EngineHost& host, std::size_t member) {
    const auto members = cloud_->demoMembers();
    EngineShellModel model(host);
    AuthResult signedIn = await(model.signIn(members.at(member).email, members.at(member).password));
    ASSERT_TRUE(signedIn.ok()) << signedIn.message;
  }

  // The portal's new keys for the member's role, in place of the old ones;
  // they hold from the member's next sign-in.
  void setRoleKeys(EngineHost& host, std::size_t member, const Json& permissions) {
    ControlPlane& cp = *host.services().controlPlane;
    const StaffRole role = cp.rolesOf(*cp.userByEmail(cloud_->demoMembers().at(member).email)).front();
    cloud_->authorEvent("role.upserted", "role", role.roleId,
                        {{"role_id", role.roleId}, {"name", role.name}, {"permissions", permissions},
                         {"is_system", false}});
    receiveDemoFacility(host);
  }

  // The ward tests' own ground: the demo's wards closed and one general ward
  // of six beds, GW-1 to GW-6, asking ₦50,000 and charging the demo's bed
  // night; the ward nurse (2) holds every ward key, overrides included.
  void generalWardOnly(EngineHost& host) {
    ControlPlane& cp = *host.services().controlPlane;
    std::optional<std::string> bedNight;
    for (const CatalogWard& w : cp.wards()) {
      if (w.wardId == "W-SIDE") continue;
      if (!bedNight) bedNight = w.bedServiceId;
      cloud_->authorEvent("catalog.ward_upserted", "ward", w.wardId,
                          {{"ward_id", w.wardId}, {"code", w.code}, {"name", w.name}, {"kind", w.kind},
                           {"bed_service_id", w.bedServiceId ? Json(*w.bedServiceId) : Json(nullptr)},
                           {"deposit_kobo", w.depositKobo}, {"review_hours", w.reviewHours}, {"active", false}});
    }
    Json beds = Json::array();
    for (int n = 1; n <= 6; ++n) {
      beds.push_back({{"bed_id", "W-GEN-" + std::to_string(n)}, {"label", "GW-" + std::to_string(n)}});
    }
    cloud_->authorEvent("catalog.ward_upserted", "ward", "W-GEN",
                        {{"ward_id", "W-GEN"}, {"code", "GW"}, {"name", "General ward"}, {"kind", "general"},
                         {"bed_service_id", bedNight ? Json(*bedNight) : Json(nullptr)}, {"deposit_kobo", 5000000},
                         {"review_hours", 24}, {"active", true}, {"beds", beds}});
    setRoleKeys(host, 2, Json::array({"wards.*", "immunisation.*", "reception.queue.view", "patients.search",
                                      "consulting.record.view", "consulting.vitals.record"}));
  }

  static std::string registered(EngineHost& host, const std::string& surname, const std::string& otherNames = "Ngozi",
                                const std::string& dateOfBirth = "1990-01-05") {
    RegistrationForm f;
    f.surname = surname;
    f.otherNames = otherNames;
    f.dateOfBirth = dateOfBirth;
    f.sex = "female";
    f.residentialAddress = "12 Allen Avenue, Ikeja";
    f.phone = "0803 123 4567";
    return host.services().registry->registerPatient(f, host.session()->actor()).patientId;
  }

  // The dialog of that type open over the application, if any.
  template <class D = QDialog>
  static D* openDialog(const char* name = nullptr) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* d = qobject_cast<D*>(w);
      if (d && d->isVisible() && (!name || d->objectName() == name)) return d;
    }
    return nullptr;
  }
};

}  // namespace morvanta::test
