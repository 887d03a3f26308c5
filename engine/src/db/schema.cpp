#include "db/schema.h"

#include <stdexcept>

#include "host/engine_area.h"

namespace morvanta {

namespace {

std::string sqlQuoted(const std::string& name) { return "\"" + name + "\""; }

std::string joinQuoted(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) {
    if (!out.empty()) out += ", ";
    out += sqlQuoted(n);
  }
  return out;
}

}  // namespace

std::string ColumnDef::definition() const {
  std::string out = sqlQuoted(name) + " " + type;
  if (notNull) out += " NOT NULL";
  if (defaultSql) out += " DEFAULT " + *defaultSql;
  if (check) out += " CHECK (" + *check + ")";
  return out;
}

const ColumnDef* TableDef::column(std::string_view n) const {
  for (const auto& c : columns) {
    if (c.name == n) return &c;
  }
  return nullptr;
}

std::string TableDef::createStatement() const {
  std::string out = "CREATE TABLE IF NOT EXISTS " + name + " (";
  bool first = true;
  for (const auto& c : columns) {
    if (!first) out += ", ";
    first = false;
    out += c.definition();
  }
  if (!primaryKey.empty()) out += ", PRIMARY KEY (" + joinQuoted(primaryKey) + ")";
  for (const auto& u : unique) out += ", UNIQUE (" + joinQuoted(u) + ")";
  return out + (withoutRowid ? ") WITHOUT ROWID" : ")");
}

std::string IndexDef::createStatement() const {
  std::string cols;
  for (const auto& c : columns) {
    if (!cols.empty()) cols += ", ";
    cols += c;
  }
  return "CREATE INDEX IF NOT EXISTS " + name + " ON " + table + " (" + cols + ")" +
         (where.empty() ? "" : " WHERE " + where);
}

ColumnDef text(std::string name) { return ColumnDef{std::move(name), "TEXT", false, {}, {}}; }
ColumnDef textNotNull(std::string name) { return ColumnDef{std::move(name), "TEXT", true, {}, {}}; }
ColumnDef integer(std::string name) { return ColumnDef{std::move(name), "INTEGER", false, {}, {}}; }
ColumnDef integerNotNull(std::string name) { return ColumnDef{std::move(name), "INTEGER", true, {}, {}}; }

ColumnDef withDefault(ColumnDef c, std::string sql) {
  c.defaultSql = std::move(sql);
  return c;
}

ColumnDef flag(std::string name, int defaultValue) {
  ColumnDef c = flagWithoutDefault(std::move(name));
  c.defaultSql = std::to_string(defaultValue);
  return c;
}

ColumnDef flagWithoutDefault(std::string name) {
  ColumnDef c = integerNotNull(name);
  c.check = sqlQuoted(c.name) + " IN (0, 1)";
  return c;
}

const Schema& Schema::engine() {
  static const Schema kSchema = make([](Schema& s) {
    // The log's own tables, then each area's (the order of the calls does
    // not matter: the tables keep the schema's order).
    declareEngineTables(s);
    for (const EngineArea* area : engineAreas()) area->declareTables(s);
  });
  return kSchema;
}

Schema Schema::make(void (*declare)(Schema&)) {
  Schema s;
  declare(s);
  s.seal();
  return s;
}

void Schema::declare(TableDef table) {
  bool known = false;
  for (auto n : tableOrder()) known = known || n == table.name;
  if (!known) throw std::logic_error("table " + table.name + " is not in the table order");
  std::string name = table.name;
  if (!byName_.emplace(name, std::move(table)).second) throw std::logic_error("table " + name + " declared twice");
}

void Schema::seal() {
  ordered_.clear();
  for (auto n : tableOrder()) {
    if (auto it = byName_.find(n); it != byName_.end()) ordered_.push_back(&it->second);
  }
}

const TableDef* Schema::table(std::string_view name) const {
  auto it = byName_.find(name);
  return it == byName_.end() ? nullptr : &it->second;
}

std::vector<const IndexDef*> Schema::indexes() const {
  std::vector<const IndexDef*> out;
  for (const auto& ix : allIndexes()) {
    if (table(ix.table) != nullptr) out.push_back(&ix);
  }
  return out;
}

