// The finance desk: the portal names the finance staff, the approval rules
// and the petty-cash custodian; expenses are raised, decided and withdrawn on
// any finance device and paid on the one that raised them; the float is
// issued and spent anywhere, retired on the hub, and each top-up paid in
// where its retirement raised it. Some writes are refused (an approver of too
// low a level, the raiser deciding, a member not on the device yet).
#include <algorithm>
#include <string>

#include "sim_sources.h"

namespace morvanta::sim {
namespace {

// Drives the finance service with random writes, some meant to be taken and some refused. A
// request moves through the device's own database: raiseExpense or a retirement creates it, decide
// or withdraw closes it while it waits, and payExpense or replenish picks it up once approved. No
// function hands anything to the next; requestsWhere finds the work by status, so a step does
// nothing until the earlier one has reached that device. The portal functions send the roles,
// members and rules that the service judges these writes against.
const std::vector<std::string> kFinanceRecorders = {"USR-FIN-CLERK", "USR-FIN-CUST", "USR-FIN-NEW"};
// USR-FIN-NEW is among both the recorders and the deciders but is not a member financeStaff sends.
// The clerk is in both lists too, so a request can meet its own raiser as decider.
const std::vector<std::string> kFinanceDeciders = {"USR-FIN-HEAD", "USR-FIN-DIR", "USR-FIN-CLERK", "USR-FIN-NEW"};
const std::vector<std::string> kExpenseAccounts = {"5400", "5410", "5430", "5450", "1000"};

Actor financeActor(const std::string& userId) { return Actor{userId, "Staff"}; }

// The condition is pasted in after an AND, so a bare OR inside it would escape the raised_at
// check. A value belongs in the ? placeholder, bound from the third argument. The fixed order by
// id lets the same draw pick the same request when a run is repeated.
std::vector<std::string> requestsWhere(SimDevice& device, const std::string& where,
                                       const std::optional<std::string>& value = std::nullopt) {
  return idsWhere(device, "SELECT request_id FROM finance_requests WHERE raised_at <> '' AND " + where +
                              " ORDER BY request_id", value);
}

bool raiseExpense(World& world, SimDevice& device, Rng& rng) {
  if (!rng.percent(50)) return false;
  // The split at 5000000 follows the larger first-level limit in financeRules: about seven amounts
  // in ten stay within it, while the rest, from 5000001 up, need the level that has no limit.
  const std::int64_t kobo = rng.percent(70) ? rng.between(1000, 5000000) : rng.between(5000001, 30000000);
  return attempt(world, [&] {
    return device.finance().raiseExpense(rng.pick(kExpenseAccounts), financeActor(rng.pick(kFinanceRecorders)), kobo,
                                         {}, rng.percent(50) ? std::optional<std::string>("Urgent") : std::nullopt,
                                         "Supplier", rng.percent(95) ? "Generator diesel" : " ");
  });
}

bool decide(World& world, SimDevice& device, Rng& rng) {
  if (!rng.percent(50)) return false;
  // Waiting is judged by this device's own rows, so a request already decided on another device
  // can still be picked here until that decision arrives.
  const std::vector<std::string> waiting = requestsWhere(device, "status = 'waiting'");
  if (waiting.empty()) return false;
  const std::string id = rng.pick(waiting);
  const bool approve = rng.percent(75);
  return attempt(world, [&] {
    // The condition reads as (approve or the 90% draw), so an approval carries the note without
    // using a draw. Only a rejection can lack it: 25% of 10%, or about one decision in forty.
    return device.finance().decide(id, financeActor(rng.pick(kFinanceDeciders)), approve,
                                   approve || rng.percent(90) ? std::optional<std::string>("Checked") : std::nullopt);
  });
}

bool withdraw(World& world, SimDevice& device, Rng& rng) {
  // Kept rare so that most waiting requests live long enough to be decided. The recorder is drawn
  // afresh, without regard to who raised the request.
  if (!rng.percent(10)) return false;
  const std::vector<std::string> waiting = requestsWhere(device, "status = 'waiting'");
  if (waiting.empty()) return false;
  const std::string id = rng.pick(waiting);
  return attempt(world, [&] { return device.finance().withdraw(id, financeActor(rng.pick(kFinanceRecorders))); });
}

bool payExpense(World& world, SimDevice& device, Rng& rng) {
  if (!rng.percent(50)) return false;
  // The device's id is bound to the placeholder, which keeps out approved expenses raised on other
  // devices.
  const std::vector<std::string> approved =
      requestsWhere(device, "status = 'approved' AND request_type = 'expense' AND raised_on_device = ?", device.id());
  if (approved.empty()) return false;
  const std::string id = rng.pick(approved);
  return attempt(world, [&] {
    return device.finance().payExpense(id, financeActor("USR-FIN-CLERK"), rng.percent(50) ? "cash" : "bank",
                                       rng.percent(50) ? std::optional<std::string>("TRF-1") : std::nullopt);
  });
}

bool issueFloat(World& world, SimDevice& device, Rng& rng) {
  if (!rng.percent(15)) return false;
  return attempt(world, [&] {
    return device.finance().issueFloat(financeActor("USR-FIN-CLERK"), rng.between(100000, 5000000),
                                       rng.percent(50) ? "cash" : "bank");
  });
}

// Nothing here looks at whether a float has been issued or what is left of it; the service has to
// judge that.
bool spend(World& world, SimDevice& device, Rng& rng) {
  if (!rng.percent(40)) return false;
  return attempt(world, [&] {
    return device.finance().spend(rng.pick(kExpenseAccounts), financeActor("USR-FIN-CUST"), rng.between(500, 400000),
                                  {}, "Cleaning materials", rng.percent(95) ? "Market" : "");
  });
}

bool retire(World& world, SimDevice& device, Rng& rng) {
  // The device test comes first, so other devices return without using a draw. The id is fixed and
  // does not follow a change of hub.
  if (device.id() != "DEV-A" || !rng.percent(25)) return false;
  const std::int64_t expected = device.finance().pettyCash().expectedKobo;
  // Six counts in ten match exactly. Others stray by up to 5000 kobo and stop at zero: with 3000
  // expected and a draw of -5000, the count is 0 and not -2000.
  const std::int64_t counted = rng.percent(60) ? expected : std::max<std::int64_t>(0, expected + rng.between(-5000, 5000));
  return attempt(world, [&] { return device.finance().retire(financeActor("USR-FIN-CUST"), counted); });
}

bool replenish(World& world, SimDevice& device, Rng& rng) {
  if (!rng.percent(50)) return false;
  const std::vector<std::string> approved = requestsWhere(
      device, "status = 'approved' AND request_type = 'petty_cash_replenishment' AND raised_on_device = ?", device.id());
  if (approved.empty()) return false;
  const std::string id = rng.pick(approved);
  return attempt(world, [&] {
    return device.finance().replenish(id, financeActor("USR-FIN-CLERK"), rng.percent(50) ? "cash" : "bank");
  });
}

// --- The portal ---

void financeStaff(World& world, Rng& rng) {
  // Sent again by financeChange, this role may switch between the single permission and the
  // wildcard, which changes what the clerk and custodian may do halfway through a run. The roles
  // go out before the members that name them.
  world.portal("role.upserted", "role", "ROLE-FIN-REC",
               {{"role_id", "ROLE-FIN-REC"}, {"name", "Accounts"},
                {"permissions", Json::array({rng.percent(50) ? "finance.expense.record" : "finance.*"})},
                {"is_system", false}});
  world.portal("role.upserted", "role", "ROLE-FIN-HEAD",
               {{"role_id", "ROLE-FIN-HEAD"}, {"name", "Head of accounts"},
                {"permissions", Json::array({"finance.expense.approve"})}, {"is_system", false}});
  world.portal("role.upserted", "role", "ROLE-FIN-DIR",
               {{"role_id", "ROLE-FIN-DIR"}, {"name", "Director"},
                {"permissions", Json::array({"finance.expense.approve", "finance.expense.record"})},
                {"is_system", false}});
  const std::vector<std::pair<std::string, std::string>> members = {
      {"USR-FIN-CLERK", "ROLE-FIN-REC"}, {"USR-FIN-CUST", "ROLE-FIN-REC"}, {"USR-FIN-HEAD", "ROLE-FIN-HEAD"},
      {"USR-FIN-DIR", "ROLE-FIN-DIR"}};
  for (const auto& [userId, roleId] : members) {
    // The name drops the eight characters of "USR-FIN-", giving "Member CLERK". An id shorter than
    // that would make substr throw.
    world.portal("staff.user_upserted", "staff", userId,
                 {{"user_id", userId}, {"name", "Member " + userId.substr(8)}, {"email", userId + "@sim.example"},
                  {"status", "active"}, {"facility_ids", Json::array({kFacility})},
                  {"role_ids", Json::array({roleId})}});
  }
}

void financeRules(World& world, Rng& rng) {
  // Lowering the first limit moves requests between levels: 3000000 kobo is within 5000000 but
  // above 2000000. The null marks the director's level as having no limit.
  const Json expense = Json::array({{{"role_id", "ROLE-FIN-HEAD"}, {"up_to_kobo", rng.percent(80) ? 5000000 : 2000000}},
                                    {{"role_id", "ROLE-FIN-DIR"}, {"up_to_kobo", nullptr}}});
  world.portal("catalog.approval_rules_set", "catalog", "approval_rules",
               {{"rules", Json::array({{{"request_type", "expense"}, {"sla_hours", 48}, {"levels", expense}},
                                       {{"request_type", "petty_cash_replenishment"},
                                        {"sla_hours", 24},
                                        {"levels", Json::array({{{"role_id", "ROLE-FIN-HEAD"}}})}}})}});
  world.portal("catalog.petty_cash_set", "catalog", "petty_cash",
               {{"custodian_user_id", "USR-FIN-CUST"}, {"imprest_kobo", 5000000}, {"active", rng.percent(95)}});
}

void financeSetUp(World& world, Rng& rng) {
  // Staff first, because the rules name roles and a custodian that financeStaff sends.
  financeStaff(world, rng);
  financeRules(world, rng);
}

void financeChange(World& world, Rng& rng) {
  // One call in twenty changes anything, split evenly, so staff and rules are each sent again
  // about once in forty calls.
  if (!rng.percent(5)) return;
  if (rng.percent(50)) {
    financeStaff(world, rng);
  } else {
    financeRules(world, rng);
  }
}

}  // namespace

std::vector<EventSource> financeSources() {
  // With a weight of 0, how often these write is set by the percent check that opens each
  // function.
  const CapabilitySet finance = {Capability::finance};
  return {
      {"expense raised", 0, finance, raiseExpense},   {"request decided", 0, finance, decide},
      {"request withdrawn", 0, finance, withdraw},    {"expense paid", 0, finance, payExpense},
      {"float issued", 0, finance, issueFloat},       {"petty cash spent", 0, finance, spend},
      {"petty cash retired", 0, finance, retire},     {"top-up paid in", 0, finance, replenish},
  };
}

std::vector<PortalSource> financePortalSources() { return {{"finance desk", 0, financeChange, financeSetUp}}; }

}  // namespace morvanta::sim
