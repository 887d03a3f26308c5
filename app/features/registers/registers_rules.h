#pragma once

// What the registers screen decides, as plain rules: toolkit-free, so they
// are tested without a screen.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/facility_branding.h"
#include "registers/register_service.h"
#include "theming/colours.h"

namespace morvanta::inline registers {

// "2 Mar 2026, 9:05 AM" of a stored time; the text itself when it does not read.
std::string registersWhen(const std::string& stored);

std::string birthTitle(const BirthEntry& entry);
std::string birthSubtitle(const BirthEntry& entry);

// What ends a birth's row. A live baby with no patient record of its own
// shows the pill alone: every action needs that record.
struct BirthControls {
  std::optional<std::string> pill;  // "Not notified" or "Stillbirth"
  Argb pillTone = status::amber;
  bool notify = false;
  bool certificate = false;
  bool printer = false;
  bool operator==(const BirthControls&) const = default;
};
BirthControls birthControls(const BirthEntry& entry, bool mayRecord);

// The term of a certificate's line "a"; none without one or when the causes
// do not read.
std::optional<std::string> immediateCause(const std::string& causes);
std::string deathSubtitle(const DeathEntry& entry, const std::map<std::string, std::string>& staffNames);

std::string taskSubtitle(const IdsrTask& task);
std::string caseLine(const IdsrCase& c, const std::map<std::string, std::string>& staffNames);

struct ReturnState {
  std::string pill;  // "Overdue", "Due" or "Submitted"
  Argb tone;
  bool mayMark = false;  // unsubmitted: "Mark submitted" for those who may
};
ReturnState returnState(const StatutoryReturn& r, const std::string& today);
std::string returnTitle(const StatutoryReturn& r);
std::string returnSubtitle(const StatutoryReturn& r);

// The four figures and their tones.
struct RegistersFigures {
  std::int64_t birthsNotNotified = 0;
  std::int64_t deathsNotCertified = 0;
  std::int64_t casesToNotify = 0;
  std::int64_t returnsOverdue = 0;
};
RegistersFigures registersFigures(const std::vector<BirthEntry>& births, const std::vector<DeathEntry>& deaths,
                                  const std::vector<IdsrTask>& tasks, const std::vector<StatutoryReturn>& calendar,
                                  const std::string& today);
// Amber (red for cases) while not 0, else green.
Argb figureTone(std::int64_t value, bool urgent = false);

// The vocabulary's label of a key; the key itself when it has none.
std::string registersLabel(const RegisterService::Vocabulary& vocabulary, const std::string& key);

}  // namespace morvanta::registers
