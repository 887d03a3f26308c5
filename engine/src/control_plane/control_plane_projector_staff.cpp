// Staff users, credentials and roles.
#include <chrono>

#include "clock/clock.h"
#include "control_plane/staff_text.h"
#include "core/json.h"
#include "control_plane/control_plane_projector.h"
#include "control_plane/control_plane_projector_branches.h"
#include "control_plane/control_plane_upsert.h"

namespace morvanta::inline control_plane::control_plane_branches {
namespace {

using P = ControlPlaneProjector;
using staff_text::trimmed;

// An empty list becomes "[]", so the not-null list columns get valid JSON that can be parsed on
// reading.
std::string jsonList(const std::vector<std::string>& items) { return dumpJson(Json(items)); }

// A `name` wins outright. Otherwise surname comes first, then other names: "Bello" and "Ada Grace"
// give "Bello Ada Grace". With none of the three the result is an empty string.
std::string displayName(const Json& payload) {
  if (auto name = P::text(payload, "name")) return *name;
  std::string joined;
  for (const char* key : {"surname", "other_names"}) {
    if (auto part = P::text(payload, key)) joined += (joined.empty() ? "" : " ") + *part;
  }
  return trimmed(joined);
}

// Where device-local PIN counters wait out a rebuild. A temporary table: it
// never reaches the file and goes with the connection.
constexpr const char* kKeptCounters = "temp.kept_pin_counters";

}  // namespace

// The address is stored in the form emailKey gives it. ControlPlane::userByEmail puts its argument
// through the same function and compares for equality, so a change to one side without the other
// would break the lookup.
void userUpserted(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  upsert(db, "staff_users", P::id(e, "user_id"), displayName(p),
         staff_text::emailKey(P::text(p, "email").value_or("")), P::text(p, "phone"), P::text(p, "mdcn_number"),
         P::text(p, "status").value_or("active"),
         jsonList(P::stringList(p, "facility_ids", "facilities")), jsonList(P::stringList(p, "role_ids", "roles")),
         P::timeOf(e));
}

// This handler does not use upsert, because replacing the row whole would wipe the device's own
// PIN counters and the previous password. It updates only the columns that the event really
// changes.
void credentialsChanged(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  const std::string userId = P::id(e, "user_id");
  const std::string at = P::timeOf(e);
  const std::optional<std::string> password = P::text(p, "password_hash");
  // `pin` is empty both when the key is absent and when it is null. This flag tells them apart:
  // absent keeps the stored PIN, null removes it.
  const bool pinGiven = p.is_object() && p.contains("pin_hash");
  const std::optional<std::string> pin = P::text(p, "pin_hash");

  Statement stored = db.prepare("SELECT password_hash, pin_hash FROM staff_credentials WHERE user_id = ?");
  stored.bind(1, userId);
  // First credentials for this user: there is no earlier password to keep and the counters start
  // clear. A missing password hash is stored as an empty string because the column may not be
  // null.
  if (!stored.step()) {
    stored.reset();
    db.prepare(
          "INSERT INTO staff_credentials (user_id, password_hash, previous_password_hash, previous_valid_until, "
          "pin_hash, changed_at, pin_failures, pin_locked_until) VALUES (?, ?, NULL, NULL, ?, ?, 0, NULL)")
        .bindAll(userId, password.value_or(""), pin, at)
        .run();
    return;
  }
  const std::string storedPassword = stored.text(0);
  const std::optional<std::string> storedPin = stored.optText(1);
  stored.reset();

  // The time moves with each event for an existing row, even when both hashes are the same as
  // before.
  db.prepare("UPDATE staff_credentials SET changed_at = ? WHERE user_id = ?").bindAll(at, userId).run();
  // An event that repeats the stored hash must not enter here: it would copy the current password
  // over the previous one and start its day of grace again.
  if (password && *password != storedPassword) {
    std::optional<std::string> previous, validUntil;
    if (!storedPassword.empty()) {
      previous = storedPassword;
      // The old password stays valid for 86400 seconds, one day, counted from the event's time and
      // not from the device's clock. A change at 08:00 on 1 March gives 08:00 on 2 March, and a
      // replay of the event gives the same.
      validUntil = formatTime(parseTime(at) + std::chrono::seconds(86400));
    }
    db.prepare(
          "UPDATE staff_credentials SET password_hash = ?, previous_password_hash = ?, previous_valid_until = ? "
          "WHERE user_id = ?")
        .bindAll(*password, previous, validUntil, userId)
        .run();
  }
  // Only a different PIN clears the failures and the lock. An event that repeats the same PIN
  // leaves both, so it cannot lift a lock.
  if (pinGiven && pin != storedPin) {
    db.prepare(
          "UPDATE staff_credentials SET pin_hash = ?, pin_failures = 0, pin_locked_until = NULL WHERE user_id = ?")
        .bindAll(pin, userId)
        .run();
  }
}

// Only the status and the time change; name, roles and facilities stay in the row.
void userDisabled(EngineDatabase& db, const EventEnvelope& e) {
  const std::string userId = P::id(e, "user_id");
  const std::string at = P::timeOf(e);
  db.prepare("UPDATE staff_users SET status = 'disabled', updated_at = ? WHERE user_id = ?")
      .bindAll(at, userId)
      .run();
  // SQLite counts the rows the WHERE matched, even if the status was already disabled, so zero
  // means the user is unknown. A bare disabled row is then inserted, to be filled by a later
  // userUpserted.
  if (db.changes() > 0) return;
  db.prepare(
        "INSERT INTO staff_users (user_id, name, email, phone, mdcn_number, status, facility_ids, role_ids, "
        "updated_at) VALUES (?, '', '', NULL, NULL, 'disabled', '[]', '[]', ?)")
      .bindAll(userId, at)
      .run();
}

// The roles table has no time column, so nothing here can tell an older event from a newer one. An
// event without `retired` stores the role as not retired.
void roleUpserted(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  upsert(db, "roles", P::id(e, "role_id"), P::text(p, "name").value_or(""), jsonList(P::stringList(p, "permissions")),
         P::boolean(p, "is_system").value_or(false), P::boolean(p, "retired").value_or(false));
}

// Works like userDisabled: a role not yet known gets a placeholder row, retired and with no
// permissions, so the retirement is not lost.
void roleRetired(EngineDatabase& db, const EventEnvelope& e) {
  const std::string roleId = P::id(e, "role_id");
  db.prepare("UPDATE roles SET retired = 1 WHERE role_id = ?").bind(1, roleId).run();
  if (db.changes() > 0) return;
  db.prepare("INSERT INTO roles (role_id, name, permissions, is_system, retired) VALUES (?, '', '[]', 0, 1)")
      .bind(1, roleId)
      .run();
}

// A rebuild empties staff_credentials, but the PIN counters never travel as
// events: without this an active PIN lock would end at the next rebuild.
void keepPinCounters(EngineDatabase& db) {
  // This has to run before the rebuild empties staff_credentials. The table lasts as long as the
  // connection, so a second rebuild finds it already there.
  db.exec(std::string("CREATE TABLE IF NOT EXISTS ") + kKeptCounters +
          " (user_id TEXT PRIMARY KEY, pin_hash TEXT, pin_failures INTEGER NOT NULL, pin_locked_until TEXT)");
  // Rows left from an earlier run would clash with the primary key in the insert below.
  db.exec(std::string("DELETE FROM ") + kKeptCounters);
  // Only rows with a failure count or a lock are copied, as the others have nothing to restore.
  // The PIN hash goes along so that restorePinCounters can compare it.
  db.exec(std::string("INSERT INTO ") + kKeptCounters +
          " SELECT user_id, pin_hash, pin_failures, pin_locked_until FROM main.staff_credentials"
          " WHERE pin_failures <> 0 OR pin_locked_until IS NOT NULL");
}

// The counters go back only where the replay ended with the same PIN: they
// count wrong tries at that PIN.
void restorePinCounters(EngineDatabase& db) {
  // IS also matches null with null, which = would not, so counters on a row without a PIN return
  // too. A user whom the replay did not bring back has no row to match and is passed over.
  db.exec(std::string("UPDATE main.staff_credentials SET pin_failures = k.pin_failures, pin_locked_until = "
                      "k.pin_locked_until FROM ") +
          kKeptCounters + " AS k WHERE k.user_id = staff_credentials.user_id AND k.pin_hash IS staff_credentials.pin_hash");
  db.exec(std::string("DELETE FROM ") + kKeptCounters);
}

}  // namespace morvanta::control_plane::control_plane_branches
