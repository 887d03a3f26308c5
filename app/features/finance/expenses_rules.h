#pragma once

// What the expenses desk decides without a screen: how a typed amount reads,
// which tab comes first, the pills, the lines of the lists and what the
// petty-cash panel offers. Toolkit-free, so it is tested on its own.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "events/event_envelope.h"
#include "finance/finance_service.h"
#include "host/facility_branding.h"
#include "widgets/component_rules.h"

namespace morvanta::inline finance {

enum class ExpensesTab { requests, approve, pettyCash };

// The amount typed, in kobo: "," and "₦" dropped anywhere, blanks trimmed at
// the ends, then an optionally signed decimal with an optional exponent,
// read from its digits and rounded half away from zero on the exact value.
// An amount past the largest the desk takes reads as one kobo above it, so
// the service's own refusal shows under the field. None for anything else.
std::optional<std::int64_t> koboOf(std::string_view typed);

// What the issue-float dialog starts with: the imprest when the float holds
// exactly nothing, with its kobo when it has any ("50000", "50000.50").
std::string floatPrefill(const PettyCashState& state);


PillLook requestPill(const RequestItem& item);
// "Today", else the days; slate to 7, amber to 14, red from 15.
PillLook spendAgePill(std::int64_t days);

// "Expense", "Petty cash top-up", or the stored type.
std::string requestTypeLabel(const std::string& type);

// The tab a first load opens on.
ExpensesTab firstTab(bool somethingWaits, bool recorder, bool approver);
// The tab drawn: none yet, or "To decide" for someone who is not an
// approver, draws the requests.
ExpensesTab shownTab(const std::optional<ExpensesTab>& chosen, bool approver);

// The custodian is the member the settings name, never a holder of a key.
bool isCustodian(const std::optional<PettyCashState>& state, const std::optional<std::string>& userId);
bool floatActive(const std::optional<PettyCashState>& state);
// Something to retire: a spend open, or the float below its imprest.
bool mayRetire(const PettyCashState& state);
// The retirement's notice: the top-up is named only when one was raised.
std::string retiredText(const std::vector<EventEnvelope>& events);

// The name of a user, or the fallback when it is not known here.
std::string nameOr(const std::map<std::string, std::string>& names, const std::optional<std::string>& userId,
                   const std::string& fallback);

// The second line of a request in the requests list.
std::string requestDetailLine(const RequestItem& item, const std::map<std::string, std::string>& names);
// The second line of a request waiting for the user.
std::string decideDetailLine(const RequestItem& item);
// The float's bold line: what it holds of its imprest, and with whom.
std::string balanceLine(const PettyCashState& state, const std::map<std::string, std::string>& names);
// The amber line of a top-up waiting or approved; none without one.
std::optional<std::string> topUpLine(const PettyCashState& state);
// The second line of an open spend.
std::string spendDetailLine(const OpenSpend& open);

// The figures share one row only above 900 logical pixels.
bool figuresShareRow(int available);

}  // namespace morvanta::finance
