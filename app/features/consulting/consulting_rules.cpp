/*
 * Turns clinical records into the text, colours and short lists a consultation shows, and typed
 * order fields into the JSON detail an order carries. That detail makes a round trip: orderDetail
 * writes the keys for a kind, and orderSummary parses them back through objectOf and valueOf, so
 * the two must agree on each key. Absent values mostly become empty strings, which joined then
 * drops together with their separators. The only lasting data are constant tables built on first
 * use, and the functions that change a list of diagnoses return a new one and leave the given one
 * alone.
 */
#include "features/consulting/consulting_rules.h"

#include <algorithm>

#include "clinical/clinical_projector.h"
#include "core/json.h"
#include "core/text.h"
#include "features/lab/lab_rules.h"
#include "features/radiology/radiology_rules.h"
#include "features/reception/reception_rules.h"
#include "lab/lab_service.h"
#include "shell/status_colours.h"
#include "widgets/component_rules.h"

namespace morvanta::inline consulting {

namespace {

// The detail of an order as an object; anything else has no keys.
Json objectOf(const std::string& text) {
  // Empty text is settled before parsing, so an order with no detail doesn't go through an
  // exception.
  if (text.empty()) return Json::object();
  try {
    Json value = parseJson(text);
    // An array or a bare number parses without error but falls through to the empty object, so
    // callers can look up keys without checking the type.
    if (value.is_object()) return value;
  } catch (const std::exception&) {
    // Unreadable detail shows as no keys.
  }
  return Json::object();
}

std::string valueOf(const Json& detail, std::string_view key) { return textAt(detail, key).value_or(""); }

// Skipping empty parts keeps separators from doubling or trailing: "a", "", "b" with ", " gives
// "a, b".
std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (const std::string& p : parts) {
    if (p.empty()) continue;
    if (!out.empty()) out += separator;
    out += p;
  }
  return out;
}

// Halves away from zero, as every reading is shown.
std::int64_t roundedDivision(std::int64_t value, std::int64_t by) {
  const std::int64_t half = by / 2;
  // Integer division cuts towards zero, so half is added to the magnitude and the sign put back
  // afterwards: -25 by 10 becomes -((25 + 5) / 10), which is -3.
  return value >= 0 ? (value + half) / by : -((-value + half) / by);
}

// One decimal of value / (by), rounded to the nearest tenth.
std::string oneDecimal(std::int64_t value, std::int64_t by) {
  // The divisor has to be at least 10, or by / 10 would be zero, and a multiple of 10 to be exact.
  // For 72450 by 1000 this is 72450 / 100, rounded to 725 tenths, shown as "72.5".
  const std::int64_t tenths = roundedDivision(value, by / 10);
  const std::int64_t magnitude = tenths < 0 ? -tenths : tenths;
  // The sign is written separately because -4 tenths divided by 10 is plain 0, which would lose
  // the minus of "-0.4".
  return std::string(tenths < 0 ? "-" : "") + std::to_string(magnitude / 10) + "." + std::to_string(magnitude % 10);
}

}  // namespace

std::string orderKindLabel(std::string_view kind) {
  for (const OrderKind& k : orderKinds()) {
    if (k.kind == kind) return std::string(k.label);
  }
  // A kind missing from the table is shown by its own key rather than as a blank.
  return std::string(kind);
}

