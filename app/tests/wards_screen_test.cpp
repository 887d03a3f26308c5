/*
 * Checks the bed board in two halves: plain rule functions fed hand-built beds and waiting
 * admissions, then the wards screen running over a real engine. The rule tests need no widgets,
 * though the name-breaking one needs a font to measure with. The screen tests share a fixture that
 * opens the wards, builds the shell model and then the screen, and records in `charted` which
 * admission a tap asked to open. They drive the screen by clicks and host notices, calling
 * settle() before they look at the result.
 */
#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetrics>

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "features/shell/engine_shell_model.h"
#include "features/wards/engine_wards_model.h"
#include "features/wards/ward_dialogs.h"
#include "features/wards/ward_rules.h"
#include "features/wards/wards_screen.h"
#include "shell/status_colours.h"
#include "support/form_checks.h"
#include "support/plain_widgets.h"
#include "support/reception_fixture.h"
#include "support/ward_dialog_fixture.h"
#include "theming/theme.h"
#include "widgets/components.h"
#include "widgets/kit.h"

namespace morvanta {
namespace {

// --- Toolkit-free ---

AdmissionItem occupant(const std::string& id, bool overdue) {
  AdmissionItem item;
  item.admission.admissionId = id;
  item.admission.status = "open";
  item.patientName = "Patient " + id;
  item.reviewDue = overdue;
  return item;
}

TEST(BedBoardRules, TilesCountsAndLines) {
  BedView free;
  free.bed.bedId = "B-1";
  BedView shared;
  shared.bed.bedId = "B-2";
  // Both occupants are overdue for review, yet the look expected below is red and not amber: two
  // patients in one bed outranks a late review.
  shared.occupants = {occupant("A-1", true), occupant("A-2", true)};
  BedView overdue;
  overdue.occupants = {occupant("A-3", true)};
  BedView one;
  one.occupants = {occupant("A-4", false)};
  EXPECT_EQ(bedLook(free).colour, status::green);
  EXPECT_EQ(bedLook(free).status, "Free");
  EXPECT_EQ(bedLook(shared).colour, status::red);
  EXPECT_EQ(bedLook(shared).status, "Two patients: move one");
  EXPECT_EQ(bedLook(overdue).colour, status::amber);
  EXPECT_EQ(bedLook(one).colour, status::blue);
  EXPECT_TRUE(bedLook(one).opensChart);
  EXPECT_FALSE(bedLook(free).opensChart);

  WardBoard ward;
  ward.beds = {free, shared, overdue, one};
  // In use and overdue both come to 3 by different routes. In use counts beds: shared, overdue and
  // one. Overdue counts patients: A-1, A-2 and A-3, so one bed can add more than one.
  const BoardCounts c = boardCounts({ward});
  EXPECT_EQ(c.beds, 4u);
  EXPECT_EQ(c.inUse, 3u);  // the shared bed once
  EXPECT_EQ(c.overdue, 3u);  // both in the shared bed

  WaitingAdmission w;
  w.hospitalNumber = "MDH/26/00001";
  // A time that cannot be read is left out of the line without an error, and an empty reason and
  // ward leave no stray separator behind, so just the hospital number remains.
  w.order.raisedAt = "not a time";
  EXPECT_EQ(waitingLine(w), "MDH/26/00001");
  w.reason = "Malaria";
  w.ward = "Male ward";
  EXPECT_EQ(waitingLine(w), "MDH/26/00001 · Malaria · to Male ward");

  EXPECT_EQ(admittedSentence({"ADM-1", false}), "Admitted as ADM-1.");
  EXPECT_EQ(admittedSentence({"PROV-DEV-A-0001", true}),
            "Admitted as PROV-DEV-A-0001. The number is this machine's own until it syncs.");
}

// --- Over a real engine ---

// A name too long for the card's line goes on to a second at a space, whole
// where it fits; only a name that fits on neither is cut.
TEST(BedBoardRules, ANameBreaksOntoASecondLineBeforeItIsCut) {
  QFont font;
  font.setPixelSize(14);
  const QFontMetrics m(font);
  const QString name = "Okonkwo, Emeka Chinedu";
  // The width is measured with the font in use, so the test holds whatever font the machine has.
  // It has room for "Okonkwo, Emeka Chin" but not the whole name, so the break goes back to the
  // last space before "Chinedu".
  const int width = m.horizontalAdvance("Okonkwo, Emeka Chin") + 2;  // what the card had room for
  EXPECT_EQ(bedNameLines(name, m, width), (std::vector<QString>{"Okonkwo, Emeka", "Chinedu"}));
  EXPECT_EQ(bedNameLines(name, m, m.horizontalAdvance(name)), std::vector<QString>{name});
  EXPECT_EQ(bedNameLines("", m, width), std::vector<QString>{});
  const std::vector<QString> long_ = bedNameLines("Okonkwo, Emeka Chinedu Obiageli Nwankwo-Eze", m, width);
  ASSERT_EQ(long_.size(), 2u);
  EXPECT_EQ(long_[0], "Okonkwo, Emeka");
  EXPECT_TRUE(long_[1].endsWith(QChar(0x2026)));
  // With no space to break at, the word stays on one cut line; there is no empty line before it or
  // after it.
  const std::vector<QString> oneWord = bedNameLines("Nwankwo-Ezeobiageli-Okonkwo", m, 60);
  ASSERT_EQ(oneWord.size(), 1u);
  EXPECT_TRUE(oneWord[0].endsWith(QChar(0x2026)));
}

class WardsScreenTest : public test::WardDialogTest {
 protected:
  // The base fixture goes first because openWards() and the shell model work on the host it sets
  // up.
  void SetUp() override {
    test::WardDialogTest::SetUp();
    openWards(Json::array({{{"bed_id", "SR-1"}, {"label", "SR-1"}, {"in_use", true}}}));
    shell = std::make_unique<EngineShellModel>(*host);
  }
  // The order matters: open dialogs are closed and the loop settled while the screen still lives,
  // then the screen goes before the shell model it was built on, and the base fixture's own parts
  // go last.
  void TearDown() override {
    PopupDialog::closeAll();
    settle();
    screen.reset();
    shell.reset();
    test::WardDialogTest::TearDown();
  }
  // Builds a fresh screen in place of an earlier one. The chart callback opens nothing and just
  // stores the admission id, so a test can compare `charted` with the id it expects.
  WardsScreen& open(int width = 1280) {
    screen = std::make_unique<WardsScreen>(*shell, *model, [this](const std::string& a) { charted = a; });
    applyTheme(screen.get());
    screen->resize(width, 1000);
    screen->show();
    settle();
    return *screen;
  }
  static QString snack(QWidget* in) {
    Snackbar* bar = Snackbar::current(in);
    return bar ? bar->text() : QString();
  }
  // A null widget fails the test but returns from tap() alone; the calling test carries on, so its
  // later checks may fail as well.
  static void tap(QWidget* w) {
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w, Qt::LeftButton);
    settle();
  }
  std::unique_ptr<EngineShellModel> shell;
  std::unique_ptr<WardsScreen> screen;
  std::string charted;
};

TEST_F(WardsScreenTest, AFreeBedAdmitsAndAnOccupiedOneOpensTheChart) {
  open();
  ASSERT_FALSE(screen->loading());
  ASSERT_EQ(screen->boards().size(), 2u);
  EXPECT_TRUE(shown(screen.get(), "wards.admit"));
  EXPECT_NE(part<QWidget>(screen.get(), "wards.figure.occupied"), nullptr);
  EXPECT_TRUE(shown(screen.get(), "wards.ward." + general));

  // The side room's free bed opens the admission on it.
  tap(part<QWidget>(screen.get(), "wards.bed.SR-1"));
  AdmitDialog* d = nullptr;
  // The search may also find dialogs that are hidden, so the loop keeps the last one that is
  // visible and leaves d null if there is none.
  for (AdmitDialog* a : screen->findChildren<AdmitDialog*>()) d = a->isVisible() ? a : d;
  ASSERT_NE(d, nullptr);
  d->reject();
  settle();

  // The dialog was rejected, so the admission is made through the model. The tile tapped before
  // now holds a patient, and the same tap has to lead to the chart.
  model->admit(AdmitRequest{.patientId = ada, .wardId = "W-SIDE", .bedId = "SR-1", .reason = "Malaria"});
  // Two notices in one turn read the board once.
  const int reloads = screen->reloads();
  host->notifyListeners();
  host->notifyListeners();
  settle();
  EXPECT_EQ(screen->reloads(), reloads + 1);
  const std::string admission = model->admissionsOf(ada).front().admission.admissionId;
  tap(part<QWidget>(screen.get(), "wards.bed.SR-1"));
  EXPECT_EQ(charted, admission);
  test::saveScreenshot(*screen, "wards-board-1280");

  // Every minute while shown.
  ASSERT_TRUE(screen->timer()->isActive());
  EXPECT_EQ(screen->timer()->interval(), WardsScreen::kReloadMs);
  const int ticked = screen->reloads();
  // The real interval has been checked by now; 20 ms lets a true tick arrive within the test's
  // wait.
  screen->timer()->setInterval(20);
  EXPECT_TRUE(QTest::qWaitFor([&] { return screen->reloads() > ticked; }, 5000));
  // A QPointer turns null when its object is deleted, which shows that the timer goes with the
  // screen and cannot tick on after it.
  QPointer<QTimer> timer = screen->timer();
  screen.reset();
  EXPECT_TRUE(timer.isNull());
}

TEST_F(WardsScreenTest, WithoutTheBoardPermissionOnlyTheRefusal) {
  // Signing in comes before open(), so the screen is built under the cashier's permissions.
  signIn(*host, 3);  // the cashier
  open();
  EXPECT_NE(screen->findChild<PermissionRefused*>(), nullptr);
  EXPECT_EQ(part<QWidget>(screen.get(), "wards.admit"), nullptr);
}

}  // namespace
}  // namespace morvanta
