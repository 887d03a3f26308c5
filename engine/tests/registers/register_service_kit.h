/*
 * Sets up one device for the register tests: an engine with its database, event store and clock,
 * and on top of it a patient registry and the register service. Records arrive by two routes:
 * patients, notes, problems and admissions are written straight into their tables, while
 * deliveries and deaths on the ward are appended to the store as events. The task, payload and
 * refusal helpers then give back what the service did. The services read the time from one clock,
 * which at() sets.
 */
#pragma once

// A device with the register service on a simulated clock at UTC+1: staff
// whose roles grant the registers' keys or not, the facility's notifiable
// conditions, and the clinical and ward rows a diagnosis comes from.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "clinical/clinical_rows.h"
#include "clock/clock.h"
#include "money_kit.h"
#include "refusals.h"
#include "registers/register_service.h"
#include "registry/patient_registry.h"
#include "wards/ward_rows.h"

namespace morvanta::test {

struct RegisterDevice {
  // The two services take their database and store from m, so m has to be declared before them.
  // They ask for the time through a lambda, so at() reaches them without rebuilding. The lambdas
  // hold this, so a device must stay at the address where it was built.
  explicit RegisterDevice(const std::string& deviceId = "DEV-A")
      : m(deviceId),
        registry(*m.db, *m.store, m.numbers, UlidGenerator(), [this] { return m.clock.correctedNow(); }, deviceId),
        registers(*m.db, *m.store, m.controlPlane, registry, UlidGenerator(), [this] { return m.clock.correctedNow(); }) {
    // Two named keys, the module's wildcard, and a view key that grants neither action: the
    // refusal tests choose staff by which of these they hold.
    m.role("IDSR", {"registers.idsr.notify", "registers.submit"});
    m.role("ALL", {"registers.*"});
    m.role("VIEW", {"registers.view"});
    m.staff("U-DSNO", "Amaka Obi", {"IDSR"});
    m.staff("U-DOC", "Tunde Bello", {"ALL"});
    m.staff("U-CLERK", "Sade Musa", {"VIEW"});
    at("2026-01-14T10:00:00.000Z");  // a Wednesday
  }

  // The clock may go backwards too, as when a test moves from 14 January to the 3rd.
  void at(const std::string& time) { m.clock.set(parseTime(time)); }

  // The defaults give a condition that raises tasks, immediate and active. The codes are Json so
  // that a test can pass a wrong shape, such as a bare text or a number in the list.
  struct Condition {
    std::string code;
    Json icd10;
    std::string reporting = "immediate";
    bool active = true;
  };
  // Sends the whole list as one catalogue event from the portal; std::nullopt sends a null
  // officer, which leaves notifyCase no recipient to fall back on.
  void conditions(const std::vector<Condition>& list, const std::optional<std::string>& officer = "Dr Ngozi Eze") {
    Json all = Json::array();
    for (const Condition& c : list) {
      all.push_back({{"condition_id", "NC-" + c.code},
                     {"code", c.code},
                     {"name", c.code + " disease"},
                     {"icd10_codes", c.icd10},
                     {"reporting", c.reporting},
                     {"active", c.active}});
    }
    m.fromPortal("catalog.notifiable_conditions_set", "idsr",
                 {{"conditions", all}, {"officer_name", officer ? Json(*officer) : Json(nullptr)}});
  }

  // Replaces a row of the same id. With registered false, registered_at is left empty, which marks
  // a placeholder.
  void patient(const std::string& id, bool registered = true, const std::string& sex = "female",
               const std::string& surname = "Okafor") {
    m.db->prepare(
          "INSERT OR REPLACE INTO patients (patient_id, hospital_number, surname, other_names, surname_key, "
          "name_key, date_of_birth, sex, address, phone, status, registered_at_device, registered_at, updated_at) "
          "VALUES (?, ?, ?, 'Ada', '', '', '1990-01-01', ?, '', '', 'active', 'DEV-A', ?, '')")
        .bindAll(id, "MVH/" + id, surname, sex, registered ? "2026-01-01T08:00:00.000Z" : "")
        .run();
  }

