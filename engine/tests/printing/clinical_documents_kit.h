/*
 * Builds one fixture in which the visit, clinical, ward and theatre services share a database, an
 * event store and a clock, with the document models reading over them. SetUp fixes the time and
 * adds diagnosis terms and two doctors; the helpers then add records by one of three routes: a
 * service call, an appended event, or a row written straight into a table. A test picks the route
 * by how much of the real path it needs, and passes the resulting ids to docs.
 */
#pragma once

// A device with every area whose records the clinical and statutory
// documents print: the consultation, the wards, the theatre, maternity and
// the registers, their records made through the services or as the areas'
// events, and the documents' models over all of them.
#include "clinical/clinical_service.h"
#include "department_kit.h"
#include "pdf_text.h"
#include "print_fixture.h"
#include "reports/report_types.h"
#include "theatre/theatre_service.h"
#include "wards/ward_service.h"

namespace morvanta::test {

// The user id must match the staff member added in SetUp, since that is where the doctor's name
// and licence number are given.
inline const Actor kClinician{"U-DOC", "doctor"};
inline const Actor kSecondDoctor{"U-DOC2", "doctor"};

// Members are built in the order they stand, so a service has to come after whatever it is given:
// clinical needs visits, and docs needs the services above it.
struct ClinicalDocumentsTest : PrintTest {
  // Reads the clock at each call, so the time set later in SetUp also holds for services built
  // before it. It stands first because their constructors take it.
  std::function<Instant()> now = [this] { return m.clock.correctedNow(); };
  VisitService visits{*m.db, *m.store, m.numbers, UlidGenerator(), now, "DEV-A"};
  ClinicalService clinical{*m.db, *m.store, visits, m.billing, m.controlPlane, UlidGenerator(), now, &blobs};
  WardService wards{*m.db, *m.store, m.numbers, m.controlPlane, UlidGenerator(), now, "DEV-A", &m.billing,
                    [] { return std::optional<std::int64_t>(); }, CapabilitySet{}};
  TheatreService theatre{*m.db, *m.store, m.controlPlane, m.billing, UlidGenerator(), now, "DEV-A"};
  DocumentModels docs{m.controlPlane, m.billing, registry, m.clock, "DEV-A", &blobs, &visits, nullptr, nullptr,
                      &clinical, &wards, &theatre, m.db.get()};

  void SetUp() override {
    PrintTest::SetUp();
    // Set before the catalogue and staff events are written, so that they and later records made
    // through now start from a known time.
    m.clock.set(parseTime("2026-03-05T10:00:00.000Z"));
    for (const auto& [code, term] : {std::pair{"B54", "Unspecified malaria"}, {"J06.9", "Acute upper respiratory infection"},
                                     {"K40.9", "Inguinal hernia"}, {"I10", "Essential hypertension"}}) {
      m.fromPortal("catalog.icd10_upserted", code, {{"code", code}, {"term", term}, {"active", true}});
    }
    // The licence numbers are written in two styles on purpose of coverage: "mdcn: 12345" has to
    // come out in print as "MDCN 12345".
    portalStaff(m, kClinician.userId, "Dr Chika Obi", {}, "mdcn: 12345");
    portalStaff(m, kSecondDoctor.userId, "Dr Tunde Bello", {}, "MDCN/777");
  }

  // A registered person of the registry's table.
  void person(const std::string& id, const std::string& surname, const std::string& otherNames,
              const std::string& dateOfBirth, const std::string& sex, const std::string& number) {
    // Writes the row directly and appends no event. A second call with the same id replaces the
    // row. The two search keys are the names as given, with no folding of case.
    m.db->prepare(
          "INSERT OR REPLACE INTO patients (patient_id, hospital_number, surname, other_names, surname_key, name_key, "
          "date_of_birth, sex, address, phone, status, nationality, state_of_origin, registered_at_device, "
          "registered_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, '4 Allen Avenue, Ikeja', '+2348030000001', "
          "'active', 'Nigerian', 'Lagos', 'DEV-A', '2026-03-01T08:00:00.000Z', '2026-03-01T08:00:00.000Z')")
        .bindAll(id, number, surname, otherNames, surname, surname + " " + otherNames, dateOfBirth, sex)
        .run();
  }
  // A visit row of the type, opened at the time.
  void visitRow(const std::string& id, const std::string& patientId, const std::string& type,
                const std::string& openedAt, const std::string& status = "open") {
    // The opening time also serves as the update time. The opening event's id is made from the
    // visit id, "EV-V-9" for V-9, and no such event is appended here.
    m.db->prepare(
          "INSERT OR REPLACE INTO visits (visit_id, patient_id, type, status, department_code, opened_at, "
          "opened_at_device, opened_event_id, updated_at) VALUES (?, ?, ?, ?, 'GOPD', ?, 'DEV-A', ?, ?)")
        .bindAll(id, patientId, type, status, openedAt, "EV-" + id, openedAt)
        .run();
  }
  // An event of another area, as this device writes it.
  EventEnvelope record(const std::string& type, const std::string& aggregateType, const std::string& id, Json payload,
                       const Actor& actor = kClinician) {
    NewEvent e;
    e.eventType = type;
    e.aggregateType = aggregateType;
    e.aggregateId = id;
    e.payload = std::move(payload);
    // Exactly one event goes in, so front() is its stored envelope. The payload is moved on the
    // way and reaches the store without the checks a service would make first.
    return m.store->append({std::move(e)}, actor).front();
  }
  std::string note(const std::string& visitId, const std::vector<Diagnosis>& diagnoses, const NoteSections& sections,
                   const Actor& actor = kClinician, const std::optional<std::string>& freeText = std::nullopt) {
    // The helper takes free text last because few notes have it, while writeNote wants it before
    // the sections. The id comes from the first event returned, so that event must carry note_id.
    return clinical.writeNote(visitId, actor, diagnoses, freeText, sections, std::nullopt)
        .events.front()
        .payload()["note_id"]
        .get<std::string>();
  }
  void prescribe(const std::string& visitId, Json detail) {
    clinical.raiseOrder(visitId, kClinician, OrderRequest{"prescription", "routine", std::move(detail)});
  }
  void sql(const std::string& text) { m.db->exec(text); }
  std::string refused(const std::function<void()>& f) { return PrintTest::refusal(f); }
};

// What the print service records a document by.
inline void expectDocument(const DocumentModel& model, const std::string& type, const std::string& subjectType,
                           const std::string& subjectId, const std::string& title) {
  // These are EXPECTs, so one run reports every field that differs.
  EXPECT_EQ(model.documentType, type);
  EXPECT_EQ(model.subjectType, subjectType);
  EXPECT_EQ(model.subjectId, subjectId);
  EXPECT_EQ(model.title, title);
}

}  // namespace morvanta::test