const std::vector<std::string_view>& Schema::tableOrder() {
  static const std::vector<std::string_view> kOrder = {
    "events", "outbox", "watermarks", "sync_log", "number_blocks", "used_numbers", "settings", "peers",
    "projection_cursors", "blobs", "blob_outbox", "staff_users", "staff_credentials", "roles", "services",
    "tariff_schedules", "tariffs", "icd10", "hmo_schemes", "hmo_enrollees", "facility_settings", "templates",
    "device_sessions", "patients", "patient_next_of_kin", "patient_allergies", "patient_conditions",
    "patient_medications", "patient_consents", "patient_drafts", "visits", "vitals", "queue_entries",
    "appointments", "recalls", "charges", "bills", "discounts", "receipts", "receipt_allocations",
    "cash_sessions", "lodgements", "deposits", "deposit_drawdowns", "refunds", "charge_credits", "accounts",
    "journals", "journal_lines", "period_locks", "print_jobs", "number_sub_blocks", "clinical_notes", "note_amendments",
    "problems", "orders", "patient_documents", "clinical_reads", "import_runs", "import_rows", "drugs",
    "stores", "suppliers", "prescriptions", "pharmacy_payments", "pharmacy_payment_reversals",
    "stock_batches", "stock_movements", "dispenses", "stock_documents", "stock_counts", "stock_count_lines",
    "lab_tests", "external_providers", "lab_requests", "lab_payments", "lab_payment_reversals",
    "lab_specimens", "lab_specimen_requests", "lab_results", "lab_referrals", "imaging_studies",
    "radiology_requests", "radiology_payments", "radiology_payment_reversals", "radiology_reports",
    "radiology_referrals", "wards", "ward_beds", "admissions", "admission_moves", "bed_nights",
    "admission_deposits", "nursing_notes", "fluid_entries", "dose_records", "maternity_services",
    "pregnancies", "antenatal_contacts", "partograph_entries", "deliveries", "postnatal_contacts",
    "immunisation_schedule_items", "vaccine_issues", "vaccine_returns", "immunisation_doses",
    "doses_withheld", "growth_measurements", "notifiable_conditions", "idsr_officers", "birth_notifications",
    "birth_certificates", "death_certificates", "idsr_cases", "idsr_set_asides", "report_submissions",
    "procedures", "theatres", "theatre_cases", "theatre_case_moves", "theatre_checklists",
    "anaesthesia_records", "operation_notes", "theatre_consumables", "theatre_recoveries",
    "theatre_supplies", "theatre_payments", "theatre_payment_reversals", "approval_rules",
    "petty_cash_settings", "finance_requests", "request_decisions", "request_payments", "petty_cash_issues",
    "petty_cash_spends", "petty_cash_retirements", "hmo_preauths", "claim_lines", "claim_line_payments",
    "claim_closures", "message_templates", "messages", "message_opt_outs", "shifts", "roster_weeks",
    "roster_assignments", "leave_entitlements", "attendance_points", "staff_badges", "attendance_scans",
    "leave_requests", "leave_decisions", "incidents", "incident_actions", "incident_notes",
    "incident_action_marks", "feedback_items", "feedback_responses", "restamps", "library_versions",
    "library_withdrawals", "library_reads", "equipment_items", "equipment_service_records",
    "equipment_breakdowns", "equipment_restorations", "temperature_readings", "depreciation_lives",
    "depreciation_runs", "depreciation_lines", "tele_bookings", "tele_links", "tele_attendance",
    "tele_verifications", "result_shares", "appointment_requests", "appointment_request_answers",
    "online_payments", "card_fees", "patient_cards", "card_payments",
    // Device-local bookkeeping of this build.
    "projection_refusals", "blob_references",
    // Derived from `patients` by the patient projector, for the search.
    "patient_name_grams", "patient_digit_keys",
    // Derived from the notes, problems and discharge summaries, for the IDSR tasks.
    "diagnosis_codes",
    // Derived from `deliveries` by the maternity projector, for the birth register.
    "delivery_babies",
    // Derived from the charges and what pays them by the billing projector,
    // for the outstanding balances.
    "owing_charges",
    // Kept by the ward projector beside the stays and their nights, for the
    // hub's bed-night pass.
    "unsettled_stays",
    // Kept by the theatre projector beside the store's movements, for its levels.
    "theatre_store_lines", "theatre_store_levels",
    // Kept by the immunisation projector beside the doses and the growth
    // measurements, for the clinic's list.
    "immunisation_dose_sets", "immunisation_growth_sets",
    // Kept by the pharmacy projector beside the stock movements, for the levels.
    "stock_batch_levels",
    // Kept by the pharmacy projector beside the levels: each with its batch,
    // and each drug's summed by expiry.
    "stock_level_batches", "stock_drug_levels",
    // Kept by the visit projector beside the visits and their queue entries,
    // for the report of visits by type.
    "visit_report_lines",
  };
  return kOrder;
}

const std::vector<std::string_view>& Schema::retiredIndexes() {
  static const std::vector<std::string_view> retired = {
      // A patient's charges and a visit's, before the owed order and the
      // outstanding balances' columns came into their indexes.
      "ix_charges_patient",
      "ix_charges_visit",
      "ix_charges_patient_open",
      // The hub's bed-night pass, before its look-ups were covered whole.
      "ix_charges_status",
      "ix_bed_nights_charge",
      // The visits by their opening alone, before the report's columns came into it.
      "ix_visits_opened",
      // The maternity worklists' order alone, before their columns came into
      // an index of each list.
      "ix_pregnancies_next",
  };
  return retired;
}

namespace {

// The pregnancy's columns with the worklists' order first.
std::vector<std::string> pregnancyListColumns() {
  return {"next_contact_on", "pregnancy_id",    "patient_id",      "visit_id",     "lmp",
          "edd",             "edd_source",      "gravida",         "para",         "abortions",
          "living_children", "blood_group",     "genotype",        "hiv_status",   "hbsag_status",
          "height_cm",       "booking_risks",   "risks",           "risk_note",    "charge_id",
          "booked_by",       "booked_at",       "status",          "delivery_id",  "delivered_at",
          "last_contact_at", "closed_at",       "close_reason",    "closed_event_id"};
}

}  // namespace

