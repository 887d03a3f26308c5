/*
 * Holds two fixed lists, each built on the first call and returned by reference from then on. A
 * condition names its diagnoses by ICD-10 code, as MALARIA does B54, so those codes have to match
 * the first list.
 */
#include "demo_icd10.h"

namespace morvanta::devcloud {

const std::vector<DemoIcd10Code>& demoIcd10Codes() {
  static const std::vector<DemoIcd10Code> codes = {
      {"B54", "Unspecified malaria", {"malaria", "fever"}, "I"},
      {"A00.9", "Cholera, unspecified", {"cholera"}, "I"},
      {"J06.9", "Acute upper respiratory infection, unspecified", {"URTI", "common cold"}, "X"},
      {"I10", "Essential (primary) hypertension", {"hypertension", "high blood pressure"}, "IX"},
  };
  return codes;
}

const std::vector<DemoNotifiableCondition>& demoNotifiableConditions() {
  static const std::vector<DemoNotifiableCondition> conditions = {
      {"CHOLERA", "Cholera", {"A00.9"}, "immediate"},
      {"MALARIA", "Malaria", {"B54"}, "weekly"},
  };
  return conditions;
}

}  // namespace morvanta::devcloud
