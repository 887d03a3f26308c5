// Arbitrary payloads of every area's event types, received through the
// engine's own projection runner with every projector, and then each area's
// main reads over what was folded: a projector may refuse an event (the
// runner records it and goes on), but what the folds accepted, every read
// reads without raising.
//
// Input: one event a line, as the fold targets take them: the first byte
// picks the type, the second the aggregate (bit 0) and a server time (bit 1);
// the rest is the payload's JSON.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <sqlcipher/sqlite3.h>

#include "events/event_rows.h"
#include "fold_lines.h"
#include "fuzz_engine.h"
#include "governance/equipment_service.h"
#include "immunisation/immunisation_service.h"
#include "lab/lab_service.h"
#include "maternity/maternity_service.h"
#include "pharmacy/pharmacy_service.h"
#include "radiology/radiology_service.h"
#include "registers/register_service.h"
#include "workforce/workforce_service.h"

using namespace morvanta;

namespace {

// Every type a projector folds.
constexpr const char* kTypes[] = {
    "admission.admitted", "admission.cleared", "admission.deposit_paid", "admission.discharged",
    "admission.transferred", "appointment.arrived", "appointment.booked", "appointment.cancelled",
    "appointment.cancelled_by_patient", "appointment.confirmed", "appointment.no_show",
    "appointment.request_answered", "appointment.requested", "appointment.rescheduled", "attendance.scanned",
    "billing.account_charge_raised", "billing.bill_issued", "billing.card_fee_charged", "billing.charge_cancelled",
    "billing.charge_credited", "billing.charge_raised", "billing.discount_applied", "billing.discount_authorised",
    "billing.opening_balance_recorded", "billing.package_applied", "cash.deposit_drawn", "cash.deposit_taken",
    "cash.lodged", "cash.online_payment_received", "cash.refund_paid", "cash.session_closed",
    "cash.session_opened", "catalog.account_upserted", "catalog.approval_rules_set",
    "catalog.attendance_points_set", "catalog.card_fees_set", "catalog.cold_chain_range_set",
    "catalog.depreciation_lives_set", "catalog.drug_upserted", "catalog.equipment_upserted",
    "catalog.external_provider_upserted", "catalog.hmo_enrollee_upserted", "catalog.hmo_scheme_upserted",
    "catalog.icd10_upserted", "catalog.imaging_study_upserted", "catalog.immunisation_schedule_set",
    "catalog.lab_test_upserted", "catalog.leave_entitlements_set", "catalog.maternity_services_set",
    "catalog.message_template_upserted", "catalog.notifiable_conditions_set", "catalog.petty_cash_set",
    "catalog.procedure_upserted", "catalog.service_upserted", "catalog.shift_upserted", "catalog.store_upserted",
    "catalog.supplier_upserted", "catalog.tariff_published", "catalog.tariff_schedule_upserted",
    "catalog.theatre_upserted", "catalog.ward_upserted", "claim.closed", "claim.remittance_recorded",
    "claim.shortfall_billed", "claim.submitted", "clinical.allergy_recorded", "clinical.allergy_resolved",
    "clinical.document_attached", "clinical.medication_recorded", "clinical.medication_stopped",
    "clinical.note_amended", "clinical.note_written", "clinical.order_cancelled", "clinical.order_raised",
    "clinical.problem_added", "clinical.problem_resolved", "clinical.record_read", "clinical.vitals_recorded",
    "communication.failed", "communication.held", "communication.opted_out", "communication.requested",
    "communication.sent", "dispense.payment_recorded", "dispense.payment_reversed", "dispense.priced",
    "dispense.recorded", "dispense.returned", "document.printed", "equipment.broke_down", "equipment.depreciated",
    "equipment.restored", "equipment.serviced", "equipment.temperature_read", "expense.paid",
    "facility.branding_changed", "facility.settings_changed", "facility.template_published",
    "feedback.acknowledged", "feedback.resolved", "feedback.responded", "feedback.submitted",
    "hmo.preauth_recorded", "idsr.case_notified", "idsr.case_set_aside", "immunisation.dose_given",
    "immunisation.dose_withheld", "immunisation.growth_measured", "immunisation.vaccine_issued",
    "immunisation.vaccine_returned", "incident.action_done", "incident.action_set", "incident.closed",
    "incident.noted", "incident.reported", "incident.reviewed", "incident.root_cause_recorded", "lab.cancelled",
    "lab.critical_acknowledged", "lab.payment_recorded", "lab.payment_reversed", "lab.referred_out",
    "lab.requested", "lab.result_amended", "lab.result_entered", "lab.result_released", "lab.result_shared",
    "lab.result_verified", "lab.specimen_collected", "lab.specimen_rejected", "lab.work_started",
    "ledger.journal_posted", "ledger.journal_reversed", "ledger.period_locked", "library.document_published",
    "library.document_read", "library.document_withdrawn", "maternity.antenatal_visit_recorded",
    "maternity.delivered", "maternity.partograph_recorded", "maternity.postnatal_visit_recorded",
    "maternity.pregnancy_booked", "maternity.pregnancy_closed", "patient.card_issued", "patient.card_paid",
    "patient.card_payment_reversed", "patient.consent_recorded", "patient.merged", "patient.photo_set",
    "patient.registered", "patient.unmerged", "patient.updated", "pettycash.float_issued", "pettycash.replenished",
    "pettycash.retired", "pettycash.spent", "prescription.cancelled", "prescription.issued", "queue.called",
    "queue.done", "queue.entered", "queue.in_room", "queue.left", "queue.transferred", "radiology.cancelled",
    "radiology.critical_acknowledged", "radiology.payment_recorded", "radiology.payment_reversed",
    "radiology.performed", "radiology.referred_out", "radiology.report_amended", "radiology.report_entered",
    "radiology.report_released", "radiology.report_shared", "radiology.requested", "radiology.scheduled",
    "receipt.issued", "receipt.provisional_backfilled", "receipt.voided", "register.birth_certificate_issued",
    "register.birth_notified", "register.death_certified", "register.report_submitted", "request.decided",
    "request.raised", "request.withdrawn", "role.retired", "role.upserted", "staff.badge_issued",
    "staff.credentials_changed", "staff.leave_decided", "staff.leave_requested", "staff.leave_withdrawn",
    "staff.roster_published", "staff.user_disabled", "staff.user_upserted", "stock.count_abandoned",
    "stock.count_opened", "stock.count_recorded", "stock.count_signed_off", "stock.received", "stock.transferred",
    "stock.written_off", "telemedicine.attended", "telemedicine.booked", "telemedicine.cancelled",
    "telemedicine.identity_verified", "telemedicine.link_set", "telemedicine.refunded",
    "theatre.anaesthesia_recorded", "theatre.case_booked", "theatre.case_cancelled", "theatre.case_rescheduled",
    "theatre.case_started", "theatre.checklist_recorded", "theatre.consumables_used", "theatre.operation_noted",
    "theatre.payment_recorded", "theatre.payment_reversed", "theatre.recovery_recorded", "theatre.supplies_moved",
    "visit.cancelled", "visit.completed", "visit.opened", "visit.recall_set", "visit.triaged"};

// Adds to the shared engine the services whose reads are tried here. One instance serves the whole
// process: each batch is folded and read inside a transaction that is rolled back, so the tables,
// the cursor count and the set of digests stay valid from input to input. The services are built
// on references to the engine's members, which the base class has set up before this constructor
// runs.
struct Device : fuzzing::FuzzEngine {
  std::unique_ptr<PharmacyService> pharmacy;
  std::unique_ptr<LabService> lab;
  std::unique_ptr<RadiologyService> radiology;
  std::unique_ptr<MaternityService> maternity;
  std::unique_ptr<ImmunisationService> immunisation;
  std::unique_ptr<RegisterService> registers;
  std::unique_ptr<EquipmentService> equipment;
  std::unique_ptr<WorkforceService> workforce;
  // The template each line's envelope is copied from. Its signature is made once and not renewed
  // for the changed members; this target stores and folds the envelopes without a call to verify.
  // The aggregate type "any" is replaced for each line in the entry point.
  Json shape = fuzzing::signedShape("any", "AGG-1", "admin");
  // The rows the runner's stamp of the cursors changes on every batch.
  std::int64_t cursors = 0;
  // The digests of the batches this process has folded and read.
  std::unordered_set<std::string> folded;

