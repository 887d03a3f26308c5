/*
 * Turns maternity rows into the text the screens show, using plain strings throughout. Each record
 * line lists its parts in a fixed order, with an empty string for a reading that was not taken,
 * and joined drops the empty ones. Stored times go through readTime first, so a time that cannot
 * be parsed becomes blank text instead of an exception in the middle of a list. The only state
 * kept between calls is the constant label tables, each built on first use.
 */
#include "features/maternity/maternity_lines.h"

#include <algorithm>
#include <cstdlib>

#include "clock/clock.h"
#include "core/format.h"

namespace morvanta::inline maternity {

namespace {

// The separator depends on whether out already holds text, not on the position in the list, so an
// empty part at the start, middle or end leaves no stray separator: {"", "a", "", "b"} gives "a ·
// b".
std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) {
    if (p.empty()) continue;
    out += (out.empty() ? "" : " · ") + p;
  }
  return out;
}

std::string num(std::int64_t n) { return std::to_string(n); }

// An id missing from the map gives an empty name, which joined then leaves out; contactHeading
// puts "staff" in its place.
std::string staffName(const StaffNames& staff, const std::string& id) {
  const auto it = staff.find(id);
  return it == staff.end() ? std::string() : it->second;
}

// Both readings are needed: 120 and 80 give "BP 120/80", while one without the other gives
// nothing, so half a pressure is not shown.
std::string bloodPressure(const std::optional<std::int64_t>& s, const std::optional<std::int64_t>& d) {
  return s && d ? "BP " + num(*s) + "/" + num(*d) : std::string();
}

}  // namespace

// Whatever parseTime throws is caught here, so one unreadable row costs only its own time text and
// the rest of the list is still drawn.
std::optional<Instant> readTime(const std::string& at) {
  try {
    return parseTime(at);
  } catch (...) {
    return std::nullopt;
  }
}

const MaternityLabels& perineumLabels() {
  static const MaternityLabels k = {{"intact", "Intact"},
                                    {"first_degree", "First-degree tear"},
                                    {"second_degree", "Second-degree tear"},
                                    {"third_degree", "Third-degree tear"},
                                    {"fourth_degree", "Fourth-degree tear"},
                                    {"episiotomy", "Episiotomy"},
                                    {"not_applicable", "Not applicable (caesarean)"}};
  return k;
}

const MaternityLabels& babyOutcomeLabels() {
  static const MaternityLabels k = {{"live", "Born alive"},
                                    {"fresh_stillbirth", "Fresh stillbirth"},
                                    {"macerated_stillbirth", "Macerated stillbirth"},
                                    {"early_neonatal_death", "Early neonatal death"}};
  return k;
}

const MaternityLabels& complicationLabels() {
  static const MaternityLabels k = {{"pph", "Postpartum haemorrhage"},
                                    {"eclampsia", "Eclampsia"},
                                    {"pre_eclampsia", "Pre-eclampsia"},
                                    {"obstructed_labour", "Obstructed labour"},
                                    {"prolonged_labour", "Prolonged labour"},
                                    {"retained_placenta", "Retained placenta"},
                                    {"ruptured_uterus", "Ruptured uterus"},
                                    {"sepsis", "Sepsis"},
                                    {"cord_prolapse", "Cord prolapse"},
                                    {"fetal_distress", "Fetal distress"},
                                    {"other", "Other"}};
  return k;
}

std::string labelIn(const MaternityLabels& labels, const std::string& key) {
  for (const auto& [k, label] : labels) {
    if (k == key) return label;
  }
  return key;
}

// The action line is tested before the alert line, so a state with both crossed reports the action
// line.
std::string labourText(const LabourState& state) {
  const std::string line = state.actionCrossed ? "Past the action line"
                           : state.alertCrossed ? "Past the alert line"
                                                : "";
  if (!state.fetalHeartOutside) return line.empty() ? "On course" : line;
  // The first letter is left off because it depends on the place: a capital F when the heart rate
  // stands alone, a small f when it follows a line crossing.
  const std::string heart = "etal heart " + num(*state.fetalHeartOutside) + " bpm";
  return line.empty() ? "F" + heart : line + " · f" + heart;
}

