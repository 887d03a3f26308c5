#pragma once

// The codes stored in the ward tables and the labels the ward screens show
// for them. A code outside its list is shown as it stands.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvanta::inline wards {

using CodeLabels = std::vector<std::pair<std::string, std::string>>;

// How a stay ended: "home", "referred", "against_advice", "absconded", "died".
const CodeLabels& dischargeOutcomes();
const CodeLabels& nursingNoteKinds();
const CodeLabels& nursingShifts();
const CodeLabels& intakeRoutes();
const CodeLabels& outputRoutes();
const CodeLabels& doseNotGivenReasons();

// The label of a code in a list, else the code itself.
std::string labelIn(const CodeLabels& list, std::string_view code);
bool isCodeIn(const CodeLabels& list, std::string_view code);
// The routes of one direction ("intake" or "output"); none for another.
const CodeLabels& fluidRoutes(std::string_view direction);

}  // namespace morvanta::wards
