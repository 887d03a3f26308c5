/*
 * Checks the shell's navigation rules as plain values, with no window: the module table, the
 * sidebar a permission set gives, the route stack, the target of a dashboard drill, and the title,
 * greeting and placeholder texts. One helper turns permission keys into effective permissions,
 * another flattens sidebar entries into strings so that a whole sidebar is compared at once. A
 * ShellNavigation keeps its state from call to call, so the order of the open calls within a test
 * is part of what is checked. The last test holds the demo roles' grants against the keys of the
 * module table.
 */
#include <gtest/gtest.h>

#include <set>

#include "navigation/shell_modules.h"
#include "clock/clock.h"
#include "dev_cloud.h"

namespace morvanta {
namespace {

// The session gets the same ten capabilities whatever the keys, so two calls differ by their
// permission keys alone. The keys are moved into the session, and the permissions are then worked
// out from that session.
EffectivePermissions allowingEverywhere(Session::Keys keys) {
  Session session("u1", "Amara Okafor", {"Nurse"}, std::move(keys), Instant{});
  CapabilitySet all = CapabilitySet::fromNames(
      {"reception", "consulting", "lab", "radiology", "pharmacy", "ward", "theatre", "finance", "admin", "telemedicine"});
  return EffectivePermissions::forSession(session, all);
}

// Keeps the sidebar's order, indents a child by two spaces and marks the selected entry with " *",
// so a selected child reads "  Patient Queue *". One vector comparison thus checks presence,
// order, nesting and selection.
std::vector<std::string> labels(const std::vector<SidebarEntry>& entries) {
  std::vector<std::string> out;
  for (const SidebarEntry& e : entries) out.push_back((e.child ? "  " : "") + e.module->label + (e.selected ? " *" : ""));
  return out;
}

TEST(ShellModules, TheTable) {
  // 27 modules less 24 top-level ones leaves three children. The flat list puts children right
  // behind their parent: reception is at 1, registerPatient at 2, and appointments follows only at
  // 4.
  EXPECT_EQ(topLevelModules().size(), 24u);
  ASSERT_EQ(allShellModules().size(), 27u);
  EXPECT_EQ(allShellModules()[1]->id, ModuleId::reception);
  EXPECT_EQ(allShellModules()[2]->id, ModuleId::registerPatient);
  EXPECT_EQ(allShellModules()[4]->id, ModuleId::appointments);
  EXPECT_EQ(allShellModules()[26]->id, ModuleId::system);
  // The loop counts on the enumerators running without a gap from 0 to system. A module added
  // after system would not be visited, so the bound has to move with the enum's last value.
  for (int i = 0; i <= static_cast<int>(ModuleId::system); ++i) {
    auto id = static_cast<ModuleId>(i);
    EXPECT_EQ(moduleById(id).id, id);
  }
  EXPECT_EQ(nameOf(ModuleId::registerPatient), "registerPatient");
  // Addresses are compared, not contents: parentOf() must point at the very entry that
  // moduleById() refers to, and a top-level module has a null parent.
  EXPECT_EQ(parentOf(ModuleId::patientQueue), &moduleById(ModuleId::reception));
  EXPECT_EQ(parentOf(ModuleId::patients), nullptr);
}

TEST(ShellModules, SidebarByPermission) {
  // A new navigation already has Dashboard selected, without any open().
  ShellNavigation nav;
  EXPECT_EQ(labels(nav.sidebar(EffectivePermissions::none())),
            (std::vector<std::string>{"Dashboard *", "System / Devices"}));
  // Capabilities without a permission key add nothing: the result is the same as for no
  // permissions at all.
  EXPECT_EQ(labels(nav.sidebar(allowingEverywhere({}))), (std::vector<std::string>{"Dashboard *", "System / Devices"}));

  auto registerOnly = allowingEverywhere({"patients.register"});
  // The key belongs to the child Register Patient, yet it is the parent that appears, because the
  // group is still collapsed. Opening Reception expands it and brings the child's line.
  EXPECT_EQ(labels(nav.sidebar(registerOnly)),
            (std::vector<std::string>{"Dashboard *", "Reception", "System / Devices"}));
  nav.open(ModuleId::reception);
  EXPECT_EQ(labels(nav.sidebar(registerOnly)),
            (std::vector<std::string>{"Dashboard", "Reception *", "  Register Patient", "System / Devices"}));

  // A module wildcard grants the keys of its module.
  auto staff = allowingEverywhere({"staff.*"});
  // One wildcard has to bring both entries looked up here. They are searched for singly, so the
  // rest of the list may change without failing this test.
  auto entries = labels(nav.sidebar(staff));
  EXPECT_NE(std::find(entries.begin(), entries.end(), "Staff & Attendance"), entries.end());
  EXPECT_NE(std::find(entries.begin(), entries.end(), "Incidents"), entries.end());
}

TEST(ShellModules, SelectionFollowsTheGroup) {
  auto perms = allowingEverywhere({"reception.queue.view", "patients.search", "laboratory.worklist.view"});
  ShellNavigation nav;
  // open() answers with the title of the page it put up, and with nullopt when it only folded or
  // unfolded a group.
  EXPECT_EQ(nav.open(ModuleId::reception), "Reception");  // expands and opens
  EXPECT_EQ(nav.open(ModuleId::patientQueue), "Patient Queue");
  EXPECT_EQ(labels(nav.sidebar(perms)),
            (std::vector<std::string>{"Dashboard", "Reception", "  Patient Queue *", "Patients", "Laboratory",
                                      "System / Devices"}));
  // Activating the parent while a child is shown only collapses the group.
  EXPECT_EQ(nav.open(ModuleId::reception), std::nullopt);
  EXPECT_EQ(nav.current(), ModuleId::patientQueue);
  EXPECT_EQ(nav.top().name, "patientQueue");
  // With the child folded away the mark moves up to Reception, although current() is still
  // patientQueue: the sidebar marks the nearest visible entry, not the current module as such.
  EXPECT_EQ(labels(nav.sidebar(perms)),
            (std::vector<std::string>{"Dashboard", "Reception *", "Patients", "Laboratory", "System / Devices"}));
  // Patient Queue is still the current module, so this call toggles the group again instead of
  // navigating to Reception's own page.
  EXPECT_EQ(nav.open(ModuleId::reception), std::nullopt);  // and expands it again
  EXPECT_EQ(nav.expanded().count(ModuleId::reception), 1u);
}

TEST(ShellModules, NavigationStack) {
  ShellNavigation nav;
  nav.open(ModuleId::patients);
  // A profile is pushed over the page shown, giving the stack "patients", "patient:P1".
  nav.openPatient("P1");
  EXPECT_EQ(nav.stack().size(), 2u);
  EXPECT_EQ(nav.top().name, "patient:P1");
  // Opening the module shown resets its stack.
  EXPECT_EQ(nav.open(ModuleId::patients), "Patients");
  ASSERT_EQ(nav.stack().size(), 1u);
  EXPECT_EQ(nav.top().name, "patients");

  // A profile opened over the worklist makes Patients current; back shows the worklist.
  nav.open(ModuleId::laboratory);
  EXPECT_EQ(nav.openPatient("P2"), "Patient Profile");
  EXPECT_EQ(nav.current(), ModuleId::patients);
  EXPECT_TRUE(nav.back());
  EXPECT_EQ(nav.top().name, "laboratory");
  // back() removes the top route but does not restore the earlier module: the worklist is shown
  // while Patients stays current.
  EXPECT_EQ(nav.current(), ModuleId::patients);
  // With a single route left there is nothing to go back to, and the answer is false.
  EXPECT_FALSE(nav.back());

  // With true the profile replaces the stack instead of being pushed, so one route remains and not
  // two.
  nav.openPatient("P3", true);
  ASSERT_EQ(nav.stack().size(), 1u);
  EXPECT_EQ(nav.top().name, "patient:P3");

  EXPECT_EQ(nav.openConsultation("V1"), "Consultation");
  EXPECT_EQ(nav.current(), ModuleId::consulting);
  EXPECT_EQ(nav.top().name, "consultation:V1");

  EXPECT_EQ(nav.openBilling("P4"), "Billing / Cashier");
  ASSERT_EQ(nav.stack().size(), 2u);
  EXPECT_EQ(nav.stack()[0].name, "billing");
  EXPECT_EQ(nav.stack()[1].name, "billing:payments");
  // For a given patient the payments page is already a route of its own on the stack, so nothing
  // is left waiting to be taken.
  EXPECT_EQ(nav.takeBillingPage(), std::nullopt);
  // Without a patient the wanted page waits as a value for the billing screen. Taking it clears
  // it, so a later visit does not jump to payments again.
  nav.openBilling(std::nullopt);
  EXPECT_EQ(nav.takeBillingPage(), BillingPage::payments);
  EXPECT_EQ(nav.takeBillingPage(), std::nullopt);  // taken once

  EXPECT_EQ(nav.bookFor("P5"), "Appointments");
  // The whole route is compared, which shows that the patient's id travels with the appointments
  // route.
  EXPECT_EQ(nav.top(), (ShellRoute{"appointments", ModuleId::appointments, "P5"}));
  nav.openLab(LabTab::critical);
  EXPECT_EQ(nav.current(), ModuleId::laboratory);
  EXPECT_EQ(nav.takeLabTab(), LabTab::critical);
  nav.openRadiology();
  // Called without an argument, openRadiology() leaves the critical tab to be taken.
  EXPECT_EQ(nav.takeRadiologyTab(), RadiologyTab::critical);
}

TEST(ShellModules, DrillTargets) {
  using K = DrillTarget::Kind;
  // Holds the key that opens each module drilled to below. Maternity opens by
  // "wards.maternal.record", a key under the wards prefix, so the prefix does not tell which
  // module a key opens.
  auto lab =
      allowingEverywhere({"laboratory.worklist.view", "registers.view", "wards.board.view", "radiology.worklist.view",
                          "wards.maternal.record"});
  auto none = allowingEverywhere({});
  EXPECT_EQ(drillTargetFor("kpi.lab", lab).kind, K::openLab);
  EXPECT_EQ(drillTargetFor("kpi.lab", lab).labTab, LabTab::released);
  EXPECT_EQ(drillTargetFor("lab.critical", lab).labTab, LabTab::critical);
  EXPECT_EQ(drillTargetFor("registers.idsr", lab).kind, K::openRegisters);
  EXPECT_EQ(drillTargetFor("wards.overdue", lab).kind, K::openWards);
  EXPECT_EQ(drillTargetFor("radiology.critical", lab).kind, K::openRadiology);
  EXPECT_EQ(drillTargetFor("maternity.labour", lab).kind, K::openMaternity);
  // The same figures without the keys fall back to a drill-down page, so a figure still leads
  // somewhere for a role that may not open the module.
  for (const char* key :
       {"kpi.lab", "lab.critical", "registers.idsr", "wards.overdue", "radiology.critical", "maternity.labour"}) {
    EXPECT_EQ(drillTargetFor(key, none).kind, K::drillPage) << key;
  }
  // This figure goes to its page even for the wide permission set.
  EXPECT_EQ(drillTargetFor("kpi.visits", lab).kind, K::drillPage);
}

TEST(ShellModules, TitlesGreetingsAndPlaceholders) {
  // A blank short name, empty or only spaces, gives way to the product's name; any other is
  // trimmed first.
  EXPECT_EQ(windowTitle("", "Starting"), "Morvanta HIS | Starting");
  EXPECT_EQ(windowTitle("   ", "Dashboard"), "Morvanta HIS | Dashboard");
  EXPECT_EQ(windowTitle(" LSH ", "Patients"), "LSH HIS | Patients");

  // 10:30 UTC is 11:30 in Lagos (morning) and 15:30 at UTC+5 (afternoon).
  Instant t = parseTime("2026-03-07T10:30:00Z");
  EXPECT_EQ(greetingFor(t, 60, " Amara "), "Good morning, Amara");
  EXPECT_EQ(greetingFor(t, 300, ""), "Good afternoon");
  // These lines pin the boundaries, with the offset in minutes: 11:00 plus 60 is 12:00, the first
  // minute of the afternoon; 15:59 gives 16:59, still afternoon; 16:00 gives 17:00, evening. A
  // blank name drops the comma too.
  EXPECT_EQ(greetingFor(parseTime("2026-03-07T11:00:00Z"), 60, "Amara"), "Good afternoon, Amara");
  EXPECT_EQ(greetingFor(parseTime("2026-03-07T15:59:00Z"), 60, "  "), "Good afternoon");
  EXPECT_EQ(greetingFor(parseTime("2026-03-07T16:00:00Z"), 60, "B"), "Good evening, B");
  EXPECT_EQ(greetingFor(parseTime("2026-03-07T23:30:00Z"), 60, "B"), "Good morning, B");  // next day, 00:30
  EXPECT_EQ(greetingFor(parseTime("2026-03-07T00:30:00Z"), -60, "B"), "Good evening, B");  // 23:30 the day before

  EXPECT_EQ(placeholderText(moduleById(ModuleId::administration)),
            "Administration arrives in Phase 2 (Clinical and revenue spine). Until then the paper process stays in "
            "place; nothing here is lost.");
  // A module without a phase to announce gets the general sentence instead of one naming a phase.
  EXPECT_EQ(placeholderText(moduleById(ModuleId::system)), "This screen is not available yet.");
  // A number that belongs to no phase gives nullopt, not an empty name.
  EXPECT_EQ(phaseName(9), std::nullopt);
}

// Every key the demo facility's roles grant names keys of the module table,
// so each role sees the modules it is for: the Administrator, Administration.
// A step's own key ("laboratory.result.critical_ack" for a radiologist) is
// of a module's area without opening that module.
TEST(ShellModules, TheDemoRolesGrantKeysOfTheModuleTable) {
  std::vector<std::string> tableKeys;
  for (const ShellModule* m : allShellModules()) tableKeys.insert(tableKeys.end(), m->permissions.begin(), m->permissions.end());
  // The exceptions: keys that guard a step within a page and open no module. A role key found
  // neither here nor in the table fails the test, so a misspelt grant is caught.
  const std::set<std::string> stepKeys = {
      "laboratory.result.critical_ack", "consulting.vitals.record", "reception.triage.record",
      "patients.summary.view",          "communications.view",      "communications.send",
      "wards.admit",                    "wards.discharge",          "wards.nursing.record",
      "wards.drug_chart.administer",    "theatre.nursing.record",   "theatre.note.write",
      "registers.birth.record",         "registers.submit",         "pharmacy.stock.receive",
      "pharmacy.count.perform",         "finance.cash.lodge",       "billing.statement.view"};
  for (const devcloud::DevCloud::DemoRole& role : devcloud::DevCloud::demoRoles()) {
    for (const std::string& key : role.permissions) {
      const bool wildcard = key.ends_with(".*");
      // Cutting only the star keeps the dot, so "billing.*" matches keys under "billing." and not
      // a module whose name merely begins the same way. For a plain key this value is not read.
      const std::string module = key.substr(0, key.size() - 1);  // "billing." of "billing.*"
      // A wildcard passes as soon as one table key lies under it; a plain key must be equal to
      // one.
      const bool named = std::any_of(tableKeys.begin(), tableKeys.end(), [&](const std::string& k) {
        return wildcard ? k.starts_with(module) : k == key;
      });
      EXPECT_TRUE(named || stepKeys.contains(key)) << role.name << ": " << key;
    }
  }
  const auto& roles = devcloud::DevCloud::demoRoles();
  // The first role is used as the Administrator below, so the test stops here if the order of the
  // roles changes.
  ASSERT_EQ(roles.front().name, "Administrator");
  ShellNavigation nav;
  std::vector<std::string> seen =
      labels(nav.sidebar(allowingEverywhere({roles.front().permissions.begin(), roles.front().permissions.end()})));
  EXPECT_NE(std::find(seen.begin(), seen.end(), "Administration"), seen.end());
}

}  // namespace
}  // namespace morvanta
