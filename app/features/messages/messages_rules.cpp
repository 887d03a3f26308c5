/*
 * Turns a message's stored codes and times into the words and colours shown on screen, and a typed
 * amount into the values a template send carries. The functions work from their arguments alone,
 * and a state, reason or time that cannot be interpreted falls back to plainer text instead of
 * failing.
 */
#include "features/messages/messages_rules.h"

#include "clock/clock.h"
#include "core/format.h"
#include "core/text.h"
#include "shell/status_colours.h"

namespace morvanta::inline messages {

MessageStateLook messageStateLook(const std::string& state) {
  if (state == "waiting") return {"Waiting", status::amber};
  if (state == "held") return {"Held", status::amber};
  if (state == "sent") return {"Sent", status::green};
  if (state == "failed") return {"Not sent", status::red};
  // An unlisted state keeps its raw code as the label: "queued" would read "queued" in amber.
  return {state, status::amber};
}

std::string messageReasonLabel(const std::string& reason) {
  static const std::pair<const char*, const char*> labels[] = {
      {"no_provider", "Waiting for the SMS provider"},
      {"no_credit", "Waiting for message credit"},
      {"no_consent", "The patient has not agreed to be contacted"},
      {"opted_out", "The number replied STOP"},
      {"no_phone", "No phone number"},
      {"no_template", "No such template"},
      {"template_off", "The template is off"},
      {"provider_refused", "The provider refused it"},
  };
  for (const auto& [code, label] : labels) {
    if (reason == code) return label;
  }
  return reason;
}

std::string messageMutedLine(const Message& message) {
  std::string line = message.automatic ? "on its own" : "by hand";
  if (message.requestedAt.empty()) return line;
  try {
    const Instant at = parseTime(message.requestedAt);
    // The whole right-hand side is built before it is appended, so a throw from parsing or
    // formatting leaves the line at its first words.
    line += " · " + formatShortDate(at) + ", " + formatClock(at);
  } catch (const std::exception&) {
    // A time another device wrote that does not read: the line goes without it.
  }
  return line;
}

bool takesAmount(const std::string& body) { return body.find("{amount}") != std::string::npos; }

MessageValues messageValues(const std::string& amountText) {
  const std::string trimmed = trimWhiteSpace(amountText);
  // Blank input sends no value at all, not a lone naira sign; " 5,000 " becomes "₦5,000".
  if (trimmed.empty()) return {};
  return {{"amount", "\u20A6" + trimmed}};
}

}  // namespace morvanta::messages
