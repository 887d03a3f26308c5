#include "features/wards/ward_rules.h"

#include "core/format.h"
#include "core/text.h"
#include "wards/ward_vocabulary.h"
#include "widgets/component_rules.h"

namespace morvanta {

std::string wardChartTabText(WardChartTab tab) {
  switch (tab) {
    case WardChartTab::drugs:
      return "WardChartTab.drugs";
    case WardChartTab::notes:
      return "WardChartTab.notes";
    case WardChartTab::fluids:
      return "WardChartTab.fluids";
  }
  return "WardChartTab.drugs";
}

const WardChoices& noteShiftChoices() {
  static const WardChoices kShifts = [] {
    WardChoices out = {{"", "\u2014"}};
    out.insert(out.end(), nursingShifts().begin(), nursingShifts().end());
    return out;
  }();
  return kShifts;
}

const WardChoices& fluidDirectionChoices() {
  static const WardChoices kDirections = {{"intake", "Intake"}, {"output", "Output"}};
  return kDirections;
}

const WardChoices& depositMethodChoices() {
  static const WardChoices kMethods = {{"cash", "Cash"}, {"pos", "POS"}, {"transfer", "Bank transfer"}};
  return kMethods;
}

std::set<std::string> keysOnShow(const std::map<std::string, bool>& routed) {
  std::set<std::string> out;
  for (const auto& [key, shown] : routed) {
    if (shown) out.insert(key);
  }
  return out;
}

std::optional<WardsError> bedPrecheck(const std::optional<std::string>& wardId,
                                           const std::optional<std::string>& bedId) {
  if (wardId && bedId) return std::nullopt;
  return WardsError{"Choose the ward and a free bed.", {{"bed", "Choose the ward and a free bed."}}};
}

std::string depositWardText(const CatalogWard& ward) {
  if (ward.depositKobo <= 0) return ward.name;
  return ward.name + " (asks " + formatNaira(ward.depositKobo) + ")";
}

std::optional<std::string> depositPrefill(const std::string& amountText, std::int64_t askedKobo) {
  if (askedKobo <= 0 || !trimWhiteSpace(amountText).empty()) return std::nullopt;
  return std::to_string(askedKobo / 100);
}

DepositAmount depositAmountOf(const std::string& amountText) {
  const std::optional<std::int64_t> kobo = parseNaira(amountText);
  if (kobo && *kobo > 0) return {kobo, std::nullopt};
  return {std::nullopt, WardsError{"Enter the amount in naira.", {{"amount", "Enter the amount in naira."}}}};
}

DischargeRequest dischargeRequestOf(const std::string& outcome, const std::map<std::string, std::string>& typed) {
  const auto t = [&](const std::string& key) -> std::optional<std::string> {
    const auto it = typed.find(key);
    if (it == typed.end()) return std::nullopt;
    std::string s = trimWhiteSpace(it->second);
    if (s.empty()) return std::nullopt;
    return s;
  };
  DischargeRequest r{.outcome = outcome,
                     .referredTo = t("referred_to"),
                     .causeOfDeath = t("cause_of_death"),
                     .treatment = t("treatment"),
                     .condition = t("condition"),
                     .medicines = t("medicines"),
                     .followUp = t("follow_up")};
  if (std::optional<std::string> term = t("diagnosis")) {
    r.diagnoses.push_back(DischargeDiagnosis{.icd10Code = t("code"), .term = *term});
  }
  return r;
}

bool clearanceExempt(const std::string& outcome) { return outcome == "died" || outcome == "absconded"; }

bool clearanceNeedsReason(std::int64_t owedKobo, const std::string& outcome) {
  return owedKobo >= 1 && !clearanceExempt(outcome);
}

std::string owedText(std::int64_t owedKobo) {
  if (owedKobo < 1) return "Nothing is owed.";
  return "Still owed: " + formatNaira(owedKobo);
}

std::string doseFactsText(const Prescription& prescription) {
  return joinedFacts({prescription.dose.value_or(""), prescription.frequency.value_or(""),
                      prescription.route.value_or("")});
}

std::string doseTimeText(const std::optional<Instant>& due) {
  if (!due) return "Given as needed, now";
  return "The " + formatClock(*due) + " dose";
}

FluidVolume fluidVolumeOf(const std::string& typed) {
  if (const std::optional<std::int64_t> ml = wholeTyped(typed)) return {ml, std::nullopt};
  return {std::nullopt,
          WardsError{"Enter the volume in millilitres.", {{"volume", "Enter the volume in millilitres."}}}};
}

}  // namespace morvanta
