#pragma once

// The obstetric arithmetic and the fixed vocabularies of maternity. Pure: no
// clock, no database; the caller supplies "today" as the facility's day.
// Days are "YYYY-MM-DD" and are counted on midnight UTC, so a day is always
// 24 hours; a day in any other form raises FormatError.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/types.h"

namespace morvanta::inline control_plane {
struct MaternityServicesRow;
}  // namespace morvanta::control_plane

namespace morvanta::inline maternity {

using MaternityLabels = std::vector<std::pair<std::string, std::string>>;

// Each list in its fixed order, with the labels the screens show.
const MaternityLabels& maternityRiskLabels();
const MaternityLabels& deliveryModeLabels();
const MaternityLabels& closeReasonLabels();
const std::vector<std::string>& babySexes();
const std::vector<std::string>& babyOutcomes();

// The antenatal contacts a facility gets until it sets its own.
const std::vector<std::int64_t>& defaultContactWeeks();

// The LMP plus 280 days.
std::string eddFromLmp(std::string_view lmp);
// Completed weeks on `day`, counted back from the EDD; 0 before the LMP and
// no cap after the EDD.
std::int64_t gestationWeeks(std::string_view edd, std::string_view day);
// The day of the next antenatal contact: the first week of the schedule past
// `completedWeeks`, never sooner than a week from today.
std::string nextContact(const std::vector<std::int64_t>& weeks, std::string_view edd, std::int64_t completedWeeks,
                        std::string_view today);

// The risks that the booking facts raise by themselves.
std::set<std::string> bookingRisks(std::optional<std::int64_t> ageYears, std::optional<std::int64_t> heightCm,
                                   const std::optional<std::string>& hivStatus, std::int64_t para);

// An antenatal contact's findings as the contact dialog holds them.
struct ContactFindings {
  std::optional<std::int64_t> diastolic;
  std::int64_t gestationWeeks = 0;
  std::optional<std::string> haemoglobin;  // g/dL as typed
  std::optional<std::string> presentation;
  std::optional<std::int64_t> systolic;
  std::optional<std::string> urineProtein;
};
// The risks the findings suggest; the midwife keeps those she agrees with.
std::set<std::string> suggestedRisks(const ContactFindings& findings);

struct PartographPoint {
  Instant at;
  std::optional<std::int64_t> cervixCm;  // none when not examined
};
struct PartographLines {
  bool actionCrossed = false;
  std::optional<Instant> activeSince;
  bool alertCrossed = false;
  std::optional<std::int64_t> startCm;
  bool operator==(const PartographLines&) const = default;
};
// The active phase's start and whether labour fell behind the alert line
// (1 cm an hour from the start) or the action line (4 hours to its right).
// The points may come in any order.
PartographLines partographLines(std::vector<PartographPoint> points);

// One baby as a delivery records it.
struct Baby {
  std::string sex;  // "female", "male" or "indeterminate"
  std::int64_t weightG = 0;
  std::optional<std::int64_t> apgar1 = std::nullopt;
  std::optional<std::int64_t> apgar5 = std::nullopt;
  std::string outcome;  // a key of babyOutcomes
  bool resuscitated = false;
  bool operator==(const Baby&) const = default;
};
// The babies of a delivery's stored `babies` list: each element that is an
// object gives one baby, others are skipped. Text that is not JSON, or JSON
// that is no list, raises FormatError; an object without its sex, outcome
// or weight as text, text and number (or an Apgar score that is neither a
// number nor null) raises TypeError.
std::vector<Baby> babiesFrom(std::string_view storedJson);
// The patient id each baby object was registered under, none where a baby
// was not; raises as babiesFrom does for text that is not a JSON list.
std::vector<std::optional<std::string>> babyIdsFrom(std::string_view storedJson);

// The facility's contact schedule from its maternity services row: the
// default without a row or when the stored JSON is no list, else each
// element cut to a whole number, in the stored order. Text that is not JSON
// raises FormatError, an element that is not a number (or one past 64 bits)
// TypeError.
std::vector<std::int64_t> contactWeeksOf(const std::optional<MaternityServicesRow>& row);
std::vector<std::int64_t> contactWeeksFrom(std::string_view storedJson);

}  // namespace morvanta::maternity
