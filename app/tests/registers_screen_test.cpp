/*
 * Checks the registers screen at three levels. The first tests call plain functions that turn
 * entries into titles, pills, figures and permitted actions. The next ones put the birth list
 * alone in a window and check its height, and its scroll position and current row when it is given
 * new data. The last ones open the whole screen over a real engine, where data is usually written
 * before opening so that the first load finds it. Rows of the birth list are painted, not built
 * from widgets, so tests read them through model roles and click at rectangles the list reports.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>

#include "clock/clock.h"
#include "core/format.h"
#include "core/text.h"
#include "db/table_rows.h"
#include "features/printing/engine_printing_model.h"
#include "features/printing/print_preview.h"
#include "features/registers/birth_rows.h"
#include "features/registers/engine_registers_model.h"
#include "features/registers/registers_dialogs.h"
#include "features/registers/registers_rules.h"
#include "features/registers/registers_screen.h"
#include "features/shell/engine_shell_model.h"
#include "host/engine_services.h"
#include "registers/registers_rows.h"
#include "support/form_checks.h"
#include "support/maternity_fixture.h"
#include "support/plain_widgets.h"
#include "support/snackbar_log.h"
#include "widgets/guarded_reload.h"
#include "theming/theme.h"
#include "widgets/components.h"
#include "widgets/kit.h"

namespace morvanta {
namespace {

// --- Toolkit-free ---

BirthNotification notification(const std::string& id, std::optional<std::string> father) {
  BirthNotification n;
  n.notificationId = id;
  n.babyPatientId = "P-BABY";
  n.fatherName = std::move(father);
  return n;
}

// The plain case: a live baby with a patient record and neither notification nor certificate.
// Tests change the few fields they are about.
BirthEntry liveBirth() {
  BirthEntry e;
  e.delivery.deliveryId = "DL-1";
  e.delivery.deliveredAt = "2026-03-07T08:05:00.000Z";
  e.sex = "female";
  e.weightGrams = 3100;
  e.outcome = "live";
  e.babyPatientId = "P-BABY";
  e.motherName = "Okafor, Ada";
  return e;
}

TEST(RegistersRules, TheBirthsTitleSubtitleAndControlsByPermission) {
  BirthEntry e = liveBirth();
  const std::string born = "born " + registersWhen(e.delivery.deliveredAt) + " to Okafor, Ada";
  EXPECT_EQ(birthTitle(e), "A baby · female, 3100 g");
  EXPECT_EQ(birthSubtitle(e), born);
  e.notifications = {notification("BN-1", std::string("Emeka Okafor"))};
  EXPECT_EQ(birthSubtitle(e), born + " · notified, father Emeka Okafor");
  // The last notification decides the father shown. This one names none, so the first one's father
  // disappears from the line and the count of two is added.
  e.notifications.push_back(notification("BN-2", std::nullopt));
  e.certificate = BirthCertificate{"E-1", "BN-2", "P-BABY", "NPC/0042", "2026-03-08", "U-1", "t"};
  EXPECT_EQ(birthSubtitle(e), born + " · notified · notified 2 times: keep one · certificate NPC/0042");

  BirthEntry stillborn = liveBirth();
  stillborn.outcome = "stillbirth";
  // A stillborn baby has no patient record, and without one a birth offers no actions.
  stillborn.babyPatientId.reset();
  stillborn.sex.clear();
  stillborn.weightGrams = 0;
  EXPECT_EQ(birthTitle(stillborn), "Stillborn · , 0 g");

  BirthEntry notified = liveBirth();
  notified.notifications = {notification("BN-1", std::nullopt)};
  BirthEntry certified = notified;
  certified.certificate = e.certificate;
  BirthEntry unregistered = liveBirth();
  unregistered.babyPatientId.reset();
  using C = BirthControls;
  // The three flags stand for notifying, recording the certificate and printing, in that order. A
  // viewer may at most print, and printing needs a notification to exist.
  const auto pill = [](const char* text, Argb tone) { return C{std::string(text), tone, false, false, false}; };
  // The table is brace-initialised, which keeps the temporaries bound to the reference member
  // alive as long as the table. Giving the struct a constructor would end that and leave the
  // references dangling.
  const struct {
    const char* what;
    const BirthEntry& entry;
    C viewer;
    C recorder;
  } rows[] = {
      {"live, not notified", liveBirth(), pill("Not notified", status::amber),
       C{"Not notified", status::amber, true, false, false}},
      {"notified, no certificate", notified, C{std::nullopt, status::amber, false, false, true},
       C{std::nullopt, status::amber, false, true, true}},
      {"certificate recorded", certified, C{std::nullopt, status::amber, false, false, true},
       C{std::nullopt, status::amber, false, false, true}},
      {"stillbirth", stillborn, pill("Stillbirth", status::slate), pill("Stillbirth", status::slate)},
      {"no patient record for the baby", unregistered, pill("Not notified", status::amber),
       pill("Not notified", status::amber)},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(birthControls(r.entry, false), r.viewer) << r.what;
    EXPECT_EQ(birthControls(r.entry, true), r.recorder) << r.what;
  }
}

TEST(RegistersRules, DeathsCasesReturnsAndTheFigures) {
  // The immediate cause is the one on line a, wherever it stands in the array.
  EXPECT_EQ(immediateCause(R"([{"line":"b","term":"Sepsis"},{"line":"a","term":"Pneumonia"}])"), "Pneumonia");
  EXPECT_EQ(immediateCause(R"([{"line":"b","term":"Sepsis"}])"), std::nullopt);
  // Stored text that is not JSON, or not an array, gives no cause instead of an exception, so one
  // bad record cannot stop the list from being drawn.
  EXPECT_EQ(immediateCause("not json"), std::nullopt);
  EXPECT_EQ(immediateCause("{}"), std::nullopt);

  DeathEntry d;
  d.diedAt = "2026-03-07T08:05:00.000Z";
  d.place = "ward";
  const std::string died = "died " + registersWhen(d.diedAt) + " · " + registersLabel(RegisterService::deathPlaces(), "ward");
  d.admission = Admission{};
  // The ward's note stands in only while there is no certificate. Once one exists, its causes are
  // used even if line a is missing.
  d.admission->causeOfDeath = "Sepsis";
  EXPECT_EQ(deathSubtitle(d, {}), died + " · ward note: Sepsis");
  d.certificate = DeathCertificate{};
  d.certificate->causes = R"([{"line":"b","term":"Sepsis"}])";
  // An id absent from the staff names falls back to general words; the id itself is never shown.
  d.certificate->certifiedBy = "U-GONE";
  EXPECT_EQ(deathSubtitle(d, {{"U-1", "Dr Bakare"}}), died + " · cause certified, by a doctor");
  d.certificate->causes = R"([{"line":"a","term":"Pneumonia"}])";
  d.certificate->certifiedBy = "U-1";
  EXPECT_EQ(deathSubtitle(d, {{"U-1", "Dr Bakare"}}), died + " · cause Pneumonia, by Dr Bakare");
  // A place without a label is shown by its stored code, so the row does not lose the information.
  d.place = "roadside";
  EXPECT_NE(deathSubtitle(d, {}).find(" · roadside · "), std::string::npos);

  IdsrCase c;
  c.notifiedAt = "2026-03-07T08:05:00.000Z";
  c.conditionCode = "CHOL";
  c.icd10Code = "A00.9";
  c.notifiedTo = "Dr Musa";
  // The first method is taken from the service's own list, so the expected text follows that list
  // if its wording changes.
  c.method = RegisterService::notificationMethods().front().first;
  c.notifiedBy = "U-GONE";
  EXPECT_EQ(caseLine(c, {}), registersWhen(c.notifiedAt) + " · CHOL (A00.9) · to Dr Musa, " +
                                 lowerCase(RegisterService::notificationMethods().front().second) + " · staff");
  // A method that is not on the list is shown as stored, in lower case like the labels.
  c.method = "Pigeon";
  c.notifiedBy = "U-1";
  const std::string named = caseLine(c, {{"U-1", "Ngozi Eze"}});
  // The text after the last ", " is compared, which leaves the method and the name of the one who
  // notified.
  EXPECT_EQ(named.substr(named.rfind(", ") + 2), "pigeon · Ngozi Eze");

  // On 7 March a return due on the 6th is overdue, while one due on the 7th is merely due: the day
  // itself still counts as in time.
  StatutoryReturn yesterday{"idsr_weekly", "2026-W10", "2026-03-06", std::nullopt};
  StatutoryReturn today{"nhmis_monthly", "2026-02", "2026-03-07", std::nullopt};
  StatutoryReturn sent = yesterday;
  // Same due date as the overdue one above, so the pill shows that a submission outweighs the
  // date.
  sent.submission = ReportSubmission{"S-1", "idsr_weekly", "2026-W10", "2026-03-06", std::string("REF-9"), "U-1", "t"};
  EXPECT_EQ(returnState(yesterday, "2026-03-07").pill, "Overdue");
  EXPECT_EQ(returnState(yesterday, "2026-03-07").tone, status::red);
  EXPECT_EQ(returnState(today, "2026-03-07").pill, "Due");
  EXPECT_EQ(returnState(today, "2026-03-07").tone, status::amber);
  EXPECT_EQ(returnState(sent, "2026-03-07").pill, "Submitted");
  EXPECT_FALSE(returnState(sent, "2026-03-07").mayMark);
  EXPECT_EQ(returnSubtitle(today), "due " + formatDateOnly("2026-03-07"));
  EXPECT_EQ(returnSubtitle(sent), "submitted " + formatDateOnly("2026-03-06") + " · REF-9");

  BirthEntry stillborn = liveBirth();
  stillborn.outcome = "stillbirth";
  // Two of each kind where a choice is made: the stillbirth, the certified death, the return due
  // today and the submitted one must all stay out of the counts.
  const RegistersFigures f =
      registersFigures({liveBirth(), stillborn}, {d, DeathEntry{}}, {IdsrTask{}}, {yesterday, today, sent}, "2026-03-07");
  EXPECT_EQ(f.birthsNotNotified, 1);  // never the stillbirth
  EXPECT_EQ(f.deathsNotCertified, 1);
  EXPECT_EQ(f.casesToNotify, 1);
  EXPECT_EQ(f.returnsOverdue, 1);  // not the one due today
  // Nothing waiting is green whatever the flag. With something waiting, the flag turns amber into
  // red.
  EXPECT_EQ(figureTone(0), status::green);
  EXPECT_EQ(figureTone(0, true), status::green);
  EXPECT_EQ(figureTone(2), status::amber);
  EXPECT_EQ(figureTone(2, true), status::red);
}

TEST(RegistersRules, TheDrillOpensTheIdsrTabOnceAndTheNextOpeningIsOnBirths) {
  ShellNavigation nav;
  nav.openRegisters(RegistersTab::idsr);
  EXPECT_EQ(nav.current(), ModuleId::registers);
  EXPECT_EQ(nav.takeRegistersTab(), RegistersTab::idsr);
  // Taking the tab also clears it, so the second call finds nothing and the default applies.
  // Otherwise a later opening would land on the same tab again.
  EXPECT_EQ(nav.takeRegistersTab().value_or(RegistersTab::births), RegistersTab::births);
}

// --- The birth register's list ---

// The list is as tall as its rows at the width it is shown at: laid out
// while hidden, shown, hidden and widened, and given a larger font.
TEST(BirthRowsViewTest, TheRowsAreMeasuredAtTheWidthTheListIsShownAt) {
  std::vector<BirthEntry> births;
  for (int i = 0; i < 3; ++i) {
    BirthEntry e;
    e.delivery.deliveryId = "DL-" + std::to_string(i);
    e.delivery.deliveredAt = "2026-03-07T08:05:00.000Z";
    e.sex = "female";
    e.weightGrams = 3100;
    e.outcome = "live";
    e.babyPatientId = "P-B" + std::to_string(i);
    // The first mother's name wraps at 600 pixels and fits at 1,200.
    e.motherName = i == 0 ? "Okafor-Nwachukwu-Adebayo-Ogunleye, Ada Chioma Ngozi Amarachi Ifeoma Chinwendu Obiageli"
                          : "Okafor, Ada";
    births.push_back(std::move(e));
  }
  QWidget page;
  auto* column = new QVBoxLayout(&page);
  column->setContentsMargins(0, 0, 0, 0);
  auto* view = new BirthRowsView(births, true);
  column->addWidget(view);
  // The stretch takes up the rest of the page, so the view's height is the one it asks for itself.
  column->addStretch();
  // Adds up the delegate's heights at the present width of the viewport, as a measure independent
  // of the height the view has set.
  const auto rowsHeight = [&] {
    int total = 0;
    for (int i = 0; i < view->rows()->rowCount(); ++i) {
      total += view->delegate()->heightAt(view->viewport()->width(), view->rows()->row(i));
    }
    return total;
  };
  const auto settle = [] {
    // A change of width or font can post further layout events while it is handled, so one turn
    // may not be enough.
    for (int i = 0; i < 6; ++i) QCoreApplication::processEvents();
  };
  page.resize(600, 900);
  // Laying out before show() lets the list be measured while hidden, the first of the cases to be
  // got right.
  column->activate();
  page.show();
  settle();
  const int narrow = rowsHeight();
  EXPECT_EQ(view->height(), narrow);
  // QRect's bottom is the last pixel inside, hence the one added. The last row must end exactly
  // where the rows' total height ends.
  EXPECT_EQ(view->visualRect(view->rows()->index(2)).bottom() + 1, narrow);

  view->hide();
  // The page widens while the list is hidden, so the heights worked out at 600 pixels are stale
  // when it is shown again.
  page.resize(1200, 900);
  settle();
  view->show();
  settle();
  const int wide = rowsHeight();
  EXPECT_LT(wide, narrow);
  EXPECT_EQ(view->height(), wide);

  // A larger font changes the rows' heights while the width stays the same, so measuring again on
  // a resize alone would miss it.
  view->setStyleSheet("QListView { background: transparent; border: none; font-size: 24px; }");
  settle();
  EXPECT_GT(rowsHeight(), wide);
  EXPECT_EQ(view->height(), rowsHeight());
  EXPECT_EQ(view->visualRect(view->rows()->index(2)).bottom() + 1, rowsHeight());
}

// A hub's register read again: the list scrolls within itself, and the rows it
// kept stay, so the current row and the place in the list stay with them.
TEST(BirthRowsViewTest, AReadAgainKeepsTheCurrentRowAndThePlace) {
  const auto baby = [](int i) {
    BirthEntry e;
    e.delivery.deliveryId = "DL-" + std::to_string(i);
    e.delivery.deliveredAt = "2026-03-07T08:05:00.000Z";
    e.sex = "female";
    e.weightGrams = 3100;
    e.outcome = "live";
    e.babyPatientId = "P-B" + std::to_string(i);
    e.motherName = "Okafor, Ada";
    return e;
  };
  std::vector<BirthEntry> births;
  // Enough rows to pass the point where the list stops growing with its contents and scrolls at a
  // fixed height.
  for (int i = 0; i < 200; ++i) births.push_back(baby(i));
  QWidget page;
  auto* column = new QVBoxLayout(&page);
  auto* view = new BirthRowsView(births, true);
  column->addWidget(view);
  page.resize(900, 900);
  page.show();
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  ASSERT_TRUE(view->scrolls());
  EXPECT_EQ(view->height(), BirthRowsView::kScrollingHeight);
  // The subtitle is included because a notification changes a row's text while its key stays the
  // same.
  const auto keysOf = [](const BirthRowsModel& m) {
    QStringList out;
    for (int i = 0; i < m.rowCount(); ++i) out << m.row(i).key + " " + m.row(i).subtitle;
    return out;
  };
  // The number after the delivery's id is the baby's place in that delivery, so twins have
  // different keys.
  const QString current = "registers.birth.DL-120.0";
  view->setCurrentIndex(view->rows()->index(view->rows()->rowOf(current)));
  view->scrollTo(view->currentIndex(), QAbstractItemView::PositionAtTop);
  // A model reset would clear the current row. Counting resets shows that changes are applied row
  // by row, even when no key survives.
  int resets = 0;
  QObject::connect(view->rows(), &QAbstractItemModel::modelReset, [&] { ++resets; });
  // The changes build on one another, since the same list is passed along. The new birth moves
  // DL-120 from row 120 to 121, and the removal of row 3 brings it back to 120, so row 150 is
  // still below it and row 60 above it.
  const std::vector<std::pair<const char*, std::function<void(std::vector<BirthEntry>&)>>> cases{
      {"nothing new", [](std::vector<BirthEntry>&) {}},
      {"a birth on top", [&](std::vector<BirthEntry>& b) { b.insert(b.begin(), baby(500)); }},
      {"one gone above", [](std::vector<BirthEntry>& b) { b.erase(b.begin() + 3); }},
      {"one gone below", [](std::vector<BirthEntry>& b) { b.erase(b.begin() + 150); }},
      {"one notified", [](std::vector<BirthEntry>& b) {
         BirthNotification n;
         n.notificationId = "BN-1";
         n.babyPatientId = *b[60].babyPatientId;
         n.fatherName = "Emeka Okafor";
         b[60].notifications.push_back(n);
       }},
      {"every row new", [](std::vector<BirthEntry>& b) {
         for (auto& e : b) e.delivery.deliveryId += "x";
       }},
  };
  for (const auto& [name, change] : cases) {
    const int top = view->verticalScrollBar()->value();
    const int currentTop = view->visualRect(view->currentIndex()).top();
    change(births);
    view->setBirths(births, true);
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    // The updated rows are compared with a model built from nothing, so a slip in applying the
    // differences shows as a wrong row or order.
    EXPECT_EQ(keysOf(*view->rows()), keysOf(BirthRowsModel(births, true))) << name;
    if (std::string(name) == "every row new") {
      EXPECT_TRUE(view->currentIndex().isValid()) << name;
      continue;
    }
    EXPECT_EQ(view->currentIndex().data(BirthRowsModel::kKeyRole).toString(), current) << name;
    // In these two cases nothing above the current row changed, so not a pixel may move. In the
    // others rows come, go or change above it, and just the current row's key is checked.
    if (std::string(name) == "nothing new" || std::string(name) == "one gone below") {
      EXPECT_EQ(view->verticalScrollBar()->value(), top) << name;
      EXPECT_EQ(view->visualRect(view->currentIndex()).top(), currentTop) << name;
    }
  }
  EXPECT_EQ(resets, 0);
}

// --- The screen over a real engine ---

class RegistersScreenTest : public test::MaternityTest {
 protected:
  // A host that a test has already signed in and filled is kept, and the member number is then not
  // used. The models and the screen are built anew on it.
  void open(std::size_t member, RegistersTab tab = RegistersTab::births) {
    if (!host) host = signedInHost(member);
    model = std::make_unique<EngineRegistersModel>(*host);
    shellModel = std::make_unique<EngineShellModel>(*host);
    printing = std::make_unique<EnginePrintingModel>(*host, loop_, [] { return std::vector<std::string>{}; });
    screen = std::make_unique<RegistersScreen>(*shellModel, *model, [this](const std::string& id) { opened.push_back(id); },
                                               printing.get(), tab);
    applyTheme(screen.get());
    showAt(*screen, 1000, 900);
    settle();
  }
  // Dialogs close first and the loop runs, so pending calls end while their models still exist.
  // The screen then goes before the models it refers to, and the host goes last.
  void TearDown() override {
    PopupDialog::closeAll();
    settle();
    screen.reset();
    printing.reset();
    shellModel.reset();
    model.reset();
    host.reset();
  }
  // A delivery of a live baby with its own record and a stillbirth.
  void delivered(const std::string& mother, const std::string& baby) {
    // The qualified name is needed because this helper hides the base class's function of the same
    // name. The order of the two babies gives them the row keys ending in .0 and .1.
    MaternityTest::delivered(*host, mother,
                             {{{"baby_patient_id", baby}, {"sex", "female"}, {"weight_g", 3100}, {"outcome", "live"}},
                              {{"sex", "male"}, {"weight_g", 900}, {"outcome", "stillbirth"}}});
  }
  // Goes through the model without the dialog, so the screen has to be reloaded or pick up the
  // notice itself. It returns the new notification's id from the event's payload.
  std::string notifyBirth(const std::string& baby, const std::string& father) {
    return model->notifyBirth(baby, std::nullopt, father, std::nullopt, "Ada Okafor", std::nullopt, "mother")
        .payload()
        .at("notification_id")
        .get<std::string>();
  }
  template <class W = QWidget>
  W* at(const std::string& key) {
    // A reload may build a tab's widgets again, so tests look a widget up once more after it
    // instead of keeping the old pointer.
    return screen->findChild<W*>(qs(key));
  }
  // The pill is painted by the delegate and has no widget to find, so its text is read from the
  // model.
  static QString pillOf(const BirthRowsView& view, int row) {
    return view.rows()->index(row).data(BirthRowsModel::kPillRole).toString();
  }

  std::unique_ptr<EngineHost> host;
  std::unique_ptr<EngineRegistersModel> model;
  std::unique_ptr<EngineShellModel> shellModel;
  std::unique_ptr<EnginePrintingModel> printing;
  std::unique_ptr<RegistersScreen> screen;
  // Patient ids the screen asked to have opened, in order. A press that opens nothing adds
  // nothing.
  std::vector<std::string> opened;
};

TEST_F(RegistersScreenTest, WithoutTheViewKeyOnlyTheRefusalShows) {
  open(2);  // the nurse
  // Refusal replaces the whole content: neither the figures nor the tabs may be there, as even
  // counts would tell something of the records.
  EXPECT_NE(screen->findChild<PermissionRefused*>(), nullptr);
  EXPECT_EQ(screen->findChild<QWidget*>("registers.figures"), nullptr);
  EXPECT_EQ(screen->findChild<QWidget*>("registers.tabs"), nullptr);
  EXPECT_EQ(screen->findChild<Panel*>(), nullptr);
  EXPECT_EQ(screen->findChild<QLabel*>("refusal.heading")->text(), "You cannot open the registers.");
}

TEST_F(RegistersScreenTest, ABirthNotifiedTwiceShowsItsCountAndPrintsTheLatestNotification) {
  host = signedInHost(1);
  const std::string mother = registered(*host, "Okafor", "Ada Chioma");
  const std::string baby = registered(*host, "Okafor", "Baby");
  delivered(mother, baby);
  open(1);
  EXPECT_FALSE(screen->loading());
  ASSERT_EQ(screen->births().size(), 2u);
  EXPECT_EQ(text(at("registers.figure.births"), "figure.value").toStdString(), "1");  // never the stillbirth
  EXPECT_EQ(screen->findChild<QPushButton*>("segment.births")->text(), "Births (2)");
  auto* births = at<BirthRowsView>("registers.births");
  ASSERT_NE(births, nullptr);
  const int live = births->rows()->rowOf("registers.birth.DL-1.0");
  const int still = births->rows()->rowOf("registers.birth.DL-1.1");
  ASSERT_GE(live, 0);
  ASSERT_GE(still, 0);
  EXPECT_EQ(pillOf(*births, live), "Not notified");
  // The painted controls carry the keys a widget of their own would.
  EXPECT_EQ(births->rows()->index(live).data(BirthRowsModel::kControlKeysRole).toStringList(),
            QStringList{qs("registers.notify." + baby)});
  // A control's rectangle can be asked for by its key or by row and action; both must lead to the
  // same place.
  EXPECT_EQ(births->controlRect(qs("registers.notify." + baby)), births->controlRect(live, BirthAction::notify));
  EXPECT_TRUE(births->controlRect(live, BirthAction::notify));
  EXPECT_EQ(pillOf(*births, still), "Stillbirth");
  EXPECT_TRUE(birthActions(births->rows()->row(still)).empty());
  // On a narrow window the controls go under the texts, as a record line's do.
  const auto notifyDrop = [&] {
    return births->controlRect(live, BirthAction::notify)->top() -
           births->visualRect(births->rows()->index(live)).top();
  };
  EXPECT_LT(notifyDrop(), 20);
  screen->resize(520, 900);
  settle();
  EXPECT_GT(notifyDrop(), 40);
  saveScreenshot(*screen, "registers-births-narrow");
  // The list is as tall as its rows at every width: the page scrolls, not the list.
  EXPECT_EQ(births->height(), births->visualRect(births->rows()->index(1)).bottom() + 1);
  screen->resize(1000, 900);
  settle();
  // A press beside the controls opens the baby's record; on the stillbirth nothing.
  const QRect liveRect = births->visualRect(births->rows()->index(live));
  // A point close to the row's left edge, well away from the buttons. Coordinates are those of the
  // viewport, which is what visualRect gives.
  QTest::mouseClick(births->viewport(), Qt::LeftButton, {}, liveRect.topLeft() + QPoint(4, 12));
  QTest::mouseClick(births->viewport(), Qt::LeftButton, {},
                    births->visualRect(births->rows()->index(still)).topLeft() + QPoint(4, 12));
  settle();
  EXPECT_EQ(opened, std::vector<std::string>{baby});

  // Two notifications for one baby are accepted by the service; the list reports the duplicate and
  // takes the father from the later one.
  notifyBirth(baby, "Emeka Okafor");
  notifyBirth(baby, "Chidi Okafor");
  screen->reload();
  settle();
  births = at<BirthRowsView>("registers.births");
  ASSERT_NE(births, nullptr);
  EXPECT_TRUE(births->rows()
                  ->index(live)
                  .data(BirthRowsModel::kSubtitleRole)
                  .toString()
                  .endsWith("notified, father Chidi Okafor · notified 2 times: keep one"));
  // The live birth has left the count of those not notified, and having two notifications does not
  // take it below zero.
  EXPECT_EQ(text(at("registers.figure.births"), "figure.value").toStdString(), "0");
  EXPECT_FALSE(births->controlRect(live, BirthAction::notify));
  EXPECT_TRUE(births->controlRect(live, BirthAction::certificate));
  EXPECT_EQ(births->rows()->index(live).data(BirthRowsModel::kControlKeysRole).toStringList(),
            (QStringList{qs("registers.certificate." + baby), qs("registers.printBirth." + baby)}));
  EXPECT_FALSE(births->controlRect(qs("registers.notify." + baby)));

  // By keyboard: Enter opens the record, the menu key lists the row's actions.
  births->setFocus();
  births->setCurrentIndex(births->rows()->index(live));
  QTest::keyClick(births, Qt::Key_Return);
  settle();
  EXPECT_EQ(opened, (std::vector<std::string>{baby, baby}));
  QTest::keyClick(births, Qt::Key_Menu);
  auto* menu = births->findChild<QMenu*>("registers.birth.actions");
  ASSERT_NE(menu, nullptr);
  QStringList offered;
  QStringList keys;
  for (QAction* a : menu->actions()) {
    offered << a->text();
    keys << a->objectName();
  }
  EXPECT_EQ(offered, (QStringList{"Certificate issued", "Print the notification", "Open the baby's record"}));
  // The third action has no key because no painted button matches it: with the mouse, pressing the
  // row itself does the same.
  EXPECT_EQ(keys, (QStringList{qs("registers.certificate." + baby), qs("registers.printBirth." + baby), ""}));
  menu->actions().front()->trigger();
  menu->close();
  settle();
  QPointer<registers::CertificateDialog> certificate = openDialog<registers::CertificateDialog>();
  // The dialog may belong to the screen's window without being what openDialog finds, so both
  // places are tried.
  if (!certificate) certificate = screen->window()->findChild<registers::CertificateDialog*>();
  ASSERT_TRUE(certificate);
  certificate->reject();
  settle();
  saveScreenshot(*screen, "registers-births");

  const std::optional<QRect> printer = births->controlRect(qs("registers.printBirth." + baby));
  ASSERT_TRUE(printer);
  QTest::mouseClick(births->viewport(), Qt::LeftButton, {}, printer->center());
  PrintPreviewDialog* preview = nullptr;
  // The preview is prepared in steps that need both the event loop and the host's polling. The
  // loop stops as soon as it is ready and gives up after 100 rounds, so a preview that never comes
  // fails instead of hanging.
  for (int i = 0; i < 100 && !(preview && preview->prepared()); ++i) {
    QCoreApplication::processEvents();
    await(host->poll());
    preview = openDialog<PrintPreviewDialog>();
  }
  ASSERT_TRUE(preview && preview->prepared());
  EXPECT_EQ(preview->prepared()->model.documentType, "birth_notification");
  // The printed form must take the later notification, the same one the row shows.
  EXPECT_EQ(preview->prepared()->model.fields.at("father.name"), "Chidi Okafor");
}

TEST_F(RegistersScreenTest, ACertifierSearchesOnceThePausedTypingAsksAndSeesSixOfTwenty) {
  host = signedInHost(1);
  for (int i = 0; i < 20; ++i) registered(*host, "Okonkwo", "Patient " + std::to_string(i));
  open(1, RegistersTab::deaths);
  EXPECT_EQ(text(screen.get(), "registers.deaths.none"), "No death recorded on this machine.");
  auto* field = at<QLineEdit>("registers.deathSearch");
  ASSERT_NE(field, nullptr);
  QTest::keyClicks(field, "O");
  // Waits until the timer has run out, so a count of zero means that the search was declined and
  // not that it was still to come.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->searchTimer()->isActive(); }, 2000));
  settle();
  EXPECT_EQ(screen->searches(), 0);  // one character asks nobody
  // Looked up again because the tab may have been rebuilt; the letter typed before must still be
  // in the field.
  field = at<QLineEdit>("registers.deathSearch");
  QTest::keyClicks(field, "konk");  // four more keys before the timer fires
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->searches() > 0; }, 2000));
  settle();
  // The four keys restart the wait between them, so one search is made for the five letters and
  // not one for each key.
  EXPECT_EQ(screen->searches(), 1);
  EXPECT_EQ(screen->found().size(), 20u);
  int shown = 0;
  // Adds one for each widget whose name carries the prefix. The model found 20, but six rows are
  // built.
  for (QWidget* w : screen->findChildren<QWidget*>()) shown += w->objectName().startsWith("registers.deathFound.");
  EXPECT_EQ(shown, 6);
  EXPECT_EQ(at<QLineEdit>("registers.deathSearch")->text(), "Okonk");
}

// A patient whose death is certified is found marked so, and pressing the row
// says so rather than opening a certificate the service would refuse; another
// patient still opens one.
TEST_F(RegistersScreenTest, AFoundPatientAlreadyCertifiedSaysSoInsteadOfASecondCertificate) {
  host = signedInHost(1);
  const std::string dead = registered(*host, "Yakubu", "Fatima");
  const std::string living = registered(*host, "Yakubu", "Musa");
  open(1, RegistersTab::deaths);
  // The certificate is written after open() because open() creates the model; the reload then lets
  // the screen learn of it.
  model->certifyDeath(dead, std::nullopt, {{"a", "A00.9", "Cholera", std::string("1 day")}},
                      host->clock().correctedNow(), "natural", std::nullopt, "emergency", "no");
  screen->reload();
  settle();
  QTest::keyClicks(at<QLineEdit>("registers.deathSearch"), "Yakubu");
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->searches() > 0; }, 2000));
  settle();
  // Created before the press so that the message is caught when it appears.
  test::SnackbarLog snackbars;
  QWidget* certified = at("registers.deathFound." + dead);
  ASSERT_NE(certified, nullptr);
  auto* pill = certified->findChild<Pill*>();
  ASSERT_NE(pill, nullptr);
  EXPECT_EQ(pill->findChild<QLabel*>()->text(), "Certified");
  QTest::mouseClick(certified, Qt::LeftButton);
  settle();
  EXPECT_EQ(openDialog<registers::DeathDialog>(), nullptr);
  EXPECT_EQ(snackbars.last(), "This patient's death is already certified.");

  QWidget* other = at("registers.deathFound." + living);
  ASSERT_NE(other, nullptr);
  // The patient without a certificate carries no pill, so the mark cannot come from the search
  // itself.
  EXPECT_EQ(other->findChild<Pill*>(), nullptr);
  QTest::mouseClick(other, Qt::LeftButton);
  settle();
  EXPECT_NE(openDialog<registers::DeathDialog>(), nullptr);
}

TEST_F(RegistersScreenTest, SixtyCasesListFiftyAndTheIdsrTabShowsThem) {
  host = signedInHost(1);
  for (int i = 0; i < 60; ++i) {
    IdsrCase c;
    // Counting from 100 keeps the ids equally long, so they sort alike as text and as numbers.
    c.caseId = "C-" + std::to_string(100 + i);
    c.patientId = "P-1";
    c.conditionCode = "CHOL";
    c.icd10Code = "A00.9";
    c.notifiedTo = "Dr Musa";
    c.method = "phone";
    // One minute apart, so the cases have distinct times and a definite order.
    c.notifiedAt = formatTime(host->clock().correctedNow() - std::chrono::minutes(i));
    c.notifiedBy = "U-GONE";
    // Written straight into the table, with no event and no diagnosis behind it. That is why the
    // list of cases is full while the tab says nothing waits to be notified.
    rows::upsert(*host->services().database, c);
  }
  open(1, RegistersTab::idsr);
  EXPECT_EQ(screen->tab(), RegistersTab::idsr);
  EXPECT_EQ(text(screen.get(), "registers.idsr.none"), "No notifiable diagnosis waits to be notified.");
  EXPECT_EQ(screen->findChildren<QLabel*>("registers.case").size(), 50);
  // The id of the one who notified matches no member of staff, so the line ends in the general
  // word.
  EXPECT_TRUE(screen->findChildren<QLabel*>("registers.case").front()->text().endsWith(" · staff"));
  // A figure's tap selects its tab.
  QTest::mouseClick(at("registers.figure.returns"), Qt::LeftButton);
  settle();
  EXPECT_EQ(screen->tab(), RegistersTab::returns);
  EXPECT_NE(screen->findChild<QLabel*>("registers.returns.note"), nullptr);
}

TEST_F(RegistersScreenTest, AFailedReadEndsTheSpinnerUnderTheFailureState) {
  host = signedInHost(1);
  // Removing a table makes the screen's read throw. It is done after the host has opened and
  // before the screen loads, so the failure falls in the load itself.
  host->services().database->exec("DROP TABLE death_certificates");
  open(1);
  EXPECT_FALSE(screen->loading());
  ASSERT_NE(readFailureOf(screen.get()), nullptr);
  auto* spinner = screen->findChild<QWidget*>("registers.loading");
  // A spinner may be absent or merely hidden; what counts is that the user does not see it turning
  // beside the failure.
  EXPECT_TRUE(spinner == nullptr || !spinner->isVisibleTo(screen.get()));
}

TEST_F(RegistersScreenTest, NoticesInOneTurnGiveOneReloadAndALateLoadChangesNothing) {
  open(1);
  const int before = screen->reloads();
  // None of the five runs at once. They wait for the loop and share one reload there.
  for (int i = 0; i < 5; ++i) screen->scheduleReload();
  settle();
  EXPECT_EQ(screen->reloads(), before + 1);

  const std::string mother = registered(*host, "Okafor", "Ada Chioma");
  const std::string baby = registered(*host, "Okafor", "Baby");
  // Starts a load but keeps the function that would deliver its lists, which stands for a slow
  // read still under way.
  std::function<void(RegistersLists)> older = screen->startLoad();
  ASSERT_TRUE(older);
  delivered(mother, baby);
  screen->reload();
  settle();
  // The older load delivers empty lists after the newer one has finished. Accepting them would
  // wipe the two births just shown, so a result overtaken by a later load has to be dropped.
  older(RegistersLists{});
  EXPECT_EQ(screen->births().size(), 2u);
}

}  // namespace
}  // namespace morvanta
