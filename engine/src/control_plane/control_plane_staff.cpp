// Staff, credentials and roles.
#include <algorithm>
#include <cctype>

#include "control_plane/control_plane.h"
#include "control_plane/control_plane_rows.h"
#include "control_plane/staff_text.h"

namespace morvanta::inline control_plane {
namespace {

using staff_text::trimmed;

// readUser reads these columns by index, so both must change together. The trailing space lets a
// WHERE clause be appended directly.
constexpr const char* kUserColumns =
    "SELECT user_id, name, email, phone, mdcn_number, status, facility_ids, role_ids, updated_at FROM staff_users ";

// Phone and council number are the two nullable columns, hence optText. Facility and role ids stay
// as JSON text here and are parsed on use, as in roleIdsOf.
StaffUser readUser(const Statement& s) {
  return {s.text(0), s.text(1), s.text(2), s.optText(3), s.optText(4),
          s.text(5), s.text(6), s.text(7), s.text(8)};
}

}  // namespace

std::optional<StaffUser> ControlPlane::user(std::string_view userId) {
  return control_plane_rows::byKey(db_, kUserColumns, "WHERE user_id = ?", userId, readUser);
}

// The portal does not keep addresses unique. Several rows for one address
// resolve to the one active row among them; with none or several active, the
// address is taken as unknown rather than guessed at.
std::optional<StaffUser> ControlPlane::userByEmail(std::string_view address) {
  const std::string email = staff_text::emailKey(address);
  // Staff without an address are stored with an empty one, so a search for an empty key could
  // match such a row.
  if (email.empty()) return std::nullopt;
  Statement s = db_.prepare(std::string(kUserColumns) + "WHERE email = ?");
  s.bind(1, email);
  std::vector<StaffUser> rows = control_plane_rows::all(std::move(s), readUser);
  // A single match is returned whatever its status, so the caller may receive a disabled user and
  // has to look at the status.
  if (rows.size() == 1) return rows.front();
  std::optional<StaffUser> active;
  for (auto& row : rows) {
    if (row.status != "active") continue;
    // A second active row makes the address ambiguous, so the search ends with no user rather than
    // with the first one found.
    if (active) return std::nullopt;
    active = std::move(row);
  }
  return active;
}

// The row is returned as stored. Whether the previous password has run out or a PIN lock is still
// in force is not worked out here; the caller has to compare the times.
std::optional<StaffCredential> ControlPlane::credentials(std::string_view userId) {
  Statement s = db_.prepare(
      "SELECT user_id, password_hash, previous_password_hash, previous_valid_until, pin_hash, changed_at, "
      "pin_failures, pin_locked_until FROM staff_credentials WHERE user_id = ?");
  s.bind(1, userId);
  if (!s.step()) return std::nullopt;
  return StaffCredential{s.text(0),  s.text(1),  s.optText(2), s.optText(3),
                         s.optText(4), s.text(5), s.int64(6),   s.optText(7)};
}

std::vector<std::string> ControlPlane::roleIdsOf(const StaffUser& user) const { return list(user.roleIds); }

// Retired roles are left out by the query, and an id without a row is passed over without an
// error, so the result can be shorter than the user's list.
std::vector<StaffRole> ControlPlane::rolesOf(const StaffUser& user) {
  std::vector<StaffRole> out;
  const std::vector<std::string> ids = roleIdsOf(user);
  if (ids.empty()) return out;
  // One query over the listed ids, then the user's own order.
  Statement s = db_.prepare(
      "SELECT role_id, name, permissions, is_system, retired FROM roles "
      "WHERE retired = 0 AND role_id IN (SELECT value FROM json_each(?))");
  // The stored JSON text is bound as it is and json_each unpacks it, so the query needs one
  // parameter however many ids there are.
  s.bind(1, user.roleIds);
  std::map<std::string, StaffRole> found;
  while (s.step()) found[s.text(0)] = StaffRole{s.text(0), s.text(1), s.text(2), s.int64(3) != 0, s.int64(4) != 0};
  // The map is sorted by id, so the walk over `ids` restores the user's order. An id listed twice
  // yields its role twice.
  for (const auto& id : ids) {
    if (auto it = found.find(id); it != found.end()) out.push_back(it->second);
  }
  return out;
}

// The union keeps the order of first appearance: roles with [a, b] and [b, c] give a, b, c.
// Retired roles add nothing, since rolesOf drops them.
std::vector<std::string> ControlPlane::permissionsOf(const StaffUser& user) {
  std::vector<std::string> out;
  for (const auto& role : rolesOf(user)) {
    for (auto& key : list(role.permissions)) {
      if (std::find(out.begin(), out.end(), key) == out.end()) out.push_back(std::move(key));
    }
  }
  return out;
}

// Unlike rolesOf, this also returns a retired role, with its flag set.
std::optional<StaffRole> ControlPlane::role(std::string_view roleId) {
  Statement s = db_.prepare("SELECT role_id, name, permissions, is_system, retired FROM roles WHERE role_id = ?");
  s.bind(1, roleId);
  if (!s.step()) return std::nullopt;
  return StaffRole{s.text(0), s.text(1), s.text(2), s.int64(3) != 0, s.int64(4) != 0};
}

// There is no filter on status, so disabled users are in the map too. A placeholder row from
// userDisabled appears with an empty name.
std::map<std::string, std::string> ControlPlane::namesByUserId() {
  std::map<std::string, std::string> out;
  Statement s = db_.prepare("SELECT user_id, name FROM staff_users");
  while (s.step()) out[s.text(0)] = s.text(1);
  return out;
}

std::vector<StaffUser> ControlPlane::activeStaff() {
  return control_plane_rows::all(db_.prepare(std::string(kUserColumns) + "WHERE status = 'active' ORDER BY name"),
                                 readUser);
}

// Reduces a number typed with or without its prefix to one form: " MDCN/ 4521 " and "4521" both
// give "4521". Absent or blank text gives no value.
std::optional<std::string> ControlPlane::councilNumber(const std::optional<std::string>& text) {
  std::string s = trimmed(text.value_or(""));
  // The upper-case copy serves only to find the prefix. The result is cut from the original text,
  // so its letter case is kept: "mdcn-ab12" gives "ab12". The conversion goes byte by byte, so the
  // offset 4 fits both strings.
  std::string upper = s;
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
  if (upper.starts_with("MDCN")) {
    std::string_view rest = std::string_view(s).substr(4);
    // Only separators directly after the prefix are dropped; a later one belongs to the number, so
    // "MDCN: R/123" gives "R/123".
    while (!rest.empty() && (std::isspace(static_cast<unsigned char>(rest.front())) != 0 || rest.front() == '/' ||
                             rest.front() == ':' || rest.front() == '-')) {
      rest.remove_prefix(1);
    }
    s = trimmed(rest);
  }
  // A prefix with nothing after it, such as "MDCN/", also ends here as no number.
  if (s.empty()) return std::nullopt;
  return s;
}

}  // namespace morvanta::control_plane
