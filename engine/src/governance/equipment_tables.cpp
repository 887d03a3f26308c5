// The equipment tables: the portal's register with the fridges' ranges, and
// the services, breakdowns, restorations and readings the devices record.
#include "db/schema.h"
#include "governance/equipment_rows.h"

namespace morvanta::inline governance {

using rows::column;

// The row is keyed by equipment_id. The two intervals and the temperature limits belong to the
// item itself, while breakdowns, services and readings sit in tables of their own and point back
// by equipment_id.
const rows::Table<EquipmentItem>& EquipmentItem::table() {
  // Built on the first call and kept for the life of the program, so the reference handed out
  // stays valid. Each column pairs the SQL name with the member it fills; a member without a pair
  // here is neither declared nor read.
  static const rows::Table<EquipmentItem> t(
      "equipment_items", "EquipmentItem", {"equipment_id"}, column("equipment_id", &EquipmentItem::equipmentId),
      column("tag", &EquipmentItem::tag), column("name", &EquipmentItem::name), column("kind", &EquipmentItem::kind),
      column("location", &EquipmentItem::location), column("make", &EquipmentItem::make),
      column("model", &EquipmentItem::model), column("serial", &EquipmentItem::serial),
      column("purchased_on", &EquipmentItem::purchasedOn), column("registered_on", &EquipmentItem::registeredOn),
      column("maintenance_every_days", &EquipmentItem::maintenanceEveryDays),
      column("calibration_every_days", &EquipmentItem::calibrationEveryDays), column("status", &EquipmentItem::status),
      column("updated_at", &EquipmentItem::updatedAt), column("cost_kobo", &EquipmentItem::costKobo),
      column("min_tenths_c", &EquipmentItem::minTenthsC), column("max_tenths_c", &EquipmentItem::maxTenthsC));
  return t;
}

// One row per service done. done_on is the day of the work and recorded_at is held apart from it,
// so a service entered late still counts its next due day from when it was done.
const rows::Table<EquipmentServiceRecord>& EquipmentServiceRecord::table() {
  static const rows::Table<EquipmentServiceRecord> t(
      "equipment_service_records", "EquipmentServiceRecord", {"service_id"},
      column("service_id", &EquipmentServiceRecord::serviceId),
      column("equipment_id", &EquipmentServiceRecord::equipmentId), column("kind", &EquipmentServiceRecord::kind),
      column("done_on", &EquipmentServiceRecord::doneOn), column("done_by", &EquipmentServiceRecord::doneBy),
      column("note", &EquipmentServiceRecord::note), column("recorded_at", &EquipmentServiceRecord::recordedAt));
  return t;
}

// Nothing in this row tells whether the item is working again: that follows from a restoration
// carrying the same breakdown_id. incident_id ties the breakdown to the incident filed with it.
const rows::Table<EquipmentBreakdown>& EquipmentBreakdown::table() {
  static const rows::Table<EquipmentBreakdown> t(
      "equipment_breakdowns", "EquipmentBreakdown", {"breakdown_id"},
      column("breakdown_id", &EquipmentBreakdown::breakdownId),
      column("equipment_id", &EquipmentBreakdown::equipmentId), column("incident_id", &EquipmentBreakdown::incidentId),
      column("note", &EquipmentBreakdown::note), column("reported_by", &EquipmentBreakdown::reportedBy),
      column("broke_at", &EquipmentBreakdown::brokeAt));
  return t;
}

// Keyed by the event, not by the breakdown, so the key alone does not stop two restorations of one
// breakdown. There is no equipment_id here; the item is reached through breakdown_id.
const rows::Table<EquipmentRestoration>& EquipmentRestoration::table() {
  static const rows::Table<EquipmentRestoration> t(
      "equipment_restorations", "EquipmentRestoration", {"event_id"},
      column("event_id", &EquipmentRestoration::eventId), column("breakdown_id", &EquipmentRestoration::breakdownId),
      column("restored_by", &EquipmentRestoration::restoredBy), column("note", &EquipmentRestoration::note),
      column("restored_at", &EquipmentRestoration::restoredAt));
  return t;
}

// Temperatures are whole tenths of a degree, so 45 is +4.5 °C and -15 is -1.5 °C. The limits are
// columns of the reading as well as of the item, so in_range can be read beside the limits stored
// with it, whatever the item's range is now.
const rows::Table<TemperatureReading>& TemperatureReading::table() {
  static const rows::Table<TemperatureReading> t(
      "temperature_readings", "TemperatureReading", {"reading_id"}, column("reading_id", &TemperatureReading::readingId),
      column("equipment_id", &TemperatureReading::equipmentId), column("slot", &TemperatureReading::slot),
      column("tenths_c", &TemperatureReading::tenthsC), column("min_tenths_c", &TemperatureReading::minTenthsC),
      column("max_tenths_c", &TemperatureReading::maxTenthsC), column("in_range", &TemperatureReading::inRange),
      column("action_taken", &TemperatureReading::actionTaken), column("recorded_by", &TemperatureReading::recordedBy),
      column("read_at", &TemperatureReading::readAt));
  return t;
}

// One life in years for each kind of equipment. A cost of 1,200,000 kobo over 5 years spreads over
// 60 months, which is 20,000 kobo a month.
const rows::Table<DepreciationLive>& DepreciationLive::table() {
  static const rows::Table<DepreciationLive> t("depreciation_lives", "DepreciationLive", {"kind"},
                                               column("kind", &DepreciationLive::kind),
                                               column("years", &DepreciationLive::years));
  return t;
}

// One row per monthly run. The run id is made from the facility and the month, so running the same
// month again meets the same key instead of adding a second row.
const rows::Table<DepreciationRun>& DepreciationRun::table() {
  static const rows::Table<DepreciationRun> t(
      "depreciation_runs", "DepreciationRun", {"run_id"}, column("run_id", &DepreciationRun::runId),
      column("month", &DepreciationRun::month), column("total_kobo", &DepreciationRun::totalKobo),
      column("hub_epoch", &DepreciationRun::hubEpoch), column("posted_at", &DepreciationRun::postedAt),
      column("event_id", &DepreciationRun::eventId));
  return t;
}

// The key is the pair, so an item has at most one line in a run but may have a line in every
// month's run.
const rows::Table<DepreciationLine>& DepreciationLine::table() {
  static const rows::Table<DepreciationLine> t("depreciation_lines", "DepreciationLine", {"run_id", "equipment_id"},
                                               column("run_id", &DepreciationLine::runId),
                                               column("equipment_id", &DepreciationLine::equipmentId),
                                               column("amount_kobo", &DepreciationLine::amountKobo));
  return t;
}

// Hands the schema the same table objects that the row code reads through, so the declared columns
// and the read ones cannot drift apart. A table added above must be declared here too.
void declareEquipmentTables(Schema& schema) {
  schema.declare(EquipmentItem::table().definition());
  schema.declare(EquipmentServiceRecord::table().definition());
  schema.declare(EquipmentBreakdown::table().definition());
  schema.declare(EquipmentRestoration::table().definition());
  schema.declare(TemperatureReading::table().definition());
  schema.declare(DepreciationLive::table().definition());
  schema.declare(DepreciationRun::table().definition());
  schema.declare(DepreciationLine::table().definition());
}

}  // namespace morvanta::governance
