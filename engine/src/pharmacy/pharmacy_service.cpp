// The prescription side of the pharmacy: the queue, pricing and the payment
// gate, and the check that a named member of staff may do a guarded action.
#include "pharmacy/pharmacy_service.h"

#include <set>

#include "billing/billing_refused.h"
#include "control_plane/role_grants.h"
#include "core/json.h"
#include "core/text.h"

namespace morvanta::inline pharmacy {
namespace {

// Packs ids into one JSON array so that a query can take them through a single bound value and
// json_each. The SQL text stays the same for one id or hundreds, and the set has already removed
// duplicates.
Json idList(const std::set<std::string>& ids) {
  Json list = Json::array();
  for (const std::string& id : ids) list.push_back(id);
  return list;
}

// Steps the statement to its end. Rows are read from column 0, so the SELECT must start with
// Prescription::kColumns.
std::vector<Prescription> readPrescriptions(Statement& s) {
  std::vector<Prescription> out;
  while (s.step()) out.push_back(Prescription::read(s));
  return out;
}

}  // namespace

PharmacyService::PharmacyService(EngineDatabase& db, EventStore& events, BillingService& billing,
                                 ControlPlane& controlPlane, UlidGenerator ids, TimeFunction correctedNow,
                                 BillingService::PinCheck pinCheck, int utcOffsetMinutes)
    : db_(db),
      events_(events),
      billing_(billing),
      controlPlane_(controlPlane),
      ids_(std::move(ids)),
      now_(std::move(correctedNow)),
      pinCheck_(std::move(pinCheck)),
      utcOffsetMinutes_(utcOffsetMinutes) {}

// --- The queue ---

std::vector<PrescriptionItem> PharmacyService::queue(const std::string& filter) {
  // Placeholders have an empty prescribed_at and are kept out of the queue. A filter other than
  // "open" or "today" adds no condition, so it lists prescriptions of every status.
  std::string sql = std::string("SELECT ") + Prescription::kColumns + " FROM prescriptions WHERE prescribed_at <> ''";
  if (filter == "open") sql += " AND status IN ('issued', 'priced', 'partly_dispensed')";
  // This adds the query's only bound value, so the bind further down has to stay under the same
  // condition.
  if (filter == "today") sql += " AND prescribed_at >= ?";
  // The cap is applied after sorting, so a long queue loses its oldest entries.
  sql += " ORDER BY prescribed_at DESC LIMIT " + std::to_string(kQueueMost);
  Statement s = db_.prepare(sql);
  if (filter == "today") s.bind(1, dayStartUtc());
  return items(readPrescriptions(s));
}

// Unlike the queue, this also returns a placeholder row; callers that need the real prescription
// must check prescribedAt themselves, as price does.
std::optional<PrescriptionItem> PharmacyService::prescription(const std::string& prescriptionId) {
  Statement s = db_.prepare(std::string("SELECT ") + Prescription::kColumns +
                            " FROM prescriptions WHERE prescription_id = ?");
  s.bind(1, prescriptionId);
  if (!s.step()) return std::nullopt;
  return item(Prescription::read(s));
}

// Uses the same path as the queue, so one prescription and a list show the same names and payment
// state. items returns one entry for each row, so front() has an element.
PrescriptionItem PharmacyService::item(const Prescription& row) { return items({row}).front(); }

// Every patient, payment and catalogue entry the rows need, each read once.
std::vector<PrescriptionItem> PharmacyService::items(std::vector<Prescription> rows) {
  // Sets, because a queue often repeats a patient or a drug; each id is then asked for once.
  std::set<std::string> patients, charges, drugIds;
  for (const Prescription& r : rows) {
    patients.insert(r.patientId);
    if (r.chargeId) charges.insert(*r.chargeId);
    if (r.drugId) drugIds.insert(*r.drugId);
    if (r.pricedDrugId) drugIds.insert(*r.pricedDrugId);
  }
  struct PatientFacts {
    std::string name;
    std::string hospitalNumber;
  };
  std::map<std::string, PatientFacts> patientFacts;
  if (!patients.empty()) {
    // A patient row with an empty registered_at is a placeholder without usable names. Leaving it
    // out here lets the loop below fall back to its wording for an unknown patient.
    Statement s = db_.prepare(
        "SELECT patient_id, surname, other_names, hospital_number FROM patients "
        "WHERE patient_id IN (SELECT value FROM json_each(?)) AND registered_at <> ''");
    s.bind(1, idList(patients).dump());
    while (s.step()) patientFacts[s.text(0)] = {s.text(1) + ", " + s.text(2), s.text(3)};
  }
  // Charges without a counted payment are missing from this map, and the lookup below reads a
  // missing charge as 0.
  const std::map<std::string, std::int64_t> paid =
      paidTowardsAll(std::vector<std::string>(charges.begin(), charges.end()));
  Lookups lookups;
  std::map<std::string, CatalogDrug> found = controlPlane_.drugsWithIds(drugIds);
  // Ids that were not found are stored too, as an empty value. Without that entry drugIn would
  // take the id as new and ask the control plane again for each row that names it.
  for (const std::string& id : drugIds) {
    auto it = found.find(id);
    lookups.drugs.emplace(id, it == found.end() ? std::nullopt : std::optional<CatalogDrug>(std::move(it->second)));
  }
  std::map<std::string, std::optional<std::string>> prescribers;
  auto drugOf = [&](const std::optional<std::string>& id) -> std::optional<CatalogDrug> {
    if (!id) return std::nullopt;
    return drugIn(lookups, *id);
  };

  std::vector<PrescriptionItem> out;
  out.reserve(rows.size());
  for (Prescription& r : rows) {
    PrescriptionItem item;
    if (auto p = patientFacts.find(r.patientId); p != patientFacts.end()) {
      item.patientName = p->second.name;
      item.hospitalNumber = p->second.hospitalNumber;
    } else {
      item.patientName = "A patient not yet on this machine";
    }
    // The first row by a prescriber inserts an empty entry and looks up the name; later rows reuse
    // the result, even when the user was not found.
    auto [who, fresh] = prescribers.try_emplace(r.prescribedBy);
    if (fresh) {
      if (auto user = controlPlane_.user(r.prescribedBy)) who->second = user->name;
    }
    item.prescriberName = who->second.value_or("A clinician");
    item.prescribedDrug = drugOf(r.drugId);
    item.pricedDrug = drugOf(r.pricedDrugId);
    // The shared lookups and the totals already read replace the query per charge that payment
    // would make.
    const PrescriptionPayment pay = paymentWith(r, lookups, [&](const std::string& chargeId) {
      auto it = paid.find(chargeId);
      return it == paid.end() ? std::int64_t{0} : it->second;
    });
    item.paymentState = pay.state;
    item.paidKobo = pay.paidKobo;
    item.dueKobo = pay.dueKobo;
    // The move empties r, so it has to come after every use of the row above.
    item.prescription = std::move(r);
    out.push_back(std::move(item));
  }
  return out;
}

// --- The payment gate ---

const std::optional<CatalogDrug>& PharmacyService::drugIn(Lookups& lookups, const std::string& drugId) {
  // try_emplace inserts an empty value only for a new id, so a drug is fetched at most once per
  // Lookups, found or not. The returned reference points into lookups and must not outlive it.
  auto [it, fresh] = lookups.drugs.try_emplace(drugId);
  if (fresh) it->second = controlPlane_.drug(drugId);
  return it->second;
}

// For a single row: starts with empty lookups and asks the database for the charge's total only if
// the decision gets that far.
PrescriptionPayment PharmacyService::payment(const Prescription& row) {
  Lookups lookups;
  return paymentWith(row, lookups, [this](const std::string& chargeId) { return paidTowards(chargeId); });
}

// Works out the payment state by a fixed order of tests: not priced, covered by a scheme, free,
// paid for afterwards, and only then the money received. The first match returns, so paidOf is not
// called for the earlier states and they report 0 paid whatever receipts exist.
PrescriptionPayment PharmacyService::paymentWith(const Prescription& row, Lookups& lookups,
                                                 const std::function<std::int64_t(const std::string&)>& paidOf) {
  // All three are needed, as the amount due cannot be worked out from a price without a quantity.
  if (!row.pricedAt || !row.unitPriceKobo || !row.pricedQuantity) return {PaymentState::notPriced, 0, 0};
  const std::int64_t due = *row.unitPriceKobo * *row.pricedQuantity;
  std::optional<std::string> kind;
  // The schedule is cached even when it is not found; kind then stays empty and equals neither
  // scheme name below.
  if (row.tariffScheduleId) {
    auto [it, fresh] = lookups.schedules.try_emplace(*row.tariffScheduleId);
    if (fresh) it->second = controlPlane_.tariffSchedule(*row.tariffScheduleId);
    if (it->second) kind = it->second->kind;
  }
  // Either a scheme's price list or a scheme on the prescription is enough. The full amount is
  // still reported as due, so the caller must go by the state and not by the difference.
  if (kind == "hmo" || kind == "nhia" || row.hmoSchemeId) return {PaymentState::covered, 0, due};
  // Tested before the sums, since 0 paid against 0 due would otherwise come out as paid.
  if (due == 0) return {PaymentState::free, 0, 0};
  // Payment can wait only when the drug and its service are both found and the service says so. If
  // either is missing, the decision falls through to the money received.
  if (row.pricedDrugId) {
    if (const std::optional<CatalogDrug>& drug = drugIn(lookups, *row.pricedDrugId)) {
      auto [it, fresh] = lookups.services.try_emplace(drug->serviceId);
      if (fresh) it->second = controlPlane_.service(drug->serviceId);
      if (it->second && !it->second->payBeforeService) return {PaymentState::payAfter, 0, due};
    }
  }
  // With 3,000 kobo due, receipts of 3,000 or more give paid, 1,000 gives partPaid and 0 gives
  // unpaid. A row without a charge counts as 0.
  const std::int64_t paid = row.chargeId ? paidOf(*row.chargeId) : 0;
  if (paid >= due) return {PaymentState::paid, paid, due};
  if (paid <= 0) return {PaymentState::unpaid, paid, due};
  return {PaymentState::partPaid, paid, due};
}

// Totals the receipts of each charge, leaving out a reversed receipt whole. Receipts of 2,000 and
// 500 with the second reversed give 2,000. A charge whose receipts are all reversed, or that has
// none, gets no entry.
std::map<std::string, std::int64_t> PharmacyService::paidTowardsAll(const std::vector<std::string>& chargeIds) {
  std::map<std::string, std::int64_t> paid;
  if (chargeIds.empty()) return paid;
  Statement s = db_.prepare(
      "SELECT charge_id, SUM(amount_kobo) FROM pharmacy_payments WHERE charge_id IN (SELECT value FROM json_each(?)) "
      "AND receipt_id NOT IN (SELECT receipt_id FROM pharmacy_payment_reversals) GROUP BY charge_id");
  s.bind(1, idList(std::set<std::string>(chargeIds.begin(), chargeIds.end())).dump());
  while (s.step()) paid[s.text(0)] = s.int64(1);
  return paid;
}

// One id gives at most one group, so the first entry, if there is one, is the answer.
std::int64_t PharmacyService::paidTowards(const std::string& chargeId) {
  const auto paid = paidTowardsAll({chargeId});
  return paid.empty() ? 0 : paid.begin()->second;
}

// Takes the first self-pay schedule in the order the control plane lists them; empty when there is
// none.
std::optional<std::string> PharmacyService::selfPaySchedule() {
  for (const TariffSchedule& s : controlPlane_.tariffSchedules()) {
    if (s.kind == "self_pay") return s.scheduleId;
  }
  return std::nullopt;
}

// --- Pricing ---

std::vector<EventEnvelope> PharmacyService::price(const std::string& prescriptionId, const Actor& actor,
                                                  const std::string& drugId, std::int64_t quantity,
                                                  const std::optional<std::string>& substituteReason) {
  // All refusals come before the transaction at the end, so a refused pricing has appended no
  // event and cancelled no charge.
  const std::optional<PrescriptionItem> found = prescription(prescriptionId);
  // The second test catches a placeholder, which prescription() returns like any other row.
  if (!found || found->prescription.prescribedAt.empty()) {
    throw PharmacyRefused("That prescription has not reached this machine yet. Sync, then try again.");
  }
  const Prescription& p = found->prescription;
  if (p.status == "cancelled") {
    throw PharmacyRefused("The prescriber cancelled this prescription: " + p.cancelledReason.value_or("no reason given") +
                          ".");
  }
  // Repricing after a part was handed over would put one prescription under two prices, so the
  // first price holds for the balance.
  if (p.dispensedQuantity > 0) {
    throw PharmacyRefused(
        "Some of this prescription has been handed over; it cannot be priced again. Dispense the balance at the "
        "price it has.");
  }
  if (quantity < 1) throw PharmacyRefused("Give a quantity of at least one.", {{"quantity", "At least 1."}});
  // The upper limit is checked before the quantity reaches the event, the charge or the
  // multiplication that gives the amount due.
  if (quantity > kMaxUnits) throw PharmacyRefused(kUnitsTooLarge, {{"quantity", kUnitsTooLargeHint}});
  const std::optional<CatalogDrug> drug = controlPlane_.drug(drugId);
  if (!drug) throw PharmacyRefused("That drug is not in the formulary on this machine yet. Sync, then try again.");
  const std::string label = ControlPlane::drugLabel(*drug);
  if (!drug->active) throw PharmacyRefused(label + " is no longer in use. Choose another.");
  // Trimmed first, so a reason of spaces alone counts as none.
  const std::string reason = trimWhiteSpace(substituteReason.value_or(""));
  // A prescription that names no drug id has nothing to compare with, so it is never treated as a
  // substitute; a reason given anyway is not recorded.
  const bool substitute = p.drugId && *p.drugId != drugId;
  if (substitute && reason.empty()) {
    throw PharmacyRefused(label + " is not the drug prescribed. Give the reason for the substitute; it is recorded on "
                                  "the dispense.",
                          {{"substitute_reason", "Give the reason."}});
  }
  std::optional<Charge> oldCharge;
  if (p.chargeId) {
    // Reversed receipts are not in this sum, so once the receipts are voided, and the reversals
    // have reached this machine, the price can be changed.
    if (paidTowards(*p.chargeId) > 0) {
      throw PharmacyRefused(
          "Payment has been taken for the price already set. Ask the cashier to void the receipt before the price is "
          "changed.");
    }
    // A pharmacy-only machine holds no charges raised elsewhere: repricing
    // there would leave the first charge open and bill the patient twice.
    oldCharge = billing_.charge(*p.chargeId);
    if (!oldCharge) {
      throw PharmacyRefused(
          "The charge for the price already set is not on this machine. Reprice it on the machine that priced it.");
    }
  }
  // The prescription's own schedule comes first, and self-pay is used only when it has none.
  const std::optional<std::string> scheduleId = p.tariffScheduleId ? p.tariffScheduleId : selfPaySchedule();
  if (!scheduleId) throw PharmacyRefused("There is no price list on this machine yet. Sync, then try again.");
  const std::optional<std::int64_t> unitPrice = controlPlane_.priceFor(drug->serviceId, *scheduleId, localNow());
  // An absent price is refused, but a price of 0 passes and leads to a pricing without a charge.
  if (!unitPrice) {
    const std::optional<TariffSchedule> schedule = controlPlane_.tariffSchedule(*scheduleId);
    throw PharmacyRefused(label + " has no price on the " + (schedule ? schedule->name : std::string("patient's")) +
                          " price list. Ask the administrator to set one under Drugs & stores.");
  }

  // The old charge's cancellation, the new pricing and the new charge belong in one transaction:
  // stopping part way could leave the patient with no open charge or with two. The events are
  // returned in that same order.
  return db_.transaction([&] {
    std::vector<EventEnvelope> out;
    // A charge that is already cancelled is left alone and the pricing goes on.
    if (oldCharge && oldCharge->status != "cancelled") {
      for (EventEnvelope& e : billing_.cancelCharge(oldCharge->chargeId, actor, "Priced again at the pharmacy")) {
        out.push_back(std::move(e));
      }
    }
    // The id is drawn before the charge exists because the two records name each other: the
    // pricing event carries the charge id, and the charge is raised with the pricing event's id as
    // its cause.
    const std::string chargeId = ids_.next();
    NewEvent priced = newEvent("dispense.priced", "prescription", prescriptionId,
                               Json{{"prescription_id", prescriptionId},
                                    {"patient_id", p.patientId},
                                    {"visit_id", p.visitId},
                                    {"drug_id", drugId},
                                    {"quantity", quantity},
                                    {"unit_price_kobo", *unitPrice},
                                    {"charge_id", *unitPrice > 0 ? Json(chargeId) : Json(nullptr)},
                                    {"substitute_reason", substitute ? Json(reason) : Json(nullptr)},
                                    {"priced_by", actor.userId}},
                               p.visitId);
    EventEnvelope pricedEvent = std::move(events_.append({std::move(priced)}, actor).front());
    // Copied out before the event is moved into the result on the next line.
    const std::string causation = pricedEvent.eventId();
    out.push_back(std::move(pricedEvent));
    // Must match the test that fills charge_id in the event, or the event would name a charge that
    // was never raised.
    if (*unitPrice > 0) {
      RaisedCharge charge = billing_.raiseChargeFor(actor, leadingCodePoints(label, 100), p.patientId, drug->serviceId,
                                                    *scheduleId, p.visitId, quantity, causation, chargeId);
      for (EventEnvelope& e : charge.events) out.push_back(std::move(e));
    }
    return out;
  });
}

// Returns quietly when the person may act and throws otherwise. An unknown person and one who is
// not active get the same refusal; only an active person is tested against the permission. The
// verb phrase is placed after "cannot", so pass a bare verb form such as "approve a write-off".
void PharmacyService::requirePermission(const std::string& userId, const std::string& permissionKey,
                                        const std::string& verbPhrase) {
  const std::optional<StaffUser> user = controlPlane_.user(userId);
  if (!user || user->status != "active") {
    throw PharmacyRefused("That person is not an active member of staff on this machine.",
                          {{"authorised_by", "Choose an active member of staff."}});
  }
  if (rolesGrant(controlPlane_, *user, permissionKey)) return;
  throw PharmacyRefused(user->name + " cannot " + verbPhrase + " (" + permissionKey + ").",
                        {{"authorised_by", "Choose someone whose role allows it."}});
}

}  // namespace morvanta::pharmacy
