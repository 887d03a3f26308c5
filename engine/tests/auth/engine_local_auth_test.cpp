/*
 * Drives password sign-in, PIN unlock and witness confirmation on a device engine whose staff,
 * roles and credentials arrive as events from a second engine, the portal. A test sends portal
 * events, moves the device clock, runs an attempt to its end on the io_context, then checks the
 * result, the newest audit event and the PIN counters kept in the device's database. Roles,
 * failure counts and the time of the last password sign-in all live in that database, so the order
 * of sends and attempts within a test matters.
 */
#include "auth/engine_local_auth.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "engine_fixture.h"
#include "control_plane/control_plane_projector.h"
#include "run_task.h"

namespace morvanta {
namespace {

using namespace std::chrono_literals;

// Made with Debian's `argon2` command (-id -m 3 -t 1 -p 1 -l 32 -e).
const std::string kPassword =  // 'correct horse', salt 'saltsalt01'
    "$argon2id$v=19$m=8,t=1,p=1$c2FsdHNhbHQwMQ$TaPdhnqwS0qSSGhs939ddBa4CmyIlYKuRGZ9b6oiYEY";
const std::string kOldPassword =  // 'old secret', salt 'saltsalt02'
    "$argon2id$v=19$m=8,t=1,p=1$c2FsdHNhbHQwMg$ZqjOlamJaRfIMYp7WR+A5S+j+Cmaj3XbTy7mJUGXJ2A";
const std::string kPin =  // '2468', salt 'saltsalt03'
    "$argon2id$v=19$m=8,t=1,p=1$c2FsdHNhbHQwMw$l4G00TcOcmED3wk0slVSfVvq9z8N246RyM7CHRlR3y4";

const Actor kPortalAdmin{"ADMIN-1", "admin"};

// The vector is filled with push_back because unique_ptr cannot be copied out of an initializer
// list.
std::vector<std::unique_ptr<Projector>> controlPlaneOnly() {
  std::vector<std::unique_ptr<Projector>> p;
  p.push_back(std::make_unique<ControlPlaneProjector>());
  return p;
}

// Staff reach the device as the portal's signed events, through receive.
struct SignInTest : ::testing::Test {
  // The portal runs without projectors: it only writes events, and the staff tables the tests
  // depend on are the device's.
  test::EngineFixture portal{{}, "PORTAL"};
  test::EngineFixture device{controlPlaneOnly(), "DEV-A"};
  boost::asio::io_context io;
  // Built from the device's clock, database and store, so it is declared after device and
  // destroyed before it.
  std::unique_ptr<EngineLocalAuth> auth;
  std::vector<std::optional<std::string>> emitted;

  void SetUp() override {
    portal.runner->rebuild();
    device.runner->rebuild();
    auth = std::make_unique<EngineLocalAuth>(device.clock, nullptr, *device.db, *device.store);
    auth->listen([this](const std::optional<Session>& s) {
      // A session is recorded by its user id and a sign-out as an empty entry, so the whole
      // sequence of notifications can be compared at the end of a test.
      emitted.push_back(s ? std::optional<std::string>(s->userId()) : std::nullopt);
    });
    send("role.upserted", {{"role_id", "r1"}, {"name", "Nurse"}, {"permissions", {"ward.*"}}}, "r1");
    send("role.upserted", {{"role_id", "r2"}, {"name", "Cashier"}, {"permissions", {"billing.receipt.issue"}}}, "r2");
    // The order r2, r1 counts: the first role is the one Ada acts under, so her audit events are
    // written as Cashier and not as Nurse.
    addStaff("U-1", "Ada Obi", "ada@x.ng", {"r2", "r1"});
    send("staff.credentials_changed", {{"user_id", "U-1"}, {"password_hash", kPassword}, {"pin_hash", kPin}}, "U-1");
  }

