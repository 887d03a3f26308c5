/*
 * Checks the theatre screens at three depths: plain functions fed literal values, the
 * engine-backed model, and dialogs shown over a parent widget and worked like a user would. The
 * engine tests share a fixture that opens a host, loads the demo facility, signs in and registers
 * a patient; the record tests also book one case up front and work on that. A dialog test finds
 * widgets by object name, fills them, clicks the confirm, calls settle() and only then reads the
 * dialog's error, the callback's answer or the stored rows. That order matters, because the
 * confirm is still busy until settle() has let the call finish.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <cstdlib>

#include "billing/billing_refused.h"
#include "core/format.h"
#include "features/theatre/engine_theatre_model.h"
#include "features/theatre/theatre_dialogs.h"
#include "features/theatre/theatre_rules.h"
#include "pharmacy/pharmacy_service.h"
#include "support/clinical_fixture.h"
#include "support/form_checks.h"
#include "support/theatre_store.h"
#include "support/waits.h"
#include "visits/local_day.h"
#include "widgets/components.h"
#include "widgets/kit.h"
#include "widgets/patient_picker.h"
#include "widgets/when_row.h"

namespace morvanta {
namespace {

// --- Toolkit-free ---

TEST(RunTheatreTest, RefusalsOfTheTheatreAndBillingAndStateErrorsAreShownTheRestPassOn) {
  // Each pair is a call that throws and the whole TheatreError expected from it. Comparing the
  // whole error means a lost field message fails too, not just a changed sentence. StateError is
  // thrown with a message alone, so its field list comes out empty.
  const std::vector<std::pair<std::function<int()>, TheatreError>> cases = {
      {[]() -> int { throw TheatreRefused("Say why.", {{"reason", "Say why."}}); },
       TheatreError{"Say why.", {{"reason", "Say why."}}}},
      {[]() -> int { throw BillingRefused("That charge is paid.", {{"charge", "Refund first."}}); },
       TheatreError{"That charge is paid.", {{"charge", "Refund first."}}}},
      {[]() -> int { throw StateError("Two cases share an id."); }, TheatreError{"Two cases share an id.", {}}},
  };
  for (const auto& [call, error] : cases) {
    // An outcome carries either an error or a value; the check that value is empty rules out a
    // refusal that also looks like a success.
    const TheatreOutcome<int> out = runTheatre(call);
    EXPECT_EQ(out.error, error);
    EXPECT_FALSE(out.value);
  }
  // A call that returns something hands that back as the value. One that returns nothing yields
  // true, so callers can test value in the same way for both.
  EXPECT_EQ(runTheatre([] { return 4; }).value, 4);
  EXPECT_EQ(runTheatre([] {}).value, true);
  // TypeError is not one of the three converted kinds, so it leaves runTheatre as an exception
  // instead of turning into a sentence on a dialog.
  EXPECT_THROW(runTheatre([]() -> int { throw TypeError("not text"); }), TypeError);
  EXPECT_EQ((TheatreError{"x", {{"reason", "Say why."}}}.field("reason")), "Say why.");
  // A key with no message gives nullopt, not an empty string, so a dialog can tell a field without
  // an error from one that has text to show.
  EXPECT_EQ((TheatreError{"x", {}}.field("reason")), std::nullopt);
}

// Sets the process's own time zone, because nextHour works on the local clock. Lagos is one hour
// ahead of UTC all year, so the expected instants do not depend on the date or on the machine
// running the test.
TEST(TheatreRulesTest, TheNextHourInTheWorkstationsClock) {
  const char* was = std::getenv("TZ");
  // The text is copied before setenv runs, since setenv may invalidate the pointer getenv
  // returned. After that, was serves only as a null check that tells an unset variable from an
  // empty one.
  const std::string saved = was ? was : "";
  ::setenv("TZ", "Africa/Lagos", 1);
  ::tzset();
  EXPECT_EQ(nextHour(parseTime("2026-03-14T13:20:00Z")), parseTime("2026-03-14T14:00:00Z"));  // 14:20 → 15:00
  EXPECT_EQ(nextHour(parseTime("2026-03-14T22:30:00Z")), parseTime("2026-03-14T23:00:00Z"));  // 23:30 → 00:00
  // A time already on the hour still moves on by a full hour: 15:00 in Lagos gives 16:00, not the
  // same instant back.
  EXPECT_EQ(nextHour(parseTime("2026-03-14T14:00:00Z")), parseTime("2026-03-14T15:00:00Z"));
  // The environment belongs to the whole process, so leaving Lagos in place would shift the clock
  // of later tests. A variable that was unset is removed again and not set to empty text, because
  // the C library treats those two differently.
  if (was) ::setenv("TZ", saved.c_str(), 1); else ::unsetenv("TZ");
  ::tzset();
}

TEST(TheatreRulesTest, ChoosingAProcedurePicksARoomOfItsKindOnceAndPlansLocalWhenNoAnaesthetistIsNeeded) {
  const auto procedure = [](const char* id, const char* name, const char* category, bool needsAnaesthetist) {
    CatalogProcedure p;
    p.procedureId = id;
    p.name = name;
    p.category = category;
    p.needsAnaesthetist = needsAnaesthetist;
    return p;
  };
  const auto room = [](const char* id, const char* kind) {
    CatalogTheatre t;
    t.theatreId = id;
    t.name = id;
    t.kind = kind;
    return t;
  };
  // One procedure needs an anaesthetist and the other does not, and there are two treatment rooms,
  // so the choice for P-TOE also shows which of two equal rooms is taken.
  const std::vector<CatalogProcedure> procedures = {procedure("P-HERN", "Hernia repair", "major", true),
                                                    procedure("P-TOE", "Toenail removal", "minor", false)};
  const std::vector<CatalogTheatre> theatres = {room("T-MAIN", "theatre"), room("T-ROOM", "treatment_room"),
                                                room("T-ROOM2", "treatment_room")};
  ProcedureChoice c;
  // From an empty choice, the minor procedure takes the first treatment room in list order, T-ROOM
  // and not T-ROOM2, and plans local because it needs no anaesthetist.
  chooseProcedure(c, "P-TOE", procedures, theatres);
  EXPECT_EQ(c.theatreId, "T-ROOM");
  EXPECT_EQ(c.anaesthesia, "local");
  // The same choice struct is used again on purpose: only the procedure id changes. The plan set
  // by the first choice stays local as well, even though P-HERN needs an anaesthetist.
  chooseProcedure(c, "P-HERN", procedures, theatres);
  EXPECT_EQ(c.procedureId, "P-HERN");
  EXPECT_EQ(c.theatreId, "T-ROOM");  // a room already chosen stays
  EXPECT_EQ(c.anaesthesia, "local");
  // An id that is not in the catalogue is still stored, but it picks no room and leaves the plan
  // at the spinal a new ProcedureChoice starts with.
  ProcedureChoice fresh;
  chooseProcedure(fresh, "P-GONE", procedures, theatres);
  EXPECT_EQ(fresh.procedureId, "P-GONE");
  EXPECT_EQ(fresh.theatreId, std::nullopt);
  EXPECT_EQ(fresh.anaesthesia, "spinal");
  // With no procedure chosen yet the label reads as if an anaesthetist is needed; "(if any)"
  // appears only once a procedure that needs none is known.
  EXPECT_EQ(anaesthetistLabel(std::nullopt, procedures), "Anaesthetist");
  EXPECT_EQ(anaesthetistLabel(std::string("P-TOE"), procedures), "Anaesthetist (if any)");
  EXPECT_EQ(procedureChoiceText(procedures[1]), "Toenail removal (minor)");
  // Only the first 31 characters are compared, exactly the length of the expected opening, so the
  // rest of the sentence can change without failing this line.
  EXPECT_EQ(cancelChargeSentence(0).substr(0, 31), "The package charge is cancelled");
  // Amounts are in kobo, a hundred to the naira: 150000 prints as ₦1,500.00. Any amount paid
  // switches from the sentence about cancelling to the one about a refund.
  EXPECT_EQ(cancelChargeSentence(150000),
            "₦1,500.00 has been paid towards the package. It stays on the bill for the cashier to refund.");
}

TEST(TheatreRecordRulesTest, WhatTheRecordDialogsSendOfWhatWasTyped) {
  // Names are split at commas, trimmed, and dropped when blank, so a doubled or trailing comma
  // adds no empty assistant.
  EXPECT_EQ(assistantNames("Dr Bello, , Nurse Eze,"), (std::vector<std::string>{"Dr Bello", "Nurse Eze"}));
  EXPECT_TRUE(assistantNames(" , ").empty());

  const Instant at = parseTime("2026-03-14T10:00:00Z");
  // Each row is drug, dose, route. A row is kept when it has a drug or a dose, even if the other
  // is missing, so that the service can refuse it by name. Routes are trimmed, blank ones become
  // nullopt, and the given time is stamped on each kept entry.
  const std::vector<AgentEntry> agents =
      agentEntries({{"", "", "Intrathecal"}, {"Bupivacaine", "", "  "}, {"", "3 ml", " IV "}}, at);
  ASSERT_EQ(agents.size(), 2u);  // a row with only a route is left out
  EXPECT_EQ(agents[0].drug, "Bupivacaine");
  EXPECT_EQ(agents[0].route, std::nullopt);
  EXPECT_EQ(agents[1].route, "IV");
  EXPECT_EQ(agents[1].at, at);

  // A row left blank is dropped, but one where something was typed is kept even if it does not
  // read. So "abc" gives a set with no pulse, and in the last row " 80 " reads as 80 while "7.5",
  // not being a whole number, leaves the diastolic empty.
  const std::vector<VitalSignSet> vitals =
      vitalSets({{at, "abc", "", "", ""}, {at, "", "", "", ""}, {at, " 80 ", "120", "7.5", "98"}});
  ASSERT_EQ(vitals.size(), 2u);
  EXPECT_EQ(vitals[0].pulse, std::nullopt);  // sent with nothing, for the service to refuse
  EXPECT_EQ(vitals[1].pulse, 80);
  EXPECT_EQ(vitals[1].diastolic, std::nullopt);
  EXPECT_EQ(vitals[1].spo2, 98);

  // The destination is decided in order: a recovery already recorded wins, then a patient on a
  // ward or a case with an admission gives ward, and otherwise it is home.
  CaseItem item;
  EXPECT_EQ(recoveryDestination(item), "home");
  item.onWard = true;  // admitted after the booking
  EXPECT_EQ(recoveryDestination(item), "ward");
  // The ward flag is cleared first so that the admission id alone has to give ward.
  item.onWard = false;
  item.theatreCase.admissionId = "A-1";
  EXPECT_EQ(recoveryDestination(item), "ward");
  // The admission id is still set here, so getting icu proves that the recorded destination comes
  // before it.
  item.recovery = TheatreRecovery{};
  item.recovery->destination = "icu";
  EXPECT_EQ(recoveryDestination(item), "icu");

  // Only JSON true ticks a box; items that do not read tick none.
  item.checklists["pre_op"].items = R"({"consent_signed": true, "nil_by_mouth": "true", "site_marked": 1})";
  // The map has an entry for each item of the stage, whether or not the stored text mentions it,
  // which is why at() can be used below without a lookup failing. The text "true" and the number 1
  // count as unticked.
  const std::map<std::string, bool> ticks = heldTicks(item, "pre_op");
  EXPECT_EQ(ticks.size(), checklistItems("pre_op").size());
  EXPECT_TRUE(ticks.at("consent_signed"));
  EXPECT_FALSE(ticks.at("nil_by_mouth"));
  EXPECT_FALSE(ticks.at("site_marked"));
  // An array is valid JSON but not an object, so it ticks nothing. The sign_in check covers a
  // stage that has no record at all: its items are present and false.
  item.checklists["pre_op"].items = "[true]";
  EXPECT_FALSE(heldTicks(item, "pre_op").at("consent_signed"));
  EXPECT_FALSE(heldTicks(item, "sign_in").at("identity_confirmed"));

  // A drug id without a known name is still counted and reads as "an item", so nothing that will
  // be charged is left out of the sentence.
  EXPECT_EQ(beyondSentence({{"D-SUT", 3}, {"D-GONE", 1}}, {{"D-SUT", "Suture"}}),
            "Charged beyond the package when the note is signed: 3 × Suture, 1 × an item.");
  // The fields are batch id, drug id, batch number, expiry and quantity. D-SUT has two batches and
  // is listed once; D-GAU's first batch is empty, but the second holds 2, so the drug still counts
  // as on hand.
  const std::vector<StoreBatch> store = {{"B1", "D-SUT", "S-2", "2026-06-30", 10}, {"B2", "D-GAU", "G-1", "2026-05-01", 0},
                                         {"B3", "D-GAU", "G-2", "2026-07-01", 2}, {"B4", "D-SUT", "S-3", "2026-08-01", 1}};
  EXPECT_EQ(batchLabel(store[0]), "S-2, " + formatDateOnly("2026-06-30") + " (10)");
  EXPECT_EQ(drugsOnHand(store), (std::vector<std::string>{"D-SUT", "D-GAU"}));
}

TEST(GrowingTextEditTest, ShowsNoScrollBarUntilItsLastLine) {
  // The arguments are the fewest and the most lines shown. Two lines fit by growing, so no bar is
  // wanted; four lines are held at three, and only then may a scroll bar appear.
  GrowingTextEdit field(1, 3);
  field.resize(300, 40);
  EXPECT_EQ(field.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  field.setPlainText("one\ntwo");
  EXPECT_EQ(field.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  field.setPlainText("one\ntwo\nthree\nfour");
  EXPECT_EQ(field.linesShown(), 3);
  EXPECT_EQ(field.verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
}

// --- On a real engine ---

class TheatreUiTest : public test::ClinicalTest {
 protected:
  // A plain method and not SetUp(), so that a test can look at a closed host first. The facility
  // is received again after the doctor is granted, ahead of the sign-in and of the model that
  // reads the staff, so keep these steps in order.
  void startTheatre() {
    host = openHost();
    receiveDemoFacility(*host);
    doctorId = grantDemoDoctor(Json::array({"consulting.*", "patients.*", "theatre.*"}), "MDCN/0042");
    receiveDemoFacility(*host);
    signIn(*host, 1);
    patientId = registered(*host, "Okafor", "Ada");
    theatre = std::make_unique<EngineTheatreModel>(*host);
  }
  // A complete booking, so a test can rely on it being accepted. It takes the first procedure and
  // the first theatre, which requires the demo catalogue to hold at least one of each, and the
  // same doctor fills both roles.
  OperationBooking booking(Instant at) {
    OperationBooking b;
    b.patientId = patientId;
    b.procedureId = theatre->procedures().front().procedureId;
    b.side = "left";
    b.urgency = "elective";
    b.theatreId = theatre->theatres().front().theatreId;
    b.scheduledFor = at;
    b.surgeonId = doctorId;
    b.anaesthetistId = doctorId;
    b.anaesthesiaPlanned = "spinal";
    b.consents = {"surgery", "anaesthesia"};
    return b;
  }
  // Books for the next whole hour plus a day, well clear of the refusal of past times: at 13:20
  // the case falls at 14:00 tomorrow. The case id is read from the last event that book() returns.
  std::string booked() {
    return theatre->book(booking(nextHour(theatre->now()) + std::chrono::hours(24))).back().aggregateId();
  }
  static QComboBox* combo(QWidget& d, const char* key) { return d.findChild<QComboBox*>(key); }
  // Qt emits activated only when a user picks an entry, not when the index is set from code, so it
  // is emitted by hand to reach handlers connected to it.
  static void choose(QComboBox* box, int index) {
    box->setCurrentIndex(index);
    emit box->activated(index);
  }
  static QPushButton* confirm(QWidget& d, const char* key) { return d.findChild<QPushButton*>(key); }

  // Null until startTheatre() has run; a test on this fixture must call that before it touches the
  // model.
  std::unique_ptr<EngineTheatreModel> theatre;
  std::string doctorId;
};

TEST_F(TheatreUiTest, TheModelClosedOpenSignedOutAndSignedIn) {
  // This host has been booted but not opened. Reads on it answer with empty results and do not
  // throw, so a screen can still be drawn, while a write is refused with a sentence that
  // runTheatre can show.
  std::unique_ptr<EngineHost> closed = boot();
  EngineTheatreModel shut(*closed);
  EXPECT_TRUE(shut.list("2026-03-14").empty());
  EXPECT_TRUE(shut.carriedOver().empty());
  EXPECT_EQ(shut.caseItem("C-1"), std::nullopt);
  EXPECT_TRUE(shut.theatres().empty());
  EXPECT_TRUE(shut.surgeons().empty());
  EXPECT_TRUE(shut.drugNames().empty());
  EXPECT_TRUE(shut.storeOf("C-1").empty());
  EXPECT_TRUE(shut.searchPatients("Okafor").empty());
  // With no facility loaded to give a local day, today is the UTC date of the model's own clock.
  EXPECT_EQ(shut.today(), formatDay(std::chrono::floor<std::chrono::days>(shut.now())));
  const TheatreOutcome<bool> refused = runTheatre([&] { return shut.cancel("C-1", "Unfit"); });
  EXPECT_EQ(refused.error->message, "The local database is not open. Check the System screen for the reason.");

  startTheatre();
  std::vector<std::string> surgeons;
  for (const StaffChoice& s : theatre->surgeons()) surgeons.push_back(s.userId);
  EXPECT_NE(std::find(surgeons.begin(), surgeons.end(), doctorId), surgeons.end());  // "theatre.*" grants booking
  EXPECT_FALSE(theatre->drugNames().empty());
  const std::string caseId = booked();
  EXPECT_EQ(theatre->caseItem(caseId)->theatreCase.surgeonId, doctorId);
  EXPECT_FALSE(theatre->storeOf(caseId).empty() && theatre->theatres().front().storeId == std::nullopt);

  host->signOutUser();
  EXPECT_EQ(theatre->caseItem(caseId)->theatreCase.caseId, caseId);  // reads still answer
  // Signing out stops writes but not reads. The four calls get the same message whatever their
  // arguments, so the sign-in is checked ahead of the case, the room and the times.
  for (const auto& call : std::vector<std::function<void()>>{
           [&] { theatre->start(caseId); }, [&] { theatre->cancel(caseId, "Unfit"); },
           [&] { theatre->reschedule(caseId, "Overran", theatre->now(), "T"); },
           [&] { theatre->recordRecovery(caseId, std::nullopt, "ward", std::nullopt); }}) {
    // Wrapping the call in a lambda that returns nothing makes the outcome's value a bool, so
    // writes of different kinds can share one loop.
    const TheatreOutcome<bool> out = runTheatre([&] { call(); });
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error->message, "Sign in first.");
  }
}

TEST_F(TheatreUiTest, BookingAPatientFoundByNameOnceTheFourAreChosen) {
  startTheatre();
  // With Ada from startTheatre() there are now 21 patients matching "Ok", so the 6 results below
  // prove that the picker caps its list.
  for (int i = 0; i < 20; ++i) registered(*host, "Okafor", "Patient" + std::to_string(i));
  QWidget parent;
  parent.resize(1000, 900);
  parent.show();
  bool answer = false;
  theatre::BookDialog* d =
      theatre::showBookOperationDialog(&parent, *theatre, [&](bool booked) { answer = booked; });
  // The confirm opens once patient, procedure, theatre and surgeon are all set. Choosing a
  // procedure also fills the theatre, so three actions are enough, and the button is checked after
  // each one.
  QPushButton* book = confirm(*d, "book.confirm");
  EXPECT_FALSE(book->isEnabled());

  QLineEdit* search = d->picker()->searchBox();
  // A single letter does not search; the list stays empty even though the letter matches many
  // names. The search starts at two letters.
  search->setText("O");
  ASSERT_TRUE(test::searched(*d->picker()));
  EXPECT_TRUE(d->picker()->results().empty());
  search->setText("Ok");
  ASSERT_TRUE(test::searched(*d->picker()));
  EXPECT_EQ(d->picker()->results().size(), 6u);
  auto* first = d->findChild<QWidget*>(QString::fromStdString("book.found." + d->picker()->results().front().patientId));
  ASSERT_NE(first, nullptr);
  QTest::mouseClick(first, Qt::LeftButton);
  EXPECT_FALSE(book->isEnabled());
  choose(combo(*d, "book.procedure"), 0);
  EXPECT_EQ(combo(*d, "book.theatre")->currentIndex(), 0);  // the procedure's kind of room
  EXPECT_FALSE(book->isEnabled());
  // Entries are found by the user id they carry, since the doctor's position in the list is not
  // fixed. An id that is missing gives index -1, which clears the choice and would fail the next
  // check.
  choose(combo(*d, "book.surgeon"), combo(*d, "book.surgeon")->findData(QString::fromStdString(doctorId)));
  EXPECT_TRUE(book->isEnabled());
  test::saveDialogAtWidths(parent, *d, "theatre-book", {1000, 640});

  // The dialog asks for no anaesthetist; the service does, under the drop-down.
  book->click();
  settle();
  ASSERT_TRUE(d->error());
  EXPECT_EQ(d->error()->field("anaesthetist"), "Choose one.");
  EXPECT_TRUE(d->findChild<QLabel*>("book.anaesthetist.error")->isVisibleTo(d));
  choose(combo(*d, "book.anaesthetist"), combo(*d, "book.anaesthetist")->findData(QString::fromStdString(doctorId)));

  // A time more than a day gone is the service's to refuse, on the line.
  d->when()->setAt(QDateTime::currentDateTime().addSecs(-25 * 3600));
  book->click();
  book->click();  // the second press meets a busy confirm
  EXPECT_FALSE(book->isEnabled());
  settle();
  ASSERT_TRUE(d->error());
  EXPECT_EQ(d->error()->message, "The time is in the past. Choose when the operation is to be done.");
  EXPECT_TRUE(d->isVisible());
  EXPECT_TRUE(book->isEnabled());

  d->when()->setAt(QDateTime::currentDateTime().addSecs(3 * 3600));
  // After the dialog closes, d may point at freed memory. QPointer turns null when the widget is
  // destroyed, so isNull() has to be asked before isVisible().
  const QPointer<QWidget> open(d);  // a closed dialog deletes itself
  book->click();
  book->click();
  settle();
  EXPECT_TRUE(open.isNull() || !open->isVisible());
  EXPECT_TRUE(answer);
  // Three hours on may be the facility's next day.
  const std::string tomorrow = formatDay(*parseDay(theatre->today()) + std::chrono::days(1));
  // At 22:00 the booking falls at 01:00 the next day, so a count for today alone would depend on
  // when the test runs. Adding both days and the carried-over list gives one case at any hour, and
  // two if the double press had booked twice.
  EXPECT_EQ(theatre->list(theatre->today()).size() + theatre->carriedOver().size() + theatre->list(tomorrow).size(),
            1u);  // booked once
}

TEST_F(TheatreUiTest, MovingOpensOnTheCaseAndCancellingWithMoneyPaidClosesFalse) {
  startTheatre();
  const std::string caseId = booked();
  CaseItem item = *theatre->caseItem(caseId);
  QWidget parent;
  parent.resize(1000, 900);
  parent.show();

  // Empty means the callback has not run, which a plain bool could not tell apart from an answer
  // of false.
  std::optional<bool> moved;
  theatre::RescheduleDialog* move =
      theatre::showRescheduleDialog(&parent, item, *theatre, [&](bool m) { moved = m; });
  EXPECT_EQ(combo(*move, "move.theatre")->currentData().toString().toStdString(), item.theatreCase.theatreId);
  // The dialog holds a clock time and the case holds ISO text, so both are turned to UTC and
  // compared as moments.
  EXPECT_EQ(move->when()->at().toUTC(), QDateTime::fromString(QString::fromStdString(item.theatreCase.scheduledFor),
                                                              Qt::ISODateWithMs).toUTC());
  QPushButton* go = confirm(*move, "move.confirm");
  // The button is open even without a reason; it is the service that refuses, and its message has
  // to land on the reason field.
  EXPECT_TRUE(go->isEnabled());
  go->click();
  settle();
  ASSERT_TRUE(move->error());
  EXPECT_TRUE(move->error()->field("reason"));
  EXPECT_EQ(move->error()->message, "Say why the operation is moved.");
  test::saveDialogAtWidths(parent, *move, "theatre-move", {1000, 640});
  move->findChild<QLineEdit*>("move.reason")->setText("The list overran");
  go->click();
  settle();
  EXPECT_EQ(moved, true);

  // The cashier takes money towards the package: it stays on the bill.
  const Actor cashier = host->session()->actor();
  // The cashier's session is opened, with nothing in the drawer, before the payment is taken. The
  // 100000 kobo paid is ₦1,000.00.
  host->services().billing->openSession(cashier, 0);
  host->services().billing->takePayment(patientId, cashier, 100000, "cash", std::nullopt);
  // The item is a copy taken before the move and the payment, so it is read again; the old copy
  // would show neither.
  item = *theatre->caseItem(caseId);
  ASSERT_GT(item.paidKobo, 0);
  // The outer optional says whether the callback ran, the inner one is what it passed on. An empty
  // inner value is an answer of its own, so the test insists on false, the one given when money
  // has been paid.
  std::optional<std::optional<bool>> answer;
  theatre::CancelDialog* cancel = theatre::showCancelOperationDialog(
      &parent, item, *theatre, [&](std::optional<bool> a) { answer = a; });
  EXPECT_EQ(cancel->findChild<QLabel*>("cancel.charge")->text().toStdString(), cancelChargeSentence(item.paidKobo));
  test::saveDialogAtWidths(parent, *cancel, "theatre-cancel", {1000, 640});
  cancel->findChild<QLineEdit*>("cancel.reason")->setText("Patient unfit: blood pressure 190/110");
  confirm(*cancel, "cancel.confirm")->click();
  settle();
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, std::optional<bool>(false));
  EXPECT_EQ(theatre->caseItem(caseId)->theatreCase.status, "cancelled");
}

// --- The record dialogs ---

class TheatreRecordTest : public TheatreUiTest {
 protected:
  void SetUp() override {
    startTheatre();
    caseId = booked();
    parent.resize(1000, 900);
    parent.show();
  }
  CaseItem item() { return *theatre->caseItem(caseId); }
  // Counts this test's case only. SQL cannot bind a table name as a parameter, so the name is
  // joined into the text; callers pass a literal naming a table that has a case_id column.
  std::int64_t rows(const char* table) {
    Statement s = host->services().database->prepare(std::string("SELECT count(*) FROM ") + table + " WHERE case_id = ?");
    s.bind(1, caseId);
    s.step();
    return s.int64(0);
  }
  static QLineEdit* edit(QWidget& d, const std::string& key) { return d.findChild<QLineEdit*>(QString::fromStdString(key)); }
  // ASSERT_NE returns from this helper alone, and so needs it to return void. The calling test
  // carries on after a missing field, which is why the key is printed with the failure.
  static void typeInto(QWidget& d, const char* key, const QString& text) {
    auto* e = d.findChild<QPlainTextEdit*>(key);
    ASSERT_NE(e, nullptr) << key;
    e->setPlainText(text);
  }
  // Presses the confirm twice, as a hurried hand does, and lets the call end.
  static void pressTwice(QPushButton* go) {
    // The first click leaves the confirm busy and Qt ignores clicks on a disabled button, so the
    // second must do nothing. The row counts of 1 checked after this call are what prove it.
    go->click();
    go->click();
    settle();
  }

  std::string caseId;
  QWidget parent;
};

TEST_F(TheatreRecordTest, AChecklistReopensOnItsLatestTicksAndBackWritesNothing) {
  std::optional<bool> answer;
  theatre::ChecklistDialog* d =
      theatre::showChecklistDialog(&parent, item(), *theatre, "pre_op", [&](bool r) { answer = r; });
  EXPECT_EQ(d->windowTitle(), "Before theatre");
  EXPECT_EQ(d->findChild<QLabel*>("check.case")->text().toStdString(),
            item().theatreCase.procedureName + " · " + item().patientName);
  EXPECT_FALSE(d->findChild<QCheckBox*>("check.consent_signed")->isChecked());
  d->findChild<QPushButton*>("check.cancel")->click();
  settle();
  EXPECT_EQ(answer, false);
  EXPECT_EQ(rows("theatre_checklists"), 0);

  // A stage with items unticked is refused on the dialog, which stays open.
  answer.reset();
  d = theatre::showChecklistDialog(&parent, item(), *theatre, "pre_op", [&](bool r) { answer = r; });
  d->findChild<QCheckBox*>("check.consent_signed")->setChecked(true);
  pressTwice(confirm(*d, "check.confirm"));
  // The callback has not run, because a refusal leaves the dialog open. The same dialog is then
  // filled in and recorded below.
  EXPECT_FALSE(answer);
  ASSERT_TRUE(d->error());
  // Four items are named and the ticked consent is not among them, so the message is built from
  // what is still unticked.
  EXPECT_EQ(d->error()->message,
            "Tick every item of the Before theatre checklist before recording it. Still to tick: Nil by mouth; "
            "Investigations reviewed; Blood grouped and available, or not needed; Site marked, or not applicable.");
  EXPECT_EQ(rows("theatre_checklists"), 0);

  for (QCheckBox* box : d->findChildren<QCheckBox*>()) box->setChecked(true);
  edit(*d, "check.note")->setText("  Fasted since midnight ");
  test::saveDialogAtWidths(parent, *d, "theatre-checklist", {1000, 640});
  pressTwice(confirm(*d, "check.confirm"));
  EXPECT_EQ(answer, true);
  EXPECT_EQ(rows("theatre_checklists"), 1);
  EXPECT_EQ(item().checklists.at("pre_op").note, "Fasted since midnight");

  // A null callback is accepted, so a dialog can be opened just to be looked at; reject() then
  // closes it without recording.
  d = theatre::showChecklistDialog(&parent, item(), *theatre, "pre_op", nullptr);
  EXPECT_TRUE(d->findChild<QCheckBox*>("check.consent_signed")->isChecked());
  EXPECT_TRUE(d->findChild<QCheckBox*>("check.site_marked")->isChecked());
  EXPECT_TRUE(edit(*d, "check.note")->text().isEmpty());  // the note does not carry over
  d->reject();
}

TEST_F(TheatreRecordTest, AnAnaesthesiaRecordKeepsEachVitalsTimeAndShowsTheListsRefusalsOnTheirOwnLine) {
  std::optional<bool> answer;
  theatre::AnaesthesiaDialog* d =
      theatre::showAnaesthesiaDialog(&parent, item(), *theatre, [&](bool r) { answer = r; });
  EXPECT_EQ(combo(*d, "anaesthesia.asa")->currentText(), "ASA 1");
  EXPECT_EQ(combo(*d, "anaesthesia.technique")->currentData().toString(), "spinal");  // as planned
  // The form opens with one row of vitals, so three presses give rows 0 to 3, each with its own
  // time label, and no row 4.
  for (int i = 0; i < 3; ++i) d->findChild<QPushButton*>("anaesthesia.addVitals")->click();
  for (int i = 0; i < 4; ++i) {
    EXPECT_NE(edit(*d, "anaesthesia.pulse." + std::to_string(i)), nullptr);
    EXPECT_NE(d->findChild<QLabel*>(QString("anaesthesia.at.%1").arg(i)), nullptr);
  }
  EXPECT_EQ(edit(*d, "anaesthesia.pulse.4"), nullptr);
  QPushButton* go = confirm(*d, "anaesthesia.confirm");
  const auto listLine = [&] { return d->findChild<ErrorLine*>("anaesthesia.listError"); };

  // A route alone is left out; a drug without its dose is the service's to refuse.
  d->findChild<QPushButton*>("anaesthesia.addAgent")->click();
  // Row 0 has a route alone and is dropped before sending; row 1 has a drug and no dose and is
  // sent. The refusal therefore concerns row 1 only.
  edit(*d, "anaesthesia.route.0")->setText("Intrathecal");
  edit(*d, "anaesthesia.agent.1")->setText("Bupivacaine heavy 0.5%");
  go->click();
  settle();
  ASSERT_TRUE(d->error());
  EXPECT_EQ(d->error()->message, "Give each agent its drug and dose.");
  EXPECT_FALSE(listLine()->isHidden());
  EXPECT_EQ(listLine()->error(), "Give each agent its drug and dose.");
  // Counts the error lines not hidden anywhere in the dialog, so a sentence repeated on the
  // general line as well as under the lists would give 2.
  int shown = 0;
  for (ErrorLine* e : d->findChildren<ErrorLine*>()) shown += e->isHidden() ? 0 : 1;
  EXPECT_EQ(shown, 1);  // the sentence once, under the lists

  edit(*d, "anaesthesia.dose.1")->setText("3 ml");
  // Only row 2 has anything typed. It is sent as a set with no readings, because the text does not
  // read as a number, and the blank rows are left out, so the service finds no usable vitals.
  edit(*d, "anaesthesia.pulse.2")->setText("abc");
  go->click();
  settle();
  ASSERT_TRUE(d->error());
  EXPECT_EQ(d->error()->field("vitals"), "At least one.");
  EXPECT_FALSE(listLine()->isHidden());
  test::saveDialogAtWidths(parent, *d, "theatre-anaesthesia", {1000, 640});

  edit(*d, "anaesthesia.pulse.2")->setText("88");
  edit(*d, "anaesthesia.spo2.2")->setText("97");
  pressTwice(go);
  EXPECT_EQ(answer, true);
  EXPECT_EQ(rows("anaesthesia_records"), 1);
  // Two refusals came before this, yet one record exists, with one agent and one set of vitals:
  // the blank rows and the route on its own never reached it.
  const AnaesthesiaRecord written = item().anaesthesiaRecords.back();
  const Json agents = parseJson(written.agents);
  ASSERT_EQ(agents.size(), 1u);
  EXPECT_EQ(agents[0]["drug"], "Bupivacaine heavy 0.5%");
  EXPECT_EQ(parseJson(written.vitals).size(), 1u);
  EXPECT_EQ(written.technique, "spinal");
}

TEST_F(TheatreRecordTest, ConsumablesComeFromTheStoreOnceTheyHaveArrivedAndAreChargedOnce) {
  const CatalogTheatre room = theatre->theatres().front();
  ASSERT_TRUE(room.storeId);
  // A store of its own: a batch received, and an expired one another machine moved in long ago.
  const Actor me = host->session()->actor();
  const std::string drugId = test::stockTheatreStore(*host, *theatre);
  ASSERT_FALSE(drugId.empty());
  // The expired batch is put in as an event appended straight to the log, in the form a move of
  // supplies takes. That gives the store 5 of a batch long out of date without going through the
  // model's own calls.
  NewEvent moved;
  moved.eventType = "theatre.supplies_moved";
  moved.aggregateType = "theatre_store";
  moved.aggregateId = *room.storeId;
  moved.payload = Json{{"transfer_id", "TR-OLD"}, {"store_id", *room.storeId}, {"direction", "in"},
                                {"lines", Json::array({Json{{"batch_id", "B-OLD"}, {"drug_id", drugId},
                                                            {"batch_number", "OLD-1"}, {"expires_on", "2020-01-31"},
                                                            {"quantity", 5}}})},
                                {"moved_by", me.userId}};
  host->services().events->append({moved}, me);

  std::optional<bool> answer;
  theatre::ConsumablesDialog* d =
      theatre::showConsumablesDialog(&parent, item(), *theatre, [&](bool r) { answer = r; });
  // Stock levels arrive after the dialog is shown. Until loaded() is true the form shows its empty
  // label and keeps the confirm shut, so the item and batch lists may be read only after settle().
  QPushButton* go = confirm(*d, "use.confirm");
  EXPECT_FALSE(d->findChild<QLabel*>("use.empty")->isHidden());  // until the levels arrive
  EXPECT_FALSE(go->isEnabled());
  settle();
  ASSERT_TRUE(d->loaded());
  EXPECT_TRUE(d->findChild<QLabel*>("use.empty")->isHidden());
  EXPECT_TRUE(go->isEnabled());

  // No item chosen: nothing is sent, and the service says so.
  go->click();
  settle();
  ASSERT_TRUE(d->error());
  EXPECT_EQ(d->error()->message, "Give a quantity of one or more for each line.");

  QComboBox* item0 = combo(*d, "use.drug.0");
  QComboBox* batch0 = combo(*d, "use.batch.0");
  // The store holds two batches of a single drug, and the drug is offered once.
  ASSERT_EQ(item0->count(), 1);
  choose(item0, 0);
  EXPECT_EQ(batch0->count(), 3);  // first to expire, the expired batch, the good one
  EXPECT_EQ(batch0->itemText(0), "First to expire");
  const int old = batch0->findData("B-OLD");
  ASSERT_GE(old, 0);
  EXPECT_EQ(batch0->itemText(old).toStdString(), "OLD-1, " + formatDateOnly("2020-01-31") + " (5)");
  choose(batch0, old);
  // Choosing an item, even the same one, resets the batch to the first entry, so a batch of one
  // drug cannot stay selected for another. The expired batch is therefore chosen again on the next
  // line.
  choose(item0, 0);
  EXPECT_EQ(batch0->currentIndex(), 0);  // a new item starts from the first to expire
  choose(batch0, old);

  // Text that is not a number gets the same refusal as a line with no item chosen; it is not
  // quietly taken as one or as nothing.
  edit(*d, "use.quantity.0")->setText("two");
  go->click();
  settle();
  EXPECT_EQ(d->error()->message, "Give a quantity of one or more for each line.");
  edit(*d, "use.quantity.0")->setText("2");
  go->click();
  settle();
  // rfind with position 0 tests for a prefix. The drug's name and the rest of the sentence are
  // left open, and the refusal must also show on the dialog's own error line.
  EXPECT_EQ(d->error()->message.rfind("Batch OLD-1 of ", 0), 0u) << d->error()->message;
  EXPECT_EQ(test::errorLineOf(d).toStdString(), d->error()->message);
  test::saveDialogAtWidths(parent, *d, "theatre-consumables", {1000, 640});

  // Entry 0 leaves the batch to the service. B-OLD has the earlier date but has expired, so the 2
  // units come from GOOD-1, which is left with 8.
  choose(batch0, 0);
  d->findChild<QCheckBox*>("use.implant.0")->setChecked(false);
  pressTwice(go);
  EXPECT_EQ(answer, true);
  EXPECT_EQ(rows("theatre_consumables"), 1);  // drawn once
  std::int64_t good = 0;
  for (const StoreBatch& b : theatre->storeOf(caseId)) {
    if (b.batchNumber == "GOOD-1") good = b.quantity;
  }
  EXPECT_EQ(good, 8);

}

// A filled form is not thrown away by one press of "Back": the first says
// what would be lost, "Discard" then closes. An untouched form, or a locking
// device, closes at once.
TEST_F(TheatreRecordTest, BackOnAFilledFormAsksBeforeDiscardingIt) {
  std::optional<bool> answer;
  // The dialog deletes itself on closing, so QPointer is used and isNull() becomes the test for
  // closed.
  QPointer<theatre::NoteDialog> d = theatre::showOperationNoteDialog(
      &parent, item(), *theatre, [&](bool r, std::vector<UnchargedDrug>) { answer = r; });
  settle();
  d->findChild<QPushButton*>("note.cancel")->click();
  settle();
  EXPECT_TRUE(d.isNull());
  EXPECT_EQ(answer, false);

  answer.reset();
  d = theatre::showOperationNoteDialog(&parent, item(), *theatre,
                                               [&](bool r, std::vector<UnchargedDrug>) { answer = r; });
  settle();
  QPushButton* back = d->findChild<QPushButton*>("note.cancel");
  // The procedure's name is already in this field when the form opens and does not count as
  // entered, or the untouched form above would not have closed at once. keyClicks sends real key
  // events, so the change arrives as typing does.
  QTest::keyClicks(edit(*d, "note.performed"), " with drain");
  back->click();
  settle();
  ASSERT_FALSE(d.isNull());
  EXPECT_FALSE(answer);
  EXPECT_EQ(back->text(), "Discard");
  EXPECT_EQ(test::errorLineOf(d).toStdString(),
            "What you entered here is not saved. Press \u201CDiscard\u201D to throw it away, or save it.");
  test::saveDialogAtWidths(parent, *d, "theatre-note-discard", {1280, 640});
  // Going back to the form asks again on the next press.
  QTest::keyClicks(edit(*d, "note.performed"), ".");
  EXPECT_EQ(back->text(), "Back");
  // Typing turned "Discard" back into "Back", so it takes two presses again: one to warn and one
  // to close.
  back->click();
  back->click();
  settle();
  EXPECT_TRUE(d.isNull());
  EXPECT_EQ(answer, false);
  EXPECT_EQ(rows("operation_notes"), 0);

  // A checklist ticked by hand, then the device locks.
  QPointer<theatre::ChecklistDialog> check =
      theatre::showChecklistDialog(&parent, item(), *theatre, "pre_op", nullptr);
  settle();
  check->findChild<QCheckBox*>("check.consent_signed")->click();
  check->findChild<QPushButton*>("check.cancel")->click();
  ASSERT_FALSE(check.isNull());
  // The dialog has a tick in it and has already asked once, yet closeAll() closes it without
  // waiting for an answer.
  PopupDialog::closeAll();
  settle();
  EXPECT_TRUE(check.isNull());
}

TEST_F(TheatreRecordTest, TheNoteOpensOnTheLatestTechniqueNamesWhatIsChargedBeyondAndIsSignedOnce) {
  // The case was booked with spinal planned, so finding general on the note proves that the
  // technique last recorded is used ahead of the plan.
  theatre->recordAnaesthesia(caseId, {}, std::nullopt, 2, std::nullopt, "general",
                             {VitalSignSet{.at = theatre->now(), .pulse = 80}});
  const std::string drugId = test::stockTheatreStore(*host, *theatre);
  theatre->useConsumables(caseId, {ConsumableLine{.drugId = drugId, .quantity = 3}});

  std::optional<bool> answer;
  std::vector<UnchargedDrug> uncharged;
  theatre::NoteDialog* d = theatre::showOperationNoteDialog(
      &parent, item(), *theatre, [&](bool r, std::vector<UnchargedDrug> u) {
        answer = r;
        uncharged = std::move(u);
      });
  EXPECT_EQ(edit(*d, "note.performed")->text().toStdString(), item().theatreCase.procedureName);
  EXPECT_EQ(combo(*d, "note.anaesthesia")->currentData().toString(), "general");
  settle();
  ASSERT_TRUE(d->loaded());
  const QLabel* beyond = d->findChild<QLabel*>("note.beyond");
  EXPECT_FALSE(beyond->isHidden());
  // 56 characters reach just past the multiplication sign, so the count of 3 is fixed while the
  // name of the drug, which comes from the stock helper, is not.
  EXPECT_EQ(beyond->text().left(56), "Charged beyond the package when the note is signed: 3 × ");

  edit(*d, "note.assistants")->setText("Dr Bello, , Nurse Eze");
  typeInto(*d, "note.findings", "Indirect sac, reduced");
  typeInto(*d, "note.instructions", "Oral fluids at four hours");
  QPushButton* go = confirm(*d, "note.confirm");
  go->click();
  settle();
  ASSERT_TRUE(d->error());
  EXPECT_EQ(d->error()->message, "Give the estimated blood loss in millilitres.");
  // A refusal tied to one field is shown under that field and the general error line stays empty,
  // so the user does not read it twice.
  EXPECT_EQ(test::messageUnder(d, "note.bloodLoss"), "In ml.");
  EXPECT_TRUE(test::errorLineOf(d).isEmpty());
  test::saveDialogAtWidths(parent, *d, "theatre-note", {1000, 640});

  const std::string visitId = item().theatreCase.visitId.value_or("");
  // Charges already on the visit are counted first, so that only what signing the note adds is
  // measured.
  const std::size_t chargesBefore = host->services().billing->chargesOf(visitId).size();
  // Zero is a real answer for blood loss and is stored as 0; only a blank field is refused.
  edit(*d, "note.bloodLoss")->setText("0");
  pressTwice(go);
  EXPECT_EQ(answer, true);
  EXPECT_EQ(rows("operation_notes"), 1);
  const OperationNote note = *item().operationNote;
  EXPECT_EQ(parseJson(note.assistants), Json::array({"Dr Bello", "Nurse Eze"}));
  EXPECT_EQ(note.bloodLossMl, 0);
  EXPECT_EQ(note.anaesthesiaGiven, "general");
  // The three beyond the package are charged once, or named as left uncharged.
  EXPECT_EQ(host->services().billing->chargesOf(visitId).size() - chargesBefore + uncharged.size(), 1u);
}

// The note names when the operation started and takes its end as shown,
// now unless the surgeon changes it; recovery takes its arrival and its
// leaving the same way. A time later than now is refused under it.
TEST_F(TheatreRecordTest, TheNoteAndRecoveryTakeTheTimesShownAndNeverALaterOne) {
  const Instant started = theatre->now() - std::chrono::hours(2);
  theatre->start(caseId);
  // start() offers no way to pass a time, so the row is moved back two hours directly. That leaves
  // room for an end 40 minutes ago that still falls after the start.
  host->services().database->prepare("UPDATE theatre_cases SET started_at = ? WHERE case_id = ?")
      .bindAll(formatTime(started), caseId)
      .run();
  const Instant ended = theatre->now() - std::chrono::minutes(40);
  const QDateTime later = facilityClock(theatre->now() + std::chrono::hours(1));

  std::optional<bool> signedNote;
  theatre::NoteDialog* note = theatre::showOperationNoteDialog(
      &parent, item(), *theatre, [&](bool r, std::vector<UnchargedDrug>) { signedNote = r; });
  settle();
  EXPECT_EQ(note->findChild<QLabel*>("note.started")->text().toStdString(), "Started " + formatDateTime(started) + ".");
  typeInto(*note, "note.findings", "Indirect sac");
  typeInto(*note, "note.instructions", "Oral fluids at four hours");
  edit(*note, "note.bloodLoss")->setText("50");
  note->findChild<When*>("note.ended")->setAt(later);
  QPushButton* sign = confirm(*note, "note.confirm");
  sign->click();
  settle();
  EXPECT_EQ(test::messageUnder(note, "note.ended"), "Not later than now.");
  EXPECT_EQ(rows("operation_notes"), 0);
  test::saveDialogAtWidths(parent, *note, "theatre-note-later-than-now", {1000, 640});
  note->findChild<When*>("note.ended")->setAt(facilityClock(ended));
  pressTwice(sign);
  EXPECT_EQ(signedNote, true);
  // The stored text equals formatTime of the chosen moment, so the time passes through the
  // facility clock and the picker unchanged.
  EXPECT_EQ(item().operationNote->endedAt, formatTime(ended));

  theatre::RecoveryDialog* r = theatre::showRecoveryDialog(&parent, item(), *theatre, nullptr);
  typeInto(*r, "recovery.condition", "Awake");
  EXPECT_FALSE(r->findChild<When*>("recovery.left")->isVisibleTo(r));
  r->findChild<QCheckBox*>("recovery.leaving")->setChecked(true);
  EXPECT_TRUE(r->findChild<When*>("recovery.left")->isVisibleTo(r));
  // Counted from the end 40 minutes ago, the arrival is 35 minutes ago and the leaving time used
  // later is 10 minutes ago. Both are in order and before now, so the hour ahead is the only time
  // to refuse.
  r->findChild<When*>("recovery.arrived")->setAt(facilityClock(ended + std::chrono::minutes(5)));
  r->findChild<When*>("recovery.left")->setAt(later);
  QPushButton* record = confirm(*r, "recovery.confirm");
  record->click();
  settle();
  EXPECT_EQ(test::messageUnder(r, "recovery.left"), "Not later than now.");
  r->findChild<When*>("recovery.left")->setAt(facilityClock(ended + std::chrono::minutes(30)));
  pressTwice(record);
  const TheatreRecovery stay = *item().recovery;
  EXPECT_EQ(stay.arrivedAt, formatTime(ended + std::chrono::minutes(5)));
  EXPECT_EQ(stay.leftAt, formatTime(ended + std::chrono::minutes(30)));
}

TEST_F(TheatreRecordTest, RecoveryStartsHomeForACaseBookedHereAndTakesTheLeavingTimeOnAFirstRecord) {
  theatre->start(caseId);
  std::optional<bool> answer;
  theatre::RecoveryDialog* d =
      theatre::showRecoveryDialog(&parent, item(), *theatre, [&](bool r) { answer = r; });
  EXPECT_EQ(combo(*d, "recovery.destination")->currentData().toString(), "home");
  // The label does not exist at all on a first record, hence the null check; once a stay has been
  // recorded, the reopened dialog has it and shows it.
  EXPECT_EQ(d->findChild<QLabel*>("recovery.since"), nullptr);
  QPushButton* go = confirm(*d, "recovery.confirm");
  go->click();
  settle();
  ASSERT_TRUE(d->error());
  EXPECT_EQ(test::messageUnder(d, "recovery.condition"), "The condition.");
  EXPECT_TRUE(test::errorLineOf(d).isEmpty());

  typeInto(*d, "recovery.condition", "Awake, observations stable");
  d->findChild<QCheckBox*>("recovery.leaving")->setChecked(true);
  test::saveDialogAtWidths(parent, *d, "theatre-recovery", {1000, 640});
  pressTwice(go);
  EXPECT_EQ(answer, true);
  const TheatreRecovery stay = *item().recovery;
  EXPECT_TRUE(stay.leftAt);
  // Neither time was changed, so both are as the dialog showed them and may be equal; the check
  // allows that and refuses only a leaving before the arrival.
  EXPECT_LE(parseTime(stay.arrivedAt), parseTime(*stay.leftAt));

  d = theatre::showRecoveryDialog(&parent, item(), *theatre, nullptr);
  EXPECT_FALSE(d->findChild<QLabel*>("recovery.since")->isHidden());
  // Unlike a checklist's note, the condition does carry over when the dialog is opened again, so a
  // later record starts from the text already held.
  EXPECT_EQ(d->findChild<QPlainTextEdit*>("recovery.condition")->toPlainText(), "Awake, observations stable");
  d->reject();
}

}  // namespace
}  // namespace morvanta
