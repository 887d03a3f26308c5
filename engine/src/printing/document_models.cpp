/*
 * Gathers the shared fields, a patient's details and the facts of a receipt or a printer test page
 * into flat JSON for a template to fill. Both documents start from common(), move its fields out
 * and add their own, while the images travel beside them in a shared, constant map. An image field
 * holds only the key of its picture in that map, or null. A missing receipt or patient ends in
 * refuse(), which throws PrintRefused, whereas a missing charge only gets a placeholder row.
 * Calendar days depend on the UTC offset the object holds, which is 60 minutes until it is set.
 */
#include "printing/document_models.h"

#include <cstdio>

#include "core/text.h"
#include "registry/patient_text.h"

namespace morvanta::inline printing {
namespace {

// A branding or settings value as text: a text as it is, anything else as JSON.
std::optional<std::string> textOf(const Json& object, const char* key) {
  const auto found = object.find(key);
  // A null counts as absent, so the callers' value_or() fallbacks apply; dump() would otherwise
  // print the word null.
  if (found == object.end() || found->is_null()) return std::nullopt;
  return found->is_string() ? found->get<std::string>() : found->dump();
}

}  // namespace

std::string DocumentModels::methodLabel(std::string_view method) {
  for (const PaymentMethod& m : paymentMethods) {
    if (m.key == method) return std::string(m.label);
  }
  return std::string(method);
}

std::string DocumentModels::iso(Instant at) {
  using namespace std::chrono;
  // floor() rounds towards the earlier day, so the time of day is never negative, even for
  // instants before 1970.
  const auto day = floor<days>(at);
  const year_month_day ymd(day);
  const hh_mm_ss<microseconds> time(at - day);
  const auto micros = time.subseconds().count();
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02lld:%02lld:%02lld.%03lld", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<long long>(time.hours().count()), static_cast<long long>(time.minutes().count()),
                static_cast<long long>(time.seconds().count()), static_cast<long long>(micros / 1000));
  std::string out = text;
  // The first three digits are already written: 789012 gave .789 above and gains 012 here, while
  // 789000 stays .789. The buffer can be reused because out holds its own copy.
  if (micros % 1000 != 0) {
    std::snprintf(text, sizeof text, "%03lld", static_cast<long long>(micros % 1000));
    out += text;
  }
  return out + "Z";
}

// Callers dereference an optional straight after the check that calls this, so it must never
// return.
void DocumentModels::refuse(const std::string& message) { throw PrintRefused(message); }

DocumentModel DocumentModels::modelOf(std::string type, Json fields, PrintImages images, std::string subjectType,
                                      std::string subjectId, std::string title) {
  return DocumentModel{std::move(type), std::move(fields), std::make_shared<const PrintImages>(std::move(images)),
                       std::move(subjectType), std::move(subjectId), std::move(title)};
}

std::string DocumentModels::facilityDay(std::string_view timestamp) const {
  if (timestamp.empty()) return "";
  try {
    // With an offset of 60, 23:30 UTC on the 1st becomes 00:30 on the 2nd, and the 2nd is
    // returned. iso() still ends the shifted time with a Z, but only the ten characters of the day
    // are kept.
    const Instant local = parseTime(timestamp) + std::chrono::minutes(utcOffsetMinutes_);
    return iso(local).substr(0, 10);
  } catch (const std::exception&) {
    return std::string(timestamp.substr(0, 10));
  }
}

PatientRecord DocumentModels::patient(const std::string& patientId) {
  std::optional<PatientRecord> record = registry_.get(patientId);
  if (!record) refuse("That patient is not on this device yet. Wait for the registration to sync, then print.");
  return std::move(*record);
}

