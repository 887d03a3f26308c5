/*
 * Holds the wards' fixed code lists as ordered tables of code and label pairs, each built on the
 * first call and then handed out by reference. Lookups walk a list from the front and compare
 * codes exactly, so case matters. fluidRoutes picks a list by direction, and its result can go
 * straight into isCodeIn or labelIn.
 */
#include "wards/ward_vocabulary.h"

namespace morvanta::inline wards {

const CodeLabels& dischargeOutcomes() {
  static const CodeLabels k = {{"home", "Discharged home"},
                               {"referred", "Referred"},
                               {"against_advice", "Left against medical advice"},
                               {"absconded", "Absconded"},
                               {"died", "Died"}};
  return k;
}

const CodeLabels& nursingNoteKinds() {
  static const CodeLabels k = {{"note", "Note"}, {"handover", "Handover"}, {"care_plan", "Care plan"}};
  return k;
}

const CodeLabels& nursingShifts() {
  static const CodeLabels k = {{"morning", "Morning"}, {"afternoon", "Afternoon"}, {"night", "Night"}};
  return k;
}

const CodeLabels& intakeRoutes() {
  static const CodeLabels k = {{"oral", "By mouth"}, {"iv", "IV"}, {"ng_tube", "NG tube"}, {"other", "Other"}};
  return k;
}

const CodeLabels& outputRoutes() {
  static const CodeLabels k = {
      {"urine", "Urine"}, {"vomit", "Vomit"}, {"drain", "Drain"}, {"stool", "Stool"}, {"other", "Other"}};
  return k;
}

const CodeLabels& doseNotGivenReasons() {
  static const CodeLabels k = {{"refused", "Patient refused"},
                               {"not_available", "Not available"},
                               {"held", "Held by the doctor"},
                               {"patient_away", "Patient away from the ward"},
                               {"other", "Other"}};
  return k;
}

// Falls back to a copy of the code: in intakeRoutes "ng_tube" gives "NG tube", while "drain", an
// output route, comes back as "drain".
std::string labelIn(const CodeLabels& list, std::string_view code) {
  for (const auto& [c, label] : list) {
    if (c == code) return label;
  }
  return std::string(code);
}

bool isCodeIn(const CodeLabels& list, std::string_view code) {
  for (const auto& entry : list) {
    if (entry.first == code) return true;
  }
  return false;
}

// kNone is static because a reference to it is returned; with an unknown direction isCodeIn is
// then false for every route.
const CodeLabels& fluidRoutes(std::string_view direction) {
  static const CodeLabels kNone;
  if (direction == "intake") return intakeRoutes();
  if (direction == "output") return outputRoutes();
  return kNone;
}

}  // namespace morvanta::wards