const std::vector<IndexDef>& Schema::allIndexes() {
  static const std::vector<IndexDef> kIndexes = {
      {"ix_events_type", "events", {"event_type"}},
      {"ix_events_aggregate", "events", {"aggregate_type", "aggregate_id"}},
      // The reception dashboard lists the day's registrations of every device
      // from the index alone.
      {"ix_events_type_time", "events", {"event_type", "device_time_corrected", "event_id"}},
      {"ix_events_server_time", "events", {"server_time", "device_id", "device_seq"}},
      // The reports place events in periods by their time of record.
      {"ix_events_type_record", "events", {"event_type", "COALESCE(server_time, device_time_corrected)"}},
      {"ix_outbox_status", "outbox", {"status", "created_at"}},
      {"ix_sync_log_started", "sync_log", {"started_at"}},
      {"ix_blob_outbox_pending", "blob_outbox", {"status", "attempt_count", "created_at"}},
      {"ix_blob_references_missing", "blob_references", {"held", "first_ref"}},
      {"ix_blocks_series", "number_blocks", {"series", "block_start"}},
      {"ix_staff_users_email", "staff_users", {"email"}},
      {"ix_tariffs_pair", "tariffs", {"schedule_id", "service_id", "effective_from"}},
      {"ix_icd10_search", "icd10", {"search"}},
      {"ix_device_sessions_seen", "device_sessions", {"last_seen_at"}},
      {"ix_patients_number", "patients", {"hospital_number"}},
      {"ix_patients_surname", "patients", {"surname_key"}},
      {"ix_patients_phone", "patients", {"phone"}},
      {"ix_patients_dob", "patients", {"date_of_birth"}},
      // The patient list and its count run at every keystroke: newest
      // registrations first, of every status or of one.
      {"ix_patients_registered", "patients", {"registered_at"}},
      {"ix_patients_status", "patients", {"status", "registered_at"}},
      // The search: a hospital-number prefix in any letter case, the
      // alternate phone, and names walked in the order they are answered.
      {"ix_patients_number_upper", "patients", {"upper(hospital_number)"}},
      {"ix_patients_phone_alternate", "patients", {"phone_alternate"}},
      {"ix_patients_names", "patients", {"surname_key", "name_key"}},
      // A list's names, numbers and dates of birth joined on the patient's key
      // from the index alone, without reading the patient's wide row: the
      // birth register's 20,000 babies and their mothers, the maternity lists.
      {"ix_patients_listed", "patients",
       {"patient_id", "registered_at", "surname", "other_names", "hospital_number", "date_of_birth"}},
      // A patient's latest card, a family's cards in order, the card of a
      // charge (billing's), and a card's payments.
      {"ix_patient_cards_patient", "patient_cards", {"patient_id", "issued_at", "card_id"}},
      {"ix_patient_cards_family", "patient_cards", {"family_id", "issued_at", "card_id"}},
      {"ix_patient_cards_charge", "patient_cards", {"charge_id"}},
      {"ix_card_payments_card", "card_payments", {"card_id"}},
      {"ix_birth_notifications_baby", "birth_notifications", {"baby_patient_id"}},
      {"ix_death_certificates_patient", "death_certificates", {"patient_id"}},
      {"ix_idsr_cases_patient", "idsr_cases", {"patient_id", "condition_code"}},
      {"ix_idsr_set_asides_patient", "idsr_set_asides", {"patient_id", "condition_code"}},
      // A person's latest badge scan, and a day's scans in time order.
      {"ix_attendance_scans_user", "attendance_scans", {"user_id", "scanned_at"}},
      {"ix_attendance_scans_time", "attendance_scans", {"scanned_at"}},
      // The staff screen's day view reads one date's roster.
      {"ix_roster_assignments_date", "roster_assignments", {"date"}},
      {"ix_theatre_cases_day", "theatre_cases", {"scheduled_for"}},
      // The cases still booked or in theatre, read without the long history of done ones.
      {"ix_theatre_cases_status", "theatre_cases", {"status", "scheduled_for"}},
      {"ix_theatre_cases_patient", "theatre_cases", {"patient_id"}},
      {"ix_theatre_case_moves", "theatre_case_moves", {"case_id", "at"}},
      {"ix_theatre_checklists_case", "theatre_checklists", {"case_id", "stage", "recorded_at"}},
      {"ix_theatre_consumables_case", "theatre_consumables", {"case_id"}},
      {"ix_theatre_consumables_store", "theatre_consumables", {"store_id"}},
      {"ix_theatre_supplies_store", "theatre_supplies", {"store_id"}},
      // A batch's lines in the order whose first describes it.
      {"ix_theatre_store_lines_batch", "theatre_store_lines", {"store_id", "batch_id", "first_key"}},
      {"ix_theatre_payments_charge", "theatre_payments", {"charge_id"}},
      // A case's records, which the case's status and view are read from.
      {"ix_operation_notes_case", "operation_notes", {"case_id", "written_at"}},
      {"ix_anaesthesia_records_case", "anaesthesia_records", {"case_id", "recorded_at"}},
      {"ix_theatre_recoveries_case", "theatre_recoveries", {"case_id", "recorded_at"}},
      {"ix_finance_requests_status", "finance_requests", {"status", "raised_at"}},
      {"ix_finance_requests_raised", "finance_requests", {"raised_at", "request_id"}},
      {"ix_request_decisions", "request_decisions", {"request_id", "decided_at"}},
      {"ix_request_payments", "request_payments", {"request_id"}},
      {"ix_petty_cash_spends", "petty_cash_spends", {"recorded_at"}},
      {"ix_hmo_preauths_visit", "hmo_preauths", {"visit_id"}},
      {"ix_claim_lines_charge", "claim_lines", {"charge_id"}},
      // The claims projector reads and writes a claim's lines and payments by it.
      {"ix_claim_lines_claim", "claim_lines", {"claim_id"}},
      {"ix_claim_line_payments_claim", "claim_line_payments", {"claim_id", "received_on", "remittance_id"}},
      // A patient's messages newest first, and their STOP replies since a consent.
      {"ix_messages_patient", "messages", {"patient_id", "requested_at"}},
      {"ix_message_opt_outs_patient", "message_opt_outs", {"patient_id", "received_at"}},
      {"ix_charges_patient_schedule", "charges", {"patient_id", "tariff_schedule_id"}},
      {"ix_visits_patient", "visits", {"patient_id", "opened_at"}},
      // The visits opened over a report's days, with what visits by type
      // counts of them, read from the index alone (it replaces ix_visits_opened).
      {"ix_visits_opened_walk", "visits",
       {"opened_at", "status", "visit_id", "type", "department_code", "patient_id", "opened_event_id"}},
      // A visit's report lines, which every change of the visit or of one of
      // its queue entries writes again.
      {"ix_visit_report_lines_visit", "visit_report_lines", {"visit_id"}},
      {"ix_vitals_visit", "vitals", {"visit_id", "recorded_at"}},
      {"ix_queue_department", "queue_entries", {"department_code", "status", "entered_at"}},
      {"ix_queue_visit", "queue_entries", {"visit_id"}},
      // The queue entries of a run of visits, walked in visit order with what
      // visits by type reads of them, without the rows.
      {"ix_queue_visit_walk", "queue_entries",
       {"visit_id", "entry_id", "status", "entered_at", "entered_event_id", "called_at", "in_room_at", "done_at",
        "ended_event_id"}},
      // Today's queue: entered since the day began, or still open from before.
      {"ix_queue_entered", "queue_entries", {"entered_at"}},
      {"ix_queue_status", "queue_entries", {"status"}},
      {"ix_appointments_start", "appointments", {"starts_at"}},
      {"ix_appointments_patient", "appointments", {"patient_id"}},
      {"ix_recalls_due", "recalls", {"recall_on"}},
      // Every opening of a visit looks up its patient's recalls.
      {"ix_recalls_patient", "recalls", {"patient_id"}},
      // A patient's open charges and a visit's charges in the order they are
      // owed, walked without a sort; the outstanding balances read each open
      // charge's schedule and raising event from the index alone. (The
      // narrower ones files made before hold are retired, below.)
      {"ix_charges_patient_owed", "charges",
       {"patient_id", "status", "raised_at", "charge_id", "tariff_schedule_id", "raised_event_id"}},
      {"ix_charges_visit_raised", "charges", {"visit_id", "raised_at", "charge_id"}},
      // The charges still owed on, patient by patient, with their schedule and
      // what each owes: the outstanding balances walk them from the index
      // alone, a slice of patients at a time.
      {"ix_owing_charges_patient", "owing_charges", {"patient_id", "charge_id", "owed_kobo", "tariff_schedule_id"}},
      // The few cancelled charges, which tell a live bed night from one billing
      // took back: the hub's pass reads them and their nights from the indexes alone.
      {"ix_charges_status_id", "charges", {"status", "charge_id"}},
      // The charges raised over a report's days, with all revenue reads of
      // them, so a month is one walk of the index.
      {"ix_charges_raised_earned", "charges",
       {"raised_at", "charge_id", "status", "service_id", "price_kobo", "quantity", "raised_event_id"}},
      {"ix_receipts_patient", "receipts", {"patient_id", "issued_at"}},
      // Every receipt's number and state for the missing-number report, read
      // from the index alone (it replaces ix_receipts_number).
      {"ix_receipts_number_state", "receipts", {"receipt_number", "provisional", "status", "issued_at"}},
      // The few voided and provisional receipts, which the same report lists
      // whole, by number: found without reading the state of every other one.
      {"ix_receipts_listed", "receipts", {"receipt_number", "provisional", "status", "issued_at"},
       "provisional = 1 OR status = 'voided'"},
      {"ix_receipts_session", "receipts", {"session_id"}},
      // The receipts of a portal booking or payment, which each pass of the
      // hub's settlement reads for every one of them, from the index alone.
      {"ix_receipts_reference", "receipts", {"patient_id", "reference", "method", "status", "issued_at"}},
      {"ix_allocations_charge", "receipt_allocations", {"charge_id"}},
      // What a charge owes is summed from these alone, without the rows.
      {"ix_allocations_charge_amounts", "receipt_allocations", {"charge_id", "receipt_id", "amount_kobo"}},
      {"ix_receipts_status", "receipts", {"receipt_id", "status"}},
      // Amounts below nothing, which only broken or foreign data holds: the
      // outstanding balances look for them without reading every receipt.
      {"ix_receipts_unallocated", "receipts", {"unallocated_kobo", "patient_id"}},
      {"ix_allocations_amount", "receipt_allocations", {"amount_kobo", "receipt_id"}},
      {"ix_discounts_charge_amounts", "discounts", {"charge_id", "status", "amount_kobo"}},
      // Everything revenue reads of a charge's discounts, so its join never
      // leaves the index.
      {"ix_discounts_charge_earned", "discounts",
       {"charge_id", "applied_at", "discount_id", "status", "amount_kobo", "authorised_event_id", "applied_event_id"}},
      // A patient's account and statement read these by patient, and a
      // deposit's balance its refunds by receipt.
      {"ix_deposits_patient", "deposits", {"patient_id", "taken_at"}},
      {"ix_refunds_patient", "refunds", {"patient_id", "paid_at"}},
      {"ix_refunds_receipt", "refunds", {"receipt_id", "amount_kobo"}},
      {"ix_sessions_cashier", "cash_sessions", {"cashier_user_id", "status"}},
      // The cash report's days: each kind of money read by its own time.
      {"ix_receipts_issued", "receipts", {"issued_at"}},
      {"ix_refunds_paid", "refunds", {"paid_at"}},
      {"ix_deposits_taken", "deposits", {"taken_at"}},
      {"ix_lodgements_lodged", "lodgements", {"lodged_at"}},
      {"ix_sessions_opened", "cash_sessions", {"opened_at"}},
      // A session's expected cash sums its refunds and lodgements.
      {"ix_refunds_session", "refunds", {"session_id", "method", "amount_kobo"}},
      {"ix_lodgements_session", "lodgements", {"session_id", "amount_kobo"}},
      {"ix_journals_source", "journals", {"source_type", "source_id"}},
      {"ix_journals_posted", "journals", {"posted_on"}},
      // An account's newest lines: the journals walked newest first, and each
      // journal's lines on the account, in line order, from this index alone.
      // The walk finds each journal's id in the index, so only the journals
      // with a line on the account are read whole (it replaces
      // ix_journals_posted_at).
      {"ix_journals_posted_walk", "journals", {"posted_on", "posted_at", "journal_id"}},
      {"ix_lines_journal_account", "journal_lines", {"journal_id", "account_code", "line_no", "debit_kobo", "credit_kobo"}},
      {"ix_drugs_search", "drugs", {"search"}},
      // Walks the formulary in list order and holds the search text, so a
      // search stops at its twentieth match without reading the rows.
      {"ix_drugs_list", "drugs", {"active", "generic_name", "strength", "search"}},
      {"ix_prescriptions_status", "prescriptions", {"status", "prescribed_at"}},
      {"ix_prescriptions_patient", "prescriptions", {"patient_id"}},
      {"ix_prescriptions_charge", "prescriptions", {"charge_id"}},
      {"ix_prescriptions_prescribed", "prescriptions", {"prescribed_at"}},
      {"ix_pharmacy_payments_charge", "pharmacy_payments", {"charge_id"}},
      {"ix_movements_batch", "stock_movements", {"store_id", "batch_id"}},
      {"ix_movements_drug", "stock_movements", {"drug_id", "store_id"}},
      // Stock on hand is summed at every look: from the index alone.
      {"ix_movements_levels", "stock_movements", {"store_id", "batch_id", "quantity"}},
      {"ix_movements_source", "stock_movements", {"source_id"}},
      {"ix_batches_drug", "stock_batches", {"drug_id", "expires_on"}},
      // A batch's receipt finds the levels it joins in every store.
      {"ix_batch_levels_batch", "stock_batch_levels", {"batch_id"}},
      // The expiry lists: the levels held above zero by expiry, each with its
      // batch, from the index alone.
      {"ix_level_batches_expiry",
       "stock_level_batches",
       {"expires_on", "store_id", "batch_id", "quantity", "drug_id", "batch_number", "unit_cost_kobo",
        "received_quantity", "supplier_id", "goods_receipt_id", "received_store_id", "received_at"},
       "quantity > 0"},
      {"ix_dispenses_prescription", "dispenses", {"prescription_id"}},
      {"ix_dispenses_drug", "dispenses", {"drug_id", "dispensed_at"}},
      // The histories, newest first. Walked forwards, a descending index
      // gives the rows of one moment in the order a sort of the table gave
      // them, the order they were written in.
      {"ix_dispenses_dispensed", "dispenses", {"dispensed_at DESC"}},
      {"ix_stock_documents_recorded", "stock_documents", {"recorded_at DESC"}},
      {"ix_lines_account", "journal_lines", {"account_code"}},
      // The trial balance sums every line from this index alone.
      {"ix_lines_account_amounts", "journal_lines", {"account_code", "debit_kobo", "credit_kobo"}},
      {"ix_drawdowns_deposit", "deposit_drawdowns", {"deposit_id"}},
      // What was drawn on a charge, from the index alone (it replaces ix_drawdowns_charge).
      {"ix_drawdowns_charge_amounts", "deposit_drawdowns", {"charge_id", "amount_kobo"}},
      {"ix_notes_visit", "clinical_notes", {"visit_id"}},
      // A stay's last review: the latest note of its visit, from the index alone.
      {"ix_notes_visit_written", "clinical_notes", {"visit_id", "written_at"}},
      {"ix_notes_patient", "clinical_notes", {"patient_id", "written_at"}},
      {"ix_amendments_note", "note_amendments", {"note_id"}},
      // A record's codes, rewritten whenever the record is.
      {"ix_diagnosis_codes_source", "diagnosis_codes", {"kind", "source_id"}},
      {"ix_problems_patient", "problems", {"patient_id", "status"}},
      {"ix_orders_visit", "orders", {"visit_id"}},
      {"ix_orders_patient", "orders", {"patient_id", "kind", "status"}},
      // The wards' waiting list: the raised admission orders, oldest first.
      {"ix_orders_kind", "orders", {"kind", "status", "raised_at", "order_id"}},
      {"ix_documents_patient", "patient_documents", {"patient_id"}},
      {"ix_reads_batch", "clinical_reads", {"read_by", "patient_id", "what", "read_at"}},
      {"ix_enrollees_scheme", "hmo_enrollees", {"scheme_id", "enrollee_number"}},
      {"ix_enrollees_number", "hmo_enrollees", {"enrollee_number"}},
      {"ix_import_rows_run", "import_rows", {"run_id"}},
      {"ix_lab_requests_status", "lab_requests", {"status", "requested_at"}},
      {"ix_lab_requests_patient", "lab_requests", {"patient_id"}},
      {"ix_lab_requests_charge", "lab_requests", {"charge_id"}},
      {"ix_lab_requests_released", "lab_requests", {"status", "released_at"}},
      {"ix_lab_requests_critical", "lab_requests", {"critical", "critical_ack_at"}},
      {"ix_lab_payments_charge", "lab_payments", {"charge_id"}},
      {"ix_lab_specimen_requests", "lab_specimen_requests", {"request_id"}},
      {"ix_lab_specimens_accession", "lab_specimens", {"accession_number"}},
      {"ix_lab_results_request", "lab_results", {"request_id", "entered_at"}},
      {"ix_radiology_requests_status", "radiology_requests", {"status", "requested_at"}},
      {"ix_radiology_requests_patient", "radiology_requests", {"patient_id"}},
      {"ix_ward_beds_ward", "ward_beds", {"ward_id", "position"}},
      {"ix_admissions_status", "admissions", {"status", "ward_id"}},
      {"ix_admissions_patient", "admissions", {"patient_id"}},
      // The death register reads the few stays that ended in death, in discharge order.
      {"ix_admissions_died", "admissions", {"outcome", "discharged_at", "admission_id"}},
      // The stay of a visit, which its discharge summary prints.
      {"ix_admissions_visit", "admissions", {"visit_id"}},
      // The orders admissions fulfil, which leave the waiting list.
      {"ix_admissions_order", "admissions", {"order_id"}},
      {"ix_admission_moves", "admission_moves", {"admission_id", "at"}},
      {"ix_bed_nights", "bed_nights", {"admission_id", "night"}},
      // The hub's pass finds the stays with a cancelled night from the few cancelled charges.
      {"ix_bed_nights_charge_stay", "bed_nights", {"charge_id", "admission_id", "night"}},
      {"ix_admission_deposits_patient", "admission_deposits", {"patient_id"}},
      {"ix_nursing_notes", "nursing_notes", {"admission_id", "written_at"}},
      {"ix_fluid_entries", "fluid_entries", {"admission_id", "recorded_at"}},
      {"ix_dose_records", "dose_records", {"admission_id", "prescription_id"}},
      // A due time charted once per prescription, whichever stay charted it.
      {"ix_dose_records_due", "dose_records", {"prescription_id", "due_at"}},
      {"ix_pregnancies_patient", "pregnancies", {"patient_id", "status"}},
      {"ix_antenatal_contacts", "antenatal_contacts", {"pregnancy_id", "recorded_at"}},
      {"ix_partograph_entries", "partograph_entries", {"pregnancy_id", "at"}},
      {"ix_deliveries_pregnancy", "deliveries", {"pregnancy_id"}},
      // The birth register walks the deliveries newest first by this index.
      {"ix_deliveries_delivered", "deliveries", {"delivered_at", "delivery_id"}},
      {"ix_postnatal_contacts", "postnatal_contacts", {"pregnancy_id", "recorded_at"}},
      {"ix_partograph_entries_at", "partograph_entries", {"at"}},
      {"ix_pregnancies_status", "pregnancies", {"status", "edd"}},
      // The clinic's and the postnatal worklists in the order they show, by
      // next contact and id, each read whole from its index alone: every
      // column of the open (or delivered) pregnancies, so that no row is
      // looked up in the table. The closed ones, most of the table in time,
      // are in neither.
      {"ix_pregnancies_open_list", "pregnancies", pregnancyListColumns(), "status = 'open'"},
      {"ix_pregnancies_delivered_list", "pregnancies", pregnancyListColumns(), "status = 'delivered'"},
      {"ix_immunisation_doses_patient", "immunisation_doses", {"patient_id", "given_at"}},
      // The clinic decides who is due from the index alone, each child's
      // doses in the card's order.
      {"ix_immunisation_doses_due", "immunisation_doses",
       {"patient_id", "given_at", "dose_id", "item_id", "vaccine_code", "pregnancy_id"}},
      {"ix_immunisation_doses_issue", "immunisation_doses", {"issue_id", "batch_id"}},
      {"ix_doses_withheld_patient", "doses_withheld", {"patient_id", "withheld_at"}},
      {"ix_growth_patient", "growth_measurements", {"patient_id", "measured_at"}},
      {"ix_vaccine_issues_date", "vaccine_issues", {"session_date"}},
      {"ix_radiology_payments_charge", "radiology_payments", {"charge_id"}},
      {"ix_radiology_reports_request", "radiology_reports", {"request_id", "entered_at"}},
      // The day's releases and the critical findings are counted at every
      // dashboard refresh: from the rows counted alone.
      {"ix_radiology_requests_released", "radiology_requests", {"status", "released_at"}},
      {"ix_radiology_requests_critical", "radiology_requests", {"critical", "critical_ack_at"}},
      // The incidents screen's lists (the open ones, a reporter's own, a
      // receipt typed at the kiosk) and each list's actions and notes, read
      // for the whole list at once; an action's marks, whose earliest stands.
      {"ix_incidents_open", "incidents", {"closed_at", "reported_at"}},
      {"ix_incidents_reporter", "incidents", {"reported_by", "reported_at"}},
      {"ix_incidents_receipt", "incidents", {"receipt_sha256"}},
      {"ix_incident_actions_incident", "incident_actions", {"incident_id", "due_on"}},
      {"ix_incident_actions_owner", "incident_actions", {"owner_user_id", "done_at", "due_on"}},
      {"ix_incident_notes_incident", "incident_notes", {"incident_id", "to_reporter", "noted_at"}},
      {"ix_incident_action_marks_action", "incident_action_marks", {"action_id", "done_at", "event_id"}},
      // The consulting screen's day of remote consultations, each with its
      // latest link and first mark walked from the index.
      {"ix_tele_bookings_start", "tele_bookings", {"starts_at", "booking_id"}},
      {"ix_tele_links_booking", "tele_links", {"booking_id", "set_at", "event_id"}},
      {"ix_tele_attendance_booking", "tele_attendance", {"booking_id", "marked_at", "event_id"}},
      // The desk's open portal requests pass the answered ones by this index,
      // and a consultation reads its patient's shares from the index alone.
      {"ix_request_answers_request", "appointment_request_answers", {"request_id", "answered_at", "event_id"}},
      {"ix_result_shares_patient", "result_shares", {"patient_id", "kind", "request_id"}},
      // The hub's settlement pass reads the bookings, payments and
      // verifications of the patients the latest events touched.
      {"ix_tele_bookings_patient", "tele_bookings", {"patient_id"}},
      {"ix_tele_verifications_patient", "tele_verifications", {"patient_id"}},
      {"ix_online_payments_patient", "online_payments", {"patient_id"}},
      // The feedback screen's lists (the open ones, a member's own) and their
      // responses, read for the whole list at once; a library entry's read
      // mark, looked up once per listed document.
      {"ix_feedback_open", "feedback_items", {"resolved_at", "submitted_at"}},
      {"ix_feedback_submitter", "feedback_items", {"submitted_by", "submitted_at"}},
      {"ix_feedback_responses_item", "feedback_responses", {"feedback_id", "responded_at"}},
      {"ix_library_reads_mark", "library_reads", {"document_id", "version", "user_id", "read_at"}},
      // The equipment register reads each item's latest service of each kind
      // and its breakdowns in time order, for the whole register at once.
      {"ix_equipment_service_records_latest", "equipment_service_records", {"equipment_id", "kind", "done_on"}},
      {"ix_equipment_breakdowns_item", "equipment_breakdowns", {"equipment_id", "broke_at", "breakdown_id"}},
      // Today's fridge readings, read for every fridge at once.
      {"ix_temperature_readings_at", "temperature_readings", {"read_at"}},
  };
  return kIndexes;
}