CommonFields DocumentModels::common(const std::string& by, const std::string& title) {
  const Json branding = controlPlane_.branding();
  std::vector<std::string> lines;
  if (const auto found = branding.find("letterhead_lines"); found != branding.end() && found->is_array()) {
    for (const Json& entry : *found) {
      if (entry.is_null()) continue;
      std::string line = entry.is_string() ? entry.get<std::string>() : entry.dump();
      // Blank lines are dropped before the join, so no separator stands beside an empty piece: A,
      // a blank line and B give "A · B".
      if (!isBlank(line)) lines.push_back(std::move(line));
    }
  }
  std::string letterhead;
  for (std::size_t i = 0; i < lines.size(); ++i) letterhead += (i > 0 ? " \u00B7 " : "") + lines[i];

  std::optional<Bytes> logo;
  // Without a blob store, or when the read yields nothing, logo stays empty and the document is
  // built without one.
  if (const auto found = branding.find("logo_blob"); found != branding.end() && found->is_string() && blobs_ != nullptr) {
    logo = blobs_->read(found->get<std::string>());
  }

  std::string printedBy = by;
  if (by == "system") {
    printedBy = "the system";
  } else if (!by.empty()) {
    // An id that matches no user is printed as it is, since printedBy started out as the id.
    if (const std::optional<StaffUser> user = controlPlane_.user(by)) printedBy = user->name;
  }

  CommonFields out;
  Json& f = out.fields;
  const std::optional<std::string> name = textOf(branding, "name");
  f["facility.name"] = name.value_or("");
  f["facility.short_name"] = textOf(branding, "short_name").value_or(name.value_or(""));
  f["facility.motto"] = textOf(branding, "motto").value_or("");
  f["facility.nhia_number"] = textOf(branding, "nhia_number").value_or("");
  f["facility.letterhead"] = letterhead;
  f["facility.letterhead_lines"] = lines;
  // The key here and the image stored below hang on the same test; a key without its image would
  // point at nothing.
  f["facility.logo"] = logo ? Json("facility.logo") : Json();
  f["document.title"] = title;
  f["printed.by"] = printedBy;
  f["printed.at"] = iso(clock_.correctedNow());
  f["printed.device"] = deviceId_;
  if (logo) out.images.emplace("facility.logo", std::move(*logo));
  return out;
}

Json DocumentModels::patientFields(const PatientRecord& record, bool photo) {
  const Patient& p = record.patient;
  const std::optional<int> age = ageFrom(p.dateOfBirth, clock_.correctedNow());
  Json f = Json::object();
  // Trimming removes the joining blank when one of the two names is empty.
  f["patient.name"] = trimWhiteSpace(p.otherNames + " " + p.surname);
  f["patient.surname"] = p.surname;
  f["patient.other_names"] = p.otherNames;
  f["patient.hospital_number"] = p.hospitalNumber;
  f["patient.sex"] = p.sex;
  f["patient.date_of_birth"] = p.dateOfBirth;
  // A date of birth later than the clock's day gives "0 years" rather than a negative age; an
  // unknown age prints as empty text.
  f["patient.age"] = age ? std::to_string(std::max(*age, 0)) + " years" : "";
  f["patient.blood_group"] = p.bloodGroup.value_or("");
  f["patient.genotype"] = p.genotype.value_or("");
  f["patient.phone"] = p.phone;
  f["patient.address"] = p.address;
  // The day the facility registered the patient, on its own calendar.
  f["patient.registered_on"] = facilityDay(p.registeredAt);
  f["patient.next_of_kin"] = record.nextOfKin ? record.nextOfKin->name : "";
  f["patient.next_of_kin_phone"] = record.nextOfKin ? record.nextOfKin->phone : "";
  // Without the flag the field is absent altogether; with it, the field is the key or null. Only
  // the key is set here, so the caller has to supply the image under the same name.
  if (photo) f["patient.photo"] = p.photoBlob ? Json("patient.photo") : Json();
  return f;
}

