/*
 * Checks staff passwords and PINs against the control plane's credentials and keeps the one
 * current session. A password sign-in writes the member's device_sessions row, and the
 * authenticated_fully_at in that row is what later lets a PIN through. Both PIN paths, unlock and
 * confirmPin, go through checkPin and differ in what they do after it passes. signIn, unlock and
 * signOut write their rows and their event inside a transaction, and then install swaps the
 * session and tells the listeners.
 */
#include "auth/engine_local_auth.h"

#include <chrono>
#include <cstdio>

#include "auth/argon2_verifier.h"
#include "control_plane/facility_settings.h"
#include "control_plane/staff_text.h"

namespace morvanta::inline auth {
namespace {

using namespace std::chrono_literals;

// Twelve hours, counted from the last password sign-in on this device. The sentences below and in
// secondPinProblem spell out this figure, the 15 minutes and the five strikes as plain text, so a
// change here has to be made there too.
constexpr auto kPinWindow = 43200s;
constexpr auto kPinLock = 900s;
constexpr int kPinStrikes = 5;
constexpr std::size_t kRecentUsers = 4;
constexpr int kDefaultUtcOffsetMinutes = 60;

constexpr const char* kUnknownEmail =
    "No staff account uses that email at this facility. Check the address or ask the manager to add you.";
constexpr const char* kDisabled = "This account has been disabled. Ask the facility manager if you think that is wrong.";
constexpr const char* kNoCredentials =
    "Your password has not reached this device yet. Connect to the hospital network or the internet and try again.";
constexpr const char* kWrongPassword = "The password is not right. Try again, or change it from the portal.";
constexpr const char* kUnknownOnDevice = "That account is not known on this device. Sign in with your email and password.";
constexpr const char* kFullSignInRequired =
    "Sign in with your email and password first; a PIN works for 12 hours after that on this device.";
constexpr const char* kNoPin = "You have no PIN on record. Sign in with your password and set one from the portal.";
constexpr const char* kJustLocked =
    "Five wrong PINs: the PIN is locked for 15 minutes. Sign in with your password to continue now.";

AuthResult refusal(AuthFailure failure, std::string message) {
  AuthResult r;
  r.failure = failure;
  r.message = std::move(message);
  return r;
}

Actor staffActor(const std::string& userId) { return Actor{userId, "staff"}; }

Json nullable(const std::optional<Session>& s) { return s ? Json(s->userId()) : Json(nullptr); }

// Strictly later: a time equal to now has already lapsed, and a missing one counts as lapsed too.
// Serves both the PIN lock and the previous password's validity.
bool lockedAfter(const std::optional<std::string>& until, Instant now) {
  return until && parseTime(*until) > now;
}

}  // namespace

// Holds either a refusal or the user, never both. Callers test refusal before they read user.
struct EngineLocalAuth::Checked {
  std::optional<AuthResult> refusal;
  std::optional<StaffUser> user;
};

// The clock, database, store and any control plane passed in are held by reference and must
// outlive this object. ownControlPlane_ is built in either case; cp_ settles which of the two is
// used.
EngineLocalAuth::EngineLocalAuth(const Clock& clock, ControlPlane* controlPlane, EngineDatabase& db,
                                 EventStore& store)
    : clock_(clock),
      ownControlPlane_(db),
      cp_(controlPlane ? *controlPlane : ownControlPlane_),
      db_(db),
      store_(store) {}

// After dispose an id is still handed out, but the listener is dropped and will not be called.
int EngineLocalAuth::listen(Listener listener) {
  int id = nextListener_++;
  if (!disposed_) listeners_.emplace(id, std::move(listener));
  return id;
}

void EngineLocalAuth::unlisten(int id) { listeners_.erase(id); }

void EngineLocalAuth::dispose() {
  disposed_ = true;
  listeners_.clear();
}

void EngineLocalAuth::install(std::optional<Session> session) {
  current_ = std::move(session);
  // A copy: a listener may unlisten while it is called.
  auto listeners = listeners_;
  // current_ is already the new session here, so a listener may ask current(). One that is removed
  // during the loop is still called in this round.
  for (auto& [id, listener] : listeners) listener(current_);
}

// Reads roles and permissions afresh from the control plane at each call. The session then keeps
// those grants as they were, until another one is made.
Session EngineLocalAuth::sessionFor(const StaffUser& user, Instant at) {
  std::vector<std::string> names;
  for (const auto& role : cp_.rolesOf(user)) names.push_back(role.name);
  Session::Keys keys;
  for (auto& key : cp_.permissionsOf(user)) keys.insert(std::move(key));
  return Session(user.userId, user.name, std::move(names), std::move(keys), at);
}

void EngineLocalAuth::audit(std::string type, const std::string& aggregateId, Json payload, const Actor& actor) {
  NewEvent e;
  e.eventType = std::move(type);
  e.aggregateType = "auth";
  e.aggregateId = aggregateId;
  e.payload = std::move(payload);
  store_.append({e}, actor);
}

// Clears the lock as well as the count, which is how a password sign-in lifts a PIN lock before
// its time is up.
void EngineLocalAuth::resetPinCounters(const std::string& userId) {
  db_.prepare("UPDATE staff_credentials SET pin_failures = 0, pin_locked_until = NULL WHERE user_id = ?")
      .bind(1, userId)
      .run();
}

// The facility's local 24-hour "HH:MM".
std::string secondPinProblem(const AuthResult& refused, const std::string& wrongPin) {
  // A result without a failure is treated as a wrong PIN. The sentences below replace those
  // addressed to "you", which the person at the keyboard would take as meant for them.
  switch (refused.failure.value_or(AuthFailure::wrongPin)) {
    case AuthFailure::wrongPin:
      return wrongPin;
    case AuthFailure::fullSignInRequired:
      return "Their PIN works on this device only within 12 hours of signing in here with their email and "
             "password; they sign in once, then their PIN is accepted.";
    case AuthFailure::noPin:
      return "They have no PIN on record; they set one from the portal.";
    default:
      return refused.message;
  }
}

std::string EngineLocalAuth::localClock(Instant at) {
  Json settings = cp_.settings();
  const int offset = utcOffsetSetting(settings).value_or(kDefaultUtcOffsetMinutes);
  auto local = at + std::chrono::minutes(offset);
  // At 23:30 UTC with an offset of 60, local is 00:30 on the next day; taking off the start of
  // that day leaves 30 minutes, so the result is "00:30".
  auto sinceMidnight = local - std::chrono::floor<std::chrono::days>(local);
  auto hours = std::chrono::duration_cast<std::chrono::hours>(sinceMidnight).count();
  auto minutes = std::chrono::duration_cast<std::chrono::minutes>(sinceMidnight).count() % 60;
  char out[8];
  std::snprintf(out, sizeof out, "%02d:%02d", static_cast<int>(hours), static_cast<int>(minutes));
  return out;
}

Task<AuthResult> EngineLocalAuth::signIn(std::string email, std::string password) {
  const Instant now = clock_.correctedNow();
  std::optional<StaffUser> user = cp_.userByEmail(email);
  if (!user) {
    // There is no user id to file this under, so the event goes to the aggregate "unknown" and
    // carries the email's key instead.
    audit("device.auth_failed", "unknown",
          {{"user_id", nullptr}, {"email", staff_text::emailKey(email)}, {"method", "password"},
           {"reason", "unknown_user"}},
          Actor::system());
    co_return refusal(AuthFailure::unknownUser, kUnknownEmail);
  }
  const std::string id = user->userId;
  if (user->status == "disabled") {
    audit("device.auth_failed", id, {{"user_id", id}, {"method", "password"}, {"reason", "user_disabled"}},
          staffActor(id));
    co_return refusal(AuthFailure::userDisabled, kDisabled);
  }
  std::optional<StaffCredential> credential = cp_.credentials(id);
  if (!credential || credential->passwordHash.empty()) {
    audit("device.auth_failed", id, {{"user_id", id}, {"method", "password"}, {"reason", "no_credentials"}},
          staffActor(id));
    co_return refusal(AuthFailure::noCredentials, kNoCredentials);
  }

  bool passed = co_await Argon2Verifier::verify(credential->passwordHash, password);
  bool previousUsed = false;
  // The previous password is tried only after the current one fails, and only while
  // previousValidUntil is still ahead; without that time it is not accepted.
  if (!passed && credential->previousPasswordHash && lockedAfter(credential->previousValidUntil, now)) {
    previousUsed = co_await Argon2Verifier::verify(*credential->previousPasswordHash, password);
  }

  Session session = sessionFor(*user, now);
  if (!passed && !previousUsed) {
    audit("device.auth_failed", id, {{"user_id", id}, {"method", "password"}, {"reason", "wrong_password"}},
          session.actor());
    co_return refusal(AuthFailure::wrongPassword, kWrongPassword);
  }

  const std::string at = formatTime(now);
  db_.transaction([&] {
    resetPinCounters(id);
    // One row per user: a repeated password sign-in overwrites it and so restarts the PIN window.
    db_.prepare(
           "INSERT INTO device_sessions (user_id, display_name, authenticated_fully_at, last_seen_at) "
           "VALUES (?, ?, ?, ?) ON CONFLICT (user_id) DO UPDATE SET display_name = excluded.display_name, "
           "authenticated_fully_at = excluded.authenticated_fully_at, last_seen_at = excluded.last_seen_at")
        .bindAll(id, user->name, at, at)
        .run();
    // switched_from reads current_, which must still hold the former session, so install has to
    // come after this.
    audit("device.auth_signed_in", id,
          {{"user_id", id}, {"method", "password"}, {"previous_hash_used", previousUsed},
           {"switched_from", nullable(current_)}},
          session.actor());
  });
  install(session);
  AuthResult ok;
  ok.session = std::move(session);
  co_return ok;
}

// The order decides which reason is given: unknown user, disabled, no recent password sign-in, no
// PIN, locked, and last the hash itself. The references stay valid because unlock and confirmPin
// keep both strings in their own coroutine frames while they await this.
Task<EngineLocalAuth::Checked> EngineLocalAuth::checkPin(const std::string& pin, const std::string& userId) {
  const Instant now = clock_.correctedNow();
  std::optional<StaffUser> user = cp_.user(userId);
  if (!user) {
    audit("device.auth_failed", userId, {{"user_id", userId}, {"method", "pin"}, {"reason", "unknown_user"}},
          Actor::system());
    co_return Checked{refusal(AuthFailure::unknownUser, kUnknownOnDevice), {}};
  }
  if (user->status == "disabled") {
    audit("device.auth_failed", userId, {{"user_id", userId}, {"method", "pin"}, {"reason", "user_disabled"}},
          staffActor(userId));
    co_return Checked{refusal(AuthFailure::userDisabled, kDisabled), {}};
  }
  const Actor actor = sessionFor(*user, now).actor();

  Statement row = db_.prepare("SELECT authenticated_fully_at FROM device_sessions WHERE user_id = ?");
  row.bind(1, userId);
  std::optional<Instant> fullyAt;
  if (row.step()) fullyAt = parseTime(row.text(0));
  row.reset();
  // The limit is inclusive: after a password at 08:00:00 a PIN still works at 20:00:00 and is
  // refused just after. A missing row means no password sign-in here.
  if (!fullyAt || *fullyAt + kPinWindow < now) {
    audit("device.auth_failed", userId,
          {{"user_id", userId}, {"method", "pin"}, {"reason", "full_sign_in_required"}}, actor);
    co_return Checked{refusal(AuthFailure::fullSignInRequired, kFullSignInRequired), {}};
  }

  std::optional<StaffCredential> credential = cp_.credentials(userId);
  if (!credential || !credential->pinHash || credential->pinHash->empty()) {
    audit("device.auth_failed", userId, {{"user_id", userId}, {"method", "pin"}, {"reason", "no_pin"}}, actor);
    co_return Checked{refusal(AuthFailure::noPin, kNoPin), {}};
  }
  // Tested before the hash, so even the right PIN is refused during a lock, and attempts made then
  // neither count nor extend it.
  if (lockedAfter(credential->pinLockedUntil, now)) {
    Instant until = parseTime(*credential->pinLockedUntil);
    audit("device.auth_failed", userId,
          {{"user_id", userId}, {"method", "pin"}, {"reason", "pin_locked"}, {"locked_until", formatTime(until)}},
          actor);
    AuthResult r = refusal(AuthFailure::pinLocked,
                           "The PIN is locked after five wrong attempts. Sign in with your password, or wait until " +
                               localClock(until) + ".");
    r.lockedUntil = until;
    r.lockedUntilClock = localClock(until);
    co_return Checked{std::move(r), {}};
  }

  // A lapsed lock starts the count afresh.
  std::int64_t failures = credential->pinLockedUntil ? 0 : credential->pinFailures;
  // A right PIN leaves the counters to the caller to reset.
  if (co_await Argon2Verifier::verify(*credential->pinHash, pin)) co_return Checked{std::nullopt, std::move(user)};

  // With 3 failures stored, n is 4 and one attempt is left; with 4 stored, n is 5 and the PIN
  // locks. After a lapsed lock the first wrong PIN stores 1 and leaves four.
  const std::int64_t n = failures + 1;
  if (n < kPinStrikes) {
    db_.transaction([&] {
      // Clearing pin_locked_until matters after a lapsed lock: if the old time stayed, each later
      // try would start from 0 again and the count would not reach five.
      db_.prepare("UPDATE staff_credentials SET pin_failures = ?, pin_locked_until = NULL WHERE user_id = ?")
          .bindAll(n, userId)
          .run();
      audit("device.auth_failed", userId,
            {{"user_id", userId}, {"method", "pin"}, {"reason", "wrong_pin"}, {"failures", n}}, actor);
    });
    const int left = static_cast<int>(kPinStrikes - n);
    AuthResult r = refusal(AuthFailure::wrongPin, "The PIN is not right. " + std::to_string(left) +
                                                       (left == 1 ? " attempt" : " attempts") +
                                                       " left before it locks.");
    r.attemptsLeft = left;
    co_return Checked{std::move(r), {}};
  }

  const Instant until = now + kPinLock;
  const std::string untilText = formatTime(until);
  db_.transaction([&] {
    db_.prepare("UPDATE staff_credentials SET pin_failures = ?, pin_locked_until = ? WHERE user_id = ?")
        .bindAll(n, untilText, userId)
        .run();
    audit("device.auth_pin_locked", userId, {{"user_id", userId}, {"failures", n}, {"locked_until", untilText}},
          actor);
  });
  AuthResult r = refusal(AuthFailure::pinLocked, kJustLocked);
  r.lockedUntil = until;
  r.lockedUntilClock = localClock(until);
  r.attemptsLeft = 0;
  co_return Checked{std::move(r), {}};
}

Task<AuthResult> EngineLocalAuth::unlock(std::string pin, std::string userId) {
  Checked checked = co_await checkPin(pin, userId);
  if (checked.refusal) co_return std::move(*checked.refusal);
  const Instant now = clock_.correctedNow();
  Session session = sessionFor(*checked.user, now);
  db_.transaction([&] {
    resetPinCounters(userId);
    // Only last_seen_at moves. authenticated_fully_at stays as it was, so unlocking by PIN does
    // not lengthen the twelve hours.
    db_.prepare("UPDATE device_sessions SET last_seen_at = ? WHERE user_id = ?")
        .bindAll(formatTime(now), userId)
        .run();
    audit("device.auth_unlocked", userId,
          {{"user_id", userId}, {"method", "pin"}, {"switched_from", nullable(current_)}}, session.actor());
  });
  install(session);
  AuthResult ok;
  ok.session = std::move(session);
  co_return ok;
}

Task<AuthResult> EngineLocalAuth::confirmPin(std::string pin, std::string userId) {
  Checked checked = co_await checkPin(pin, userId);
  if (checked.refusal) co_return std::move(*checked.refusal);
  // checkPin leaves the counters alone on success; without this reset a witness's earlier slips
  // would keep counting towards the lock.
  resetPinCounters(userId);
  AuthResult ok;
  ok.session = sessionFor(*checked.user, clock_.correctedNow());
  co_return ok;
}

void EngineLocalAuth::signOut(const std::string& reason) {
  if (!current_) return;
  // A reference into current_, so install, which empties it, must come after its last use.
  const Session& s = *current_;
  db_.transaction([&] {
    db_.prepare("UPDATE device_sessions SET last_seen_at = ? WHERE user_id = ?")
        .bindAll(formatTime(clock_.correctedNow()), s.userId())
        .run();
    audit("device.auth_signed_out", s.userId(), {{"user_id", s.userId()}, {"reason", reason}}, s.actor());
  });
  install(std::nullopt);
}

std::vector<RecentUser> EngineLocalAuth::recentUsers() {
  std::vector<RecentUser> out;
  Statement s = db_.prepare(
      "SELECT user_id, display_name, last_seen_at FROM device_sessions WHERE authenticated_fully_at >= ? "
      "ORDER BY last_seen_at DESC");
  // The column is compared as text, so formatTime has to give strings that sort in time order.
  s.bind(1, formatTime(clock_.correctedNow() - kPinWindow));
  // The limit is applied here and not in the query because disabled or unknown users are skipped:
  // with five rows and the newest one disabled, the other four are still returned.
  while (out.size() < kRecentUsers && s.step()) {
    std::optional<StaffUser> user = cp_.user(s.textView(0));
    if (!user || user->status == "disabled") continue;
    out.push_back(RecentUser{user->userId, user->name.empty() ? s.text(1) : user->name, parseTime(s.text(2))});
  }
  return out;
}

}  // namespace morvanta::auth
