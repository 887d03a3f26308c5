/*
 * Runs permission keys against a session's roles and a device's capability set, and checks which
 * of the two refuses. The roles are judged first: a key they lack is refused as role even when the
 * device could not serve it either, and only a held key goes on to the device check.
 */
#include "auth/effective_permissions.h"

#include <gtest/gtest.h>

#include "clock/clock.h"

namespace morvanta {
namespace {

using C = Capability;
using R = DenialReason;

Session session(Session::Keys keys, std::vector<std::string> roles = {"Pharmacist"}) {
  return Session("U-1", "Ada Obi", std::move(roles), std::move(keys), parseTime("2026-03-04T08:00:00.000Z"));
}

// Both sides of a comparison pass through this, so a failed case prints words and an allowed case,
// which has no reason, compares like a refusal.
std::string reasonText(std::optional<DenialReason> reason) {
  if (!reason) return "allowed";
  return *reason == R::role ? "role" : "device";
}

TEST(EffectivePermissions, RoleFirstThenDevice) {
  Session staff = session({"pharmacy.*", "theatre.book", "staff.attendance.record", "equipment.manage",
                           "billing.receipt.issue", "registers.view", "stock.batch.*", "lab.*.view"});
  struct Case {
    const char* key;
    CapabilitySet device;
    std::optional<DenialReason> reason;
  };
  // pharmacy.* holds pharmacy.stock.view, so on a ward device only the capability is missing:
  // device. theatre.list.view on a theatre device gives role, because the session holds
  // theatre.book and no theatre wildcard. Attendance is refused with telemedicine alone and passes
  // once finance is added, so one suitable capability is enough. equipment.manage passes with
  // none.
  std::vector<Case> cases = {
      {"pharmacy.stock.view", {C::ward}, R::device},
      {"pharmacy.stock.view", {C::pharmacy}, std::nullopt},
      {"pharmacy", {C::pharmacy}, std::nullopt},  // the module's own key is in its wildcard
      {"pharmacy.stock.view", {}, R::device},
      {"theatre.book", {C::ward}, std::nullopt},
      {"theatre.book", {C::lab}, R::device},
      {"theatre.list.view", {C::theatre}, R::role},
      {"staff.attendance.record", {C::telemedicine}, R::device},
      {"staff.attendance.record", {C::telemedicine, C::finance}, std::nullopt},
      {"equipment.manage", {}, std::nullopt},
      {"billing.receipt.issue", {C::pharmacy}, R::device},
      {"billing.receipt.issue", {C::reception, C::lab}, std::nullopt},
      {"billing.receipt.void", {C::reception}, R::role},
      {"registers.view", {C::telemedicine}, R::device},
      {"registers.view", {C::reception}, std::nullopt},
      {"lab.result.verify", {C::telemedicine}, R::role},  // refused on both counts: role
      {"stock.batch.view", {C::pharmacy}, R::role},       // only "<module>.*" is a wildcard
      {"lab.result.view", {C::lab}, R::role},
  };
  for (const Case& c : cases) {
    EffectivePermissions permissions = EffectivePermissions::forSession(staff, c.device);
    EXPECT_EQ(reasonText(permissions.denialReason(c.key)), reasonText(c.reason)) << c.key << " on " << c.device.toString();
    EXPECT_EQ(permissions.allows(c.key), !c.reason) << c.key;
    // permission() carries the same decision in an object of its own, so it must agree with
    // allows() for the same key.
    EXPECT_EQ(permissions.permission().allows(Permission(c.key)), !c.reason) << c.key;
  }
}

TEST(EffectivePermissions, NobodySignedInIsRefusedEverythingForTheRole) {
  EffectivePermissions none = EffectivePermissions::none();
  EXPECT_FALSE(none.session().has_value());
  EXPECT_TRUE(none.permission().keys().empty());
  EXPECT_EQ(none.permission().capabilities(), CapabilitySet::none());
  // equipment.manage passed above on a device without capabilities, so its refusal here comes from
  // the missing roles.
  for (const char* key : {"equipment.manage", "pharmacy.stock.view", ""}) {
    EXPECT_FALSE(none.allows(key)) << key;
    EXPECT_EQ(none.denialReason(key), R::role) << key;
  }
}

TEST(Session, ActsUnderTheFirstRoleOrAsStaff) {
  EXPECT_EQ(session({}, {"Pharmacist", "Cashier"}).actor(), (Actor{"U-1", "Pharmacist"}));
  EXPECT_EQ(session({}, {}).actor(), (Actor{"U-1", "staff"}));
  EffectivePermissions permissions = EffectivePermissions::forSession(session({"equipment.manage"}), {C::admin});
  EXPECT_EQ(permissions.session()->displayName(), "Ada Obi");
  EXPECT_EQ(permissions.permission().capabilities(), (CapabilitySet{C::admin}));
}

}  // namespace
}  // namespace morvanta
