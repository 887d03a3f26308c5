// The demo facility's diagnosis codes and the surveillance list that counts
// them, as a Nigerian general hospital's portal would hold them.
#pragma once
#include <string>
#include <vector>
namespace morvanta::devcloud {
struct DemoIcd10Code { std::string code, term; std::vector<std::string> synonyms; std::string chapter; };
struct DemoNotifiableCondition { std::string code, name; std::vector<std::string> icd10Codes; std::string reporting; };
const std::vector<DemoIcd10Code>& demoIcd10Codes();
const std::vector<DemoNotifiableCondition>& demoNotifiableConditions();
}
