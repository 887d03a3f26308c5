/*
 * Works out the words, pills, button flags and counts that register rows show, from the entries it
 * is handed. The title and subtitle builders gather the optional parts of an entry and set them in
 * one line. Stored times pass through registersWhen and coded keys through registersLabel; both
 * fall back to the raw text, so one odd value does not cost the row its line. birthControls and
 * returnState test their conditions in order of precedence and return at the first that holds.
 */
#include "features/registers/registers_rules.h"

#include <algorithm>

#include "clock/clock.h"
#include "core/format.h"
#include "core/json.h"
#include "core/text.h"

namespace morvanta::inline registers {

std::string registersWhen(const std::string& stored) {
  // Formatting sits inside the try along with parsing, so a throw from either step ends in the
  // fallback instead of stopping the list being drawn.
  try {
    const Instant at = parseTime(stored);
    return formatShortDate(at) + ", " + formatClock(at);
  } catch (const std::exception&) {
    return stored;
  }
}

namespace {

// The separator is added only once there is text before it: {"a", "b"} gives "a · b", and an empty
// list gives an empty string.
std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : " · ") + p;
  return out;
}

}  // namespace

std::string birthTitle(const BirthEntry& e) {
  // A recorded name wins even for a stillbirth; only an unnamed baby takes its word from live().
  const std::string name = e.babyName ? *e.babyName : e.live() ? "A baby" : "Stillborn";
  return name + " · " + e.sex + ", " + std::to_string(e.weightGrams) + " g";
}

std::string birthSubtitle(const BirthEntry& e) {
  std::vector<std::string> parts = {"born " + registersWhen(e.delivery.deliveredAt) + " to " + e.motherName};
  if (!e.notifications.empty()) {
    // The last notification is taken as the latest, so the list must come oldest first.
    const BirthNotification& latest = e.notifications.back();
    parts.push_back("notified" + (latest.fatherName ? ", father " + *latest.fatherName : std::string()));
    // With two notifications the line holds both "notified" and "notified 2 times: keep one".
    if (e.notifications.size() >= 2) {
      parts.push_back("notified " + std::to_string(e.notifications.size()) + " times: keep one");
    }
  }
  if (e.certificate) parts.push_back("certificate " + e.certificate->certificateNumber);
  return joined(parts);
}

BirthControls birthControls(const BirthEntry& e, bool mayRecord) {
  BirthControls c;
  // Tested before the notifications, so a stillbirth gets its pill and no action, whatever else is
  // recorded.
  if (!e.live()) {
    c.pill = "Stillbirth";
    c.pillTone = status::slate;
    return c;
  }
  if (e.notifications.empty()) {
    c.pill = "Not notified";
    c.notify = mayRecord && e.babyPatientId.has_value();
    return c;
  }
  // Printing does not ask for mayRecord. A certificate needs all that printing needs, the right to
  // record as well, and that none exists yet.
  c.printer = e.babyPatientId.has_value();
  c.certificate = c.printer && mayRecord && !e.certificate;
  return c;
}

// Entries that are not objects, or whose term is not text, are passed over.
// [{"line":"b","term":"X"},{"line":"a","term":"Y"}] gives "Y".
std::optional<std::string> immediateCause(const std::string& causes) {
  try {
    const Json lines = parseJson(causes);
    if (!lines.is_array()) return std::nullopt;
    for (const Json& l : lines) {
      if (l.is_object() && l.value("line", "") == "a" && l.contains("term") && l["term"].is_string()) {
        return l["term"].get<std::string>();
      }
    }
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

std::string registersLabel(const RegisterService::Vocabulary& vocabulary, const std::string& key) {
  for (const auto& [k, label] : vocabulary) {
    if (k == key) return label;
  }
  return key;
}

std::string deathSubtitle(const DeathEntry& e, const std::map<std::string, std::string>& staffNames) {
  std::vector<std::string> parts = {"died " + registersWhen(e.diedAt),
                                    registersLabel(RegisterService::deathPlaces(), e.place)};
  // A certificate outranks the ward's note. When its causes give no line "a" the part reads "cause
  // certified", and a certifier missing from staffNames becomes "a doctor".
  if (e.certificate) {
    const auto by = staffNames.find(e.certificate->certifiedBy);
    parts.push_back("cause " + immediateCause(e.certificate->causes).value_or("certified") + ", by " +
                    (by == staffNames.end() ? std::string("a doctor") : by->second));
  } else if (e.admission && e.admission->causeOfDeath) {
    parts.push_back("ward note: " + *e.admission->causeOfDeath);
  }
  return joined(parts);
}

std::string taskSubtitle(const IdsrTask& t) {
  return t.code + " " + t.term + " · diagnosed " + registersWhen(t.at);
}

std::string caseLine(const IdsrCase& c, const std::map<std::string, std::string>& staffNames) {
  const auto by = staffNames.find(c.notifiedBy);
  return registersWhen(c.notifiedAt) + " · " + c.conditionCode + " (" + c.icd10Code + ") · to " + c.notifiedTo + ", " +
         lowerCase(registersLabel(RegisterService::notificationMethods(), c.method)) + " · " +
         (by == staffNames.end() ? std::string("staff") : by->second);
}

ReturnState returnState(const StatutoryReturn& r, const std::string& today) {
  // Submission is tested first, so a return sent in late reads "Submitted", not "Overdue".
  if (r.submission) return {"Submitted", status::green, false};
  if (r.overdueOn(today)) return {"Overdue", status::red, true};
  return {"Due", status::amber, true};
}

std::string returnTitle(const StatutoryReturn& r) {
  return registersLabel(RegisterService::statutoryReports(), r.report) + " · " + r.period;
}

std::string returnSubtitle(const StatutoryReturn& r) {
  if (!r.submission) return "due " + formatDateOnly(r.due);
  return "submitted " + formatDateOnly(r.submission->submittedOn) +
         (r.submission->reference ? " · " + *r.submission->reference : std::string());
}

RegistersFigures registersFigures(const std::vector<BirthEntry>& births, const std::vector<DeathEntry>& deaths,
                                  const std::vector<IdsrTask>& tasks, const std::vector<StatutoryReturn>& calendar,
                                  const std::string& today) {
  RegistersFigures f;
  // Live babies without a patient record count here too, though birthControls gives them no notify
  // action, so the figure can exceed the number of rows that offer it.
  f.birthsNotNotified =
      std::count_if(births.begin(), births.end(), [](const BirthEntry& b) { return b.live() && b.notifications.empty(); });
  f.deathsNotCertified =
      std::count_if(deaths.begin(), deaths.end(), [](const DeathEntry& d) { return !d.certificate; });
  f.casesToNotify = static_cast<std::int64_t>(tasks.size());
  f.returnsOverdue = std::count_if(calendar.begin(), calendar.end(),
                                   [&](const StatutoryReturn& r) { return r.overdueOn(today); });
  return f;
}

Argb figureTone(std::int64_t value, bool urgent) {
  if (value == 0) return status::green;
  return urgent ? status::red : status::amber;
}

}  // namespace morvanta::registers
