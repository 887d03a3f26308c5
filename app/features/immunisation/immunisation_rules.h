#pragma once

// What the immunisation card and its dialogs write, decided without the
// toolkit: the lines of the header, of each dose and of the growth
// measurements, the pills, the keys of repeated rows and the batch entries.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/facility_branding.h"
#include "immunisation/immunisation_service.h"
#include "widgets/component_rules.h"

namespace morvanta::inline immunisation {


// "Given", "Due", "Overdue" or "To come" in its colour.
PillLook doseStatusPill(DoseStatus status);
// The header's pill: the overdue count, else the due count, else "Up to date".
PillLook cardPill(const ImmunisationCard& card);
// The age, "born " and the date, and the sex, joined with " · ".
std::string cardAgeLine(const ImmunisationCard& card);

// The label of a route or reason key; the key itself when it has none.
std::string routeLabel(const std::string& route);
std::string reasonLabel(const std::string& reason);

// The dose's line under its title: when it is due or given, then why it was
// not given when it was withheld.
std::string doseSubtitle(const ScheduledDose& entry, const std::map<std::string, std::string>& staffNames);
// A dose given that is not on the schedule.
std::string otherDoseLine(const ImmunisationDose& dose);
// "7.40 kg · 68.5 cm lying · oedema" after the time of the measurement.
std::string growthLine(const GrowthMeasurement& growth);

// What each row's keys end in: the vaccine code, and for the later rows of
// a repeated code the code, "." and the item id, so that every row can be
// reached by its own key.
std::vector<std::string> doseRowKeys(const std::vector<ScheduledDose>& doses);

// The batch chosen in the give dialog: the issue id, "|" and the batch id.
std::string batchKey(const BatchToGive& batch);
// "B123, expires 2027-01-31, 18 doses left".
std::string batchEntryText(const SessionBatch& batch);

}  // namespace morvanta::immunisation