DocumentModel DocumentModels::receipt(const std::string& receiptId, const std::string& by) {
  const std::optional<Receipt> receipt = billing_.receipt(receiptId);
  // A receipt without an issue time is treated like one that is missing.
  if (!receipt || receipt->issuedAt.empty()) refuse("That receipt is not on this device yet.");
  // The local variable hides the method of the same name, even in its own initializer, hence
  // this->.
  const PatientRecord patient = this->patient(receipt->patientId);

  Json items = Json::array();
  for (const ReceiptAllocation& allocation : billing_.allocationsOf(receiptId)) {
    const std::optional<Charge> charge = billing_.charge(allocation.chargeId);
    // A charge not yet here still gets a row, so the allocated amount is not lost: it shows as
    // "Charge", quantity 1, charge amount 0.
    const bool here = charge && !charge->raisedAt.empty();
    Json row = Json::object();
    row["description"] = here ? charge->description : "Charge";
    row["quantity"] = here ? charge->quantity : 1;
    // The full price of the charge, 5000 times 3 giving 15000, beside the part of it that this
    // receipt covers in "amount".
    row["charge_amount"] = here ? charge->priceKobo * charge->quantity : 0;
    row["amount"] = allocation.amountKobo;
    items.push_back(std::move(row));
  }
  // The account is read at the time of printing, so a later reprint of the same receipt can show
  // other balances.
  const PatientAccount account = billing_.account(receipt->patientId);
  const std::optional<StaffUser> cashier = controlPlane_.user(receipt->issuedBy);
  bool tookDeposit = false;
  for (const Deposit& d : billing_.depositsOf(receipt->patientId)) tookDeposit = tookDeposit || d.receiptId == receiptId;

  const std::string title = "Receipt " + receipt->receiptNumber;
  CommonFields common = this->common(by, title);
  Json f = std::move(common.fields);
  f.update(patientFields(patient));
  f["receipt.number"] = receipt->receiptNumber;
  f["receipt.provisional"] = receipt->provisional;
  f["receipt.provisional_number"] = receipt->provisionalNumber.value_or("");
  f["receipt.voided"] = receipt->status == "voided";
  f["receipt.void_reason"] = receipt->voidReason.value_or("");
  f["receipt.issued_at"] = receipt->issuedAt;
  f["receipt.method"] = methodLabel(receipt->method);
  f["receipt.cash"] = receipt->method == "cash";
  f["receipt.deposit"] = tookDeposit;
  f["receipt.amount"] = receipt->amountKobo;
  f["receipt.unallocated"] = receipt->unallocatedKobo;
  f["receipt.reference"] = receipt->reference.value_or("");
  f["receipt.cashier"] = cashier ? cashier->name : receipt->issuedBy;
  f["receipt.visit"] = receipt->visitId.value_or("");
  // Charges of 10000 with 6000 paid and 1000 discounted leave 3000. The result is not held at
  // zero.
  f["account.outstanding"] = account.chargesKobo - account.paidKobo - account.discountsKobo;
  f["account.credit"] = account.unallocatedKobo + account.walletKobo;
  f["items"] = std::move(items);
  // Only common.fields was moved from above, so common.images is still whole here.
  return DocumentModel{"receipt_thermal", std::move(f), std::make_shared<const PrintImages>(std::move(common.images)),
                       "receipt", receiptId, title};
}

DocumentModel DocumentModels::testPage(const std::string& kind, const std::string& by, const std::string& printer,
                                       bool thermal) {
  const std::string title = "Printer test page";
  CommonFields common = this->common(by, title);
  Json f = std::move(common.fields);
  f["test.printer"] = printer;
  f["test.kind"] = kind;
  f["test.device_id"] = deviceId_;
  f["test.at"] = iso(clock_.correctedNow());
  f["test.sample_amount"] = 250000;
  // A test page is about no record, so its subject type and id stay empty.
  return DocumentModel{thermal ? "test_page_thermal" : "test_page", std::move(f),
                       std::make_shared<const PrintImages>(std::move(common.images)), "", "", title};
}

}  // namespace morvanta::printing
