#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <cstdlib>

#include "billing/billing_refused.h"
#include "features/theatre/engine_theatre_model.h"
#include "features/theatre/theatre_dialogs.h"
#include "features/theatre/theatre_rules.h"
#include "support/clinical_fixture.h"
#include "support/form_checks.h"
#include "visits/local_day.h"
#include "widgets/kit.h"
#include "widgets/patient_picker.h"

namespace morvanta {
namespace {

// --- Toolkit-free ---

TEST(RunTheatreTest, RefusalsOfTheTheatreAndBillingAndStateErrorsAreShownTheRestPassOn) {
  const std::vector<std::pair<std::function<int()>, TheatreError>> cases = {
      {[]() -> int { throw TheatreRefused("Say why.", {{"reason", "Say why."}}); },
       TheatreError{"Say why.", {{"reason", "Say why."}}}},
      {[]() -> int { throw BillingRefused("That charge is paid.", {{"charge", "Refund first."}}); },
       TheatreError{"That charge is paid.", {{"charge", "Refund first."}}}},
      {[]() -> int { throw StateError("Two cases share an id."); }, TheatreError{"Two cases share an id.", {}}},
  };
  for (const auto& [call, error] : cases) {
    const TheatreOutcome<int> out = runTheatre(call);
    EXPECT_EQ(out.error, error);
    EXPECT_FALSE(out.value);
  }
  EXPECT_EQ(runTheatre([] { return 4; }).value, 4);
  EXPECT_EQ(runTheatre([] {}).value, true);
  EXPECT_THROW(runTheatre([]() -> int { throw TypeError("not text"); }), TypeError);
  EXPECT_EQ((TheatreError{"x", {{"reason", "Say why."}}}.field("reason")), "Say why.");
  EXPECT_EQ((TheatreError{"x", {}}.field("reason")), std::nullopt);
}

TEST(TheatreRulesTest, TheNextHourInTheWorkstationsClock) {
  const char* was = std::getenv("TZ");
  const std::string saved = was ? was : "";
  ::setenv("TZ", "Africa/Lagos", 1);
  ::tzset();
  EXPECT_EQ(nextHour(parseTime("2026-03-14T13:20:00Z")), parseTime("2026-03-14T14:00:00Z"));  // 14:20 → 15:00
  EXPECT_EQ(nextHour(parseTime("2026-03-14T22:30:00Z")), parseTime("2026-03-14T23:00:00Z"));  // 23:30 → 00:00
  EXPECT_EQ(nextHour(parseTime("2026-03-14T14:00:00Z")), parseTime("2026-03-14T15:00:00Z"));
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
  const std::vector<CatalogProcedure> procedures = {procedure("P-HERN", "Hernia repair", "major", true),
                                                    procedure("P-TOE", "Toenail removal", "minor", false)};
  const std::vector<CatalogTheatre> theatres = {room("T-MAIN", "theatre"), room("T-ROOM", "treatment_room"),
                                                room("T-ROOM2", "treatment_room")};
  ProcedureChoice c;
  chooseProcedure(c, "P-TOE", procedures, theatres);
  EXPECT_EQ(c.theatreId, "T-ROOM");
  EXPECT_EQ(c.anaesthesia, "local");
  chooseProcedure(c, "P-HERN", procedures, theatres);
  EXPECT_EQ(c.procedureId, "P-HERN");
  EXPECT_EQ(c.theatreId, "T-ROOM");  // a room already chosen stays
  EXPECT_EQ(c.anaesthesia, "local");
  ProcedureChoice fresh;
  chooseProcedure(fresh, "P-GONE", procedures, theatres);
  EXPECT_EQ(fresh.procedureId, "P-GONE");
  EXPECT_EQ(fresh.theatreId, std::nullopt);
  EXPECT_EQ(fresh.anaesthesia, "spinal");
  EXPECT_EQ(anaesthetistLabel(std::nullopt, procedures), "Anaesthetist");
  EXPECT_EQ(anaesthetistLabel(std::string("P-TOE"), procedures), "Anaesthetist (if any)");
  EXPECT_EQ(procedureChoiceText(procedures[1]), "Toenail removal (minor)");
  EXPECT_EQ(cancelChargeSentence(0).substr(0, 31), "The package charge is cancelled");
  EXPECT_EQ(cancelChargeSentence(150000),
            "₦1,500.00 has been paid towards the package. It stays on the bill for the cashier to refund.");
}

// --- On a real engine ---

class TheatreUiTest : public test::ClinicalTest {
 protected:
  void startTheatre() {
    host = openHost();
    receiveDemoFacility(*host);
    doctorId = grantDemoDoctor(Json::array({"consulting.*", "patients.*", "theatre.*"}), "MDCN/0042");
    receiveDemoFacility(*host);
    signIn(*host, 1);
    patientId = registered(*host, "Okafor", "Ada");
    theatre = std::make_unique<EngineTheatreModel>(*host);
  }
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
  std::string booked() {
    return theatre->book(booking(nextHour(theatre->now()) + std::chrono::hours(24))).back().aggregateId();
  }
  static QComboBox* combo(QWidget& d, const char* key) { return d.findChild<QComboBox*>(key); }
  static void choose(QComboBox* box, int index) {
    box->setCurrentIndex(index);
    emit box->activated(index);
  }
  static QPushButton* confirm(QWidget& d, const char* key) { return d.findChild<QPushButton*>(key); }