  // Appends one event at the portal and hands it to the device. The aggregate type is the text
  // before the first dot, so staff.user_disabled belongs to staff.
  void send(const std::string& type, Json payload, const std::string& aggregateId,
            std::optional<std::string> serverTime = std::nullopt) {
    NewEvent e;
    e.eventType = type;
    e.aggregateType = type.substr(0, type.find('.'));
    e.aggregateId = aggregateId;
    e.payload = std::move(payload);
    EventEnvelope written = portal.store->append({e}, kPortalAdmin).front();
    // A given server time replaces the one in the copy sent to the device, by way of JSON; the
    // portal's stored event keeps its own. Tests use it to place a credential change at an exact
    // moment.
    if (serverTime) {
      Json j = written.toJson();
      j["server_time"] = *serverTime;
      written = EventEnvelope::fromJson(j);
    }
    device.store->receive({written}, true, "cloud");
  }
  void addStaff(const std::string& id, const std::string& name, const std::string& email,
                std::vector<std::string> roles = {}) {
    send("staff.user_upserted", {{"user_id", id}, {"name", name}, {"email", email}, {"role_ids", roles}}, id);
  }

  AuthResult signIn(const std::string& email, const std::string& password) {
    // signIn returns a task, which does nothing for the test until it is run; runTask drives it on
    // io and hands back the finished result, so the tests read in plain sequence.
    return test::runTask(io, auth->signIn(email, password));
  }
  AuthResult unlock(const std::string& pin, const std::string& id = "U-1") {
    return test::runTask(io, auth->unlock(pin, id));
  }
  AuthResult confirm(const std::string& pin, const std::string& id = "U-1") {
    return test::runTask(io, auth->confirmPin(pin, id));
  }