std::string orderSummary(const ClinicalOrder& order) {
  const Json d = objectOf(order.detail);
  const std::string& kind = order.kind;
  if (kind == "prescription") {
    std::vector<std::string> parts{valueOf(d, "drug"), valueOf(d, "dose"), valueOf(d, "frequency"),
                                   valueOf(d, "route")};
    // The unit is added only when there is a value, since " days" alone is not empty and joined
    // would keep it.
    if (textAt(d, "duration_days")) parts.push_back(valueOf(d, "duration_days") + " days");
    if (textAt(d, "quantity")) parts.push_back("qty " + valueOf(d, "quantity"));
    return joined(parts, " \u00B7 ");
  }
  if (kind == "lab" || kind == "imaging" || kind == "procedure") return valueOf(d, "notes");
  if (kind == "referral") return "To " + valueOf(d, "to") + ": " + valueOf(d, "reason");
  if (kind == "follow_up") {
    const std::string reason = valueOf(d, "reason");
    return "On " + valueOf(d, "on") + (reason.empty() ? "" : ": " + reason);
  }
  if (kind == "admission") return joined({valueOf(d, "ward"), valueOf(d, "reason")}, " \u00B7 ");
  if (kind == "nursing") return valueOf(d, "instruction");
  // A kind with no wording of its own lists its keys and values, as in "{a: x, b: y}"; with no
  // detail it gives "{}".
  std::string out = "{";
  bool first = true;
  for (const auto& [key, value] : d.items()) {
    if (!first) out += ", ";
    first = false;
    out += key + ": " + valueOf(d, key);
  }
  return out + "}";
}

OrderProgress orderProgress(std::string_view kind, std::string name, std::string_view status) {
  // The parameter named status does not hide the namespace here, because a name before :: is
  // looked up only among namespaces, types and templates.
  OrderProgress p{std::move(name), {}, status::slate, false, std::nullopt};
  if (kind == "lab") {
    p.label = labStatusLabel(status);
    p.colour = labStatusColour(status);
    p.cancellable = status == "requested" || status == "recollect";
  } else if (kind == "imaging") {
    p.label = radiologyStatusLabel(status);
    p.colour = radiologyStatusColour(status);
    p.cancellable = status == "requested" || status == "scheduled";
  } else if (kind == "admission") {
    // An order the ward has answered is the stay's now: it is not taken back here.
    p.label = status == "cleared" ? "Cleared" : status == "discharged" ? "Discharged" : "Admitted";
    // Only "open" is green. A status other than "cleared" or "discharged" still reads "Admitted",
    // but in slate.
    p.colour = status == "open" ? status::green : status::slate;
    p.cancellable = false;
  } else {
    // Prescriptions and every kind not named above take this branch.
    p.label = prescriptionStatusLabel(status);
    p.colour = status == "dispensed" ? status::green : status == "cancelled" ? status::slate : status::amber;
    // Once any of it is handed over the pharmacy takes it back as a return.
    p.cancellable = status == "issued" || status == "priced";
  }
  return p;
}

std::string orderSummary(const ClinicalOrder& order, const OrderProgress* progress) {
  const std::string summary = orderSummary(order);
  // A prescription's summary already begins with its drug, so the name would repeat it.
  if (!progress || progress->name.empty() || order.kind == "prescription") return summary;
  return joined({progress->name, summary}, " \u00B7 ");
}

// The key's presence alone counts, whatever value it holds; detail that can't be read counts as no
// override.
bool hasAllergyOverride(const ClinicalOrder& order) { return objectOf(order.detail).contains("allergy_override"); }

// The leading space lets the result be appended straight to a name, and nothing is added when
// councilNumber yields no number.
std::string mdcnSuffix(const std::optional<std::string>& number) {
  const std::optional<std::string> normalised = ControlPlane::councilNumber(number);
  return normalised ? " (MDCN " + *normalised + ")" : std::string();
}

// --- Readings ---

std::string bpText(const Vital& v) {
  // Half a pressure is not shown: both figures must be present.
  if (!v.systolic || !v.diastolic) return {};
  return std::to_string(*v.systolic) + "/" + std::to_string(*v.diastolic);
}

std::string temperatureText(std::optional<std::int64_t> tenths) { return tenths ? oneDecimal(*tenths, 10) : ""; }

std::string weightText(std::optional<std::int64_t> grams) { return grams ? oneDecimal(*grams, 1000) : ""; }

std::string heightText(std::optional<std::int64_t> millimetres) {
  // Shown in whole centimetres: 1725 mm gives (1725 + 5) / 10, which is "173".
  return millimetres ? std::to_string(roundedDivision(*millimetres, 10)) : "";
}

std::string wholeText(std::optional<std::int64_t> value) { return value ? std::to_string(*value) : ""; }

