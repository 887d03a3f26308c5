/*
 * Turns immunisation records into the short texts, pills and row keys that a card and its dialogs
 * show. Most lines are gathered as a list of parts and strung together by joined(), which drops
 * the empty ones, so that a missing value leaves no stray dot. Stored times pass through whenText,
 * keys through labelIn and measurements through fixedPoint, which works in whole numbers. Nothing
 * is kept between calls.
 */
#include "features/immunisation/immunisation_rules.h"

#include <cstdlib>
#include <set>

#include "core/format.h"
#include "core/text.h"
#include "features/immunisation/immunisation_model.h"
#include "shell/status_colours.h"
#include "support/stored_time.h"

namespace morvanta::inline immunisation {

namespace {

// An unknown key comes back unchanged, so a stored value with no label still shows as something.
std::string labelIn(const std::vector<std::pair<std::string, std::string>>& labels, const std::string& key) {
  for (const auto& [k, label] : labels) {
    if (k == key) return label;
  }
  return key;
}

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) {
    if (p.empty()) continue;
    if (!out.empty()) out += " \u00B7 ";
    out += p;
  }
  return out;
}

std::string whenText(const std::string& stored) {
  return storedTime(stored, formatShortDate) + ", " + storedTime(stored, formatClock);
}

// A whole count of small units as a decimal of `places` places of the
// larger one, rounded half away from zero on the dropped digits.
std::string fixedPoint(std::int64_t value, std::int64_t per, int places) {
  // For 7400 g with `per` 1000 and 2 places, scale is 100 and step 10, giving 740 units and
  // "7.40". `per` must be a multiple of the scale, as it is for the callers' 1000 with 2 places
  // and 10 with 1.
  std::int64_t scale = 1;
  for (int i = 0; i < places; ++i) scale *= 10;
  const std::int64_t step = per / scale;
  // The sign is set aside because "-0.5" has a whole part of 0, which could not carry it.
  const bool negative = value < 0;
  const std::int64_t magnitude = std::llabs(value);
  // Half a step is added before the division: 7405 g gives 7410 / 10 = 741, "7.41". With a step of
  // 1 no digit is dropped.
  const std::int64_t units = step > 1 ? (magnitude + step / 2) / step : magnitude;
  // The remainder loses its leading zeros: 7050 g leaves 5 of 705 units, which is padded to "05"
  // for "7.05".
  std::string fraction = std::to_string(units % scale);
  while (static_cast<int>(fraction.size()) < places) fraction = "0" + fraction;
  return std::string(negative ? "-" : "") + std::to_string(units / scale) + "." + fraction;
}

}  // namespace

PillLook doseStatusPill(DoseStatus status) {
  switch (status) {
    case DoseStatus::given: return {"Given", status::green};
    case DoseStatus::due: return {"Due", status::amber};
    case DoseStatus::overdue: return {"Overdue", status::red};
    case DoseStatus::upcoming: break;
  }
  return {"To come", status::slate};
}

// Overdue wins over due: two overdue and one due shows "2 overdue" only.
PillLook cardPill(const ImmunisationCard& card) {
  if (const auto overdue = card.overdue(); !overdue.empty()) {
    return {std::to_string(overdue.size()) + " overdue", status::red, true};
  }
  if (const auto due = card.due(); !due.empty()) return {std::to_string(due.size()) + " due", status::amber};
  return {"Up to date", status::green};
}

std::string cardAgeLine(const ImmunisationCard& card) {
  std::vector<std::string> parts;
  if (card.ageDays) parts.push_back(formatAgeDays(*card.ageDays));
  if (!card.dateOfBirth.empty() && !card.ageDays) {
    // The engine keeps a birth day that does not read without an age.
    parts.push_back("the date of birth \"" + card.dateOfBirth +
                    "\" does not read: correct it at registration to see the doses due by age");
  } else if (!card.dateOfBirth.empty()) {
    parts.push_back("born " + formatDateOnly(card.dateOfBirth));
  }
  parts.push_back(card.sex);
  return joined(parts);
}

std::string routeLabel(const std::string& route) { return labelIn(vaccineRoutes(), route); }

std::string reasonLabel(const std::string& reason) { return labelIn(withholdReasons(), reason); }

// The withheld part is added whether or not the dose was given, so a dose refused once and given
// later shows both.
std::string doseSubtitle(const ScheduledDose& entry, const std::map<std::string, std::string>& staffNames) {
  std::vector<std::string> parts;
  if (!entry.dose) {
    parts.push_back(entry.dueOn ? "due " + formatDateOnly(*entry.dueOn) : "after the dose before it");
  } else {
    const ImmunisationDose& d = *entry.dose;
    std::string given = "given " + whenText(d.givenAt);
    if (d.batchNumber && !d.batchNumber->empty()) given += ", batch " + *d.batchNumber;
    if (d.site && !d.site->empty()) given += ", " + *d.site;
    // A giver with no entry in the map reads "staff", so the raw id is not shown.
    const auto name = staffNames.find(d.givenBy);
    given += ", " + (name == staffNames.end() ? std::string("staff") : name->second);
    parts.push_back(std::move(given));
  }
  if (entry.withheld) {
    const DosesWithheldData& w = *entry.withheld;
    std::string withheld = "not given " + whenText(w.withheldAt) + ": " + lowerCase(reasonLabel(w.reason));
    if (w.note && !w.note->empty()) withheld += " (" + *w.note + ")";
    parts.push_back(std::move(withheld));
  }
  return joined(parts);
}

std::string otherDoseLine(const ImmunisationDose& dose) {
  std::string line = dose.vaccineName + ", " + dose.doseLabel + " \u00B7 " + whenText(dose.givenAt);
  if (dose.batchNumber && !dose.batchNumber->empty()) line += " \u00B7 batch " + *dose.batchNumber;
  return line;
}

std::string growthLine(const GrowthMeasurement& g) {
  std::vector<std::string> parts{whenText(g.measuredAt)};
  if (g.weightG) parts.push_back(fixedPoint(*g.weightG, 1000, 2) + " kg");
  if (g.lengthMm) {
    // Only the exact word "standing" gives standing; an absent position prints "lying".
    parts.push_back(fixedPoint(*g.lengthMm, 10, 1) + " cm " +
                    (g.lengthPosition == std::optional<std::string>("standing") ? "standing" : "lying"));
  }
  if (g.muacMm) parts.push_back("arm " + fixedPoint(*g.muacMm, 10, 1) + " cm");
  if (g.headMm) parts.push_back("head " + fixedPoint(*g.headMm, 10, 1) + " cm");
  if (g.oedema.value_or(false)) parts.push_back("oedema");
  return joined(parts);
}

std::vector<std::string> doseRowKeys(const std::vector<ScheduledDose>& doses) {
  std::vector<std::string> keys;
  std::set<std::string> seen;
  for (const ScheduledDose& d : doses) {
    const std::string& code = d.item->vaccineCode;
    // insert() reports false for a code already seen. Two rows of code X, the second with item id
    // 7, get "X" and "X.7". Each entry must have its item set.
    keys.push_back(seen.insert(code).second ? code : code + "." + d.item->itemId);
  }
  return keys;
}

// The issue id keeps apart the same batch issued twice.
std::string batchKey(const BatchToGive& batch) { return batch.issueId + "|" + batch.batch.batchId; }

std::string batchEntryText(const SessionBatch& batch) {
  return batch.batchNumber + ", expires " + batch.expiresOn + ", " + std::to_string(batch.left()) + " doses left";
}

}  // namespace morvanta::immunisation
