#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "auth/session.h"
#include "clock/clock.h"
#include "control_plane/control_plane.h"
#include "core/task.h"
#include "core/types.h"
#include "db/engine_database.h"
#include "events/event_store.h"

namespace morvanta::inline auth {

enum class AuthFailure {
  unknownUser,
  userDisabled,
  wrongPassword,
  noCredentials,
  wrongPin,
  pinLocked,
  noPin,
  fullSignInRequired,
};

// The outcome of one attempt: a session, or a failure with its sentence.
struct AuthResult {
  std::optional<Session> session;
  std::optional<AuthFailure> failure;
  std::string message;
  std::optional<Instant> lockedUntil;
  std::optional<int> attemptsLeft;
  // The lock's end as the facility's local 24-hour "HH:MM", the form of the
  // message; empty without a lock. Screens show this, never a clock of their own.
  std::string lockedUntilClock;

  bool ok() const { return session.has_value(); }
};

// What to say beside a second member's PIN (an authoriser's, a witness's)
// that was not accepted. A wrong PIN gives `wrongPin`; a reason that typing
// the PIN again cannot mend (no password sign-in on this device within the
// PIN's window, no PIN on record, a lock, a disabled or unknown member) is
// said as it is, about that member rather than the one at the keyboard.
std::string secondPinProblem(const AuthResult& refused, const std::string& wrongPin);

struct RecentUser {
  std::string userId;
  std::string displayName;
  Instant lastSeen;
};

// Signs staff in and out on this workstation: email and password, then a PIN
// for 12 hours. Every attempt leaves an audit event; only the two PIN
// counters of a credential row are ever written here.
class EngineLocalAuth {
 public:
  using Listener = std::function<void(const std::optional<Session>&)>;

  // Without a control plane, one over the same database is used.
  EngineLocalAuth(const Clock& clock, ControlPlane* controlPlane, EngineDatabase& db, EventStore& store);
  EngineLocalAuth(const EngineLocalAuth&) = delete;
  EngineLocalAuth& operator=(const EngineLocalAuth&) = delete;

  const std::optional<Session>& current() const { return current_; }
  // Called with the new session, or none, whenever it changes; until dispose.
  int listen(Listener listener);
  void unlisten(int id);

  Task<AuthResult> signIn(std::string email, std::string password);
  Task<AuthResult> unlock(std::string pin, std::string userId);
  // Checks a witness's PIN: the session is made but not installed.
  Task<AuthResult> confirmPin(std::string pin, std::string userId);
  void signOut(const std::string& reason = "user");
  std::vector<RecentUser> recentUsers();
  void dispose();

 private:
  struct Checked;
  Task<Checked> checkPin(const std::string& pin, const std::string& userId);
  Session sessionFor(const StaffUser& user, Instant at);
  void audit(std::string type, const std::string& aggregateId, Json payload, const Actor& actor);
  void resetPinCounters(const std::string& userId);
  void install(std::optional<Session> session);
  std::string localClock(Instant at);

  const Clock& clock_;
  ControlPlane ownControlPlane_;
  ControlPlane& cp_;
  EngineDatabase& db_;
  EventStore& store_;
  std::optional<Session> current_;
  std::map<int, Listener> listeners_;
  int nextListener_ = 0;
  bool disposed_ = false;
};

}  // namespace morvanta::auth
