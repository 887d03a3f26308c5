// Maternity's five tables: the pregnancies with the state derived from
// everything recorded since booking, the antenatal contacts, the partograph's
// examinations, the deliveries with their babies and the postnatal contacts.
// Written only by the maternity projector. `closed_event_id` keeps which of
// two closings stands.
#include "db/schema.h"
#include "maternity/maternity_rows.h"

namespace morvanta::inline maternity {

// The schema's column helpers: the area's payload readers of the same names
// would hide them where the build joins the area's files into one unit.
using morvanta::text;

using rows::column;

// Each table() here builds its description once, on the first call, and returns that same object
// by reference afterwards. The member pointers tie each column to its field, so a new column needs
// its field in the row type and its line here.
const rows::Table<Pregnancy>& Pregnancy::table() {
  using R = Pregnancy;
  // The third argument is a default written as SQL, so text carries its own quotes: "'lmp'" is a
  // word, "1" a number and "'[]'" an empty JSON list. Columns such as patient_id, edd and gravida
  // may thus be left out of an insert. Status has no default here. The risks at booking have a
  // column apart from risks, so a change to one leaves the other alone.
  static const rows::Table<R> t(
      "pregnancies", "Pregnancy", {"pregnancy_id"},
      column("pregnancy_id", &R::pregnancyId),
      column("patient_id", &R::patientId, "''"),
      column("visit_id", &R::visitId),
      column("lmp", &R::lmp),
      column("edd", &R::edd, "''"),
      column("edd_source", &R::eddSource, "'lmp'"),
      column("gravida", &R::gravida, "1"),
      column("para", &R::para, "0"),
      column("abortions", &R::abortions, "0"),
      column("living_children", &R::livingChildren, "0"),
      column("blood_group", &R::bloodGroup),
      column("genotype", &R::genotype),
      column("hiv_status", &R::hivStatus, "'unknown'"),
      column("hbsag_status", &R::hbsagStatus, "'unknown'"),
      column("height_cm", &R::heightCm),
      column("booking_risks", &R::bookingRisks, "'[]'"),
      column("risks", &R::risks, "'[]'"),
      column("risk_note", &R::riskNote),
      column("charge_id", &R::chargeId),
      column("booked_by", &R::bookedBy, "''"),
      column("booked_at", &R::bookedAt),
      column("status", &R::status),
      column("delivery_id", &R::deliveryId),
      column("delivered_at", &R::deliveredAt),
      column("last_contact_at", &R::lastContactAt),
      column("next_contact_on", &R::nextContactOn),
      column("closed_at", &R::closedAt),
      column("close_reason", &R::closeReason),
      column("closed_event_id", &R::closedEventId));
  return t;
}

// `oedema` is found, not found, or not recorded.
const rows::Table<AntenatalContact>& AntenatalContact::table() {
  using R = AntenatalContact;
  // Keyed by the contact's own id, so one pregnancy can have many rows. The readings have no
  // default, which keeps a reading that was not taken from being filled in with a figure; only
  // risks falls back to an empty list.
  static const rows::Table<R> t(
      "antenatal_contacts", "AntenatalContact", {"contact_id"},
      column("contact_id", &R::contactId),
      column("pregnancy_id", &R::pregnancyId),
      column("patient_id", &R::patientId),
      column("visit_id", &R::visitId),
      column("gestation_weeks", &R::gestationWeeks),
      column("weight_g", &R::weightG),
      column("systolic", &R::systolic),
      column("diastolic", &R::diastolic),
      column("fundal_height_cm", &R::fundalHeightCm),
      column("fetal_heart_rate", &R::fetalHeartRate),
      column("presentation", &R::presentation),
      column("oedema", &R::oedema),
      column("urine_protein", &R::urineProtein),
      column("urine_glucose", &R::urineGlucose),
      column("haemoglobin", &R::haemoglobin),
      column("complaints", &R::complaints),
      column("risks", &R::risks, "'[]'"),
      column("plan", &R::plan),
      column("next_contact_on", &R::nextContactOn),
      column("recorded_by", &R::recordedBy),
      column("recorded_at", &R::recordedAt));
  return t;
}

const rows::Table<PartographEntry>& PartographEntry::table() {
  using R = PartographEntry;
  // Temperature is a whole number of tenths, so 37.2 is held as 372. The two crossed flags start
  // at 0 and are stored with the entry, as is active_since. They show what was worked out when it
  // was recorded, and a reader who wants them from all the entries must compute them again with
  // partographLines.
  static const rows::Table<R> t(
      "partograph_entries", "PartographEntry", {"entry_id"},
      column("entry_id", &R::entryId),
      column("pregnancy_id", &R::pregnancyId),
      column("patient_id", &R::patientId),
      column("admission_id", &R::admissionId),
      column("at", &R::at),
      column("cervix_cm", &R::cervixCm),
      column("descent_fifths", &R::descentFifths),
      column("contractions_per10", &R::contractionsPer10),
      column("contraction_seconds", &R::contractionSeconds),
      column("fetal_heart_rate", &R::fetalHeartRate),
      column("liquor", &R::liquor),
      column("moulding", &R::moulding),
      column("pulse", &R::pulse),
      column("systolic", &R::systolic),
      column("diastolic", &R::diastolic),
      column("temperature_tenths", &R::temperatureTenths),
      column("oxytocin", &R::oxytocin),
      column("drugs", &R::drugs),
      column("active_since", &R::activeSince),
      column("alert_crossed", &R::alertCrossed, "0"),
      column("action_crossed", &R::actionCrossed, "0"),
      column("recorded_by", &R::recordedBy));
  return t;
}

const rows::Table<Delivery>& Delivery::table() {
  using R = Delivery;
  // The key is the delivery's id, not the pregnancy's, so the table itself does not stop two
  // deliveries being stored for one pregnancy; deliveryOf settles that by taking the earliest. The
  // babies are kept as JSON text with no default, while complications falls back to an empty list.
  // babiesFrom raises on text that is not a list, so whatever is written here must be one.
  static const rows::Table<R> t(
      "deliveries", "Delivery", {"delivery_id"},
      column("delivery_id", &R::deliveryId),
      column("pregnancy_id", &R::pregnancyId),
      column("patient_id", &R::patientId),
      column("admission_id", &R::admissionId),
      column("delivered_at", &R::deliveredAt),
      column("mode", &R::mode),
      column("babies", &R::babies),
      column("placenta", &R::placenta),
      column("blood_loss_ml", &R::bloodLossMl),
      column("perineum", &R::perineum),
      column("complications", &R::complications, "'[]'"),
      column("complication_note", &R::complicationNote),
      column("charge_id", &R::chargeId),
      column("attended_by", &R::attendedBy),
      column("recorded_by", &R::recordedBy),
      column("event_id", &R::eventId));
  return t;
}

const rows::Table<DeliveryBaby>& DeliveryBaby::table() {
  using R = DeliveryBaby;
  // The key pairs the delivery with the baby's position, so twins are two rows with the same
  // delivery_id, and writing one position twice would clash. Apgar scores and resuscitation have
  // no column here; they are read from the delivery's own list.
  static const rows::Table<R> t(
      "delivery_babies", "DeliveryBaby", {"delivery_id", "position"},
      column("delivery_id", &R::deliveryId),
      column("position", &R::position),
      column("baby_patient_id", &R::babyPatientId),
      column("sex", &R::sex),
      column("weight_g", &R::weightG),
      column("outcome", &R::outcome));
  return t;
}

const rows::Table<PostnatalContact>& PostnatalContact::table() {
  using R = PostnatalContact;
  // Shaped like the antenatal contacts, with a row for each contact under its own id. One row
  // holds the mother's findings and the baby's weight and notes together, so there is a single
  // baby weight for each contact. Temperature is in tenths here too.
  static const rows::Table<R> t(
      "postnatal_contacts", "PostnatalContact", {"contact_id"},
      column("contact_id", &R::contactId),
      column("pregnancy_id", &R::pregnancyId),
      column("patient_id", &R::patientId),
      column("visit_id", &R::visitId),
      column("days_after", &R::daysAfter),
      column("systolic", &R::systolic),
      column("diastolic", &R::diastolic),
      column("temperature_tenths", &R::temperatureTenths),
      column("uterus", &R::uterus),
      column("lochia", &R::lochia),
      column("perineum_or_wound", &R::perineumOrWound),
      column("breastfeeding", &R::breastfeeding),
      column("family_planning", &R::familyPlanning),
      column("baby_weight_g", &R::babyWeightG),
      column("baby_notes", &R::babyNotes),
      column("notes", &R::notes),
      column("next_contact_on", &R::nextContactOn),
      column("recorded_by", &R::recordedBy),
      column("recorded_at", &R::recordedAt));
  return t;
}

// Takes each definition from the same table() object that maps the rows, so the declared columns
// and the mapped fields cannot drift apart. A new table must be added here as well, or the schema
// will not know of it.
void declareMaternityTables(Schema& schema) {
  schema.declare(Pregnancy::table().definition());
  schema.declare(AntenatalContact::table().definition());
  schema.declare(PartographEntry::table().definition());
  schema.declare(Delivery::table().definition());

  // Each delivery's babies as rows, from its `babies`, so that the birth
  // register reads no list at each reload.
  TableDef babies = DeliveryBaby::table().definition();
  // Set on a local copy, so the shared description is unchanged. SQLite then stores the rows in
  // the primary key itself, which puts one delivery's babies side by side in position order and
  // spares a second lookup. Such a table must have a primary key, and its rows have no rowid to
  // refer to.
  babies.withoutRowid = true;
  // The copy is moved into the schema, so babies must not be read after this.
  schema.declare(std::move(babies));

  schema.declare(PostnatalContact::table().definition());
}

}  // namespace morvanta::maternity
