#pragma once

// The messages panel's and the send dialog's one way into the engine. It
// holds nothing but the host: every call finds the communication service at
// the moment it is made. The lists answer empty while the database is
// closed; the rest refuse, the closed database before nobody signed in.
#include <QObject>

#include <exception>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "communications/communication_service.h"
#include "engine_link/host_changes.h"
#include "host/engine_host.h"
#include "support/caught_outcome.h"
#include "support/field_error.h"

namespace morvanta::inline messages {

using MessagesError = FieldError;

template <class T>
using MessagesOutcome = FieldOutcome<T>;

// The error of a communication refusal or of a state error; none for any
// other failure.
std::optional<MessagesError> messagesErrorOf(const std::exception_ptr& failure);

template <class F>
MessagesOutcome<caught_detail::Held<std::invoke_result_t<F>>> runMessages(F&& call) {
  return runCaught<MessagesOutcome<caught_detail::Held<std::invoke_result_t<F>>>>(std::forward<F>(call),
                                                                                  messagesErrorOf);
}

class EngineMessagesModel : public QObject {
  Q_OBJECT
 public:
  explicit EngineMessagesModel(EngineHost& host, QObject* parent = nullptr);
  ~EngineMessagesModel() override;
  EngineMessagesModel(const EngineMessagesModel&) = delete;
  EngineMessagesModel& operator=(const EngineMessagesModel&) = delete;

  std::vector<PatientMessage> messagesOf(const std::string& patientId);
  std::vector<MessageTemplate> handTemplates();
  std::optional<std::string> whyNot(const std::string& patientId);
  EventEnvelope send(const std::string& patientId, const std::string& templateCode, const MessageValues& values);

 signals:
  void changed();

 private:
  CommunicationService* service() const { return host_.services().communications.get(); }

  EngineHost& host_;
  HostChanges changes_;
};

}  // namespace morvanta::messages
