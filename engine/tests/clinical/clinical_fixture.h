/*
 * Wires the clinical service to the real services it depends on, all reading one MoneyEngine's
 * database and clock. Catalogue and staff data enter as portal events, and SetUp loads them before
 * it adds the patient and the visit. Tests derive from ClinicalTest, act through its helpers or
 * the service itself, and compare the text of refusals.
 */
#pragma once

// A device with billing, the visit service, a blob store on disk and the
// clinical service, its ICD-10 subset and one registered patient on an open
// self-pay visit in GOPD. Every scenario ends with the books checked.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "clinical/clinical_service.h"
#include "money_kit.h"
#include "refusals.h"

namespace morvanta::test {

inline const Actor kDoctor{"U-DOC", "doctor"};

struct ClinicalDevice {
  // Members are built in the order they are declared, and each takes references to earlier ones,
  // so none may move above what it uses.
  MoneyEngine m;
  TempDir blobDir;
  DirectoryBlobFiles blobFiles{blobDir / "blobs"};
  BlobStore blobs{*m.db, blobFiles, m.clock};
  VisitService visits{*m.db, *m.store, m.numbers, UlidGenerator(), [this] { return m.clock.correctedNow(); }, "DEV-A"};
  ClinicalService clinical{*m.db,     *m.store, visits, m.billing, m.controlPlane, UlidGenerator(),
                           [this] { return m.clock.correctedNow(); }, &blobs};

  void code(const std::string& code, const std::string& term, bool active = true) {
    m.fromPortal("catalog.icd10_upserted", code, {{"code", code}, {"term", term}, {"active", active}});
  }
  // A consultation service, optionally of a department and priced on a schedule.
  void consultation(const std::string& id, const std::string& name, const std::optional<std::string>& department,
                    std::optional<std::int64_t> price = std::nullopt, const std::string& schedule = kSelfPay) {
    Json p{{"service_id", id}, {"code", id}, {"name", name}, {"module", "consultation"}, {"active", true}};
    // Without a department the key is absent, not null.
    if (department) p["department"] = *department;
    m.fromPortal("catalog.service_upserted", id, p);
    // The price is in kobo and starts before the tests' date of 2026-03-04, so it is already in
    // force.
    if (price) m.tariff(schedule, id, *price, "2026-02-01");
  }
};

struct ClinicalTest : ::testing::Test {
  ClinicalDevice d;
  // Both references bind to parts of d, so d must stay declared first.
  MoneyEngine& m = d.m;
  ClinicalService& clinical = d.clinical;

  void SetUp() override {
    m.standardCatalogue();
    d.code("B54", "Unspecified malaria");
    d.code("J06.9", "Acute upper respiratory infection");
    // Inactive, to show that a note may still carry such a code.
    d.code("A01.0", "Typhoid fever", false);
    m.fromPortal("staff.user_upserted", kDoctor.userId,
                 {{"user_id", kDoctor.userId}, {"name", "Dr Bello"}, {"email", "doc@example.org"},
                  {"status", "active"}, {"role_ids", Json::array()}, {"mdcn_number", "MDCN/12345"}});
    m.patient("P-1");
    m.visit("V-1", "P-1");
  }
  void TearDown() override { expectMoneyInvariants(m); }

  static NoteSections sections(const std::string& plan = "Rest and fluids") {
    return NoteSections{"Fever for three days", "", "Temp 38.9", "Malaria", plan};
  }
  // Where a refusal names a field, the text ends in "[field: message]".
  static std::string refusal(const std::function<void()>& f) { return refusalOf<ClinicalRefused>(f); }
  WrittenNote note(const std::string& visitId, const std::vector<Diagnosis>& diagnoses,
                   const std::string& plan = "Rest and fluids") {
    return clinical.writeNote(visitId, kDoctor, diagnoses, std::nullopt, sections(plan), std::nullopt);
  }
};

}  // namespace morvanta::test
