// The reports model, the daily brief card and its panel over a real engine:
// who sees which part of the brief, the drill texts, loads that overlap,
// the brief read a report to a turn of the loop, and the dashboard's visits
// and revenue taken from the brief.
#include <QApplication>
#include <QLabel>
#include <QTest>

#include <algorithm>

#include <boost/asio/post.hpp>

#include "billing/billing_refused.h"
#include "bootstrap/app_root.h"
#include "core/format.h"
#include "features/dashboard/dashboard_screen.h"
#include "features/reports/daily_brief_panel.h"
#include "features/reports/daily_brief_rules.h"
#include "features/reports/engine_reports_model.h"
#include "features/reports/reports_wiring.h"
#include "features/shell/app_shell.h"
#include "ledger/ledger_refused.h"
#include "support/billing_fixture.h"
#include "support/plain_widgets.h"
#include "support/snackbar_log.h"
#include "visits/local_day.h"
#include "visits/visit_service.h"

namespace morvanta::test {
namespace {

// Checks how runReport turns exceptions into a result. The three refusal types carry words meant
// for the reader, so their message passes through unchanged, while another std::exception gets the
// prefix "The report could not be run: " before its what() text.
TEST(ReportsError, EachKindOfFailure) {
  struct Case {
    const char* label;
    // The lambdas below spell out "-> int" because a body that only throws would be deduced as
    // returning void, and that does not convert to std::function<int()>.
    std::function<int()> call;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"the report engine's refusal", []() -> int { throw ReportRefused("Runs only in the cloud."); },
       "Runs only in the cloud."},
      {"billing's refusal", []() -> int { throw BillingRefused("No such charge."); }, "No such charge."},
      {"the ledger's refusal", []() -> int { throw LedgerRefused("Lines must balance."); }, "Lines must balance."},
      {"any other failure", []() -> int { throw std::runtime_error("disk I/O error"); },
       "The report could not be run: disk I/O error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto out = runReport(c.call);
    // This one must stop the test, since the next line dereferences the optional error.
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error->message, c.message);
    EXPECT_FALSE(out.value);
  }
  EXPECT_EQ(runReport([] { return 3; }).value, 3);
  // Not an exception: a fault of ours, for the guarded call around the slot.
  EXPECT_THROW(runReport([]() -> int { throw 42; }), int);
}

// Holds the model under test and what the card's callbacks hand back. Derived members are
// destroyed before the base fixture's, so the model goes before the host it was built on.
class ReportsBriefTest : public BillingTest {
 protected:
  // Needs makeReports() to have run, because it dereferences the model. The callbacks capture the
  // fixture and append to drills and days, so one test can build several cards and read their
  // reports in a single list.
  std::unique_ptr<DailyBriefCard> card(const EffectivePermissions& permissions) {
    auto c = std::make_unique<DailyBriefCard>(
        *reports, loop_, briefAccessFor(permissions),
        [this](const std::string& title, const std::vector<std::string>&) { drills.push_back(title); },
        [] {}, [this](std::int64_t visits, std::int64_t revenue) { days.push_back({visits, revenue}); });
    showAt(*c, 1000, 700);
    return c;
  }
  // Called after start(), once the host exists. It is not done in a SetUp because the
  // closed-engine test builds its own host and model.
  void makeReports() { reports = std::make_unique<EngineReportsModel>(*host); }

