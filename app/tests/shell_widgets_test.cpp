/*
 * Builds the shell's real widgets on a hand-made ShellFrame and reads back what they show. The
 * shell gets its frame through a callback, so a test edits the frame it holds and calls refresh()
 * to see the change; window titles and menu choices come back through recorded actions. The first
 * page arrives only when events are processed, which is why most tests run the event loop before
 * reading it. The Branding tests at the end look at colours, logos and drawn pixels without a
 * shell.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "support/build_paths.h"
#include "clock/clock.h"
#include "env_guard.h"
#include "features/dashboard/drill_down_page.h"
#include "features/shell/app_shell.h"
#include "features/shell/footer.h"
#include "features/shell/sidebar.h"
#include "features/shell/top_bar.h"
#include "theming/brand_widgets.h"
#include "theming/theme.h"
#include "widgets/icons.h"
#include "widgets/kit.h"
#include "widgets/staleness_banner.h"

namespace morvanta {
namespace {

// The demo facility's branding document, as its portal events carry it.
Json demoBrandingDocument() {
  // The short name makes the window title, "MDH HIS | Dashboard", while the full name goes to the
  // facility label, so the two can be told apart in the checks.
  return Json::parse(R"({
    "name": "Morvanta Demo Hospital", "short_name": "MDH", "motto": "Care close to home",
    "primary_colour": "#1E88E5",
    "letterhead_lines": ["12 Hospital Road, Ibadan", "Tel. +234 803 000 0000"],
    "nhia_number": "NHIA-DEMO-0001", "daily_quote": "Wash your hands between patients.", "logo_blob": null})");
}

// Every frame gets the same capabilities, so what differs between two tests' sidebars comes from
// the permission keys.
CapabilitySet allCapabilities() {
  return CapabilitySet::fromNames({"reception", "consulting", "lab", "radiology", "pharmacy", "ward", "theatre",
                                   "finance", "admin", "telemedicine"});
}

ShellFrame frameFor(Session::Keys keys, Json branding = demoBrandingDocument()) {
  ShellFrame f;
  f.branding = FacilityBranding::fromDocument(branding, std::nullopt);
  Session session("U1", "Amara Okafor", {"Administrator", "Doctor"}, std::move(keys), Instant{});
  f.session = session;
  f.permissions = EffectivePermissions::forSession(session, allCapabilities());
  f.sync = SyncView{{status::green, "Online", "Synced just now via the cloud"}, "Cloud",
                    parseTime("2026-03-07T13:05:00Z"), 3, std::nullopt};
  f.updates.installedVersion = "0.1.0";
  f.updates.installedBuild = 1;
  // 13:05 UTC is 2:05 PM in Lagos; a test that reads the time as text has to fix the zone first.
  f.now = parseTime("2026-03-07T13:05:00Z");
  return f;
}

// The ASSERT returns from this helper only: a picture that cannot be saved marks the test as
// failed, but the caller goes on with its remaining checks.
void saveScreenshot(QWidget& widget, const QString& name) {
  QDir().mkpath(test::screenshotsDir());
  ASSERT_TRUE(widget.grab().save(QString(test::screenshotsDir()) + "/" + name + ".png"));
}

// A label that does not exist gives "<no shell.tier>" and the like instead of a null dereference,
// so a failed comparison names the missing label and does not pass for an empty text.
QString textOf(QWidget* root, const char* key) {
  auto* label = root->findChild<QLabel*>(key);
  return label ? label->text() : QString("<no %1>").arg(key);
}

// Keeps the shell together with what its callbacks touch. They capture this, so a harness must
// stay where it was built. The shell is declared last and is therefore destroyed first, while the
// frame and the recording vectors still exist.
struct Harness {
  explicit Harness(ShellFrame frame) : frame(std::move(frame)) {
    actions.setWindowTitle = [this](const std::string& t) { titles.push_back(t); };
    actions.userAction = [this](UserAction a) { chosen.push_back(a); };
    // The constructor's parameter has the same name and has been moved from, hence this->frame.
    // The lambda returns a copy of the member as it is at that moment, so a change to h.frame
    // takes effect at the next refresh.
    shell = std::make_unique<AppShell>([this] { return this->frame; }, actions);
    shell->resize(1280, 720);
    shell->show();
    // Lets the deferred first page come up, so that a test starts with Dashboard in place.
    QApplication::processEvents();
  }
  ShellFrame frame;
  ShellActions actions;
  std::vector<std::string> titles;
  std::vector<UserAction> chosen;
  std::unique_ptr<AppShell> shell;
};

TEST(ShellWidgets, TheShellWithTheDemoFacilitysBranding) {
  // The clock and the last success are shown in local time, so the zone is set before the shell
  // draws them.
  test::EnvGuard tz("TZ", "Africa/Lagos");
  Harness h(frameFor({"admin.*", "staff.*", "devices.*", "reports.*", "patients.*", "billing.*", "finance.*",
                      "reception.*", "laboratory.*"}));
  AppShell& shell = *h.shell;
  // Exactly one title has been set by now: the first page is announced once.
  EXPECT_EQ(h.titles, (std::vector<std::string>{"MDH HIS | Dashboard"}));
  EXPECT_TRUE(shell.sidebar()->entry(ModuleId::dashboard)->property("selected").toBool());
  EXPECT_NE(shell.sidebar()->entry(ModuleId::patients), nullptr);
  // An entry the role may not open is absent from the sidebar, not merely disabled.
  EXPECT_EQ(shell.sidebar()->entry(ModuleId::consulting), nullptr);
  EXPECT_EQ(textOf(&shell, "facilityName"), "Morvanta Demo Hospital");
  EXPECT_EQ(textOf(&shell, "shell.userName"), "Amara Okafor");
  EXPECT_EQ(textOf(&shell, "shell.userRole"), "Administrator, Doctor");
  EXPECT_EQ(textOf(&shell, "avatar"), "AO");
  EXPECT_EQ(textOf(&shell, "shell.nhia"), "NHIA: NHIA-DEMO-0001");
  EXPECT_EQ(textOf(&shell, "shell.clock"), "2:05 PM");
  EXPECT_EQ(textOf(&shell, "shell.tier"), "Cloud");
  EXPECT_EQ(textOf(&shell, "shell.syncHeadline"), "Online \u00B7 Cloud");
  EXPECT_EQ(textOf(&shell, "shell.outboxDepth"), "3 events waiting to leave this device");
  EXPECT_EQ(shell.topBar()->syncIndicator()->lastSuccessText(), "Last success 7 Mar 2026, 2:05 PM");
  // The facility's primary colour reaches the shell's palette, not only its own labels.
  EXPECT_EQ(shell.palette().color(QPalette::Highlight), QColor("#1E88E5"));
  saveScreenshot(shell, "shell-dashboard");

  // Opening Reception expands its group, and a child has a sidebar entry while its group is
  // expanded; the entry is dereferenced just below.
  shell.open(ModuleId::reception);
  shell.open(ModuleId::patientQueue);
  EXPECT_EQ(h.titles.back(), "MDH HIS | Patient Queue");
  EXPECT_TRUE(shell.sidebar()->entry(ModuleId::patientQueue)->property("selected").toBool());
  shell.open(ModuleId::administration);
  EXPECT_EQ(textOf(shell.page(), "placeholder.text"),
            "Administration arrives in Phase 2 (Clinical and revenue spine). Until then the paper process stays "
            "in place; nothing here is lost.");
  QApplication::processEvents();
  saveScreenshot(shell, "shell-administration");
}

TEST(ShellWidgets, TheFirstPageComesATurnAfterTheFrameAndAnOpenMeanwhileStands) {
  // No harness here, since its constructor already processes events and would hide the state
  // before the first page.
  const ShellFrame frame = frameFor({"patients.search"});
  std::vector<std::string> titles;
  ShellActions actions;
  actions.setWindowTitle = [&](const std::string& t) { titles.push_back(t); };
  {
    AppShell shell([&] { return frame; }, actions);
    // The sign-in's turn draws the frame alone.
    EXPECT_EQ(shell.page(), nullptr);
    EXPECT_TRUE(titles.empty());
    // One turn of the event loop brings the page, and only with it the title.
    QApplication::processEvents();
    ASSERT_NE(shell.page(), nullptr);
    EXPECT_EQ(shell.page()->objectName(), "route:dashboard");
    EXPECT_EQ(titles, (std::vector<std::string>{"MDH HIS | Dashboard"}));
  }
  titles.clear();
  // The same start, but a module is opened before the loop has turned. The deferred Dashboard must
  // then not replace it: the page is the same widget afterwards, and the list of titles shows that
  // Dashboard was not announced in between.
  AppShell shell([&] { return frame; }, actions);
  shell.open(ModuleId::patients);
  QWidget* opened = shell.page();
  QApplication::processEvents();
  EXPECT_EQ(shell.page(), opened);
  EXPECT_EQ(shell.navigation().current(), ModuleId::patients);
  EXPECT_EQ(titles, (std::vector<std::string>{"MDH HIS | Patients"}));
}

TEST(ShellWidgets, ActivatingAnEntryNavigatesAndTheTitleFollowsTheShortName) {
  Harness h(frameFor({"patients.search"}));
  QTest::mouseClick(h.shell->sidebar()->entry(ModuleId::patients), Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_EQ(h.shell->navigation().current(), ModuleId::patients);
  EXPECT_EQ(h.titles.back(), "MDH HIS | Patients");
  std::size_t before = h.titles.size();
  // The shell compares before it sets the title; otherwise each refresh would send the same title
  // to the window again.
  h.shell->refresh();  // nothing changed: no new title
  EXPECT_EQ(h.titles.size(), before);
  Json renamed = demoBrandingDocument();
  renamed["short_name"] = "Demo";
  h.frame.branding = FacilityBranding::fromDocument(renamed, std::nullopt);
  // The open module is unchanged, yet the title is set anew, because the short name in it has
  // changed.
  h.shell->refresh();
  EXPECT_EQ(h.titles.back(), "Demo HIS | Patients");
}

TEST(ShellWidgets, SearchWithoutThePermissionIsDisabledWithItsHint) {
  Harness without(frameFor({}));
  QLineEdit* field = without.shell->topBar()->searchField();
  EXPECT_EQ(field->objectName(), "shell.search");
  EXPECT_FALSE(field->isEnabled());
  EXPECT_EQ(field->placeholderText(), "Patient search is not in your role");
  // Neither the key combination nor typing may get text into the disabled field.
  QTest::keyClick(without.shell.get(), Qt::Key_K, Qt::ControlModifier);
  QTest::keyClicks(field, "abc");
  EXPECT_EQ(field->text(), "");
  // Without any permission: exactly Dashboard and System / Devices.
  EXPECT_NE(without.shell->sidebar()->entry(ModuleId::dashboard), nullptr);
  EXPECT_NE(without.shell->sidebar()->entry(ModuleId::system), nullptr);
  // The entries are counted by the prefix of their object names, so a third entry would fail the
  // test even though the two lookups above succeed.
  EXPECT_EQ(without.shell->sidebar()->findChildren<QPushButton*>(QRegularExpression("^nav\\.")).size(), 2);

  Harness with(frameFor({"patients.search"}));
  EXPECT_TRUE(with.shell->topBar()->searchField()->isEnabled());
}

TEST(ShellWidgets, TopBarLinesAndMenu) {
  // A top bar on its own needs no shell: it shows whatever frame refresh() is handed.
  ShellFrame f = frameFor({});
  f.sync.outboxDepth = 1;
  f.sync.lastSuccess.reset();
  // Build 1 offered against build 1 installed leaves the plain version, "v0.1.0". With build 2 on
  // offer below, the entry turns into "0.2.0 ready".
  f.updates.availableBuild = 1;  // the installed build: nothing newer
  f.updates.availableVersion = "0.1.0";
  // Without a session the name line says so, and the avatar has no initials to show.
  f.session.reset();
  TopBar bar;
  bar.refresh(f);
  // One event takes the singular; none, further down, takes the plural as three does.
  EXPECT_EQ(bar.syncIndicator()->outboxText(), "1 event waiting to leave this device");
  EXPECT_EQ(bar.syncIndicator()->lastSuccessText(), "");
  EXPECT_EQ(bar.updateEntryText(), "v0.1.0");
  EXPECT_EQ(textOf(&bar, "shell.userName"), "Nobody signed in");
  EXPECT_EQ(textOf(&bar, "avatar"), "");
  f.updates.availableBuild = 2;
  f.updates.availableVersion = "0.2.0";
  bar.refresh(f);
  EXPECT_EQ(bar.updateEntryText(), "0.2.0 ready");
  f.sync.outboxDepth = 0;
  bar.refresh(f);
  EXPECT_EQ(bar.syncIndicator()->outboxText(), "0 events waiting to leave this device");

  std::vector<UserAction> chosen;
  QObject::connect(&bar, &TopBar::userAction, [&](UserAction a) { chosen.push_back(a); });
  QStringList entries;
  for (QAction* a : bar.userMenu()->actions()) {
    // Separators are tested first, since they have no text either and would otherwise be listed by
    // object name. The update entry has no text of its own as an action and is listed by its name.
    if (a->isSeparator()) {
      entries << "-";
    } else if (!a->text().isEmpty()) {
      entries << a->text();
    } else {
      entries << a->objectName();
    }
  }
  EXPECT_EQ(entries, (QStringList{"shell.menu.update", "-", "Switch user", "Lock", "-", "Sign out"}));
  // Six actions are triggered and four choices arrive: the two separators send nothing.
  for (QAction* a : bar.userMenu()->actions()) a->trigger();
  EXPECT_EQ(chosen, (std::vector<UserAction>{UserAction::update, UserAction::switchUser, UserAction::lock,
                                             UserAction::signOut}));
}

// A sync pass rebuilds the page under an open menu: the user menu stays open
// through it, and the page's new banner and icons open no window of their own.
TEST(ShellWidgets, TheUserMenuStaysOpenWhileThePageIsRebuilt) {
  Harness h(frameFor({"patients.search"}));
  QMenu* menu = h.shell->topBar()->userMenu();
  // popup() shows the menu and returns at once, whereas exec() would block the test until the menu
  // closed.
  menu->popup(h.shell->topBar()->mapToGlobal(QPoint(900, 40)));
  QApplication::processEvents();
  ASSERT_TRUE(menu->isVisible());
  auto* column = qobject_cast<QVBoxLayout*>(h.shell->page()->layout());
  // Banner and icon are made without a parent, as during a rebuild. A parentless widget that shows
  // itself becomes a window, so both must still be invisible here, before a layout or a parent has
  // taken them in.
  QWidget* rebuilt = new StalenessBanner(std::nullopt, false);
  QLabel* icon = iconLabel(Icon::of(Mark::lock), Qt::black, 16);
  EXPECT_FALSE(rebuilt->isVisible());
  EXPECT_FALSE(icon->isVisible());
  EXPECT_TRUE(menu->isVisible());
  if (column) {
    // Adding a widget to the page's layout makes the page its parent and owner; the other branch
    // does the same by hand when the page has no vertical layout.
    column->addWidget(rebuilt);
    column->addWidget(icon);
  } else {
    rebuilt->setParent(h.shell->page());
    icon->setParent(h.shell->page());
  }
  h.shell->refresh();
  // Several rounds, because handling one event can post another, and the menu has to outlast those
  // as well.
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  EXPECT_TRUE(menu->isVisible());
  // Asks whether the icon would show along with its page, so the answer depends on the icon not
  // being hidden and not on the window's state.
  EXPECT_TRUE(icon->isVisibleTo(h.shell->page()));
  menu->hide();
}

TEST(ShellWidgets, ADrillOpensTheModuleItMayElseItsPage) {
  // One drill and its outcome. The title is read only when no module is given, so the rows with a
  // module leave it empty.
  struct Case {
    Session::Keys keys;
    const char* id;
    std::optional<ModuleId> module;  // none: a drill-down page
    const char* title;
  };
  // The same figure appears with and without the key of its module: "kpi.lab" opens Laboratory for
  // the worklist key and a page called "Lab Tests Today" for a devices key. Being allowed to
  // acknowledge a critical result does not open the laboratory. Where the page has no better title
  // it carries the figure's id.
  const Case cases[] = {
      {{"devices.view"}, "kpi.lab", std::nullopt, "Lab Tests Today"},
      {{"laboratory.worklist.view"}, "kpi.lab", ModuleId::laboratory, ""},
      {{"laboratory.result.critical_ack"}, "lab.critical", std::nullopt, "lab.critical"},
      {{"wards.board.view"}, "wards.overdue", ModuleId::wards, ""},
      {{"devices.view"}, "wards.overdue", std::nullopt, "wards.overdue"},
      {{"wards.maternal.record"}, "maternity.labour", ModuleId::maternity, ""},
  };
  for (const Case& c : cases) {
    Harness h(frameFor(c.keys));
    std::vector<std::string> asked;
    // The harness's actions are copied and only the drill is replaced; a second shell is built on
    // them, as the harness's own shell already has its actions.
    ShellActions actions = h.actions;
    actions.drill = [&asked](const std::string& id) {
      asked.push_back(id);
      return drillDownOf(id, DrillSources{});
    };
    AppShell shell([&h] { return h.frame; }, actions);
    shell.drill(c.id);
    if (c.module) {
      EXPECT_EQ(shell.navigation().current(), *c.module) << c.id;
      // When the module opens, the drill-down must not be read at all.
      EXPECT_TRUE(asked.empty());
      // A labour's alarm opens on the labours.
      if (*c.module == ModuleId::maternity) {
        EXPECT_EQ(shell.takeMaternityTab(), MaternityTab::labour);
      }
      continue;
    }
    auto* page = dynamic_cast<DrillDownPage*>(shell.page());
    ASSERT_NE(page, nullptr) << c.id;
    EXPECT_EQ(page->drill().title, c.title);
    // The drill page lies over Dashboard without changing the current module, and back() finds
    // that route beneath it.
    EXPECT_EQ(shell.navigation().current(), ModuleId::dashboard);
    EXPECT_TRUE(shell.back());
  }

  // A drill-down that cannot be read shows no page.
  Harness h(frameFor({"devices.view"}));
  ShellActions actions = h.actions;
  actions.drill = [](const std::string&) -> DrillDown { throw std::runtime_error("disk I/O error"); };
  AppShell shell([&h] { return h.frame; }, actions);
  // No events have been processed yet, so there is still no page, and the failed drill must not
  // put one up. The stack is checked too: a route pushed before the read failed would leave back()
  // leading to nothing.
  QWidget* before = shell.page();
  shell.drill("sync");
  EXPECT_EQ(shell.page(), before);
  EXPECT_EQ(shell.navigation().stack().size(), 1u);
}

TEST(ShellWidgets, FooterWithoutNhiaOrQuote) {
  // An empty branding document: no name, no NHIA number, no quote.
  ShellFrame f = frameFor({}, Json::object());
  f.sync.tierLabel = "Alone";
  Footer footer;
  footer.resize(1280, 32);
  // isVisible() is false for every child of a window that is not shown, so without show() the
  // check on the NHIA label would pass whatever the footer did.
  footer.show();
  footer.refresh(f);
  EXPECT_EQ(footer.facilityText(), "Your facility");
  EXPECT_FALSE(footer.findChild<QLabel*>("shell.nhia")->isVisible());
  EXPECT_EQ(textOf(&footer, "shell.tier"), "Alone");
  // Version and build are joined by a plus sign: 0.1.0 and 1 give "v0.1.0+1".
  EXPECT_EQ(textOf(&footer, "shell.version"), "Morvanta v0.1.0+1");
}

// Nothing of the shell may hold the window wider than it is: at each width the
// sidebar, the top bar and the footer give way as far as they must.
TEST(ShellWidgets, TheShellFitsNarrowWindows) {
  test::EnvGuard tz("TZ", "Africa/Lagos");
  Harness h(frameFor({"*"}));
  // What has to give way at a width: the sidebar shrinks to a rail, the top bar gets denser, the
  // footer drops its quote and its date.
  struct Case {
    int width;
    bool rail;
    BarDensity density;
    bool date;
    bool quote;
  };
  // The quote goes before the date: at 1000 the date is still there and the quote is not, at 640
  // both are gone.
  for (const Case& c : {Case{640, true, BarDensity::tight, false, false},
                        Case{1000, false, BarDensity::compact, true, false},
                        Case{1280, false, BarDensity::full, true, true}}) {
    SCOPED_TRACE(c.width);
    h.shell->resize(c.width, 720);
    QApplication::processEvents();
    // A window cannot be made narrower than its layout's minimum, so a widget that insists on more
    // room shows up here, and in the width on the next line.
    EXPECT_LE(h.shell->minimumSizeHint().width(), c.width);
    EXPECT_EQ(h.shell->width(), c.width);
    EXPECT_EQ(h.shell->sidebar()->isRail(), c.rail);
    EXPECT_EQ(h.shell->topBar()->density(), c.density);
    auto* dashboard = h.shell->sidebar()->entry(ModuleId::dashboard);
    ASSERT_NE(dashboard, nullptr);
    // A rail keeps the label as the mark's tooltip.
    EXPECT_EQ(dashboard->text().isEmpty(), c.rail);
    EXPECT_EQ(dashboard->toolTip().isEmpty(), !c.rail);
    // The NHIA number stays at every width, unlike the date and the quote.
    EXPECT_EQ(h.shell->footer()->findChild<QLabel*>("shell.nhia")->isVisible(), true);
    bool dateShown = false;
    bool quoteShown = false;
    for (QLabel* l : h.shell->footer()->findChildren<QLabel*>()) {
      if (!l->isVisible()) continue;
      dateShown = dateShown || l->text() == "Saturday, 7 March 2026";
      // The quote is found by its tooltip, which holds the whole text even when the visible one is
      // cut.
      quoteShown = quoteShown || l->toolTip() == "Wash your hands between patients.";
      // Every label the footer shows has the room its text needs, or is cut
      // with an ellipsis and keeps the whole text as its tooltip.
      if (qobject_cast<ElidedLabel*>(l)) continue;
      EXPECT_GE(l->width(), l->sizeHint().width()) << l->text().toStdString();
    }
    EXPECT_EQ(dateShown, c.date);
    EXPECT_EQ(quoteShown, c.quote);
    saveScreenshot(*h.shell, QString("shell-%1").arg(c.width));
  }
}

TEST(Branding, ThemeColoursAndLogos) {
  struct Case {
    Argb colour;
    double amount;
    Argb blended;
  };
  // Each channel is scaled by one minus the amount and rounded to the nearest, the alpha is kept.
  // For 0x1E88E5 at 0.30: 30 gives 21 (0x15), 136 gives 95 (0x5F), 229 gives 160 (0xA0). In the
  // last row 58 times 0.65 is 37.7 and becomes 38 (0x26), not 37.
  const Case cases[] = {{0xFF1E88E5, 0.30, 0xFF155FA0}, {0xFF1E88E5, 0.0, 0xFF1E88E5},
                        {0xFFFFFFFF, 1.0, 0xFF000000}, {0xFF0B1F3A, 0.35, 0xFF071426}};
  for (const Case& c : cases) EXPECT_EQ(blendTowardBlack(c.colour, c.amount), c.blended) << std::hex << c.colour;
  QPalette p = morvantaPalette(0xFF0F766E);
  EXPECT_EQ(p.color(QPalette::Window), QColor("#F4F7FB"));
  EXPECT_EQ(p.color(QPalette::Highlight), QColor("#0F766E"));
  EXPECT_EQ(p.color(QPalette::Text), QColor("#0F172A"));
  QString sheet = morvantaStyleSheet(0xFF0F766E);
  // The gradient ends at the primary colour blended 30% toward black: 0x76 is 118, times 0.7 is
  // 82.6, rounded 83, or 0x53.
  EXPECT_TRUE(sheet.contains("stop:0 #0F766E, stop:1 #0B534D"));
  EXPECT_FALSE(sheet.contains("@"));

  FacilityLogo plain(FacilityLogo::Kind::plain, 56);
  plain.setBranding(FacilityBranding{});
  EXPECT_EQ(plain.initialsShown(), "M");
  FacilityBranding dropped;
  // A name made up only of words that give no initial falls back to "F", whereas a branding
  // without any name shows "M".
  dropped.name = "The and of";
  plain.setBranding(dropped);
  EXPECT_EQ(plain.initialsShown(), "F");

  FacilityBrandPanel empty("Sign in", "Use your staff email and password.");
  empty.setBranding(FacilityBranding{});
  EXPECT_EQ(empty.nameLine(), "Morvanta");
  EXPECT_EQ(empty.lineUnder(), kProductTagline);
  FacilityBranding shortOnly;
  // With a short name alone the branding is no longer empty, so the panel says "Your facility" and
  // not the product's name.
  shortOnly.shortName = "LSH";
  empty.setBranding(shortOnly);
  EXPECT_EQ(empty.nameLine(), "Your facility");
  FacilityBrandPanel demo("Sign in", "Use your staff email and password.");
  demo.setBranding(FacilityBranding::fromDocument(demoBrandingDocument(), std::nullopt));
  demo.resize(380, 640);
  demo.show();
  EXPECT_EQ(demo.nameLine(), "Morvanta Demo Hospital");
  EXPECT_EQ(demo.lineUnder(), "Care close to home");
  saveScreenshot(demo, "brand-panel");
}

// A drop-down's arrow and a menu button's indicator sit in the middle of the
// field's right end, and nothing else dark is drawn there: no bevel of the
// platform's button part over the rounded border.
TEST(Branding, DropDownsAndMenuButtonsDrawOnlyTheirArrowAtTheRightEnd) {
  QWidget page;
  applyTheme(&page, 0xFF1E88E5);
  auto* column = new QVBoxLayout(&page);
  auto* choice = new QComboBox;
  choice->addItems({"Outpatient", "Emergency"});
  auto* typed = new QComboBox;
  typed->setEditable(true);
  typed->addItem("Lagos");
  auto* more = new QPushButton("More");
  // The button does not take ownership of a menu set on it, so the menu gets the button as its
  // parent.
  more->setMenu(new QMenu(more));
  more->menu()->addAction("Print");
  QWidget* const fields[] = {choice, typed, more};
  for (QWidget* w : fields) {
    w->setFixedSize(220, 36);
    column->addWidget(w);
  }
  page.resize(260, 160);
  page.show();
  QCoreApplication::processEvents();
  const QImage drawn = page.grab().toImage();
  for (QWidget* w : fields) {
    SCOPED_TRACE(w == more ? "menu button" : w == typed ? "typed drop-down" : "drop-down");
    // The field's geometry is in the page's coordinates, the same as those of the grabbed image
    // when one logical pixel is one image pixel.
    const QRect r = w->geometry();
    int dark = 0, away = 0;
    // Scans the last 25 columns over the field's full height, border included, since a stray bevel
    // would lie along the edges.
    for (int x = r.right() - 24; x <= r.right(); ++x) {
      for (int y = r.top(); y <= r.bottom(); ++y) {
        // Dark greys only: a focused field's border is in the brand's colour.
        const QColor c = drawn.pixelColor(x, y);
        if (c.lightness() >= 150 || c.hslSaturation() >= 100) continue;
        ++dark;
        // In a field 36 high the centre is 17 rows below the top, so dark pixels are accepted from
        // row 13 to row 21 only.
        if (std::abs(y - r.center().y()) > 4) ++away;
      }
    }
    // Both counts are needed: a field without an arrow would pass the second check with nothing
    // drawn at all.
    EXPECT_GT(dark, 0) << "no arrow drawn";
    EXPECT_EQ(away, 0) << "dark pixels off the arrow's place";
  }
}

}  // namespace
}  // namespace morvanta
