/*
 * Puts the services a reception desk uses on one test database, so that a test can register
 * patients, open visits and compare the stored rows before and after a refusal. They share one
 * settable clock, number store and device id. Short helpers fill in the usual arguments, and
 * events of the second device come in through the base class.
 */
#pragma once

// A reception device: every projector over a real file, the patient
// registry, the number blocks of facility "ABC" and the visit service, with
// a second device whose events it receives.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "numbering/number_blocks.h"
#include "receiving_device.h"
#include "registry/patient_registry.h"
#include "../registry/registry_fixture.h"
#include "visits/visit_service.h"

namespace morvanta::test {

inline const Actor kReception{"U-REC", "reception"};

inline std::string visitRefusalOf(const std::function<void()>& f) { return refusalOf<VisitRefused>(f); }

struct ReceptionDevice : ReceivingDevice {
  explicit ReceptionDevice(const std::string& prefix = "ABC")
      : numbers(*engine.db, UlidGenerator(), kDevice, prefix, now()),
        registry(*engine.db, *engine.store, numbers, UlidGenerator(), now(), kDevice),
        visits(*engine.db, *engine.store, numbers, UlidGenerator(), now(), kDevice) {}

  // Captures this and reads the clock at each call, so a later at() also moves services already
  // built. The device must therefore stay at its address.
  std::function<Instant()> now() {
    return [this] { return engine.clock.correctedNow(); };
  }
  void at(const std::string& time) { engine.clock.set(parseTime(time)); }
  std::string registered(const std::string& surname) {
    return registry.registerPatient(validForm(surname), kReception).patientId;
  }
  OpenedVisit open(const std::string& patientId, const std::string& type = "outpatient",
                   const std::string& department = "OPD", const std::string& priority = "standard") {
    return visits.open({.patientId = patientId, .departmentCode = department, .type = type, .priority = priority},
                       kReception);
  }
  std::int64_t count(const std::string& sql) { return engine.scalar(sql); }
  std::string text(const std::string& sql) {
    Statement s = engine.db->prepareOnce(sql);
    return s.step() && !s.isNull(0) ? s.text(0) : "<none>";
  }
  // What a refusal must leave as it was.
  std::string written() {
    // Taken before and after a refused action, the two texts must match. The sum covers the ticket
    // blocks and is 0 without any.
    return std::to_string(count("SELECT COUNT(*) FROM events")) + " events, " +
           std::to_string(count("SELECT COUNT(*) FROM outbox")) + " outbox, " +
           std::to_string(count("SELECT COUNT(*) FROM visits")) + " visits, " +
           std::to_string(count("SELECT COUNT(*) FROM queue_entries")) + " entries, ticket block at " +
           std::to_string(count("SELECT COALESCE(SUM(next_value), 0) FROM number_blocks WHERE series = 'ticket'"));
  }

  static constexpr const char* kDevice = "DEV-A-123456";
  // Declared before the registry and the visits because both are constructed with it, and members
  // are initialised in declaration order.
  NumberBlockStore numbers;
  PatientRegistry registry;
  VisitService visits;
};

}  // namespace morvanta::test