  // An event of another area, recorded on this device.
  EventEnvelope record(const std::string& type, const std::string& aggregateType, const std::string& aggregateId,
                       Json payload) {
    NewEvent e{type, aggregateType, aggregateId, std::move(payload), {}, std::nullopt, std::nullopt, std::nullopt};
    return m.store->append({e}, Actor{"U-DOC", "doctor"}).front();
  }
  EventEnvelope delivered(const std::string& deliveryId, const std::string& motherId, const std::string& at,
                          Json babies) {
    // The pregnancy id is built from the delivery id, so DL-1 gives PG-DL-1 and two deliveries do
    // not share a pregnancy.
    return record("maternity.delivered", "pregnancy", "PG-" + deliveryId,
                  {{"delivery_id", deliveryId},
                   {"pregnancy_id", "PG-" + deliveryId},
                   {"patient_id", motherId},
                   {"delivered_at", at},
                   {"mode", "svd"},
                   {"babies", std::move(babies)}});
  }
  // Records the event of the discharge; unlike admission(), it inserts no admissions row itself.
  EventEnvelope diedOnWard(const std::string& admissionId, const std::string& patientId, const std::string& at) {
    return record("admission.discharged", "admission", admissionId,
                  {{"admission_id", admissionId},
                   {"patient_id", patientId},
                   {"outcome", "died"},
                   {"discharged_at", at},
                   {"cause_of_death", "Sepsis"}});
  }

  // A note with one diagnosis per (code, term); its `diagnoses` as given when `raw`.
  void note(const std::string& id, const std::string& patientId, const std::string& writtenAt,
            const std::vector<std::pair<std::string, std::string>>& codes, const std::optional<std::string>& raw = {}) {
    Json list = Json::array();
    for (const auto& [code, term] : codes) list.push_back({{"icd10_code", code}, {"term", term}, {"primary", false}});
    ClinicalNote n;
    n.noteId = id;
    n.visitId = "V-" + id;
    n.patientId = patientId;
    // A raw text goes in unparsed, so broken JSON or a wrong shape can reach the table; the codes
    // are then ignored.
    n.diagnoses = raw ? *raw : dumpJson(list);
    n.writtenBy = "U-DOC";
    n.writtenAt = writtenAt;
    n.writtenEventId = "EV-" + id;
    n.status = "current";
    n.updatedAt = writtenAt;
    // The row goes in first, since the call that keeps its codes is given just the id.
    rows::write(*m.db, ClinicalNote::table().insertStatement(), n, rows::WriteKind::insert);
    keepNoteDiagnosisCodes(*m.db, id);  // as the clinical projector does
  }
  void problem(const std::string& id, const std::string& patientId, const std::string& addedAt, const std::string& code,
               const std::string& status = "active") {
    Problem p;
    p.problemId = id;
    p.patientId = patientId;
    p.icd10Code = code;
    p.term = "problem " + code;
    p.notedOn = addedAt.substr(0, 10);
    p.status = status;
    p.addedAt = addedAt;
    p.addedEventId = "EV-" + id;
    p.updatedAt = addedAt;
    rows::write(*m.db, Problem::table().insertStatement(), p, rows::WriteKind::insert);
    keepProblemDiagnosisCodes(*m.db, id);
  }
  void admission(const std::string& id, const std::string& patientId, const std::optional<std::string>& dischargedAt,
                 const std::optional<std::string>& summary) {
    // The discharge time decides the status: with one the stay is discharged, without one it is
    // open and the column null.
    m.db->prepare(
          "INSERT INTO admissions (admission_id, admission_number, visit_id, patient_id, ward_id, bed_id, reason, "
          "admitted_at, admitted_by, status, discharged_at, summary) VALUES (?, ?, 'V-ADM', ?, 'W-1', 'B-1', 'fever', "
          "'2026-01-01T08:00:00.000Z', 'U-DOC', ?, ?, ?)")
        .bindAll(id, "ADM-" + id, patientId, dischargedAt ? "discharged" : "open", dischargedAt, summary)
        .run();
    keepDischargeDiagnosisCodes(*m.db, id);  // as the ward projector does
  }

  // The task of that patient and condition.
  IdsrTask task(const std::string& patientId, const std::string& conditionCode) {
    // Lists the tasks anew and returns a copy, which stays usable after the case has been handled.
    for (IdsrTask& t : registers.idsrTasks()) {
      if (t.patientId == patientId && t.condition.code == conditionCode) return t;
    }
    // Throwing stops a test whose fixture raised no such task, instead of letting it go on with an
    // empty one.
    throw std::logic_error("no task " + patientId + "|" + conditionCode);
  }

  // The stored payload of the one event of that type appended last.
  Json payload(const std::string& type) {
    // The greatest device_seq marks the event appended last; with no event of that type the answer
    // is a JSON null.
    Statement s = m.db->prepare("SELECT payload FROM events WHERE event_type = ? ORDER BY device_seq DESC LIMIT 1");
    s.bind(1, type);
    return s.step() ? parseJson(s.text(0)) : Json();
  }

  MoneyEngine m;
  PatientRegistry registry;
  RegisterService registers;
};

// The id is that of the staff member the constructor adds, whose role carries the notify key.
inline const Actor kDsno{"U-DSNO", "dsno"};

inline std::string registerRefusal(const std::function<void()>& f) { return refusalOf<RegisterRefused>(f); }

}  // namespace morvanta::test
