/*
 * Drives the immunisation card and its give, withhold and growth dialogs against a real engine. A
 * test opens the card for a child, presses a button by its object name, fills in the dialog and
 * confirms. It then checks three places: the engine's events, the dose or measurement read back
 * through the model, and the text on the page. Loading and recording finish on later turns of the
 * event loop, so the tests wait or settle between steps.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>

#include <tuple>

#include "core/format.h"
#include "features/immunisation/immunisation_card_screen.h"
#include "features/immunisation/immunisation_dialogs.h"
#include "support/form_checks.h"
#include "support/immunisation_fixture.h"
#include "support/plain_widgets.h"
#include "theming/theme.h"
#include "widgets/components.h"
#include "widgets/kit.h"

namespace morvanta {
namespace {

// Covers the two readers the dialogs use for typed input. Blank text becomes no value, and a
// number is multiplied by its factor into a whole unit, such as kilograms into grams or
// centimetres into millimetres.
TEST(ImmunisationFormReadersTest, TextTrimsToNoneAndScaledReadsExactlyOrNotAtAll) {
  using immunisation::scaled;
  using immunisation::text;
  EXPECT_EQ(text("  left thigh  "), "left thigh");
  EXPECT_EQ(text(" \t "), std::nullopt);
  // A result between two whole units is rounded: 12.25 × 10 = 122.5 becomes 123. A decimal comma,
  // infinity, not-a-number and an empty field give no value instead of a guess.
  const std::vector<std::tuple<QString, std::int64_t, std::optional<std::int64_t>>> cases = {
      {"7.4", 1000, 7400}, {" 68.5 ", 10, 685}, {"12.25", 10, 123}, {"0.2", 1000, 200},
      {"7,4", 1000, std::nullopt}, {"inf", 10, std::nullopt}, {"nan", 1000, std::nullopt}, {"", 10, std::nullopt}};
  for (const auto& [typed, factor, value] : cases) EXPECT_EQ(scaled(typed, factor), value) << typed.toStdString();
}

// The card of a child six and a half weeks old, on a page of the window's
// size, with the nurse signed in.
class ImmunisationCardTest : public test::ImmunisationTest {
 protected:
  // The nurse is signed in before the shell is built and before a card is opened, so the page is
  // drawn with the right to record.
  void SetUp() override {
    prepare();
    signIn(*host, kNurse);
    shell = std::make_unique<EngineShellModel>(*host);
  }
  // The order matters. Open dialogs go first and the loop is settled so that pending work
  // finishes, then the screen is destroyed before the shell and model it refers to, and the base
  // fixture is taken down last.
  void TearDown() override {
    PopupDialog::closeAll();
    settle();
    screen.reset();
    shell.reset();
    test::ImmunisationTest::TearDown();
  }
  // Builds a new page and destroys the previous one, so pointers taken from an earlier page are
  // dead after this call. It returns once loading has ended, or records a failure after 20
  // seconds.
  ImmunisationCardScreen* open(const std::string& patientId, int width = 1000) {
    opened.clear();
    screen = std::make_unique<ImmunisationCardScreen>(*shell, *model, patientId,
                                                      [this](const std::string& id) { opened = id; });
    applyTheme(screen.get());
    showAt(*screen, width, 900);
    EXPECT_TRUE(until([&] { return !screen->loading(); }, 20000));
    settle();
    return screen.get();
  }
  // Finds a widget of the current page by object name, and gives null when it is absent or of
  // another type.
  template <class W = QWidget>
  W* part(const QString& key) {
    return screen->findChild<W*>(key);
  }
  // The marker text keeps a missing pill from being mistaken for an empty one.
  QString pillOf(QWidget* row) {
    auto* l = row ? row->findChild<QLabel*>("pill.text") : nullptr;
    return l ? l->text() : QString("<no pill>");
  }
  QString subtitleOf(const QString& rowKey) {
    auto* row = part(rowKey);
    auto* l = row ? row->findChild<QLabel*>("card.dose.subtitle") : nullptr;
    return l ? l->text() : QString("<no row %1>").arg(rowKey);
  }
  // click() on a disabled button does nothing and reports nothing, so the state is asserted first.
  // A failed assertion here returns from the helper, and the calling test goes on.
  void press(const QString& key) {
    auto* b = part<QPushButton>(key);
    ASSERT_NE(b, nullptr) << key.toStdString();
    ASSERT_TRUE(b->isVisible() && b->isEnabled()) << key.toStdString();
    b->click();
    settle();
  }
  // Two presses before the first call has had its turn of the loop.
  static void pressTwice(QWidget* dialog, const char* key) {
    // Both clicks happen without a turn of the loop between them. The first must disable the
    // button itself, or the second would start another recording.
    auto* b = dialog->findChild<QPushButton*>(key);
    ASSERT_NE(b, nullptr) << key;
    ASSERT_TRUE(b->isEnabled()) << key;
    b->click();
    EXPECT_FALSE(b->isEnabled()) << key;
    b->click();
  }
  // Waits for a dialog of the given type and returns null after ten seconds, so callers assert on
  // the result before using it.
  template <class D>
  D* dialog() {
    D* d = nullptr;
    EXPECT_TRUE(until([&] { return (d = openDialog<D>()) != nullptr; }, 10000));
    return d;
  }
  // Takes a QPointer because closing may delete the dialog: either a null pointer or a hidden
  // window counts as closed.
  bool closes(QPointer<QWidget> d) {
    return until([&] { return !d || !d->isVisible(); }, 20000);
  }
  // The text of the notice now on the page, or an empty string when there is none.
  QString notice() {
    Snackbar* s = Snackbar::current(screen.get());
    return s ? s->text() : QString();
  }
  // Saves the page at three widths and then returns it to 1000, so checks after the pictures see
  // the usual layout.
  void shoot(const QString& name) {
    for (int width : {1280, 1000, 640}) {
      screen->resize(width, 900);
      test::saveScreenshot(*screen, QString("immunisation-%1-%2").arg(name).arg(width));
    }
    screen->resize(1000, 900);
    settle();
  }
  void shootDialog(QWidget* d, const QString& name) {
    test::saveDialogAtWidths(*screen, *d, "immunisation-" + name, {1280, 1000, 640});
  }

  std::unique_ptr<EngineShellModel> shell;
  std::unique_ptr<ImmunisationCardScreen> screen;
  // The id last passed by the page's open-patient callback. open() clears it, so a value here
  // comes from the current page.
  std::string opened;
};

TEST_F(ImmunisationCardTest, TheCardShowsTheHeaderTheScheduleAndEveryRowOfARepeatedCode) {
  ImmunisationCardScreen* s = open(child);
  EXPECT_EQ(part<QLabel>("card.title")->text(), "Bello, Tobi");
  EXPECT_EQ(pillOf(part("card.overdue")), "2 overdue");
  EXPECT_EQ(part<QLabel>("card.age")->text(),
            qs("6 weeks \u00B7 born " + formatDateOnly(localDay(-kChildDays)) + " \u00B7 female"));
  EXPECT_EQ(pillOf(part("card.dose.BCG")), "Overdue");
  // BCG is due on the day of birth, so its due date equals the birth date in the header.
  EXPECT_EQ(subtitleOf("card.dose.BCG"), qs("due " + formatDateOnly(localDay(-kChildDays))));
  EXPECT_EQ(pillOf(part("card.dose.PENTA1")), "Due");
  // Two doses of one code: each row and its buttons by a key of its own.
  ASSERT_NE(part("card.dose.OPV"), nullptr);
  // The first row of a repeated code keeps the plain key, and the next one has its schedule item's
  // id added. Without that the two rows and their buttons could not be told apart.
  ASSERT_NE(part("card.dose.OPV.IT-OPV1"), nullptr);
  EXPECT_EQ(part("card.dose.OPV")->findChild<QLabel*>("card.dose.title")->text(), "Oral polio, At birth");
  EXPECT_EQ(part("card.dose.OPV.IT-OPV1")->findChild<QLabel*>("card.dose.title")->text(), "Oral polio, Dose 1");
  for (const char* key : {"card.give.OPV", "card.withhold.OPV", "card.give.OPV.IT-OPV1", "card.withhold.OPV.IT-OPV1"}) {
    EXPECT_NE(part<QPushButton>(key), nullptr) << key;
  }
  // Exactly one widget may carry the plain key, or a lookup by name could land on the wrong dose.
  EXPECT_EQ(s->findChildren<QWidget*>("card.dose.OPV").size(), 1);
  press("card.give.OPV.IT-OPV1");
  GiveDialog* d = dialog<GiveDialog>();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->windowTitle(), "Give Oral polio, Dose 1");
  EXPECT_EQ(d->findChild<QLabel*>("give.patient")->text(), "Bello, Tobi \u00B7 By mouth");
  d->reject();
  settle();
  // Opening the dialog and leaving it has recorded nothing.
  EXPECT_EQ(events("immunisation.dose_given"), 0);
  EXPECT_EQ(part<QLabel>("card.growth.none")->text(), "No measurement yet.");
  shoot("card");

  // The name opens the profile; a patient not here has the sentence alone.
  press("card.patient");
  EXPECT_EQ(opened, child);
  open("P-NOT-ON-THIS-MACHINE");
  EXPECT_EQ(part<QLabel>("card.title")->text(), "Immunisation card");
  EXPECT_EQ(part<QLabel>("card.missing")->text(), "That patient is not on this machine yet. Sync, then try again.");

  // Without the right to record the page is the same, with nothing to press.
  signIn(*host, kClerk);
  // The card is opened again after the sign-in so that it is drawn under the clerk's rights.
  open(child);
  EXPECT_EQ(pillOf(part("card.dose.BCG")), "Overdue");
  // The buttons are left out of the page altogether, not disabled.
  EXPECT_EQ(part<QPushButton>("card.give.BCG"), nullptr);
  EXPECT_EQ(part<QPushButton>("card.withhold.BCG"), nullptr);
  EXPECT_EQ(part<QPushButton>("card.growth"), nullptr);
}

TEST_F(ImmunisationCardTest, AGivenDoseFromTheSessionIsRecordedOnceAndShownGiven) {
  // A vaccine session with ten doses is put in place first, so the dialog has a batch to offer.
  const std::string issue = session("BCG-77", 10);
  open(child);
  press("card.give.BCG");
  GiveDialog* d = dialog<GiveDialog>();
  ASSERT_NE(d, nullptr);
  // The dialog reads today's sessions after it has opened, so the batch field is looked for once
  // that has finished.
  ASSERT_TRUE(until([&] { return !d->loading(); }, 10000));
  settle();
  auto* batch = d->findChild<QComboBox*>("give.batch");
  ASSERT_NE(batch, nullptr);
  EXPECT_EQ(batch->currentText(), qs("BCG-77, expires " + utcDay(400) + ", 10 doses left"));
  // A choice is the issue id and the batch id joined by a bar, so it says which session the dose
  // came from as well as which batch.
  EXPECT_EQ(d->chosen(), issue + "|" + d->batches().front().batch.batchId);
  // With a session to choose from, the dialog does not ask for a typed vial number.
  EXPECT_EQ(d->findChild<QLineEdit*>("give.vial"), nullptr);
  // The keyboard is on the batch, the form's first question, once it has come.
  EXPECT_EQ(d->focusWidget(), batch);
  EXPECT_EQ(d->findChild<QLineEdit*>("give.site")->text(), "left upper arm");
  // The spaces around the text must be gone in the saved row, which is checked further down.
  d->findChild<QLineEdit*>("give.site")->setText("  right upper arm  ");
  shootDialog(d, "give");
  QPointer<QWidget> kept(d);
  pressTwice(d, "give.confirm");
  ASSERT_TRUE(closes(kept));
  settle();
  EXPECT_EQ(events("immunisation.dose_given"), 1);
  EXPECT_EQ(notice(), "BCG given.");
  EXPECT_EQ(pillOf(part("card.dose.BCG")), "Given");
  EXPECT_TRUE(subtitleOf("card.dose.BCG").startsWith("given ")) << subtitleOf("card.dose.BCG").toStdString();
  EXPECT_TRUE(subtitleOf("card.dose.BCG").contains(", batch BCG-77, right upper arm, "));
  // Reads the dose back through the model, where BCG is first in this child's schedule, to show
  // that the issue and batch were stored and not just displayed.
  const ImmunisationDose dose = *model->cardOf(child)->doses.front().dose;
  EXPECT_EQ(dose.issueId, issue);
  EXPECT_EQ(dose.batchNumber, "BCG-77");
  EXPECT_EQ(part<QPushButton>("card.give.BCG"), nullptr);
  // Giving BCG takes the header from 2 overdue to 1 without the card being opened again.
  EXPECT_EQ(pillOf(part("card.overdue")), "1 overdue");
}

// Today's sessions that could not be read are not a day without one: no
// vial's field to record the dose off the session, and nothing to confirm.
TEST_F(ImmunisationCardTest, SessionsThatCannotBeReadAskForNoVialNumber) {
  open(child);
  // Dropping the table makes the dialog's read fail. The card is already open by then, so the
  // failure belongs to the dialog alone.
  host->services().database->exec("DROP TABLE vaccine_issues");
  press("card.give.PENTA1");
  GiveDialog* d = dialog<GiveDialog>();
  ASSERT_NE(d, nullptr);
  ASSERT_TRUE(until([&] { return !d->loading(); }, 10000));
  settle();
  EXPECT_EQ(d->findChild<QLineEdit*>("give.vial"), nullptr);
  EXPECT_EQ(d->findChild<QLabel*>("give.noSession"), nullptr);
  EXPECT_EQ(test::errorLineOf(d),
            "Today's sessions could not be read: no such table: vaccine_issues. Close this and try again.");
  // Confirm stays disabled, so a dose cannot be recorded as off-session when it is not known
  // whether there is a session.
  EXPECT_FALSE(d->findChild<QPushButton*>("give.confirm")->isEnabled());
}

TEST_F(ImmunisationCardTest, WithoutASessionTheVialNumberIsAskedForUnderItsField) {
  open(child);
  press("card.give.PENTA1");
  GiveDialog* d = dialog<GiveDialog>();
  ASSERT_NE(d, nullptr);
  ASSERT_TRUE(until([&] { return !d->loading(); }, 10000));
  settle();
  // No session is set up in this test, so the dialog says so and asks for the vial number in place
  // of the batch list.
  EXPECT_TRUE(d->findChild<QLabel*>("give.noSession")->isVisible());
  EXPECT_EQ(d->findChild<QComboBox*>("give.batch"), nullptr);
  EXPECT_EQ(d->focusWidget(), d->findChild<QLineEdit*>("give.vial"));
  // The site is emptied on purpose, to see what is stored for it at the end of the test.
  d->findChild<QLineEdit*>("give.site")->clear();
  auto* confirm = d->findChild<QPushButton*>("give.confirm");
  confirm->click();
  settle();
  // The message stands under the vial field, the general error line stays empty and no event is
  // written.
  EXPECT_EQ(test::messageUnder(d, "give.vial"), "Choose or type one.");
  EXPECT_EQ(test::errorLineOf(d), "");
  EXPECT_EQ(events("immunisation.dose_given"), 0);
  shootDialog(d, "give-vial");
  d->findChild<QLineEdit*>("give.vial")->setText(" PV-2231 ");
  QPointer<QWidget> kept(d);
  pressTwice(d, "give.confirm");
  ASSERT_TRUE(closes(kept));
  settle();
  EXPECT_EQ(events("immunisation.dose_given"), 1);
  EXPECT_EQ(notice(), "Pentavalent given.");
  // The pentavalent dose is last in this child's schedule. It keeps the trimmed vial number as its
  // batch and has no issue id, since no session supplied it.
  const ImmunisationDose dose = *model->cardOf(child)->doses.back().dose;
  EXPECT_EQ(dose.batchNumber, "PV-2231");
  EXPECT_EQ(dose.issueId, std::nullopt);
  // A blank site leaves the schedule's own.
  EXPECT_EQ(dose.site, "left thigh");
}

TEST_F(ImmunisationCardTest, NotTodayAsksWhyAndKeepsTheDoseDueWithTheReason) {
  open(child);
  press("card.withhold.PENTA1");
  WithholdDialog* d = dialog<WithholdDialog>();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->windowTitle(), "Not giving Pentavalent today");
  auto* why = d->findChild<QComboBox*>("withhold.reason");
  // No reason is chosen beforehand, so the nurse has to make the choice.
  EXPECT_EQ(why->currentIndex(), -1);
  EXPECT_EQ(why->count(), 5);
  d->findChild<QPushButton*>("withhold.confirm")->click();
  settle();
  // A missing reason is answered after a settle, while the missing note below is waited for
  // because that answer comes from the engine.
  EXPECT_EQ(test::messageUnder(d, "withhold.reason"), "Choose one.");
  EXPECT_EQ(test::errorLineOf(d), "");
  // "Other" without a note is the engine's to refuse, under the note.
  why->setCurrentIndex(why->findText("Other"));
  d->findChild<QPushButton*>("withhold.confirm")->click();
  ASSERT_TRUE(until([&] { return test::messageUnder(d, "withhold.note") == "Say why."; }, 10000));
  // The earlier message under the reason is gone once a reason has been chosen and the form
  // confirmed again.
  EXPECT_EQ(test::messageUnder(d, "withhold.reason"), "");
  EXPECT_EQ(test::errorLineOf(d), "");
  shootDialog(d, "withhold");
  why->setCurrentIndex(why->findText("Unwell today"));
  d->findChild<QPlainTextEdit*>("withhold.note")->setPlainText("  fever since Monday ");
  QPointer<QWidget> kept(d);
  pressTwice(d, "withhold.confirm");
  ASSERT_TRUE(closes(kept));
  settle();
  EXPECT_EQ(events("immunisation.dose_withheld"), 1);
  EXPECT_EQ(notice(), "Recorded why the dose was not given. It stays due.");
  // Withholding writes its own event and leaves the dose open, so the row stays due and gains the
  // reason.
  EXPECT_EQ(pillOf(part("card.dose.PENTA1")), "Due");
  const QString line = subtitleOf("card.dose.PENTA1");
  // The due date is 42 days after birth. Counted from today that is 42 less the child's age in
  // days, so the date is right on whatever day the test runs.
  EXPECT_TRUE(line.startsWith(qs("due " + formatDateOnly(localDay(42 - kChildDays)) + " \u00B7 not given ")))
      << line.toStdString();
  // The reason is shown with a small first letter because it continues the line, and the trimmed
  // note follows in brackets.
  EXPECT_TRUE(line.endsWith(": unwell today (fever since Monday)")) << line.toStdString();
  shoot("withheld");
}

TEST_F(ImmunisationCardTest, GrowthIsAskedInKilogramsAndCentimetresAndRecordedOnce) {
  open(child);
  press("card.growth");
  GrowthDialog* d = dialog<GrowthDialog>();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->windowTitle(), "Growth, Bello, Tobi");
  // A dialog opens with the keyboard in its first field: the weight is typed at once.
  EXPECT_EQ(d->focusWidget(), d->findChild<QLineEdit*>("growth.weight"));
  // 0.2 reads as 200 g, which is a valid number but is refused as a weight, and the message
  // reminds the nurse of the unit.
  d->findChild<QLineEdit*>("growth.weight")->setText("0.2");
  d->findChild<QPushButton*>("growth.confirm")->click();
  ASSERT_TRUE(until([&] { return test::messageUnder(d, "growth.weight") == "In kg."; }, 10000));
  EXPECT_EQ(test::errorLineOf(d), "");
  EXPECT_EQ(events("immunisation.growth_measured"), 0);
  shootDialog(d, "growth-dialog");
  // Nothing that reads as a measurement: the engine's sentence on the line.
  d->findChild<QLineEdit*>("growth.weight")->setText("7,4");
  // The comma makes the text unreadable, so no weight is passed on and the engine finds no
  // measurement at all.
  d->findChild<QPushButton*>("growth.confirm")->click();
  ASSERT_TRUE(until([&] { return test::errorLineOf(d) == "Enter at least one measurement."; }, 10000));
  EXPECT_EQ(test::messageUnder(d, "growth.weight"), "");

  d->findChild<QLineEdit*>("growth.length")->setText("68.5");
  d->findChild<QCheckBox*>("growth.oedema")->setChecked(true);
  QPointer<QWidget> kept(d);
  pressTwice(d, "growth.confirm");
  ASSERT_TRUE(closes(kept));
  settle();
  EXPECT_EQ(events("immunisation.growth_measured"), 1);
  EXPECT_EQ(notice(), "Growth recorded.");
  // The newest measurement is first in the list. The length of 68.5 cm is stored as 685 mm, and
  // the position is "lying" although the test chose none.
  const GrowthMeasurement g = model->cardOf(child)->growth.front();
  EXPECT_EQ(g.weightG, std::nullopt);
  EXPECT_EQ(g.lengthMm, 685);
  EXPECT_EQ(g.lengthPosition, "lying");

  // A second measurement is listed above the first.
  press("card.growth");
  GrowthDialog* again = dialog<GrowthDialog>();
  ASSERT_NE(again, nullptr);
  again->findChild<QLineEdit*>("growth.weight")->setText("7.4");
  // 38.25 cm becomes 382.5 and is rounded to 383 mm, which the card shows as 38.3 cm.
  again->findChild<QLineEdit*>("growth.head")->setText("38.25");
  QPointer<QWidget> second(again);
  again->findChild<QPushButton*>("growth.confirm")->click();
  ASSERT_TRUE(closes(second));
  settle();
  const QList<QLabel*> lines = screen->findChildren<QLabel*>("card.growth.line");
  ASSERT_EQ(lines.size(), 2);
  EXPECT_TRUE(lines[0]->text().endsWith(" \u00B7 7.40 kg \u00B7 head 38.3 cm")) << lines[0]->text().toStdString();
  EXPECT_TRUE(lines[1]->text().endsWith(" \u00B7 68.5 cm lying \u00B7 oedema")) << lines[1]->text().toStdString();
  shoot("growth");
}

TEST_F(ImmunisationCardTest, BackRecordsNothingAndAConfirmWithNobodySignedInShowsWhy) {
  open(child);
  const ScheduledDose pentavalent = model->cardOf(child)->doses.back();
  std::optional<bool> answer;
  // Opens the dialog directly instead of through the card's button, so the test can see the answer
  // handed to the callback.
  QPointer<WithholdDialog> d = showWithholdDialog(screen.get(), pentavalent, *model, child, [&](bool ok) { answer = ok; });
  settle();
  ASSERT_TRUE(d);
  auto* why = d->findChild<QComboBox*>("withhold.reason");
  why->setCurrentIndex(why->findText("Parent or patient refused"));
  d->findChild<QPushButton*>("withhold.cancel")->click();
  ASSERT_TRUE(until([&] { return answer.has_value(); }, 10000));
  // Going back is reported as false, with no event and no notice, even though a reason had been
  // chosen.
  EXPECT_EQ(answer, false);
  EXPECT_EQ(events("immunisation.dose_withheld"), 0);
  EXPECT_EQ(notice(), "");

  // The model's own refusal stands on the error line, the dialog open with its fields.
  answer.reset();
  // The answer was emptied just before, so a value in it can only come from this second dialog.
  QPointer<GrowthDialog> g = showGrowthDialog(screen.get(), *model, child, "Bello, Tobi", [&](bool ok) { answer = ok; });
  settle();
  ASSERT_TRUE(g);
  g->findChild<QLineEdit*>("growth.weight")->setText("7.4");
  // Signing out while the dialog is open makes the confirm itself fail.
  host->signOutUser();
  g->findChild<QPushButton*>("growth.confirm")->click();
  ASSERT_TRUE(until([&] { return test::errorLineOf(g) == "Sign in first."; }, 10000));
  EXPECT_TRUE(g->isVisible());
  EXPECT_TRUE(g->findChild<QPushButton*>("growth.confirm")->isEnabled());
  EXPECT_EQ(g->findChild<QLineEdit*>("growth.weight")->text(), "7.4");
  // A refused confirm does not call back. The dialog stays open with its text kept and its button
  // enabled, so the nurse can correct the cause and confirm again.
  EXPECT_FALSE(answer.has_value());
  EXPECT_EQ(events("immunisation.growth_measured"), 0);
  // Closed here, while the answer it writes to is still in scope.
  g->findChild<QPushButton*>("growth.cancel")->click();
  ASSERT_TRUE(until([&] { return answer.has_value(); }, 10000));
  EXPECT_EQ(answer, false);
}

}  // namespace
}  // namespace morvanta
