#pragma once

// The shell's modules and the decisions it makes about them, free of the UI
// toolkit: which entries the sidebar lists, what a navigation does to the
// content area's stack, the window title and the greeting.

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "auth/effective_permissions.h"
#include "core/types.h"

namespace morvanta {

enum class ModuleId {
  dashboard, reception, registerPatient, patientQueue, appointments, patients, consulting, laboratory,
  radiology, pharmacy, wards, maternity, immunisation, registers, theatre, billing, finance, expenses,
  hmo, staff, incidents, feedback, documents, equipment, reports, administration, system,
};

// The value's name: the module's route and part of its sidebar key.
std::string_view nameOf(ModuleId id);

struct ShellModule {
  ModuleId id;
  std::string label;
  std::string icon;
  std::vector<std::string> permissions;  // any one shows it; none shows it to all
  std::optional<int> phase;
  std::vector<ShellModule> children;

  bool visibleFor(const EffectivePermissions& permissions) const;
};

// The 24 top-level modules in sidebar order, children inside their parent.
const std::vector<ShellModule>& topLevelModules();
// All 27, each top-level module followed by its children.
const std::vector<const ShellModule*>& allShellModules();
const ShellModule& moduleById(ModuleId id);
// The parent of a child module, or none.
const ShellModule* parentOf(ModuleId id);

std::optional<std::string> phaseName(int phase);
// What the placeholder of a module without a screen says.
std::string placeholderText(const ShellModule& module);

// "<short name> HIS | <section>", "Morvanta" for a blank short name.
std::string windowTitle(std::string_view shortName, std::string_view section);
// "Good morning", "Good afternoon" or "Good evening" by the hour at the
// facility (its UTC offset), then ", " and the trimmed name when there is one.
std::string greetingFor(Instant time, int utcOffsetMinutes, std::string_view name);

// The laboratory and radiology screens' tabs, in their order.
enum class LabTab { toCollect, inLab, toVerify, released, critical, all };
enum class RadiologyTab { toDo, toReport, toRelease, released, critical, all };
// The billing home's pages, in its order; a page's route is "billing:" and
// its name.
enum class BillingPage { payments, deposits, refunds, missingNumbers, cashUp, lodgements, admissions };
std::string routeOf(BillingPage page);
enum class RegistersTab { births, deaths, idsr, returns };
enum class MaternityTab { clinic, labour, postnatal };

// One page of the content area's stack.
struct ShellRoute {
  std::string name;   // "patients", "patient:<id>", "billing:payments", ...
  ModuleId module;    // the module the page belongs to
  std::string argument;
  int tab = -1;  // the tab a tabbed page comes back to when built again; -1 for its first
  bool operator==(const ShellRoute&) const = default;
};

struct SidebarEntry {
  const ShellModule* module;
  bool child;
  bool selected;
  bool expanded;
  bool operator==(const SidebarEntry&) const = default;
};

// What a figure's drill opens.
struct DrillTarget {
  enum class Kind { openLab, openRegisters, openWards, openMaternity, openRadiology, drillPage } kind;
  LabTab labTab = LabTab::toCollect;
};
DrillTarget drillTargetFor(std::string_view key, const EffectivePermissions& permissions);

// The shell's navigation state: the current module, the expanded groups, the
// content stack and the openings pending for the next build of a screen.
class ShellNavigation {
 public:
  explicit ShellNavigation(ModuleId start = ModuleId::dashboard);
  // The pages a member left at the lock, back as they stood; a drill-down
  // page, whose content went with the shell, is left off.
  explicit ShellNavigation(std::vector<ShellRoute> pages);

  ModuleId current() const { return current_; }
  const std::set<ModuleId>& expanded() const { return expanded_; }
  const std::vector<ShellRoute>& stack() const { return stack_; }
  const ShellRoute& top() const { return stack_.back(); }
  // What the window title names for the top page.
  std::string section() const;

  std::vector<SidebarEntry> sidebar(const EffectivePermissions& permissions) const;

  // Each returns whether the window title is to be set anew, and with which
  // section (a module's label, "Patient Profile" or "Consultation").
  std::optional<std::string> open(ModuleId id);
  std::optional<std::string> openPatient(const std::string& patientId, bool replace = false);
  std::optional<std::string> openConsultation(const std::string& visitId);
  std::optional<std::string> openBilling(const std::optional<std::string>& patientId);
  // A billing page above the current one.
  std::optional<std::string> openBillingPage(BillingPage page);
  // A page of the route's module above the current one.
  std::optional<std::string> openAbove(ShellRoute route);
  // A patient's immunisation card above the immunisation page.
  std::optional<std::string> openImmunisationCard(const std::string& patientId);
  std::optional<std::string> bookFor(const std::string& patientId);
  std::optional<std::string> openLab(LabTab tab);
  std::optional<std::string> openRadiology();
  std::optional<std::string> openRegisters(RegistersTab tab);
  std::optional<std::string> openMaternity(MaternityTab tab);
  // A drill-down page above the current one, in the same module; the title
  // stays.
  void openDrill(const std::string& id);
  // The tab the top page comes back to, once the pages above it are gone.
  void keepTab(int tab) { stack_.back().tab = tab; }
  // Drops the top page, never the module's first one.
  bool back();

  // Taken by the next build of the module's screen, which clears them.
  std::optional<LabTab> takeLabTab() { return std::exchange(labTab_, std::nullopt); }
  std::optional<RadiologyTab> takeRadiologyTab() { return std::exchange(radiologyTab_, std::nullopt); }
  std::optional<BillingPage> takeBillingPage() { return std::exchange(billingPage_, std::nullopt); }
  std::optional<RegistersTab> takeRegistersTab() { return std::exchange(registersTab_, std::nullopt); }
  std::optional<MaternityTab> takeMaternityTab() { return std::exchange(maternityTab_, std::nullopt); }

 private:
  static ShellRoute routeFor(ModuleId id);

  ModuleId current_;
  std::set<ModuleId> expanded_;
  std::vector<ShellRoute> stack_;
  std::optional<LabTab> labTab_;
  std::optional<RadiologyTab> radiologyTab_;
  std::optional<BillingPage> billingPage_;
  std::optional<RegistersTab> registersTab_;
  std::optional<MaternityTab> maternityTab_;
};

}  // namespace morvanta
