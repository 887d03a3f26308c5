#pragma once

#include <chrono>
#include <string>

#include "support/reception_fixture.h"
#include "visits/local_day.h"

namespace morvanta::test {

class MaternityTest : public ReceptionTest {
 protected:
  // The nurse, in a role of the maternity key and the patient search alone.
  void signInAsMidwife(EngineHost& host) {
    cloud_->authorEvent("role.upserted", "role", "R-MIDWIFE",
                        {{"role_id", "R-MIDWIFE"}, {"name", "Midwife"},
                         {"permissions", Json::array({"wards.maternal.record", "patients.search"})},
                         {"is_system", false}});
    const auto members = cloud_->demoMembers();
    cloud_->authorEvent("staff.user_upserted", "staff", members.at(2).userId,
                        {{"user_id", members.at(2).userId}, {"name", members.at(2).name},
                         {"email", members.at(2).email}, {"status", "active"}, {"role_ids", {"R-MIDWIFE"}}});
    receiveDemoFacility(host);
    signIn(host, 2);
  }
  static std::string registeredMan(EngineHost& host, const std::string& surname, const std::string& otherNames) {
    RegistrationForm f;
    f.surname = surname;
    f.otherNames = otherNames;
    f.dateOfBirth = "1985-03-02";
    f.sex = "male";
    f.residentialAddress = "3 Awolowo Road, Ikoyi";
    f.phone = "0805 111 2222";
    return host.services().registry->registerPatient(f, host.session()->actor()).patientId;
  }
  // The day so many days before `day`.
  static std::string daysBefore(const std::string& day, int days) {
    return formatDay(*parseDay(day) - std::chrono::days(days));
  }
};

}  // namespace morvanta::test
