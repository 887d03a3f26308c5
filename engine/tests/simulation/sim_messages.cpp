// What becomes of patients' messages: stations ask for them through the
// communication service, and the cloud answers some of them held, sent or
// failed, sends reminders of its own (now and then reporting on one before
// its request) and records STOP replies. Both write from streams of their
// own, so the seeds' other histories stay as they were.
#include <string>

#include "clock/clock.h"
#include "sim_sources.h"

namespace morvanta::sim {
namespace {

const std::vector<std::string> kSentByHand = {"balance_due", "come_back"};
const std::vector<std::string> kNotByHand = {"reminder", "rota", "nothing"};

bool requestMessage(World& world, SimDevice& device, Rng& rng) {
  const std::vector<std::string> patients = registeredPatients(device);
  if (patients.empty()) return false;
  MessageValues values = {{"amount", "N" + std::to_string(rng.between(1, 90)) + ",000"}};
  if (rng.percent(30)) values.emplace_back("Visit-Day", "Monday");
  if (rng.percent(30)) values.emplace_back("note", "   ");
  const Actor actor = rng.percent(80) ? Actor::system() : actorFrom(rng);
  return attempt(world, [&] {
    return device.communications().request(rng.pick(patients), actor, rng.pick(rng.percent(85) ? kSentByHand : kNotByHand), values);
  });
}

void messageTemplate(World& world, const std::string& id, const std::string& code, const Json& automatic,
                     const Json& active, const std::string& audience = "patient") {
  world.portal("catalog.message_template_upserted", "message_template", id,
               {{"template_id", id}, {"code", code}, {"name", code}, {"audience", audience},
                {"body", "About {amount}."}, {"automatic", automatic}, {"active", active}});
}

void messageTemplates(World& world, Rng&) {
  messageTemplate(world, "MT-1", "balance_due", false, true);
  messageTemplate(world, "MT-2", "come_back", false, true);
  messageTemplate(world, "MT-3", "reminder", true, true);
  messageTemplate(world, "MT-4", "rota", false, true, "staff");
}

// The cloud's side, a few times a run: an outcome of a message some station
// asked for, a reminder of its own or its outcome (either may come first), a
// STOP reply, or a template switched off and on.
void cloudMessages(World& world, Rng& rng) {
  if (!rng.percent(15)) return;
  const auto outcome = [&](const std::string& id) {
    switch (rng.below(3)) {
      case 0:
        world.portal("communication.held", "message", id,
                     {{"message_id", id}, {"reason", rng.percent(50) ? "quiet_hours" : "no_credit"}});
        break;
      case 1:
        world.portal("communication.sent", "message", id,
                     {{"message_id", id}, {"body", "About N5,000."}, {"pages", rng.between(1, 3)},
                      {"cost_kobo", rng.between(1, 3) * 400}});
        break;
      default:
        world.portal("communication.failed", "message", id,
                     {{"message_id", id}, {"reason", "unreachable"}, {"cost_kobo", 400}});
    }
  };
  switch (rng.below(5)) {
    case 0:
    case 1: {
      const std::vector<std::string> asked = onCloud(world, "communication.requested");
      if (!asked.empty()) outcome(rng.pick(asked));
      break;
    }
    case 2: {
      const std::string id = "AUTO-" + std::to_string(rng.below(8));
      if (rng.percent(50)) {
        outcome(id);
        break;
      }
      const std::vector<std::string> patients = onCloud(world, "patient.registered");
      world.portal("communication.requested", "message", id,
                   {{"message_id", id}, {"channel", "sms"}, {"template_code", "reminder"},
                    {"recipient_type", "patient"},
                    {"patient_id", patients.empty() ? Json(nullptr) : Json(rng.pick(patients))},
                    {"automatic", true}, {"requested_by", "system"}});
      break;
    }
    case 3: {
      const std::vector<std::string> patients = onCloud(world, "patient.registered");
      const std::string id = "STOP-" + std::to_string(rng.below(1000000));
      Json p = {{"opt_out_id", id}, {"phone", "+2348030000000"}};
      if (!patients.empty() && rng.percent(80)) p["patient_id"] = rng.pick(patients);
      world.portal("communication.opted_out", "message", id, p);
      break;
    }
    default:
      messageTemplate(world, "MT-2", "come_back", false, rng.percent(60));
  }
}

}  // namespace

std::vector<EventSource> messageSources() {
  return {{"message requested",
           0,
           {Capability::reception, Capability::consulting, Capability::ward, Capability::finance},
           requestMessage}};
}

std::vector<PortalSource> messagePortalSources() {
  return {{"messages", 0, cloudMessages, messageTemplates}};
}

}  // namespace morvanta::sim