// The sign is taken off before dividing, because -5 / 10 is 0 in C++ and would lose it, and -5 %
// 10 is -5. With the magnitude, -5 becomes "-" + "0" + "." + "5".
std::string tenthsText(std::int64_t tenths) {
  const std::int64_t a = tenths < 0 ? -tenths : tenths;
  return (tenths < 0 ? "-" : "") + num(a / 10) + "." + num(a % 10);
}

std::string kilogramsText(std::int64_t grams) {
  const std::int64_t a = grams < 0 ? -grams : grams;
  // Adding 50 before the whole-number division rounds to the nearest tenth of a kilogram: 62449
  // gives 624 and so "62.4", 62450 gives 625 and so "62.5".
  const std::int64_t t = (a + 50) / 100;
  // The sign depends on the rounded value as well, so -49 grams, which rounds to 0 tenths, reads
  // "0.0" and not "-0.0"; -50 rounds to 1 and reads "-0.1".
  return (grams < 0 && t > 0 ? "-" : "") + num(t / 10) + "." + num(t % 10);
}

std::string blanked(std::string text) {
  std::replace(text.begin(), text.end(), '_', ' ');
  return text;
}

std::string shortDateAndClock(const std::string& at) {
  const std::optional<Instant> t = readTime(at);
  return t ? formatShortDate(*t) + ", " + formatClock(*t) : std::string();
}

std::string dateTimeOf(const std::string& at) {
  const std::optional<Instant> t = readTime(at);
  return t ? formatDateTime(*t) : std::string();
}

std::vector<PregnancyItem> clinicOrder(std::vector<PregnancyItem> items) {
  // The missed flag decides alone when it differs, and dates are compared only within the same
  // group, which keeps the ordering consistent for the sort. Being stable, it leaves women with
  // equal dates in the order the model gave, so rows do not swap places between reloads.
  std::stable_sort(items.begin(), items.end(), [](const PregnancyItem& a, const PregnancyItem& b) {
    if (a.missedContact != b.missedContact) return a.missedContact;
    return a.nextContactOn.value_or(a.pregnancy.edd) < b.nextContactOn.value_or(b.pregnancy.edd);
  });
  return items;
}

std::string partographLine(const PartographEntry& e, const StaffNames& staff) {
  // The seconds are added only inside the count's branch, so a duration recorded without a count
  // is left out. A count of 3 with 40 seconds reads "3 contractions in 10 min, 40 s".
  std::string contractions;
  if (e.contractionsPer10) {
    contractions = num(*e.contractionsPer10) + " contractions in 10 min";
    if (e.contractionSeconds) contractions += ", " + num(*e.contractionSeconds) + " s";
  }
  return joined({shortDateAndClock(e.at), e.cervixCm ? "cervix " + num(*e.cervixCm) + " cm" : "",
                 e.descentFifths ? "descent " + num(*e.descentFifths) + "/5" : "", contractions,
                 e.fetalHeartRate ? "fetal heart " + num(*e.fetalHeartRate) : "",
                 e.liquor ? "liquor " + *e.liquor : "", e.moulding ? "moulding " + num(*e.moulding) : "",
                 e.pulse ? "pulse " + num(*e.pulse) : "", bloodPressure(e.systolic, e.diastolic),
                 e.temperatureTenths ? tenthsText(*e.temperatureTenths) + " °C" : "",
                 e.oxytocin ? "oxytocin " + *e.oxytocin : "", e.drugs ? "drugs and fluids: " + *e.drugs : "",
                 staffName(staff, e.recordedBy)});
}