std::string vitalSourceText(const Vital& v) {
  if (v.source != "triage") return "Consultation";
  return v.category.empty() ? "Triage" : "Triage (" + v.category + ")";
}

std::vector<Vital> latestReadings(const std::vector<Vital>& oldestFirst, std::size_t count) {
  // This return also guards the subtraction below, which would otherwise step before the start of
  // the list. Of five readings with a count of 3, the third to fifth remain, still oldest first.
  if (oldestFirst.size() <= count) return oldestFirst;
  return {oldestFirst.end() - static_cast<std::ptrdiff_t>(count), oldestFirst.end()};
}

// --- Summary tags ---

std::string allergyTagText(const PatientAllergy& a) {
  std::string out = a.substance + " (" + a.severity;
  if (a.reaction && !a.reaction->empty()) out += ", " + *a.reaction;
  return out + ")";
}

std::string medicationTagText(const PatientMedication& m) {
  return joined({m.medication, m.dose.value_or(""), m.frequency.value_or("")}, " ");
}

// --- Diagnoses ---

std::vector<Diagnosis> diagnosesFromText(const std::string& text) {
  std::vector<Diagnosis> out;
  try {
    for (const Json& d : ClinicalProjector::diagnosesOf(text)) out.push_back(Diagnosis::fromJson(d));
  } catch (const std::exception&) {
    // An unreadable list shows no diagnoses.
  }
  return out;
}

std::string diagnosisTagText(const Diagnosis& d) {
  return d.code + " " + d.term + (d.primary ? " (primary)" : "");
}

std::vector<std::string> synonymsOf(const std::string& json) {
  std::vector<std::string> out;
  if (json.empty()) return out;
  try {
    const Json list = parseJson(json);
    if (!list.is_array()) return out;
    // An element that is not a string is kept as its JSON text, because get would throw on it and
    // end the loop: 5 becomes "5".
    for (const Json& s : list) out.push_back(s.is_string() ? s.get<std::string>() : dumpJson(s));
  } catch (const std::exception&) {
    // Not a list: no synonyms.
  }
  return out;
}

// A code already chosen returns the list unchanged, its primary mark included. The first diagnosis
// added to an empty list becomes the primary; later ones do not.
std::vector<Diagnosis> withDiagnosis(const std::vector<Diagnosis>& chosen, const Icd10Code& result) {
  for (const Diagnosis& d : chosen) {
    if (d.code == result.code) return chosen;
  }
  std::vector<Diagnosis> out = chosen;
  out.push_back(Diagnosis{result.code, result.term, chosen.empty()});
  return out;
}

std::vector<Diagnosis> withPrimary(const std::vector<Diagnosis>& chosen, const std::string& code) {
  std::vector<Diagnosis> out = chosen;
  // Each flag is rewritten, so the former primary is cleared in the same pass; a code not in the
  // list leaves none primary.
  for (Diagnosis& d : out) d.primary = d.code == code;
  return out;
}

std::vector<Diagnosis> withoutDiagnosis(const std::vector<Diagnosis>& chosen, const std::string& code) {
  std::vector<Diagnosis> out;
  for (const Diagnosis& d : chosen) {
    if (d.code != code) out.push_back(d);
  }
  // Removing the primary passes the mark to the first one left: with A primary, then B and C,
  // removing A makes B primary. The empty check must come first, as front() needs an element.
  if (!out.empty() && std::none_of(out.begin(), out.end(), [](const Diagnosis& d) { return d.primary; })) {
    out.front().primary = true;
  }
  return out;
}

// --- Notes ---

const std::vector<NoteSection>& noteSections() {
  // Built once on the first call, so the returned reference stays valid. The keys match those
  // sectionTexts uses; a section added here needs adding there too.
  static const std::vector<NoteSection> kSections = {
      {"presenting_complaint", "Presenting complaint"}, {"history", "History"}, {"examination", "Examination"},
      {"assessment", "Assessment"},                     {"plan", "Plan"},       {"free_text", "Free text"},
  };
  return kSections;
}