const std::vector<UpgradeStep>& Schema::upgradeSteps() {
  static const std::vector<UpgradeStep> kSteps = {
      {2, {"projection_cursors"}, {{"peers", "status"}}},
      {3, {}, {{"peers", "capabilities"}}},
      {4, {"blobs", "blob_outbox"}, {}},
      {5, {"staff_users", "staff_credentials", "roles", "services", "tariff_schedules", "tariffs", "icd10", "hmo_schemes", "facility_settings", "templates", "device_sessions"}, {}},
      {6, {"patients", "patient_next_of_kin", "patient_allergies", "patient_conditions", "patient_medications", "patient_consents", "patient_drafts"}, {}},
      {7, {"visits", "vitals", "queue_entries", "appointments", "recalls"}, {}},
      {8, {"charges", "bills", "discounts", "receipts", "receipt_allocations", "cash_sessions", "lodgements", "deposits", "deposit_drawdowns", "refunds", "accounts", "journals", "journal_lines", "period_locks", "print_jobs", "number_sub_blocks"}, {}},
      {9,
       {"clinical_notes", "note_amendments", "problems", "orders", "patient_documents", "clinical_reads"},
       {
        {"patient_allergies", "allergy_id", 6},
        {"patient_allergies", "source", 6},
        {"patient_allergies", "resolved_reason", 6},
        {"patient_allergies", "clinical_updated_at", 6},
        {"patient_allergies", "clinical_event_id", 6},
        {"patient_medications", "medication_id", 6},
        {"patient_medications", "dose", 6},
        {"patient_medications", "frequency", 6},
        {"patient_medications", "route", 6},
        {"patient_medications", "started_on", 6},
        {"patient_medications", "stopped_at", 6},
        {"patient_medications", "stop_reason", 6},
        {"patient_medications", "source", 6},
        {"patient_medications", "clinical_updated_at", 6},
        {"patient_medications", "clinical_event_id", 6},
        {"vitals", "source", 7},
       }},
      {10, {"used_numbers", "hmo_enrollees", "import_runs", "import_rows"}, {}},
      {11, {"drugs", "stores", "suppliers", "prescriptions", "pharmacy_payments", "pharmacy_payment_reversals", "stock_batches", "stock_movements", "dispenses", "stock_documents", "stock_counts", "stock_count_lines"}, {}},
      {12, {"lab_tests", "external_providers", "lab_requests", "lab_payments", "lab_payment_reversals", "lab_specimens", "lab_specimen_requests", "lab_results", "lab_referrals"}, {}},
      {13, {"imaging_studies", "radiology_requests", "radiology_payments", "radiology_payment_reversals", "radiology_reports", "radiology_referrals"}, {}},
      {14, {"wards", "ward_beds", "admissions", "admission_moves", "bed_nights", "admission_deposits", "nursing_notes", "fluid_entries", "dose_records"}, {}},
      {15, {"maternity_services", "pregnancies", "antenatal_contacts", "partograph_entries", "deliveries", "postnatal_contacts"}, {}},
      {16, {"immunisation_schedule_items", "vaccine_issues", "vaccine_returns", "immunisation_doses", "doses_withheld", "growth_measurements"}, {}},
      {17, {"notifiable_conditions", "idsr_officers", "birth_notifications", "birth_certificates", "death_certificates", "idsr_cases", "idsr_set_asides", "report_submissions"}, {}},
      {18, {"procedures", "theatres", "theatre_cases", "theatre_case_moves", "theatre_checklists", "anaesthesia_records", "operation_notes", "theatre_consumables", "theatre_recoveries", "theatre_supplies", "theatre_payments", "theatre_payment_reversals"}, {}},
      {19, {"approval_rules", "petty_cash_settings", "finance_requests", "request_decisions", "request_payments", "petty_cash_issues", "petty_cash_spends", "petty_cash_retirements"}, {}},
      {20, {"hmo_preauths", "claim_lines", "claim_line_payments", "claim_closures"}, {}},
      {21, {"message_templates", "messages", "message_opt_outs"}, {}},
      {22, {"shifts", "roster_weeks", "roster_assignments", "leave_entitlements", "attendance_points", "staff_badges", "attendance_scans", "leave_requests", "leave_decisions"}, {}},
      {23, {"incidents", "incident_actions", "incident_notes", "incident_action_marks"}, {}},
      {24, {"feedback_items", "feedback_responses", "restamps"}, {}},
      {25, {"library_versions", "library_withdrawals", "library_reads"}, {}},
      {26, {"equipment_items", "equipment_service_records", "equipment_breakdowns", "equipment_restorations"}, {}},
      {27,
       {"temperature_readings", "depreciation_lives", "depreciation_runs", "depreciation_lines"},
       {{"equipment_items", "cost_kobo", 26, 26},
        {"equipment_items", "min_tenths_c", 26, 26},
        {"equipment_items", "max_tenths_c", 26, 26}}},
      {28, {"tele_bookings", "tele_links", "tele_attendance", "tele_verifications"}, {}},
      {29, {"result_shares", "appointment_requests", "appointment_request_answers", "online_payments"}, {}},
      {30, {"card_fees", "patient_cards", "card_payments", "projection_refusals"}, {}},
      {31, {"blob_references"}, {}},
      {32, {"diagnosis_codes"}, {}},
      {33, {"delivery_babies"}, {}},
      {34, {"owing_charges"}, {}},
      {35, {"charge_credits"}, {}},
      {36, {"unsettled_stays", "theatre_store_lines", "theatre_store_levels"}, {}},
      {37, {"immunisation_dose_sets", "immunisation_growth_sets"}, {}},
      {38, {}, {{"owing_charges", "tariff_schedule_id", 34}, {"owing_charges", "owed_kobo", 34}}},
      {39, {"stock_batch_levels"}, {}},
      {40, {"stock_level_batches", "stock_drug_levels"}, {}},
      {41, {"visit_report_lines"}, {}},
  };
  return kSteps;
}

}  // namespace morvanta
