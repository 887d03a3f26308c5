/*
 * Checks which actions, lines and tabs a radiology study gets from its status and the user's
 * permissions, first through plain functions and then on the real screen over a seeded engine. In
 * the screen tests a study is put in the wanted state through the host's services, and the screen
 * learns of it from the model's `changed` signal or from an explicit reload(). settle() has to run
 * before widgets are looked up, because reloads and dialogs finish on the event loop. Rows,
 * buttons and lines are found by object names that end in the request's id.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <set>

#include "bootstrap/app_root.h"
#include "features/shell/engine_shell_model.h"
#include "clock/clock.h"
#include "core/format.h"
#include "features/consulting/consultation_screen.h"
#include "features/printing/engine_printing_model.h"
#include "features/printing/print_preview.h"
#include "features/radiology/imaging_result_source.h"
#include "features/radiology/radiology_components.h"
#include "features/radiology/radiology_dialogs.h"
#include "features/radiology/radiology_rules.h"
#include "features/radiology/radiology_screen.h"
#include "features/reception/engine_reception_model.h"
#include "features/shell/app_shell.h"
#include "shell/status_colours.h"
#include "support/form_checks.h"
#include "support/plain_widgets.h"
#include "support/radiology_fixture.h"
#include "theming/theme.h"
#include "widgets/components.h"
#include "widgets/figure_card.h"

namespace morvanta {
namespace {

// --- The decisions, without the toolkit ---

ImagingRequestItem inStatus(const std::string& status) {
  // The barest study in a given status: no release time, referral or critical mark unless a case
  // adds one. The fixed id is why the keys expected below end in ".R1".
  ImagingRequestItem item;
  item.request.requestId = "R1";
  item.request.status = status;
  return item;
}

// Turns a set of permissions into the yes-or-no question that radiologyRowActions() asks, and
// keeps just the keys of the actions in the order they come back. The comparisons therefore check
// order as well as content.
std::vector<std::string> keysOf(const ImagingRequestItem& item, const std::set<std::string>& granted) {
  std::vector<std::string> out;
  const Grants allows = [&](std::string_view k) { return granted.contains(std::string(k)); };
  for (const RowAction& a : radiologyRowActions(item, allows)) out.push_back(a.key);
  return out;
}

TEST(RadiologyScreenRules, TheRowActionsByStatusReportWritingAndAcknowledging) {
  const std::string write = "radiology.report.write";
  // Acknowledging a critical radiology finding goes by the laboratory's permission, so holding the
  // report-writing key alone does not offer it.
  const std::string ack = "laboratory.result.critical_ack";
  const std::set<std::string> none;
  const std::set<std::string> writer = {write};
  const std::set<std::string> acknowledger = {ack};
  const std::set<std::string> both = {write, ack};
  using Keys = std::vector<std::string>;
  // Acknowledging is offered when the study is released, marked critical and has no
  // acknowledgement time. The copy below adds that time, and the action disappears even for a user
  // who holds both permissions.
  ImagingRequestItem critical = inStatus("released");
  critical.request.critical = true;
  critical.request.releasedAt = "2026-03-04T10:00:00.000Z";
  ImagingRequestItem acknowledged = critical;
  acknowledged.request.criticalAckAt = "2026-03-04T10:05:00.000Z";
  ImagingRequestItem referred = inStatus("referred");
  referred.referral = RadiologyReferral{};
  // An engaged but empty referral is enough: its presence is what counts. A performed study that
  // was already sent out can be reported, but is not offered for referral again.
  ImagingRequestItem performedSent = inStatus("performed");
  performedSent.referral = RadiologyReferral{};
  // `what` only labels a failure. `granted` points at one of the four sets above, so those have to
  // live as long as the table.
  struct Case {
    const char* what;
    ImagingRequestItem item;
    const std::set<std::string>* granted;
    Keys keys;
  };
  // Permission changes the rows in two ways. On a reported study the write key replaces View with
  // Release and Rewrite; on a released one it adds Amend after View and Print. Performing and
  // booking appear even with no key granted, while a cancelled study offers nothing to anyone.
  const Case cases[] = {
      {"requested", inStatus("requested"), &none, {"radiology.perform.R1", "radiology.schedule.R1"}},
      {"requested", inStatus("requested"), &writer,
       {"radiology.perform.R1", "radiology.schedule.R1", "radiology.refer.R1"}},
      {"scheduled", inStatus("scheduled"), &both,
       {"radiology.perform.R1", "radiology.schedule.R1", "radiology.refer.R1"}},
      {"performed", inStatus("performed"), &none, {}},
      {"performed", inStatus("performed"), &acknowledger, {}},
      {"performed", inStatus("performed"), &writer, {"radiology.report.R1", "radiology.refer.R1"}},
      {"performed, sent out", performedSent, &writer, {"radiology.report.R1"}},
      {"referred", referred, &both, {"radiology.report.R1"}},
      {"reported", inStatus("reported"), &none, {"radiology.view.R1"}},
      {"reported", inStatus("reported"), &writer, {"radiology.release.R1", "radiology.rewrite.R1"}},
      {"released", inStatus("released"), &none, {"radiology.view.R1", "radiology.print.R1"}},
      {"released", inStatus("released"), &writer, {"radiology.view.R1", "radiology.print.R1", "radiology.amend.R1"}},
      {"critical", critical, &none, {"radiology.view.R1", "radiology.print.R1"}},
      {"critical", critical, &acknowledger, {"radiology.ack.R1", "radiology.view.R1", "radiology.print.R1"}},
      {"critical", critical, &both,
       {"radiology.ack.R1", "radiology.view.R1", "radiology.print.R1", "radiology.amend.R1"}},
      {"acknowledged", acknowledged, &both, {"radiology.view.R1", "radiology.print.R1", "radiology.amend.R1"}},
      {"cancelled", inStatus("cancelled"), &both, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " with " + std::to_string(c.granted->size()) + " keys");
    EXPECT_EQ(keysOf(c.item, *c.granted), c.keys);
  }

  // The words and kinds where they differ by status or permission.
  auto first = [](const ImagingRequestItem& item, bool granted) {
    // Answers every permission question alike and takes the first action. front() needs a list
    // that is not empty, so this is only for statuses that offer at least one action to the user
    // in question.
    return radiologyRowActions(item, [granted](std::string_view) { return granted; }).front();
  };
  EXPECT_EQ(first(inStatus("requested"), false),
            (RowAction{"perform", "Done", "radiology.perform.R1", RowAction::Kind::primary}));
  // Index 1 is the booking action, which follows Done. Its key is the same in both statuses; only
  // the word changes once a booking exists.
  EXPECT_EQ(radiologyRowActions(inStatus("requested"), [](std::string_view) { return false; })[1].label, "Book");
  EXPECT_EQ(radiologyRowActions(inStatus("scheduled"), [](std::string_view) { return false; })[1].label, "Rebook");
  // The action is named "release" in both cases. What the permission changes is the label and the
  // key: View with radiology.view, or Release with radiology.release.
  EXPECT_EQ(first(inStatus("reported"), false),
            (RowAction{"release", "View", "radiology.view.R1", RowAction::Kind::primary}));
  EXPECT_EQ(first(inStatus("reported"), true),
            (RowAction{"release", "Release", "radiology.release.R1", RowAction::Kind::primary}));
  EXPECT_EQ(first(critical, true), (RowAction{"ack", "Acknowledge", "radiology.ack.R1", RowAction::Kind::danger}));
}

TEST(RadiologyScreenRules, TheBookedLineAndTheEarlierReports) {
  ImagingRequestItem booked = inStatus("scheduled");
  EXPECT_EQ(bookedLine(booked), std::nullopt);
  booked.request.scheduledFor = "2026-03-09T13:15:00.000Z";
  // The expected text comes from the same formatter the line uses, so the test does not fix the
  // date format or the time zone.
  const std::string at = formatDateTime(parseTime("2026-03-09T13:15:00.000Z"));
  EXPECT_EQ(bookedLine(booked), at);
  booked.request.room = "Ultrasound 2";
  EXPECT_EQ(bookedLine(booked), at + " · Ultrasound 2");
  // Written by another device as anything: nothing, not even the room.
  booked.request.scheduledFor = "next Tuesday";
  EXPECT_EQ(bookedLine(booked), std::nullopt);
  ImagingRequestItem done = booked;
  done.request.status = "performed";
  // The readable time is put back, so the status alone can explain why the line is empty.
  done.request.scheduledFor = "2026-03-09T13:15:00.000Z";
  EXPECT_EQ(bookedLine(done), std::nullopt);

  auto report = [](const char* id, const char* at, std::optional<std::string> releasedAt, const char* by) {
    RadiologyReport r;
    r.reportId = id;
    r.enteredAt = at;
    r.releasedAt = std::move(releasedAt);
    r.enteredBy = by;
    return r;
  };
  // Oldest first, as the history is handed over. RP-1 was never released, RP-2 was released and
  // then followed by another, and RP-3 becomes the study's current report below.
  const std::vector<RadiologyReport> history = {
      report("RP-1", "2026-03-04T09:00:00.000Z", std::nullopt, "U-1"),
      report("RP-2", "2026-03-04T10:00:00.000Z", "2026-03-04T10:30:00.000Z", "U-GONE"),
      report("RP-3", "2026-03-04T11:00:00.000Z", "2026-03-04T11:00:00.000Z", "U-1"),
  };
  ImagingRequestItem item = inStatus("released");
  item.releasedReport = history[2];
  std::vector<std::string> ids;
  // The current report, RP-3, is left out and the rest is turned round, so the newest earlier
  // report leads: RP-2, then RP-1.
  for (const RadiologyReport& r : earlierReports(history, item)) ids.push_back(r.reportId);
  EXPECT_EQ(ids, (std::vector<std::string>{"RP-2", "RP-1"}));
  EXPECT_TRUE(earlierReports({history[2]}, item).empty());
  const std::map<std::string, std::string> names = {{"U-1", "Bola Ogunleye"}};
  EXPECT_EQ(earlierReportLine(history[0], names),
            "Written " + formatDateTime(parseTime(history[0].enteredAt)) + " by Bola Ogunleye · not released");
  // U-GONE is not among the names, so the line falls back to "radiology". RP-2 has a release time,
  // so it lacks the "not released" ending that RP-1 gets.
  EXPECT_EQ(earlierReportLine(history[1], names),
            "Written " + formatDateTime(parseTime(history[1].enteredAt)) + " by radiology");

  ASSERT_EQ(radiologyTabs().size(), 6u);
  EXPECT_EQ(radiologyTabInfo(RadiologyTab::toRelease).filter, "to_release");
  EXPECT_EQ(radiologyTabOf("released"), RadiologyTab::released);
  // The map of counts is empty here, and a filter without an entry is shown as 0.
  EXPECT_EQ(tabLabel(radiologyTabInfo(RadiologyTab::toReport).label, {}, "to_report", true), "To report (0)");
}

// --- The screen over a seeded engine ---

class RadiologyScreenTest : public test::RadiologyUiTest {
 protected:
  void SetUp() override {
    test::RadiologyUiTest::SetUp();
    // Runs before each test's own body, so the tests below can order studies and read the
    // session's actor straight away.
    startRadiology();
    printing = std::make_unique<EnginePrintingModel>(*host, loop_, [] { return std::vector<std::string>{}; });
  }
  // The screen was given a raw pointer to the printing model, so printing is reset after it.
  // Popups are closed and events run first, while the widgets they hang over still exist.
  void TearDown() override {
    PopupDialog::closeAll();
    settle();
    screen.reset();
    consultation.reset();
    printing.reset();
    test::RadiologyUiTest::TearDown();
  }

  // Builds the shell model and the screen, shows it at the given width and waits for the first
  // load. Call it once per test: it replaces the shell model before the screen that was built on
  // the former one. Sign in as the wanted user beforehand.
  RadiologyScreen& open(RadiologyTab tab = RadiologyTab::toDo, int width = 1280) {
    shellModel = std::make_unique<EngineShellModel>(*host);
    screen = std::make_unique<RadiologyScreen>(*shellModel, *radiology, [this](const std::string& id) { opened = id; },
                                               tab, printing.get());
    applyTheme(screen.get());
    showAt(*screen, width, 900);
    settle();
    return *screen;
  }

  std::string orderedAs(const std::string& urgency) {
    OrderRequest order;
    order.kind = "imaging";
    order.serviceId = chestService;
    order.urgency = urgency;
    // The new request's id is the aggregate id of the first event the order produced.
    return host->services().clinical->raiseOrder(visitId, host->session()->actor(), order).events.front().aggregateId();
  }
  // `true` makes the report critical. Nobody acknowledges it, so the study counts as released and
  // as a critical finding still waiting.
  std::string releasedCritical() {
    const std::string id = reported(true);
    host->services().radiology->release(id, host->session()->actor());
    return id;
  }

  // Gives null when the current tab does not list the study. buttonsOf() and the lookups in the
  // tests use the row directly, so go to a tab that lists it first.
  QWidget* rowOf(const std::string& id) { return screen->findChild<QWidget*>(qs("radiology.row." + id)); }
  // nullopt has two meanings: the row is not on this tab, or it is there without a tint. The
  // property holds the colour as a number, which is narrowed back to Argb.
  std::optional<Argb> tintOf(const std::string& id) {
    QWidget* row = rowOf(id);
    if (!row) return std::nullopt;
    const QVariant tint = row->property("tint");
    return tint.isValid() ? std::optional<Argb>(static_cast<Argb>(tint.toULongLong())) : std::nullopt;
  }
  FigureCard* figure(const char* name) {
    return screen->findChild<FigureCard*>(qs(std::string("radiology.figure.") + name));
  }
  Argb figureColour(const char* name) { return static_cast<Argb>(figure(name)->property("colour").toULongLong()); }
  QString figureValue(const char* name) { return figure(name)->findChild<QLabel*>("figure.value")->text(); }
  // The names come in the order of the row's child widgets, so comparing the list checks the
  // sequence of the buttons too.
  QStringList buttonsOf(const std::string& id) {
    QStringList out;
    for (QPushButton* b : rowOf(id)->findChildren<QPushButton*>()) out << b->objectName();
    return out;
  }
  void press(QWidget* in, const std::string& key) { click(in, key.c_str()); }
  template <class D>
  D* dialogOpen(QWidget* over) {
    settle();
    // A closed dialog can remain a child until it is deleted, so only a visible one counts. The
    // result is null when none is open.
    for (D* d : over->findChildren<D*>()) {
      if (d->isVisible()) return d;
    }
    return nullptr;
  }
  void shoot(const QString& name) {
    // Saves one picture for each width and leaves the screen at 1000, the last of the two.
    for (const int width : {1280, 1000}) {
      screen->resize(width, 900);
      settle();
      test::saveScreenshot(*screen, name + "-" + QString::number(width));
    }
  }

  std::unique_ptr<EnginePrintingModel> printing;
  std::unique_ptr<EngineShellModel> shellModel;
  std::unique_ptr<RadiologyScreen> screen;
  std::unique_ptr<EngineReceptionModel> receptionModel;
  std::unique_ptr<ImagingResultSource> imaging;
  // Keeps the raw pointer to `imaging` that a test adds, and the consultation is given a pointer
  // to this map, so both must outlive `consultation`.
  ResultSourcesByKind sources;
  std::unique_ptr<ConsultationScreen> consultation;
  // The last patient the screen asked to open; empty until a name in the list is clicked.
  std::optional<std::string> opened;
};

TEST_F(RadiologyScreenTest, WithoutThePermissionOnlyTheRefusalShowsAndTheReloadsGoOn) {
  signIn(*host, 2);  // the nurse: no radiology key
  RadiologyScreen& s = open();
  auto* refused = s.findChild<QWidget*>("radiology.refused");
  ASSERT_NE(refused, nullptr);
  EXPECT_TRUE(refused->isVisible());
  bool saysIt = false;
  // The refusal's sentence may be in any label of the panel, so all of them are searched.
  for (QLabel* l : refused->findChildren<QLabel*>()) {
    saysIt = saysIt || l->text() == "You cannot open the Radiology module.";
  }
  EXPECT_TRUE(saysIt);
  for (const char* key : {"radiology.tabs", "radiology.refresh", "radiology.figure.toDo", "radiology.list"}) {
    EXPECT_FALSE(shown(&s, key)) << key;
  }
  EXPECT_TRUE(s.timer()->isActive());
  // reloads() is a running count. The test sends the signal itself, with no write behind it, and
  // looks for a higher number afterwards.
  const int before = s.reloads();
  emit radiology->changed();
  settle();
  EXPECT_GT(s.reloads(), before);
}

TEST_F(RadiologyScreenTest, FiguresTintsAndTheStatusColumnFollowTheRequests) {
  RadiologyScreen& s = open();
  EXPECT_EQ(text(&s, "radiology.empty"),
            "Nothing waiting. A study appears here as soon as the doctor orders it and the machines sync.");
  EXPECT_EQ(s.findChild<QLineEdit*>(), nullptr);  // no scan field
  // With nothing waiting, the release and critical figures are green, and they turn amber and red
  // once there is something to count. The other two have colours of their own even at zero.
  EXPECT_EQ(figureColour("toRelease"), status::green);
  EXPECT_EQ(figureColour("critical"), status::green);
  EXPECT_EQ(figureColour("toDo"), status::blue);
  EXPECT_EQ(figureColour("toReport"), status::purple);
  EXPECT_EQ(figureValue("toDo"), "0");

  // Five studies are set up: two still to do (this one and the booked one), one performed, one
  // reported and one released as critical. That gives the 2, 1 and 1 in the figures and tabs
  // below, and the 5 rows under All.
  const std::string waiting = orderedAs("urgent");
  const std::string booked = orderedAs("routine");
  RadiologyService& service = *host->services().radiology;
  const Actor me = host->session()->actor();
  const Instant at = parseTime("2030-06-12T13:30:00.000Z");
  service.schedule(booked, me, at, std::nullopt, "Room 2");
  const std::string done = orderedAs("urgent");
  // Nothing has been paid in this test, so a reason is passed along; it stands in the place of the
  // payment.
  service.perform(done, me, std::nullopt, {}, std::nullopt, "Emergency");
  const std::string toRelease = reported();
  const std::string critical = releasedCritical();
  s.reload();  // the service's own writes tell no one

  EXPECT_EQ(figureValue("toDo"), "2");
  EXPECT_EQ(figureValue("toReport"), "1");
  EXPECT_EQ(figureColour("toRelease"), status::amber);
  EXPECT_EQ(figureColour("critical"), status::red);
  auto* tabs = s.findChild<SegmentedControl*>("radiology.tabs");
  EXPECT_EQ(tabs->button("to_do")->text(), "To do (2)");
  EXPECT_EQ(tabs->button("critical")->text(), "Critical (1)");
  EXPECT_EQ(tabs->button("all")->text(), "All");
  // Amber marks an urgent study that still has to be done. The routine one has no tint, and the
  // urgent one that was performed has lost it, as the All tab shows further down.
  EXPECT_EQ(tintOf(waiting), status::amber);
  EXPECT_EQ(tintOf(booked), std::nullopt);
  EXPECT_EQ(text(rowOf(booked), qs("radiology.booked." + booked).toUtf8().constData()),
            qs(formatDateTime(at) + " · Room 2"));
  EXPECT_EQ(buttonsOf(waiting), QStringList({qs("radiology.perform." + waiting), qs("radiology.schedule." + waiting),
                                             qs("radiology.refer." + waiting)}));
  EXPECT_EQ(rowOf(booked)->findChild<QPushButton*>(qs("radiology.schedule." + booked))->text(), "Rebook");

  s.go(RadiologyTab::all);
  settle();
  ASSERT_EQ(s.shown().size(), 5u);
  EXPECT_EQ(tintOf(critical), status::red);
  EXPECT_EQ(tintOf(done), std::nullopt);  // urgent, but done
  // The critical mark belongs to the critical study alone; the other reported study has the same
  // kind of row without it.
  EXPECT_NE(rowOf(critical)->findChild<QWidget*>("worklist.critical"), nullptr);
  EXPECT_EQ(rowOf(toRelease)->findChild<QWidget*>("worklist.critical"), nullptr);
  // The accession number is an optional on the request. It is read directly here because this
  // study has been performed.
  EXPECT_EQ(text(rowOf(done), qs("radiology.accession." + done).toUtf8().constData()),
            qs(*item(done).request.accessionNumber));
  EXPECT_EQ(buttonsOf(critical), QStringList({qs("radiology.ack." + critical), qs("radiology.view." + critical),
                                              qs("radiology.print." + critical), qs("radiology.amend." + critical)}));
  // The time of day only, whatever the day.
  QStringList clocks;
  for (QLabel* l : rowOf(critical)->findChildren<QLabel*>()) clocks << l->text();
  EXPECT_TRUE(clocks.contains(qs(formatClock(parseTime(item(critical).request.requestedAt)))));

  // The patient's name opens their profile.
  auto* name = rowOf(done)->findChild<QLabel*>(qs("radiology.patient." + done));
  ASSERT_NE(name, nullptr);
  QTest::mouseClick(name, Qt::LeftButton);
  EXPECT_EQ(opened, patientId);

  // Each tab, as a person sees it.
  for (const RadiologyTabInfo& t : radiologyTabs()) {
    s.go(t.tab);
    settle();
    shoot(qs("radiology-screen-" + t.filter));
  }
  s.go(RadiologyTab::toReport);
  settle();
  EXPECT_EQ(s.shown().size(), 1u);
  s.go(RadiologyTab::released);
  settle();
  // This is the critical study again: released and not yet acknowledged, it stands under both this
  // tab and the Critical one.
  EXPECT_EQ(s.shown().size(), 1u);
  s.go(RadiologyTab::critical);
  settle();
  EXPECT_EQ(s.shown().size(), 1u);
}

TEST_F(RadiologyScreenTest, BackShowsNothingAndStartsNoReloadWhileASuccessSaysSoAndReloads) {
  const std::string id = ordered();
  RadiologyScreen& s = open();
  press(rowOf(id), "radiology.schedule." + id);
  // A QPointer turns null when the dialog is deleted. After closing, either a null pointer or a
  // hidden dialog is accepted, whichever the event loop has reached.
  QPointer<ScheduleDialog> d = dialogOpen<ScheduleDialog>(&s);
  ASSERT_NE(d, nullptr);
  // Counted once the dialog is open, so whatever opening it does is not blamed on the cancel.
  const int before = s.reloads();
  click(d, "schedule.cancel");
  settle();
  EXPECT_TRUE(!d || !d->isVisible());
  EXPECT_EQ(Snackbar::current(&s), nullptr);
  EXPECT_EQ(s.reloads(), before);

  press(rowOf(id), "radiology.schedule." + id);
  d = dialogOpen<ScheduleDialog>(&s);
  ASSERT_NE(d, nullptr);
  // Only the room is filled in; the time the dialog opens with is accepted as it is.
  d->findChild<QLineEdit*>("schedule.room")->setText("Room 2");
  click(d, "schedule.confirm");
  settle();
  Snackbar* notice = Snackbar::current(&s);
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(notice->text(), "Booked.");
  EXPECT_GT(s.reloads(), before);
  EXPECT_EQ(s.shown().front().request.status, "scheduled");
  EXPECT_EQ(rowOf(id)->findChild<QPushButton*>(qs("radiology.schedule." + id))->text(), "Rebook");
  EXPECT_TRUE(text(rowOf(id), qs("radiology.booked." + id).toUtf8().constData()).endsWith(" · Room 2"));

  // Five notices in one turn of the loop: one reload.
  const int now = s.reloads();
  for (int i = 0; i < 5; ++i) emit radiology->changed();
  settle();
  EXPECT_EQ(s.reloads(), now + 1);
}

TEST_F(RadiologyScreenTest, TheTableKeepsItsSidewaysScrollAndTheShellsRefreshRebuildsOnlyForNewPermissions) {
  const std::string first = ordered();
  // Narrow enough that the table scrolls sideways once its lesser columns gave way.
  RadiologyScreen& s = open(RadiologyTab::toDo, 640);
  // Looks the frame up afresh on each call, since a rebuild replaces it. The QPointer beside it
  // remembers the first frame, and comparing the two tells whether the rows were rebuilt.
  auto tableOf = [&] { return s.findChild<TableFrame*>(); };
  QPointer<TableFrame> table = tableOf();
  ASSERT_NE(table, nullptr);
  QScrollBar* bar = table->horizontalScrollBar();
  // Without room to scroll, the position would be 0 before and after, and the comparisons below
  // would hold without proving anything.
  ASSERT_GT(bar->maximum(), 0);
  bar->setValue(bar->maximum());
  const int scrolled = bar->value();

  // The shell refreshes on every notice: the same rows stay.
  s.refresh();
  settle();
  EXPECT_EQ(tableOf(), table.data());
  EXPECT_EQ(table->horizontalScrollBar()->value(), scrolled);

  // A change rebuilds the rows, and a second build before the first has
  // taken the scroll keeps it too.
  ordered();
  s.reload();
  s.redraw();
  settle();
  ASSERT_NE(tableOf(), nullptr);
  EXPECT_EQ(s.shown().size(), 2u);
  // Read from the frame that exists now, not from the remembered one: the position has to pass
  // from the old table to the new.
  EXPECT_EQ(tableOf()->horizontalScrollBar()->value(), scrolled);
  EXPECT_NE(rowOf(first), nullptr);

  // Someone else signed in: built anew for what they may do.
  signIn(*host, 2);  // the nurse
  s.refresh();
  settle();
  EXPECT_TRUE(shown(&s, "radiology.refused"));
}

TEST_F(RadiologyScreenTest, TheHistoryListsEarlierReportsNewestFirstAndPrintingPrepares) {
  const std::string id = performed();
  RadiologyService& service = *host->services().radiology;
  const Actor me = host->session()->actor();
  // The second report replaces the first before anything is released, and amend() adds a third to
  // the released second. That makes three in the history: the current one and two earlier. None is
  // critical, so the card below has no acknowledge button.
  service.enterReport(id, me, {}, false, "First look.", "Unclear.", "manual");
  service.enterReport(id, me, {}, false, "Clear lung fields.", "Normal chest.", "manual");
  service.release(id, me);
  service.amend(id, me, {}, false, "Clear lung fields; small nodule.", "Follow up in three months.", "Nodule missed");
  ASSERT_EQ(service.historyOf(id).size(), 3u);
  RadiologyScreen& s = open(RadiologyTab::released);
  ASSERT_EQ(s.shown().size(), 1u);
  press(rowOf(id), "radiology.view." + id);
  settle();
  QWidget* history = nullptr;
  // More than one widget may carry this name, a closed dialog among them, so the visible one is
  // picked.
  for (QWidget* w : s.findChildren<QWidget*>("history.dialog")) {
    if (w->isVisible()) history = w;
  }
  ASSERT_NE(history, nullptr);
  EXPECT_EQ(history->windowTitle(), "Chest X-ray");
  auto* card = history->findChild<ImagingReportCard*>();
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->findChild<QPushButton*>(qs("imaging.ack." + id)), nullptr);
  EXPECT_EQ(text(history, "history.heading"), "Earlier reports of this study");
  const QList<QLabel*> lines = history->findChildren<QLabel*>("history.line");
  ASSERT_EQ(lines.size(), 2);
  EXPECT_FALSE(lines[0]->text().endsWith(" · not released"));  // released, then corrected
  EXPECT_TRUE(lines[1]->text().endsWith(" · not released"));   // replaced before release
  EXPECT_TRUE(lines[0]->text().startsWith("Written "));
  EXPECT_TRUE(lines[0]->text().contains(" by Tunde Bakare"));
  const QList<QLabel*> impressions = history->findChildren<QLabel*>("history.impression");
  ASSERT_EQ(impressions.size(), 2);
  // The newest earlier report comes first, so index 0 is the released "Normal chest." and index 1
  // the "Unclear." it replaced. The amended text is on the card above and not in this list.
  EXPECT_EQ(impressions[0]->text(), "Normal chest.");
  EXPECT_EQ(impressions[1]->text(), "Unclear.");
  EXPECT_TRUE(impressions[0]->styleSheet().contains("font-weight: 600"));
  test::saveScreenshot(*history, "radiology-history-dialog");
  PopupDialog::closeAll();
  settle();

  const int before = s.reloads();
  press(rowOf(id), "radiology.print." + id);
  PrintPreviewDialog* preview = dialogOpen<PrintPreviewDialog>(&s);
  ASSERT_NE(preview, nullptr);
  EXPECT_EQ(text(preview, "print.subtitle"), "The released report on the hospital's letterhead, with who released it.");
  // The preview prepares its pages while the event loop runs. prepared() is read only once busy()
  // has ended; if that never happens, the assertion stops the test.
  ASSERT_TRUE(until([&] { return !preview->busy(); }));
  EXPECT_TRUE(preview->prepared().has_value());
  // Looking at a printout changes nothing in the study, so the list behind the preview is not
  // loaded again.
  EXPECT_EQ(s.reloads(), before);
}

TEST_F(RadiologyScreenTest, AFindingAcknowledgedFromTheConsultationLeavesTheCriticalTab) {
  const std::string id = releasedCritical();
  RadiologyScreen& s = open(RadiologyTab::critical);
  ASSERT_EQ(s.shown().size(), 1u);

  model = std::make_unique<EngineConsultingModel>(*host, picker);
  receptionModel = std::make_unique<EngineReceptionModel>(*host);
  // The source is built on the same radiology model as the open screen. That shared model is how
  // an acknowledgement made in the consultation reaches the Radiology tab without a reload() from
  // the test.
  imaging = std::make_unique<ImagingResultSource>(*radiology);
  sources.add("imaging", imaging.get());
  // Uses the shell model that open() created, so the radiology screen has to be opened before the
  // consultation.
  consultation = std::make_unique<ConsultationScreen>(*shellModel, *model, *receptionModel, visitId,
                                                      ConsultationScreen::Actions{},
                                                      ConsultationParts{nullptr, &sources});
  applyTheme(consultation.get());
  showAt(*consultation, 1280, 1400);
  for (int i = 0; i < 12; ++i) QCoreApplication::processEvents();
  QWidget* panel = consultation->findChild<QWidget*>("consultation.imaging");
  ASSERT_NE(panel, nullptr);
  press(panel, "imaging.ack." + id);
  // The dialog belongs to the consultation where the button was pressed, so it is looked for there
  // and not under the radiology screen.
  QPointer<ImagingAcknowledgeDialog> d = dialogOpen<ImagingAcknowledgeDialog>(consultation.get());
  ASSERT_NE(d, nullptr);
  d->findChild<QPlainTextEdit*>("imagingAck.note")->setPlainText("Doctor called; patient taken to theatre");
  click(d, "imagingAck.confirm");
  for (int i = 0; i < 12; ++i) QCoreApplication::processEvents();
  EXPECT_TRUE(!d || !d->isVisible());
  // Read back from the engine, so this holds only if the acknowledgement was stored and not merely
  // hidden on the card.
  EXPECT_FALSE(item(id).awaitingAcknowledgement());
  // The consultation reloaded: the card offers nothing more.
  EXPECT_EQ(consultation->findChild<QPushButton*>(qs("imaging.ack." + id)), nullptr);
  // The screen heard of it and left the tab empty.
  EXPECT_TRUE(s.shown().empty());
  EXPECT_EQ(text(&s, "radiology.empty"), "No critical finding is waiting to be acknowledged.");
  EXPECT_EQ(figureColour("critical"), status::green);
}

TEST_F(RadiologyScreenTest, TheShellOpensThePendingTabOnceThenToDoForTheRadiologist) {
  ordered();
  // The session changes before the root is built, so the shell starts out with the radiologist's
  // permissions.
  signIn(*host, 7);  // the demo's radiologist
  AppRoot root(*host, loop_);
  root.resize(1280, 900);
  root.show();
  ASSERT_TRUE(until([&] { return root.shell() != nullptr; }));
  AppShell* shell = root.shell();
  // drill() names a module and a tab in one key. The cast that follows gives null if the shell
  // shows a page of another kind.
  shell->drill("radiology.critical");
  auto* critical = dynamic_cast<RadiologyScreen*>(shell->page());
  ASSERT_NE(critical, nullptr);
  EXPECT_EQ(critical->currentTab(), RadiologyTab::critical);
  // Going elsewhere and back asks for the module without a tab. The earlier drill must not stick,
  // so To do is expected this time. The page is fetched again and cast anew, since the former
  // pointer need not be the page now shown.
  shell->open(ModuleId::dashboard);
  shell->open(ModuleId::radiology);
  auto* plain = dynamic_cast<RadiologyScreen*>(shell->page());
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->currentTab(), RadiologyTab::toDo);
  // A page opened by the shell loads on the event loop, so its rows are read only after loading()
  // turns false. The one row is the study ordered at the top.
  ASSERT_TRUE(until([&] { return !plain->loading(); }));
  ASSERT_EQ(plain->shown().size(), 1u);
  // The radiologist may send out, and releases under his council number.
  const std::string id = plain->shown().front().request.requestId;
  EXPECT_NE(plain->findChild<QPushButton*>(qs("radiology.refer." + id)), nullptr);
  EXPECT_EQ(host->services().radiology->registered(host->session()->actor()), "MDCN/0231");
}

}  // namespace
}  // namespace morvanta
