/*
 * Checks the wording and order of the maternity lines as plain functions, then drives the worklist
 * and record screens through real widgets over a real engine. Data enters through the model or, to
 * stand for another machine's rows and odd states, through SQL run straight on the database. The
 * screens read it back through the model when they load, when the host notifies or when a dialog
 * has finished. The fixture owns host, models and screens, and widgets are found by object name.
 * Much of this passes through the event loop, so tests settle or wait before they look.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QTimer>

#include <chrono>

#include "clock/clock.h"
#include "features/maternity/engine_maternity_model.h"
#include "features/maternity/maternity_dialogs.h"
#include "features/maternity/maternity_lines.h"
#include "features/maternity/maternity_screen.h"
#include "features/maternity/pregnancy_screen.h"
#include "features/shell/engine_shell_model.h"
#include "support/form_checks.h"
#include "support/maternity_fixture.h"
#include "support/plain_widgets.h"
#include "theming/theme.h"
#include "widgets/components.h"
#include "widgets/kit.h"
#include "widgets/patient_picker.h"
#include "widgets/figure_card.h"

namespace morvanta {
namespace {

// --- Toolkit-free ---

TEST(MaternityLines, DecimalsAreWorkedInWholeNumbers) {
  struct Case {
    std::int64_t value;
    std::string tenths, kilograms;
  };
  const std::vector<Case> cases = {{375, "37.5", "0.4"},  {370, "37.0", "0.4"},  {-5, "-0.5", "0.0"},
                                   {-375, "-37.5", "-0.4"}, {62500, "6250.0", "62.5"}, {62550, "6255.0", "62.6"},
                                   {-62550, "-6255.0", "-62.6"}, {0, "0.0", "0.0"}};
  for (const Case& c : cases) {
    EXPECT_EQ(tenthsText(c.value), c.tenths) << c.value;
    EXPECT_EQ(kilogramsText(c.value), c.kilograms) << c.value;  // -5 g rounds to nothing, unsigned
  }
}

TEST(MaternityLines, TheClinicPutsMissedContactsFirstThenByTheNextContactOrTheDueDate) {
  const auto item = [](const std::string& id, bool missed, std::optional<std::string> next, const std::string& edd) {
    PregnancyItem i;
    i.pregnancy.pregnancyId = id;
    i.pregnancy.edd = edd;
    i.missedContact = missed;
    i.nextContactOn = std::move(next);
    return i;
  };
  // D and B missed a contact and come first, D with the earlier date. The others sort by next
  // contact, or by due date where there is none: C on 5 January, A on the 10th, E on the 20th. E's
  // due date of 1 January would put it ahead of C, but it does not count while a next contact is
  // set.
  const std::vector<PregnancyItem> sorted =
      clinicOrder({item("A", false, "2027-01-10", "2027-05-01"), item("B", true, "2026-11-01", "2027-06-01"),
                   item("C", false, std::nullopt, "2027-01-05"), item("D", true, "2026-10-01", "2027-02-01"),
                   item("E", false, "2027-01-20", "2027-01-01")});
  std::string order;
  for (const PregnancyItem& i : sorted) order += i.pregnancy.pregnancyId;
  EXPECT_EQ(order, "DBCAE");
}

TEST(MaternityLines, NoticesAndLinesSayWhatWasRecorded) {
  // The list holds the patient ids of the babies registered, and the flag says whether the package
  // was charged. The sentence about a missing price appears in the one case where the flag is
  // false.
  EXPECT_EQ(deliveredNotice({{}, true}), "Delivery recorded. No baby born alive; no newborn record was made.");
  EXPECT_EQ(deliveredNotice({{"P-1"}, false}),
            "Delivery recorded. The baby now has a patient record. The delivery package has no price on her scheme, so "
            "nothing was charged.");
  EXPECT_EQ(deliveredNotice({{"P-1", "P-2"}, true}), "Delivery recorded. Each of the 2 babies now has a patient record.");
  EXPECT_EQ(bookedNotice({"PG-1", "2027-05-01", true}), "Booked; due 1 May 2027. The antenatal package is on her account.");

  Baby baby;
  // With neither score there is no text at all. With one, a dash stands for the other, so a score
  // not taken cannot be read as zero.
  EXPECT_EQ(apgarText(baby), "");
  baby.apgar1 = 8;
  EXPECT_EQ(apgarText(baby), "Apgar 8 and -");
  PartographEntry e;
  // The expected lines take their clock part from formatClock on this same instant, so the test
  // does not fix an hour of its own.
  e.at = "2026-12-19T08:30:00Z";
  e.cervixCm = 6;
  e.contractionsPer10 = 3;
  e.systolic = 120;  // no diastolic: no BP
  e.temperatureTenths = 375;
  e.recordedBy = "U-1";
  EXPECT_EQ(partographLine(e, {{"U-1", "Nurse Bello"}}),
            "19 Dec 2026, " + formatClock(parseTime(e.at)) +
                " · cervix 6 cm · 3 contractions in 10 min · 37.5 °C · Nurse Bello");
  e.contractionSeconds = 40;
  e.diastolic = 80;
  // A recorder whose id is not in the map of names is left off the line; the raw id is not shown
  // in its place.
  e.recordedBy = "U-unknown";
  EXPECT_EQ(partographLine(e, {}), "19 Dec 2026, " + formatClock(parseTime(e.at)) +
                                       " · cervix 6 cm · 3 contractions in 10 min, 40 s · BP 120/80 · 37.5 °C");
  // Every field the examination takes has its place on the line.
  e.moulding = 2;
  e.drugs = "Magnesium sulphate 4 g IV; labetalol 20 mg";
  EXPECT_EQ(partographLine(e, {}), "19 Dec 2026, " + formatClock(parseTime(e.at)) +
                                       " · cervix 6 cm · 3 contractions in 10 min, 40 s · moulding 2 · BP 120/80 · "
                                       "37.5 °C · drugs and fluids: Magnesium sulphate 4 g IV; labetalol 20 mg");
  PostnatalContact pnc;
  pnc.daysAfter = 1;
  pnc.recordedAt = e.at;
  pnc.temperatureTenths = 384;
  pnc.perineumOrWound = "Healing well";
  pnc.babyNotes = "Cord dry; mild jaundice";
  pnc.notes = "Seen with husband";
  EXPECT_EQ(postnatalLine(pnc, {}), "Day 1, 19 Dec 2026, " + formatClock(parseTime(e.at)) +
                                        " · 38.4 °C · perineum or wound: Healing well · baby: Cord dry; mild jaundice"
                                        " · Seen with husband");
  AntenatalContact c;
  c.weightG = 62500;
  // The stored code is shown with a space for its underscore. Findings left empty, such as the
  // blood pressure here, take no place on the line.
  c.presentation = "not_determined";
  c.oedema = true;
  EXPECT_EQ(contactFindings(c), "62.5 kg · not determined · oedema");
}

// The state of labour is worked out from every entry, so it is the stored
// flags of the latest whenever entries came in order, and right when not.
TEST(MaternityLines, TheStateOfLabourIsWorkedOutFromEveryEntry) {
  const Instant t0 = parseTime("2026-12-19T00:00:00Z");
  struct Exam {
    int hours;
    std::optional<std::int64_t> cervix;
  };
  // On the usual partograph the alert line climbs 1 cm an hour from 4 cm, and the action line runs
  // four hours behind it. In the second run 7 cm is due at hour 3 and she is at 5, so she is
  // behind the first line but not yet the second.
  const std::vector<std::vector<Exam>> runs = {
      {{0, 4}, {2, 6}, {4, 8}},               // on course
      {{0, 4}, {3, 5}, {6, 9}},               // behind the alert line
      {{0, 2}, {4, 5}, {10, 6}, {12, 7}},     // behind both
      {{0, 5}, {1, std::nullopt}, {9, 7}},    // an entry without a cervix
  };
  for (const auto& run : runs) {
    std::vector<PartographEntry> entries;
    std::vector<PartographPoint> points;
    for (const Exam& x : run) {
      PartographEntry e;
      e.at = formatTime(t0 + std::chrono::hours(x.hours));
      e.cervixCm = x.cervix;
      points.push_back({parseTime(e.at), x.cervix});
      // The points grow by one on each pass, so the flags of an entry are worked out from it and
      // the entries before it, with no knowledge of later ones.
      const PartographLines stored = partographLines(points);  // as the recording machine worked it out
      e.alertCrossed = stored.alertCrossed;
      e.actionCrossed = stored.actionCrossed;
      entries.push_back(e);
    }
    // Compared with the last entry alone, since that one was worked out from the whole run.
    EXPECT_EQ(labourState(entries), (LabourState{entries.back().alertCrossed, entries.back().actionCrossed}))
        << run.size();
  }
  // An earlier examination from another machine, after a later one: the
  // later one's flags were worked out without it.
  PartographEntry here;
  here.at = formatTime(t0 + std::chrono::hours(10));
  here.cervixCm = 5;
  PartographEntry foreign;
  foreign.at = formatTime(t0);
  foreign.cervixCm = 4;
  // Neither entry carries a flag, so the state has to come from the two readings together: from 4
  // cm to 5 cm in ten hours is past both lines.
  EXPECT_EQ(labourState({foreign, here}), (LabourState{true, true}));
  // A time that cannot be read must not throw. The 4 cm reading then has no place in time, and the
  // 5 cm reading alone crosses no line.
  foreign.at = "not a time";
  EXPECT_EQ(labourState({foreign, here}), LabourState{});
}

// --- Over a real engine ---

class MaternityScreensTest : public test::MaternityTest {
 protected:
  // The women are registered as member 4 before the midwife signs in, and she stays signed in for
  // the test itself. Today is taken once from the model, so the dates a test works out share one
  // day.
  void SetUp() override {
    test::MaternityTest::SetUp();
    host = openHost();
    receiveDemoFacility(*host);
    signIn(*host, 4);
    ada = registered(*host, "Okafor", "Ada", "1995-02-01");
    bisi = registered(*host, "Adeyemi", "Bisi", "1996-03-01");
    chioma = registered(*host, "Eze", "Chioma", "1994-04-01");
    signInAsMidwife(*host);
    model = std::make_unique<EngineMaternityModel>(*host);
    shell = std::make_unique<EngineShellModel>(*host);
    today = model->today();
  }
  // The order matters: the screens hold references to the shell and the model, and both of those
  // were built on the host. Popups are closed and the loop settled first, while everything they
  // may refer to is still alive.
  void TearDown() override {
    PopupDialog::closeAll();
    settle();
    screen.reset();
    record.reset();
    shell.reset();
    model.reset();
    host.reset();
    test::MaternityTest::TearDown();
  }
  // Books a woman whose last period began that many days ago and returns the new pregnancy's id.
  // 270 days are 38 weeks and 4 days, which the tests use for a woman near her time. A refusal is
  // thrown and fails the test.
  std::string bookFor(const std::string& woman, int daysPregnant, std::vector<std::string> risks = {}) {
    return model
        ->book(woman, PregnancyBooking{.lmp = test::MaternityTest::daysBefore(today, daysPregnant), .risks = std::move(risks)})
        .pregnancyId;
  }
  // Runs SQL past the model, for rows the model would not write itself. An empty second value
  // means the statement has one placeholder, so an empty text cannot be bound there. A screen
  // already open is told afterwards, through notifyListeners() or reload().
  void exec(const std::string& sql, const std::string& a, const std::string& b = {}) {
    Statement s = host->services().database->prepare(sql);
    if (b.empty()) {
      s.bindAll(a).run();
    } else {
      s.bindAll(a, b).run();
    }
  }
  MaternityScreen& openScreen(int width = 1280) {
    // The callback keeps the id that the screen asks to open, so a test can read it from opened
    // without a second screen being built.
    screen = std::make_unique<MaternityScreen>(*shell, *model, [this](const std::string& id) { opened = id; });
    applyTheme(screen.get());
    screen->resize(width, 1000);
    screen->show();
    settle();
    return *screen;
  }
  PregnancyScreen& openRecord(const std::string& id, int width = 1280) {
    // Assigning here destroys the record screen opened before, so a reference from an earlier call
    // must not be used after this one. The callback keeps the patient id that the screen asks to
    // open.
    record = std::make_unique<PregnancyScreen>(*shell, *model, id, [this](const std::string& p) { patient = p; });
    applyTheme(record.get());
    record->resize(width, 1000);
    record->show();
    settle();
    return *record;
  }
  template <class W = QWidget>
  static W* part(QWidget* in, const std::string& key) {
    // Several widgets can share a name, and the first that is not hidden within the given parent
    // is taken. The parent itself is not searched, and the answer is null when nothing fits.
    for (W* w : in->findChildren<W*>(qs(key))) {
      if (w->isVisibleTo(in)) return w;
    }
    return nullptr;
  }
  static bool shown(QWidget* in, const std::string& key) { return part(in, key) != nullptr; }
  static QString textOf(QWidget* in, const std::string& key) {
    auto* l = part<QLabel>(in, key);
    // A missing label gives a text that names its key, so a failed comparison says which widget
    // was absent instead of crashing.
    return l ? l->text() : QString("<none: %1>").arg(qs(key));
  }
  static QStringList pillsIn(QWidget* w) {
    QStringList out;
    if (!w) return out;
    QList<Pill*> pills = w->findChildren<Pill*>();
    // findChildren leaves out the widget it is called on, so a key that names the pill itself,
    // such as the status, needs this extra step. A null widget gives an empty list above.
    if (auto* self = qobject_cast<Pill*>(w)) pills.prepend(self);
    for (Pill* p : pills) {
      for (QLabel* l : p->findChildren<QLabel*>()) {
        if (!l->text().isEmpty()) out << l->text();
      }
    }
    return out;
  }
  // What a person sees at each width, as "<name>-<width>.png".
  static void shootAtWidths(QWidget& w, const std::string& name) {
    for (const int width : {1280, 1000, 640}) {
      w.resize(width, 1000);
      settle();
      test::saveScreenshot(w, qs(name + "-" + std::to_string(width)));
    }
    // The usual size is put back, so checks after the pictures run at 1280 pixels, even for a
    // record that was opened narrower.
    w.resize(1280, 1000);
    settle();
  }
  static QString snack(QWidget* in) {
    // No bar on show gives an empty text, which the tests can compare like any other.
    Snackbar* bar = Snackbar::current(in);
    return bar ? bar->text() : QString();
  }
  // Declared in the order they depend on one another, so that destruction in reverse would also
  // take the screens before the models and the host last.
  std::unique_ptr<EngineHost> host;
  std::unique_ptr<EngineMaternityModel> model;
  std::unique_ptr<EngineShellModel> shell;
  std::unique_ptr<MaternityScreen> screen;
  std::unique_ptr<PregnancyScreen> record;
  std::string ada, bisi, chioma, today, opened, patient;
};

TEST_F(MaternityScreensTest, TheWorklistsTheirCountsFiguresAndOrder) {
  // The risks are given out of order on purpose: the pills below come out as Anaemia, Diabetes and
  // HIV, not in the order of booking.
  const std::string adaP = bookFor(ada, 100, {"previous_caesarean", "diabetes", "hypertension", "anaemia", "hiv"});
  const std::string bisiP = bookFor(bisi, 150, {"diabetes", "anaemia", "hiv"});
  const std::string chiomaP = bookFor(chioma, 270);
  // Bisi missed hers: more than a week past the next contact.
  exec("UPDATE pregnancies SET next_contact_on = ? WHERE pregnancy_id = ?", test::MaternityTest::daysBefore(today, 10),
       bisiP);
  // An examination puts Chioma on the labour list, yet she stays on the clinic list too: the
  // counts below are 3 and 1 for three women.
  model->recordPartograph(chiomaP, PartographExamination{.cervixCm = 5, .fetalHeartRate = 140});

  MaternityScreen& s = openScreen();
  ASSERT_FALSE(s.loading());
  ASSERT_EQ(s.clinic().size(), 3u);
  EXPECT_EQ(s.clinic().front().pregnancy.pregnancyId, bisiP);  // the missed contact first
  EXPECT_EQ(s.labour().size(), 1u);
  auto* tabs = part<SegmentedControl>(&s, "maternity.tabs");
  ASSERT_NE(tabs, nullptr);
  EXPECT_EQ(tabs->button("clinic")->text(), "Antenatal clinic (3)");
  EXPECT_EQ(tabs->button("labour")->text(), "Labour (1)");
  EXPECT_EQ(tabs->button("postnatal")->text(), "Postnatal (0)");
  EXPECT_TRUE(shown(&s, "maternity.defaulter." + bisiP));
  EXPECT_FALSE(shown(&s, "maternity.defaulter." + adaP));
  // Five risks: three pills and the count of the rest; three: no count.
  EXPECT_EQ(pillsIn(part(&s, "maternity.clinic." + adaP)),
            (QStringList{"Anaemia", "Diabetes", "HIV", "2 more"}));
  // The missed contact has a pill of its own beside the three risks and does not push one of them
  // into a count.
  EXPECT_EQ(pillsIn(part(&s, "maternity.clinic." + bisiP)), (QStringList{"Anaemia", "Diabetes", "HIV", "Missed contact"}));
  const auto figure = [&](const char* key) { return part<FigureCard>(&s, key); };
  ASSERT_NE(figure("maternity.figure.booked"), nullptr);
  shootAtWidths(s, "maternity-clinic");

  // Tabs and figures change the panel and never reload.
  const int reloads = s.reloads();
  tabs->button("labour")->click();
  settle();
  EXPECT_EQ(s.tab(), MaternityTab::labour);
  EXPECT_TRUE(shown(&s, "maternity.labour." + chiomaP));
  EXPECT_EQ(pillsIn(part(&s, "maternity.labour." + chiomaP)), QStringList{"On course"});
  EXPECT_TRUE(textOf(&s, "maternity.labour." + chiomaP + ".line").contains("cervix 5 cm · fetal heart 140 · examined "));
  QTest::mouseClick(figure("maternity.figure.postnatal"), Qt::LeftButton);
  settle();
  EXPECT_EQ(s.tab(), MaternityTab::postnatal);
  EXPECT_TRUE(shown(&s, "maternity.postnatal.none"));
  EXPECT_EQ(s.reloads(), reloads);

  // Ten notices in one turn: one reload.
  for (int i = 0; i < 10; ++i) host->notifyListeners();
  settle();
  EXPECT_EQ(s.reloads(), reloads + 1);

  // A tap opens the record; the timer and the listener run only while shown.
  QTest::mouseClick(figure("maternity.figure.booked"), Qt::LeftButton);
  settle();
  // A click without a position lands in the middle of the widget; this one is placed near the
  // corner of the row.
  QTest::mouseClick(part(&s, "maternity.clinic." + adaP), Qt::LeftButton, {}, QPoint(5, 5));
  settle();
  EXPECT_EQ(opened, adaP);
  ASSERT_TRUE(s.timer()->isActive());
  EXPECT_EQ(s.timer()->interval(), MaternityScreen::kReloadMs);
  s.hide();
  EXPECT_FALSE(s.timer()->isActive());
  // A notice while the screen is hidden must leave the count where the ten notices put it, at one
  // more than the base.
  host->notifyListeners();
  settle();
  EXPECT_EQ(s.reloads(), reloads + 1);
}

// "On course" only while no line is crossed and the latest fetal heart
// heard is within 110 to 160.
TEST(MaternityLines, AFetalHeartOutsideItsBandIsAWarning) {
  const Instant t0 = parseTime("2026-12-19T00:00:00Z");
  struct Exam {
    int hours;
    std::optional<std::int64_t> cervix;
    std::optional<std::int64_t> heart;
  };
  struct Case {
    std::vector<Exam> exams;
    std::string text;
  };
  // Both ends of the band are normal, so 110 and 160 pass while 109 and 161 warn. When a line is
  // crossed as well, the two are joined in one text. Past the action line, the alert line is not
  // mentioned any more.
  const std::vector<Case> cases = {
      {{{0, 5, 150}}, "On course"},
      {{{0, 5, 110}, {1, 6, 160}}, "On course"},
      {{{0, 5, 109}}, "Fetal heart 109 bpm"},
      {{{0, 5, 161}}, "Fetal heart 161 bpm"},
      {{{0, 5, 100}, {1, 6, 140}}, "On course"},                // heard again, normal
      {{{0, 5, 100}, {1, 6, std::nullopt}}, "Fetal heart 100 bpm"},  // not heard since
      {{{1, 6, 140}, {0, 5, 100}}, "On course"},                // the later one counts, whatever the order
      {{{0, 4, 140}, {3, 5, 100}}, "Past the alert line · fetal heart 100 bpm"},
      {{{0, 2, 140}, {4, 5, 140}, {10, 6, 140}, {12, 7, 140}}, "Past the action line"},
  };
  for (const Case& c : cases) {
    std::vector<PartographEntry> entries;
    for (const Exam& x : c.exams) {
      PartographEntry e;
      e.at = formatTime(t0 + std::chrono::hours(x.hours));
      e.cervixCm = x.cervix;
      e.fetalHeartRate = x.heart;
      entries.push_back(e);
    }
    // The entries go in as listed, not sorted, so the case with hour 1 before hour 0 shows that
    // the state goes by time and not by position.
    const LabourState state = labourState(entries);
    EXPECT_EQ(labourText(state), c.text);
    EXPECT_EQ(state.onCourse(), c.text == "On course") << c.text;
  }
}

TEST_F(MaternityScreensTest, ASlowFetalHeartWarnsOnTheLabourListAndTheRecord) {
  const std::string p = bookFor(chioma, 270);
  // Her 5 cm crosses no line, so the rate of 100, under the lower limit of 110, is the one reason
  // for the warning.
  model->recordPartograph(p, PartographExamination{.cervixCm = 5, .fetalHeartRate = 100});
  MaternityScreen& s = openScreen();
  s.setTab(MaternityTab::labour);
  settle();
  ASSERT_TRUE(shown(&s, "maternity.labour." + p)) << s.labour().size();
  EXPECT_EQ(pillsIn(part(&s, "maternity.labour." + p)), QStringList{"Fetal heart 100 bpm"});

  PregnancyScreen& r = openRecord(p);
  ASSERT_FALSE(r.loading());
  EXPECT_TRUE(shown(&r, "pregnancy.fetalHeart"));
  EXPECT_FALSE(shown(&r, "pregnancy.onCourse"));
  EXPECT_EQ(textOf(&r, "pregnancy.fetalHeartLine"),
            "The fetal heart is 100 bpm, outside 110 to 160. Listen again and call the doctor.");

  // Delivered, the record keeps what the last examination found and no longer
  // calls anyone to her.
  model->deliver(p, DeliveryRecord{.mode = "svd", .babies = {Baby{.sex = "female", .weightG = 3000, .outcome = "live"}},
                                   .perineum = "intact"});
  // The first record screen is destroyed by this call, so the checks from here on use the new
  // reference.
  PregnancyScreen& after = openRecord(p);
  ASSERT_FALSE(after.loading());
  EXPECT_TRUE(shown(&after, "pregnancy.fetalHeart"));
  EXPECT_FALSE(shown(&after, "pregnancy.fetalHeartLine"));
}

TEST_F(MaternityScreensTest, AnEarlierExaminationArrivingLateCountsOnTheRecordAndInTheFigure) {
  const std::string p = bookFor(chioma, 270);
  model->recordPartograph(p, PartographExamination{.cervixCm = 5, .fetalHeartRate = 150});
  // This is the single entry so far. Its own time is kept, because the late examination is placed
  // ten hours before it.
  const PartographEntry here = model->partographOf(p).front();
  ASSERT_FALSE(here.alertCrossed);

  // In order: the state the flags give.
  MaternityScreen& s = openScreen();
  s.setTab(MaternityTab::labour);
  settle();
  ASSERT_FALSE(s.loading());
  ASSERT_TRUE(shown(&s, "maternity.labour." + p)) << s.labour().size();
  EXPECT_EQ(s.labourOf(p), LabourState{});
  EXPECT_EQ(pillsIn(part(&s, "maternity.labour." + p)), QStringList{"On course"});

  // Another machine's examination ten hours earlier, at 4 cm.
  exec("INSERT INTO partograph_entries (entry_id, pregnancy_id, patient_id, at, cervix_cm, fetal_heart_rate, "
       "alert_crossed, action_crossed, recorded_by) SELECT 'E-FOREIGN', pregnancy_id, patient_id, ?, 4, 100, 0, 0, "
       "'U-ELSEWHERE' FROM pregnancies WHERE pregnancy_id = ?",
       formatTime(parseTime(here.at) - std::chrono::hours(10)), p);
  // The insert went past the model, so the open screen learns of it from this notice. The new
  // row's own flags are 0, and the change of state can come only from working out both entries
  // together.
  host->notifyListeners();
  settle();
  // The late row has a heart rate of 100, but it is the older one; the 150 heard later counts, so
  // the state carries the two lines and no heart warning.
  EXPECT_EQ(s.labourOf(p), (LabourState{true, true}));
  EXPECT_EQ(pillsIn(part(&s, "maternity.labour." + p)), QStringList{"Past the action line"});
  bool found = false;
  // The caption is looked for among the card's labels by its text, and a card without it leaves
  // found false.
  for (QLabel* l : part<FigureCard>(&s, "maternity.figure.labour")->findChildren<QLabel*>()) {
    found = found || l->text() == "In labour, 1 past a line";
  }
  EXPECT_TRUE(found);
  shootAtWidths(s, "maternity-labour");

  PregnancyScreen& r = openRecord(p);
  ASSERT_FALSE(r.loading());
  EXPECT_TRUE(shown(&r, "pregnancy.action"));
  EXPECT_EQ(textOf(&r, "pregnancy.actionLine"), "Labour has crossed the action line. A doctor decides what is done now.");
  ASSERT_NE(r.chart(), nullptr);
  EXPECT_EQ(r.chart()->entries()->size(), 2u);
  // A redraw hands the chart the list it holds; a reload a new one.
  const std::uint64_t painted = r.chart()->generation();
  // refresh() draws again from what the screen already holds, so the chart keeps its list and its
  // generation. The notice further down makes the screen read again, and the generation goes up by
  // one.
  r.refresh();
  settle();
  EXPECT_EQ(r.chart()->generation(), painted);
  EXPECT_TRUE(r.chart()->isVisible());
  host->notifyListeners();
  settle();
  EXPECT_EQ(r.chart()->generation(), painted + 1);
  EXPECT_TRUE(part<QPushButton>(&r, "pregnancy.partograph")->text() == "Examination in labour");
  // Newest first; BP only with both.
  const QString newest = textOf(&r, "pregnancy.entry." + here.entryId);
  EXPECT_TRUE(newest.contains("cervix 5 cm · fetal heart 150")) << newest.toStdString();
  shootAtWidths(r, "pregnancy-past-the-action-line");
}

TEST_F(MaternityScreensTest, BookingEndsWithTheNoPriceNoticeAndOpensTheNewRecord) {
  // No package priced on her scheme.
  host->services().database->prepare("DELETE FROM tariffs").run();
  MaternityScreen& s = openScreen(1000);
  EXPECT_TRUE(shown(&s, "maternity.clinic.none"));
  s.book();
  settle();
  BookDialog* d = nullptr;
  // Takes a dialog that is visible, since one that has been closed may still be a child of the
  // screen.
  for (BookDialog* b : s.findChildren<BookDialog*>()) d = b->isVisible() ? b : d;
  ASSERT_NE(d, nullptr);
  d->picker()->searchBox()->setText("Okafor");
  // The search answers later, through the event loop, so the test waits up to ten seconds for
  // results before it looks for Ada's button.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !d->picker()->results().empty(); }, 10000));
  auto* found = d->findChild<QPushButton*>(qs("book.found." + ada));
  ASSERT_NE(found, nullptr);
  found->click();
  settle();
  part<QLineEdit>(d, "book.lmp")->setText(qs(test::MaternityTest::daysBefore(today, 90)));
  // Taken just before confirming, so that a higher count later shows that the booking itself made
  // the worklist read again.
  const int reloads = s.reloads();
  part<QPushButton>(d, "book.confirm")->click();
  // The new id arrives through the callback given to the screen, so a filled opened means that the
  // booking went through and its record was asked for.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.empty(); }, 10000));
  EXPECT_GT(s.reloads(), reloads);
  const std::optional<PregnancyItem> item = model->pregnancy(opened);
  ASSERT_TRUE(item);
  EXPECT_EQ(snack(&s).toStdString(), ("Booked; due " + formatDateOnly(item->pregnancy.edd) +
                         ". The antenatal package has no price on her scheme, so nothing was charged."));
  EXPECT_EQ(s.clinic().size(), 1u);
}

TEST_F(MaternityScreensTest, TheRecordByStatusWithItsActionsNoticesAndBabies) {
  const std::string p = bookFor(ada, 270, {"diabetes"});
  model->recordContact(p, AntenatalContactForm{.weightG = 62500, .systolic = 110, .diastolic = 70});
  PregnancyScreen& r = openRecord(p);
  ASSERT_FALSE(r.loading());
  EXPECT_EQ(pillsIn(part(&r, "pregnancy.status")), QStringList{"Expecting"});
  for (const char* key : {"pregnancy.contact", "pregnancy.partograph", "pregnancy.deliver", "pregnancy.close"}) {
    EXPECT_TRUE(shown(&r, key)) << key;
  }
  EXPECT_FALSE(shown(&r, "pregnancy.postnatalContact"));
  EXPECT_EQ(part<QPushButton>(&r, "pregnancy.partograph")->text(), "Start the partograph");
  EXPECT_FALSE(shown(&r, "pregnancy.partograph.panel"));
  EXPECT_TRUE(shown(&r, "pregnancy.next"));
  // The key of a contact's row contains its id, which the database knows and the test has to ask
  // for.
  const std::string contact = model->contactsOf(p).front().contactId;
  // Twenty is a count of bytes: the middle dot takes two in UTF-8 and the other 18 characters one
  // each. What follows the weight on the line is not compared.
  EXPECT_EQ(textOf(&r, "pregnancy.contact." + contact + ".findings").toStdString().substr(0, 20),
            "BP 110/70 · 62.5 kg");
  shootAtWidths(r, "pregnancy-open");

  // The delivery from its button: twins, one born alive and registered.
  part<QPushButton>(&r, "pregnancy.deliver")->click();
  settle();
  DeliveryDialog* d = nullptr;
  // The visible dialog is chosen in the same way as for a booking.
  for (DeliveryDialog* x : r.findChildren<DeliveryDialog*>()) d = x->isVisible() ? x : d;
  ASSERT_NE(d, nullptr);
  part<QPushButton>(d, "deliver.addBaby")->click();
  settle();
  // Chooses by the label a person reads. For a label that is not in the list findText gives -1,
  // which clears the choice, so a renamed label shows up as a delivery that cannot be confirmed or
  // comes out wrong.
  auto pick = [&](const std::string& key, const QString& label) {
    auto* c = part<QComboBox>(d, key);
    c->setCurrentIndex(c->findText(label));
  };
  pick("deliver.mode", "Normal delivery");
  pick("deliver.perineum", "First-degree tear");
  part<QLineEdit>(d, "deliver.bloodLoss")->setText("300");
  part<QLineEdit>(d, "deliver.baby.0.weight")->setText("2100");
  // The second score is left empty on purpose, for the dash in the baby's line below.
  part<QLineEdit>(d, "deliver.baby.0.apgar1")->setText("8");
  pick("deliver.baby.0.sex", "Male");
  part<QLineEdit>(d, "deliver.baby.1.weight")->setText("1900");
  pick("deliver.baby.1.outcome", "Fresh stillbirth");
  settle();
  part<QPushButton>(d, "deliver.confirm")->click();
  // The write and the reload that follows it take time, so the test waits until the screen itself
  // holds the new status before it reads any text.
  ASSERT_TRUE(QTest::qWaitFor([&] { return r.pregnancy() && r.pregnancy()->pregnancy.status == "delivered"; }, 10000));
  settle();
  EXPECT_EQ(snack(&r).toStdString(), "Delivery recorded. The baby now has a patient record.");  // charged
  EXPECT_EQ(pillsIn(part(&r, "pregnancy.status")), QStringList{"Delivered"});
  // The keys count babies from 0 and the titles from 1. The number appears because there are two
  // of them; a single baby is titled without one.
  EXPECT_EQ(textOf(&r, "pregnancy.baby.0.title"), "Baby 1: male, 2100 g");
  EXPECT_EQ(textOf(&r, "pregnancy.baby.0.line"), "Born alive · Apgar 8 and -");
  EXPECT_EQ(textOf(&r, "pregnancy.baby.1.line"), "Fresh stillbirth");
  EXPECT_TRUE(shown(&r, "pregnancy.baby.0.open"));
  // The stillborn twin was given no patient record, so there is nothing for a button to open.
  EXPECT_FALSE(shown(&r, "pregnancy.baby.1.open"));
  EXPECT_EQ(textOf(&r, "pregnancy.thirdStage"), "blood loss 300 ml · perineum: first-degree tear · placenta complete");
  EXPECT_TRUE(shown(&r, "pregnancy.postnatal.none"));
  EXPECT_FALSE(shown(&r, "pregnancy.contact"));
  EXPECT_TRUE(shown(&r, "pregnancy.postnatalContact"));
  EXPECT_TRUE(shown(&r, "pregnancy.close"));
  part<QPushButton>(&r, "pregnancy.baby.0.open")->click();
  // The id is read from the stored delivery. If there were none, the comparison would be with an
  // empty text and would fail, not crash.
  EXPECT_EQ(patient, model->deliveryOf(p) ? *babyIdsFrom(model->deliveryOf(p)->babies).front() : "");
  shootAtWidths(r, "pregnancy-delivered");

  // Closed as transferred: no next contact, no actions; who closed it and
  // the note typed show.
  model->close(p, "transferred", "Referred to the teaching hospital for the baby's surgery");
  // The close was made through the model, which tells no listener of its own writes, so the notice
  // is what makes the open record read again.
  host->notifyListeners();
  settle();
  EXPECT_EQ(pillsIn(part(&r, "pregnancy.status")), QStringList{"Closed: Transferred to another hospital"});
  EXPECT_TRUE(textOf(&r, "pregnancy.closed").endsWith(" by " + qs(model->staffNames().at(host->session()->userId()))))
      << textOf(&r, "pregnancy.closed").toStdString();
  EXPECT_EQ(textOf(&r, "pregnancy.closeNote"), "Closing note: Referred to the teaching hospital for the baby's surgery");
  EXPECT_FALSE(shown(&r, "pregnancy.next"));
  // The panel is still there for a closed pregnancy, but it holds no button.
  EXPECT_TRUE(part(&r, "pregnancy.actions")->findChildren<QPushButton*>().isEmpty());
  // A reason outside the known ones must still give a status that can be read, so the pill falls
  // back to the plain word instead of showing the stored code.
  exec("UPDATE pregnancies SET close_reason = ? WHERE pregnancy_id = ?", "moved_away", p);
  host->notifyListeners();
  settle();
  EXPECT_EQ(pillsIn(part(&r, "pregnancy.status")), QStringList{"Closed: closed"});
  shootAtWidths(r, "pregnancy-closed");
}

// In a 640 pixel window the shell leaves the record 572 pixels: a long name gives way, and the
// status reads whole, open and closed alike.
TEST_F(MaternityScreensTest, TheStatusReadsWholeBesideALongNameAt640) {
  const std::string woman = registered(*host, "Oluwaseun-Adeyemi", "Chiamaka Adaezeobi Ifeoma", "1993-05-09");
  const std::string p = bookFor(woman, 200);
  // Both states use the same pregnancy, open first, because closing it is what leads to the
  // second.
  for (const auto& [close, status] :
       {std::pair{false, "Expecting"}, std::pair{true, "Closed: Transferred to another hospital"}}) {
    if (close) model->close(p, "transferred", std::nullopt);
    PregnancyScreen& r = openRecord(p, 572);
    auto* pill = part(&r, "pregnancy.status");
    ASSERT_NE(pill, nullptr) << status;
    auto* text = pill->findChild<ElidedLabel*>("pill.text");
    ASSERT_NE(text, nullptr) << status;
    EXPECT_EQ(text->fullText(), status);
    // The label keeps the full text even when it shows a shortened one, so the shown text is
    // compared too: equal means that nothing was cut from the status.
    EXPECT_EQ(text->shownText(), status);
    EXPECT_LE(r.findChild<QScrollArea*>()->widget()->width(), 572) << status;  // no sideways scroll
    auto* name = part<QPushButton>(&r, "pregnancy.patient");
    ASSERT_NE(name, nullptr) << status;
    // The button may shorten the name to make room for the pill, so the test asks only that it
    // still begins with the surname.
    EXPECT_TRUE(name->text().startsWith("Oluwaseun")) << name->text().toStdString();
    shootAtWidths(r, close ? "pregnancy-long-name-closed" : "pregnancy-long-name-open");
  }
}

TEST_F(MaternityScreensTest, ThePermissionDecidesTheScreenAndTheActionsNotTheRecord) {
  const std::string p = bookFor(ada, 200);
  // The booking above was made as the midwife; from here the person signed in lacks the permission
  // that the maternity screen asks for.
  signIn(*host, 3);  // the cashier
  MaternityScreen& s = openScreen();
  EXPECT_NE(s.findChild<PermissionRefused*>(), nullptr);
  EXPECT_FALSE(shown(&s, "maternity.book"));
  EXPECT_GT(s.reloads(), 0);  // the reloads still run
  // The record opens for the cashier too, with its header but without the actions.
  PregnancyScreen& r = openRecord(p);
  EXPECT_TRUE(shown(&r, "pregnancy.header"));
  EXPECT_FALSE(shown(&r, "pregnancy.actions"));

  // A role of every wards key offers every action of an open record.
  cloud_->authorEvent("role.upserted", "role", "R-WARDS",
                      {{"role_id", "R-WARDS"}, {"name", "Ward sister"}, {"permissions", Json::array({"wards.*"})},
                       {"is_system", false}});
  // The member's name and email are sent again unchanged with the new role, so the event carries
  // the person whole.
  const auto members = cloud_->demoMembers();
  cloud_->authorEvent("staff.user_upserted", "staff", members.at(3).userId,
                      {{"user_id", members.at(3).userId}, {"name", members.at(3).name}, {"email", members.at(3).email},
                       {"status", "active"}, {"role_ids", {"R-WARDS"}}});
  receiveDemoFacility(*host);
  // Signed in once more as the same member, now with the role that the facility's data has just
  // brought.
  signIn(*host, 3);
  // refresh() does not read the pregnancy again, so buttons that appear now show that the
  // permission is looked up at drawing time and not kept from when the record was opened.
  r.refresh();
  settle();
  for (const char* key : {"pregnancy.contact", "pregnancy.partograph", "pregnancy.deliver", "pregnancy.close"}) {
    EXPECT_TRUE(shown(&r, key)) << key;
  }
}

TEST_F(MaternityScreensTest, AReloadThatFailsOrAnswersLateChangesNothingOnShow) {
  // Not on this machine: the sentence on the first load.
  PregnancyScreen& missing = openRecord("PG-NOWHERE");
  // A pregnancy that is not found must end the loading as well, or the screen would wait for ever
  // instead of showing the sentence.
  EXPECT_FALSE(missing.loading());
  EXPECT_EQ(textOf(&missing, "pregnancy.none"), "That pregnancy is not on this machine yet. Sync, then try again.");

  const std::string p = bookFor(ada, 270);
  model->deliver(p, DeliveryRecord{.mode = "svd", .babies = {Baby{.sex = "female", .weightG = 3000, .outcome = "live"}},
                                   .perineum = "intact"});
  PregnancyScreen& r = openRecord(p);
  // The good delivery has to be on show before its row is spoiled, since the last check is that it
  // stays there.
  ASSERT_TRUE(r.pregnancy());
  EXPECT_EQ(textOf(&r, "pregnancy.baby.0.title"), "The baby: female, 3000 g");
  // Another machine's babies that do not read: the guarded message, loading ended, the record kept.
  exec("UPDATE deliveries SET babies = ? WHERE pregnancy_id = ?", "[{\"sex\": 1}]", p);
  // The stored sex is now a number where a text is expected, so reading the delivery fails in the
  // middle of a reload.
  r.reload();
  settle();
  EXPECT_FALSE(r.loading());
  EXPECT_FALSE(snack(&r).isEmpty());
  // Still the text of the first load: a failed reload leaves what was on show and adds a message,
  // so the midwife does not lose the record she is reading.
  EXPECT_EQ(textOf(&r, "pregnancy.baby.0.title"), "The baby: female, 3000 g");
}

}  // namespace
}  // namespace morvanta