  // Builds the services, reads everything once and then counts the cursors. The order matters: the
  // reads need every service, and both shortcuts in the entry point lean on this first reading
  // having passed.
  Device() {
    pharmacy = std::make_unique<PharmacyService>(*db, *store, *billing, *controlPlane, UlidGenerator(), now);
    lab = std::make_unique<LabService>(*db, *controlPlane, now);
    radiology = std::make_unique<RadiologyService>(*db, *controlPlane, now);
    maternity = std::make_unique<MaternityService>(*db, *store, *controlPlane, *billing, *registry, UlidGenerator(),
                                                   now, "DEV-F");
    // Takes the pharmacy as a plain pointer, so the pharmacy has to be built before it and live as
    // long.
    immunisation = std::make_unique<ImmunisationService>(*db, *store, *controlPlane, *billing, *registry,
                                                         UlidGenerator(), now, "DEV-F", pharmacy.get());
    registers = std::make_unique<RegisterService>(*db, *store, *controlPlane, *registry, UlidGenerator(), now);
    equipment = std::make_unique<EquipmentService>(*db, *store, *controlPlane, UlidGenerator(), now, ledger.get(),
                                                   [] { return std::optional<std::int64_t>(); });
    workforce = std::make_unique<WorkforceService>(*db, *store, *controlPlane, UlidGenerator(), now, "DEV-F", nullptr);
    // Reads the tables before any batch has been folded. A read that can't cope with an empty area
    // crashes here, at start-up, whatever the input, and inputs that write nothing needn't be read
    // again.
    reads();
    // Kept for the arithmetic in the entry point, where it stands for the rows one batch's stamp
    // changes. It has to match what the runner stamps: if it were too high, a projector's real
    // write could make up the difference and its reads would be skipped.
    cursors = fuzzing::countOf(*db, "SELECT COUNT(*) FROM projection_cursors");
  }

