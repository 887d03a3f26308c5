/*
 * Builds one fixed table of modules and answers from it which sidebar rows a user sees, which page
 * is on top and what the window title says. The table is built on first use and never changes, so
 * the pointers and references handed out by the lookups stay valid. ShellNavigation holds the
 * changing part: openings set the current module and either replace the page stack or push onto
 * it, while a drill-down only pushes. Some openings also leave a tab or page pending, which the
 * screen collects through the matching take method.
 */
#include "navigation/shell_modules.h"

#include <chrono>
#include <stdexcept>

namespace morvanta {

namespace {

ShellModule module(ModuleId id, const char* label, const char* icon, std::vector<std::string> permissions,
                   std::optional<int> phase, std::vector<ShellModule> children = {}) {
  return ShellModule{id, label, icon, std::move(permissions), phase, std::move(children)};
}

// Row order is sidebar order and need not follow the enum. Nesting stops at one level of children:
// allShellModules() and sidebar() do not look deeper, so moduleById() would throw for a
// grandchild.
std::vector<ShellModule> buildTable() {
  using M = ModuleId;
  // Shared by five rows, from Staff & Attendance to Complaints & suggestions, so this one key is
  // enough to show all of them.
  const std::string attendance = "staff.attendance.record";
  return {
      module(M::dashboard, "Dashboard", "dashboard", {}, std::nullopt),
      module(M::reception, "Reception", "reception", {"reception.queue.view", "reception.visit.open"}, 2,
             {module(M::registerPatient, "Register Patient", "register", {"patients.register"}, 2),
              module(M::patientQueue, "Patient Queue", "queue", {"reception.queue.view"}, 2),
              module(M::appointments, "Appointments", "calendar", {"reception.appointment.view"}, 2)}),
      module(M::patients, "Patients", "patients", {"patients.search"}, 2),
      module(M::consulting, "Consulting", "consulting", {"consulting.record.view"}, 2),
      module(M::laboratory, "Laboratory", "laboratory", {"laboratory.worklist.view"}, 3),
      module(M::radiology, "Radiology", "radiology", {"radiology.worklist.view"}, 3),
      module(M::pharmacy, "Pharmacy", "pharmacy", {"pharmacy.prescription.view", "pharmacy.stock.view"}, 3),
      module(M::wards, "Wards & Admissions", "wards", {"wards.board.view"}, 4),
      module(M::maternity, "Maternity", "maternity", {"wards.maternal.record"}, 4),
      module(M::immunisation, "Immunisation", "immunisation",
             {"immunisation.view", "immunisation.record", "immunisation.issue"}, 4),
      module(M::registers, "Registers", "registers", {"registers.view"}, 4),
      module(M::theatre, "Theatre", "theatre", {"theatre.list.view"}, 4),
      module(M::billing, "Billing / Cashier", "billing", {"billing.charge.view", "billing.receipt.issue"}, 2),
      module(M::finance, "Finance", "finance", {"finance.ledger.view"}, 2),
      module(M::expenses, "Expenses & Petty Cash", "expenses",
             {"finance.expense.record", "finance.expense.approve", "finance.pettycash.hold"}, 5),
      module(M::hmo, "HMO / NHIA", "hmo", {"hmo.enrollee.verify", "hmo.claim.prepare", "hmo.claim.reconcile"}, 5),
      module(M::staff, "Staff & Attendance", "staff", {attendance, "staff.roster.manage"}, 6),
      module(M::incidents, "Incidents", "incidents", {attendance, "staff.incidents.manage"}, 6),
      module(M::equipment, "Equipment", "equipment", {attendance, "equipment.maintain", "equipment.manage"}, 6),
      module(M::documents, "Documents", "documents", {attendance, "staff.documents.manage"}, 6),
      module(M::feedback, "Complaints & suggestions", "feedback", {attendance, "staff.feedback.manage"}, 6),
      module(M::reports, "Reports", "reports", {"reports.operational", "reports.clinical", "reports.financial"}, 2),
      module(M::administration, "Administration", "administration",
             {"administration.portal", "administration.users.manage", "administration.settings.manage",
              "administration.catalogue.manage", "administration.audit.view"},
             2),
      module(M::system, "System / Devices", "system", {}, std::nullopt),
  };
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The result is a view into the caller's text, which must outlive it. Text of nothing but blanks
// gives an empty view.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string_view nameOf(ModuleId id) {
  // Indexed by the enum's value, so the names must stand in exactly the order of ModuleId. A value
  // added to the enum needs its name at the same position here and a row in buildTable().
  static constexpr std::string_view kNames[] = {
      "dashboard", "reception", "registerPatient", "patientQueue", "appointments", "patients", "consulting",
      "laboratory", "radiology", "pharmacy", "wards", "maternity", "immunisation", "registers", "theatre",
      "billing", "finance", "expenses", "hmo", "staff", "incidents", "feedback", "documents", "equipment",
      "reports", "administration", "system"};
  return kNames[static_cast<int>(id)];
}

bool ShellModule::visibleFor(const EffectivePermissions& granted) const {
  if (permissions.empty()) return true;
  for (const std::string& key : permissions) {
    if (granted.allows(key)) return true;
  }
  // A parent also shows through its children: a user holding only "patients.register" has neither
  // of Reception's own keys, but sees Reception because Register Patient is visible.
  for (const ShellModule& child : children) {
    if (child.visibleFor(granted)) return true;
  }
  return false;
}

const std::vector<ShellModule>& topLevelModules() {
  static const std::vector<ShellModule> table = buildTable();
  return table;
}

const std::vector<const ShellModule*>& allShellModules() {
  // The pointers lead into the static table, not to copies. That is why they can be kept for the
  // life of the program.
  static const std::vector<const ShellModule*> all = [] {
    std::vector<const ShellModule*> out;
    for (const ShellModule& m : topLevelModules()) {
      out.push_back(&m);
      for (const ShellModule& child : m.children) out.push_back(&child);
    }
    return out;
  }();
  return all;
}

const ShellModule& moduleById(ModuleId id) {
  for (const ShellModule* m : allShellModules()) {
    if (m->id == id) return *m;
  }
  // Reached only when an enum value has no row in the table, which is a programming mistake and
  // not something a user can cause.
  throw std::logic_error("every module id has an entry");
}

// A top-level module gives null, as does an id found under no parent.
const ShellModule* parentOf(ModuleId id) {
  for (const ShellModule& m : topLevelModules()) {
    for (const ShellModule& child : m.children) {
      if (child.id == id) return &m;
    }
  }
  return nullptr;
}

std::optional<std::string> phaseName(int phase) {
  switch (phase) {
    case 2: return "Clinical and revenue spine";
    case 3: return "Pharmacy, lab, radiology";
    case 4: return "Inpatient, theatre, maternal";
    case 5: return "Finance, claims, communications";
    case 6: return "Governance and workforce";
    case 7: return "Telemedicine";
    case 8: return "Multi-tenant and go-to-market";
    default: return std::nullopt;
  }
}

// Laboratory, with phase 3, reads "Laboratory arrives in Phase 3 (Pharmacy, lab, radiology). Until
// then ...". A phase without a name drops the brackets, and a module without a phase gets the
// short sentence alone.
std::string placeholderText(const ShellModule& module) {
  if (!module.phase) return "This screen is not available yet.";
  std::string text = module.label + " arrives in Phase " + std::to_string(*module.phase);
  if (auto name = phaseName(*module.phase)) text += " (" + *name + ")";
  return text + ". Until then the paper process stays in place; nothing here is lost.";
}

std::string windowTitle(std::string_view shortName, std::string_view section) {
  std::string_view name = trimmed(shortName);
  return std::string(name.empty() ? "Morvanta" : name) + " HIS | " + std::string(section);
}

std::string greetingFor(Instant time, int utcOffsetMinutes, std::string_view name) {
  using namespace std::chrono;
  auto local = floor<minutes>(time) + minutes(utcOffsetMinutes);
  // Flooring to the day rounds towards the past even for negative times, so the hour stays within
  // 0 to 23. For example, 23:30 UTC with an offset of 60 is 00:30 the next day, hour 0.
  auto hour = floor<hours>(local - floor<days>(local)).count();
  std::string out = "Good ";
  // Only the whole hour counts: 11:59 is still morning, 12:00 to 16:59 afternoon, 17:00 onwards
  // evening. Midnight starts the morning again.
  out += hour <= 11 ? "morning" : hour <= 16 ? "afternoon" : "evening";
  std::string_view trimmedName = trimmed(name);
  if (!trimmedName.empty()) out += ", " + std::string(trimmedName);
  return out;
}

// A key opens its department's screen only for a user who may see it. Without the permission, or
// for a key not listed here, the figure falls back to the plain drill page.
DrillTarget drillTargetFor(std::string_view key, const EffectivePermissions& permissions) {
  using K = DrillTarget::Kind;
  if ((key == "lab.critical" || key == "kpi.lab") && permissions.allows("laboratory.worklist.view")) {
    return {K::openLab, key == "lab.critical" ? LabTab::critical : LabTab::released};
  }
  if (key == "registers.idsr" && permissions.allows("registers.view")) return {K::openRegisters};
  if (key == "wards.overdue" && permissions.allows("wards.board.view")) return {K::openWards};
  if (key == "maternity.labour" && permissions.allows("wards.maternal.record")) return {K::openMaternity};
  if (key == "radiology.critical" && permissions.allows("radiology.worklist.view")) return {K::openRadiology};
  return {K::drillPage};
}

ShellNavigation::ShellNavigation(ModuleId start) : current_(start), stack_{routeFor(start)} {}

ShellNavigation::ShellNavigation(std::vector<ShellRoute> pages) : current_(ModuleId::dashboard) {
  // Drill pages are recognised by the "drill:" prefix that openDrill() gives them, so the two must
  // change together. They are removed wherever they stand, not just at the top.
  std::erase_if(pages, [](const ShellRoute& r) { return r.name.starts_with("drill:"); });
  // The stack must never be empty, because top() and keepTab() read its last page unchecked. If
  // only drill pages were left, the dashboard takes their place.
  if (pages.empty()) pages.push_back(routeFor(ModuleId::dashboard));
  stack_ = std::move(pages);
  current_ = stack_.back().module;
}

// Patient and consultation pages are told by their route prefix before the module's label is used,
// otherwise they would be titled "Patients" and "Consulting".
std::string ShellNavigation::section() const {
  const std::string& name = top().name;
  if (name.starts_with("patient:")) return "Patient Profile";
  if (name.starts_with("consultation:")) return "Consultation";
  return moduleById(current_).label;
}

ShellRoute ShellNavigation::routeFor(ModuleId id) { return {std::string(nameOf(id)), id, {}}; }

std::vector<SidebarEntry> ShellNavigation::sidebar(const EffectivePermissions& permissions) const {
  std::vector<SidebarEntry> out;
  for (const ShellModule& m : topLevelModules()) {
    if (!m.visibleFor(permissions)) continue;
    bool isExpanded = expanded_.count(m.id) > 0;
    bool childCurrent = false;
    for (const ShellModule& child : m.children) childCurrent = childCurrent || child.id == current_;
    // A collapsed group is marked for its current child: with Patient Queue current, Reception is
    // selected while collapsed. Once expanded, the mark moves to the child's own row.
    out.push_back({&m, false, m.id == current_ || (childCurrent && !isExpanded), isExpanded});
    if (!isExpanded) continue;
    for (const ShellModule& child : m.children) {
      if (child.visibleFor(permissions)) out.push_back({&child, true, child.id == current_, false});
    }
  }
  return out;
}

std::optional<std::string> ShellNavigation::open(ModuleId id) {
  const ShellModule& m = moduleById(id);
  if (!m.children.empty()) {
    // Opening a group toggles it: erase returns 0 when the id was not there, and then it is
    // inserted.
    if (!expanded_.erase(id)) expanded_.insert(id);
    bool groupShown = current_ == id;
    for (const ShellModule& child : m.children) groupShown = groupShown || child.id == current_;
    // With the group or one of its children already current, the click only folds or unfolds. The
    // page stack stays, and no value means the title stays too.
    if (groupShown) return std::nullopt;
  }
  current_ = id;
  // Replaces the whole stack, so opening a childless module again returns it to its first page.
  stack_ = {routeFor(id)};
  return m.label;
}

std::optional<std::string> ShellNavigation::openPatient(const std::string& patientId, bool replace) {
  current_ = ModuleId::patients;
  ShellRoute route{"patient:" + patientId, ModuleId::patients, patientId};
  // Replacing leaves the profile as the only page, so back() has nothing to drop. Otherwise the
  // page it was opened from stays beneath.
  if (replace) {
    stack_ = {route};
  } else {
    stack_.push_back(route);
  }
  return section();
}

std::optional<std::string> ShellNavigation::openConsultation(const std::string& visitId) {
  current_ = ModuleId::consulting;
  stack_.push_back({"consultation:" + visitId, ModuleId::consulting, visitId});
  return section();
}

std::optional<std::string> ShellNavigation::openBilling(const std::optional<std::string>& patientId) {
  if (!patientId) {
    billingPage_ = BillingPage::payments;
    return open(ModuleId::billing);
  }
  current_ = ModuleId::billing;
  // The billing home goes under the patient's payments page, so back() lands there. Without a
  // patient, the payments page is left pending for the home screen instead.
  stack_ = {routeFor(ModuleId::billing), {"billing:payments", ModuleId::billing, *patientId}};
  return moduleById(ModuleId::billing).label;
}

std::string routeOf(BillingPage page) {
  switch (page) {
    case BillingPage::payments:
      return "billing:payments";
    case BillingPage::deposits:
      return "billing:deposits";
    case BillingPage::refunds:
      return "billing:refunds";
    case BillingPage::missingNumbers:
      return "billing:missingNumbers";
    case BillingPage::admissions:
      return "billing:admissions";
    case BillingPage::lodgements:
      return "billing:lodgements";
    case BillingPage::cashUp:
      // Leaves the switch so that the function ends in a return whatever the value. With no
      // default label, a compiler can still warn about a page added to the enum but not here.
      break;
  }
  return "billing:cashUp";
}

std::optional<std::string> ShellNavigation::openBillingPage(BillingPage page) {
  current_ = ModuleId::billing;
  stack_.push_back({routeOf(page), ModuleId::billing, ""});
  return moduleById(ModuleId::billing).label;
}

std::optional<std::string> ShellNavigation::openAbove(ShellRoute route) {
  current_ = route.module;
  // Taken before the route is moved into the stack, so the label lookup does not read a moved-from
  // object.
  const ModuleId module = route.module;
  stack_.push_back(std::move(route));
  return moduleById(module).label;
}

std::optional<std::string> ShellNavigation::openImmunisationCard(const std::string& patientId) {
  return openAbove({"immunisation-card:" + patientId, ModuleId::immunisation, patientId});
}

std::optional<std::string> ShellNavigation::bookFor(const std::string& patientId) {
  current_ = ModuleId::appointments;
  // Has the same name as the ordinary appointments page; only the argument carries the patient to
  // book for.
  stack_ = {{"appointments", ModuleId::appointments, patientId}};
  return moduleById(ModuleId::appointments).label;
}

std::optional<std::string> ShellNavigation::openLab(LabTab tab) {
  // Left pending for takeLabTab(). Laboratory has no children, so open() always goes to its page
  // and never just toggles a group.
  labTab_ = tab;
  return open(ModuleId::laboratory);
}

std::optional<std::string> ShellNavigation::openRadiology() {
  radiologyTab_ = RadiologyTab::critical;
  return open(ModuleId::radiology);
}

std::optional<std::string> ShellNavigation::openRegisters(RegistersTab tab) {
  registersTab_ = tab;
  return open(ModuleId::registers);
}

std::optional<std::string> ShellNavigation::openMaternity(MaternityTab tab) {
  maternityTab_ = tab;
  return open(ModuleId::maternity);
}

void ShellNavigation::openDrill(const std::string& id) { stack_.push_back({"drill:" + id, current_, id}); }

bool ShellNavigation::back() {
  // The last page stays, which keeps top() valid; false tells the caller that nothing was dropped.
  if (stack_.size() <= 1) return false;
  stack_.pop_back();
  return true;
}

}  // namespace morvanta
