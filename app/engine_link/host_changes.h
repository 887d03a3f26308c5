#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

#include "host/engine_host.h"

namespace morvanta {

// Listens to the host for a UI model and calls `changed` once on the UI
// loop, however many notices one engine step gave: screens rebuild once.
class HostChanges {
 public:
  HostChanges(EngineHost& host, QObject* owner, std::function<void()> changed);
  ~HostChanges();
  HostChanges(const HostChanges&) = delete;
  HostChanges& operator=(const HostChanges&) = delete;

 private:
  EngineHost& host_;
  std::function<void()> changed_;
  std::unique_ptr<QObject> context_;
  int listener_;
  bool pending_ = false;
};

inline constexpr const char* kDatabaseClosedSentence =
    "The local database is not open. Check the System screen for the reason.";
inline constexpr const char* kSignInFirstSentence = "Sign in first.";

// The service a UI model's write goes to; the area's refusal while the
// database is closed and the host has none.
template <class Refusal, class Service>
Service& openService(Service* service) {
  if (service == nullptr) throw Refusal(kDatabaseClosedSentence);
  return *service;
}

// Who a UI model's write acts as; the area's refusal while nobody is signed in.
template <class Refusal>
Actor signedInActor(const EngineHost& host) {
  const std::optional<Session> session = host.session();
  if (!session) throw Refusal(kSignInFirstSentence);
  return session->actor();
}

// The end of every UI model's write: the call, then, once it has gone
// through, the refresh every listening screen repaints on. The caller has
// already found the service (refused while the database is closed) and who
// is signed in, in that order.
template <class Service, class Who, class F>
auto writeAndRefresh(EngineHost& host, Service& service, const Who& who, F&& call) {
  if constexpr (std::is_void_v<decltype(call(service, who))>) {
    call(service, who);
    host.refreshSyncState();
  } else {
    auto result = call(service, who);
    host.refreshSyncState();
    return result;
  }
}

}  // namespace morvanta