std::string postnatalLine(const PostnatalContact& c, const StaffNames& staff) {
  std::string feeding;
  // Only "exclusive" has wording of its own; another stored value is shown as it stands with its
  // underscores turned to blanks.
  if (c.breastfeeding) feeding = *c.breastfeeding == "exclusive" ? "breastfed only" : blanked(*c.breastfeeding);
  return joined({"Day " + num(c.daysAfter) + ", " + shortDateAndClock(c.recordedAt), bloodPressure(c.systolic, c.diastolic),
                 c.temperatureTenths ? tenthsText(*c.temperatureTenths) + " °C" : "",
                 c.uterus ? "uterus " + blanked(*c.uterus) : "", c.lochia ? "lochia " + *c.lochia : "",
                 c.perineumOrWound ? "perineum or wound: " + *c.perineumOrWound : "", feeding,
                 c.babyWeightG ? "baby " + num(*c.babyWeightG) + " g" : "",
                 c.babyNotes ? "baby: " + *c.babyNotes : "",
                 c.familyPlanning ? "family planning: " + *c.familyPlanning : "", c.notes.value_or(""),
                 staffName(staff, c.recordedBy)});
}

std::string contactHeading(const AntenatalContact& c, const StaffNames& staff) {
  const std::string who = staffName(staff, c.recordedBy);
  return num(c.gestationWeeks) + " weeks · " + shortDateAndClock(c.recordedAt) + " · " + (who.empty() ? "staff" : who);
}

std::string contactFindings(const AntenatalContact& c) {
  // Oedema appears only when recorded as present; an unrecorded value and a recorded "no" both
  // leave it out, so its absence from the line does not tell the two apart.
  return joined({bloodPressure(c.systolic, c.diastolic), c.weightG ? kilogramsText(*c.weightG) + " kg" : "",
                 c.fundalHeightCm ? "fundal height " + num(*c.fundalHeightCm) + " cm" : "",
                 c.fetalHeartRate ? "fetal heart " + num(*c.fetalHeartRate) : "",
                 c.presentation ? blanked(*c.presentation) : "", c.oedema.value_or(false) ? "oedema" : "",
                 c.urineProtein ? "protein " + *c.urineProtein : "", c.haemoglobin ? "Hb " + *c.haemoglobin : "",
                 c.nextContactOn ? "next " + formatDateOnly(*c.nextContactOn) : ""});
}

std::string apgarText(const Baby& b) {
  if (!b.apgar1 && !b.apgar5) return {};
  // The optionals are tested for presence, not value, so a score of 0 is printed as 0. A dash
  // marks the one that is missing: 7 at one minute and none at five reads "Apgar 7 and -".
  return "Apgar " + (b.apgar1 ? num(*b.apgar1) : "-") + " and " + (b.apgar5 ? num(*b.apgar5) : "-");
}

std::string bookedNotice(const Booked& booked) {
  return "Booked; due " + formatDateOnly(booked.edd) +
         (booked.charged ? ". The antenatal package is on her account."
                         : ". The antenatal package has no price on her scheme, so nothing was charged.");
}

std::string deliveredNotice(const Delivered& delivered) {
  // The wording follows the number of new patient records, so the sentence for zero holds only
  // while this list has an id for each baby born alive.
  const std::size_t n = delivered.babyPatientIds.size();
  std::string s = "Delivery recorded. ";
  if (n == 0) {
    s += "No baby born alive; no newborn record was made.";
  } else if (n == 1) {
    s += "The baby now has a patient record.";
  } else {
    s += "Each of the " + num(static_cast<std::int64_t>(n)) + " babies now has a patient record.";
  }
  // The charge is mentioned only when nothing was charged. The leading blank is needed because
  // each sentence above ends at its full stop.
  if (!delivered.charged) s += " The delivery package has no price on her scheme, so nothing was charged.";
  return s;
}

}  // namespace morvanta::maternity
