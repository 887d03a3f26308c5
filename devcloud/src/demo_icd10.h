#pragma once

#include <string>
#include <vector>

namespace morvanta::devcloud {

// The demo facility's ICD-10 catalogue and its notifiable conditions.
struct DemoIcd10Code {
  std::string code, term;
  std::vector<std::string> synonyms;
  std::string chapter;
};
struct DemoNotifiableCondition {
  std::string code, name;
  std::vector<std::string> icd10Codes;
  std::string reporting;
};

const std::vector<DemoIcd10Code>& demoIcd10Codes();
const std::vector<DemoNotifiableCondition>& demoNotifiableConditions();

}  // namespace morvanta::devcloud
