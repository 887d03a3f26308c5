/*
 * Drives the immunisation page and its stock dialogs as a user would, finding widgets by object
 * name, clicking and typing, then reading back what is on show. The fixture builds a shell model
 * and a screen over the shared host and model, and records the patient ids the screen asks to
 * open. Work finishes on the event loop, so settle() or until() stands between an action and the
 * check of its result, except where the busy state itself is under test. Data is registered and a
 * user signed in before the screen opens; later changes reach it by notice or by an explicit
 * reload. The last test goes through the whole application root instead.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "bootstrap/app_root.h"
#include "features/immunisation/immunisation_card_screen.h"
#include "features/immunisation/immunisation_screen.h"
#include "features/shell/app_shell.h"
#include "features/immunisation/vaccine_stock_dialogs.h"
#include "features/shell/engine_shell_model.h"
#include "support/immunisation_fixture.h"
#include "support/plain_widgets.h"
#include "support/snackbar_log.h"
#include "support/waits.h"
#include "theming/theme.h"
#include "widgets/components.h"
#include "widgets/kit.h"
#include "widgets/patient_picker.h"

namespace morvanta {
namespace {

TEST(ImmunisationLines, TheDueLineNamesTheCodesAndThePhoneWhenGiven) {
  ImmunisationCard card;
  const auto dose = [](const char* code, DoseStatus status) {
    ScheduleItem item;
    item.vaccineCode = code;
    ScheduledDose d;
    d.item = item;
    d.status = status;
    return d;
  };
  card.doses = {dose("BCG", DoseStatus::overdue), dose("OPV", DoseStatus::overdue), dose("PENTA1", DoseStatus::due),
                dose("PCV1", DoseStatus::upcoming)};
  // Overdue codes come before due ones whatever the phone, a group without doses is left out with
  // its separator, and the upcoming PCV1 is not named.
  EXPECT_EQ(immunisationDueLine(card, std::nullopt), "overdue: BCG, OPV \u00B7 due: PENTA1");
  EXPECT_EQ(immunisationDueLine(card, "0803 555 0101"), "overdue: BCG, OPV \u00B7 due: PENTA1 \u00B7 call 0803 555 0101");
  card.doses = {dose("PENTA1", DoseStatus::due)};
  EXPECT_EQ(immunisationDueLine(card, std::nullopt), "due: PENTA1");
  const std::map<std::string, QString> typed{{"B-1", "0"}, {"B-2", "-2"}, {"B-3", "abc"}, {"B-4", " 3 "},
                                             {"B-5", "1.5"}, {"B-6", ""}, {"B-7", "1"}};
  // The result follows the order of the ids, not of the map, so B-7 comes before B-4. Spaces
  // around a number are accepted. Zero, a negative, letters, a fraction and a blank are all
  // dropped without an error, and so is B-9, for which nothing was typed.
  const auto lines = countedLines({"B-7", "B-1", "B-2", "B-3", "B-4", "B-5", "B-6", "B-9"}, typed, 1);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].batchId, "B-7");
  EXPECT_EQ(lines[1].batchId, "B-4");
  EXPECT_EQ(lines[1].quantity, 3);
  // A drug missing from the names gets a general word, so no drug id reaches the user.
  EXPECT_EQ(vaccineName({{"D-1", "BCG vaccine"}}, "D-2"), "Vaccine");
}

class ImmunisationScreenTest : public test::ImmunisationTest {
 protected:
  // The order matters: popups close first and settle() lets them finish, then the screen goes
  // before the shell model it was built on, and the base fixture takes down the host and model
  // last.
  void TearDown() override {
    PopupDialog::closeAll();
    settle();
    screen.reset();
    shellModel.reset();
    ImmunisationTest::TearDown();
  }
  // Three children in today's clinic, the fixture's one overdue with a phone.
  void clinicOfThree() {
    prepare();
    registeredChild("Ade", "Kemi", 5);
    registeredChild("Chukwu", "Obi", 10);
    signIn(*host, kNurse);
  }
  // The fixture's child and `more` others of one surname, the nurse signed in.
  std::vector<std::string> childrenSignedIn(const std::string& surname, int more, int firstAgeDays) {
    // The fixture's child comes first in the list, so its size is `more` plus one. The ages run a
    // day apart: five more from 20 days gives 20 to 24.
    prepare();
    std::vector<std::string> children{child};
    for (int i = 0; i < more; ++i) {
      children.push_back(registeredChild(surname, "Child " + std::to_string(i), firstAgeDays + i));
    }
    signIn(*host, kNurse);
    return children;
  }
  void openScreen(int width = 1000) {
    shellModel = std::make_unique<EngineShellModel>(*host);
    // The callback stands in for the shell: it just notes which patient's card was asked for.
    screen = std::make_unique<ImmunisationScreen>(*shellModel, *model, [this](const std::string& id) { opened.push_back(id); });
    applyTheme(screen.get());
    showAt(*screen, width, 900);
    settle();
  }
  ImmunisationCardRow* row(const std::string& key) { return screen->findChild<ImmunisationCardRow*>(qs(key)); }
  QString segment(const char* key) {
    auto* b = screen->findChild<QPushButton*>(key);
    return b ? b->text() : "<none>";
  }
  bool figure(const char* key, const QString& value) { return labelled(screen.get(), key, value); }
  // The records clerk's role with the immunisation view and nothing more of it.
  void clerkMayView() {
    // The keys are set before the sign-in, so the clerk's session starts with them.
    setRoleKeys(*host, kClerk, Json::array({"patients.*", "reception.*", "immunisation.view"}));
    signIn(*host, kClerk);
  }

  std::unique_ptr<EngineShellModel> shellModel;
  std::unique_ptr<ImmunisationScreen> screen;
  std::vector<std::string> opened;
};

TEST_F(ImmunisationScreenTest, TheClinicTheRecallAndTheFigures) {
  clinicOfThree();
  openScreen();
  ASSERT_FALSE(screen->loading());
  ASSERT_EQ(screen->clinic().size(), 3u);
  // The overdue child counts in both figures: three children have something due, and one of those
  // three is overdue.
  EXPECT_TRUE(figure("immunisation.figure.due", "3"));
  EXPECT_TRUE(figure("immunisation.figure.overdue", "1"));
  EXPECT_TRUE(figure("immunisation.figure.given", "0"));
  EXPECT_EQ(segment("segment.clinic"), "Today's clinic (3)");
  EXPECT_EQ(segment("segment.recall"), "Recall (1)");
  EXPECT_EQ(segment("segment.sessions"), "Sessions (0)");
  // The overdue child first, without a phone in the clinic list.
  EXPECT_EQ(screen->clinic().front().patientId, child);
  // The same child can have a row in the clinic and another in the recall, so the object name
  // carries the list as well as the patient id.
  ImmunisationCardRow* first = row("immunisation.clinic." + child);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->pill(), "Overdue");
  EXPECT_FALSE(first->detail().contains("call"));
  saveScreenshot(*screen, "immunisation-clinic");

  screen->chooseTab(ImmunisationTab::recall);
  settle();
  ASSERT_EQ(screen->recall().size(), 1u);
  ImmunisationCardRow* recalled = row("immunisation.recall." + child);
  ASSERT_NE(recalled, nullptr);
  EXPECT_TRUE(recalled->isVisible());
  EXPECT_TRUE(recalled->detail().startsWith("overdue: BCG, OPV")) << recalled->detail().toStdString();
  EXPECT_TRUE(recalled->detail().contains(" \u00B7 call ")) << recalled->detail().toStdString();
  // The phone closes the recall line, where a nurse needs it to call the family, and must be the
  // one the model gives for this child.
  EXPECT_TRUE(recalled->detail().endsWith(qs(*model->phoneOf(child)))) << recalled->detail().toStdString();
  QTest::mouseClick(recalled, Qt::LeftButton);
  settle();
  EXPECT_EQ(opened, std::vector<std::string>{child});
  saveScreenshot(*screen, "immunisation-recall");
}

// A reload that reads what is on show leaves the page as it stands; one that
// reads another child draws it again.
TEST_F(ImmunisationScreenTest, AReloadThatReadsNothingNewKeepsThePage) {
  clinicOfThree();
  openScreen();
  // A QPointer turns null when its widget is deleted. A plain pointer could equal a new widget
  // that happened to get the same address, and a page drawn again would then look untouched.
  QPointer<QWidget> figures = screen->findChild<QWidget*>("immunisation.figures");
  ASSERT_NE(figures, nullptr);
  const int before = screen->reloads();
  screen->reload();
  settle();
  // The counter goes up for each read, even when nothing is redrawn, so it proves that the reload
  // ran and the page was kept on purpose.
  EXPECT_EQ(screen->reloads(), before + 1);
  EXPECT_EQ(screen->findChild<QWidget*>("immunisation.figures"), figures.data());

  // One more child changes the list, and the figure, the tab's count and the rows must all follow
  // from the same reload.
  const std::string another = registeredChild("Eze", "Ada", 7);
  screen->reload();
  settle();
  ASSERT_EQ(screen->clinic().size(), 4u);
  EXPECT_TRUE(figure("immunisation.figure.due", "4"));
  EXPECT_EQ(segment("segment.clinic"), "Today's clinic (4)");
  EXPECT_NE(row("immunisation.clinic." + another), nullptr);
}

TEST_F(ImmunisationScreenTest, OnlyTheViewKeyShowsNoIssueOrTakeBack) {
  prepare();
  signIn(*host, kNurse);
  clerkMayView();
  openScreen();
  EXPECT_EQ(screen->findChild<PermissionRefused*>(), nullptr);
  EXPECT_FALSE(shown(screen.get(), "immunisation.issue"));
  screen->chooseTab(ImmunisationTab::sessions);
  settle();
  EXPECT_EQ(text(screen.get(), "immunisation.sessions.none"),
            "No session's vaccines have reached this machine today. Give doses with the batch number from the vial.");
  // The clerk may not issue vaccines, so the nurse signs in to create the session and the clerk
  // returns to look at it.
  signIn(*host, kNurse);
  const std::string issue = session("BCG-7", 10);
  signIn(*host, kClerk);
  screen->reload();
  settle();
  EXPECT_TRUE(shown(screen.get(), qs("immunisation.session." + issue).toLatin1()));
  EXPECT_EQ(text(screen.get(), qs("immunisation.left." + issue).toLatin1()), "10 doses left");
  // The button must not exist at all, not merely be hidden: the clerk sees the session and its 10
  // doses but has no way to take any back.
  EXPECT_EQ(screen->findChild<QPushButton*>(qs("immunisation.takeBack." + issue)), nullptr);

  // Without any of the three keys, only the refusal.
  host->signOutUser();
  signIn(*host, 3);  // the cashier
  screen->reload();
  settle();
  EXPECT_NE(screen->findChild<PermissionRefused*>(), nullptr);
  EXPECT_FALSE(shown(screen.get(), "immunisation.header"));
  EXPECT_FALSE(shown(screen.get(), "immunisation.search"));
}

TEST_F(ImmunisationScreenTest, TheSearchWaitsForTwoCharactersAndTheLastKeystroke) {
  clinicOfThree();
  openScreen();
  PatientPicker* picker = screen->search();
  QLineEdit* box = screen->findChild<QLineEdit*>("immunisation.search");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->placeholderText(), "Open any patient's card: name, hospital number or phone");
  // The three characters arrive with no wait between them. "Be" would already be long enough to
  // search, so a count of one shows that the last keystroke restarted the wait.
  QTest::keyClicks(box, "Be");
  QTest::keyClicks(box, "l");
  ASSERT_TRUE(test::searched(*picker));
  settle();
  EXPECT_EQ(picker->searches(), 1);
  ASSERT_EQ(picker->results().size(), 1u);
  EXPECT_EQ(picker->results().front().patientId, child);
  // A reload keeps what was found.
  screen->reload();
  settle();
  EXPECT_EQ(picker->results().size(), 1u);
  auto* found = screen->findChild<QWidget*>(qs("immunisation.found." + child));
  ASSERT_NE(found, nullptr);
  // One character finds nobody, without asking.
  box->clear();
  QTest::keyClicks(box, "B");
  ASSERT_TRUE(test::searched(*picker));
  settle();
  EXPECT_TRUE(picker->results().empty());
}

TEST_F(ImmunisationScreenTest, TenNoticesInOneTurnReloadOnce) {
  clinicOfThree();
  openScreen();
  const int before = screen->reloads();
  // The calls follow each other without a turn of the event loop, so they gather into a single
  // reload. A settle() inside the loop would break them into separate turns.
  for (int i = 0; i < 10; ++i) host->refreshSyncState();
  settle();
  EXPECT_EQ(screen->reloads(), before + 1);
}

TEST_F(ImmunisationScreenTest, IssuingKeepsCountsPerStoreAndListsTheNewSession) {
  clinicOfThree();
  const std::string main = mainStore();
  // Any store other than the main one will do; the test needs two to show that counts are kept
  // apart.
  std::string other;
  for (const Store& s : model->stores()) {
    if (s.storeId != main) other = s.storeId;
  }
  ASSERT_FALSE(other.empty());
  const std::string inMain = stock(kBcgDrug, "BCG-A", 40, utcDay(300), main);
  const std::string inOther = stock(kBcgDrug, "BCG-B", 20, utcDay(300), other);
  // A store of many batches: the dialog grows to them, its buttons in sight.
  for (int i = 0; i < 5; ++i) stock(kBcgDrug, "BCG-C" + std::to_string(i), 10, utcDay(320 + i), other);
  openScreen();
  test::SnackbarLog snacks;
  click(screen.get(), "immunisation.issue");
  settle();
  QPointer<IssueVaccinesDialog> d = openDialog<IssueVaccinesDialog>();
  ASSERT_NE(d, nullptr);
  settle();
  ASSERT_FALSE(d->stores().empty());
  EXPECT_EQ(d->chosenStore(), d->stores().front().storeId);
  // The dialog starts on the first store of its list, which need not be the main one, so the store
  // is picked explicitly.
  d->pick(main);
  settle();
  ASSERT_EQ(d->chosenStore(), main);
  auto* storeBox = d->findChild<QComboBox*>("issue.store");
  EXPECT_EQ(storeBox->currentData().toString(), qs(main));
  // None of these is a count, so no line is left to send. The dialog stays open with its error,
  // and nothing is issued.
  for (const char* bad : {"0", "-2", "abc"}) {
    type(d, qs("issue.qty." + inMain).toLatin1(), bad);
    click(d, "issue.confirm");
    settle();
    ASSERT_TRUE(d->error()) << bad;
    EXPECT_EQ(d->error()->message, IssueVaccinesDialog::kNoCount);
  }
  type(d, qs("issue.qty." + inMain).toLatin1(), "5");
  d->pick(other);
  settle();
  // A scroll range of 0 means that all six batches of this store fit without scrolling.
  EXPECT_EQ(d->findChild<QScrollArea*>("dialog.scroll")->verticalScrollBar()->maximum(), 0) << d->height();
  EXPECT_EQ(d->findChild<QLineEdit*>(qs("issue.qty." + inMain)), nullptr);
  type(d, qs("issue.qty." + inOther).toLatin1(), "7");
  d->pick(main);
  settle();
  // The input was removed with the other store's batches, yet its text comes back: the dialog
  // remembers what was typed by batch, beyond the life of the widget.
  EXPECT_EQ(d->findChild<QLineEdit*>(qs("issue.qty." + inMain))->text(), "5");
  const std::int64_t issuedBefore = events("immunisation.vaccine_issued");
  click(d, "issue.confirm");
  // Checked before settle(), while the answer is still outstanding. Afterwards the dialog is gone,
  // and the QPointer reads as null.
  EXPECT_FALSE(d->findChild<QPushButton*>("issue.confirm")->isEnabled());  // busy until the answer
  settle();
  EXPECT_EQ(d, nullptr);
  settle();
  EXPECT_EQ(snacks.last(), "Vaccines issued to today's session.");
  EXPECT_EQ(events("immunisation.vaccine_issued"), issuedBefore + 1);
  ASSERT_EQ(screen->sessions().size(), 1u);
  // Only the store shown was read: 5 of the main store's batch.
  EXPECT_EQ(screen->sessions().front().left(), 5);
  screen->chooseTab(ImmunisationTab::sessions);
  settle();
  const std::string issue = screen->sessions().front().issue.issueId;
  EXPECT_EQ(text(screen.get(), qs("immunisation.left." + issue).toLatin1()), "5 doses left");
  EXPECT_TRUE(shown(screen.get(), qs("immunisation.takeBack." + issue).toLatin1()));
  saveScreenshot(*screen, "immunisation-sessions");
}

TEST_F(ImmunisationScreenTest, WithTheDatabaseClosedTheIssueDialogHasNoStoreAndSendsNothing) {
  std::unique_ptr<EngineHost> closed = boot();
  // Declared after the host, so it is destroyed before it, as the model needs.
  EngineImmunisationModel m(*closed);
  auto* d = new IssueVaccinesDialog(m);
  QPointer<IssueVaccinesDialog> kept(d);
  d->show();
  settle();
  EXPECT_TRUE(d->stores().empty());
  EXPECT_FALSE(d->chosenStore());
  EXPECT_EQ(d->findChild<QComboBox*>("issue.store")->count(), 0);
  EXPECT_EQ(text(d, "issue.none"), "No vaccine on the schedule is in this store. Receive the vaccines into it first.");
  // With no store there is nothing to send: the press neither closes the dialog nor raises an
  // error.
  click(d, "issue.confirm");
  settle();
  EXPECT_TRUE(kept && kept->isVisible());
  EXPECT_FALSE(d->error());
  if (kept) kept->close();
  settle();
}

TEST_F(ImmunisationScreenTest, TakingBackIsPrefilledRefusedWhenClearedAndRecordedOncePerPress) {
  const std::vector<std::string> children = childrenSignedIn("Okoro", 5, 20);
  const std::string issue = session("BCG-7", 10);
  const std::string batch = model->sessions().front().batches.front().batchId;
  // Six children, the fixture's and five more, each get one dose from the session, so the doses
  // are charged to the issue and not to the store.
  for (const std::string& c : children) model->give(c, batch, std::nullopt, issue, "IT-BCG", std::nullopt, std::nullopt);
  model->takeBack(issue, {{batch, 1}}, std::nullopt);
  openScreen();
  screen->chooseTab(ImmunisationTab::sessions);
  settle();
  click(screen.get(), qs("immunisation.takeBack." + issue).toLatin1());
  settle();
  QPointer<TakeBackDialog> d = openDialog<TakeBackDialog>();
  ASSERT_NE(d, nullptr);
  auto* back = d->findChild<QLineEdit*>(qs("takeBack.qty." + batch));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->text(), "3");  // 10 issued, 6 given, 1 brought back already
  back->clear();
  // A cleared input is not read as zero or as the prefilled amount: the dialog asks for a count.
  click(d, "takeBack.confirm");
  settle();
  ASSERT_TRUE(d->error());
  EXPECT_EQ(d->error()->message, "Give the doses of each batch brought back.");

  // Two presses before the engine answers: one return.
  const std::int64_t returns = events("immunisation.vaccine_returned");
  back->setText("1");  // no more than half of what is left: a second return would go through
  auto* confirm = d->findChild<QPushButton*>("takeBack.confirm");
  QTest::mouseClick(confirm, Qt::LeftButton);
  EXPECT_FALSE(confirm->isEnabled());
  // The first press disabled the button, so this one has no effect. Without that the 2 doses
  // remaining would allow a second return, and the event count below would show it.
  QTest::mouseClick(confirm, Qt::LeftButton);
  settle();
  EXPECT_EQ(d, nullptr);
  settle();
  EXPECT_EQ(events("immunisation.vaccine_returned"), returns + 1);
  ASSERT_EQ(screen->sessions().size(), 1u);
  EXPECT_EQ(screen->sessions().front().left(), 2);
  // The store has the dose back, once.
  std::int64_t inStore = 0;
  for (const BatchLevel& b : model->vaccinesIn(mainStore())) {
    if (b.batch.batchId == batch) inStore = b.quantity;
  }
  // 42 doses: 10 left the store's 50 with the issue and came back one at a time, once before the
  // dialog and once through it. The six given do not appear, as they had already left with the
  // issue.
  EXPECT_EQ(inStore, 50 - 10 + 1 + 1);
}

// The doses a nurse gives at the card count on the page beneath it at once,
// and a session's issued doses are given, brought back or wasted.
TEST_F(ImmunisationScreenTest, DosesGivenAtTheCardCountOnThePageAndTheSessionAddsUp) {
  const std::vector<std::string> children = childrenSignedIn("Eze", 2, 30);
  const std::string issue = session("BCG-9", 10);
  openScreen();
  screen->chooseTab(ImmunisationTab::sessions);
  settle();
  EXPECT_TRUE(figure("immunisation.figure.given", "0"));
  const int reloads = screen->reloads();
  for (const std::string& c : children) {
    // Asked again for each child, as at a real card. The single offer must be the session's batch,
    // and its issue id goes along with the dose so that the session counts it.
    const std::vector<BatchToGive> offered = model->batchesToGive(std::string(kBcgDrug));
    ASSERT_EQ(offered.size(), 1u);
    model->give(c, offered.front().batch.batchId, std::nullopt, offered.front().issueId, "IT-BCG", std::nullopt,
                std::nullopt);
  }
  settle();
  // No reload is asked for here; the model's notices bring it. The exact number is left open
  // because notices of several writes may be gathered into one.
  EXPECT_GT(screen->reloads(), reloads);
  EXPECT_TRUE(figure("immunisation.figure.given", "3"));
  EXPECT_EQ(text(screen.get(), qs("immunisation.left." + issue).toLatin1()), "7 doses left");

  const SessionBatch& before = screen->sessions().front().batches.front();
  model->takeBack(issue, {{before.batchId, 6}}, std::string("One vial dropped"));
  settle();
  ASSERT_EQ(screen->sessions().size(), 1u);
  // The entry is fetched again after the return, since a reload may have replaced the list that
  // the earlier reference pointed into.
  const SessionBatch& b = screen->sessions().front().batches.front();
  EXPECT_EQ(b.issued, 10);
  EXPECT_EQ(b.given, 3);
  EXPECT_EQ(b.returned, 6);
  // The rule of a session: what was issued is given, returned or left. Here 10 = 3 + 6 + 1, and
  // the dropped vial's dose stays in the remainder, since a return does not count it.
  EXPECT_EQ(b.issued, b.given + b.returned + b.left());
  EXPECT_EQ(b.left(), 1);  // wasted
  EXPECT_TRUE(figure("immunisation.figure.given", "3"));
  EXPECT_EQ(text(screen.get(), qs("immunisation.left." + issue).toLatin1()), "1 doses left");
}

TEST_F(ImmunisationScreenTest, TheShellOpensThePageAndACardAboveIt) {
  clinicOfThree();
  QString title;
  RootOptions options;
  // The title variable is declared before the root, so it outlives the callback that writes to it.
  options.setTitle = [&title](const QString& t) { title = t; };
  AppRoot root(*host, loop_, options);
  showAt(root, 1280, 900);
  // The shell appears only after some turns of the loop, so the test waits for it before opening a
  // module.
  ASSERT_TRUE(until([&] { return root.shell() != nullptr; }));
  root.shell()->open(ModuleId::immunisation);
  auto* page = dynamic_cast<ImmunisationScreen*>(root.shell()->page());
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(until([&] { return !page->loading(); }));
  EXPECT_EQ(title.toStdString(), windowTitle(host->branding().shortName, "Immunisation"));
  ImmunisationCardRow* first = page->findChild<ImmunisationCardRow*>(qs("immunisation.clinic." + child));
  ASSERT_NE(first, nullptr);
  QTest::mouseClick(first, Qt::LeftButton);
  ASSERT_TRUE(until([&] { return dynamic_cast<ImmunisationCardScreen*>(root.shell()->page()) != nullptr; }));
  // The card lies on top of the page and its name carries the patient id, while the current module
  // stays immunisation, so going back leads to the list.
  EXPECT_EQ(root.shell()->navigation().top().name, "immunisation-card:" + child);
  EXPECT_EQ(root.shell()->navigation().current(), ModuleId::immunisation);
  ASSERT_TRUE(root.shell()->back());
  settle();
  // The page is asked for afresh: the earlier pointer is not used again after the card has taken
  // its place.
  EXPECT_NE(dynamic_cast<ImmunisationScreen*>(root.shell()->page()), nullptr);
}

}  // namespace
}  // namespace morvanta