namespace {

// One template serves the note and its amendment, which share these field names. Absent free text
// turns into "" here, so a caller that must tell absent from empty has to look at freeText itself.
template <class Version>
std::map<std::string, std::string> sectionTexts(const Version& v) {
  return {{"presenting_complaint", v.presentingComplaint}, {"history", v.history},
          {"examination", v.examination},                  {"assessment", v.assessment},
          {"plan", v.plan},                                {"free_text", v.freeText.value_or("")}};
}

}  // namespace

std::map<std::string, std::string> sectionsOf(const ClinicalNote& note) { return sectionTexts(note); }
std::map<std::string, std::string> sectionsOf(const NoteAmendment& amendment) { return sectionTexts(amendment); }

std::map<std::string, std::string> currentSections(const NoteWithHistory& note) {
  std::map<std::string, std::string> out = sectionsOf(note.note);
  if (const std::optional<NoteAmendment> now = note.current()) {
    for (auto& [key, text] : sectionsOf(*now)) {
      // The amendment's free text is absent rather than empty when not given.
      if (key == "free_text" && !now->freeText) continue;
      // An amendment's other sections replace the note's even when empty, so an amendment with a
      // blank plan blanks the plan shown.
      out[key] = text;
    }
  }
  return out;
}

// --- Orders ---

std::optional<std::string> serviceModuleFor(std::string_view kind) {
  if (kind == "lab") return "lab";
  if (kind == "imaging") return "radiology";
  if (kind == "procedure") return "procedures";
  return std::nullopt;
}

std::vector<CatalogService> servicesFor(std::string_view kind, const std::vector<CatalogService>& active) {
  const std::optional<std::string> module = serviceModuleFor(kind);
  if (!module) return {};
  std::vector<CatalogService> out;
  for (const CatalogService& s : active) {
    if (s.module == module) out.push_back(s);
  }
  // When no active service belongs to the module, the whole active list is offered instead of
  // none. A kind without a module has already returned empty above.
  return out.empty() ? active : out;
}

Json orderDetail(std::string_view kind, const std::map<std::string, std::string>& texts) {
  // A field missing from the texts reads as empty, so its key is still written.
  const auto text = [&](const char* key) {
    const auto it = texts.find(key);
    return it == texts.end() ? std::string() : trimWhiteSpace(it->second);
  };
  // Where wholeTyped reads no number the key is written as null, not as zero or as the text typed.
  const auto whole = [&](const char* key) -> Json {
    const std::optional<std::int64_t> n = wholeTyped(text(key));
    return n ? Json(*n) : Json(nullptr);
  };
  if (kind == "prescription") {
    return Json{{"drug", text("drug")},   {"dose", text("dose")},
                {"frequency", text("frequency")}, {"route", text("route")},
                {"duration_days", whole("duration_days")}, {"quantity", whole("quantity")}};
  }
  if (kind == "lab" || kind == "imaging" || kind == "procedure") return Json{{"notes", text("notes")}};
  if (kind == "referral") return Json{{"to", text("to")}, {"reason", text("reason")}};
  if (kind == "follow_up") return Json{{"on", text("on")}, {"reason", text("reason")}};
  if (kind == "admission") return Json{{"ward", text("ward")}, {"reason", text("reason")}};
  if (kind == "nursing") return Json{{"instruction", text("instruction")}};
  return Json::object();
}

std::string drugNote(const std::optional<CatalogDrug>& chosen) {
  if (!chosen) return "Not from the formulary: the pharmacy chooses the drug";
  // A controlled drug with unit "tablet" reads "From the formulary · issued per tablet ·
  // controlled".
  return "From the formulary \u00B7 issued per " + chosen->unit + (chosen->controlled ? " \u00B7 controlled" : "");
}

// --- Documents ---

const std::vector<DocumentKind>& documentKinds() {
  static const std::vector<DocumentKind> kKinds = {
      {"consent", "Consent form"}, {"referral_in", "Referral letter received"},
      {"external_result", "External result"}, {"id_copy", "ID copy"}, {"other", "Other"},
  };
  return kKinds;
}

}  // namespace morvanta::consulting
