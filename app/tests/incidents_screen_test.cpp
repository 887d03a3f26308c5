/*
 * Tests incident reporting from the wording rules up to the whole application root. The first
 * tests call plain functions; the others run screens, dialogs and the anonymous kiosk over a real
 * engine, with events from elsewhere authored in a test cloud and then received. In those tests
 * the models sit on the host and the screens on the models, so they are built in that order and
 * torn down in reverse. The kiosk reads its time from a clock that the tests move, and a call to
 * tick() makes it act on the new time.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <chrono>

#include "bootstrap/app_root.h"
#include "clock/clock.h"
#include "core/format.h"
#include "features/feedback/engine_feedback_model.h"
#include "features/feedback/feedback_dialog.h"
#include "features/feedback/feedback_screen.h"
#include "features/incidents/anonymous_screen.h"
#include "features/incidents/engine_incidents_model.h"
#include "features/incidents/incident_rules.h"
#include "features/incidents/incidents_screen.h"
#include "features/incidents/report_incident_dialog.h"
#include "features/shell/engine_shell_model.h"
#include "shell/status_colours.h"
#include "support/form_checks.h"
#include "support/plain_widgets.h"
#include "support/reception_fixture.h"
#include "theming/theme.h"
#include "widgets/components.h"
#include "widgets/kit.h"

namespace morvanta {
namespace {

// --- Toolkit-free ---

TEST(IncidentRules, MinutesAgoReadsAWholeNumberAndCountsAnythingElseAsNow) {
  // Noon, so that 20 minutes ago is 11:40 on the same day, as the last check of this test expects.
  const Instant now = parseTime("2026-03-06T12:00:00.000Z");
  const struct {
    const char* typed;
    std::int64_t minutes;
  } rows[] = {
      {"abc", 0},
      {"-5", 0},
      {"", 0},
      {"  ", 0},
      {"20", 20},
      {" 20 ", 20},
      {"12.5", 0},
      {"99999999999999999999", 0},  // past what a count holds
      {"1100000000", 0},             // about 2,091 years: before year 1
      {"1000000000", 1000000000},    // about 1,901 years: year 125
  };
  // Two promises for each row: the count, and a time that survives being written and read. The
  // second is why 1100000000 counts as 0 although it is a whole number: it would reach back before
  // year 1, outside what the text form can carry.
  for (const auto& r : rows) {
    EXPECT_EQ(minutesAgo(r.typed, now), r.minutes) << r.typed;
    // Whatever was typed, the time is one formatTime writes and reads back.
    const Instant at = occurredAt(r.typed, now);
    EXPECT_EQ(parseTime(formatTime(at)), at) << r.typed;
  }
  EXPECT_EQ(occurredAt("20", now), parseTime("2026-03-06T11:40:00.000Z"));
}

TEST(IncidentRules, LabelsAndColours) {
  EXPECT_EQ(incidentStatusLabel("new"), "Reported");
  EXPECT_EQ(incidentStatusLabel("investigating"), "Being investigated");
  EXPECT_EQ(incidentStatusLabel("actions"), "Actions open");
  EXPECT_EQ(incidentStatusLabel("ready"), "Ready to close");
  EXPECT_EQ(incidentStatusLabel("closed"), "Closed");
  EXPECT_EQ(severityColour("critical"), status::red);
  EXPECT_EQ(severityColour("high"), status::red);
  EXPECT_EQ(severityColour("moderate"), status::amber);
  EXPECT_EQ(severityColour("low"), status::slate);
  EXPECT_EQ(incidentLabel(IncidentService::kinds(), "near_miss"), "Near miss");
  // A kind that is not in the list comes back as its own key, so an incident with an unfamiliar
  // kind still has a label.
  EXPECT_EQ(incidentLabel(IncidentService::kinds(), "flood"), "flood");
  OwnedAction a;
  a.action.dueOn = "2026-03-10";
  a.action.description = "Fix the rail";
  // Without the incident the line holds nothing but the due date. The description is set yet stays
  // out of the line, both here and once the incident is known.
  EXPECT_EQ(actionLine(a), "due " + formatDateOnly("2026-03-10"));
  a.incident = Incident{};
  a.incident->category = "fall";
  a.incident->location = "Ward B";
  EXPECT_EQ(actionLine(a), "due " + formatDateOnly("2026-03-10") + " · Fall · Ward B");
}

// What the list and the detail say of an incident: the reporter or
// "Anonymous", the two times, and only the values the incident has.
TEST(IncidentRules, TheReporterTheTimesAndTheDetailsLines) {
  // Maps user ids to the names to show. An id that is missing here stands for a member of staff
  // this machine has not received yet.
  const StaffNames names = {{"U-ADA", "Ada Obi"}, {"U-TUNDE", "Tunde Bello"}};
  Incident named;
  named.category = "fall";
  named.location = "Ward B";
  named.description = "A patient slipped by the sink.";
  named.occurredAt = "2026-03-06T11:40:00.000Z";
  named.reportedAt = "2026-03-06T12:00:00.000Z";
  named.reportedBy = "U-ADA";
  Incident anonymous = named;
  anonymous.anonymous = true;
  // Both the flag and the author change, as in an anonymous report; the label must be "Anonymous"
  // and not the missing-staff sentence that an unknown id would give.
  anonymous.reportedBy = "system";
  Incident stranger = named;
  stranger.reportedBy = "U-GONE";
  // Expected times go through the same formatter as the lines under test, so the comparison does
  // not depend on the zone of the machine.
  const std::string happened = formatDateTime(parseTime(named.occurredAt));
  const std::string reported = formatDateTime(parseTime(named.reportedAt));
  EXPECT_EQ(reporterLabel(named, names), "Ada Obi");
  EXPECT_EQ(reporterLabel(anonymous, names), "Anonymous");
  EXPECT_EQ(reporterLabel(stranger, names), "A member of staff not on this machine yet");
  EXPECT_EQ(incidentTimesLine(named), "Happened " + happened + " \u00B7 reported " + reported);

  using Lines = std::vector<IncidentDetailLine>;
  // An incident with no patient, immediate action, root cause or closing gives four lines; values
  // it lacks leave no empty line behind.
  EXPECT_EQ(incidentDetailLines(anonymous, names, std::nullopt),
            (Lines{{"Reported by", "Anonymous"}, {"Happened", happened}, {"Reported", reported},
                   {"What happened", "A patient slipped by the sink."}}));
  Incident full = named;
  full.patientId = "P-1";
  full.immediateAction = "Dried the floor.";
  full.rootCause = "A leaking tap.";
  full.closedAt = "2026-03-08T09:00:00.000Z";
  full.outcome = "Tap replaced.";
  EXPECT_EQ(incidentDetailLines(full, names, "Okafor, Ngozi \u00B7 MVH-000001"),
            (Lines{{"Reported by", "Ada Obi"},
                   {"Happened", happened},
                   {"Reported", reported},
                   {"Patient", "Okafor, Ngozi \u00B7 MVH-000001"},
                   {"What happened", "A patient slipped by the sink."},
                   {"What was done at once", "Dried the floor."},
                   {"Root cause", "A leaking tap."},
                   {"Closed", formatDateTime(parseTime("2026-03-08T09:00:00.000Z"))},
                   {"Outcome", "Tap replaced."}}));
  // Index 3 is the patient's line, after the reporter and the two times. The incident has a
  // patient id but no label was passed, so the line stays and says that the patient is not known
  // here.
  EXPECT_EQ(incidentDetailLines(full, names, std::nullopt).at(3).value, "A patient not registered on this machine");

  IncidentAction action;
  action.description = "Replace the tap";
  action.ownerUserId = "U-TUNDE";
  action.dueOn = "2026-03-10";
  const std::string due = "Tunde Bello \u00B7 due " + formatDateOnly("2026-03-10");
  // Owner and due date come first in each state of the action; only the part after them changes
  // when it is done.
  EXPECT_EQ(actionDetailLine(action, names), due + " \u00B7 not done yet");
  action.doneAt = "2026-03-09T10:00:00.000Z";
  action.doneBy = "U-TUNDE";
  const std::string done = due + " \u00B7 done " + formatDateTime(parseTime(*action.doneAt));
  // Whoever did it is not named when that is the owner, who already opens the line. Another name
  // is added at the end.
  EXPECT_EQ(actionDetailLine(action, names), done);
  action.doneBy = "U-ADA";  // marked by a manager for its owner
  EXPECT_EQ(actionDetailLine(action, names), done + " by Ada Obi");
}

// A complete report, so a refusal in a test comes from the state of the host and not from a field
// left out. The caller gives the time, since the moment of the incident has to suit the clock in
// use.
IncidentReport reportAt(Instant at, const std::string& where = "Ward B") {
  IncidentReport r;
  r.category = "fall";
  r.severity = "moderate";
  r.location = where;
  r.description = "A patient slipped by the sink.";
  r.occurredAt = at;
  return r;
}

// --- Over a real engine ---

class IncidentsTest : public test::ReceptionTest {
 protected:
  // Dialogs close first, and settle() lets the loop finish with them while the models they use
  // still exist. Then the screens go before the models they refer to, and the models before the
  // host.
  void TearDown() override {
    PopupDialog::closeAll();
    settle();
    kiosk.reset();
    screen.reset();
    shellModel.reset();
    feedback.reset();
    incidents.reset();
    host.reset();
  }
  // Needs a host already in place, since both models keep to the one they are built on.
  void models() {
    incidents = std::make_unique<EngineIncidentsModel>(*host);
    feedback = std::make_unique<EngineFeedbackModel>(*host);
  }
  // The member's index decides the role: the tests use 0 for a manager and 4 for a clerk, who gets
  // fewer tabs.
  void openScreen(std::size_t member) {
    host = signedInHost(member);
    models();
    shellModel = std::make_unique<EngineShellModel>(*host);
    screen = std::make_unique<IncidentsScreen>(*shellModel, *incidents,
                                               [this](const std::string& id) { openedPatient = id; });
    applyTheme(screen.get());
    showAt(*screen, 1000, 900);
    settle();
  }
  // The kiosk over an open engine with nobody signed in, on a clock the test moves.
  void openKiosk(Duration idle = std::chrono::minutes(5)) {
    host = openHost();
    // The facility's data is received while nobody is signed in, which is the state in which the
    // kiosk has to work.
    receiveDemoFacility(*host);
    models();
    clock = parseTime("2026-03-06T12:00:00.000Z");
    kiosk = std::make_unique<AnonymousIncidentScreen>(
        *incidents, *feedback, [this] { ++left; }, [this] { return clock; }, idle);
    applyTheme(kiosk.get());
    showAt(*kiosk, 1000, 900);
    settle();
  }
  ReportIncidentDialog* reportDialog() {
    // The dialog opens through the loop, so it is looked for after the loop has settled.
    settle();
    return openDialog<ReportIncidentDialog>("incident.dialog");
  }
  // Returns nothing because ASSERT_NE needs a void function. A failed assertion leaves this helper
  // only; the test that called it goes on.
  static void write(QWidget* d, const char* key, const QString& text) {
    auto* edit = d->findChild<QPlainTextEdit*>(key);
    ASSERT_NE(edit, nullptr) << key;
    edit->setPlainText(text);
  }
  // Reports anonymously through the kiosk's dialog; the code it showed.
  std::string reportAtKiosk(const QString& what) {
    click(kiosk.get(), "anon.report");
    ReportIncidentDialog* d = reportDialog();
    // A function that returns a value cannot use ASSERT, so the failure is recorded and an empty
    // code returned. Callers check the code before they rely on it.
    EXPECT_NE(d, nullptr);
    if (!d) return {};
    type(d, "incident.where", "Car park");
    write(d, "incident.what", what);
    click(d, "incident.send");
    settle();
    return kiosk->receipt().value_or("");
  }
  // Takes the code as a person might type it, so tests can pass other cases and separators.
  // Nothing is pressed afterwards; typing alone starts the look.
  void look(const QString& code) {
    type(kiosk.get(), "anon.code", code, true);
    settle();
  }

  // Declared first so that it is destroyed last: the members below refer to it directly or through
  // one another, and reverse order matches TearDown.
  std::unique_ptr<EngineHost> host;
  std::unique_ptr<EngineIncidentsModel> incidents;
  std::unique_ptr<EngineFeedbackModel> feedback;
  std::unique_ptr<EngineShellModel> shellModel;
  std::unique_ptr<IncidentsScreen> screen;
  std::unique_ptr<AnonymousIncidentScreen> kiosk;
  Instant clock{};
  int left = 0;
  std::string openedPatient;
};

TEST_F(IncidentsTest, TheModelsChecksListsBeforeTheDatabaseAndWritesTheOtherWayRound) {
  // Starts with the database closed and nobody signed in, so both reasons to refuse are present
  // and the answer shows which one is looked at first.
  host = boot();
  models();
  // Turns a success into a sentence of its own, so a call that should have been refused fails the
  // comparison with a clear text.
  const auto refusal = [](auto&& call) {
    const auto out = runIncidents(call);
    return out.error ? out.error->message : std::string("went through");
  };
  const IncidentReport r = reportAt(parseTime("2026-03-06T11:00:00.000Z"));
  EXPECT_TRUE(incidents->open().empty());
  EXPECT_TRUE(incidents->mine().empty());  // nobody signed in comes first
  EXPECT_TRUE(incidents->myActions().empty());
  for (const std::string& sentence : {refusal([&] { return incidents->report(r); }),
                                      refusal([&] { return incidents->markDone("A-1"); }),
                                      refusal([&] { return incidents->reportAnonymously(r); }),
                                      refusal([&] { return incidents->byReceipt("AAAA-BBBB-CCCC"); })}) {
    // All four name the closed database, also the two that need a signed-in user: for these calls
    // the database is looked at before the session.
    EXPECT_EQ(sentence, kDatabaseClosedSentence);
  }
  enrol(*host);
  // Enrolment alone does not open the database here; the poll that follows does, and the next line
  // makes sure of it.
  await(host->poll());
  ASSERT_TRUE(host->isOpen());
  receiveDemoFacility(*host);
  // The same call as before now gives the other sentence, because the database is open and only
  // the session is missing.
  EXPECT_EQ(refusal([&] { return incidents->report(r); }), kSignInFirstSentence);
  EXPECT_EQ(refusal([&] { return incidents->markDone("A-1"); }), kSignInFirstSentence);
  // An anonymous report needs no session. It returns the receipt code, which the next check uses
  // to find the report again.
  const auto anonymous = runIncidents([&] { return incidents->reportAnonymously(reportAt(incidents->now())); });
  ASSERT_TRUE(anonymous.value);
  EXPECT_TRUE(incidents->byReceipt(*anonymous.value));
}

TEST_F(IncidentsTest, OnlyActionsOpensOnActionsAndMarkDoneSaysSo) {
  openScreen(4);
  const std::string me = host->session()->userId();
  // Sets an action for an incident whose own report is never authored, so this machine learns of
  // the action alone.
  cloud_->authorEvent("incident.action_set", "incident", "I-ELSEWHERE",
                      {{"action_id", "A-1"}, {"incident_id", "I-ELSEWHERE"}, {"description", "Mop the corridor"},
                       {"owner_user_id", me}, {"due_on", "2026-03-10"}});
  receiveDemoFacility(*host);
  settle();
  EXPECT_EQ(screen->tab(), IncidentsTab::actions);
  // A clerk: two segments, the open list never read.
  EXPECT_EQ(screen->findChild<QPushButton*>("segment.open"), nullptr);
  // The number in the label is the count of the user's actions that are still to be done.
  EXPECT_EQ(screen->findChild<QPushButton*>("segment.actions")->text(), "My actions (1)");
  EXPECT_TRUE(screen->open().empty());
  auto* row = screen->findChild<QWidget*>("incidents.action.A-1");
  ASSERT_NE(row, nullptr);
  bool onlyDue = false;
  // Compares whole labels, so "due ..." followed by a kind or a place would not match.
  for (QLabel* l : row->findChildren<QLabel*>()) onlyDue = onlyDue || l->text().toStdString() == "due " + formatDateOnly("2026-03-10");
  EXPECT_TRUE(onlyDue);  // its incident is not here: no kind or place
  saveScreenshot(*screen, "incidents-actions");
  click(screen.get(), "incidents.done.A-1");
  settle();
  ASSERT_NE(Snackbar::current(screen.get()), nullptr);
  EXPECT_EQ(Snackbar::current(screen.get())->text(), "Marked done.");
  // The action leaves the list at once, with no further events received from the cloud.
  EXPECT_TRUE(screen->actions().empty());
}

TEST_F(IncidentsTest, TheDialogsHintsItsFieldsMessagesAndOneReportForTwoPresses) {
  openScreen(0);
  ASSERT_NE(screen->findChild<QPushButton*>("segment.open"), nullptr);  // a manager
  click(screen.get(), "incidents.report");
  // A QPointer turns null when the dialog is deleted, which is how the test sees further down that
  // sending closed it.
  QPointer<ReportIncidentDialog> d = reportDialog();
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(shown(d, "incident.clinicalHint"));
  EXPECT_EQ(find<QLineEdit>(d, "incident.minutesAgo")->text(), "0");
  // The hint belongs to the kind selected: it shows for the one the dialog opens with and goes
  // when "fall" is picked.
  auto* kind = find<QComboBox>(d, "incident.category");
  kind->setCurrentIndex(kind->findData("fall"));
  EXPECT_FALSE(shown(d, "incident.clinicalHint"));
  // Index -1 is a combo box with nothing selected. The dialog must still give a usable kind and
  // severity, "other" and "low", and the report sent below goes out with them.
  kind->setCurrentIndex(-1);
  EXPECT_EQ(d->kind(), "other");
  find<QComboBox>(d, "incident.severity")->setCurrentIndex(-1);
  EXPECT_EQ(d->severity(), "low");

  write(d, "incident.what", "The hoist jammed halfway.");
  click(d, "incident.send");
  settle();
  ASSERT_TRUE(d);
  // The missing place is named under its own field and the general error line stays empty; the
  // dialog remains open with what was typed.
  EXPECT_EQ(test::messageUnder(d, "incident.where"), "Where?");
  EXPECT_EQ(test::errorLineOf(d), "");
  test::saveScreenshot(*d, "incident-dialog-where");

  type(d, "incident.where", "Theatre 2");
  type(d, "incident.minutesAgo", "99999999999999999999");
  auto* send = find<QPushButton>(d, "incident.send");
  // The two presses follow each other with no settling between them, so the second arrives while
  // the first is still saving. The button is still enabled then, so the dialog itself has to
  // ignore the press.
  QTest::mouseClick(send, Qt::LeftButton);
  EXPECT_TRUE(d->saving());
  EXPECT_TRUE(send->isEnabled());
  QTest::mouseClick(send, Qt::LeftButton);
  settle();
  EXPECT_FALSE(d);
  EXPECT_EQ(Snackbar::current(screen.get())->text(), IncidentsScreen::kReported);
  // One report from two presses, in the user's own list as well as in the open list.
  ASSERT_EQ(screen->mine().size(), 1u);
  EXPECT_EQ(screen->open().size(), 1u);
  // A number that reaches before year 1 counts as now.
  const Instant at = parseTime(screen->mine().front().incident.occurredAt);
  // Allows two minutes for the test's own running time. A typed number that had been used would
  // have put the incident far outside this range.
  EXPECT_LT(std::chrono::abs(incidents->now() - at), std::chrono::minutes(2));
  EXPECT_NE(screen->findChild<IncidentFileTile*>(qs("incidents.file." + screen->mine().front().incident.incidentId)),
            nullptr);
}

// A manager's open list tells a named report from an anonymous one, says who
// reported it, when, and what was done at once; a press shows the whole file
// with the patient it concerns and the way to their record.
TEST_F(IncidentsTest, TheOpenListShowsWhoWhenAndWhatWasDoneAndAPressShowsTheFile) {
  openScreen(0);
  const auto members = cloud_->demoMembers();
  const std::string patientId = registered(*host, "Okafor", "Chiamaka");
  // Read from the registry because the number is given out at registration and cannot be written
  // into the test.
  const std::string hospitalNumber = host->services().registry->get(patientId)->patient.hospitalNumber;
  const auto reported = [&](const std::string& id, const Json& extra) {
    Json payload = {{"incident_id", id},          {"category", "fall"},
                    {"severity", "high"},         {"occurred_at", "2026-03-06T11:40:00.000Z"},
                    {"location", "Ward B"},       {"description", "A patient slipped by the sink."},
                    {"immediate_action", nullptr}, {"patient_id", nullptr},
                    {"anonymous", false},         {"receipt_sha256", nullptr},
                    {"reported_by", members.at(2).userId}};
    // Values in extra replace the defaults key by key, so each call below states only what sets
    // its incident apart.
    for (const auto& [key, value] : extra.items()) payload[key] = value;
    cloud_->authorEvent("incident.reported", "incident", id, payload);
  };
  reported("I-NAMED", {{"immediate_action", "Dried the floor and called the doctor."},
                       {"patient_id", patientId},
                       {"location", "Paediatric ward, side room 2"}});
  // The anonymous report keeps the same kind, severity and time as the named one, so the
  // differences checked below come from the reporter, the place and the missing details.
  reported("I-ANON", {{"anonymous", true}, {"reported_by", "system"}, {"location", "Car park"}});
  cloud_->authorEvent("incident.action_set", "incident", "I-NAMED",
                      {{"action_id", "A-TAP"}, {"incident_id", "I-NAMED"}, {"description", "Replace the tap"},
                       {"owner_user_id", members.at(1).userId}, {"due_on", "2026-03-10"}});
  receiveDemoFacility(*host);
  settle();
  screen->select(IncidentsTab::open);
  settle();
  auto* named = screen->findChild<IncidentFileTile*>("incidents.file.I-NAMED");
  auto* anonymous = screen->findChild<IncidentFileTile*>("incidents.file.I-ANON");
  ASSERT_NE(named, nullptr);
  ASSERT_NE(anonymous, nullptr);
  const QString times = qs(" \u00B7 Happened " + formatDateTime(parseTime("2026-03-06T11:40:00.000Z")) +
                           " \u00B7 reported ");
  // Compared by its beginning: the time of reporting is not fixed by the test and follows at the
  // end of the line.
  EXPECT_TRUE(text(named, "incidents.tile.meta").startsWith("Reported by " + qs(members.at(2).name) + times))
      << text(named, "incidents.tile.meta").toStdString();
  EXPECT_TRUE(text(anonymous, "incidents.tile.meta").startsWith("Anonymous" + times));
  EXPECT_FALSE(text(anonymous, "incidents.tile.meta").contains(qs(members.at(2).name)));
  EXPECT_NE(anonymous->findChild<Pill*>("incidents.tile.anonymous"), nullptr);
  EXPECT_EQ(named->findChild<Pill*>("incidents.tile.anonymous"), nullptr);
  // The two tiles must also differ in style, so that they can be told apart before the text is
  // read.
  EXPECT_NE(anonymous->styleSheet(), named->styleSheet());
  EXPECT_EQ(find<ElidedLabel>(named, "incidents.tile.done")->fullText(), "Done at once: Dried the floor and called the doctor.");
  EXPECT_EQ(anonymous->findChild<ElidedLabel*>("incidents.tile.done"), nullptr);
  // The kind and place read on one line, whole, with room to spare.
  auto* title = find<ElidedLabel>(named, "incidents.tile.title");
  // shownText is what is drawn after any shortening, so equality with the full text means nothing
  // was cut at this width.
  EXPECT_EQ(title->shownText().toStdString(), "Fall · Paediatric ward, side room 2");
  saveScreenshot(*screen, "incidents-open-named-and-anonymous");

  // Presses near the top right corner, eight pixels in, so the tile itself has to answer and not
  // just the words on it.
  QTest::mouseClick(named, Qt::LeftButton, {}, QPoint(named->width() - 8, 8));
  settle();
  auto* detail = openDialog<PopupDialog>("incidents.detail");
  ASSERT_NE(detail, nullptr);
  QStringList values;
  for (QLabel* l : detail->findChildren<QLabel*>("incidents.detail.value")) values << l->text();
  EXPECT_TRUE(values.contains(qs(members.at(2).name)));
  EXPECT_TRUE(values.contains(qs("Okafor, Chiamaka \u00B7 " + hospitalNumber)));
  EXPECT_TRUE(values.contains("Dried the floor and called the doctor."));
  ASSERT_NE(detail->findChild<QWidget*>("incidents.detail.action.A-TAP"), nullptr);
  test::saveScreenshot(*detail, "incident-detail");
  // The press on the patient may delete the dialog, which leaves the plain pointer dangling. This
  // one can still be asked afterwards.
  QPointer<PopupDialog> file(detail);
  click(detail, "incidents.detail.patient");
  settle();
  EXPECT_EQ(openedPatient, patientId);
  // Opening the patient closes the file, and a closed dialog is deleted.
  EXPECT_TRUE(!file || !file->isVisible());

  // The anonymous file names nobody and concerns no patient.
  QTest::mouseClick(anonymous, Qt::LeftButton, {}, QPoint(anonymous->width() - 8, 8));
  settle();
  detail = openDialog<PopupDialog>("incidents.detail");
  ASSERT_NE(detail, nullptr);
  // Emptied so that values of the named file cannot satisfy the checks on the anonymous one.
  values.clear();
  for (QLabel* l : detail->findChildren<QLabel*>("incidents.detail.value")) values << l->text();
  // The reporter's line comes first among the details, so the front value is who reported it.
  EXPECT_EQ(values.front(), "Anonymous");
  EXPECT_EQ(detail->findChild<QPushButton*>("incidents.detail.patient"), nullptr);
}

// The kiosk stands on the page colour of every other screen, not the bare
// window's grey.
TEST_F(IncidentsTest, TheKioskStandsOnThePageColour) {
  openKiosk();
  const QImage drawn = kiosk->grab().toImage();
  // Samples a spot four pixels in from the bottom left corner, where the page background shows and
  // not a control.
  EXPECT_EQ(drawn.pixelColor(4, drawn.height() - 4), QColor("#F4F7FB"));
}

TEST_F(IncidentsTest, TheKioskShowsTheCodeOnceAndFindsTheRepliesByIt) {
  openKiosk();
  EXPECT_FALSE(shown(kiosk.get(), "anon.receipt"));
  // An empty code is answered like a code that matches nothing, not passed over in silence.
  look("");
  EXPECT_TRUE(shown(kiosk.get(), "anon.notFound"));

  const std::string first = reportAtKiosk("A loose paving slab by the gate.");
  // Three groups of four characters and two hyphens: 4 + 1 + 4 + 1 + 4 = 14.
  ASSERT_EQ(first.size(), 14u) << first;
  EXPECT_TRUE(shown(kiosk.get(), "anon.receipt"));
  EXPECT_TRUE(text(kiosk.get(), "anon.receipt").contains(qs(first)));
  EXPECT_EQ(find<QLineEdit>(kiosk.get(), "anon.code")->text(), "");  // never copied in
  saveScreenshot(*kiosk, "anonymous-kiosk-receipt");

  // The manager's note for the reporter arrives from the cloud; a staff note does not show.
  const std::string incidentId = incidents->byReceipt(first)->incident.incidentId;
  cloud_->authorEvent("incident.noted", "incident", incidentId,
                      {{"incident_id", incidentId}, {"text", "The slab is fixed. Thank you."}, {"to_reporter", true}});
  cloud_->authorEvent("incident.noted", "incident", incidentId,
                      {{"incident_id", incidentId}, {"text", "Contractor invoiced."}, {"to_reporter", false}});
  receiveDemoFacility(*host);
  // The code is typed back in lower case and without its hyphens; the look must accept it all the
  // same.
  look(QString::fromStdString(first).toLower().remove('-'));
  ASSERT_TRUE(kiosk->incident());
  auto* tile = kiosk->findChild<IncidentFileTile*>(qs("incidents.file." + incidentId));
  ASSERT_NE(tile, nullptr);
  QStringList notes;
  for (QLabel* l : tile->findChildren<QLabel*>("incidents.tile.note")) notes << l->text();
  // Equality with a one-item list checks both halves: the note to the reporter is there and the
  // staff note is not.
  EXPECT_EQ(notes, QStringList{"From the manager: The slab is fixed. Thank you."});

  // Feedback by its code, with only the answer meant for the sender and no target.
  click(kiosk.get(), "anon.feedback");
  settle();
  auto* f = openDialog<FeedbackDialog>("feedback.dialog");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->mode(), FeedbackMode::anonymous);
  write(f, "feedback.text", "The night rota leaves one nurse for two wards.");
  click(f, "feedback.send");
  settle();
  const std::string second = kiosk->receipt().value_or("");
  // Each submission has its own code, and the receipt panel now shows the new one in place of the
  // first.
  ASSERT_NE(second, first);
  EXPECT_TRUE(text(kiosk.get(), "anon.receipt").contains(qs(second)));
  EXPECT_FALSE(text(kiosk.get(), "anon.receipt").contains(qs(first)));
  const std::string feedbackId = feedback->byReceipt(second)->item.feedbackId;
  cloud_->authorEvent("feedback.responded", "feedback", feedbackId,
                      {{"feedback_id", feedbackId}, {"text", "A second nurse from Monday."}, {"to_submitter", true}});
  cloud_->authorEvent("feedback.responded", "feedback", feedbackId,
                      {{"feedback_id", feedbackId}, {"text", "Budget agreed."}, {"to_submitter", false}});
  receiveDemoFacility(*host);
  // Spaces in place of the hyphens are accepted too, and the one code box finds feedback as well
  // as incidents.
  look(QString::fromStdString(second).replace('-', ' '));
  ASSERT_TRUE(kiosk->feedbackFound());
  auto* feedbackTile = kiosk->findChild<FeedbackFileTile*>(qs("feedback.file." + feedbackId));
  ASSERT_NE(feedbackTile, nullptr);
  QStringList answers;
  for (QLabel* l : feedbackTile->findChildren<QLabel*>("feedback.tile.response")) answers << l->text();
  EXPECT_EQ(answers, QStringList{"Answer: A second nurse from Monday."});
  // Whom the feedback is about must not appear on a shared screen, so no pill on the tile may
  // carry the target property.
  bool target = false;
  for (Pill* p : feedbackTile->findChildren<Pill*>()) target = target || p->property("target").toBool();
  EXPECT_FALSE(target);
  saveScreenshot(*kiosk, "anonymous-kiosk-feedback");
}

TEST_F(IncidentsTest, TheKioskLeavesAfterTheIdleTimeWithoutInputAndNotBefore) {
  openKiosk(std::chrono::minutes(5));
  // 12:04, one minute short of the idle time that began at 12:00.
  clock += std::chrono::minutes(4);
  kiosk->tick();
  EXPECT_EQ(left, 0);
  // A key keeps it open.
  QTest::keyClick(find<QLineEdit>(kiosk.get(), "anon.code"), Qt::Key_A);
  // 12:08 is eight minutes after opening but four after the key, so the kiosk stays. This shows
  // that the count restarts with each input.
  clock += std::chrono::minutes(4);
  kiosk->tick();
  EXPECT_EQ(left, 0);
  // 12:09 is exactly five minutes after the key; reaching the limit is enough to leave.
  clock += std::chrono::minutes(1);
  kiosk->tick();
  EXPECT_EQ(left, 1);

  // With the idle time off, it stays.
  kiosk.reset();
  // Counted afresh for the second kiosk, which gets an idle time of zero. Zero means no limit and
  // not an immediate exit, so five hours pass without a request to leave.
  left = 0;
  kiosk = std::make_unique<AnonymousIncidentScreen>(*incidents, *feedback, [this] { ++left; },
                                                    [this] { return clock; }, Duration::zero());
  clock += std::chrono::hours(5);
  kiosk->tick();
  EXPECT_EQ(left, 0);
}

// A code handed back or a look made is for one person: the page goes a
// minute after the last input, long before the idle time, and what is above
// the code box stays where it was when the box appears.
TEST_F(IncidentsTest, AShownCodeOrLookLeavesAfterAMinuteAndMovesNothingAboveIt) {
  openKiosk(std::chrono::minutes(5));
  // Each round builds its own kiosk, so the minute in the second round is started by the look and
  // owes nothing to the code shown in the first.
  for (const bool byLook : {false, true}) {
    SCOPED_TRACE(byLook ? "a look" : "a code");
    left = 0;
    kiosk = std::make_unique<AnonymousIncidentScreen>(*incidents, *feedback, [this] { ++left; },
                                                      [this] { return clock; }, std::chrono::minutes(5));
    applyTheme(kiosk.get());
    showAt(*kiosk, 1000, 900);
    settle();
    // Positions are taken relative to the kiosk, so a shift is noticed however deeply the widget
    // is nested.
    const auto top = [&](const char* key) { return find<QWidget>(kiosk.get(), key)->mapTo(kiosk.get(), QPoint()); };
    const QPoint title = top("anon.title"), report = top("anon.report");
    if (byLook) {
      // No report has this code. A look that finds nothing must start the short limit just as a
      // successful one does.
      look("0123-4567-89AB");
    } else {
      ASSERT_FALSE(reportAtKiosk("A loose paving slab by the gate.").empty());
    }
    settle();
    EXPECT_EQ(top("anon.title"), title);
    EXPECT_EQ(top("anon.report"), report);
    // The clock stood still while the test typed and settled, so these 59 seconds count from the
    // last input.
    clock += std::chrono::seconds(59);
    kiosk->tick();
    EXPECT_EQ(left, 0);
    clock += std::chrono::seconds(1);
    kiosk->tick();
    // A second tick after the limit must not ask to leave again, so the count stays at 1.
    kiosk->tick();
    EXPECT_EQ(left, 1);
  }
}

// Nothing the kiosk writes or prints names who sent it, and leaving forgets
// the code; the root's debug line says only "anonymous".
TEST_F(IncidentsTest, TheKioskThroughTheRootIsAnonymousAndForgetsOnLeaving) {
  setEnv("MORVANTA_DEBUG", "1");
  // Qt takes a plain function pointer as message handler, so the lambda cannot capture; static
  // storage lets it reach the list. A static outlives one run of the test, hence the clear.
  static QStringList printed;
  printed.clear();
  const QtMessageHandler before = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) {
    printed << m;
  });
  host = openHost();
  receiveDemoFacility(*host);
  // A local, so it is gone before TearDown releases the host it refers to.
  AppRoot root(*host, loop_);
  showAt(root, 1000, 800);
  ASSERT_TRUE(until([&] { return root.screenKey() == "login"; }));
  click(root.current(), "login.anonymous");
  ASSERT_TRUE(until([&] { return root.screenKey() == "anonymous"; }));
  click(root.current(), "anon.report");
  settle();
  auto* d = openDialog<ReportIncidentDialog>("incident.dialog");
  ASSERT_NE(d, nullptr);
  type(d, "incident.where", "Car park");
  write(d, "incident.what", "A loose paving slab by the gate.");
  click(d, "incident.send");
  settle();
  auto* page = qobject_cast<AnonymousIncidentScreen*>(root.current());
  ASSERT_NE(page, nullptr);
  // Kept for the rest of the test: after the kiosk is left, the code must turn up nowhere and yet
  // still find the report.
  const std::string code = page->receipt().value_or("");
  ASSERT_FALSE(code.empty());
  EXPECT_FALSE(root.window()->windowTitle().contains(qs(code)));
  // Tooltips are searched across the whole tree under the root, since a code left there would show
  // up without any press.
  for (QWidget* w : root.findChildren<QWidget*>()) EXPECT_FALSE(w->toolTip().contains(qs(code)));

  click(root.current(), "anon.back");
  ASSERT_TRUE(until([&] { return root.screenKey() == "login"; }));
  click(root.current(), "login.anonymous");
  ASSERT_TRUE(until([&] { return root.screenKey() == "anonymous"; }));
  // Fetched again because going back to the login replaced the screen; the earlier pointer must
  // not be used.
  page = qobject_cast<AnonymousIncidentScreen*>(root.current());
  ASSERT_NE(page, nullptr);
  EXPECT_FALSE(page->receipt());
  EXPECT_FALSE(shown(page, "anon.receipt"));
  EXPECT_FALSE(page->looked());
  // The handler goes back before the printed lines are read, so nothing is added to the list while
  // it is searched.
  qInstallMessageHandler(before);

  // The code is searched for in both spellings, since a line could carry it without the hyphens.
  const std::string compact = QString::fromStdString(code).remove('-').toStdString();
  for (const QString& line : printed) {
    EXPECT_FALSE(line.contains(qs(code)) || line.contains(qs(compact))) << line.toStdString();
  }
  EXPECT_TRUE(printed.contains("morvanta: root screen anonymous"));
  const std::vector<EventEnvelope> reported = host->services().events->byAggregate(
      "incident", EngineIncidentsModel(*host).byReceipt(code)->incident.incidentId);
  // One event for the incident: the report itself. The visits to the login and back added nothing
  // to it.
  ASSERT_EQ(reported.size(), 1u);
  // The event's author is the system under an anonymous role, so the record names no member of
  // staff even to someone who reads it directly.
  EXPECT_EQ(reported.front().actorUserId(), "system");
  EXPECT_EQ(reported.front().actorRole(), "system.anonymous");
  const std::string payload = reported.front().payload().dump();
  // The stored payload holds the code in neither spelling, although the model above found the
  // incident by it.
  EXPECT_EQ(payload.find(code), std::string::npos);
  EXPECT_EQ(payload.find(compact), std::string::npos);
  for (const auto& m : cloud_->demoMembers()) EXPECT_EQ(payload.find(m.userId), std::string::npos);
}

}  // namespace
}  // namespace morvanta
