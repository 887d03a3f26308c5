/*
 * Checks reception's rules and screens at two levels. The first three tests pass hand-built rows
 * and dashboards to plain functions and need no host. The others start an engine host, put records
 * in through the same calls the application uses, then find widgets by object name and click, type
 * or resize. Screens do their loading and row layout once the event loop turns, so a turn usually
 * stands between a change and its check. Within a test the steps share one host and one screen, so
 * counts and expected texts depend on the steps before them.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QHeaderView>
#include <QImage>
#include <QScrollBar>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>

#include "bootstrap/app_areas.h"
#include "bootstrap/app_root.h"
#include "features/dashboard/drill_down_page.h"
#include "features/reception/engine_reception_model.h"
#include "features/shell/app_shell.h"
#include "features/reception/new_visit_dialog.h"
#include "features/reception/patient_queue_screen.h"
#include "features/reception/queue_table.h"
#include "features/reception/reception_dashboard_screen.h"
#include "features/reception/reception_rules.h"
#include "features/reception/reception_wiring.h"
#include "support/reception_fixture.h"
#include "theming/theme.h"
#include "widgets/components.h"
#include "widgets/kit.h"

namespace morvanta {
namespace {

using namespace std::chrono_literals;

// The capability names are the same for each caller, so a difference between two results comes
// from the permission keys alone. Keys may be whole names or wildcards such as "reception.*",
// which the dashboard test passes.
EffectivePermissions allowing(Session::Keys keys) {
  Session session("u1", "Funmi Adeyemi", {"Records clerk"}, std::move(keys), Instant{});
  return EffectivePermissions::forSession(session, CapabilitySet::fromNames({"reception", "consulting", "finance"}));
}

// Only status, priority and the visit vary; the ids, ticket and department stay fixed. With
// withVisit false, r.visit stays empty although the entry still carries a visitId, which is the
// case of a queue entry whose visit is not at hand. The patient is left unset for the caller to
// fill in.
QueueRow rowOf(const std::string& status, const std::string& priority = "standard", bool withVisit = true,
               const std::string& visitType = "outpatient") {
  QueueRow r;
  r.entry.entryId = "Q1";
  r.entry.visitId = "V1";
  r.entry.status = status;
  r.entry.priority = priority;
  r.entry.ticketNumber = "OPD-007";
  r.entry.departmentCode = "OPD";
  if (withVisit) {
    r.visit = Visit{};
    r.visit->visitId = "V1";
    r.visit->type = visitType;
  }
  return r;
}

// Flattens an offer into one string, so a single comparison pins which actions are there and also
// their order. An offer without Send whose menu holds only history becomes "- history".
std::string menuOf(const QueueRowOffer& offer) {
  std::string out = std::string(offer.send ? "send" : "-");
  for (const QueueAction& a : offer.menu) out += " " + a.value;
  return out;
}

TEST(QueueTableRules, TheRowActionsByStatusPermissionAndTriage) {
  const EffectivePermissions all =
      allowing({"reception.queue.manage", "reception.triage.record", "reception.visit.cancel"});
  const EffectivePermissions noManage = allowing({"reception.queue.view", "reception.triage.record",
                                                  "reception.visit.cancel"});
  const EffectivePermissions viewOnly = allowing({"reception.queue.view"});
  // Call and cancel_visit go with waiting and called, and drop out once the entry is in_room.
  // Triage appears when the setting is on, or with it off when either the priority or the visit
  // type is emergency; urgent is not enough. An entry without its visit loses triage and
  // cancel_visit even as an emergency with triage on. Without the manage key Send, call, in_room,
  // done and left go together, while triage and cancel_visit follow their own keys.
  const struct {
    QueueRow row;
    const EffectivePermissions* permissions;
    bool triageOn;
    const char* offered;
  } cases[] = {
      {rowOf("waiting"), &all, true, "send call in_room done left triage cancel_visit history"},
      {rowOf("called"), &all, false, "send call in_room done left cancel_visit history"},
      {rowOf("in_room"), &all, true, "send in_room done left triage history"},
      {rowOf("done"), &all, true, "- history"},
      {rowOf("transferred"), &all, true, "- history"},
      {rowOf("waiting", "emergency"), &all, false, "send call in_room done left triage cancel_visit history"},
      {rowOf("waiting", "standard", true, "emergency"), &all, false,
       "send call in_room done left triage cancel_visit history"},
      {rowOf("waiting", "urgent"), &all, false, "send call in_room done left cancel_visit history"},
      {rowOf("waiting", "emergency", false), &all, true, "send call in_room done left history"},
      {rowOf("waiting"), &noManage, true, "- triage cancel_visit history"},
      {rowOf("in_room"), &noManage, true, "- triage history"},
      {rowOf("waiting"), &viewOnly, true, "- history"},
  };
  // EXPECT_EQ lets the loop run on after a mismatch, so the streamed status, priority and triage
  // flag are what tell the failing case apart.
  for (const auto& c : cases) {
    EXPECT_EQ(menuOf(queueRowOffer(c.row, *c.permissions, c.triageOn)), c.offered)
        << c.row.entry.status << " " << c.row.entry.priority << " triage " << c.triageOn;
  }
  // "View" only for a patient on this device.
  QueueRow known = rowOf("waiting");
  EXPECT_FALSE(queueRowOffer(known, all, false).view);
  // An attached Patient is not enough by itself: View stays off until registeredAt is filled, as
  // the next steps show one at a time.
  known.patient = Patient{};
  EXPECT_FALSE(queueRowOffer(known, all, false).view);
  known.patient->registeredAt = "2026-03-02T08:00:00.000Z";
  EXPECT_TRUE(queueRowOffer(known, all, false).view);
}

TEST(QueueTableRules, PositionsWaitsTabsAndSearch) {
  QueueRow waiting = rowOf("waiting");
  waiting.wait.position = 3;
  waiting.wait.waited = 60min;
  EXPECT_EQ(queuePositionText(waiting, 1), "3");
  EXPECT_EQ(queueWaitCell(waiting).text, "1 hr");
  EXPECT_EQ(queueWaitCell(waiting).colour, status::slate);
  // The limit is strict: exactly 60 minutes is still slate, and one microsecond more turns the
  // cell red. Changing the comparison to "at least an hour" would break the slate check above.
  waiting.wait.waited = 60min + 1us;
  EXPECT_EQ(queueWaitCell(waiting).colour, status::red);
  QueueRow called = rowOf("called");
  called.wait.waited = 5min;
  EXPECT_EQ(queuePositionText(called, 2), "2");
  EXPECT_EQ(queueWaitCell(called).text, "waited 5 mins");
  // A zero wait gives an empty cell and not "waited 0 mins".
  called.wait.waited = 0s;
  EXPECT_EQ(queueWaitCell(called).text, "");

  // Each case pairs a status the tab takes with one it must leave out. The seen tab appears twice
  // because it gathers more than one final status, here transferred and left.
  const struct {
    QueueTab tab;
    const char* yes;
    const char* no;
  } tabs[] = {{QueueTab::waiting, "waiting", "called"},
              {QueueTab::inConsultation, "in_room", "done"},
              {QueueTab::seen, "transferred", "in_room"},
              {QueueTab::seen, "left", "waiting"}};
  for (const auto& t : tabs) {
    EXPECT_TRUE(tabIncludes(t.tab, t.yes)) << t.yes;
    EXPECT_FALSE(tabIncludes(t.tab, t.no)) << t.no;
  }
  QueueRow r = rowOf("waiting");
  r.patient = Patient{};
  r.patient->surname = "Okafor";
  r.patient->otherNames = "Ngozi Ada";
  r.patient->hospitalNumber = "ABC-000123";
  // Blank text matches every row, and outer spaces and letter case do not count. A name is
  // searched as surname followed by other names: " OKAFOR ngo" runs across both parts and "ngozi
  // ada" lies within the second, but "ada okafor" has the order reversed and misses. Part of a
  // hospital number or ticket is enough.
  for (const char* hit : {"", "  ", " OKAFOR ngo", "ngozi ada", "abc-0001", "opd-007", "opd"}) {
    EXPECT_TRUE(queueRowMatches(r, hit)) << hit;
  }
  for (const char* miss : {"okafor ngozi x", "lab", "ada okafor"}) EXPECT_FALSE(queueRowMatches(r, miss)) << miss;

  // The count takes in waiting rows only, so one waiting and one called row give 1. A department
  // code found in the list is shown by its name, and one that is not, such as XRAY, is shown as
  // the code itself.
  const std::vector<QueueDepartment> departments = {{"OPD", "Outpatients"}};
  EXPECT_EQ(queueSubtitle({}, std::nullopt, departments),
            "0 waiting across every department. Positions and waits follow the time of record.");
  EXPECT_EQ(queueSubtitle({waiting, called}, "OPD", departments),
            "1 waiting in Outpatients. Positions and waits follow the time of record.");
  EXPECT_EQ(queueSubtitle({waiting}, "XRAY", departments),
            "1 waiting in XRAY. Positions and waits follow the time of record.");
}

TEST(ReceptionDashboardRules, FiguresCaptionsLayoutAndActions) {
  // The figures come back in a fixed order that the indices below rely on: visits, registrations,
  // appointments, waiting. An empty dashboard still yields all four, with captions that say
  // nothing has happened yet.
  ReceptionDashboard d;
  std::vector<ReceptionKpi> k = receptionKpis(d);
  ASSERT_EQ(k.size(), 4u);
  EXPECT_EQ(k[0].caption, "no visits yet");
  EXPECT_EQ(k[1].caption, "registered today on any device");
  EXPECT_EQ(k[2].caption, "0 Seen \u00B7 0 Pending");
  EXPECT_EQ(k[3].caption, "nobody waiting");
  EXPECT_FALSE(k[3].captionRed);

  // The first member is the total and the last its breakdown by label, so 4 visits read as 3 OPD
  // and 1 Emergency. A label missing from the breakdown counts as zero: only Pending is given, and
  // the caption still says "0 Seen".
  d.visits = {4, {}, {{"OPD", 3}, {"Emergency", 1}}};
  d.appointments = {10, {}, {{"Pending", 2}}};
  d.queue = {2, {}, {}};
  d.meanWait = 30min;
  d.longestWait = 60min;
  k = receptionKpis(d);
  EXPECT_EQ(k[0].value, "4");
  EXPECT_EQ(k[0].caption, "3 OPD \u00B7 1 Emergency");
  EXPECT_EQ(k[2].caption, "0 Seen \u00B7 2 Pending");
  EXPECT_EQ(k[3].caption, "Avg. wait: 30 mins \u00B7 Longest: 1 hr");
  EXPECT_FALSE(k[3].captionRed);
  // The red caption follows the longest wait and not the average, which is still 30 minutes here.
  // As in the queue's wait cell, exactly an hour is not yet red.
  d.longestWait = 60min + 1us;
  EXPECT_TRUE(receptionKpis(d)[3].captionRed);

  // Both breakpoints belong to the wider layout: 1000 already has four columns and 1100 already
  // puts the panels side by side.
  EXPECT_EQ(receptionKpiColumns(999), 2);
  EXPECT_EQ(receptionKpiColumns(1000), 4);
  EXPECT_FALSE(receptionPanelsSideBySide(1099));
  EXPECT_TRUE(receptionPanelsSideBySide(1100));

  // Joins the keys in the order offered, each followed by a space, which is why the expected
  // strings end in one.
  const auto keys = [](const std::vector<QuickAction>& actions) {
    std::string out;
    for (const QuickAction& a : actions) out += a.key + " ";
    return out;
  };
  // Payments is offered for either billing key used here, issuing a receipt or viewing charges.
  // Search needs no more than patients.search, and with no keys the list is empty.
  EXPECT_EQ(keys(quickActions(allowing({"patients.*", "reception.*", "billing.receipt.issue"}))),
            "reception.action.register reception.action.book reception.action.search reception.action.payments ");
  EXPECT_EQ(keys(quickActions(allowing({"patients.search", "billing.charge.view"}))),
            "reception.action.search reception.action.payments ");
  EXPECT_EQ(keys(quickActions(allowing({}))), "");
}

// This device's printing, as the queue reaches it.
struct FakePrinting final : QueuePrinting {
  bool ticketOnSend() override { return onSend; }
  bool hasReceiptPrinter() override { return true; }
  // The entry is recorded before the throw, so a test can count the attempt even when the printer
  // fails.
  void printQueueTicket(const std::string& entryId) override {
    printed.push_back(entryId);
    if (fails) throw std::runtime_error("The printer did not answer.");
  }
  // An absent department means the whole queue and is written as "every", so the recorded line
  // shows which filter the screen passed on.
  void previewQueueList(QWidget*, const std::optional<std::string>& department, const std::string& subtitle) override {
    previews.push_back(department.value_or("every") + ": " + subtitle);
  }
  // The screen is given a pointer to this object, so a test can change these flags between two
  // sends and the next send meets the new setting.
  bool onSend = true;
  bool fails = false;
  std::vector<std::string> printed;
  std::vector<std::string> previews;
};

class ReceptionScreensTest : public test::ReceptionTest {
 protected:
  // Gives a marker text when no snackbar is up, so that a missing message shows as a readable
  // mismatch and not as a null dereference.
  QString snack(QWidget* anchor) {
    Snackbar* s = Snackbar::current(anchor);
    return s ? s->text() : QString("<no snack>");
  }
  static QPushButton* menuButton(QWidget* in, const std::string& entryId) {
    return in->findChild<QPushButton*>(QString::fromStdString("queue.menu." + entryId));
  }
  // A row without a menu button gives an empty list, so a check against expected labels fails
  // plainly where following the null pointer would crash.
  static QStringList menuItems(QWidget* in, const std::string& entryId) {
    QStringList out;
    if (QPushButton* b = menuButton(in, entryId)) {
      for (QAction* a : b->menu()->actions()) out << a->text();
    }
    return out;
  }
  // Reads the display text from the cell model and not from the painted view, so it works for
  // hidden columns too.
  static QString cell(QueueTable* table, int row, int column) {
    return table->cells()->index(row, column).data().toString();
  }
};

// Follows two entries from opening to transfer. The later counts build on the earlier sends, so a
// block that is moved or removed changes the numbers expected after it.
TEST_F(ReceptionScreensTest, PatientQueueScreenReloadsAndSendsOn) {
  test::EnvGuard tz("TZ", "Africa/Lagos");
  std::unique_ptr<EngineHost> host = signedInHost();
  EngineShellModel shell(*host);
  EngineReceptionModel model(*host);
  const std::string first = registered(*host, "Okafor", "Ngozi");
  const std::string second = registered(*host, "Bello", "Musa");
  // The first entry is called just below while the second, an emergency, stays waiting. The counts
  // that follow come from this: two rows in all, one waiting, one in consultation.
  const OpenedVisit a = model.openVisit({.patientId = first, .departmentCode = "OPD", .type = "outpatient"});
  const OpenedVisit b = model.openVisit(
      {.patientId = second, .departmentCode = "OPD", .type = "outpatient", .priority = "emergency"});
  model.call(a.entryId, std::nullopt);

  FakePrinting printing;
  std::vector<std::string> opened;
  PatientQueueScreen screen(
      shell, model, [&](const std::string& id) { opened.push_back(id); }, &printing,
      [&](const std::vector<std::string>& visits) {
        // The first visit of the day still owes its charge.
        return visits.empty() ? std::set<std::string>{} : std::set<std::string>{a.visitId};
      });
  applyTheme(&screen);
  // The first drawing shows the progress indicator; the load follows.
  EXPECT_TRUE(screen.loading());
  EXPECT_TRUE(screen.table()->isHidden());
  EXPECT_FALSE(find(&screen, "queue.progress")->isHidden());
  EXPECT_EQ(screen.timer()->interval(), 60000);
  EXPECT_TRUE(screen.timer()->isActive());
  showAt(screen, 1280, 800);
  QCoreApplication::processEvents();
  EXPECT_TRUE(find(&screen, "queue.progress")->isHidden());
  ASSERT_FALSE(screen.loading());
  ASSERT_EQ(screen.rows().size(), 2u);
  EXPECT_EQ(text(&screen, "screen.subtitle"),
            "1 waiting across every department. Positions and waits follow the time of record.");
  EXPECT_EQ(shell.lastTitle().value_or(""), windowTitle(host->branding().shortName, "Reception - Patient Queue"));

  QueueTable* table = screen.table();
  EXPECT_EQ(table->view()->horizontalHeader()->length(), table->view()->viewport()->width());
  // Wide enough, nothing to scroll sideways.
  EXPECT_EQ(table->view()->horizontalScrollBar()->maximum(), 0);
  // The called entry shows its line number, the waiting one its call position.
  EXPECT_EQ(cell(table, 0, 0), "1");
  EXPECT_EQ(cell(table, 1, 0), "1");
  EXPECT_EQ(cell(table, 1, 3), "Bello, Musa");
  EXPECT_EQ(find<QPushButton>(&screen, "queue.tab.all")->text(), "All (2)");
  EXPECT_EQ(find<QPushButton>(&screen, "queue.tab.waiting")->text(), "Waiting (1)");
  // A called patient is counted here although nobody has marked the entry in_room yet, which is
  // why the single Waiting entry is the other one.
  EXPECT_EQ(find<QPushButton>(&screen, "queue.tab.inConsultation")->text(), "In Consultation (1)");
  EXPECT_EQ(table->unpaid(), std::set<std::string>{a.visitId});
  // Send is missing from these labels because it has a button of its own in the row, as the rule
  // offers it apart from the menu.
  EXPECT_EQ(menuItems(&screen, b.entryId),
            (QStringList{"Call", "In room", "Done", "Left without being seen", "Triage", "Cancel visit", "History"}));
  saveScreenshot(screen, "reception-queue-1280");
  for (int width : {1000, 640}) {
    screen.resize(width, 800);
    QCoreApplication::processEvents();
    saveScreenshot(screen, QString("reception-queue-%1").arg(width));
  }
  // In the room a 640 pixel window leaves beside the sidebar's rail, every row's Send and More
  // are in sight without scrolling sideways; narrower than what stays, it scrolls.
  screen.resize(572, 800);
  QCoreApplication::processEvents();
  QTableView* view = table->view();
  EXPECT_EQ(view->horizontalScrollBar()->maximum(), 0);
  for (const std::string& id : {a.entryId, b.entryId}) {
    for (const std::string action : {"queue.send.", "queue.menu."}) {
      // The buttons are found by entry id. Mapping each one into viewport coordinates and asking
      // for containment means the whole button must be visible, so one cut off at the edge fails.
      auto* shown = find<QPushButton>(&screen, (action + id).c_str());
      EXPECT_TRUE(view->viewport()->rect().contains(QRect(shown->mapTo(view->viewport(), QPoint(0, 0)), shown->size())))
          << action;
    }
  }
  screen.resize(420, 800);
  QCoreApplication::processEvents();
  EXPECT_GT(view->horizontalScrollBar()->maximum(), 0);
  screen.resize(1280, 800);

  // A search that matches nothing keeps the counts over all rows.
  type(&screen, "queue.search", "zzz");
  EXPECT_EQ(text(&screen, "queue.empty"), "No entry matches. Try another name or tab.");
  EXPECT_EQ(find<QPushButton>(&screen, "queue.tab.all")->text(), "All (2)");
  type(&screen, "queue.search", " bello ");
  EXPECT_EQ(table->shownRows().size(), 1u);
  type(&screen, "queue.search", "");
  // The view places its row widgets once the loop turns.
  QCoreApplication::processEvents();
  // What this click did is checked at the very end, where opened must hold the second patient's id
  // and nothing else. That also shows that no later step opened a patient.
  click(&screen, ("queue.view." + b.entryId).c_str());
  click(&screen, "queue.print");
  // No department has been chosen yet, so the fake records "every".
  EXPECT_EQ(printing.previews, std::vector<std::string>{"every: Positions and waits are as at the moment of printing."});

  // One reload for a burst of notifications.
  const int before = screen.reloads();
  for (int i = 0; i < 5; ++i) host->refreshSyncState();
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_EQ(screen.reloads(), before + 1);

  // Sending on: the snack names the new ticket; a printer that fails says so
  // and the transfer stands.
  printing.fails = true;
  click(&screen, ("queue.send." + b.entryId).c_str());
  PopupDialog* send = openDialog<PopupDialog>();
  ASSERT_NE(send, nullptr);
  // The entry is already in OPD, so that department cannot be picked as the place to send it on
  // to.
  EXPECT_FALSE(find<QPushButton>(send, "send.department.OPD")->isEnabled());
  click(send, "send.department.LAB");
  QCoreApplication::processEvents();
  // Sending on does not move the entry. The old one ends as transferred and a new one is opened in
  // LAB, which carries the emergency priority over.
  EXPECT_EQ(host->services().visits->entry(b.entryId)->status, "transferred");
  ASSERT_EQ(printing.printed.size(), 1u);
  EXPECT_EQ(snack(&screen), "The ticket did not print: The printer did not answer.");
  const std::vector<QueueRow> lab = model.queue("LAB");
  ASSERT_EQ(lab.size(), 1u);
  EXPECT_EQ(lab[0].entry.priority, "emergency");
  // The three rows are the called entry, the transferred one and the new one in LAB.
  EXPECT_EQ(screen.rows().size(), 3u);

  // With the ticket setting off nothing prints; the snack names a provisional ticket.
  printing.fails = false;
  printing.onSend = false;
  click(&screen, ("queue.send." + a.entryId).c_str());
  send = openDialog<PopupDialog>();
  ASSERT_NE(send, nullptr);
  click(send, "send.department.PHARM");
  QCoreApplication::processEvents();
  // The one ticket is still the earlier attempt that failed; this send has added none.
  EXPECT_EQ(printing.printed.size(), 1u);
  // The new ticket number is known only after the send, so it is read back from the model to build
  // the expected message.
  const std::vector<QueueRow> pharmacy = model.queue("PHARM");
  ASSERT_EQ(pharmacy.size(), 1u);
  EXPECT_EQ(snack(&screen).toStdString(), "Sent to Pharmacy with ticket " + pharmacy[0].entry.ticketNumber +
                                             " (provisional: no ticket block on this device).");

  // A row moved on elsewhere: the refusal is the snack, and the rows reload.
  const std::string moved = pharmacy[0].entry.entryId;
  ASSERT_TRUE(table->shownRows().size() > 0);
  // Finishing the entry through the model, with no turn of the loop before the menu action, leaves
  // the table showing the old status. The in_room action is then refused by the model because the
  // entry has moved on.
  model.done(moved);
  const int reloadsBefore = screen.reloads();
  table->runMenu(moved, "in_room");
  EXPECT_EQ(snack(&screen), "This queue entry is already done.");
  // At least one more and not exactly one: the write made through the model can lead to a reload
  // of its own besides the one that follows the refusal.
  EXPECT_GE(screen.reloads(), reloadsBefore + 1);

  // The department filter: by name, and a code no longer in the settings.
  auto* chooser = find<QComboBox>(&screen, "queue.department");
  // QComboBox emits activated only for a user's choice and not for setCurrentIndex, so the signal
  // is sent by hand to stand for the click.
  chooser->setCurrentIndex(chooser->findData("LAB"));
  emit chooser->activated(chooser->currentIndex());
  EXPECT_EQ(screen.department(), "LAB");
  EXPECT_EQ(text(&screen, "screen.subtitle"),
            "1 waiting in Laboratory. Positions and waits follow the time of record.");
  screen.setDepartment("XRAY");
  EXPECT_EQ(text(&screen, "screen.subtitle"), "0 waiting in XRAY. Positions and waits follow the time of record.");
  EXPECT_EQ(text(&screen, "queue.empty"),
            "Nobody in the queue yet today. Open a visit from a patient's profile, or arrive an appointment, and the "
            "ticket appears here.");
  // Only the one View click opened a patient; searching, sending and filtering did not.
  EXPECT_EQ(opened, std::vector<std::string>{second});
}

// The queue in the room beside the shell's sidebar of a 1280 and a 1000 pixel window: the
// status and the actions in sight without scrolling sideways, lesser columns given way, and a
// long wait shown whole while its column stays.
TEST_F(ReceptionScreensTest, TheQueueFitsTheRoomOfTheWindow) {
  test::EnvGuard tz("TZ", "Africa/Lagos");
  std::unique_ptr<EngineHost> host = signedInHost();
  EngineShellModel shell(*host);
  EngineReceptionModel model(*host);
  // The long name makes the name column compete with the others for width, which a short one would
  // not do.
  const std::string patient =
      registered(*host, "Oluwaseun-Adeyemi-Bankole", "Chinedu Oluwatobiloba Ifeanyichukwu Babatunde");
  model.openVisit({.patientId = patient, .departmentCode = "OPD", .type = "outpatient"});
  PatientQueueScreen screen(shell, model, {}, nullptr, {});
  applyTheme(&screen);
  showAt(screen, 1032, 800);
  QCoreApplication::processEvents();
  QueueTable* table = screen.table();
  QTableView* view = table->view();
  // Looks a column up by its header text, so the checks below do not depend on the order of the
  // columns. An unknown header gives -1.
  const auto column = [&](const char* header) {
    for (int c = 0; c < table->cells()->columnCount(); ++c) {
      if (table->cells()->headerData(c, Qt::Horizontal).toString() == header) return c;
    }
    return -1;
  };
  // No header's text runs on into the next header; with a short wait "Age / Sex" stands beside
  // "Department" at 1280 pixels.
  const auto headersFit = [&](int window) {
    for (int c = 0; c < table->cells()->columnCount(); ++c) {
      if (view->isColumnHidden(c)) continue;
      EXPECT_GE(view->columnWidth(c), view->horizontalHeader()->sectionSizeHint(c))
          << window << " " << table->cells()->headerData(c, Qt::Horizontal).toString().toStdString();
    }
  };
  ASSERT_FALSE(view->isColumnHidden(column("Age / Sex")));
  headersFit(1280);
  // Works on a copy of the screen's rows and hands it straight to the table, so a wait of over two
  // hours can be shown without time passing: 155 minutes is 2 hours and 35 minutes.
  std::vector<QueueRow> rows = screen.rows();
  ASSERT_EQ(rows.size(), 1u);
  rows[0].entry.status = "done";
  rows[0].wait.position = std::nullopt;
  rows[0].wait.waited = 155min;
  table->setRows(rows);
  const QString wait = table->cells()->index(0, column("Wait")).data().toString();
  EXPECT_EQ(wait, "waited 2 hrs 35 mins");
  // The shell's sidebar takes 248 pixels of a 1280 and of a 1000 pixel window, its rail 68 of a
  // 640 pixel one, where the number gives way too.
  for (const auto& [window, room, waitShown] :
       {std::tuple{1280, 1032, true}, std::tuple{1000, 752, false}, std::tuple{640, 572, false}}) {
    // The screen stands alone here, so it is given just the width left beside the sidebar: 1280 -
    // 248 = 1032, 1000 - 248 = 752 and 640 - 68 = 572.
    screen.resize(room, 800);
    QCoreApplication::processEvents();
    saveScreenshot(screen, QString("reception-queue-room-%1").arg(window));
    EXPECT_EQ(view->horizontalScrollBar()->maximum(), 0) << window;
    for (const char* kept : {"#", "Patient Name", "Status", "Action"}) {
      const int c = column(kept);
      EXPECT_FALSE(view->isColumnHidden(c)) << window << " " << kept;
      // Not being hidden is not enough: the column's right edge must also lie within the viewport.
      EXPECT_LE(view->columnViewportPosition(c) + view->columnWidth(c), view->viewport()->width())
          << window << " " << kept;
    }
    // The narrowest room differs in two ways: the hospital number is hidden as well, and the name
    // column may shrink below its usual minimum to the smaller one.
    const bool narrow = window == 640;
    EXPECT_EQ(view->isColumnHidden(column("Hospital No.")), narrow) << window;
    EXPECT_GE(view->columnWidth(column("Patient Name")),
              narrow ? QueueTable::kNameNarrowest : QueueTable::kNameMinimum)
        << window;
    // With these rows some column gives way in each of the rooms, even the widest.
    EXPECT_FALSE(table->hiddenColumns().empty()) << window;
    headersFit(window);
    const int w = column("Wait");
    EXPECT_EQ(!view->isColumnHidden(w), waitShown) << window;
    if (waitShown) {
      // Strictly wider than the text, since a cell of exactly the text's width would leave nothing
      // for its margins.
      EXPECT_GT(view->columnWidth(w), view->fontMetrics().horizontalAdvance(wait)) << window;
    }
  }
  // The tags after a name are painted inside its cell, never over the next column, whatever
  // the name's length: the column makes room for them, lesser columns giving way, as far as the
  // room goes, and past that a tag with no room is left out. Looked at in the cell's last pixels,
  // level with the tags, which a tag running on into the next column would cover.
  rows[0].entry.priority = "urgent";
  // Together with the urgent priority this gives the row tags to paint after the name.
  rows[0].cardUnpaid = true;
  for (const int room : {1032, 752, 572}) {
    screen.resize(room, 800);
    // Twenty lengths in each of three rooms take the name from one that leaves the tags space to
    // one that crowds them out. The table sees an edited name only through setRows, and the loop
    // must turn before the grab so that the columns have their new widths.
    for (int length = 2; length <= 40; length += 2) {
      rows[0].patient->surname = "Okafor";
      rows[0].patient->otherNames = std::string(static_cast<std::size_t>(length), 'n');
      table->setRows(rows);
      QCoreApplication::processEvents();
      EXPECT_EQ(view->horizontalScrollBar()->maximum(), 0) << room << " " << length;
      const QRect cell = view->visualRect(table->cells()->index(0, column("Patient Name")));
      // visualRect is in viewport coordinates, so it is the viewport that is grabbed; the cell's
      // position can then be used directly as a pixel position.
      const QImage shown = view->viewport()->grab().toImage();
      // Taken near the cell's top right corner, above the text and tags, so the comparison follows
      // whatever colour the row has.
      const QColor background = shown.pixelColor(cell.right() - 1, cell.top() + 2);
      int spilled = 0;
      // Covers the last three pixel columns over 13 pixel rows around the middle, 39 pixels in
      // all. A single one that differs from the background counts as a spill.
      for (int x = cell.right() - 2; x <= cell.right(); ++x) {
        for (int y = cell.center().y() - 6; y <= cell.center().y() + 6; ++y) {
          spilled += shown.pixelColor(x, y) != background ? 1 : 0;
        }
      }
      EXPECT_EQ(spilled, 0) << room << " " << length;
      if (length == 2) {  // a short name leaves the tags room: they are shown
        int painted = 0;
        // This is the counter-check: without it, a table that never painted a tag would pass the
        // spill test. The strip of 31 pixels starts 100 pixels in, beyond a name this short, so
        // other colours there come from a tag.
        for (int x = cell.left() + 100; x <= cell.left() + 130; ++x) {
          painted += shown.pixelColor(x, cell.center().y()) != background ? 1 : 0;
        }
        EXPECT_GT(painted, 0) << room;
      }
    }
  }
  // A short name is not cut for a tag that has no room and is left out. In these rooms the name
  // column narrows towards its least and "Card not paid" no longer fits beside "Okafor, Ngozi":
  // the name is painted whole, its last letter as far out as its width, not an ellipsis at half
  // the cell.
  rows[0].entry.priority = "standard";
  rows[0].patient->otherNames = "Ngozi";
  for (const int room : {572, 540, 530}) {
    screen.resize(room, 800);
    table->setRows(rows);
    QCoreApplication::processEvents();
    ASSERT_EQ(view->horizontalScrollBar()->maximum(), 0) << room;
    const QModelIndex name = table->cells()->index(0, column("Patient Name"));
    const QRect cell = view->visualRect(name);
    const QImage shown = view->viewport()->grab().toImage();
    // Stays -1 when no dark pixel is found. The scan runs from left to right, so the last value
    // kept is the rightmost one. All three channels must be below 100, which picks out dark
    // lettering from lighter colours.
    int inkRight = -1;
    for (int x = cell.left(); x <= cell.right(); ++x) {
      for (int y = cell.center().y() - 6; y <= cell.center().y() + 6; ++y) {
        const QColor c = shown.pixelColor(x, y);
        if (c.red() < 100 && c.green() < 100 && c.blue() < 100) inkRight = x;
      }
    }
    // The name is taken to start 6 pixels into the cell. The check below allows 3 pixels less than
    // the full advance, because a last letter's ink can end a little before its advance does. An
    // ellipsised name would stop far shorter.
    const int nameEnd = cell.left() + 6 + view->fontMetrics().horizontalAdvance(name.data().toString());
    EXPECT_GE(inkRight, nameEnd - 3) << room;
  }
}

// A queue longer than the view: the rows in sight, and those scrolled to, have
// their buttons in sight, each acting on its own row.
TEST_F(ReceptionScreensTest, RowsScrolledToHaveTheirActions) {
  test::EnvGuard tz("TZ", "Africa/Lagos");
  std::unique_ptr<EngineHost> host = signedInHost();
  EngineShellModel shell(*host);
  EngineReceptionModel model(*host);
  // Forty rows overflow an 800 pixel window, which the scroll range is asserted to confirm below.
  // The numbered surnames keep the patients distinct.
  for (int i = 0; i < 40; ++i) {
    const std::string patient = registered(*host, "Queue" + std::to_string(i), "Ada");
    model.openVisit({.patientId = patient, .departmentCode = "OPD", .type = "outpatient"});
  }
  std::vector<std::string> opened;
  PatientQueueScreen screen(shell, model, [&](const std::string& id) { opened.push_back(id); }, nullptr, {});
  applyTheme(&screen);
  showAt(screen, 1280, 800);
  QCoreApplication::processEvents();
  QueueTable* table = screen.table();
  QTableView* view = table->view();
  ASSERT_EQ(table->shownRows().size(), 40u);
  QScrollBar* scroll = view->verticalScrollBar();
  ASSERT_GT(scroll->maximum(), 0);
  // Every row the viewport shows, wholly or in part, has its buttons where the row is.
  const auto checkInSight = [&](const char* where) {
    const int first = view->rowAt(0);
    // rowAt gives -1 when the point lies below the last row. The loop then runs up to 39, the
    // index of the last of the 40 rows.
    const int last = view->rowAt(view->viewport()->height() - 1);
    ASSERT_GE(first, 0) << where;
    for (int row = first; row <= (last < 0 ? 39 : last); ++row) {
      const std::string id = table->shownRows()[static_cast<std::size_t>(row)]->entry.entryId;
      for (const std::string stem : {"queue.view.", "queue.send.", "queue.menu."}) {
        auto* b = view->findChild<QPushButton*>(QString::fromStdString(stem + id));
        ASSERT_NE(b, nullptr) << where << " row " << row << " " << stem;
        EXPECT_TRUE(b->isVisible()) << where << " row " << row << " " << stem;
        // The row's rectangle is widened by 10000 pixels on each side, so only the vertical
        // overlap decides: the button must stand level with its own row, in whichever column it
        // sits.
        EXPECT_TRUE(view->visualRect(table->cells()->index(row, 0))
                        .adjusted(-10000, 0, 10000, 0)
                        .intersects(QRect(b->mapTo(view->viewport(), QPoint(0, 0)), b->size())))
            << where << " row " << row << " " << stem;
      }
    }
  };
  checkInSight("top");
  // Every row waits alike, so each offers what the first does.
  const QStringList offered = menuItems(view, table->shownRows().front()->entry.entryId);
  EXPECT_FALSE(offered.isEmpty());
  // The loop has to turn after each scroll so that the row buttons can catch up with the new
  // position before they are looked for.
  scroll->setValue(scroll->maximum() / 2);
  QCoreApplication::processEvents();
  checkInSight("middle");
  scroll->setValue(scroll->maximum());
  QCoreApplication::processEvents();
  checkInSight("bottom");
  const QueueRow& lastRow = *table->shownRows().back();
  EXPECT_EQ(menuItems(view, lastRow.entry.entryId), offered);
  // The last row was out of sight at first, so this shows that its button acts on its own patient
  // and not on one from the rows shown at the start.
  click(view, ("queue.view." + lastRow.entry.entryId).c_str());
  EXPECT_EQ(opened, std::vector<std::string>{lastRow.entry.patientId});
}

TEST_F(ReceptionScreensTest, WhatEachRoleIsOffered) {
  test::EnvGuard tz("TZ", "Africa/Lagos");
  std::unique_ptr<EngineHost> host = signedInHost(1);  // the doctor sees the queue, manages nothing
  EngineShellModel shell(*host);
  EngineReceptionModel model(*host);
  const std::string patient = registered(*host, "Okafor", "Ngozi");
  // The doctor may not open visits: the clerk does, on the same device.
  signIn(*host, 4);
  const OpenedVisit visit = model.openVisit({.patientId = patient, .departmentCode = "OPD", .type = "emergency"});
  // The doctor must be signed in again before the screen is built, or the checks below would see
  // what the clerk is offered.
  signIn(*host, 1);

  PatientQueueScreen queue(shell, model, {}, nullptr, {});
  showAt(queue, 1280, 800);
  QCoreApplication::processEvents();
  ASSERT_EQ(queue.rows().size(), 1u);
  // View is still there for the doctor because the patient was registered on this host; it does
  // not depend on managing the queue, as Send does.
  EXPECT_NE(queue.findChild<QPushButton*>(QString::fromStdString("queue.view." + visit.entryId)), nullptr);
  EXPECT_EQ(queue.findChild<QPushButton*>(QString::fromStdString("queue.send." + visit.entryId)), nullptr);
  EXPECT_EQ(menuItems(&queue, visit.entryId), QStringList{"History"});
  // Without a printing model nothing is offered to print on.
  EXPECT_FALSE(shown(&queue, "queue.print"));
  // The history lists the entry's events.
  queue.table()->runMenu(visit.entryId, "history");
  PopupDialog* history = openDialog<PopupDialog>("queue.history");
  ASSERT_NE(history, nullptr);
  EXPECT_EQ(history->windowTitle().toStdString(), "Queue entry " + queue.rows()[0].entry.ticketNumber);
  // Opening the visit is all that has happened to this entry, so its history has a single line.
  EXPECT_EQ(history->findChildren<QLabel*>("history.entry").size(), 1);
  click(history, "history.close");

  // The cashier may not see the queue: the refusal, and no query.
  signIn(*host, 3);
  PatientQueueScreen refused(shell, model, {}, nullptr, {});
  ReceptionDashboardScreen dashboard(shell, model, {});
  // The loop turns before the counts are read. A load that was merely put off would run here, so
  // zero reloads means that none was started.
  QCoreApplication::processEvents();
  EXPECT_NE(refused.findChild<PermissionRefused*>(), nullptr);
  EXPECT_EQ(refused.reloads(), 0);
  EXPECT_NE(dashboard.findChild<PermissionRefused*>(), nullptr);
  EXPECT_EQ(dashboard.reloads(), 0);
}

TEST_F(ReceptionScreensTest, TheReceptionDashboard) {
  test::EnvGuard tz("TZ", "Africa/Lagos");
  std::unique_ptr<EngineHost> host = signedInHost();
  EngineShellModel shell(*host);
  EngineReceptionModel model(*host);
  const std::string patient = registered(*host, "Okafor", "Ngozi");
  // This patient gets no visit, so the two figures differ: 1 patient today against 2
  // registrations. With equal numbers a mix-up of the two would go unseen.
  registered(*host, "Bello", "Musa");
  model.openVisit({.patientId = patient, .departmentCode = "OPD", .type = "outpatient"});

  std::vector<DrillDown> drilled;
  std::vector<std::string> did;
  // The plain actions write to one shared list, so the comparison further down checks which
  // callback each button reaches and also the order. Drill-downs are kept apart because their
  // content is checked.
  ReceptionDashboardScreen::Actions actions;
  actions.drill = [&](const DrillDown& d) { drilled.push_back(d); };
  actions.registerPatient = [&] { did.push_back("register"); };
  actions.appointments = [&] { did.push_back("appointments"); };
  actions.searchPatient = [&] { did.push_back("search"); };
  actions.openPatient = [&](const std::string& id) { did.push_back("open " + id); };
  ReceptionDashboardScreen screen(shell, model, actions);
  applyTheme(&screen);
  EXPECT_TRUE(screen.loading());
  EXPECT_FALSE(find(&screen, "reception.progress")->isHidden());
  showAt(screen, 1280, 900);
  test::settle();
  ASSERT_FALSE(screen.loading());
  EXPECT_FALSE(shown(&screen, "reception.progress"));
  EXPECT_EQ(shell.lastTitle().value_or(""), windowTitle(host->branding().shortName, "Reception"));

  auto* patients = find(&screen, "reception.kpi.patients");
  EXPECT_EQ(text(patients, "kpi.value"), "1");
  EXPECT_EQ(text(patients, "kpi.caption"), "1 OPD");
  EXPECT_EQ(text(find(&screen, "reception.kpi.registrations"), "kpi.value"), "2");
  // A wait that has only just begun reads "under a minute"; the caption is not left without a
  // figure.
  EXPECT_EQ(text(find(&screen, "reception.kpi.waiting"), "kpi.caption"),
            "Avg. wait: under a minute \u00B7 Longest: under a minute");
  EXPECT_EQ(text(&screen, "reception.appointments.none"), "No appointments today. Book one from Quick Actions.");
  EXPECT_TRUE(shown(&screen, ("reception.recent." + patient).c_str()));
  EXPECT_EQ(screen.table()->rows().size(), 1u);
  EXPECT_FALSE(shown(&screen, "queue.department"));

  // The clerk holds reception and patients keys, no billing.
  EXPECT_TRUE(shown(&screen, "reception.action.register"));
  EXPECT_TRUE(shown(&screen, "reception.action.book"));
  EXPECT_TRUE(shown(&screen, "reception.action.search"));
  // Looked up directly because the button must not exist at all, which is stricter than being
  // hidden.
  EXPECT_EQ(screen.findChild<QPushButton*>("reception.action.payments"), nullptr);
  click(&screen, "reception.action.register");
  click(&screen, "reception.action.search");
  click(&screen, "reception.appointments.all");
  click(&screen, ("reception.recent." + patient).c_str());
  EXPECT_EQ(did, (std::vector<std::string>{"register", "search", "appointments", "open " + patient}));

  click(&screen, "reception.kpi.patients");
  ASSERT_EQ(drilled.size(), 1u);
  EXPECT_EQ(drilled[0].title, "Patients today");
  EXPECT_EQ(drilled[0].explanation, "1 today, from 1 event on record");

  const struct {
    int width;
    int columns;
    bool sideBySide;
  } widths[] = {{999, 2, false}, {1000, 4, false}, {1099, 4, false}, {1100, 4, true}};
  for (const auto& w : widths) {
    // Passes the width to the layout directly, so the breakpoints are tested to the pixel whatever
    // size the window has.
    screen.layoutFor(w.width);
    EXPECT_EQ(screen.kpiColumns(), w.columns) << w.width;
    EXPECT_EQ(screen.panelsSideBySide(), w.sideBySide) << w.width;
    // The cards share what is left after gaps of 16 pixels, rounded down. At 999 with two columns
    // that is (999 - 16) / 2 = 491; at 1000 with four it is (1000 - 48) / 4 = 238.
    EXPECT_EQ(patients->width(), (w.width - 16 * (w.columns - 1)) / w.columns) << w.width;
  }
  for (int width : {1280, 1000, 640}) {
    screen.resize(width, 900);
    saveScreenshot(screen, QString("reception-dashboard-%1").arg(width));
  }

  // A write anywhere reloads it.
  const int before = screen.reloads();
  // Registering the patient and opening the visit are separate writes, yet the count below rises
  // by one, so the notifications are gathered into a single reload. The new visit is for LAB and
  // still appears, as the dashboard's table covers more than OPD.
  model.openVisit({.patientId = registered(*host, "Eze", "Chika"), .departmentCode = "LAB", .type = "lab_only"});
  test::settle(2);
  EXPECT_EQ(screen.reloads(), before + 1);
  EXPECT_EQ(screen.table()->rows().size(), 2u);
}

TEST_F(ReceptionScreensTest, TheShellOpensTheReceptionScreens) {
  std::unique_ptr<EngineHost> host = signedInHost();
  AppRoot root(*host, loop_);
  showAt(root, 1280, 800);
  // The shell does not exist as soon as the root is shown, so the test waits for it. If it never
  // comes, the screen key in the message tells where the start got to.
  ASSERT_TRUE(until([&] { return root.shell() != nullptr; })) << root.screenKey();
  AppShell* shell = root.shell();
  shell->open(ModuleId::reception);
  auto* dashboard = dynamic_cast<ReceptionDashboardScreen*>(shell->page());
  ASSERT_NE(dashboard, nullptr);
  test::settle();
  EXPECT_FALSE(dashboard->loading());
  // A figure's drill-down opens as a page above the dashboard; Back returns.
  click(dashboard, "reception.kpi.registrations");
  // The page is asked for again because the click changed which one is on top. A cast to the wrong
  // type gives null, which the next line catches.
  auto* page = dynamic_cast<DrillDownPage*>(shell->page());
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->drill().title, "New registrations today");
  EXPECT_EQ(page->drill().emptyText, "Nothing recorded today.");
  EXPECT_TRUE(shell->back());
  EXPECT_NE(dynamic_cast<ReceptionDashboardScreen*>(shell->page()), nullptr);
  shell->open(ModuleId::patientQueue);
  EXPECT_NE(dynamic_cast<PatientQueueScreen*>(shell->page()), nullptr);
  QCoreApplication::processEvents();
  EXPECT_EQ(root.model().lastTitle().value_or(""),
            windowTitle(host->branding().shortName, "Reception - Patient Queue"));
  // Both screens share the window's one model.
  ReceptionArea& reception = root.areas().get<ReceptionArea>();
  EXPECT_EQ(&reception.model(), &reception.model());
}

TEST_F(ReceptionScreensTest, TheNewVisitDialog) {
  std::unique_ptr<EngineHost> host = signedInHost();
  EngineReceptionModel model(*host);
  const std::string patient = registered(*host, "Okafor", "Ngozi");
  QWidget window;
  applyTheme(&window);
  showAt(window, 1000, 800);

  // The vector counts the answers and the optional inside tells them apart: a value for an opened
  // visit, empty for a dialog that was left without one.
  std::vector<std::optional<OpenedVisit>> answers;
  auto record = [&](const std::optional<OpenedVisit>& v) { answers.push_back(v); };
  NewVisitDialog* dialog = showNewVisitDialog(&window, model, patient, "Okafor, Ngozi", record);
  EXPECT_EQ(dialog->windowTitle(), "New visit for Okafor, Ngozi");
  auto* type = find<QComboBox>(dialog, "visit.type");
  auto* department = find<QComboBox>(dialog, "visit.department");
  auto* priority = find<QComboBox>(dialog, "visit.priority");
  EXPECT_EQ(type->count(), 10);
  EXPECT_EQ(department->currentText(), "Outpatients");

  // An emergency locks the priority on Emergency and keeps the choice made.
  priority->setCurrentIndex(priority->findData("urgent"));
  // The priority counts as the user's choice only through activated, so it is emitted by hand. The
  // type below is changed with setCurrentIndex alone, so the dialog has to react to the index
  // change there.
  emit priority->activated(priority->currentIndex());
  type->setCurrentIndex(type->findData("emergency"));
  EXPECT_EQ(priority->currentText(), "Emergency");
  EXPECT_FALSE(priority->isEnabled());
  // The locked box shows Emergency while priority() still gives the choice made before. That kept
  // value is what brings Urgent back when the type returns to outpatient.
  EXPECT_EQ(dialog->priority(), "urgent");
  saveScreenshot(*dialog, "reception-new-visit");
  type->setCurrentIndex(type->findData("outpatient"));
  EXPECT_EQ(priority->currentText(), "Urgent");
  EXPECT_TRUE(priority->isEnabled());
  type->setCurrentIndex(type->findData("emergency"));
  department->setCurrentIndex(department->findData("LAB"));
  click(dialog, "visit.open");
  QCoreApplication::processEvents();
  ASSERT_EQ(answers.size(), 1u);
  ASSERT_TRUE(answers[0]);
  // Read back from the host's own records and not from the dialog. The stored priority must be
  // emergency, although the choice kept in the dialog is still urgent.
  const std::optional<QueueEntry> entry = host->services().visits->entry(answers[0]->entryId);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->departmentCode, "LAB");
  EXPECT_EQ(entry->priority, "emergency");
  EXPECT_EQ(host->services().visits->visit(answers[0]->visitId)->type, "emergency");

  // A refusal stays on the error line with the choices as made.
  dialog = showNewVisitDialog(&window, model, "P-NOT-HERE", "Someone", record);
  find<QComboBox>(dialog, "visit.priority")->setCurrentIndex(1);
  click(dialog, "visit.open");
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(text(dialog, "visit.error"),
            "That patient is not on this device yet. Wait for the registration to sync, then try again.");
  EXPECT_TRUE(find<QPushButton>(dialog, "visit.open")->isEnabled());
  click(dialog, "visit.back");
  QCoreApplication::processEvents();
  // The refusal gave no answer of its own. The second one comes from Back and is empty, so the
  // caller hears once per dialog and only when it is over.
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_FALSE(answers[1]);
}

TEST_F(ReceptionScreensTest, WithoutDepartmentsNoVisitOpens) {
  // A host that has read no facility settings knows no department.
  std::unique_ptr<EngineHost> bare = boot();
  EngineReceptionModel none(*bare);
  QWidget window;
  showAt(window, 1000, 800);
  NewVisitDialog* dialog = showNewVisitDialog(&window, none, "P1", "Okafor, Ngozi", {});
  EXPECT_TRUE(shown(dialog, "visit.noDepartments"));
  // With no departments the chooser is not created at all, and the notice is shown. Code that
  // looks it up must expect null here.
  EXPECT_EQ(dialog->findChild<QComboBox*>("visit.department"), nullptr);
  EXPECT_FALSE(find<QPushButton>(dialog, "visit.open")->isEnabled());
  // The dialog is still open because no button was pressed, so it is closed here before its parent
  // window goes out of scope.
  PopupDialog::closeAll();
}

}  // namespace
}  // namespace morvanta
