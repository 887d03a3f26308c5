// The wards' tables: admissions with their discharge and clearance,
// bed moves, bed nights charged, ward deposits and the nursing records.
// Written only by the ward projector. `cleared_event_id` keeps which of two
// clearances stands.
#include "db/schema.h"
#include "wards/ward_rows.h"

namespace morvanta::inline wards {

// The schema's column helpers: the area's payload readers of the same names
// would hide them where the build joins the area's files into one unit.
using morvanta::flag;
using morvanta::text;

using rows::column;

// One row carries a stay through admission, discharge and clearance, so the discharge and
// clearance columns stay unfilled until those events arrive. WardService decides by `status`,
// testing for "open" and "cleared".
const rows::Table<Admission>& Admission::table() {
  using R = Admission;
  // Built on the first call and shared from then on; C++ makes the initialisation of a local
  // static run once even with several threads. The third argument of column() is SQL text, hence
  // "''" for an empty string and "0" for zero. The admission.cleared payload has no time of its
  // own, so cleared_at has to come from outside it.
  static const rows::Table<R> t(
      "admissions", "Admission", {"admission_id"},
      column("admission_id", &R::admissionId),
      column("admission_number", &R::admissionNumber, "''"),
      column("visit_id", &R::visitId, "''"),
      column("patient_id", &R::patientId, "''"),
      column("ward_id", &R::wardId, "''"),
      column("bed_id", &R::bedId, "''"),
      column("order_id", &R::orderId),
      column("reason", &R::reason, "''"),
      column("attending_clinician_id", &R::attendingClinicianId),
      column("tariff_schedule_id", &R::tariffScheduleId),
      column("hmo_scheme_id", &R::hmoSchemeId),
      column("covered", &R::covered, "0"),
      column("deposit_kobo", &R::depositKobo, "0"),
      column("deposit_id", &R::depositId),
      column("deposit_override_reason", &R::depositOverrideReason),
      column("admitted_at", &R::admittedAt),
      column("admitted_by", &R::admittedBy, "''"),
      column("status", &R::status),
      column("discharged_at", &R::dischargedAt),
      column("outcome", &R::outcome),
      column("summary", &R::summary),
      column("referred_to", &R::referredTo),
      column("cause_of_death", &R::causeOfDeath),
      column("discharged_by", &R::dischargedBy),
      column("cleared_at", &R::clearedAt),
      column("balance_kobo", &R::balanceKobo),
      column("balance_override_reason", &R::balanceOverrideReason),
      column("cleared_by", &R::clearedBy),
      column("cleared_event_id", &R::clearedEventId));
  return t;
}

// Keyed by the event, so a stay can have many moves. Each row holds both ends: from_ward_id and
// from_bed_id for the origin, ward_id and bed_id for the destination. Discharge compares its time
// with `at` as text, so the format of this column must match what formatTime writes.
const rows::Table<AdmissionMove>& AdmissionMove::table() {
  using R = AdmissionMove;
  static const rows::Table<R> t(
      "admission_moves", "AdmissionMove", {"event_id"},
      column("event_id", &R::eventId),
      column("admission_id", &R::admissionId),
      column("at", &R::at),
      column("kind", &R::kind),
      column("from_ward_id", &R::fromWardId),
      column("from_bed_id", &R::fromBedId),
      column("ward_id", &R::wardId),
      column("bed_id", &R::bedId),
      column("reason", &R::reason),
      column("moved_by", &R::movedBy));
  return t;
}

// The key is the charging event, not the pair of admission and night, so the table by itself
// accepts two rows for one night of a stay. The price is kept on the row, which lets a night be
// read back without consulting a tariff.
const rows::Table<BedNight>& BedNight::table() {
  using R = BedNight;
  static const rows::Table<R> t(
      "bed_nights", "BedNight", {"event_id"},
      column("event_id", &R::eventId),
      column("admission_id", &R::admissionId),
      column("patient_id", &R::patientId),
      column("night", &R::night),
      column("kind", &R::kind),
      column("ward_id", &R::wardId),
      column("bed_id", &R::bedId),
      column("charge_id", &R::chargeId),
      column("service_id", &R::serviceId),
      column("price_kobo", &R::priceKobo),
      column("hub_epoch", &R::hubEpoch),
      column("charged_at", &R::chargedAt));
  return t;
}

// The columns follow the admission.deposit_paid payload except taken_at, which that payload does
// not carry. There is no admission id here, only patient and ward; the link runs the other way,
// through deposit_id on the admission.
const rows::Table<AdmissionDeposit>& AdmissionDeposit::table() {
  using R = AdmissionDeposit;
  static const rows::Table<R> t(
      "admission_deposits", "AdmissionDeposit", {"deposit_id"},
      column("deposit_id", &R::depositId),
      column("patient_id", &R::patientId),
      column("ward_id", &R::wardId),
      column("amount_kobo", &R::amountKobo),
      column("receipt_id", &R::receiptId),
      column("receipt_number", &R::receiptNumber),
      column("taken_by", &R::takenBy),
      column("taken_at", &R::takenAt));
  return t;
}

// Like the fluid entries and dose records below, a note repeats the patient id beside the
// admission id, so a patient's records can be selected without a join through admissions.
const rows::Table<NursingNote>& NursingNote::table() {
  using R = NursingNote;
  static const rows::Table<R> t(
      "nursing_notes", "NursingNote", {"note_id"},
      column("note_id", &R::noteId),
      column("admission_id", &R::admissionId),
      column("patient_id", &R::patientId),
      column("kind", &R::kind),
      column("shift", &R::shift),
      column("body", &R::body),
      column("written_by", &R::writtenBy),
      column("written_at", &R::writtenAt));
  return t;
}

// The direction is a column of its own beside the volume, so a sum over volume_ml must be split by
// direction before it says anything about fluid balance.
const rows::Table<FluidEntry>& FluidEntry::table() {
  using R = FluidEntry;
  static const rows::Table<R> t(
      "fluid_entries", "FluidEntry", {"entry_id"},
      column("entry_id", &R::entryId),
      column("admission_id", &R::admissionId),
      column("patient_id", &R::patientId),
      column("direction", &R::direction),
      column("route", &R::route),
      column("volume_ml", &R::volumeMl),
      column("fluid", &R::fluid),
      column("recorded_at", &R::recordedAt),
      column("recorded_by", &R::recordedBy));
  return t;
}

// A dose that was not given has its row too, with `given` unset and room for the reason, so
// counting rows does not count doses given. due_at is kept apart from `at`, which keeps the
// planned time readable when the two differ.
const rows::Table<DoseRecord>& DoseRecord::table() {
  using R = DoseRecord;
  static const rows::Table<R> t(
      "dose_records", "DoseRecord", {"administration_id"},
      column("administration_id", &R::administrationId),
      column("admission_id", &R::admissionId),
      column("patient_id", &R::patientId),
      column("prescription_id", &R::prescriptionId),
      column("due_at", &R::dueAt),
      column("given", &R::given),
      column("at", &R::at),
      column("dose", &R::dose),
      column("reason_not_given", &R::reasonNotGiven),
      column("note", &R::note),
      column("given_by", &R::givenBy));
  return t;
}


// Declares each table from the same definition the row types use for reading and writing, so a
// column is added in one place only. unsettled_stays has no row type and is spelled out by hand;
// its nights, first_night and consecutive columns correspond to the count, first and consecutive
// of a NightsTally. first_night may be null, since a stay without nights has no first one.
void declareWardTables(Schema& schema) {
  schema.declare(Admission::table().definition());

  schema.declare(AdmissionMove::table().definition());

  schema.declare(BedNight::table().definition());

  // Kept by the projector beside the stays and their nights: every stay but
  // those discharged whose nights are the nights they owe, each once, with
  // the tally of its nights. The hub's pass reads these (and the stays with
  // a cancelled night) alone.
  schema.declare({"unsettled_stays",
                  {textNotNull("admission_id"), integerNotNull("nights"), text("first_night"),
                   flag("consecutive", 1)},
                  {"admission_id"},
                  {}});

  schema.declare(AdmissionDeposit::table().definition());

  schema.declare(NursingNote::table().definition());

  schema.declare(FluidEntry::table().definition());

  schema.declare(DoseRecord::table().definition());
}

}  // namespace morvanta::wards
