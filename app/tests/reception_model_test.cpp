/*
 * Pins the wording, rounding and refusals of the reception features, first on plain functions and
 * then through EngineReceptionModel and the dialogs that use it. The rule tests feed literal
 * values in and compare exact texts, colours and integers. The model tests boot a host, load demo
 * data and sign in, so a write passes the same checks in order: database, signed-in user, then the
 * service or portal. Notifications and dialog answers are looked at after
 * QCoreApplication::processEvents(), because they may arrive through the event loop. Dialog
 * callbacks append to local vectors, so the final comparison proves both the values and how many
 * times a callback ran.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "features/reception/engine_reception_model.h"
#include "features/reception/reception_rules.h"
#include "features/reception/reception_widgets.h"
#include "features/reception/triage_dialog.h"
#include "refusals.h"
#include "support/reception_fixture.h"
#include "theming/theme.h"
#include "widgets/component_rules.h"
#include "widgets/kit.h"
#include "widgets/page_parts.h"
#include "widgets/patient_picker.h"

namespace morvanta {
namespace {

using namespace std::chrono_literals;

// The rows sit on both sides of each change of unit. Minutes are cut, not rounded: 119s is still
// "1 min". A zero remainder is dropped, so 120min gives "2 hrs" while 125min gives "2 hrs 5 mins",
// and singular and plural are chosen separately for hours and minutes. A negative wait, such as
// -5min, reads like a wait of under a minute instead of showing a minus sign.
TEST(ReceptionRules, WaitsInWords) {
  const struct {
    Duration wait;
    const char* text;
  } cases[] = {
      {0s, "under a minute"}, {59s, "under a minute"}, {60s, "1 min"},      {119s, "1 min"},
      {59min, "59 mins"},     {60min, "1 hr"},         {61min, "1 hr 1 min"}, {75min, "1 hr 15 mins"},
      {120min, "2 hrs"},      {125min, "2 hrs 5 mins"}, {-5min, "under a minute"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatWait(c.wait), c.text) << c.wait.count();
}

// The last row of both tables holds a status the rules don't know. Its label is the raw status
// itself and its colour is slate, so an unexpected value still shows on screen instead of
// vanishing or throwing.
TEST(ReceptionRules, StatusWordsAndColours) {
  const struct {
    const char* status;
    const char* label;
    Argb colour;
  } queue[] = {{"waiting", "Waiting", status::amber}, {"called", "Called", status::purple}, {"in_room", "In Room", status::blue},
               {"done", "Seen", status::green},       {"transferred", "Sent on", status::slate}, {"left", "Left", status::red},
               {"paused", "paused", status::slate}},
    appointment[] = {{"scheduled", "Scheduled", status::blue}, {"confirmed", "Confirmed", status::purple},
                     {"arrived", "Arrived", status::amber},    {"seen", "Seen", status::green},
                     {"no_show", "No-show", status::red},      {"cancelled", "Cancelled", status::slate},
                     {"moved", "moved", status::slate}};
  for (const auto& c : queue) {
    EXPECT_EQ(queueStatusLabel(c.status), c.label);
    EXPECT_EQ(queueStatusColour(c.status), c.colour) << c.status;
  }
  for (const auto& c : appointment) {
    EXPECT_EQ(appointmentStatusLabel(c.status), c.label);
    EXPECT_EQ(appointmentStatusColour(c.status), c.colour) << c.status;
  }
  EXPECT_EQ(visitStatusLabel("in_consultation"), "In consultation");
  // The visit labels fall back the same way, but have no colour to check here.
  EXPECT_EQ(visitStatusLabel("paused"), "paused");

  const std::vector<QueueDepartment> departments = {{"OPD", "Outpatients"}, {"LAB", "Laboratory"}};
  EXPECT_EQ(departmentName(departments, "LAB"), "Laboratory");
  // A code missing from the list comes back unchanged, so a caller always has something to
  // display.
  EXPECT_EQ(departmentName(departments, "XRAY"), "XRAY");

  // A placeholder row is no patient on this device.
  Patient row;
  row.patientId = "P1";
  EXPECT_FALSE(summaryOf(row));
  EXPECT_FALSE(summaryOf(std::nullopt));
  // The registration time is what makes the row count: the patientId set earlier was not enough on
  // its own.
  row.registeredAt = "2026-03-02T08:00:00.000Z";
  // ASSERT, not EXPECT, because the next line dereferences the optional and must not run when it
  // is empty.
  ASSERT_TRUE(summaryOf(row));
  EXPECT_EQ(summaryOf(row)->patientId, "P1");
}

// The setting has to be a JSON boolean. The string "true" and the number 1 are both read as off,
// as are a missing key and a null document, so triage can't be switched on by a loosely typed
// value.
TEST(ReceptionRules, TriageOnlyForTheBooleanTrue) {
  EXPECT_TRUE(triageEnabledIn(Json{{"triage_enabled", true}}));
  EXPECT_FALSE(triageEnabledIn(Json{{"triage_enabled", false}}));
  EXPECT_FALSE(triageEnabledIn(Json{{"triage_enabled", "true"}}));
  EXPECT_FALSE(triageEnabledIn(Json{{"triage_enabled", 1}}));
  EXPECT_FALSE(triageEnabledIn(Json::object()));
  EXPECT_FALSE(triageEnabledIn(Json()));
}

// Readings travel as integers, never as floating point. A decimal is held in tenths and a half
// rounds away from zero: "36.65" gives 367 and "-0.05" gives -1, while "38.04" gives 380. Going
// through a double could turn 36.65 into something just below the half and lose that step.
TEST(ReceptionRules, ReadingsFromTheTypedDigits) {
  const struct {
    const char* typed;
    std::optional<std::int64_t> tenths;
  } decimals[] = {
      {"36.65", 367}, {"37.25", 373}, {"37.5", 375},  {"37", 370},        {" 38.04 ", 380},  {"0.05", 1},
      {"-0.05", -1},  {".5", 5},      {"5.", 50},     {"70.25", 703},     {"170", 1700},     {"", std::nullopt},
      {".", std::nullopt}, {"37,5", std::nullopt}, {"1e2", std::nullopt}, {"abc", std::nullopt},
      {"36.6.1", std::nullopt}, {"9999999999999999", std::nullopt},
  };
  // Surrounding spaces are accepted and one side of the point may be missing (".5", "5."). A lone
  // point, a comma, an exponent, a second point or a number too long to hold gives no reading at
  // all, not a partial one.
  for (const auto& c : decimals) EXPECT_EQ(tenthsReading(c.typed), c.tenths) << c.typed;
  const struct {
    const char* typed;
    std::optional<std::int64_t> whole;
  } wholes[] = {{"120", 120}, {" 80 ", 80}, {"120.5", std::nullopt}, {"120.0", std::nullopt}, {"", std::nullopt},
                {"x", std::nullopt}};
  // Whole-number fields refuse any decimal point, even in "120.0", so a fraction is never silently
  // cut off.
  for (const auto& c : wholes) EXPECT_EQ(wholeTyped(c.typed), c.whole) << c.typed;

  // Fields are parsed one by one, so the unusable systolic "120.5" is left empty without spoiling
  // its neighbours. Weight and height start as tenths and are then scaled: "70.25" kg becomes 703
  // tenths, stored as 70300 g, and "170" cm becomes 1700 tenths, which is already millimetres.
  const VitalSigns v = vitalsFrom({{"systolic", "120.5"}, {"diastolic", "80"}, {"temperature", "36.65"},
                                   {"weight_kg", "70.25"}, {"height_cm", "170"}, {"spo2", "97"}});
  EXPECT_FALSE(v.systolic);
  EXPECT_EQ(v.diastolic, 80);
  EXPECT_EQ(v.temperatureTenths, 367);
  EXPECT_EQ(v.weightG, 70300);
  EXPECT_EQ(v.heightMm, 1700);
  EXPECT_EQ(v.spo2, 97);
  // A field that was not passed in stays empty; it does not become zero.
  EXPECT_FALSE(v.pulse);

  EXPECT_EQ(triageAgeLine(std::nullopt), "Age unknown: adult ranges apply.");
  // Twelve is the last paediatric age and thirteen the first adult one. An unknown age is treated
  // as adult, and the line says so.
  EXPECT_EQ(triageAgeLine(12), "12 years: paediatric ranges apply.");
  EXPECT_EQ(triageAgeLine(13), "13 years: adult ranges apply.");
}

TEST(ReceptionRules, DrillDownTexts) {
  // The figure's own number and the event list are separate inputs. Here the figure says 2 and
  // names two events, but the list handed over is empty, so the text reads "2 today, from 0
  // events" and there are no entries. With no events to describe, the null services given to
  // EventLines are enough.
  ReceptionFigure figure{2, {"E1", "E2"}, {}};
  EventLines lines(nullptr, nullptr, nullptr, "");
  const DrillDown none = figureDrill("Patients today", figure, {}, lines);
  EXPECT_EQ(none.explanation, "2 today, from 0 events on record");
  EXPECT_TRUE(none.entries.empty());
  EXPECT_EQ(none.emptyText, "Nothing recorded today.");
  const DrillDown history = historyDrill("Queue entry T-001", {}, lines);
  EXPECT_EQ(history.explanation, "Every event on record, in order of record");
  EXPECT_EQ(history.emptyText, "No events yet.");
}

// The portal's requests as the model reaches them, recording the answers.
struct FakePortal final : PortalRequests {
  std::vector<AppointmentRequestItem> openRequests() override { return requests; }
  void answerWithLatestBooking(const std::string& requestId, const Actor& actor) override {
    answers.push_back("booked " + requestId + " by " + actor.userId);
  }
  void answer(const std::string& requestId, const Actor& actor, const std::string& outcome,
              const std::string& note) override {
    // The refusal for an empty note is raised here, on the portal's side, which lets a test see
    // that the model passes both the empty reason and the refusal text through.
    if (note.empty()) throw PortalRefused("Give the patient a reason.");
    answers.push_back(outcome + " " + requestId + " by " + actor.userId + ": " + note);
  }
  std::vector<AppointmentRequestItem> requests{{"R1", "P1", "OPD", "2026-03-09", "morning", "Review", "", {}}};
  std::vector<std::string> answers;
};

// Turns a refused call into its message so that tests can compare the exact words shown to staff.
std::string refusalOf(const std::function<void()>& call) { return test::refusalOf<Refused>(call); }

class ReceptionModelTest : public test::ReceptionTest {};

// One model is tried in three states: no database, open but signed out, and signed in. The order
// of the checks matters to the user, since a closed database must be reported as such and not as a
// missing sign-in.
TEST_F(ReceptionModelTest, ChecksTheDatabaseThenTheSignInThenTheService) {
  FakePortal portal;
  // Not enrolled: no database.
  {
    std::unique_ptr<EngineHost> closed = boot();
    EngineReceptionModel model(*closed, &portal);
    const std::string closedText = EngineReceptionModel::kClosed;
    // Actions are refused with the closed text, and so are the dashboard and the history, which
    // have no honest empty answer. The list reads below return nothing instead, so a screen can
    // still be drawn.
    EXPECT_EQ(refusalOf([&] { model.book({.patientId = "P1", .startsAt = model.now(), .type = "Review"}); }),
              closedText);
    EXPECT_EQ(refusalOf([&] { model.confirm("A1"); }), closedText);
    EXPECT_EQ(refusalOf([&] { model.declineRequest("R1", "Full"); }), closedText);
    EXPECT_EQ(refusalOf([&] { model.dashboard(); }), closedText);
    EXPECT_EQ(refusalOf([&] { model.drillHistory("Queue entry 1", "queue", "Q1"); }), closedText);
    EXPECT_TRUE(model.queue(std::nullopt).empty());
    EXPECT_TRUE(model.appointmentsOn(model.now()).empty());
    EXPECT_TRUE(model.appointmentsOf("P1").empty());
    EXPECT_TRUE(model.appointmentRequests().empty());
    EXPECT_TRUE(model.clinicians().empty());
    EXPECT_TRUE(model.searchPatients("Okafor").empty());
    EXPECT_TRUE(model.slotsOn(model.now(), std::nullopt, std::nullopt).empty());
    EXPECT_FALSE(model.triageEnabled());

    // Without the settings there is no department to send anyone to.
    QWidget window;
    showAt(window, 900, 700);
    bool answered = false;
    PopupDialog* send = showSendDialog(&window, model, "Okafor, Ngozi", [&](const std::optional<std::string>& code) {
      answered = true;
      EXPECT_FALSE(code);
    });
    EXPECT_EQ(send->windowTitle(), "No departments set up");
    EXPECT_EQ(text(send, "send.none"), kNoDepartmentsText);
    click(send, "send.close");
    QCoreApplication::processEvents();
    // The callback runs on closing too, with no code, so a caller waiting for an answer is
    // released even when nothing could be chosen.
    EXPECT_TRUE(answered);
  }

  std::unique_ptr<EngineHost> host = openHost();
  receiveDemoFacility(*host);
  EngineReceptionModel model(*host, &portal);
  // Counts refresh notifications. The list is emptied after pending events have run, so that
  // start-up and demo loading are not counted as effects of the calls under test.
  QSignalSpy changes(&model, &EngineReceptionModel::changed);
  QCoreApplication::processEvents();
  changes.clear();
  // Open, nobody signed in: the sign-in refusal, and no refresh.
  EXPECT_EQ(refusalOf([&] { model.call("Q1", std::nullopt); }), "Sign in before changing the queue.");
  EXPECT_EQ(refusalOf([&] { model.answerRequestBooked("R1"); }), "Sign in first.");
  EXPECT_EQ(refusalOf([&] { model.declineRequest("R1", "Full"); }), "Sign in first.");
  QCoreApplication::processEvents();
  EXPECT_EQ(changes.size(), 0);
  // Reading needs no sign-in: departments, requests and clinicians are available while changes are
  // refused.
  EXPECT_EQ(model.departments().size(), 13u);
  EXPECT_EQ(model.appointmentRequests().size(), 1u);
  // The demo's twenty staff, by name.
  const std::vector<Clinician> clinicians = model.clinicians();
  ASSERT_EQ(clinicians.size(), 20u);
  EXPECT_EQ(clinicians.front().name, "Adaeze Okafor");
  EXPECT_EQ(clinicians.back().name, "Yusuf Garba");

  signIn(*host, 4);
  QCoreApplication::processEvents();
  // Signing in and registering a patient may notify as well, so both are drained and cleared
  // before the counts below.
  changes.clear();
  const std::string patient = registered(*host, "Okafor");
  QCoreApplication::processEvents();
  changes.clear();

  // The service's own refusal passes unchanged, with no refresh.
  EXPECT_EQ(refusalOf([&] { model.call("Q-NONE", std::nullopt); }), "That queue entry is not on this device yet.");
  QCoreApplication::processEvents();
  EXPECT_EQ(changes.size(), 0);

  // A write: one notification.
  const OpenedVisit opened =
      model.openVisit({.patientId = patient, .departmentCode = "OPD", .type = "outpatient"});
  QCoreApplication::processEvents();
  // The count is cumulative from here: 1 after openVisit, then 2 after call.
  EXPECT_EQ(changes.size(), 1);
  ASSERT_EQ(model.queue("OPD").size(), 1u);
  EXPECT_TRUE(model.queue("LAB").empty());
  model.call(opened.entryId, "Room 2");
  QCoreApplication::processEvents();
  EXPECT_EQ(changes.size(), 2);
  EXPECT_EQ(model.queue(std::nullopt).front().entry.status, "called");

  // The queue entry's history, in order of record.
  const DrillDown history = model.drillHistory("Queue entry " + opened.ticketNumber, "queue", opened.entryId);
  // Opening the visit and calling the patient each left one event on the entry. The size is
  // asserted first because both elements are indexed next.
  ASSERT_EQ(history.entries.size(), 2u);
  EXPECT_TRUE(history.entries[0].title.starts_with("Queue entered · ")) << history.entries[0].title;
  EXPECT_TRUE(history.entries[1].detail.starts_with("By ")) << history.entries[1].detail;
  // The detail has two lines: the first ends with whether the event was acknowledged upstream, the
  // second starts with the event type.
  EXPECT_NE(history.entries[1].detail.find(" (not yet acknowledged upstream)\nqueue.called "), std::string::npos)
      << history.entries[1].detail;

  // The visits figure drills into the opening event: one event.
  const ReceptionDashboard dashboard = model.dashboard();
  const DrillDown drill = model.drillFigure("Patients today", dashboard.visits);
  // Singular wording for one event, against "0 events" in the rules test above.
  EXPECT_EQ(drill.explanation, "1 today, from 1 event on record");
  ASSERT_EQ(drill.entries.size(), 1u);
  EXPECT_TRUE(drill.entries[0].title.starts_with("Visit opened · ")) << drill.entries[0].title;

  // The portal's answers go through the interface under the signed-in staff member.
  model.answerRequestBooked("R1");
  EXPECT_EQ(refusalOf([&] { model.declineRequest("R1", ""); }), "Give the patient a reason.");
  model.declineRequest("R1", "Clinic full");
  const std::string me = host->session()->userId();
  // The exact list also proves that the attempts made while closed or signed out, and the one with
  // an empty reason, recorded nothing. The word "declined" is supplied by the model, not by the
  // caller.
  EXPECT_EQ(portal.answers, (std::vector<std::string>{"booked R1 by " + me, "declined R1 by " + me + ": Clinic full"}));
  EXPECT_EQ(model.searchPatients("okafor").size(), 1u);
  // A blank search matches nobody instead of listing every patient. The line before shows that
  // letter case is ignored.
  EXPECT_TRUE(model.searchPatients("  ").empty());
}

TEST_F(ReceptionModelTest, TheAskAndSendDialogs) {
  std::unique_ptr<EngineHost> host = openHost();
  receiveDemoFacility(*host);
  EngineReceptionModel model(*host);
  QWidget window;
  showAt(window, 900, 700);

  // Blank is refused while required; Back answers none.
  std::vector<std::optional<QString>> answers;
  auto record = [&](const std::optional<QString>& a) { answers.push_back(a); };
  PopupDialog* ask = askText(&window, "Record", "Reason (required)", "Patient left", record);
  type(ask, "ask.text", "   ");
  click(ask, "ask.confirm");
  EXPECT_TRUE(ask->isVisible());
  EXPECT_EQ(text(ask, "ask.error"), "This is required.");
  // The refusal hands the keyboard back to the field, so what is typed next is the reason.
  EXPECT_EQ(ask->focusWidget(), ask->findChild<QLineEdit*>("ask.text"));
  click(ask, "ask.back");
  QCoreApplication::processEvents();
  // With the last argument false the text is optional, so the same three spaces that were refused
  // above are accepted and trimmed to an empty string.
  ask = askText(&window, "Call", "Room (optional)", "Call Okafor, Ngozi", record, false);
  type(ask, "ask.text", "   ");
  click(ask, "ask.confirm");
  QCoreApplication::processEvents();
  ask = askText(&window, "Record", "Reason (required)", "Patient left", record);
  type(ask, "ask.text", "  went home ");
  click(ask, "ask.confirm");
  QCoreApplication::processEvents();
  // Three dialogs, three answers: the refused confirm in the first one added none.
  EXPECT_EQ(answers, (std::vector<std::optional<QString>>{std::nullopt, QString(""), QString("went home")}));

  // The current department is greyed, marked "current" and cannot be chosen.
  std::vector<std::optional<std::string>> chosen;
  PopupDialog* send = showSendDialog(
      &window, model, "Okafor, Ngozi", [&](const std::optional<std::string>& code) { chosen.push_back(code); }, "OPD");
  EXPECT_EQ(send->windowTitle(), QString("Send Okafor, Ngozi to\u2026"));
  auto* current = find<QPushButton>(send, "send.department.OPD");
  EXPECT_FALSE(current->isEnabled());
  // The lookup starts from the button, because each department button has its own child named
  // "send.code".
  EXPECT_EQ(text(current, "send.code"), "current");
  EXPECT_EQ(text(find(send, "send.department.LAB"), "send.code"), "LAB");
  // Qt delivers no click from a disabled button, so the dialog stays open and "OPD" never reaches
  // the list compared at the end.
  QTest::mouseClick(current, Qt::LeftButton);
  EXPECT_TRUE(send->isVisible());
  saveScreenshot(*send, "reception-send-dialog");
  click(send, "send.department.PHARM");
  QCoreApplication::processEvents();
  EXPECT_EQ(chosen, (std::vector<std::optional<std::string>>{"PHARM"}));
}

// The save button carries the category that will be recorded. It follows the suggestion while the
// user has not chosen, and is fixed once a segment is clicked; the suggestion text goes on
// following the readings.
TEST_F(ReceptionModelTest, TriageDialogFollowsTheReadingsUntilAPick) {
  std::unique_ptr<EngineHost> host = signedInHost();
  EngineReceptionModel model(*host);
  const std::string patient = registered(*host, "Adebayo", "Kemi");
  const OpenedVisit visit = model.openVisit({.patientId = patient, .departmentCode = "OPD", .type = "outpatient"});

  QWidget window;
  applyTheme(&window);
  showAt(window, 1000, 800);
  std::vector<bool> outcomes;
  TriageDialog* dialog =
      showTriageDialog(&window, model, 36, "Adebayo, Kemi", visit.visitId, [&](bool ok) { outcomes.push_back(ok); });
  EXPECT_EQ(dialog->windowTitle(), "Triage: Adebayo, Kemi");
  EXPECT_EQ(text(dialog, "triage.age"), "36 years: adult ranges apply.");
  // With nothing typed yet the suggestion is already Standard, so the dialog can be saved without
  // a single reading.
  EXPECT_EQ(text(dialog, "triage.suggestion"), "Suggested: Standard");
  EXPECT_EQ(text(dialog, "triage.reason"),
            "Every reading given is within range. The suggestion never forces the category.");
  EXPECT_EQ(find<QPushButton>(dialog, "triage.save")->text(), "Record Standard");

  type(dialog, "triage.systolic", "60");
  EXPECT_EQ(text(dialog, "triage.suggestion"), "Suggested: Emergency");
  EXPECT_EQ(find<QPushButton>(dialog, "triage.save")->text(), "Record Emergency");
  EXPECT_NE(text(dialog, "triage.reason"),
            "Every reading given is within range. The suggestion never forces the category.");
  saveScreenshot(*dialog, "reception-triage-dialog");

  // A pick holds against later readings.
  click(dialog, "segment.urgent");
  type(dialog, "triage.systolic", "120");
  EXPECT_EQ(text(dialog, "triage.suggestion"), "Suggested: Standard");
  // Systolic 120 brings the suggestion back to Standard, yet the button keeps Urgent: a
  // clinician's choice must not be undone by typing another reading.
  EXPECT_EQ(find<QPushButton>(dialog, "triage.save")->text(), "Record Urgent");

  type(dialog, "triage.temperature", "36.65");
  type(dialog, "triage.weight_kg", "70.25");
  type(dialog, "triage.pulse", "72.5");
  const VitalSigns typed = dialog->readings();
  EXPECT_EQ(typed.temperatureTenths, 367);
  EXPECT_EQ(typed.weightG, 70300);
  // "72.5" is not a whole number, so the pulse counts as not given. It does not block the save
  // below.
  EXPECT_FALSE(typed.pulse);
  click(dialog, "triage.save");
  QCoreApplication::processEvents();
  EXPECT_EQ(outcomes, std::vector<bool>{true});
  // Read back from the service, not the dialog, to show that the picked category was stored and
  // not the suggested one.
  EXPECT_EQ(host->services().visits->visit(visit.visitId)->triageCategory, "urgent");

  // The visit is finished elsewhere: the refusal stays under the notes,
  // everything as typed.
  model.cancelVisit(visit.visitId, "Duplicate");
  dialog = showTriageDialog(&window, model, 12, "Adebayo, Kemi", visit.visitId, [&](bool ok) { outcomes.push_back(ok); });
  EXPECT_EQ(text(dialog, "triage.age"), "12 years: paediatric ranges apply.");
  type(dialog, "triage.pulse", "88");
  click(dialog, "triage.save");
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(text(dialog, "triage.error"), "This visit is already cancelled.");
  // A refused save must cost the user nothing: the text remains and the button is enabled again,
  // so the attempt can be repeated.
  EXPECT_EQ(find<QLineEdit>(dialog, "triage.pulse")->text(), "88");
  EXPECT_TRUE(find<QPushButton>(dialog, "triage.save")->isEnabled());
  click(dialog, "triage.back");
  QCoreApplication::processEvents();
  // Only leaving the dialog reports an outcome. The refused save added none, and Back then
  // reported false.
  EXPECT_EQ(outcomes, (std::vector<bool>{true, false}));

  // Locking the device closes the dialog: nothing recorded.
  dialog = showTriageDialog(&window, model, std::nullopt, "Adebayo, Kemi", visit.visitId,
                            [&](bool ok) { outcomes.push_back(ok); });
  EXPECT_EQ(text(dialog, "triage.age"), "Age unknown: adult ranges apply.");
  // Closing from outside must still run the callback, again with false, or the caller would wait
  // for ever.
  PopupDialog::closeAll();
  QCoreApplication::processEvents();
  EXPECT_EQ(outcomes, (std::vector<bool>{true, false, false}));
}

// Typing restarts a delay, and the search runs once it has passed. That keeps fast typing from
// querying the patient list on each key.
TEST_F(ReceptionModelTest, PickerSearchesOnceAfterTheLastKeystroke) {
  std::unique_ptr<EngineHost> host = signedInHost();
  EngineReceptionModel model(*host);
  registered(*host, "Okafor", "Ngozi");
  registered(*host, "Okoro", "Emeka");
  std::vector<std::string> asked;
  std::vector<std::optional<std::string>> told;
  PatientPicker picker(
      [&](const std::string& t) {
        asked.push_back(t);
        return model.searchPatients(t);
      },
      [&](const std::optional<PatientSummary>& p) { told.push_back(p ? std::optional(p->patientId) : std::nullopt); });
  showAt(picker, 480, 320);
  QTest::keyClicks(picker.searchBox(), "oko");
  // Nothing may have been asked straight after the keys, as the delay has not run out.
  EXPECT_TRUE(asked.empty());
  ASSERT_TRUE(until([&] { return picker.searches() > 0; }, 2000));
  // Waits one more full delay, so that a second search still pending would show up in the list
  // checked next.
  QTest::qWait(PatientPicker::kDelayMs + 50);
  EXPECT_EQ(asked, std::vector<std::string>{"oko"});
  // "oko" matches Okoro but not Okafor, which begins "oka", so one of the two registered patients
  // is found.
  ASSERT_EQ(picker.results().size(), 1u);
  const std::string okoro = picker.results().front().patientId;

  click(&picker, ("picker.result." + okoro).c_str());
  EXPECT_TRUE(shown(&picker, "picker.picked"));
  EXPECT_FALSE(shown(&picker, "picker.search"));
  EXPECT_EQ(text(&picker, "picker.picked").toStdString(), "Okoro, Emeka  \u00B7  " + picker.picked()->hospitalNumber);
  click(&picker, "picker.change");
  EXPECT_TRUE(shown(&picker, "picker.search"));
  // Change brings back the earlier text and results as they were. The single entry in asked,
  // checked last, shows that no new search was run for it.
  EXPECT_EQ(picker.searchBox()->text(), "oko");
  EXPECT_EQ(picker.results().size(), 1u);
  // Picking reports the patient and Change reports no value, so the owner must drop its selection
  // as soon as the user starts to change it.
  EXPECT_EQ(told, (std::vector<std::optional<std::string>>{okoro, std::nullopt}));
  EXPECT_EQ(asked.size(), 1u);
}

}  // namespace
}  // namespace morvanta
