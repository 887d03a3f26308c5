/*
 * Sets up what the maternity tests need on top of the reception fixture: a midwife signed in, a
 * man registered and a delivery on record. Role and staff changes are authored at the cloud and
 * then received by the host, while the registration and the delivery are written on the host
 * itself as the session's actor. Those two therefore need someone signed in first.
 */
#pragma once

#include <chrono>
#include <string>

#include "clock/clock.h"
#include "host/engine_services.h"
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
    // The email stays the demo's, because signIn reads member 2 from demoMembers again and signs
    // in with that address.
    cloud_->authorEvent("staff.user_upserted", "staff", members.at(2).userId,
                        {{"user_id", members.at(2).userId}, {"name", members.at(2).name},
                         {"email", members.at(2).email}, {"status", "active"}, {"role_ids", {"R-MIDWIFE"}}});
    // Both events must reach the host before the sign-in, since a role's keys hold from the
    // member's next sign-in.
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
  // Delivery "DL-1" of pregnancy "PG-1", five hours ago, as the maternity
  // screens record it, with the babies given.
  static void delivered(EngineHost& host, const std::string& mother, Json babies) {
    NewEvent e;
    e.eventType = "maternity.delivered";
    e.aggregateType = "pregnancy";
    e.aggregateId = "PG-1";
    e.payload = {{"delivery_id", "DL-1"},
                 {"pregnancy_id", "PG-1"},
                 {"patient_id", mother},
                 {"mode", "svd"},
                 {"delivered_at", formatTime(host.clock().correctedNow() - std::chrono::hours(5))},
                 {"babies", std::move(babies)},
                 {"attended_by", Json::array()}};
    host.services().events->append({std::move(e)}, host.session()->actor());
  }
  // The day so many days before `day`.
  static std::string daysBefore(const std::string& day, int days) {
    // The day must parse, as the result is used unchecked. Whole calendar days are taken off, so
    // one day before 1 March 2024 is 29 February.
    return formatDay(*parseDay(day) - std::chrono::days(days));
  }
};

}  // namespace morvanta::test
