#pragma once

// Readers of an event's payload that every projector shares. Another
// device's events may hold anything: a value of the wrong kind reads as none.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"
#include "events/event_envelope.h"

namespace morvanta::payload {

// The member when it is a text (the empty text included).
std::optional<std::string> string(const Json& payload, std::string_view key);
// An integer, or a number truncated toward zero; never a text.
std::optional<std::int64_t> integer(const Json& payload, std::string_view key);
// Only a JSON integer that fits 64 bits: 5000.0 and "5000" are none.
std::optional<std::int64_t> exactInteger(const Json& payload, std::string_view key);
// The time every fact folded from the event is stored at: its server time,
// else its corrected device time.
inline std::string timeOf(const EventEnvelope& e) { return e.timeOfRecord(); }

// A payment notice's allocations summed per charge, in the order the charges
// first appear: one notice may pay a charge twice (a wallet payment drawn
// from two deposits).
using ChargeAmounts = std::vector<std::pair<std::string, std::int64_t>>;
ChargeAmounts sumPerCharge(const ChargeAmounts& allocations);

// The strict readers of the diagnostic departments' projectors. A text that
// is empty counts as absent; where a number or a list is read, a value of
// another kind is broken data and raises FormatError.
std::optional<std::string> text(const Json& payload, std::string_view key);
std::string textOr(const Json& payload, std::string_view key, std::string fallback);
// A number cut to a whole one; none when missing or null.
std::optional<std::int64_t> number(const Json& payload, std::string_view key);
// A number of kobo within the bound every amount keeps to; 0 when missing.
std::int64_t amount(const Json& payload, std::string_view key);
// Each element as text (a non-text by its text form); empty when missing.
std::vector<std::string> idList(const Json& payload, std::string_view key);
// The elements that are objects, in order; empty when missing.
std::vector<const Json*> mapList(const Json& payload, std::string_view key);
// Only the boolean true, respectively the boolean false.
bool isTrue(const Json& payload, std::string_view key);
bool isFalse(const Json& payload, std::string_view key);
// The member's JSON text when it is a list, else "[]".
std::string listText(const Json& payload, std::string_view key);
// The payload's text under `key`, else the event's aggregate id.
std::string idOf(const EventEnvelope& e, std::string_view key);

}  // namespace morvanta::payload
