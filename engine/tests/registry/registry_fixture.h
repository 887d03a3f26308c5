#pragma once

// A device with every projector and the patient registry over a real file,
// and a second signer for the events that arrive from outside (the portal,
// other devices).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/json.h"
#include "engine_fixture.h"
#include "host/engine_projectors.h"
#include "numbering/number_blocks.h"
#include "refusals.h"
#include "registry/patient_registry.h"

namespace morvanta::test {

inline const Actor kClerk{"U-REC", "records"};

inline RegistrationForm validForm(const std::string& surname = "Okafor", const std::string& otherNames = "Ngozi") {
  RegistrationForm f;
  f.surname = surname;
  f.otherNames = otherNames;
  f.dateOfBirth = "1990-01-05";
  f.sex = "female";
  f.residentialAddress = "12 Allen Avenue, Ikeja";
  f.phone = "0803 123 4567";
  return f;
}

struct RegistryDevice {
  explicit RegistryDevice(const std::string& prefix = "ABC",
                          std::vector<std::unique_ptr<Projector>> projectors = engineProjectors())
      : engine(std::move(projectors), "DEV-A-123456"),
        numbers(*engine.db, UlidGenerator(), "DEV-A-123456", prefix, [this] { return engine.clock.correctedNow(); }),
        registry(*engine.db, *engine.store, numbers, UlidGenerator(), [this] { return engine.clock.correctedNow(); },
                 "DEV-A-123456") {
    engine.runner->rebuild();
  }

  // An event signed elsewhere at `at` and received here from the cloud.
  EventEnvelope outside(const std::string& type, const std::string& patientId, Json payload,
                        const std::string& at = "2026-03-04T06:00:00.000Z", std::vector<std::string> blobs = {}) {
    author.clock.set(parseTime(at));
    if (payload.is_null()) payload = Json::object();
    NewEvent e = newEvent(type, patientId, std::move(payload));
    e.blobRefs = std::move(blobs);
    return author.store->append({e}, Actor{"PORTAL", "portal"}).front();
  }
  void receive(const std::vector<EventEnvelope>& events) {
    ReceiveOutcome outcome = engine.store->receive(events, false, "cloud");
    EXPECT_TRUE(outcome.refusals.empty());
  }
  std::int64_t scalar(const std::string& sql) { return engine.scalar(sql); }
  std::string textOf(const std::string& sql) {
    Statement s = engine.db->prepareOnce(sql);
    return s.step() && !s.isNull(0) ? s.text(0) : "<none>";
  }

  EngineFixture engine;
  EngineFixture author{{}, "PORTAL"};
  NumberBlockStore numbers;
  PatientRegistry registry;
};

// Registers `count` patients, in one transaction, who share nothing with
// the named patients of a test: names without "ada", "obi" or "kh", phones
// "+23470" and eight digits, provisional numbers.
inline std::vector<RegisteredPatient> registerCrowd(RegistryDevice& d, int count) {
  static const char* const kSurnames[] = {"Bello", "Eze",   "Musa",  "Yusuf",   "Lawal",
                                          "Garba", "Uche",  "Nwosu", "Danjuma", "Tijani"};
  static const char* const kGiven[] = {"Tunde", "Femi", "Sola", "Bisi", "Kemi",
                                       "Lola",  "Wale", "Segun", "Titi", "Bayo"};
  std::vector<RegisteredPatient> out;
  d.engine.db->transaction([&] {
    for (int i = 0; i < count; ++i) {
      RegistrationForm f = validForm(kSurnames[i % 10], kGiven[i / 10 % 10]);
      f.phone = "070" + std::string(8 - std::min<std::size_t>(8, std::to_string(i).size()), '0') + std::to_string(i);
      out.push_back(d.registry.registerPatient(f, kClerk));
    }
  });
  return out;
}

// A registry refusal's sentence and its field hints; refusalOf<T> reads any other kind.
inline std::string refusalOf(const std::function<void()>& f) { return refusalOf<RegistryRefused>(f); }

}  // namespace morvanta::test
