#pragma once

// What the clinical record's panels and dialogs show and send, as plain
// decisions free of the toolkit.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clinical/clinical_service.h"
#include "control_plane/control_plane.h"
#include "core/types.h"

namespace morvanta::inline consulting {

// The label the order kinds give a kind; any other kind as stored.
std::string orderKindLabel(std::string_view kind);
// One line of an order's particulars, by its kind.
std::string orderSummary(const ClinicalOrder& order);

// What the department has made of a raised order: the test, study or drug as
// it holds it, its state there in its own words and colour, and whether it
// would still take the order back.
struct OrderProgress {
  std::string name;
  std::string label;
  std::uint32_t colour = 0;
  bool cancellable = true;
  // What the department charges for it; none before it is priced.
  std::optional<std::int64_t> priceKobo;
};
// kind "lab", "imaging" or "prescription" and the department's status, or
// "admission" and the status of the stay that answers it.
OrderProgress orderProgress(std::string_view kind, std::string name, std::string_view status);
// The summary with the department's name of what was ordered in front.
std::string orderSummary(const ClinicalOrder& order, const OrderProgress* progress);
// True when the order's detail records an allergy override.
bool hasAllergyOverride(const ClinicalOrder& order);
// " (MDCN 12345)" of a stored council number; empty without one.
std::string mdcnSuffix(const std::optional<std::string>& number);

// --- Readings ---

// "120/80" with both pressures, else empty.
std::string bpText(const Vital& v);
// Tenths of a degree as "37.2"; grams as kilograms "70.5"; millimetres as
// whole centimetres "176"; empty without a reading.
std::string temperatureText(std::optional<std::int64_t> tenths);
std::string weightText(std::optional<std::int64_t> grams);
std::string heightText(std::optional<std::int64_t> millimetres);
std::string wholeText(std::optional<std::int64_t> value);
// "Triage (urgent)", "Triage", "Consultation".
std::string vitalSourceText(const Vital& v);
// The latest `count` of readings given oldest first, still oldest first.
std::vector<Vital> latestReadings(const std::vector<Vital>& oldestFirst, std::size_t count = 5);

// --- Summary tags ---

// "Penicillin (severe, rash)", "Penicillin (severe)".
std::string allergyTagText(const PatientAllergy& a);
// "Metformin 500 mg twice daily", or the medication alone.
std::string medicationTagText(const PatientMedication& m);

// --- Diagnoses ---

// The items of a stored diagnoses list; an empty or unreadable text, a
// value that is not a list and items that are not objects give nothing.
std::vector<Diagnosis> diagnosesFromText(const std::string& text);
// "I10 Essential hypertension", with " (primary)" for the primary one.
std::string diagnosisTagText(const Diagnosis& d);
// The synonyms of a code's JSON list, each element as text; nothing when
// the text is not a list.
std::vector<std::string> synonymsOf(const std::string& json);

// The chosen list after a result is picked: unchanged when the code is
// already there, else with it added, primary when it is the first.
std::vector<Diagnosis> withDiagnosis(const std::vector<Diagnosis>& chosen, const Icd10Code& result);
// That code primary, every other not.
std::vector<Diagnosis> withPrimary(const std::vector<Diagnosis>& chosen, const std::string& code);
// Without the code; the first remaining becomes primary when none is.
std::vector<Diagnosis> withoutDiagnosis(const std::vector<Diagnosis>& chosen, const std::string& code);

// --- Notes ---

// The six section texts of a version under their keys, in the order they
// are shown: "presenting_complaint" … "free_text".
struct NoteSection {
  const char* key;
  const char* label;
};
const std::vector<NoteSection>& noteSections();
std::map<std::string, std::string> sectionsOf(const ClinicalNote& note);
std::map<std::string, std::string> sectionsOf(const NoteAmendment& amendment);
// What an amendment starts from: each section of the current amendment
// when it is there and present, else the note's own.
std::map<std::string, std::string> currentSections(const NoteWithHistory& note);

// --- Orders ---

// The kinds whose orders may name a catalogue service, and the module of
// the services offered for them.
std::optional<std::string> serviceModuleFor(std::string_view kind);
// The services of the kind's module, or every one when none has it.
std::vector<CatalogService> servicesFor(std::string_view kind, const std::vector<CatalogService>& active);
// The detail sent for the kind, from the typed texts by key (trimmed here).
Json orderDetail(std::string_view kind, const std::map<std::string, std::string>& texts);
// "From the formulary · issued per tablet · controlled", or the note for a
// drug typed as text.
std::string drugNote(const std::optional<CatalogDrug>& chosen);

// --- Documents ---

struct DocumentKind {
  const char* kind;
  const char* label;
};
const std::vector<DocumentKind>& documentKinds();

}  // namespace morvanta::consulting
