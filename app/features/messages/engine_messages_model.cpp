/*
 * Puts the communication service behind plain calls for the messages widgets and passes the host's
 * changes on as `changed`. Reads go straight through, while `send` goes through `writeAndRefresh`
 * under the signed-in actor.
 */
#include "features/messages/engine_messages_model.h"

#include "core/errors.h"

namespace morvanta::inline messages {

std::optional<MessagesError> messagesErrorOf(const std::exception_ptr& failure) {
  return refusalOf<CommunicationRefused>(failure);
}

EngineMessagesModel::EngineMessagesModel(EngineHost& host, QObject* parent)
    : QObject(parent), host_(host), changes_(host, this, [this] { emit changed(); }) {}

EngineMessagesModel::~EngineMessagesModel() = default;

std::vector<PatientMessage> EngineMessagesModel::messagesOf(const std::string& patientId) {
  return service() ? service()->messagesOf(patientId) : std::vector<PatientMessage>{};
}

std::vector<MessageTemplate> EngineMessagesModel::handTemplates() {
  return service() ? service()->handTemplates() : std::vector<MessageTemplate>{};
}

// An empty optional means nothing stands in the way; a closed database throws instead, so the
// caller must be ready to catch.
std::optional<std::string> EngineMessagesModel::whyNot(const std::string& patientId) {
  return openService<CommunicationRefused>(service()).whyNot(patientId);
}

EventEnvelope EngineMessagesModel::send(const std::string& patientId, const std::string& templateCode,
                                        const MessageValues& values) {
  CommunicationService& s = openService<CommunicationRefused>(service());
  const Actor who = signedInActor<CommunicationRefused>(host_);
  // The lambda borrows the arguments by reference, so it must not outlive this call.
  return writeAndRefresh(host_, s, who, [&](CommunicationService& c, const Actor& a) {
    return c.request(patientId, a, templateCode, values);
  });
}

}  // namespace morvanta::messages
