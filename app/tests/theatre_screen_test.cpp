/*
 * Checks the theatre list first as plain rules, where a case and three permissions go in and
 * offers and texts come out, then as a live screen over an engine host. The fixture loads a demo
 * facility, grants the doctor theatre permissions, signs in and registers a patient. A test then
 * books a case, opens the screen and works it through widgets found by object name. Reloads run on
 * later turns of the event loop, so a test settles after an action before it reads the result. The
 * last test takes one case from booked to the print preview.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "core/format.h"
#include "features/printing/engine_printing_model.h"
#include "features/printing/print_preview.h"
#include "features/shell/engine_shell_model.h"
#include "features/theatre/engine_theatre_model.h"
#include "features/theatre/theatre_dialogs.h"
#include "features/theatre/theatre_rules.h"
#include "features/theatre/theatre_screen.h"
#include "pharmacy/pharmacy_service.h"
#include "support/clinical_fixture.h"
#include "support/form_checks.h"
#include "support/theatre_store.h"
#include "shell/status_colours.h"
#include "theming/theme.h"
#include "visits/local_day.h"
#include "widgets/components.h"
#include "widgets/kit.h"

namespace morvanta {
namespace {

// --- Toolkit-free ---

CaseItem caseIn(const std::string& status) {
  // Just enough of a case for the rules to work on. The side is "not_applicable" so that caseTitle
  // gives the bare procedure name; a test that wants a side sets its own.
  CaseItem item;
  item.theatreCase.caseId = "C-1";
  item.theatreCase.status = status;
  item.theatreCase.procedureName = "Hernia repair";
  item.theatreCase.side = "not_applicable";
  return item;
}

// Read across the rows, the booked case shows which permission brings what: starting and the
// checklists come with either notes or nursing, recording use comes with nursing alone, and moving
// or cancelling comes with book. Later rows hold every permission, so there the status and the
// records on the case decide.
TEST(CasePanelRules, WhatEachCaseOffersByStatusAndPermission) {
  CaseItem cancelledWithNote = caseIn("cancelled");
  cancelledWithNote.operationNote = OperationNote{};
  CaseItem done = caseIn("done");
  done.operationNote = OperationNote{};
  done.recovery = TheatreRecovery{};
  // Copied from the case in recovery, so the time of leaving is the one difference between the
  // last two rows, and the lost recovery offer can come from nothing else.
  CaseItem left = done;
  left.recovery->leftAt = "2026-03-04T15:40:00.000Z";
  // The three flags stand in the order caseOffers takes them: book, notes, nursing.
  struct Row {
    const char* what;
    CaseItem item;
    bool book, notes, nursing;
    CaseOffers offers;
  };
  // An offer not named in a row keeps its default, and the whole struct is compared, so a row
  // fails on an offer too many as well as on one missing.
  const Row rows[] = {
      {"booked, nursing only", caseIn("booked"), false, false, true,
       {.start = true, .checklists = true, .use = true}},
      {"booked, notes only", caseIn("booked"), false, true, false, {.start = true, .checklists = true}},
      {"booked, book only", caseIn("booked"), true, false, false, {.move = true, .cancel = true}},
      {"in theatre, every key", caseIn("in_theatre"), true, true, true,
       {.checklists = true, .anaesthesia = true, .use = true, .note = true, .recovery = true}},
      {"cancelled with a note", cancelledWithNote, true, true, true, {.print = true}},
      {"done, in recovery", done, true, true, true,
       {.print = true, .checklists = true, .anaesthesia = true, .recovery = true}},
      {"done, left recovery", left, true, true, true, {.print = true, .checklists = true, .anaesthesia = true}},
  };
  // The row's description is printed on failure, since the line number is the same for every row.
  for (const Row& r : rows) EXPECT_EQ(caseOffers(r.item, r.book, r.notes, r.nursing), r.offers) << r.what;
}

// The texts are built from plain structs, with no widget or engine. Where wording belongs to
// another helper, such as formatNaira or formatDateOnly, the expected text calls that helper, so a
// change of date or money format does not break this test.
TEST(TheatreScreenRules, TheTextsOfTheListAndThePanel) {
  TheatreCase c = caseIn("booked").theatreCase;
  EXPECT_EQ(caseTitle(c), "Hernia repair");
  c.side = "bilateral";
  EXPECT_EQ(caseTitle(c), "Hernia repair, both sides");
  // The two shifts cross a month end and a year end: 2026 is no leap year, so the day before 1
  // March is 28 February. Text that is not a date comes back unchanged.
  EXPECT_EQ(shiftDay("2026-03-01", -1), "2026-02-28");
  EXPECT_EQ(shiftDay("2026-12-31", 1), "2027-01-01");
  EXPECT_EQ(shiftDay("not a day", 1), "not a day");
  EXPECT_EQ(dayLabel("2026-03-14", "2026-03-14"), "Today, " + formatDateOnly("2026-03-14"));
  EXPECT_EQ(dayLabel("2026-03-14", "2026-03-15"), formatDateOnly("2026-03-14"));  // left open past midnight
  EXPECT_EQ(statusLook("booked").text, "Booked");
  EXPECT_EQ(statusLook("in_theatre").colour, status::amber);
  // A status that is not recognised falls through to the look of a cancelled case.
  EXPECT_EQ(statusLook("anything").text, "Cancelled");

  CaseItem item = caseIn("booked");
  // The same case gathers facts one by one, and each line depends on those set before it: no
  // charge id, then a charge, then money paid against it.
  EXPECT_EQ(packageLine(item), "No package charged: the scheme has no price for it.");
  item.theatreCase.chargeId = "CH-1";
  EXPECT_EQ(packageLine(item), "Package charged to the bill.");
  item.paidKobo = 150000;
  // The amount is held in kobo, a hundred to the naira, so 150000 is 1,500 naira.
  EXPECT_EQ(packageLine(item), "Package charged; " + formatNaira(150000) + " paid.");
  item.theatreCase.chargeCancelled = true;
  // The cancelled charge is looked at before the payment: paidKobo is still 150000 here, yet the
  // line no longer speaks of money paid.
  EXPECT_EQ(packageLine(item), "The package charge was cancelled with the operation.");
  // The consents are kept as JSON text. "surgery" and "blood" are put into words, while "photo"
  // reads as it is written.
  item.theatreCase.consentsRequired = R"(["surgery", "blood", "photo"])";
  EXPECT_EQ(consentLine(item.theatreCase), "Consent for the operation, blood transfusion, photo");
  item.theatreCase.consentsRequired = "[]";
  // An empty list gives no line at all rather than a heading with nothing after it.
  EXPECT_EQ(consentLine(item.theatreCase), std::nullopt);

  const std::map<std::string, std::string> drugs = {{"D-SUT", "Suture"}};
  // With nothing left uncharged the sentence stops here; otherwise each uncharged item follows
  // with its quantity, its name from the drug map and the reason.
  EXPECT_EQ(signedSentence({}, drugs), "The operation note is signed.");
  EXPECT_EQ(signedSentence({{"D-SUT", 3, "no price"}}, drugs),
            "The operation note is signed. Not charged: 3 × Suture (no price). Ask the cashier to raise it.");

  // Agents and vitals are JSON arrays that the line only counts, so empty objects will do. An
  // anaesthetist who is not in the staff map reads as "anaesthetist", and an empty time as a dash.
  AnaesthesiaRecord a;
  a.asaGrade = 2;
  a.technique = "spinal";
  a.agents = R"([{}, {}])";
  a.vitals = "[{}]";
  a.anaesthetistId = "U-GONE";
  a.recordedAt = "";
  EXPECT_EQ(anaesthesiaLine(a, {}), "ASA 2 · " + labelIn(anaesthesiaTechniques(), "spinal") +
                                        " · 2 agents, 1 set of vitals · anaesthetist, —");
  // The counts are swapped, from two agents and one set to one agent and two sets, so both words
  // are seen in the singular and the plural.
  a.agents = "[{}]";
  a.vitals = "[{}, {}]";
  EXPECT_EQ(anaesthesiaLine(a, {}), "ASA 2 · " + labelIn(anaesthesiaTechniques(), "spinal") +
                                        " · 1 agent, 2 sets of vitals · anaesthetist, —");
  CaseItem used = caseIn("in_theatre");
  used.consumables.push_back(TheatreConsumable{});
  // Three entries give two lines: the bare 7 is not an object and is passed over. D-MESH is
  // missing from the drug map, so it reads "an item", and its implant flag adds the last part.
  used.consumables.back().lines =
      R"([{"drug_id": "D-SUT", "quantity": 2, "batch_number": "S-1", "implant": false}, 7,
          {"drug_id": "D-MESH", "quantity": 1, "batch_number": "M-1", "implant": true}])";
  EXPECT_EQ(consumableLines(used, drugs),
            (std::vector<std::string>{"2 × Suture · batch S-1", "1 × an item · batch M-1 · implant"}));
}

// --- The screen over a real engine ---

class TheatreScreenTest : public test::ClinicalTest {
 protected:
  // The order matters. The grant is made after the facility first arrives, and a second receive
  // brings it to the host before the doctor signs in, so the session starts with the theatre
  // permissions. The models come last because they are built over the open host.
  void SetUp() override {
    test::ClinicalTest::SetUp();
    host = openHost();
    receiveDemoFacility(*host);
    doctorId = grantDemoDoctor(Json::array({"consulting.*", "patients.*", "theatre.*", "pharmacy.*"}), "MDCN/0042");
    receiveDemoFacility(*host);
    signIn(*host, 1);
    patientId = registered(*host, "Okafor", "Ada");
    theatre = std::make_unique<EngineTheatreModel>(*host);
    printing = std::make_unique<EnginePrintingModel>(*host, loop_, [] { return std::vector<std::string>{}; });
  }
  // Takes things down in the reverse order of use. Popups close and the loop settles while the
  // screen still stands; the screen goes before the models it holds references to, and the models
  // go before the base fixture, which owns the host they were built on.
  void TearDown() override {
    PopupDialog::closeAll();
    settle();
    screen.reset();
    shellModel.reset();
    printing.reset();
    theatre.reset();
    test::ClinicalTest::TearDown();
  }
  // Opens the screen as the shell would, except that the callback for opening a patient only notes
  // the id in opened. Bookings made before this call are on the list as soon as the screen has
  // settled.
  TheatreScreen& open(int width = 1280) {
    shellModel = std::make_unique<EngineShellModel>(*host);
    screen = std::make_unique<TheatreScreen>(*shellModel, *theatre, [this](const std::string& id) { opened = id; },
                                             printing.get());
    applyTheme(screen.get());
    showAt(*screen, width, 1400);
    settle();
    return *screen;
  }
  // Books for whoever patientId names at the time of the call, so a test changes that field to
  // book another patient. The first procedure and the first theatre are taken, so the facility
  // must have arrived with at least one of each. The case id is the aggregate id of the last event
  // returned.
  std::string book(Instant at, const std::string& urgency = "elective", const std::string& side = "left") {
    OperationBooking b;
    b.patientId = patientId;
    b.procedureId = theatre->procedures().front().procedureId;
    b.side = side;
    b.urgency = urgency;
    b.theatreId = theatre->theatres().front().theatreId;
    b.scheduledFor = at;
    b.surgeonId = doctorId;
    b.anaesthetistId = doctorId;
    b.anaesthesiaPlanned = "spinal";
    b.consents = {"surgery", "anaesthesia"};
    return theatre->book(b).back().aggregateId();
  }
  // Today, an hour from now or at the day's last hour, so it stays on today's list.
  // Days are the facility's, not UTC's: late in the UTC evening the next hour
  // is already tomorrow there.
  Instant laterToday() {
    // Suppose the facility is 60 minutes ahead of UTC and it is 22:57 UTC, 23:57 there. Five
    // minutes on is 00:02 tomorrow, which would drop the case from today's list, so now itself is
    // returned.
    const Instant now = theatre->now();
    const int offset = host->services().theatre->utcOffsetMinutes();
    const auto sameDay = [&](Instant at) { return localDayOf(at, offset) == localDayOf(now, offset); };
    // Only a first booking gets the next hour. Once today's list holds a case, a further call goes
    // on to the time five minutes ahead.
    if (const Instant next = nextHour(now); theatre->list(theatre->today()).empty() && sameDay(next)) return next;
    const Instant soon = now + std::chrono::minutes(5);
    return sameDay(soon) ? soon : now;
  }
  // Null means the screen does not offer the action, and the tests use it that way: a button that
  // is not allowed is absent, not greyed out.
  QPushButton* buttonOf(const char* key) { return screen->findChild<QPushButton*>(key); }
  // A failed assertion here ends this helper and marks the test failed, but the test itself runs
  // on with its next line. The settle at the end lets the dialog or the redraw appear before the
  // caller looks.
  void press(const std::string& key) {
    QPushButton* b = screen->findChild<QPushButton*>(QString::fromStdString(key));
    ASSERT_NE(b, nullptr) << key;
    ASSERT_TRUE(b->isEnabled()) << key;
    b->click();
    settle();
  }
  template <class D>
  D* dialog() {
    // Settles first because a dialog may open on a later turn. A closed dialog can remain a child
    // of the screen until it is deleted, so the first visible one is taken.
    settle();
    for (D* d : screen->findChildren<D*>()) {
      if (d->isVisible()) return d;
    }
    return nullptr;
  }
  QString snackText() {
    Snackbar* bar = Snackbar::current(screen.get());
    return bar ? bar->text() : QString();
  }
  void shot(const char* name) { test::saveScreenshot(*screen, QString("theatre-screen-") + name); }

  // Declared so that the default destruction, last member first, also takes the screen before the
  // models it refers to, the same order TearDown uses.
  std::unique_ptr<EngineTheatreModel> theatre;
  std::unique_ptr<EnginePrintingModel> printing;
  std::unique_ptr<EngineShellModel> shellModel;
  std::unique_ptr<TheatreScreen> screen;
  std::string doctorId;
  std::string opened;
};

TEST_F(TheatreScreenTest, WithoutTheListPermissionOnlyTheRefusalShows) {
  // Replaces the fixture's wide grant with one that can book but not see the list. The session
  // already open began under the old grant, hence the receive, the sign-out and the new sign-in
  // before the screen opens.
  grantDemoDoctor(Json::array({"consulting.*", "theatre.book"}), "MDCN/0042");
  receiveDemoFacility(*host);
  host->signOutUser();
  signIn(*host, 1);
  open();
  EXPECT_EQ(buttonOf("theatre.refresh"), nullptr);
  EXPECT_NE(screen->findChild<PermissionRefused*>(), nullptr);
}

TEST_F(TheatreScreenTest, TheDaysListItsFiguresTheFilterAndThePanelOfTheCasePicked) {
  // Despite its name, today holds the id of the booked case; the widget names below are built from
  // it.
  const std::string today = book(laterToday(), "emergency", "not_applicable");
  open();
  ASSERT_FALSE(screen->loading());
  EXPECT_EQ(screen->day(), theatre->today());
  EXPECT_EQ(test::messageUnder(screen.get(), "x"), "");
  EXPECT_EQ(screen->findChild<QLabel*>("theatre.day")->text().toStdString(),
            dayLabel(theatre->today(), theatre->today()));
  ASSERT_EQ(screen->cases().size(), 1u);
  auto* row = screen->findChild<QWidget*>(QString::fromStdString("theatre.case." + today));
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(screen->findChild<QLabel*>(QString::fromStdString("theatre.case.title." + today))->text().toStdString(),
            screen->cases().front().theatreCase.procedureName);
  EXPECT_NE(screen->findChild<QWidget*>(QString::fromStdString("theatre.case.urgency." + today)), nullptr);

  // A room with nothing booked counts nothing.
  Chip* all = screen->findChild<Chip*>("theatre.room.all");
  ASSERT_NE(all, nullptr);
  EXPECT_TRUE(all->isChecked());
  // The filter narrows shown() to a room that no case is booked in. It has to be cleared again, as
  // the row is clicked further down.
  screen->setFilter(std::string("T-ELSEWHERE"));
  EXPECT_TRUE(screen->shown().empty());
  EXPECT_NE(screen->findChild<QLabel*>("theatre.none"), nullptr);
  screen->setFilter(std::nullopt);

  // Two notices in one turn read once.
  const int reloads = screen->reloads();
  host->notifyListeners();
  host->notifyListeners();
  // Both notices come before the loop turns, so they are answered by one reload. A settle between
  // them would allow two.
  settle();
  EXPECT_EQ(screen->reloads(), reloads + 1);

  QTest::mouseClick(row, Qt::LeftButton);
  settle();
  ASSERT_TRUE(screen->selected());
  auto* panel = screen->findChild<CasePanel*>(QString::fromStdString("theatre.detail." + today));
  ASSERT_NE(panel, nullptr);
  // The doctor holds theatre.*, so the booked status alone decides here: what belongs to a case in
  // theatre, such as the note and the recovery, is not yet offered.
  EXPECT_TRUE(panel->offers().start && panel->offers().move && panel->offers().use);
  EXPECT_FALSE(panel->offers().anaesthesia || panel->offers().note || panel->offers().recovery);
  screen->findChild<QPushButton*>("theatre.patient")->click();
  EXPECT_EQ(opened, patientId);
  shot("booked-1280");

  // Back a day and forward again: the label loses and regains "Today, ".
  press("theatre.previousDay");
  EXPECT_EQ(screen->day(), shiftDay(theatre->today(), -1));
  EXPECT_TRUE(screen->cases().empty());
  EXPECT_EQ(screen->findChild<QLabel*>("theatre.day")->text().toStdString(), formatDateOnly(screen->day()));
  press("theatre.nextDay");
  EXPECT_EQ(screen->cases().size(), 1u);
}

// A notice that brings nothing new to the day keeps the page and the case
// panel as they stand; a booking draws them again.
TEST_F(TheatreScreenTest, ANoticeThatChangesNothingOnShowKeepsThePage) {
  const std::string first = book(laterToday());
  open();
  screen->select(first);
  settle();
  const auto rowOf = [&](const std::string& id) {
    return screen->findChild<QWidget*>(QString::fromStdString("theatre.case." + id));
  };
  // A QPointer turns null when its widget is deleted, so comparing it with what the screen holds
  // later tells a widget that was kept from one drawn anew under the same name.
  QPointer<QWidget> row = rowOf(first);
  QPointer<CasePanel> panel = screen->findChild<CasePanel*>();
  ASSERT_NE(row, nullptr);
  ASSERT_NE(panel, nullptr);
  const int reloads = screen->reloads();
  host->notifyListeners();
  settle();
  screen->refresh();
  settle();
  // The notice and the refresh together raise the count by exactly one, so the page was read again
  // and still kept its widgets.
  EXPECT_EQ(screen->reloads(), reloads + 1);
  EXPECT_EQ(rowOf(first), row.data());
  EXPECT_EQ(screen->findChild<CasePanel*>(), panel.data());

  // book() reads patientId, so the second case belongs to another patient.
  patientId = registered(*host, "Bello", "Musa");
  const std::string second = book(laterToday(), "urgent");
  screen->reload();
  settle();
  EXPECT_EQ(screen->cases().size(), 2u);
  EXPECT_NE(rowOf(second), nullptr);
  // The first case has not changed, but its row is a new widget, because the list as a whole was
  // drawn again.
  EXPECT_NE(rowOf(first), row.data());
  EXPECT_NE(screen->findChild<CasePanel*>(), nullptr);
}

TEST_F(TheatreScreenTest, OneCaseFromInTheatreToRecoveryThroughThePanel) {
  const std::string caseId = book(laterToday());
  // The store needs stock before the consumables dialog opens, as the test picks the first drug in
  // its list.
  test::stockTheatreStore(*host, *theatre);
  open();
  screen->select(caseId);
  settle();
  press("theatre.start");
  EXPECT_EQ(screen->selected()->theatreCase.status, "in_theatre");
  EXPECT_EQ(snackText(), "In theatre.");
  shot("in-theatre-1280");

  // The stages come from the rules, so a stage added there is worked here too. Each dialog has all
  // its boxes ticked before it is confirmed.
  for (const auto& [stage, label] : checklistStages()) {
    press("theatre.stage." + stage);
    auto* d = dialog<theatre::ChecklistDialog>();
    ASSERT_NE(d, nullptr) << stage;
    for (QCheckBox* box : d->findChildren<QCheckBox*>()) box->setChecked(true);
    d->findChild<QPushButton*>("check.confirm")->click();
    settle();
  }
  // Checked only after the last stage is saved, so a stage that wiped an earlier one would show.
  for (const auto& [stage, label] : checklistStages()) EXPECT_TRUE(screen->selected()->complete(stage)) << stage;

  press("theatre.anaesthesia");
  QPointer<theatre::AnaesthesiaDialog> a = dialog<theatre::AnaesthesiaDialog>();
  ASSERT_NE(a, nullptr);
  a->findChild<QLineEdit*>("anaesthesia.pulse.0")->setText("82");
  // A sync pass reloads the screen under the open dialog: the dialog and
  // what was typed stay, and its answer still reaches the screen.
  const int reloads = screen->reloads();
  host->notifyListeners();
  settle();
  // Proves that a reload really took place under the dialog; without it the checks that follow
  // would pass with nothing tested.
  ASSERT_GT(screen->reloads(), reloads);
  ASSERT_FALSE(a.isNull());
  EXPECT_TRUE(a->isVisible());
  EXPECT_EQ(a->findChild<QLineEdit*>("anaesthesia.pulse.0")->text(), "82");
  a->findChild<QPushButton*>("anaesthesia.confirm")->click();
  settle();
  EXPECT_EQ(screen->selected()->anaesthesiaRecords.size(), 1u);
  EXPECT_EQ(snackText(), "The anaesthesia record is kept.");

  press("theatre.use");
  auto* u = dialog<theatre::ConsumablesDialog>();
  ASSERT_NE(u, nullptr);
  settle();
  QComboBox* drug = u->findChild<QComboBox*>("use.drug.0");
  drug->setCurrentIndex(0);
  // Setting the index from code does not send activated, which Qt keeps for a choice made by the
  // user, so the test sends it by hand.
  emit drug->activated(0);
  u->findChild<QPushButton*>("use.confirm")->click();
  settle();
  EXPECT_EQ(screen->selected()->consumables.size(), 1u);
  shot("used-1280");

  press("theatre.note");
  auto* n = dialog<theatre::NoteDialog>();
  ASSERT_NE(n, nullptr);
  n->findChild<QLineEdit*>("note.bloodLoss")->setText("50");
  n->findChild<QPlainTextEdit*>("note.findings")->setPlainText("Indirect sac");
  n->findChild<QPlainTextEdit*>("note.instructions")->setPlainText("Oral fluids at four hours");
  n->findChild<QPushButton*>("note.confirm")->click();
  settle();
  ASSERT_TRUE(screen->selected()->operationNote);
  // Signing closes the case to further notes and use, as in the "done" row of the rules above.
  EXPECT_EQ(buttonOf("theatre.note"), nullptr);
  EXPECT_EQ(buttonOf("theatre.use"), nullptr);
  // Only the first 29 characters, the length of that sentence, are compared: signedSentence may go
  // on to list items that were not charged.
  EXPECT_EQ(snackText().left(29), "The operation note is signed.");

  press("theatre.recovery");
  auto* r = dialog<theatre::RecoveryDialog>();
  ASSERT_NE(r, nullptr);
  r->findChild<QPlainTextEdit*>("recovery.condition")->setPlainText("Awake, stable");
  // Ticking this box is what gives the recovery record its leftAt time, and with it the recovery
  // button goes.
  r->findChild<QCheckBox*>("recovery.leaving")->setChecked(true);
  r->findChild<QPushButton*>("recovery.confirm")->click();
  settle();
  EXPECT_TRUE(screen->selected()->recovery && screen->selected()->recovery->leftAt);
  EXPECT_EQ(buttonOf("theatre.recovery"), nullptr);  // the patient has left
  shot("recovered-1280");

  press("theatre.print");
  auto* preview = dialog<PrintPreviewDialog>();
  EXPECT_NE(preview, nullptr);
}

}  // namespace
}  // namespace morvanta
