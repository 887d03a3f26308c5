// The nursing record written from the ward chart: doses, notes and fluids.
// None looks at the stay's status: a discharged stay can still be charted.
#include "clock/clock.h"
#include "core/json.h"
#include "core/text.h"
#include "pharmacy/pharmacy_rows.h"
#include "wards/ward_service.h"
#include "wards/ward_vocabulary.h"

namespace morvanta::inline wards {
namespace {

// Inclusive upper bound for one fluid entry: recordFluid accepts 10000 and refuses 10001. Its
// refusal message spells the figure out as 10,000, so the two have to change together.
constexpr std::int64_t kFluidMostMl = 10000;

// Placeholders count as not here.
std::optional<Prescription> heldPrescription(EngineDatabase& db, const std::string& prescriptionId) {
  Statement s = db.prepare(std::string("SELECT ") + Prescription::kColumns +
                           " FROM prescriptions WHERE prescription_id = ? AND prescribed_at <> ''");
  s.bind(1, prescriptionId);
  if (!s.step()) return std::nullopt;
  return Prescription::read(s);
}

// Matches the due time as text, so the caller has to pass it through formatTime, which also writes
// the due_at of the event. A record charted without a due time holds no due_at and never matches
// here.
bool doseCharted(EngineDatabase& db, const std::string& prescriptionId, const std::string& dueAt) {
  Statement s = db.prepare("SELECT 1 FROM dose_records WHERE prescription_id = ? AND due_at = ? LIMIT 1");
  s.bindAll(prescriptionId, dueAt);
  return s.step();
}

}  // namespace

// Every refusal is thrown before appendOnStay, so a refused dose leaves no event behind. The
// payload takes its ids from the rows just read, which ties the dose to a stay and a prescription
// known to be here and to belong to the same patient.
EventEnvelope WardService::chartDose(const std::string& admissionId, const Actor& actor,
                                     const std::optional<Instant>& dueAt, bool given,
                                     const std::optional<std::string>& note, const std::string& prescriptionId,
                                     const std::optional<std::string>& reasonNotGiven,
                                     const std::optional<Instant>& givenAt) {
  requirePermission(actor.userId, "wards.drug_chart.administer", "dose", "chart a dose");
  const Admission a = held(admissionId).admission;
  const std::optional<Prescription> p = heldPrescription(db_, prescriptionId);
  if (!p) throw WardRefused("That prescription is not on this machine yet. Sync, then try again.");
  // The match is by patient and not by visit, so a prescription written at another visit of the
  // same patient can be charted on this stay.
  if (p->patientId != a.patientId) throw WardRefused("That prescription is for another patient.");
  if (p->status == "cancelled") {
    throw WardRefused(p->drug + " was stopped: " + p->cancelledReason.value_or("no reason given") + ".");
  }
  // The reason is checked only for a dose not given. One sent along with a given dose is not
  // refused; the payload writes null in its place.
  if (!given && (!reasonNotGiven || !isCodeIn(doseNotGivenReasons(), *reasonNotGiven))) {
    throw WardRefused("Say why the dose was not given.", {{"reason_not_given", "Choose a reason."}});
  }
  // The dereference relies on the check above, which has already thrown when the reason is
  // missing. A missing note is read as empty text and refused like a blank one.
  if (!given && *reasonNotGiven == "other" && isBlank(note.value_or(""))) {
    throw WardRefused("Say what the other reason was.", {{"note", "Say why."}});
  }
  const std::optional<Instant> at = happenedAt(givenAt, when());
  if (!at) throw WardRefused(kLaterThanNow, {{"at", "Not later than now."}});
  std::optional<std::string> due;
  // Without a due time there is nothing to compare, so the duplicate check is skipped and such
  // doses can be charted repeatedly.
  if (dueAt) {
    // One formatted text serves both the lookup and the payload. The drug chart later pairs
    // records with due times by the same text, so a different format here would leave the dose
    // unmatched there.
    due = formatTime(*dueAt);
    // Any record of that time stands, given or not, from whichever stay:
    // the hour is the one the chart shows the nurse.
    if (doseCharted(db_, p->prescriptionId, *due)) {
      throw WardRefused("The " + localClock(*dueAt) + " dose is already charted.");
    }
  }
  // The dose text is copied from the prescription, so the record keeps what was prescribed at the
  // time of charting. Overlong dose and note texts are clipped, not refused.
  return appendOnStay(a, "nursing.dose_given",
                      Json{{"administration_id", ids_.next()},
                           {"admission_id", a.admissionId},
                           {"patient_id", a.patientId},
                           {"prescription_id", p->prescriptionId},
                           {"due_at", textOrNull(due)},
                           {"given", given},
                           {"at", formatTime(*at)},
                           {"dose", textOrNull(clipTrimmedOrNone(p->dose, 120))},
                           {"reason_not_given", given ? Json(nullptr) : Json(*reasonNotGiven)},
                           {"note", textOrNull(clipTrimmedOrNone(note, 500))},
                           {"given_by", actor.userId}},
                      actor);
}

// The shift may be left out, but one that is sent has to be a known code. Text is trimmed first
// and then cut to 8000 code points, so leading spaces do not use up the limit. The payload carries
// no time: the projector stores the event's time of record as the time of writing.
EventEnvelope WardService::writeNote(const std::string& admissionId, const Actor& actor, const std::string& kind,
                                     const std::optional<std::string>& shift, const std::string& text) {
  requirePermission(actor.userId, "wards.nursing.record", "text", "write nursing notes");
  const Admission a = held(admissionId).admission;
  if (!isCodeIn(nursingNoteKinds(), kind)) throw WardRefused("\"" + kind + "\" is not a kind of nursing note.");
  if (shift && !isCodeIn(nursingShifts(), *shift)) throw WardRefused("Choose the shift.", {{"shift", "Choose one."}});
  if (isBlank(text)) throw WardRefused("Write the note.", {{"text", "Write something."}});
  return appendOnStay(a, "nursing.note_written",
                      Json{{"note_id", ids_.next()},
                           {"admission_id", a.admissionId},
                           {"patient_id", a.patientId},
                           {"kind", kind},
                           {"shift", textOrNull(shift)},
                           {"text", leadingCodePoints(trimWhiteSpace(text), 8000)},
                           {"written_by", actor.userId}},
                      actor);
}

EventEnvelope WardService::recordFluid(const std::string& admissionId, const Actor& actor, const std::string& direction,
                                       const std::optional<std::string>& fluid, const std::string& route,
                                       std::int64_t volumeMl, const std::optional<Instant>& recordedAt) {
  requirePermission(actor.userId, "wards.nursing.record", "volume", "record the fluid balance");
  const Admission a = held(admissionId).admission;
  // The direction has to be settled before the route, because it selects the list of routes the
  // next check uses.
  if (direction != "intake" && direction != "output") throw WardRefused("Choose intake or output.");
  if (!isCodeIn(fluidRoutes(direction), route)) throw WardRefused("Choose the route.", {{"route", "Choose one."}});
  // Zero and negative volumes are refused along with those over the limit, so an entry from here
  // adds at least 1 ml to its side of the balance.
  if (volumeMl < 1 || volumeMl > kFluidMostMl) {
    throw WardRefused("Enter the volume in millilitres, up to 10,000.", {{"volume", "In ml."}});
  }
  const std::optional<Instant> at = happenedAt(recordedAt, when());
  if (!at) throw WardRefused(kLaterThanNow, {{"at", "Not later than now."}});
  return appendOnStay(a, "nursing.fluid_recorded",
                      Json{{"entry_id", ids_.next()},
                           {"admission_id", a.admissionId},
                           {"patient_id", a.patientId},
                           {"direction", direction},
                           {"route", route},
                           {"volume_ml", volumeMl},
                           {"fluid", textOrNull(clipTrimmedOrNone(fluid, 120))},
                           {"recorded_at", formatTime(*at)},
                           {"recorded_by", actor.userId}},
                      actor);
}

}  // namespace morvanta::wards
