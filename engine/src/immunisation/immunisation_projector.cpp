#include "immunisation/immunisation_projector.h"

#include <optional>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/money.h"
#include "events/event_dispatch.h"
#include "events/payload_readers.h"
#include "immunisation/dose_sets.h"
#include "immunisation/immunisation_rows.h"
#include "immunisation/vaccine_lines.h"

namespace morvanta::inline immunisation {
namespace {

using payload::number;
using payload::text;
using payload::textOr;
using payload::timeOf;

// Insert, or overwrite every column of the row under its key, nulls
// included, so that a value the later event lacks is cleared. A rebuild
// stores each row once under a key nothing reads back while it folds, so
// the row is not kept on the connection as the row layer's upsert keeps it:
// copying every dose into the kept rows cost more than it saved.
template <class Row>
void store(EngineDatabase& db, const Row& row) {
  const rows::Table<Row>& table = Row::table();
  Statement s = db.prepare(table.upsertStatement());
  table.bindRow(s, row);
  s.run();
}

// The list as it came, compact. Each line's quantity is read as the pharmacy
// reads it for its stock: a session's balance sums these lines later, so one
// out of bounds, or not a number, refuses the event here as there. The
// session's readers decode the lines again; a list they could not decode (a
// batch id that is not a text) is refused here rather than kept.
// Anything but a list stores "[]".
std::string linesOf(const Json& p) {
  const Json* lines = memberAt(p, "lines");
  if (lines == nullptr || !lines->is_array()) return "[]";
  for (const Json& line : *lines) boundedUnits(number(line, "quantity"), "quantity");
  std::string stored = payload::listText(p, "lines");
  decodeVaccineLines(stored);
  return stored;
}

// Only a JSON boolean says whether oedema was seen.
std::optional<bool> oedemaOf(const Json& p) {
  if (payload::isTrue(p, "oedema")) return true;
  if (payload::isFalse(p, "oedema")) return false;
  return std::nullopt;
}

void vaccineIssued(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  const std::string recorded = timeOf(e);
  const std::string lines = linesOf(p);
  store(db, VaccineIssue{textOr(p, "issue_id", e.aggregateId()), textOr(p, "store_id", ""),
                         textOr(p, "session_date", recorded.substr(0, 10)), lines, textOr(p, "issued_to", ""),
                         textOr(p, "issued_by", e.actorUserId()), recorded});
}

void vaccineReturned(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  const std::string lines = linesOf(p);
  store(db, VaccineReturn{textOr(p, "return_id", e.eventId()), textOr(p, "issue_id", e.aggregateId()),
                          textOr(p, "store_id", ""), lines, text(p, "note"),
                          textOr(p, "returned_by", e.actorUserId()), timeOf(e)});
}

// The patient id the row under `id` names now, when `keep` asks for it.
std::optional<std::string> patientBefore(EngineDatabase& db, bool keep, const std::string& table,
                                         const std::string& key, const std::string& id) {
  if (!keep) return std::nullopt;
  // The table and key are the handlers' own, never input.
  Statement was = db.prepare("SELECT patient_id FROM " + table + " WHERE " + key + " = ?");
  was.bind(1, id);
  if (!was.step()) return std::nullopt;
  return was.text(0);
}

// `keep`: the patients' sets follow the row, that of the patient it was for
// before too when another device moved it.
void doseGiven(EngineDatabase& db, const EventEnvelope& e, bool keep) {
  const Json& p = e.payload();
  const std::string doseId = textOr(p, "dose_id", e.eventId());
  const std::string patientId = textOr(p, "patient_id", e.aggregateId());
  const std::optional<std::string> before = patientBefore(db, keep, "immunisation_doses", "dose_id", doseId);
  store(db, ImmunisationDose{doseId, patientId, text(p, "item_id"), textOr(p, "vaccine_code", ""),
                             textOr(p, "vaccine_name", ""), textOr(p, "dose_label", ""),
                             textOr(p, "given_at", timeOf(e)), text(p, "issue_id"), text(p, "batch_id"),
                             text(p, "drug_id"), text(p, "batch_number"), text(p, "expires_on"),
                             textOr(p, "route", ""), text(p, "site"), text(p, "visit_id"),
                             text(p, "charge_id"), text(p, "pregnancy_id"), text(p, "note"),
                             textOr(p, "given_by", e.actorUserId())});
  if (!keep) return;
  keepDoseSet(db, patientId);
  if (before && *before != patientId) keepDoseSet(db, *before);
}

void doseWithheld(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  store(db, DosesWithheldData{textOr(p, "withheld_id", e.eventId()), textOr(p, "patient_id", e.aggregateId()),
                              text(p, "item_id"), textOr(p, "vaccine_code", ""), textOr(p, "reason", "other"),
                              text(p, "note"), textOr(p, "withheld_by", e.actorUserId()), timeOf(e)});
}

void growthMeasured(EngineDatabase& db, const EventEnvelope& e, bool keep) {
  const Json& p = e.payload();
  // Every measure is read before the write: a broken one refuses the event.
  const std::optional<std::int64_t> weight = number(p, "weight_g");
  const std::optional<std::int64_t> length = number(p, "length_mm");
  const std::optional<std::int64_t> muac = number(p, "muac_mm");
  const std::optional<std::int64_t> head = number(p, "head_mm");
  const std::string measurementId = textOr(p, "measurement_id", e.eventId());
  const std::string patientId = textOr(p, "patient_id", e.aggregateId());
  const std::optional<std::string> before =
      patientBefore(db, keep, "growth_measurements", "measurement_id", measurementId);
  store(db, GrowthMeasurement{measurementId, patientId, textOr(p, "measured_at", timeOf(e)), weight, length,
                              text(p, "length_position"), muac, head, oedemaOf(p), text(p, "visit_id"),
                              textOr(p, "measured_by", e.actorUserId())});
  if (!keep) return;
  keepGrowthSet(db, patientId);
  if (before && *before != patientId) keepGrowthSet(db, *before);
}

constexpr EventHandler kImmunisationHandlers[] = {
    {"immunisation.vaccine_issued", vaccineIssued}, {"immunisation.vaccine_returned", vaccineReturned},
    {"immunisation.dose_withheld", doseWithheld},
};

// No handler reads through these while a replay folds: a dose or a
// measurement is found by its id alone, and only when it is not replayed.
constexpr std::string_view kReplayBuildsAfter[] = {"ix_immunisation_doses_patient", "ix_immunisation_doses_due",
                                                   "ix_immunisation_doses_issue", "ix_doses_withheld_patient",
                                                   "ix_growth_patient"};

}  // namespace

void ImmunisationProjector::reset(EngineDatabase& db) {
  replaying_ = false;
  setAside_.forget();
  deleteAllRows(db, {"vaccine_issues", "vaccine_returns", "immunisation_doses", "doses_withheld", "growth_measurements",
                     "immunisation_dose_sets", "immunisation_growth_sets"});
}

void ImmunisationProjector::apply(EngineDatabase& db, const EventEnvelope& envelope) {
  if (envelope.eventType() == "immunisation.dose_given") {
    doseGiven(db, envelope, !replaying_);
    return;
  }
  if (envelope.eventType() == "immunisation.growth_measured") {
    growthMeasured(db, envelope, !replaying_);
    return;
  }
  dispatchByType(kImmunisationHandlers, db, envelope);
}

void ImmunisationProjector::replayBegins(EngineDatabase& db) {
  replaying_ = true;
  setAside_.drop(db, kReplayBuildsAfter);
}

void ImmunisationProjector::replayEnds(EngineDatabase& db) {
  if (!replaying_) return;
  replaying_ = false;
  setAside_.remake(db);
  keepEveryDoseSet(db);
  keepEveryGrowthSet(db);
}

}  // namespace morvanta::immunisation