  // The newest audit event: type, aggregate, payload and author.
  EventEnvelope lastAudit() {
    // The highest device_seq among the auth events names the aggregate, and the last event of that
    // aggregate is then the newest one overall.
    Statement s = device.db->prepareOnce(
        "SELECT aggregate_id FROM events WHERE aggregate_type = 'auth' ORDER BY device_seq DESC LIMIT 1");
    EXPECT_TRUE(s.step());
    std::string id = s.text(0);
    return device.store->byAggregate("auth", id).back();
  }
  std::int64_t audits() { return device.scalar("SELECT COUNT(*) FROM events WHERE aggregate_type = 'auth'"); }
  void expectAudit(const std::string& type, const std::string& aggregate, const std::string& payload,
                   const Actor& actor) {
    EventEnvelope e = lastAudit();
    EXPECT_EQ(e.eventType(), type);
    EXPECT_EQ(e.aggregateId(), aggregate);
    // The payload is compared as text, so the order of its keys and the presence of null fields
    // are checked along with the values.
    EXPECT_EQ(e.payload().dump(), payload);
    EXPECT_EQ((Actor{e.actorUserId(), e.actorRole()}), actor);
  }
  std::string credentialCounters() {
    // Reads Ada's row as failures and lock time joined by a bar. The row must exist, since the
    // optional is dereferenced unchecked; SetUp has sent her credentials.
    auto c = ControlPlane(*device.db).credentials("U-1");
    return std::to_string(c->pinFailures) + "|" + c->pinLockedUntil.value_or("<null>");
  }
};

const Actor kAda{"U-1", "Cashier"};

TEST_F(SignInTest, PasswordRefusalsEachWithTheirMessageAndAudit) {
  addStaff("U-2", "Bola", "bola@x.ng");
  // U-2 is disabled and has no credentials either. The refusal below is userDisabled, so the
  // account's state is checked before its credentials.
  send("staff.user_disabled", {{"user_id", "U-2"}}, "U-2");
  addStaff("U-3", "Chidi", "chidi@x.ng");
  addStaff("U-4", "Dayo", "dayo@x.ng");
  // This gives U-4 a credentials record without a password hash, which must be answered just like
  // U-3, who has no record at all.
  send("staff.credentials_changed", {{"user_id", "U-4"}, {"pin_hash", kPin}}, "U-4");  // PIN only

  // The address is trimmed and put in lower case before the lookup, as the audit shows. With no
  // account to name, the audit goes under the aggregate unknown, keeps the email and is written by
  // the system actor.
  AuthResult r = signIn("  Nobody@X.ng ", "x");
  EXPECT_EQ(r.failure, AuthFailure::unknownUser);
  EXPECT_EQ(r.message,
            "No staff account uses that email at this facility. Check the address or ask the manager to add you.");
  expectAudit("device.auth_failed", "unknown",
              R"({"user_id":null,"email":"nobody@x.ng","method":"password","reason":"unknown_user"})",
              Actor::system());

  r = signIn("bola@x.ng", "correct horse");
  EXPECT_EQ(r.failure, AuthFailure::userDisabled);
  EXPECT_EQ(r.message, "This account has been disabled. Ask the facility manager if you think that is wrong.");
  // Bola has no roles, so the audit's author falls back to staff.
  expectAudit("device.auth_failed", "U-2", R"({"user_id":"U-2","method":"password","reason":"user_disabled"})",
              Actor{"U-2", "staff"});

  for (const char* email : {"chidi@x.ng", "dayo@x.ng"}) {
    r = signIn(email, "correct horse");
    EXPECT_EQ(r.failure, AuthFailure::noCredentials) << email;
    EXPECT_EQ(r.message,
              "Your password has not reached this device yet. Connect to the hospital network or the internet and "
              "try again.");
  }
  expectAudit("device.auth_failed", "U-4", R"({"user_id":"U-4","method":"password","reason":"no_credentials"})",
              Actor{"U-4", "staff"});

  r = signIn("ada@x.ng", "Correct horse");
  EXPECT_EQ(r.failure, AuthFailure::wrongPassword);
  EXPECT_EQ(r.message, "The password is not right. Try again, or change it from the portal.");
  EXPECT_FALSE(r.session);
  expectAudit("device.auth_failed", "U-1", R"({"user_id":"U-1","method":"password","reason":"wrong_password"})",
              kAda);
  // One audit for each attempt: Nobody, Bola, Chidi, Dayo and Ada make five. Refusals neither
  // install a session nor notify the listener.
  EXPECT_EQ(audits(), 5);
  EXPECT_FALSE(auth->current());
  EXPECT_TRUE(emitted.empty());
}

TEST_F(SignInTest, FullSignInInstallsTheSessionAndClearsThePinLock) {
  // Sets a lock directly in the table, so that its clearing can be seen after a password sign-in.
  device.db->exec("UPDATE staff_credentials SET pin_failures = 5, pin_locked_until = '2026-03-04T06:00:00.000Z'");
  AuthResult r = signIn(" ADA@x.NG ", "correct horse");
  ASSERT_TRUE(r.session);
  EXPECT_EQ(r.failure, std::nullopt);
  EXPECT_EQ(r.message, "");
  EXPECT_EQ(r.session->roleNames(), (std::vector<std::string>{"Cashier", "Nurse"}));
  // The session holds the keys of both roles together, whichever role it acts under.
  EXPECT_EQ(r.session->permissionKeys(), (Session::Keys{"billing.receipt.issue", "ward.*"}));
  EXPECT_EQ(r.session->signedInAt(), device.clock.correctedNow());
  EXPECT_EQ(auth->current()->userId(), "U-1");
  EXPECT_EQ(credentialCounters(), "0|<null>");
  expectAudit("device.auth_signed_in", "U-1",
              R"({"user_id":"U-1","method":"password","previous_hash_used":false,"switched_from":null})", kAda);

  // A second staff member without roles replaces the session.
  addStaff("U-5", "Emeka", "emeka@x.ng");
  send("staff.credentials_changed", {{"user_id", "U-5"}, {"password_hash", kPassword}}, "U-5");
  device.clock.advance(1min);
  r = signIn("emeka@x.ng", "correct horse");
  ASSERT_TRUE(r.session);
  // An account without roles may still sign in; it holds no role names and acts as staff.
  EXPECT_TRUE(r.session->roleNames().empty());
  // Nobody signed out in between, so switched_from names the user whose session was replaced.
  expectAudit("device.auth_signed_in", "U-5",
              R"({"user_id":"U-5","method":"password","previous_hash_used":false,"switched_from":"U-1"})",
              Actor{"U-5", "staff"});
  // Two users have signed in with a password, and each has one row here.
  EXPECT_EQ(device.scalar("SELECT COUNT(*) FROM device_sessions"), 2);

  auth->signOut("idle");
  expectAudit("device.auth_signed_out", "U-5", R"({"user_id":"U-5","reason":"idle"})", Actor{"U-5", "staff"});
  std::int64_t before = audits();
  auth->signOut();  // nobody signed in: nothing
  EXPECT_EQ(audits(), before);
  // Replacing U-1 by U-5 emits only the new user, with no empty entry between them, and the second
  // signOut emits nothing.
  EXPECT_EQ(emitted, (std::vector<std::optional<std::string>>{"U-1", "U-5", std::nullopt}));
}

TEST_F(SignInTest, PreviousPasswordUntilItsValidUntil) {
  // The portal changes the password: the old one stays valid for a day after the change.
  send("staff.credentials_changed", {{"user_id", "U-1"}, {"password_hash", kOldPassword}}, "U-1",
       "2026-03-01T00:00:00.000Z");
  // The server time of this change starts the old hash's last day: a change at midnight on 4 March
  // keeps it valid until midnight on 5 March, whatever the device clock said on arrival.
  send("staff.credentials_changed", {{"user_id", "U-1"}, {"password_hash", kPassword}}, "U-1",
       "2026-03-04T00:00:00.000Z");
  ASSERT_EQ(ControlPlane(*device.db).credentials("U-1")->previousValidUntil, "2026-03-05T00:00:00.000Z");

  ASSERT_TRUE(signIn("ada@x.ng", "old secret").session);
  expectAudit("device.auth_signed_in", "U-1",
              R"({"user_id":"U-1","method":"password","previous_hash_used":true,"switched_from":null})", kAda);
  // The end is exclusive: at the very instant of previousValidUntil the old password is already
  // wrong, while the new one goes on working.
  device.clock.set(parseTime("2026-03-05T00:00:00.000Z"));
  EXPECT_EQ(signIn("ada@x.ng", "old secret").failure, AuthFailure::wrongPassword);
  ASSERT_TRUE(signIn("ada@x.ng", "correct horse").session);
}

TEST_F(SignInTest, PinRefusalsBeforeAnyFullSignIn) {
  AuthResult r = unlock("2468", "U-404");
  EXPECT_EQ(r.failure, AuthFailure::unknownUser);
  EXPECT_EQ(r.message, "That account is not known on this device. Sign in with your email and password.");
  // Unlike an unknown email, an unknown user id is known text, so the audit is filed under it.
  expectAudit("device.auth_failed", "U-404", R"({"user_id":"U-404","method":"pin","reason":"unknown_user"})",
              Actor::system());

  // The PIN is right, yet without an earlier password sign-in on this device it is refused.
  r = unlock("2468");
  EXPECT_EQ(r.failure, AuthFailure::fullSignInRequired);
  EXPECT_EQ(r.message,
            "Sign in with your email and password first; a PIN works for 12 hours after that on this device.");
  expectAudit("device.auth_failed", "U-1", R"({"user_id":"U-1","method":"pin","reason":"full_sign_in_required"})",
              kAda);

  ASSERT_TRUE(signIn("ada@x.ng", "correct horse").session);
  // A null pin_hash removes the PIN and leaves the password sign-in just made in force, so the
  // next refusal is for the PIN itself.
  send("staff.credentials_changed", {{"user_id", "U-1"}, {"pin_hash", nullptr}}, "U-1");
  r = unlock("2468");
  EXPECT_EQ(r.failure, AuthFailure::noPin);
  EXPECT_EQ(r.message, "You have no PIN on record. Sign in with your password and set one from the portal.");
  expectAudit("device.auth_failed", "U-1", R"({"user_id":"U-1","method":"pin","reason":"no_pin"})", kAda);

  // The PIN is still missing here, so userDisabled shows that the account's state is checked
  // before the PIN. The audit's author is now staff, no longer Cashier.
  send("staff.user_disabled", {{"user_id", "U-1"}}, "U-1");
  r = unlock("2468");
  EXPECT_EQ(r.failure, AuthFailure::userDisabled);
  expectAudit("device.auth_failed", "U-1", R"({"user_id":"U-1","method":"pin","reason":"user_disabled"})",
              Actor{"U-1", "staff"});
}

TEST_F(SignInTest, FiveWrongPinsLockForFifteenMinutes) {
  ASSERT_TRUE(signIn("ada@x.ng", "correct horse").session);
  // Signing out keeps the record of the password sign-in, so the unlocks that follow get as far as
  // checking the PIN.
  auth->signOut("switch");
  for (int n = 1; n <= 3; ++n) {
    AuthResult r = unlock("0000");
    EXPECT_EQ(r.failure, AuthFailure::wrongPin);
    // Five tries in all: the first failure leaves 4, the third leaves 2.
    EXPECT_EQ(r.attemptsLeft, 5 - n);
    EXPECT_EQ(r.message, "The PIN is not right. " + std::to_string(5 - n) + " attempts left before it locks.");
    expectAudit("device.auth_failed", "U-1",
                R"({"user_id":"U-1","method":"pin","reason":"wrong_pin","failures":)" + std::to_string(n) + "}", kAda);
  }
  // A witness's wrong PIN counts too.
  AuthResult fourth = confirm("0000");
  EXPECT_EQ(fourth.message, "The PIN is not right. 1 attempt left before it locks.");
  EXPECT_EQ(fourth.attemptsLeft, 1);
  EXPECT_EQ(credentialCounters(), "4|<null>");

  // The fifth failure writes a single audit, device.auth_pin_locked, in place of the usual
  // device.auth_failed.
  std::int64_t before = audits();
  AuthResult locked = unlock("1111");
  EXPECT_EQ(locked.failure, AuthFailure::pinLocked);
  EXPECT_EQ(locked.message,
            "Five wrong PINs: the PIN is locked for 15 minutes. Sign in with your password to continue now.");
  EXPECT_EQ(locked.attemptsLeft, 0);
  // The clock stands at 05:06:07.080, so 900 seconds later is 05:21:07.080, the time in the audit
  // and in the counters.
  EXPECT_EQ(locked.lockedUntil, device.clock.correctedNow() + 900s);
  EXPECT_EQ(audits(), before + 1);
  expectAudit("device.auth_pin_locked", "U-1",
              R"({"user_id":"U-1","failures":5,"locked_until":"2026-03-04T05:21:07.080Z"})", kAda);
  EXPECT_EQ(credentialCounters(), "5|2026-03-04T05:21:07.080Z");

  // During the lock even the right PIN is refused; the clock is the facility's (UTC+1 by default).
  device.clock.advance(899s);
  // One second of the lock is left. The message gives its end in local time: 05:21 UTC plus 60
  // minutes is 06:21.
  AuthResult r = unlock("2468");
  EXPECT_EQ(r.failure, AuthFailure::pinLocked);
  EXPECT_EQ(r.message,
            "The PIN is locked after five wrong attempts. Sign in with your password, or wait until 06:21.");
  expectAudit("device.auth_failed", "U-1",
              R"({"user_id":"U-1","method":"pin","reason":"pin_locked","locked_until":"2026-03-04T05:21:07.080Z"})",
              kAda);
  // An offset of minus 150 minutes turns 05:21 into 02:51; the message follows the setting at the
  // time of the attempt, while the stored lock time stays in UTC.
  send("facility.settings_changed", {{"settings", {{"utc_offset_minutes", -150}}}}, "facility");
  EXPECT_EQ(unlock("2468").message,
            "The PIN is locked after five wrong attempts. Sign in with your password, or wait until 02:51.");
  // An offset out of bounds is no offset: the clock is UTC+1 again.
  send("facility.settings_changed", {{"settings", {{"utc_offset_minutes", std::int64_t{1000000000000}}}}}, "facility");
  EXPECT_EQ(unlock("2468").message,
            "The PIN is locked after five wrong attempts. Sign in with your password, or wait until 06:21.");
  EXPECT_FALSE(auth->current());

  // A lapsed lock counts afresh.
  device.clock.advance(1s);
  // Now the clock is exactly at locked_until and the lock no longer holds. The old count of five
  // is dropped, so this failure is the first of a new count and leaves 4.
  r = unlock("0000");
  EXPECT_EQ(r.attemptsLeft, 4);
  EXPECT_EQ(credentialCounters(), "1|<null>");
  ASSERT_TRUE(confirm("2468").session);  // a witness's right PIN clears the count too
  EXPECT_EQ(credentialCounters(), "0|<null>");
  EXPECT_EQ(unlock("0000").attemptsLeft, 4);
  ASSERT_TRUE(unlock("2468").session);
  EXPECT_EQ(credentialCounters(), "0|<null>");
}

TEST_F(SignInTest, PinUnlockWorksUntilTheWindowsLastSecond) {
  ASSERT_TRUE(signIn("ada@x.ng", "correct horse").session);
  const Instant fullAt = device.clock.correctedNow();
  // Twelve hours exactly is still inside the window, and one second more, below, is outside.
  device.clock.advance(12h);
  AuthResult witness = confirm("2468");
  ASSERT_TRUE(witness.session);
  EXPECT_EQ(auth->current()->signedInAt(), fullAt);  // confirming installs nothing

  AuthResult r = unlock("2468");
  ASSERT_TRUE(r.session);
  // The unlocked session carries the time of the unlock, but the window still runs from the
  // password sign-in: a second later a PIN is refused although one was accepted just before.
  EXPECT_EQ(r.session->signedInAt(), fullAt + 12h);
  expectAudit("device.auth_unlocked", "U-1", R"({"user_id":"U-1","method":"pin","switched_from":"U-1"})", kAda);
  // Only Ada has a row, so the comparison needs no WHERE and yields 1 when her last_seen_at moved
  // to the unlock, 05:06:07.080 plus 12 hours.
  EXPECT_EQ(device.scalar("SELECT last_seen_at = '2026-03-04T17:06:07.080Z' FROM device_sessions"), 1);

  device.clock.advance(1s);
  EXPECT_EQ(unlock("2468").failure, AuthFailure::fullSignInRequired);
  EXPECT_EQ(confirm("2468").failure, AuthFailure::fullSignInRequired);
}

TEST_F(SignInTest, RecentUsersAreTheFourLastSeenWithinTheWindow) {
  for (int i = 2; i <= 7; ++i) {
    std::string id = "U-" + std::to_string(i);
    addStaff(id, "Staff " + std::to_string(i), id + "@x.ng");
    send("staff.credentials_changed", {{"user_id", id}, {"password_hash", kPassword}}, id);
  }
  ASSERT_TRUE(signIn("ada@x.ng", "correct horse").session);
  device.clock.advance(13h);  // U-1's full sign-in is now out of the window
  for (int i = 2; i <= 7; ++i) {
    // One minute apart, from 18:07:07.080 for U-2 to 18:12:07.080 for U-7, so no two users tie in
    // the order.
    device.clock.advance(1min);
    ASSERT_TRUE(signIn("U-" + std::to_string(i) + "@x.ng", "correct horse").session);
  }
  // A disabled user must drop out of the list, and a renamed one must appear under the current
  // name, so the list cannot rest on what was known at sign-in.
  send("staff.user_disabled", {{"user_id", "U-6"}}, "U-6");
  send("staff.user_upserted", {{"user_id", "U-5"}, {"name", "Funmi"}}, "U-5");
  // Moves U-2 from the oldest of the six to the newest, which shows that last_seen_at sets the
  // order and not the sign-in time.
  device.db->exec("UPDATE device_sessions SET last_seen_at = '2026-03-04T23:59:00.000Z' WHERE user_id = 'U-2'");

  std::vector<std::string> listed;
  for (const auto& u : auth->recentUsers()) listed.push_back(u.userId + " " + u.displayName + " " + formatTime(u.lastSeen));
  // U-1 is outside the window and U-6 is disabled. Five remain, and U-3, last seen at
  // 18:08:07.080, is the one beyond the limit of four.
  EXPECT_EQ(listed, (std::vector<std::string>{
                        "U-2 Staff 2 2026-03-04T23:59:00.000Z",
                        "U-7 Staff 7 2026-03-04T18:12:07.080Z",
                        "U-5 Funmi 2026-03-04T18:10:07.080Z",
                        "U-4 Staff 4 2026-03-04T18:09:07.080Z",
                    }));
  // Listing only filters: the rows of the users left out are still there.
  EXPECT_EQ(device.scalar("SELECT COUNT(*) FROM device_sessions"), 7);
}

TEST_F(SignInTest, DisposeEndsTheStream) {
  auth->dispose();
  // After dispose the listener hears nothing more, but signing in and out still change the current
  // session.
  ASSERT_TRUE(signIn("ada@x.ng", "correct horse").session);
  EXPECT_TRUE(emitted.empty());
  auth->signOut("device");
  EXPECT_FALSE(auth->current());
  EXPECT_EQ(device.scalar("SELECT COUNT(*) FROM sqlite_master WHERE name = 'ix_device_sessions_seen'"), 1);
}

}  // namespace
}  // namespace morvanta
