#pragma once

#include <QWidget>

#include <functional>

#include "navigation/shell_modules.h"
#include "features/shell/shell_frame.h"

class QStackedWidget;
class QTimer;

namespace morvanta::inline shell {

class Footer;
class Sidebar;
class TopBar;

// Below this width the sidebar keeps only the modules' marks.
inline constexpr int kShellRailBelow = 900;

// The frame a signed-in staff member works in: sidebar, top bar, the content
// area with its own stack of pages, and the footer. It reads everything
// through the frame source and rebuilds on refresh().
class AppShell : public QWidget {
  Q_OBJECT
 public:
  AppShell(std::function<ShellFrame()> source, ShellActions actions, ModuleId start = ModuleId::dashboard,
           QWidget* parent = nullptr);
  // Opened on the pages a member left at the lock.
  AppShell(std::function<ShellFrame()> source, ShellActions actions, ShellNavigation resumed,
           QWidget* parent = nullptr);

  // Rebuilds from the source; the window title follows a new short name.
  void refresh();

  void open(ModuleId id);
  void openPatient(const std::string& patientId, bool replace = false);
  void openConsultation(const std::string& visitId);
  void openBilling(const std::optional<std::string>& patientId);
  void openBillingPage(BillingPage page);
  void openWardChart(const std::string& admissionId);
  // One pregnancy's record, above the current page, in the maternity module.
  void openPregnancy(const std::string& pregnancyId);
  void openImmunisationCard(const std::string& patientId);
  void openAbove(ShellRoute route);
  // Above a tabbed page, which comes back on that tab.
  void openAbove(ShellRoute route, int tabBelow);
  // Taken once by the billing home's first build.
  std::optional<BillingPage> takeBillingPage() { return nav_.takeBillingPage(); }
  void bookFor(const std::string& patientId);
  void openLab(LabTab tab);
  // Taken once by the laboratory screen's build.
  std::optional<LabTab> takeLabTab() { return nav_.takeLabTab(); }
  void openRadiology();
  // Taken once by the radiology screen's build.
  std::optional<RadiologyTab> takeRadiologyTab() { return nav_.takeRadiologyTab(); }
  // Taken once by the registers screen's build.
  std::optional<RegistersTab> takeRegistersTab() { return nav_.takeRegistersTab(); }
  // Taken once by the maternity screen's build.
  std::optional<MaternityTab> takeMaternityTab() { return nav_.takeMaternityTab(); }
  bool back();
  // A tap on a figure, exception or health row: the module behind it when the
  // staff member may open it, else the drill-down page above this one. A
  // drill-down that cannot be read shows no page.
  void drill(const std::string& id);
  // A drill-down a screen has already read, as a page above this one.
  void showDrill(const DrillDown& drill);

  const ShellNavigation& navigation() const { return nav_; }
  Sidebar* sidebar() const { return sidebar_; }
  TopBar* topBar() const { return topBar_; }
  Footer* footer() const { return footer_; }
  QWidget* page() const;
  // What a route's page is built under: made inside the window, it takes the
  // window's style as it is built rather than all again when it is shown.
  QWidget* pageParent() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void setTitle(const std::string& section);
  void showTop();
  // A page shown with the keyboard nowhere takes it in its first field one
  // types in, if that field is in sight.
  void keyboardToPage();
  void afterNavigation(const std::optional<std::string>& section);

  std::function<ShellFrame()> source_;
  ShellActions actions_;
  ShellNavigation nav_;
  ShellFrame frame_;
  std::string titleShortName_;
  std::string titleSection_;
  // What the drill-down page on top of the stack shows.
  std::optional<DrillDown> drillDown_;
  Sidebar* sidebar_;
  TopBar* topBar_;
  Footer* footer_;
  QStackedWidget* content_;
  QTimer* clock_;
};

}  // namespace morvanta::shell