  // Collects the first column of a query as texts. The list is complete and the statement gone
  // before the caller starts its reads, so no cursor stays open on a table while a service queries
  // it.
  std::vector<std::string> ids(const char* sql) {
    std::vector<std::string> out;
    Statement s = db->prepare(sql);
    while (s.step()) out.push_back(s.text(0));
    return out;
  }

  // A read that raises is the finding: its name and what it raised, then the crash.
  template <class Read>
  void read(const char* name, Read r) {
    // The result is thrown away, since what it holds isn't judged here, just whether the read
    // raises.
    try {
      (void)r();
    } catch (const std::exception& e) {
      // Printed before the trap, because the trap ends the process. The name is that of the read
      // and not of the record, so for a read inside a loop the id has to be found from the input.
      std::fprintf(stderr, "fold_reads: %s raised: %s\n", name, e.what());
      __builtin_trap();
    }
  }

  // The same reads run at start-up and after each batch that wrote something. Lists come first in
  // most areas, then the reads of single records. The ids for those come straight from the tables
  // and not from the services' lists, so a record that a list leaves out is still read by itself.
  void reads() {
    // The date forEachEventLine gives the events: the first line's corrected time is 09:11 on this
    // day and the 64th's is 09:24. Another date here would leave the reads by day with little of
    // the batch to look at.
    const std::string day = "2026-03-04";
    read("theatre list", [&] { return theatre->list(day); });
    read("theatre carried over", [&] { return theatre->carriedOver(); });
    // Takes every case in the table, whatever its day or state, where the two reads above choose
    // by those.
    for (const std::string& id : ids("SELECT case_id FROM theatre_cases")) {
      read("theatre case", [&] { return theatre->caseItem(id); });
    }
    read("wards waiting", [&] { return wards->waiting(); });
    read("wards awaiting clearance", [&] { return wards->awaitingClearance(); });
    read("wards open", [&] { return wards->openAdmissions(); });
    read("wards board", [&] { return wards->board(); });
    // Covers all stays, also those whose admitted_at is still empty because a later event made the
    // row. These three reads must manage with such a row; the drug chart alone is kept for the
    // loop below.
    for (const std::string& id : ids("SELECT admission_id FROM admissions")) {
      read("admission", [&] { return wards->admission(id); });
      read("nursing notes", [&] { return wards->notesOf(id); });
      read("fluid balance", [&] { return wards->fluidBalance(id); });
    }
    // A stay whose admission has not arrived yet is refused its chart as not
    // here yet, as the chart screen says; every admitted stay's chart reads.
    for (const std::string& id : ids("SELECT admission_id FROM admissions WHERE admitted_at <> ''")) {
      read("drug chart", [&] { return wards->drugChart(id); });
    }
    read("antenatal clinic", [&] { return maternity->clinic(); });
    read("in labour", [&] { return maternity->inLabour(); });
    read("postnatal", [&] { return maternity->postnatal(); });
    // All five reads run for each pregnancy whichever events made its row, so one without a
    // contact, a partograph or a delivery must read without raising too.
    for (const std::string& id : ids("SELECT pregnancy_id FROM pregnancies")) {
      read("pregnancy", [&] { return maternity->pregnancy(id); });
      read("contacts", [&] { return maternity->contactsOf(id); });
      read("partograph", [&] { return maternity->partographOf(id); });
      read("delivery", [&] { return maternity->deliveryOf(id); });
      read("postnatal contacts", [&] { return maternity->postnatalOf(id); });
    }
    read("immunisation schedule", [&] { return immunisation->schedule(); });
    read("immunisation clinic", [&] { return immunisation->clinicList(); });
    read("vaccine sessions", [&] { return immunisation->sessions(); });
    read("batches to give", [&] { return immunisation->batchesToGive(); });
    // Asks six services about the same patient, so a row folded by one area is also met by the
    // reads of the others.
    for (const std::string& id : ids("SELECT patient_id FROM patients")) {
      read("patient", [&] { return registry->get(id); });
      read("immunisation card", [&] { return immunisation->cardOf(id); });
      read("visits", [&] { return visits->visitsOf(id); });
      read("clinical summary", [&] { return clinical->clinicalSummary(id); });
      read("pregnancies", [&] { return maternity->pregnanciesOf(id); });
      read("admissions", [&] { return wards->admissionsOf(id); });
    }
    read("births", [&] { return registers->births(); });
    read("deaths", [&] { return registers->deaths(); });
    read("idsr tasks", [&] { return registers->idsrTasks(); });
    read("idsr cases", [&] { return registers->idsrCases(); });
    read("returns", [&] { return registers->calendar(); });
    read("equipment", [&] { return equipment->entries(); });
    // Takes the fixed kFuzzNow and not the machine's clock, so the date asked about is the same
    // when a saved input is run again.
    read("equipment due", [&] { return equipment->due(fuzzing::kFuzzNow); });
    read("fridges", [&] { return equipment->fridgesToday(); });
    read("leave waiting", [&] { return workforce->waitingLeave(); });
    // Uses the same day as the theatre list, so scans folded from attendance.scanned with times on
    // that day can come up.
    read("attendance day", [&] { return workforce->day(day); });
    read("stock documents", [&] { return pharmacy->documents(); });
    read("stock counts", [&] { return pharmacy->counts(); });
    read("lab alerts", [&] { return lab->criticalAlerts(); });
    read("imaging alerts", [&] { return radiology->criticalAlerts(); });
    read("cash sessions", [&] { return billing->openSessions(); });
    read("discounts", [&] { return billing->pendingDiscounts(); });
    read("receipts today", [&] { return billing->receiptsToday(); });
    read("lodgements", [&] { return billing->lodgements(); });
  }
};

}  // namespace

