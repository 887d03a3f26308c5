// The order side of the clinical record: raising an order with the
// fulfilling department's own request and the visit's charge, cancelling it,
// and the order lists.
#include <algorithm>

#include "clinical/clinical_service.h"
#include "core/json.h"
#include "core/text.h"

namespace morvanta::inline clinical {
namespace {

// Counted in code points, not bytes, so a long name with accented letters is not cut inside a
// character.
constexpr std::size_t kClipLength = 200;

// Accepts exactly the keys in orderKinds(). The comparison is case-sensitive, so "Lab" is refused
// while "lab" passes.
bool isOrderKind(std::string_view kind) {
  const std::vector<OrderKind>& kinds = orderKinds();
  return std::any_of(kinds.begin(), kinds.end(), [&](const OrderKind& k) { return k.kind == kind; });
}

// Kinds for which raiseOrder() raises a charge when the request names a service. For other kinds a
// service id is still written on the order event, but nothing is billed.
bool isBilledKind(std::string_view kind) { return kind == "lab" || kind == "imaging" || kind == "procedure"; }

// Nulls and blank texts dropped, texts trimmed, everything else as given.
Json cleanDetail(const Json& given) {
  // {"drug": " Amoxicillin ", "dose": "  ", "quantity": 3, "route": null} becomes {"drug":
  // "Amoxicillin", "quantity": 3}. Anything but an object gives an empty object, so the checks
  // that follow see missing fields instead of failing on the type. Nested values are copied
  // without being cleaned.
  Json out = Json::object();
  if (!given.is_object()) return out;
  for (auto it = given.begin(); it != given.end(); ++it) {
    if (it.value().is_null()) continue;
    if (it.value().is_string()) {
      std::string text = trimWhiteSpace(it.value().get<std::string>());
      if (!text.empty()) out[it.key()] = std::move(text);
      continue;
    }
    out[it.key()] = it.value();
  }
  return out;
}

// After cleanDetail() a key is present only with a non-null, non-blank value, so presence alone is
// enough for the required-field checks in checkOrderDetail().
bool has(const Json& detail, std::string_view key) { return memberAt(detail, key) != nullptr; }

// Keeps the key in an event payload with an explicit null when the detail lacks it. The value's
// JSON type is carried over, so a numeric quantity stays a number, unlike fields read through
// textAt().
Json valueOrNull(const Json& detail, std::string_view key) {
  const Json* v = memberAt(detail, key);
  return v != nullptr ? *v : Json(nullptr);
}

std::string clip(std::string_view text) { return leadingCodePoints(text, kClipLength); }

// Case and outer spaces must not decide a drug comparison, so both sides of each one in
// allergyMatch() and duplicateTherapy() pass through here.
std::string normalised(std::string_view text) { return lowerCase(trimWhiteSpace(text)); }

}  // namespace

// Built on the first call and shared afterwards, so the returned reference stays valid for the
// life of the program. The keys are stored in orders and compared literally in this code: a kind
// added here passes isOrderKind() but has no required fields until checkOrderDetail() gets a
// branch for it.
const std::vector<OrderKind>& orderKinds() {
  static const std::vector<OrderKind> kinds = {
      {"lab", "Laboratory test"},       {"imaging", "Imaging"},
      {"prescription", "Prescription"}, {"procedure", "Procedure"},
      {"admission", "Admission"},       {"referral", "Referral out"},
      {"follow_up", "Follow-up appointment"}, {"nursing", "Nursing instruction"}};
  return kinds;
}

// --- Checks ---

std::optional<PatientAllergy> ClinicalService::allergyMatch(const std::string& patientId, const std::string& drug) {
  // Looks for containment in both directions, because either side may be the longer wording. A
  // recorded "Penicillin" matches a written "penicillin V 250mg", and a recorded "penicillin v"
  // matches a written "Penicillin". The first match in the order of allergiesOf() is returned.
  const std::string written = normalised(drug);
  for (PatientAllergy& allergy : allergiesOf(patientId, true)) {
    const std::string substance = normalised(allergy.substance);
    // An empty string is found inside any text, so an allergy with a blank substance would match
    // whatever drug was written.
    if (substance.empty()) continue;
    if (written.find(substance) != std::string::npos || substance.find(written) != std::string::npos) {
      // The list is a temporary that lives only for this loop, so the matching entry can be moved
      // out of it instead of copied.
      return std::move(allergy);
    }
  }
  return std::nullopt;
}

std::optional<std::string> ClinicalService::duplicateTherapy(const std::string& patientId, const std::string& drug) {
  // Unlike the allergy check this wants the whole name to be equal: "amoxicillin" repeats
  // "Amoxicillin " but not "Amoxicillin 500mg". Orders are searched before the medication list,
  // and the first hit ends the search, so one warning at most comes back.
  const std::string written = normalised(drug);
  for (const ClinicalOrder& order : ordersOf(patientId, "prescription")) {
    // ordersOf() lists the newest first, so the message names the most recent prescription still
    // standing. Cancelled ones do not count as current therapy.
    if (order.status != "raised") continue;
    if (normalised(textAt(detailOf(order), "drug").value_or("")) == written) {
      // The first ten characters of the stored time are its date: "2024-05-01T09:30:00" is shown
      // as "2024-05-01".
      return drug + " is already prescribed (order of " + order.raisedAt.substr(0, 10) +
             "). Check for duplicate therapy.";
    }
  }
  for (const PatientMedication& m : medicationsOf(patientId)) {
    if (normalised(m.medication) == written) {
      return drug + " is on the current medication list" + (m.dose ? " (" + *m.dose + ")" : std::string()) +
             ". Check for duplicate therapy.";
    }
  }
  return std::nullopt;
}

void ClinicalService::checkOrderDetail(const Visit& visit, const Actor& actor, const OrderRequest& request,
                                       Json& detail, std::vector<ClinicalWarning>& warnings,
                                       std::optional<CatalogDrug>& drug) {
  // Throws ClinicalRefused at the first rule that fails, while warnings are gathered and let the
  // order go ahead. It also has two outputs: `detail` may gain the allergy override and `drug`
  // receives the formulary entry. It must therefore run before raiseOrder() builds any payload
  // from them.
  const std::string& kind = request.kind;
  if (kind == "prescription") {
    if (!has(detail, "drug")) throw ClinicalRefused("Name the drug.", {{"drug", "Name the drug."}});
    const std::string written = textAt(detail, "drug").value_or("");
    const std::optional<StaffUser> staff = controlPlane_.user(actor.userId);
    // Tested before the allergy and duplicate checks, so a prescriber without a number is refused
    // whatever the drug is.
    if (staff && isBlank(staff->mdcnNumber.value_or(""))) {
      throw ClinicalRefused(
          "Prescribing needs a registration number on your staff record. Ask the administrator to add your MDCN "
          "number in the portal.");
    }
    if (const std::optional<PatientAllergy> allergy = allergyMatch(visit.patientId, written)) {
      // The reason is trimmed before it is tested, so one made of spaces counts as none and the
      // prescription is refused.
      const std::string reason = trimWhiteSpace(request.overrideReason.value_or(""));
      if (reason.empty()) {
        throw ClinicalRefused(allergy->substance + " is a recorded allergy (" + allergy->severity +
                                  (allergy->reaction ? ", " + *allergy->reaction : std::string()) + ") and " +
                                  written +
                                  " matches it. Give an override reason to prescribe anyway; it is recorded on "
                                  "the order.",
                              {{"override_reason", "Give the reason for prescribing despite the allergy."}});
      }
      // Put into the detail itself so that the order event stores it, and raiseOrder() reads it
      // back from there for the prescription event. The warning tells the caller the same thing at
      // once.
      detail["allergy_override"] = Json{{"substance", allergy->substance}, {"reason", reason}};
      warnings.push_back({"allergy_override",
                          "Prescribed despite the recorded " + allergy->substance + " allergy: " + reason});
    }
    if (std::optional<std::string> duplicate = duplicateTherapy(visit.patientId, written)) {
      warnings.push_back({"duplicate_therapy", std::move(*duplicate)});
    }
  } else if (isBilledKind(kind)) {
    // The service is optional for these kinds: without one the order is raised and not charged. An
    // id that is given must resolve here, before billing is asked to price it.
    if (request.serviceId && !controlPlane_.service(*request.serviceId)) {
      throw ClinicalRefused("That service is not in the catalogue on this device yet. Sync, then try again.");
    }
  } else if (kind == "referral") {
    if (!has(detail, "to")) {
      throw ClinicalRefused("Say where the patient is referred to.", {{"to", "Name the facility or clinician."}});
    }
    if (!has(detail, "reason")) throw ClinicalRefused("Give the reason for the referral.", {{"reason", "Give a reason."}});
  } else if (kind == "follow_up") {
    const Json* on = memberAt(detail, "on");
    // The type is tested before the text is read, because cleanDetail() lets numbers and other
    // non-text values through, and get<std::string>() throws on those.
    if (on == nullptr || !on->is_string() || !isDate(on->get<std::string>())) {
      throw ClinicalRefused("Enter the follow-up date as a date.", {{"on", "YYYY-MM-DD."}});
    }
  } else if (kind == "nursing") {
    if (!has(detail, "instruction")) {
      throw ClinicalRefused("Write the instruction.", {{"instruction", "Write the instruction."}});
    }
  } else if (kind == "admission") {
    if (!has(detail, "reason")) {
      throw ClinicalRefused("Give the reason for the admission.", {{"reason", "Give a reason."}});
    }
  }

  if (kind != "prescription") return;
  // A drug written as free text, with no drugId, is accepted for a visit in person; `drug` then
  // stays empty and the prescription event carries a null drug_id.
  if (request.drugId) {
    drug = controlPlane_.drug(*request.drugId);
    if (!drug) {
      throw ClinicalRefused("That drug is not in the formulary on this device yet. Sync, then try again.");
    }
    if (!drug->active) throw ClinicalRefused(ControlPlane::drugLabel(*drug) + " is no longer in use. Choose another.");
  }
  // A remote prescription must resolve to a formulary entry, because the controlled flag is known
  // only from there. The empty case is refused first, which is what allows the dereference in the
  // next test.
  if (visit.type == "telemedicine") {
    if (!drug) {
      throw ClinicalRefused("On a remote consultation, choose the drug from the formulary.",
                            {{"drug", "Choose from the formulary."}});
    }
    if (drug->controlled) {
      throw ClinicalRefused(ControlPlane::drugLabel(*drug) +
                            " is a controlled drug and cannot be prescribed on a remote consultation. Ask the patient "
                            "to come in.");
    }
  }
}

// --- Raising and cancelling ---

Json ClinicalService::departmentRequest(const Visit& visit, const Actor& actor, const OrderRequest& request,
                                        const Json& detail, const std::string& orderId,
                                        const std::optional<RaisedCharge>& charge) {
  // Builds one payload shape for two departments: only the names of the id and name keys differ,
  // test_id and test for the laboratory against study_id and study for imaging. raiseOrder() calls
  // it for those two kinds only, so "not lab" means imaging throughout.
  const bool lab = request.kind == "lab";
  std::optional<CatalogService> service;
  std::optional<std::string> catalogueId;
  std::optional<std::string> catalogueName;
  if (request.serviceId) {
    service = controlPlane_.service(*request.serviceId);
    if (lab) {
      if (const std::optional<CatalogLabTest> test = controlPlane_.labTestByService(*request.serviceId)) {
        catalogueId = test->testId;
        catalogueName = test->name;
      }
    } else if (const std::optional<CatalogImagingStudy> study =
                   controlPlane_.imagingStudyByService(*request.serviceId)) {
      catalogueId = study->studyId;
      catalogueName = study->name;
    }
  }
  std::optional<TariffSchedule> schedule;
  if (visit.tariffScheduleId) schedule = controlPlane_.tariffSchedule(*visit.tariffScheduleId);
  const std::optional<std::string> notes = textAt(detail, "notes");
  // The most specific name wins: the test or study of the catalogue, then the service, then the
  // clinician's notes, then a general word. Notes can be long, which is why the name is clipped
  // when it goes into the payload.
  const std::string name = catalogueName   ? *catalogueName
                           : service       ? service->name
                           : notes         ? *notes
                           : lab           ? std::string("Laboratory test")
                                           : std::string("Imaging");
  // Either sign is enough: a scheme on the visit itself, or a tariff schedule of an insured kind.
  // A visit with no scheme whose schedule has kind "nhia" is covered; one with neither is not.
  const bool covered = visit.hmoSchemeId.has_value() ||
                       (schedule && (schedule->kind == "hmo" || schedule->kind == "nhia"));

  // The request takes the order's id as its own, so cancelOrder() can address the department's
  // record without looking anything up.
  Json p{{"request_id", orderId}, {"visit_id", visit.visitId}, {"patient_id", visit.patientId}};
  p[lab ? "test_id" : "study_id"] = textOrNull(catalogueId);
  p[lab ? "test" : "study"] = clip(name);
  p["service_id"] = textOrNull(request.serviceId);
  p["notes"] = textOrNull(notes);
  p["urgency"] = request.urgency;
  p["charge_id"] = charge ? Json(charge->chargeId) : Json(nullptr);
  // The amount is the unit price times the quantity: 250000 kobo for 1 unit gives 250000. With no
  // charge it is a 64-bit zero, matching the type of the other branch.
  p["amount_kobo"] = charge ? charge->priceKobo * charge->quantity : std::int64_t{0};
  // With no service to say otherwise, the request is marked as payable before it is carried out.
  p["pay_before"] = service ? service->payBeforeService : true;
  p["covered"] = covered;
  p["tariff_schedule_id"] = textOrNull(visit.tariffScheduleId);
  p["hmo_scheme_id"] = textOrNull(visit.hmoSchemeId);
  p["requested_by"] = actor.userId;
  return p;
}

// Validation comes first and outside the transaction, so a refusal has appended no event. Inside
// it the order event, the prescription, the charge and the department request are written
// together: if one of them throws, none is kept.
RaisedOrder ClinicalService::raiseOrder(const std::string& visitId, const Actor& actor, const OrderRequest& request) {
  if (!isOrderKind(request.kind)) throw ClinicalRefused("\"" + request.kind + "\" is not a kind of order.");
  if (request.urgency != "routine" && request.urgency != "urgent") {
    throw ClinicalRefused("An order is routine or urgent.");
  }
  const Visit visit = openVisit(visitId);
  Json detail = cleanDetail(request.detail);
  RaisedOrder raised;
  std::optional<CatalogDrug> drug;
  checkOrderDetail(visit, actor, request, detail, raised.warnings, drug);

  return db_.transaction([&] {
    const std::string orderId = ids_.next();
    const Json override = valueOrNull(detail, "allergy_override");
    raised.events.push_back(appendOne("clinical.order_raised", "order", orderId,
                                      Json{{"order_id", orderId},
                                           {"visit_id", visit.visitId},
                                           {"patient_id", visit.patientId},
                                           {"kind", request.kind},
                                           {"detail", detail},
                                           {"service_id", textOrNull(request.serviceId)},
                                           {"raised_by", actor.userId}},
                                      actor, request.causationId, visit.visitId));
    // The order event has to be appended first: front() is read here as the cause of the
    // prescription, charge and department events that follow.
    const std::string orderEventId = raised.events.front().eventId();

    if (request.kind == "prescription") {
      // The prescription shares the order's id. Details that are texts go through textOrNull(),
      // while duration and quantity keep the JSON type they were given in.
      raised.events.push_back(appendOne("prescription.issued", "prescription", orderId,
                                        Json{{"prescription_id", orderId},
                                             {"visit_id", visit.visitId},
                                             {"patient_id", visit.patientId},
                                             {"drug_id", drug ? Json(drug->drugId) : Json(nullptr)},
                                             {"drug", valueOrNull(detail, "drug")},
                                             {"dose", textOrNull(textAt(detail, "dose"))},
                                             {"frequency", textOrNull(textAt(detail, "frequency"))},
                                             {"route", textOrNull(textAt(detail, "route"))},
                                             {"duration_days", valueOrNull(detail, "duration_days")},
                                             {"quantity", valueOrNull(detail, "quantity")},
                                             {"allergy_override", override},
                                             {"tariff_schedule_id", textOrNull(visit.tariffScheduleId)},
                                             {"hmo_scheme_id", textOrNull(visit.hmoSchemeId)},
                                             {"prescribed_by", actor.userId}},
                                        actor, orderEventId, visit.visitId));
    }
    if (request.serviceId && isBilledKind(request.kind)) {
      // Raised before the department request is built, because that payload carries the charge's
      // id and amount. The billing events are added to the result too, so the caller receives the
      // events in the order they were written.
      raised.charge = billing_.raiseCharge(visit.visitId, *request.serviceId, actor, 1, std::nullopt, orderEventId);
      raised.events.insert(raised.events.end(), raised.charge->events.begin(), raised.charge->events.end());
    }
    if (request.kind == "lab" || request.kind == "imaging") {
      const bool lab = request.kind == "lab";
      raised.events.push_back(appendOne(lab ? "lab.requested" : "radiology.requested",
                                        lab ? "lab_request" : "imaging_request", orderId,
                                        departmentRequest(visit, actor, request, detail, orderId, raised.charge), actor,
                                        orderEventId, visit.visitId));
    }
    return raised;
  });
}

EventEnvelope ClinicalService::cancelOrder(const std::string& orderId, const Actor& actor, const std::string& reason) {
  // Refuses a blank reason, an order this device has not seen raised, and one that is no longer
  // "raised", so a second cancellation stops here. It then cancels the order and, for a lab,
  // imaging or prescription order, the department's record under the same id.
  const std::string why = trimWhiteSpace(reason);
  if (why.empty()) throw ClinicalRefused("Give the reason for cancelling the order.", {{"reason", "Give a reason."}});
  const std::optional<ClinicalOrder> order = rows::find<ClinicalOrder>(db_, orderId);
  // A row with no raised time is a placeholder left by a cancellation that arrived before its
  // order, so it is treated as not being here yet.
  if (!order || order->raisedAt.empty()) throw ClinicalRefused("That order is not on this device yet.");
  if (order->status != "raised") throw ClinicalRefused("That order is already " + order->status + ".");

  return db_.transaction([&] {
    EventEnvelope cancelled = appendOne("clinical.order_cancelled", "order", orderId,
                                        Json{{"order_id", orderId}, {"reason", why}}, actor, std::nullopt,
                                        order->visitId);
    const std::string& kind = order->kind;
    if (kind == "lab" || kind == "imaging") {
      appendOne(kind == "lab" ? "lab.cancelled" : "radiology.cancelled", kind == "lab" ? "lab_request" : "imaging_request",
                orderId, Json{{"request_id", orderId}, {"reason", why}}, actor, cancelled.eventId(), order->visitId);
    } else if (kind == "prescription") {
      appendOne("prescription.cancelled", "prescription", orderId, Json{{"prescription_id", orderId}, {"reason", why}},
                actor, cancelled.eventId(), order->visitId);
    }
    // Only the order's own cancellation is returned; the department's event is stored with this
    // one as its cause.
    return cancelled;
  });
}

// --- Lists ---

std::vector<ClinicalOrder> ClinicalService::ordersOf(const std::string& patientId,
                                                     const std::optional<std::string>& kind) {
  // Rows with an empty raised_at are placeholders for orders known only by their cancellation, and
  // are left out. The order id breaks ties, so orders raised at the same moment list the same way
  // each time.
  Statement s = db_.prepare(ClinicalOrder::table().select() + " WHERE patient_id = ? AND raised_at <> ''" +
                            (kind ? " AND kind = ?" : "") + " ORDER BY raised_at DESC, order_id DESC");
  s.bind(1, patientId);
  // The second placeholder exists in the SQL only when a kind was given, so the bind has to follow
  // the same condition.
  if (kind) s.bind(2, *kind);
  return rows::readAll<ClinicalOrder>(s);
}

std::vector<ClinicalOrder> ClinicalService::ordersOfVisit(const std::string& visitId) {
  // Oldest first, the reverse of ordersOf(), with the same exclusion of placeholders.
  Statement s = db_.prepare(ClinicalOrder::table().select() +
                            " WHERE visit_id = ? AND raised_at <> '' ORDER BY raised_at, order_id");
  s.bind(1, visitId);
  return rows::readAll<ClinicalOrder>(s);
}

Json ClinicalService::detailOf(const ClinicalOrder& order) {
  // An empty, unreadable or non-object column yields an empty object, so one bad row does not
  // break a list or the duplicate check; its fields simply read as missing.
  if (order.detail.empty()) return Json::object();
  try {
    Json detail = parseJson(order.detail);
    if (detail.is_object()) return detail;
  } catch (const FormatError&) {
  }
  return Json::object();
}

}  // namespace morvanta::clinical
