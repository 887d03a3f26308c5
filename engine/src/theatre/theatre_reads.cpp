// What the theatre screen lists: the day's cases, those carried over from
// earlier days and one case with its records. A list reads its cases'
// patients, records and payments together, a few reads for all of them.
#include <algorithm>
#include <chrono>
#include <set>

#include "clock/clock.h"
#include "core/json.h"
#include "core/money.h"
#include "theatre/theatre_service.h"
#include "visits/local_day.h"

namespace morvanta::inline theatre {
namespace {

// Each of these stands in for a name whose id finds no row here, so one missing row leaves a plain
// text in its place and the rest of the list still comes out.
constexpr const char* kPatientNotHere = "A patient not on this machine yet";
constexpr const char* kTheatreNotHere = "A theatre not on this machine yet";
constexpr const char* kStaffNotHere = "Someone not on this machine";

// The ids become one JSON array text, bound as a single parameter and unpacked by json_each, so
// the statement stays the same however many ids there are. A repeated id is harmless, since the
// text is only used inside IN.
std::string idList(const std::vector<std::string>& ids) {
  Json list = Json::array();
  for (const std::string& id : ids) list.push_back(id);
  return list.dump();
}

// The rows of a theatre table for the cases, in the order given.
template <class Row>
std::vector<Row> rowsOfCases(EngineDatabase& db, const std::string& caseIds, const char* orderBy) {
  // The order is pasted into the statement as it stands, so it must be fixed text from this code;
  // the ids go in as a bound value.
  Statement s = db.prepare(Row::table().select() + " WHERE case_id IN (SELECT value FROM json_each(?)) ORDER BY " +
                           orderBy);
  s.bind(1, caseIds);
  std::vector<Row> out;
  while (s.step()) out.push_back(Row::table().read(s));
  return out;
}

}  // namespace

// --- Vocabularies ---

const CodeLabels& operationSides() {
  // Built on the first call and kept for the life of the program, so callers may hold the
  // reference.
  static const CodeLabels k = {
      {"left", "Left"}, {"right", "Right"}, {"bilateral", "Both sides"}, {"not_applicable", "Not applicable"}};
  return k;
}

const CodeLabels& operationUrgencies() {
  static const CodeLabels k = {{"elective", "Elective"}, {"urgent", "Urgent"}, {"emergency", "Emergency"}};
  return k;
}

const CodeLabels& operationConsents() {
  static const CodeLabels k = {{"surgery", "The operation"},
                               {"anaesthesia", "Anaesthesia"},
                               {"blood", "Blood transfusion"},
                               {"photography", "Photographs"}};
  return k;
}

const CodeLabels& anaesthesiaTechniques() {
  static const CodeLabels k = {{"general", "General"},
                               {"spinal", "Spinal"},
                               {"epidural", "Epidural"},
                               {"combined_spinal_epidural", "Combined spinal-epidural"},
                               {"regional_block", "Regional block"},
                               {"local", "Local"},
                               {"sedation", "Sedation"},
                               {"none", "None"}};
  return k;
}

const CodeLabels& checklistStages() {
  static const CodeLabels k = {
      {"pre_op", "Before theatre"}, {"sign_in", "Sign in"}, {"time_out", "Time out"}, {"sign_out", "Sign out"}};
  return k;
}

// The keys listed for a stage are the ones complete() demands, so adding one here makes checklists
// already stored without it count as incomplete. A key such as site_marked may stand in two stages
// and is ticked in each separately.
const CodeLabels& checklistItems(std::string_view stage) {
  // The transparent comparison lets find take the string_view as it is.
  static const std::map<std::string, CodeLabels, std::less<>> k = {
      {"pre_op",
       {{"consent_signed", "Consent signed"},
        {"nil_by_mouth", "Nil by mouth"},
        {"investigations_reviewed", "Investigations reviewed"},
        {"blood_available", "Blood grouped and available, or not needed"},
        {"site_marked", "Site marked, or not applicable"}}},
      {"sign_in",
       {{"identity_confirmed", "Identity, site, procedure and consent confirmed with the patient"},
        {"site_marked", "Site marked, or not applicable"},
        {"anaesthesia_check", "Anaesthesia machine and medication check complete"},
        {"pulse_oximeter", "Pulse oximeter on and working"},
        {"allergy_known", "Known allergy checked"},
        {"airway_risk", "Difficult airway or aspiration risk assessed"},
        {"blood_loss_risk", "Risk of blood loss over 500 ml assessed"}}},
      {"time_out",
       {{"team_introduced", "Every member of the team introduced by name and role"},
        {"patient_site_procedure", "Patient, site and procedure confirmed"},
        {"antibiotic_given", "Antibiotic prophylaxis given in the last hour, or not needed"},
        {"critical_events", "Anticipated critical events reviewed"},
        {"imaging_displayed", "Essential imaging displayed, or not needed"}}},
      {"sign_out",
       {{"procedure_recorded", "The procedure as performed recorded"},
        {"counts_correct", "Instrument, swab and needle counts correct"},
        {"specimens_labelled", "Specimens labelled, or none"},
        {"equipment_problems", "Equipment problems addressed, or none"},
        {"recovery_concerns", "Key concerns for recovery reviewed"}}},
  };
  const auto found = k.find(stage);
  if (found == k.end()) throw ArgumentError("no checklist stage \"" + std::string(stage) + "\"");
  return found->second;
}

const CodeLabels& recoveryDestinations() {
  static const CodeLabels k = {{"ward", "A ward"}, {"home", "Home"}, {"icu", "Intensive care"}, {"other", "Elsewhere"}};
  return k;
}

bool CaseItem::complete(std::string_view stage) const {
  // Looked up before the record, so an unknown stage throws even when the case has no checklist at
  // all.
  const CodeLabels& items = checklistItems(stage);
  const auto record = checklists.find(std::string(stage));
  if (record == checklists.end()) return false;
  const Json ticked = parseJson(record->second.items);
  if (!ticked.is_object()) throw FormatError("checklist items are not a JSON object");
  for (const auto& [key, label] : items) {
    const auto value = ticked.find(key);
    // Only a JSON true counts as ticked: a missing key, a false, the number 1 or the text "true"
    // each leave the stage incomplete. Keys outside the stage's list are not looked at.
    if (value == ticked.end() || !value->is_boolean() || !value->get<bool>()) return false;
  }
  return true;
}

// Totals by drug over all the case's usage rows, in the order the drugs are first met. Lines of 2
// of A, 1 of B and 3 of A give A 5 and B 1.
DrugQuantities CaseItem::used() const {
  DrugQuantities out;
  for (const TheatreConsumable& row : consumables) {
    const Json lines = parseJson(row.lines);
    if (!lines.is_array()) continue;
    for (const Json& line : lines) {
      if (!line.is_object()) continue;
      // A line without a drug id is still counted, under the empty id, and one without a quantity
      // adds 0 but still gives its drug an entry.
      addDrugQuantity(out, textAt(line, "drug_id").value_or(""), wholeNumberAt(line, "quantity").value_or(0));
    }
  }
  return out;
}

void addDrugQuantity(DrugQuantities& totals, const std::string& drugId, std::int64_t quantity) {
  const auto found =
      std::find_if(totals.begin(), totals.end(), [&](const auto& total) { return total.first == drugId; });
  if (found == totals.end()) {
    totals.emplace_back(drugId, quantity);
  } else {
    found->second = addAmounts(found->second, quantity);
  }
}

// --- Days ---

std::string TheatreService::localToday() const { return localDayOf(now_(), utcOffsetMinutes_); }

// The local day as a pair of time texts, start included and end left out. They are written by
// formatTime, as the projector writes scheduled_for, so the two can be compared as text in SQL.
std::pair<std::string, std::string> TheatreService::dayRange(const std::string& day) const {
  const std::optional<std::chrono::sys_days> d = parseDay(day);
  if (!d) throw ArgumentError("\"" + day + "\" is not a day");
  // Local midnight comes earlier in UTC by the offset: with 60 minutes, the day runs from 23:00
  // UTC of the evening before to 23:00 UTC of its own date.
  const Instant start = Instant(*d) - std::chrono::minutes(utcOffsetMinutes_);
  return {formatTime(start), formatTime(start + std::chrono::hours(24))};
}

// --- Lists ---

std::vector<TheatreCase> TheatreService::casesWhere(const std::string& where, const std::vector<std::string>& params) {
  // An empty booked_at marks the placeholder row made when another event arrives before the
  // booking, and such a case stays out of every list until it is booked. The condition is joined
  // by AND, so one with an OR at its top level must bring its own brackets.
  Statement s = db_.prepare(TheatreCase::table().select() + " WHERE booked_at <> '' AND " + where +
                            " ORDER BY scheduled_for, case_id");
  // SQLite counts parameters from 1.
  for (std::size_t i = 0; i < params.size(); ++i) s.bind(static_cast<int>(i + 1), params[i]);
  std::vector<TheatreCase> out;
  while (s.step()) out.push_back(TheatreCase::table().read(s));
  return out;
}

std::vector<CaseItem> TheatreService::list(const std::string& day) {
  const auto [from, to] = dayRange(day);
  // With the end left out, a case at exactly midnight falls on one day only.
  return items(casesWhere("scheduled_for >= ? AND scheduled_for < ?", {from, to}));
}

std::vector<CaseItem> TheatreService::carriedOver() {
  const std::string todayStarts = dayRange(localToday()).first;
  // An empty scheduled_for sorts before every time, so a booked case whose time could not be read
  // shows up here, though no day's list holds it.
  return items(casesWhere("status IN ('booked', 'in_theatre') AND scheduled_for < ?", {todayStarts}));
}

std::optional<CaseItem> TheatreService::caseItem(const std::string& caseId) {
  // A case known only by its placeholder row gives none, just like an unknown id.
  std::vector<CaseItem> found = items(casesWhere("case_id = ?", {caseId}));
  if (found.empty()) return std::nullopt;
  return std::move(found.front());
}

std::int64_t TheatreService::packagePaid(const std::string& chargeId) {
  // A reversed receipt drops out whole: with receipts of 5000 and 3000 and the second reversed,
  // the sum is 5000. The reversal is looked for at each read, so it may arrive before its payment.
  // items() applies the same rule to many charges at once, and the two must stay alike.
  Statement s = db_.prepare(
      "SELECT COALESCE(SUM(amount_kobo), 0) FROM theatre_payments p WHERE charge_id = ? AND NOT EXISTS "
      "(SELECT 1 FROM theatre_payment_reversals r WHERE r.receipt_id = p.receipt_id)");
  s.bind(1, chargeId);
  return s.step() ? s.int64(0) : 0;
}

std::vector<CatalogTheatre> TheatreService::theatres() { return controlPlane_.theatres(); }

std::vector<CatalogProcedure> TheatreService::procedures() { return controlPlane_.procedures(); }

std::string TheatreService::name(const std::string& userId) {
  const std::optional<StaffUser> user = controlPlane_.user(userId);
  return user ? user->name : kStaffNotHere;
}

// The cases keep the order they come in. Their records are gathered by case id first, then moved
// into one item for each case.
std::vector<CaseItem> TheatreService::items(std::vector<TheatreCase> cases) {
  if (cases.empty()) return {};
  std::vector<std::string> caseIds, patientIds, chargeIds;
  for (const TheatreCase& c : cases) {
    caseIds.push_back(c.caseId);
    patientIds.push_back(c.patientId);
    if (c.chargeId) chargeIds.push_back(*c.chargeId);
  }
  const std::string caseList = idList(caseIds);

  // Any patient row names the case, a placeholder's too.
  struct Named {
    std::string name;
    std::string hospitalNumber;
  };
  std::map<std::string, Named> patients;
  {
    Statement s = db_.prepare(
        "SELECT patient_id, surname, other_names, hospital_number FROM patients "
        "WHERE patient_id IN (SELECT value FROM json_each(?))");
    s.bind(1, idList(patientIds));
    while (s.step()) patients[s.text(0)] = {s.text(1) + ", " + s.text(2), s.text(3)};
  }
  std::set<std::string> onWard;
  {
    // An open admission without an admission time does not put the patient on a ward.
    Statement s = db_.prepare(
        "SELECT DISTINCT patient_id FROM admissions WHERE status = 'open' AND admitted_at <> '' "
        "AND patient_id IN (SELECT value FROM json_each(?))");
    s.bind(1, idList(patientIds));
    while (s.step()) onWard.insert(s.text(0));
  }
  std::map<std::string, std::int64_t> paid;
  if (!chargeIds.empty()) {
    // A charge with no standing payment gets no row here; the loop below turns that into 0.
    Statement s = db_.prepare(
        "SELECT charge_id, SUM(amount_kobo) FROM theatre_payments p "
        "WHERE charge_id IN (SELECT value FROM json_each(?)) AND NOT EXISTS "
        "(SELECT 1 FROM theatre_payment_reversals r WHERE r.receipt_id = p.receipt_id) GROUP BY charge_id");
    s.bind(1, idList(chargeIds));
    while (s.step()) paid[s.text(0)] = s.int64(1);
  }
  // Ties on a time go to the id, so that records from two machines come in
  // the same order everywhere.
  std::map<std::string, CaseItem> byCase;
  for (TheatreChecklist& r : rowsOfCases<TheatreChecklist>(db_, caseList,
                                                           "recorded_at, checklist_id")) {
    // Copied out first, because the call moves from the record that holds it.
    const std::string stage = r.stage;
    // Rows come oldest first, so the latest record of a stage replaces the earlier one whole;
    // ticks are not merged. Of two sign_in records at 09:00 and 09:20, only the second counts.
    byCase[r.caseId].checklists.insert_or_assign(stage, std::move(r));
  }
  for (TheatreRecovery& r : rowsOfCases<TheatreRecovery>(db_, caseList, "recorded_at, event_id")) {
    // The last recorded recovery stands.
    byCase[r.caseId].recovery = std::move(r);
  }
  for (AnaesthesiaRecord& r :
       rowsOfCases<AnaesthesiaRecord>(db_, caseList, "recorded_at, record_id")) {
    byCase[r.caseId].anaesthesiaRecords.push_back(std::move(r));
  }
  for (OperationNote& r : rowsOfCases<OperationNote>(db_, caseList, "written_at, note_id")) {
    CaseItem& item = byCase[r.caseId];
    // Here the first written note stands and later ones are left out, the reverse of checklists
    // and recoveries.
    if (!item.operationNote) item.operationNote = std::move(r);
  }
  for (TheatreConsumable& r :
       rowsOfCases<TheatreConsumable>(db_, caseList, "used_at, usage_id")) {
    byCase[r.caseId].consumables.push_back(std::move(r));
  }

  // The few surgeons and anaesthetists of a list, each read once.
  std::map<std::string, std::string> staff;
  auto staffName = [&](const std::string& userId) {
    auto [n, fresh] = staff.try_emplace(userId);
    if (fresh) n->second = name(userId);
    return n->second;
  };
  std::map<std::string, std::string> theatreNames;

  std::vector<CaseItem> out;
  out.reserve(cases.size());
  for (TheatreCase& c : cases) {
    // A case without records gets an empty item here. Moving it out is fine because each case id
    // has one row.
    CaseItem item = std::move(byCase[c.caseId]);
    if (const auto p = patients.find(c.patientId); p != patients.end()) {
      item.patientName = p->second.name;
      item.hospitalNumber = p->second.hospitalNumber;
    } else {
      item.patientName = kPatientNotHere;
    }
    auto [t, fresh] = theatreNames.try_emplace(c.theatreId);
    if (fresh) {
      const std::optional<CatalogTheatre> theatre = controlPlane_.theatre(c.theatreId);
      t->second = theatre ? theatre->name : kTheatreNotHere;
    }
    item.theatreName = t->second;
    item.onWard = onWard.contains(c.patientId);
    item.surgeonName = staffName(c.surgeonId);
    // Without an anaesthetist the name is left unset, which differs from one whose id finds
    // nobody.
    if (c.anaesthetistId) item.anaesthetistName = staffName(*c.anaesthetistId);
    if (c.chargeId) {
      const auto p = paid.find(*c.chargeId);
      item.paidKobo = p != paid.end() ? p->second : 0;
    }
    // Moved last, since the lines above still read the case's ids.
    item.theatreCase = std::move(c);
    out.push_back(std::move(item));
  }
  return out;
}

}  // namespace morvanta::theatre