  std::unique_ptr<EngineReportsModel> reports;
  std::vector<std::string> drills;
  std::vector<DayFigures> days;
};

TEST_F(ReportsBriefTest, AClosedEngineListsNothingAndRefusesTheRest) {
  std::unique_ptr<EngineHost> closed = boot();
  EngineReportsModel m(*closed);
  EXPECT_TRUE(m.definitions().empty());
  // The day comes from the host's corrected clock and not from the database, so it is answered
  // even while the engine is closed.
  EXPECT_EQ(m.today(), localDayOf(closed->clock().correctedNow(), 60));
  // dailyBrief throws here just as drill does below; runReport is what turns the throw into an
  // error whose text can be compared.
  const auto out = runReport([&] { return m.dailyBrief({}); });
  ASSERT_TRUE(out.error);
  EXPECT_EQ(out.error->message, "The local database is not open. Check the System screen for the reason.");
  EXPECT_THROW(m.drill("Visits", {"E-1"}), ReportRefused);

  // The card says so in place of the brief; a drill that fails opens no page.
  auto c = std::make_unique<DailyBriefCard>(m, loop_, BriefAccess{}, BriefDrill{}, nullptr, nullptr);
  // Waits on loading() and not on a brief, since a failed read ends the loading without giving
  // one. The label that said the brief was being read then carries the error.
  ASSERT_TRUE(until([&] { return !c->loading(); }, 5000));
  EXPECT_EQ(text(c.get(), "brief.loading"), "The local database is not open. Check the System screen for the reason.");
  ShellActions actions;
  AppShell shell([] { return ShellFrame{}; }, actions);
  showAt(shell, 1000, 700);
  SnackbarLog notices;
  // The stack size is taken before the drill, so an unchanged size afterwards shows that no page
  // was pushed and the notice was the only effect.
  const std::size_t pages = shell.navigation().stack().size();
  openBriefDrill(shell, m, "Visits", {"E-1"});
  EXPECT_EQ(shell.navigation().stack().size(), pages);
  EXPECT_EQ(notices.last(), "The local database is not open. Check the System screen for the reason.");
}

TEST_F(ReportsBriefTest, TheDrillTextsAndAServerTimeLanding) {
  start(admin);
  makeReports();
  std::vector<std::string> ids;
  for (const EventEnvelope& e : host->services().billing->history("patient", patientId)) ids.push_back(e.eventId());
  // Stops the test on an empty history, because front() on an empty vector is undefined.
  ASSERT_FALSE(ids.empty());

  // Three ids go in: a real one, an empty one and the real one again. One entry comes out and the
  // explanation counts 1, so empties and repeats are dropped before counting.
  const DrillDown one = reports->drill("Registrations", {ids.front(), "", ids.front()});
  EXPECT_EQ(one.title, "Registrations");
  EXPECT_EQ(one.explanation, "From 1 event on record");
  ASSERT_EQ(one.entries.size(), 1u);
  // In the words of the registration: who was registered, with the hospital number.
  const std::string number = host->services().registry->row(patientId)->hospitalNumber;
  EXPECT_EQ(one.entries[0].title, "Patient registered · Ada Okafor, " + number);
  const std::string& detail = one.entries[0].detail;
  // The trailing newline in the searched text pins the suffix to the end of its line; the event
  // type and id then form the last line of the detail.
  EXPECT_NE(detail.find(" on this device (not yet acknowledged upstream)\n"), std::string::npos) << detail;
  EXPECT_TRUE(detail.ends_with("\npatient.registered " + ids.front())) << detail;

  // The count is of events found and not of ids asked for: one unknown id gives 0, with the plural
  // "events", and the empty text takes the place of the entries.
  const DrillDown none = reports->drill("Nothing", {"NOT-HERE"});
  EXPECT_EQ(none.explanation, "From 0 events on record");
  EXPECT_TRUE(none.entries.empty());
  EXPECT_EQ(none.emptyText, EngineReportsModel::kNoEvents);

  // Pushed upstream: the cloud's time, and no more suffix.
  await(host->syncNow());
  const DrillDown acknowledged = reports->drill("Registrations", {ids.front()});
  ASSERT_EQ(acknowledged.entries.size(), 1u);
  EXPECT_EQ(acknowledged.entries[0].detail.find("not yet acknowledged"), std::string::npos);
  EXPECT_EQ(acknowledged, reports->drill("Registrations", {ids.front()}));
}

TEST_F(ReportsBriefTest, WhoSeesWhichPartOfTheBrief) {
  startWithRoles(doctor);
  makeReports();
  {
    auto c = card(host->permissions());
    // A refused brief still counts as taken, so this wait ends for a role without access too. No
    // day figures are handed on from it, which is why days stays empty.
    ASSERT_TRUE(until([&] { return c->taken() == 1; }, 10000));
    EXPECT_TRUE(shown(c.get(), "brief.refused"));
    EXPECT_TRUE(text(c.get(), "brief.refused").contains("reports.operational"));
    EXPECT_TRUE(days.empty());
  }
  EXPECT_EQ(briefAccessFor(host->permissions()).operationalReason, "which your role does not carry");

  // Operational alone: the money parts locked with the financial reason, revenue handed on as 0.
  setRole(cashier, {"reports.operational", "billing.receipt.issue"});
  shell->signOut();
  signIn(*host, cashier);
  // A new card is needed for the new user: access is worked out from the permissions when the card
  // is built and handed to its constructor.
  auto c = card(host->permissions());
  ASSERT_TRUE(until([&] { return c->taken() == 1; }, 10000));
  ASSERT_TRUE(c->brief());
  EXPECT_TRUE(text(c.get(), "brief.refused.money").contains("which your role does not carry"));
  EXPECT_TRUE(shown(c.get(), "brief.figure.visits"));
  EXPECT_FALSE(shown(c.get(), "brief.section.patients"));  // compact on the dashboard
  // Compares the two sides instead of expecting one of them, so the check holds whether or not the
  // seeded records give something to attend to.
  EXPECT_EQ(shown(c.get(), "brief.nothing"), c->brief()->attention.empty());
  // Exactly one entry although two cards have reported into the same list: the doctor's refused
  // brief added none.
  ASSERT_EQ(days.size(), 1u);
  EXPECT_EQ(days[0].revenueKobo, 0);

  // A tile with no events behind it does nothing when pressed.
  for (const BriefSection& s : c->brief()->sections) {
    for (const ReportFigure& f : s.figures) {
      // Figures with events are skipped, since pressing one would open a drill and fill the list
      // that must stay empty.
      if (!f.eventIds.empty()) continue;
      QTest::mouseClick(c->findChild<QWidget*>(qs("brief.figure." + f.key)), Qt::LeftButton, {}, QPoint(4, 4));
      QCoreApplication::processEvents();
      EXPECT_TRUE(drills.empty()) << f.key;
    }
  }
  saveScreenshot(*c, "brief_card_operational");

  // A device without the admin capability: the device clause.
  const EffectivePermissions onStation =
      EffectivePermissions::forSession(*host->session(), CapabilitySet::fromNames({"consulting"}));
  // The session is still the cashier's, whose role does carry reports.operational. Only the
  // device's capability set differs, so the reason must name the device and not the role.
  EXPECT_EQ(briefAccessFor(onStation).operationalReason,
            "which this device does not carry: reports are shown on the hub and on administration devices, because "
            "only those hold every record a figure sums");
}

TEST_F(ReportsBriefTest, ABurstOfNoticesReadsOnceMoreAndALateAnswerIsDropped) {
  start(admin);
  makeReports();
  DailyBriefCard* c = new DailyBriefCard(*reports, loop_, briefAccessFor(host->permissions()), {}, {},
                                         [this](std::int64_t v, std::int64_t r) { days.push_back({v, r}); });
  // Takes ownership of the card; c stays as a plain pointer to the same object for the calls
  // below.
  const std::unique_ptr<DailyBriefCard> owned(c);
  // The first read starts with the construction, so the reading text is there before the loop has
  // run.
  EXPECT_EQ(text(c, "brief.loading"), DailyBriefCard::kReading);
  // Three notices while the first read is on its way: one more read, and
  // only its answer is shown.
  c->reload();
  c->reload();
  c->reload();
  // loads() counts reads and taken() counts answers shown. One first read and three reloads give 2
  // loads, 1 taken and 1 entry in days. The loading() check is needed as well, because the second
  // read can be counted before its answer has come.
  ASSERT_TRUE(until([&] { return c->loads() == 2 && !c->loading(); }, 10000));
  EXPECT_EQ(c->taken(), 1);
  EXPECT_EQ(days.size(), 1u);
  showAt(*c, 1000, 700);
  saveScreenshot(*c, "brief_card_admin");
}

TEST_F(ReportsBriefTest, TheBriefReadInTurnsIsTheBriefAndGivesTheLoopATurnBetweenReports) {
  start(admin);
  // A visit and a charge are put on record first, so the two briefs compared below hold real
  // figures and not just zeros.
  host->services().visits->open(OpenVisitRequest{.patientId = patientId, .departmentCode = "GOPD", .type = "outpatient"},
                                host->session()->actor());
  charge(host->services().controlPlane->services().front().code);
  makeReports();
  const BriefAccess access = briefAccessFor(host->permissions());
  // The count of turns below rests on the money reports being part of the brief, so the test stops
  // if the admin lacks them.
  ASSERT_TRUE(access.financial);
  // Read in one go before the read in turns. No records are written between the two, so they must
  // agree.
  const DailyBrief whole = reports->dailyBrief(access);

  // A handler that posts itself again each time it runs counts the turns
  // the loop had while the brief was being read.
  int turns = 0;
  // Ends the chain: once it is false, the next tick returns without posting itself again.
  bool reading = true;
  std::function<void()> tick = [&] {
    if (!reading) return;
    ++turns;
    boost::asio::post(loop_.context(), tick);
  };
  boost::asio::post(loop_.context(), tick);
  const ReportsOutcome<DailyBrief> out = await(reports->dailyBriefInTurns(access));
  reading = false;
  ASSERT_TRUE(out.value);
  // Eight reports with the money ones: a turn between each.
  EXPECT_GE(turns, 7);

  const DailyBrief& inTurns = *out.value;
  EXPECT_EQ(inTurns.day, whole.day);
  EXPECT_EQ(inTurns.refused, whole.refused);
  EXPECT_EQ(inTurns.attention, whole.attention);
  EXPECT_EQ(inTurns.notes, whole.notes);
  ASSERT_EQ(inTurns.sections.size(), whole.sections.size());
  // Sections are compared field by field under a trace of their key, so a failure names the
  // section. The size check above keeps the index within both lists.
  for (std::size_t i = 0; i < whole.sections.size(); ++i) {
    SCOPED_TRACE(whole.sections[i].key);
    EXPECT_EQ(inTurns.sections[i].key, whole.sections[i].key);
    EXPECT_EQ(inTurns.sections[i].figures, whole.sections[i].figures);
    EXPECT_EQ(inTurns.sections[i].covers, whole.sections[i].covers);
    EXPECT_EQ(inTurns.sections[i].refused, whole.sections[i].refused);
  }
  ASSERT_TRUE(inTurns.figure("visits"));
  EXPECT_EQ(inTurns.figure("visits")->value, 1);
}

// A panel given a brief of its shape reads and looks as a panel made for that
// brief: every text, tooltip and hand over a tile, and the picture. A brief of
// another shape is refused and leaves the panel as it was.
TEST(DailyBriefPanelUpdate, ShowsANewBriefOfItsShapeAsAPanelMadeForIt) {
  // Builds a count figure; the other column types play no part in this test.
  const auto figure = [](std::string key, std::string label, std::int64_t value, std::vector<std::string> ids,
                         std::string note) {
    return ReportFigure{std::move(key), std::move(label), value, ReportColumnType::count, std::move(ids),
                        std::move(note)};
  };
  // Covers both kinds of section, one with figures and one refused, and has a tile with no events
  // behind it so that the update can give it some.
  DailyBrief before;
  before.day = "2026-03-07";
  before.sections = {
      {"visits", "Visits", {figure("opened", "Visits opened", 3, {"E-1"}, "since midnight"),
                            figure("waiting", "Waiting", 0, {}, "")}, "Outpatients only.", ""},
      {"money", "Money", {}, "", "Needs reports.financial."},
  };
  before.attention = {{"owing", ReportSeverity::high, "Owing", "2 patients owe", {"E-2"}}};
  before.notes = {"Counted on this device."};

  // Starting from a copy keeps the day, keys and notes. What changes is content: values, labels,
  // ids, and texts that were present and stay present. The attention list may grow from one entry
  // to two without counting as another shape.
  DailyBrief after = before;
  after.sections[0].figures[0] = figure("opened", "Visits opened today", 1250, {"E-1", "E-3"}, "since midnight, all desks");
  after.sections[0].figures[1] = figure("waiting", "Waiting", 4, {"E-4"}, "");
  after.sections[0].covers = "Outpatients and wards.";
  after.attention.push_back({"late", ReportSeverity::critical, "Late", "1 visit waits", {}});

  std::vector<std::string> opened;
  const BriefDrill drill = [&](const std::string& title, const std::vector<std::string>&) { opened.push_back(title); };
  DailyBriefPanel updated(before, drill, {}, false);
  DailyBriefPanel fresh(after, drill, {}, false);
  // Both panels get the same size and are shown, or their pictures could differ for reasons that
  // have nothing to do with the update.
  for (QWidget* w : {static_cast<QWidget*>(&updated), static_cast<QWidget*>(&fresh)}) {
    w->resize(900, 600);
    w->show();
  }
  QCoreApplication::processEvents();
  ASSERT_TRUE(updated.update(after));
  // Lets the loop run for a moment so that layout and repaint work left by the update is done
  // before the panels are compared.
  QTest::qWait(100);

  // Lists what a reader would notice in a panel as plain strings. Sorting removes the order of the
  // child widgets, which may differ between an updated panel and a new one. WA_SetCursor tells
  // whether a tile has a cursor of its own.
  const auto looks = [](QWidget& panel) {
    std::vector<std::string> out;
    for (const QLabel* l : panel.findChildren<QLabel*>()) {
      out.push_back(l->objectName().toStdString() + "|" + l->text().toStdString() + "|" +
                    l->toolTip().toStdString() + "|" + std::to_string(l->minimumHeight()));
    }
    for (const QWidget* w : panel.findChildren<QWidget*>()) {
      if (w->objectName().startsWith("brief.figure.")) {
        out.push_back(w->objectName().toStdString() + " hand " + std::to_string(w->testAttribute(Qt::WA_SetCursor)));
      }
    }
    std::sort(out.begin(), out.end());
    return out;
  };
  EXPECT_EQ(looks(updated), looks(fresh));
  EXPECT_EQ(updated.grab().toImage(), fresh.grab().toImage());
  // The tile that gained events opens them.
  auto* waiting = updated.findChild<QWidget*>("brief.figure.waiting");
  ASSERT_NE(waiting, nullptr);
  // The tile had no events when the panel was built, so the click must find the ids brought by the
  // update. A single "Waiting" also shows that one press opens one drill.
  QTest::mouseClick(waiting, Qt::LeftButton);
  QCoreApplication::processEvents();
  EXPECT_EQ(opened, std::vector<std::string>{"Waiting"});

  struct Case {
    const char* label;
    std::function<void(DailyBrief&)> change;
  };
  // Each case makes one change of shape. A note or covering line that appears or goes is refused,
  // though new wording for one already there was accepted above.
  const std::vector<Case> others = {
      {"another section", [](DailyBrief& b) { b.sections.pop_back(); }},
      {"another figure", [](DailyBrief& b) { b.sections[0].figures[1].key = "seen"; }},
      {"a note come", [](DailyBrief& b) { b.sections[0].figures[1].note = "now"; }},
      {"a covering line gone", [](DailyBrief& b) { b.sections[0].covers.clear(); }},
      {"a section refused", [](DailyBrief& b) { b.sections[0].refused = "Needs reports.operational."; }},
      {"other notes", [](DailyBrief& b) { b.notes.push_back("More."); }},
  };
  for (const Case& c : others) {
    SCOPED_TRACE(c.label);
    // A fresh copy for each case, so that the changes do not add up and each refusal is due to its
    // own change.
    DailyBrief other = after;
    c.change(other);
    // Taken before the call: a panel that refuses only after changing some labels would fail the
    // comparison below.
    const std::vector<std::string> was = looks(updated);
    EXPECT_FALSE(updated.update(other));
    EXPECT_EQ(looks(updated), was);
  }
}

TEST_F(ReportsBriefTest, TheDashboardTakesVisitsAndRevenueFromTheBrief) {
  start(admin);
  host->services().visits->open(OpenVisitRequest{.patientId = patientId, .departmentCode = "GOPD", .type = "outpatient"},
                                host->session()->actor());
  charge(host->services().controlPlane->services().front().code);
  host->refreshSyncState();
  AppRoot root(*host, loop_, RootOptions{});
  // With the timer stopped, no tick of it can start work between reading the brief and reading the
  // tiles.
  root.timer().stop();
  showAt(root, 1280, 900);
  ASSERT_NE(root.shell(), nullptr);
  auto* dashboard = root.shell()->findChild<DashboardScreen*>();
  ASSERT_NE(dashboard, nullptr);
  auto* card = dashboard->findChild<DailyBriefCard*>();
  ASSERT_NE(card, nullptr);
  // Accepts more than one answer, since building the dashboard may lead to more than one read;
  // what matters is that none is still on its way.
  ASSERT_TRUE(until([&] { return card->taken() >= 1 && !card->loading(); }, 10000));
  ASSERT_TRUE(card->brief() && !card->brief()->refused);
  const std::optional<DayFigures> day = dayFiguresOfBrief(*card->brief());
  ASSERT_TRUE(day);
  EXPECT_EQ(day->visits, 1);
  EXPECT_GT(day->revenueKobo, 0);
  // Both start empty, so a tile that is missing or has no value fails the checks below. The visits
  // are shown by the tile with the id kpi.patients.
  std::string visits, revenue;
  for (const KpiTile& t : dashboard->tiles()) {
    if (t.id == "kpi.patients") visits = t.value.value_or("");
    if (t.id == "kpi.revenue") revenue = t.value.value_or("");
  }
  EXPECT_EQ(visits, "1");
  // The amount depends on the price of the charged service, so it is taken from the brief and
  // formatted here instead of being written out.
  EXPECT_EQ(revenue, formatNaira(day->revenueKobo));
  EXPECT_TRUE(shown(card, "brief.openReports"));
  saveScreenshot(root, "dashboard_brief");
}

}  // namespace
}  // namespace morvanta::test