  std::unique_ptr<EngineTheatreModel> theatre;
  std::string doctorId;
};

TEST_F(TheatreUiTest, TheModelClosedOpenSignedOutAndSignedIn) {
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
  for (const auto& call : std::vector<std::function<void()>>{
           [&] { theatre->start(caseId); }, [&] { theatre->cancel(caseId, "Unfit"); },
           [&] { theatre->reschedule(caseId, "Overran", theatre->now(), "T"); },
           [&] { theatre->recordRecovery(caseId, std::nullopt, "ward", std::nullopt); }}) {
    const TheatreOutcome<bool> out = runTheatre([&] { call(); });
    ASSERT_TRUE(out.error);
    EXPECT_EQ(out.error->message, "Sign in first.");
  }
}

TEST_F(TheatreUiTest, BookingAPatientFoundByNameOnceTheFourAreChosen) {
  startTheatre();
  for (int i = 0; i < 20; ++i) registered(*host, "Okafor", "Patient" + std::to_string(i));
  QWidget parent;
  parent.resize(1000, 900);
  parent.show();
  bool answer = false;
  theatre_dialogs::BookDialog* d =
      theatre_dialogs::showBookOperationDialog(&parent, *theatre, [&](bool booked) { answer = booked; });
  QPushButton* book = confirm(*d, "book.confirm");
  EXPECT_FALSE(book->isEnabled());

  QLineEdit* search = d->picker()->searchBox();
  search->setText("O");
  QTest::qWait(PatientPicker::kDelayMs + 100);
  EXPECT_TRUE(d->picker()->results().empty());
  search->setText("Ok");
  QTest::qWait(PatientPicker::kDelayMs + 100);
  EXPECT_EQ(d->picker()->results().size(), 6u);
  auto* first = d->findChild<QWidget*>(QString::fromStdString("book.found." + d->picker()->results().front().patientId));
  ASSERT_NE(first, nullptr);
  QTest::mouseClick(first, Qt::LeftButton);
  EXPECT_FALSE(book->isEnabled());
  choose(combo(*d, "book.procedure"), 0);
  EXPECT_EQ(combo(*d, "book.theatre")->currentIndex(), 0);  // the procedure's kind of room
  EXPECT_FALSE(book->isEnabled());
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
  const QPointer<QWidget> open(d);  // a closed dialog deletes itself
  book->click();
  book->click();
  settle();
  EXPECT_TRUE(open.isNull() || !open->isVisible());
  EXPECT_TRUE(answer);
  EXPECT_EQ(theatre->list(theatre->today()).size() + theatre->carriedOver().size() +
                theatre->list(formatDay(std::chrono::floor<std::chrono::days>(theatre->now()) + std::chrono::days(1)))
                    .size(),
            1u);  // booked once
}

TEST_F(TheatreUiTest, MovingOpensOnTheCaseAndCancellingWithMoneyPaidClosesFalse) {
  startTheatre();
  const std::string caseId = booked();
  CaseItem item = *theatre->caseItem(caseId);
  QWidget parent;
  parent.resize(1000, 900);
  parent.show();

  std::optional<bool> moved;
  theatre_dialogs::RescheduleDialog* move =
      theatre_dialogs::showRescheduleDialog(&parent, item, *theatre, [&](bool m) { moved = m; });
  EXPECT_EQ(combo(*move, "move.theatre")->currentData().toString().toStdString(), item.theatreCase.theatreId);
  EXPECT_EQ(move->when()->at().toUTC(), QDateTime::fromString(QString::fromStdString(item.theatreCase.scheduledFor),
                                                              Qt::ISODateWithMs).toUTC());
  QPushButton* go = confirm(*move, "move.confirm");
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
  host->services().billing->openSession(cashier, 0);
  host->services().billing->takePayment(patientId, cashier, 100000, "cash", std::nullopt);
  item = *theatre->caseItem(caseId);
  ASSERT_GT(item.paidKobo, 0);
  std::optional<std::optional<bool>> answer;
  theatre_dialogs::CancelDialog* cancel = theatre_dialogs::showCancelOperationDialog(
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

}  // namespace
}  // namespace morvanta
