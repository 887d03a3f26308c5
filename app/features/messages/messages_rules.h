#pragma once

// What the messages panel and the send dialog show, as plain decisions:
// toolkit-free, so they are tested without a screen.
#include <string>

#include "communications/communication_service.h"
#include "host/facility_branding.h"

namespace morvanta::inline messages {

struct MessageStateLook {
  std::string label;
  Argb colour;
  bool operator==(const MessageStateLook&) const = default;
};

MessageStateLook messageStateLook(const std::string& state);
// The reason in words; a code without words is shown as it is.
std::string messageReasonLabel(const std::string& reason);
// "by hand" or "on its own", then the local date and clock time it was asked for.
std::string messageMutedLine(const Message& message);
// Whether the template's body takes an amount.
bool takesAmount(const std::string& body);
// The values a send carries: none, or "amount" with "₦" and the trimmed text,
// never read as a number.
MessageValues messageValues(const std::string& amountText);

}  // namespace morvanta::messages
