// The front desk's documents: the day's cash-up sheet, a statement of
// account, a queue ticket, the day's queue list and a patient card.
#include <map>

#include "core/text.h"
#include "printing/document_models.h"
#include "visits/local_day.h"
#include "visits/queue_department.h"
#include "visits/visit_vocabulary.h"

namespace morvanta::inline printing {
namespace {

template <typename Row>
std::int64_t sumOf(const std::vector<Row>& rows) {
  std::int64_t sum = 0;
  for (const Row& r : rows) sum += r.amountKobo;
  return sum;
}

// An absent amount becomes JSON null, which a template can tell apart from a true 0.
Json orNull(const std::optional<std::int64_t>& value) { return value ? Json(*value) : Json(); }

// The name the settings give a department, else its code.
std::string departmentName(const std::vector<QueueDepartment>& departments, const std::string& code) {
  for (const QueueDepartment& d : departments) {
    if (d.code == code) return d.name;
  }
  return code;
}

}  // namespace

// Part minutes are dropped: 59 minutes 59 seconds gives "59 min". From 60 minutes on the hours are
// split off, so 125 minutes gives "2h 5m" and exactly 60 gives "1h 0m".
std::string DocumentModels::waitText(Duration waited) {
  const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(waited).count();
  if (minutes < 60) return std::to_string(minutes) + " min";
  return std::to_string(minutes / 60) + "h " + std::to_string(minutes % 60) + "m";
}

std::string DocumentModels::listedName(const std::optional<Patient>& patient) const {
  // Lists show an empty name for a patient whose row is absent or not registered, instead of
  // failing the whole document.
  if (!patient || !patient->registered()) return "";
  // The trim removes the joining space when either name part is empty.
  return trimWhiteSpace(patient->otherNames + " " + patient->surname);
}

// The queue documents reach the service through here, because visits_ can be null. refuse() must
// not return, since the next line dereferences the pointer.
VisitService& DocumentModels::visits() {
  if (visits_ == nullptr) refuse("This device keeps no patient queue.");
  return *visits_;
}

// Walks the day's tills once, gathering one row per session and flat lists of receipts, voids and
// lodgements across all of them, then adds the day's totals as the report computes them.
DocumentModel DocumentModels::cashUp(const std::string& by) {
  const CashUpReport day = billing_.cashUpForDay(clock_.correctedNow());
  // The local variable hides the member function of the same name, so this-> is needed. Fields and
  // images are moved out separately: the fields now, the images at the end.
  CommonFields common = this->common(by, "Cash-up");
  Json f = std::move(common.fields);

  // Each id once per sheet: a day's receipts name the same few cashiers.
  std::map<std::string, std::string, std::less<>> staffNames;
  // The returned references stay valid while more names are added, because std::map does not move
  // its nodes. An unknown user shows as the id.
  const auto staff = [&](const std::string& userId) -> const std::string& {
    auto found = staffNames.find(userId);
    if (found == staffNames.end()) {
      const std::optional<StaffUser> user = controlPlane_.user(userId);
      found = staffNames.emplace(userId, user ? user->name : userId).first;
    }
    return found->second;
  };
  std::map<std::string, std::string, std::less<>> patientNames;
  // The same caching for patients; an unregistered one is stored as an empty name and is not
  // looked up again.
  const auto patientName = [&](const std::string& patientId) -> const std::string& {
    auto found = patientNames.find(patientId);
    if (found == patientNames.end()) found = patientNames.emplace(patientId, listedName(registry_.row(patientId))).first;
    return found->second;
  };

  Json sessions = Json::array();
  Json receipts = Json::array();
  Json voids = Json::array();
  Json lodgements = Json::array();
  // The first recorded variance starts the sum from 0. Tills at -500 and +200 with a third still
  // open give -300; with no variance recorded at all, the day's figure stays null, not 0.
  std::optional<std::int64_t> variance;
  for (const CashUp& c : day.cashUps) {
    const CashSession& s = c.session;
    const std::optional<std::int64_t> recorded = c.varianceKobo();
    // The day's variance is what the tills recorded at closing: an open till
    // has none yet, and a till closed on ₦0 is short by all it held.
    if (recorded) variance = variance.value_or(0) + *recorded;
    // An absent closing time or note becomes an empty string, but declared and variance stay null,
    // so a missing amount does not read as ₦0.
    sessions.push_back({{"cashier", staff(s.cashierUserId)},
                        {"opened_at", s.openedAt},
                        {"closed_at", s.closedAt.value_or("")},
                        {"status", s.status},
                        {"float", s.floatKobo},
                        {"receipts", sumOf(c.receipts)},
                        {"cash_receipts", c.cashReceiptsKobo()},
                        {"voided", sumOf(c.voided)},
                        {"refunds", sumOf(c.refunds)},
                        {"deposits", sumOf(c.deposits)},
                        {"lodged", sumOf(c.lodgements)},
                        {"expected", c.expectedKobo},
                        {"declared", orNull(s.declaredKobo)},
                        {"variance", orNull(recorded)},
                        {"notes", s.closeNotes.value_or("")}});
    for (const Receipt& r : c.receipts) {
      receipts.push_back({{"number", r.receiptNumber},
                          {"at", r.issuedAt},
                          {"patient", patientName(r.patientId)},
                          {"cashier", staff(r.issuedBy)},
                          {"method", methodLabel(r.method)},
                          {"amount", r.amountKobo},
                          {"status", r.provisional ? "provisional" : ""}});
    }
    for (const Receipt& r : c.voided) {
      voids.push_back({{"number", r.receiptNumber},
                       {"reason", r.voidReason.value_or("")},
                       {"amount", r.amountKobo},
                       {"authorised_by", r.voidAuthorisedBy ? staff(*r.voidAuthorisedBy) : std::string()}});
    }
    for (const Lodgement& l : c.lodgements) {
      lodgements.push_back(
          {{"bank", l.bank}, {"amount", l.amountKobo}, {"reference", l.reference.value_or("")}, {"at", l.lodgedAt}});
    }
  }
  Json methods = Json::array();
  for (const MethodTotal& m : day.byMethod()) {
    methods.push_back({{"method", methodLabel(m.method)}, {"count", m.count}, {"amount", m.amountKobo}});
  }

  f["cashup.title"] = "Cash-up for the day";
  f["cashup.day"] = day.day;
  f["cashup.receipts"] = day.receiptsKobo();
  f["cashup.cash_receipts"] = day.cashReceiptsKobo();
  f["cashup.voided"] = day.voidedKobo();
  f["cashup.refunds"] = day.refundsKobo();
  f["cashup.deposits"] = day.depositsKobo();
  f["cashup.lodged"] = day.lodgedKobo();
  f["cashup.expected"] = day.expectedKobo();
  f["cashup.declared"] = day.declaredKobo();
  // Not worked out from the declared and expected totals above: it counts recorded variances only,
  // so it need not equal their difference.
  f["cashup.variance"] = orNull(variance);
  f["sessions"] = std::move(sessions);
  f["methods"] = std::move(methods);
  f["receipts"] = std::move(receipts);
  f["voids"] = std::move(voids);
  f["lodgements"] = std::move(lodgements);
  // The two empty strings are where other documents pass the type and id of their subject; a day's
  // sheet belongs to no single record.
  return modelOf("cash_up_sheet", std::move(f), std::move(common.images), "", "", "Cash-up sheet");
}

DocumentModel DocumentModels::statement(const std::string& patientId, const std::string& by) {
  const PatientRecord patient = this->patient(patientId);
  const std::vector<StatementEntry> lines = billing_.statement(patientId);
  const PatientAccount account = billing_.account(patientId);
  const std::string title = "Statement of account";
  CommonFields common = this->common(by, title);
  Json f = std::move(common.fields);
  f.update(patientFields(patient));
  f["statement.as_at"] = iso(clock_.correctedNow());
  f["statement.charges"] = account.chargesKobo;
  f["statement.paid"] = account.paidKobo;
  f["statement.discounts"] = account.discountsKobo;
  // With charges of 10000, 6000 paid and 500 in discounts, 3500 is outstanding. Unallocated money
  // and the wallet are not taken off here but shown apart as credit.
  f["statement.outstanding"] = account.chargesKobo - account.paidKobo - account.discountsKobo;
  f["statement.credit"] = account.unallocatedKobo + account.walletKobo;
  f["statement.balance"] = account.balanceKobo();
  Json entries = Json::array();
  for (const StatementEntry& e : lines) {
    // A zero debit or credit becomes null so that its column can stay blank, while the balance is
    // passed as it is, 0 included.
    entries.push_back({{"at", e.at},
                       {"kind", e.kind},
                       {"description", e.description},
                       {"reference", e.reference},
                       {"debit", e.debit != 0 ? Json(e.debit) : Json()},
                       {"credit", e.credit != 0 ? Json(e.credit) : Json()},
                       {"balance", e.balance}});
  }
  f["entries"] = std::move(entries);
  return modelOf("statement_of_account", std::move(f), std::move(common.images), "patient", patientId, title);
}

// Needs both a queue entry with an entry time and its patient; a missing visit only leaves the
// visit type blank.
DocumentModel DocumentModels::queueTicket(const std::string& entryId, const std::string& by) {
  VisitService& visits = this->visits();
  const std::optional<QueueEntry> entry = visits.entry(entryId);
  if (!entry || entry->enteredAt.empty()) refuse("That queue entry is not on this device yet.");
  const PatientRecord patient = this->patient(entry->patientId);
  const std::optional<Visit> visit = visits.visit(entry->visitId);
  std::optional<std::int64_t> position;
  // The position is relative to the entry's own department, so the query is narrowed to it. It
  // stays empty when the queue returned lacks the entry or gives it no position.
  for (const QueueRow& row : visits.queueToday(QueueQuery{.departmentCode = entry->departmentCode})) {
    if (row.entry.entryId == entryId) position = row.wait.position;
  }
  const std::vector<QueueDepartment> departments = QueueDepartment::fromSettings(controlPlane_.settings());

  const std::string title = "Queue ticket " + entry->ticketNumber;
  CommonFields common = this->common(by, title);
  Json f = std::move(common.fields);
  f.update(patientFields(patient));
  f["ticket.number"] = entry->ticketNumber;
  f["ticket.department"] = departmentName(departments, entry->departmentCode);
  f["ticket.department_code"] = entry->departmentCode;
  // Fourth in the queue gives position 4 with 3 ahead; with no position both are 0.
  f["ticket.position"] = position.value_or(0);
  f["ticket.ahead"] = position ? *position - 1 : 0;
  f["ticket.priority"] = entry->priority;
  f["ticket.entered_at"] = entry->enteredAt;
  f["visit.type"] = visit ? visitTypeLabel(visit->type) : "";
  return modelOf("queue_ticket", std::move(f), std::move(common.images), "queue_entry", entryId, title);
}

DocumentModel DocumentModels::queueList(const std::optional<std::string>& departmentCode, const std::string& by) {
  // One reading of the clock serves both the queue query and queue.day, so a list made around
  // midnight cannot mix two days.
  const Instant now = clock_.correctedNow();
  const std::vector<QueueRow> rows = visits().queueToday(QueueQuery{.at = now, .departmentCode = departmentCode});
  const std::vector<QueueDepartment> departments = QueueDepartment::fromSettings(controlPlane_.settings());
  const std::string title = "Patient queue";
  CommonFields common = this->common(by, title);
  Json f = std::move(common.fields);

  Json entries = Json::array();
  // Counted apart from queue.count, which takes in the rows of every status.
  std::int64_t waiting = 0;
  for (const QueueRow& row : rows) {
    const QueueEntry& e = row.entry;
    if (e.status == "waiting") ++waiting;
    // The same test as in listedName, so an unregistered patient's hospital number is left out
    // along with the name; it also guards the dereference below.
    const bool here = row.patient && row.patient->registered();
    entries.push_back({{"ticket", e.ticketNumber},
                       {"patient", listedName(row.patient)},
                       {"hospital_number", here ? row.patient->hospitalNumber : ""},
                       {"department", departmentName(departments, e.departmentCode)},
                       {"priority", e.priority},
                       {"status", e.status},
                       {"entered_at", e.enteredAt},
                       {"position", row.wait.position ? std::to_string(*row.wait.position) : ""},
                       {"wait", waitText(row.wait.waited)}});
  }
  f["queue.day"] = localDayOf(now, utcOffsetMinutes_);
  // An absent code reaches the query above as it is, and the heading then names all departments.
  f["queue.department"] = departmentCode ? departmentName(departments, *departmentCode) : "All departments";
  f["queue.count"] = static_cast<std::int64_t>(rows.size());
  f["queue.waiting"] = waiting;
  f["entries"] = std::move(entries);
  return modelOf("queue_list", std::move(f), std::move(common.images), "", "", title);
}

DocumentModel DocumentModels::patientCard(const std::string& patientId, const std::string& by) {
  const PatientRecord patient = this->patient(patientId);
  const std::string title = "Patient card " + patient.patient.hospitalNumber;
  CommonFields common = this->common(by, title);
  std::optional<Bytes> photo;
  // photo stays empty when the patient has no picture recorded, when there is no blob store, or
  // when the read yields nothing; the card is still made.
  if (patient.patient.photoBlob && blobs_ != nullptr) photo = blobs_->read(*patient.patient.photoBlob);
  Json f = std::move(common.fields);
  f.update(patientFields(patient, true));
  // Without the bytes the template leaves the picture out.
  if (photo) {
    common.images.emplace("patient.photo", std::move(*photo));
  } else {
    // Set after the patient's fields are merged, so it overrides whatever they put there.
    f["patient.photo"] = nullptr;
  }
  return modelOf("patient_card", std::move(f), std::move(common.images), "patient", patientId, title);
}

}  // namespace morvanta::printing
