#pragma once

// What the maternity screens say of a pregnancy's rows: the state of labour,
// the clinic's order, the lines of each record and the notices after a
// write. Toolkit-free, so all of it is tested without a screen.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "maternity/labour_state.h"
#include "maternity/maternity_rows.h"
#include "maternity/maternity_rules.h"
#include "maternity/maternity_service.h"

namespace morvanta::inline maternity {

using StaffNames = std::map<std::string, std::string>;

// The labels the delivery dialog offers and the records show.
const MaternityLabels& perineumLabels();
const MaternityLabels& babyOutcomeLabels();
const MaternityLabels& complicationLabels();
// The key's label, or the key itself when the table lacks it.
std::string labelIn(const MaternityLabels& labels, const std::string& key);

// "Past the action line", "Past the alert line" or "On course", with the
// fetal heart after it when it is outside the band: "Fetal heart 100 bpm"
// alone, or "Past the alert line · fetal heart 100 bpm".
std::string labourText(const LabourState& state);

// Tenths and grams with one decimal, by whole numbers: 375 → "37.5",
// -5 → "-0.5", 62500 → "62.5"; grams round half away from zero.
std::string tenthsText(std::int64_t tenths);
std::string kilogramsText(std::int64_t grams);

// The text with every "_" a blank.
std::string blanked(std::string text);

// A stored time, none when it does not read (a foreign row).
std::optional<Instant> readTime(const std::string& at);
// A stored time as "7 Mar 2026, 2:05 PM", empty when it does not read.
std::string shortDateAndClock(const std::string& at);
std::string dateTimeOf(const std::string& at);

// Missed contacts first; then by the next contact, or the EDD without one.
std::vector<PregnancyItem> clinicOrder(std::vector<PregnancyItem> items);

// The lines of the records, the parts joined with " · ".
std::string partographLine(const PartographEntry& e, const StaffNames& staff);
std::string postnatalLine(const PostnatalContact& c, const StaffNames& staff);
std::string contactHeading(const AntenatalContact& c, const StaffNames& staff);
std::string contactFindings(const AntenatalContact& c);
std::string apgarText(const Baby& b);

// The notices after a booking and a delivery.
std::string bookedNotice(const Booked& booked);
std::string deliveredNotice(const Delivered& delivered);

}  // namespace morvanta::maternity