// Turns the input into envelopes, leaves early if there are none or if the same batch has been
// done, then stores, folds and reads them in a transaction that is undone. A finding is a trap in
// read() or an exception that nothing catches; a projector's refusal is neither.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Built on the first input and kept, because setting up the engine and its services for each
  // input would take far longer than a batch.
  static Device d;
  std::vector<Json> lines;
  std::vector<std::uint8_t> all;
  // The callback gets at most 64 lines, already filled in with their type, aggregate, times and
  // payload. The flags are ignored here since bits 0 and 1 have been applied to the members by
  // then.
  fuzzing::forEachEventLine(std::string_view(reinterpret_cast<const char*>(data), size), d.shape, kTypes, "AGG-1",
                            "AGG-2", [&](Json& j, unsigned) {
                              // A copy, so it stays valid while the envelope is changed below.
                              const std::string type = j["event_type"].get<std::string>();
                              // The aggregate type is the text before the first dot:
                              // "billing.bill_issued" gives "billing". Every entry of kTypes has a
                              // dot, so the prefix is never the whole type.
                              j["aggregate_type"] = type.substr(0, type.find('.'));
                              // Appends to the bytes of the lines before, so the digest covers the
                              // batch in its order. This has to come before the move, which
                              // empties the envelope.
                              Json::to_cbor(j, all);
                              // The envelope is the loop's own copy, and forEachEventLine doesn't
                              // touch it after this call, so it can be moved out.
                              lines.push_back(std::move(j));
                            });
  // With nothing folded the tables are as the device's first reads found them.
  if (lines.empty()) return 0;
  // Every input folds into the same tables: the same envelopes in the same
  // order (another input may differ only in what no envelope carries, as a
  // line that is not JSON, or the JSON's spacing) fold and read the same again.
  if (!d.folded.insert(fuzzing::digestOf(all)).second) return 0;
  // undoneAfter throws once the work returns, so the early return below also ends in a rollback.
  // It catches its own exception and no other: an envelope that can't be read or stored here ends
  // the run as a crash.
  fuzzing::undoneAfter(*d.db, [&] {
    std::vector<EventEnvelope> batch;
    for (const Json& j : lines) {
      EventEnvelope e = EventEnvelope::fromJson(j);
      // The event ids are numbered within a batch, so every input uses the same ones. The rollback
      // takes these rows out again before the next input stores its own. The row is made before
      // the envelope is moved into the batch.
      EventStoreRows::insert(*d.db, EventStoreRows::toRow(e));
      batch.push_back(std::move(e));
    }
    // SQLite's total runs from the opening of the connection, so the difference is what counts. It
    // is taken after the inserts above, which would otherwise be counted as writes of the
    // projectors.
    const std::int64_t before = sqlite3_total_changes64(d.db->handle());
    // Refusals are returned, not thrown, and each adds one recorded row. Say there are 40 cursors
    // and 2 events are refused: a difference of 42 means nothing else was written and the reads
    // are skipped, while 43 means a projector wrote a row and they run.
    const std::size_t refused = d.runner->applyReceived(batch).size();
    // SQLite counts every row written, also those a refusal rolled back: when
    // the only ones are the runner's stamp and its record of each refusal, no
    // projector wrote a row, and the areas' tables are as the first reads
    // found them.
    if (sqlite3_total_changes64(d.db->handle()) - before == d.cursors + static_cast<std::int64_t>(refused)) return;
    // Has to run inside the transaction, since the folded rows are gone once it is undone.
    d.reads();
  });
  return 0;
}
