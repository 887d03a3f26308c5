#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <stdexcept>

#include "features/maternity/maternity_dialogs.h"
#include "support/form_checks.h"
#include "support/maternity_fixture.h"
#include "support/plain_widgets.h"
#include "theming/theme.h"
#include "widgets/kit.h"
#include "widgets/patient_picker.h"

namespace morvanta {
namespace {

// The demo facility with the nurse signed in as a midwife, and women
// registered by the records clerk.
class MaternityDialogsTest : public test::MaternityTest {
 protected:
  void SetUp() override {
    test::MaternityTest::SetUp();
    host = openHost();
    receiveDemoFacility(*host);
    signIn(*host, 4);
    ada = registered(*host, "Okafor", "Ada");
    for (int i = 0; i < 10; ++i) registered(*host, "Adeyemi", "Bisi " + std::to_string(i));
    tunde = registeredMan(*host, "Adeyemi", "Tunde");
    registeredMan(*host, "Bello", "Musa");
    signInAsMidwife(*host);
    model = std::make_unique<EngineMaternityModel>(*host);
    parent = std::make_unique<QWidget>();
    applyTheme(parent.get());
    parent->resize(1000, 900);
  }
  void TearDown() override {
    PopupDialog::closeAll();
    settle();
    parent.reset();
    model.reset();
    host.reset();
    test::MaternityTest::TearDown();
  }
  static void settle() {
    for (int i = 0; i < 6; ++i) QCoreApplication::processEvents();
  }
  BookDialog* book(std::optional<std::string> patientId = std::nullopt, std::optional<std::string> name = std::nullopt) {
    booked.reset();
    answers = 0;
    BookDialog* d = showBookPregnancyDialog(parent.get(), *model, patientId, name, [this](const std::optional<Booked>& b) {
      booked = b;
      ++answers;
    });
    settle();
    return d;
  }
  // The one on show of that name: chips drawn afresh leave the old ones
  // hidden until they go, and the picker keeps a "Change" of its own.
  template <class W = QWidget>
  static W* part(QWidget* in, const std::string& key) {
    for (W* w : in->findChildren<W*>(qs(key))) {
      if (w->isVisibleTo(in)) return w;
    }
    return in->findChild<W*>(qs(key));
  }
  static bool shown(QWidget* in, const std::string& key) {
    QWidget* w = part(in, key);
    return w && w->isVisibleTo(in);
  }
  static int foundRows(QWidget* in) {
    int n = 0;
    for (QPushButton* b : in->findChildren<QPushButton*>()) n += b->objectName().startsWith("book.found.") ? 1 : 0;
    return n;
  }
  static void type(QWidget* in, const std::string& key, const QString& text) {
    auto* f = part<QLineEdit>(in, key);
    ASSERT_NE(f, nullptr) << key;
    f->setText(text);
    settle();
  }
  static void pickEntry(QWidget* in, const std::string& key, const QString& label) {
    auto* c = part<QComboBox>(in, key);
    ASSERT_NE(c, nullptr) << key;
    c->setCurrentIndex(c->findText(label));
    settle();
  }
  static void mark(QWidget* in, const std::string& chipKey, bool on) {
    auto* c = part<Chip>(in, chipKey);
    ASSERT_NE(c, nullptr) << chipKey;
    c->setChecked(on);
    settle();
  }
  static void press(QWidget* in, const std::string& key) { part<QPushButton>(in, key)->click(); }
  void shoot(QWidget* dialog, const QString& name) { test::saveDialogAtWidths(*parent, *dialog, name, {1280, 1000, 640}); }

  std::unique_ptr<EngineHost> host;
  std::unique_ptr<EngineMaternityModel> model;
  std::unique_ptr<QWidget> parent;
  std::string ada, tunde;
  std::optional<Booked> booked;
  int answers = 0;
};

TEST_F(MaternityDialogsTest, TheSearchWaitsForTwoCharactersAndAPauseAndListsSixWomen) {
  BookDialog* d = book();
  ASSERT_NE(d->picker(), nullptr);
  QTimer* wait = d->picker()->findChild<QTimer*>(QString(), Qt::FindDirectChildrenOnly);
  ASSERT_NE(wait, nullptr);
  const auto waitRunsOut = [&] { return QTest::qWaitFor([&] { return !wait->isActive(); }, 10000); };
  EXPECT_EQ(part<QLineEdit>(d, "book.search")->placeholderText(), "Find the woman by name, hospital number or phone");

  type(d, "book.search", "A");
  ASSERT_TRUE(waitRunsOut());
  EXPECT_EQ(d->picker()->searches(), 0);
  EXPECT_EQ(foundRows(d), 0);
  EXPECT_FALSE(shown(d, "book.nowoman"));
  // Typed on at once, before the pause runs out even on a slow machine.
  part<QLineEdit>(d, "book.search")->setText("Ad");
  type(d, "book.search", "Adeyemi");
  ASSERT_TRUE(waitRunsOut());
  EXPECT_EQ(d->picker()->searches(), 1);  // one search, for the text as it ended
  EXPECT_EQ(foundRows(d), 6);             // of ten women
  EXPECT_EQ(part(d, "book.found." + tunde), nullptr);
  EXPECT_FALSE(shown(d, "book.nowoman"));
  shoot(d, "maternity-book-search");

  // Only a man matches.
  type(d, "book.search", "Bello");
  ASSERT_TRUE(waitRunsOut());
  EXPECT_EQ(foundRows(d), 0);
  EXPECT_TRUE(shown(d, "book.nowoman"));
  EXPECT_EQ(part<QLabel>(d, "book.nowoman")->text(),
            "No woman by that name on this machine. Register her at reception first.");

  // Picked, then "Change" brings back the text and the matches.
  type(d, "book.search", "Adeyemi");
  ASSERT_TRUE(waitRunsOut());
  QPushButton* first = nullptr;
  for (QPushButton* b : d->findChildren<QPushButton*>()) {
    if (!first && b->objectName().startsWith("book.found.")) first = b;
  }
  ASSERT_NE(first, nullptr);
  first->click();
  settle();
  EXPECT_TRUE(part<QLabel>(d, "book.patient")->text().startsWith("Adeyemi, Bisi"));
  EXPECT_TRUE(shown(d, "book.change"));
  EXPECT_FALSE(shown(d, "book.search"));
  press(d, "book.change");
  settle();
  EXPECT_EQ(d->patientId(), std::nullopt);
  EXPECT_EQ(part<QLineEdit>(d, "book.search")->text(), "Adeyemi");
  EXPECT_EQ(foundRows(d), 6);
  d->reject();
  settle();
  EXPECT_EQ(answers, 1);
  EXPECT_EQ(booked, std::nullopt);

  // Opened for a given woman: her name, no search and no "Change".
  BookDialog* hers = book(ada, "Okafor, Ada");
  EXPECT_EQ(part<QLabel>(hers, "book.patient")->text(), "Okafor, Ada");
  EXPECT_EQ(hers->picker(), nullptr);
  EXPECT_EQ(part(hers, "book.change"), nullptr);
}

TEST_F(MaternityDialogsTest, TheDueLineChecksAndRefusalThenOneBookingOfWhatWasRead) {
  // No woman: the dialog's own sentence, nothing sent, never busy.
  BookDialog* none = book();
  press(none, "book.confirm");
  EXPECT_EQ(test::errorLineOf(none), "Choose the woman.");
  EXPECT_FALSE(none->saving());
  none->reject();

  BookDialog* d = book(ada, "Okafor, Ada");
  const std::string today = model->today();
  // The due line only for a real date; the scan's wins over the period's.
  struct Due {
    QString lmp, scan;
    bool shows;
    std::string due;
  };
  const std::string lmp = test::MaternityTest::daysBefore(today, 70);
  const std::vector<Due> dues = {
      {"2024-01", "", false, ""},
      {"2026-02-30", "", false, ""},
      {qs(lmp), "", true, eddFromLmp(lmp)},
      {qs(lmp), "2027-01-15", true, "2027-01-15"},
  };
  for (const Due& c : dues) {
    type(d, "book.lmp", c.lmp);
    type(d, "book.scan", c.scan);
    ASSERT_EQ(shown(d, "book.edd"), c.shows) << c.lmp.toStdString();
    if (c.shows) {
      EXPECT_EQ(part<QLabel>(d, "book.edd")->text(),
                qs("Due " + formatDateOnly(c.due) + ", " + std::to_string(gestationWeeks(c.due, today)) +
                   " weeks today."));
    }
  }
  type(d, "book.scan", "");

  // Gravida as a decimal: the dialog's own check, nothing sent.
  type(d, "book.gravida", "1.5");
  press(d, "book.confirm");
  settle();
  EXPECT_EQ(test::errorLineOf(d), "Enter the gravida and para as numbers.");
  EXPECT_EQ(test::messageUnder(d, "book.gravida"), "A number.");
  EXPECT_FALSE(d->saving());
  EXPECT_TRUE(model->pregnanciesOf(ada).empty());

  // A refusal of the service: its sentence and its message under the period.
  type(d, "book.gravida", "2");
  type(d, "book.para", "1");
  type(d, "book.lmp", qs(test::MaternityTest::daysBefore(today, 400)));
  press(d, "book.confirm");
  EXPECT_FALSE(part<QPushButton>(d, "book.confirm")->isEnabled());  // busy once sent
  ASSERT_TRUE(QTest::qWaitFor([&] { return d->error() && d->error()->message != "Enter the gravida and para as numbers."; }, 10000));
  EXPECT_EQ(test::errorLineOf(d), qs(d->error()->message));
  EXPECT_EQ(test::messageUnder(d, "book.lmp"), "Check the date.");
  EXPECT_EQ(test::messageUnder(d, "book.gravida"), "");
  EXPECT_TRUE(part<QPushButton>(d, "book.confirm")->isEnabled());
  shoot(d, "maternity-book-refused");

  // "Other" shows its note; cleared, the note hides and is still sent.
  EXPECT_FALSE(shown(d, "book.riskNote"));
  mark(d, "book.risk.other", true);
  EXPECT_TRUE(shown(d, "book.riskNote"));
  type(d, "book.riskNote", "Fibroids");
  mark(d, "book.risk.other", false);
  EXPECT_FALSE(shown(d, "book.riskNote"));
  mark(d, "book.risk.previous_caesarean", true);

  // Abortions that are no number go as 0; two presses book once.
  type(d, "book.abortions", "x");
  type(d, "book.lmp", qs(lmp));
  press(d, "book.confirm");
  press(d, "book.confirm");
  ASSERT_TRUE(QTest::qWaitFor([&] { return answers > 0; }, 10000));
  settle();
  EXPECT_EQ(answers, 1);
  ASSERT_TRUE(booked);
  EXPECT_EQ(booked->edd, eddFromLmp(lmp));
  const std::vector<PregnancyItem> hers = model->pregnanciesOf(ada);
  ASSERT_EQ(hers.size(), 1u);
  EXPECT_EQ(hers.front().pregnancy.pregnancyId, booked->pregnancyId);
  EXPECT_EQ(hers.front().pregnancy.gravida, 2);
  EXPECT_EQ(hers.front().pregnancy.abortions, 0);
  EXPECT_EQ(hers.front().pregnancy.riskNote, "Fibroids");
}

TEST_F(MaternityDialogsTest, TheContactSuggestsFromTheReadingsAndRecordsThemAsRead) {
  const std::string today = model->today();
  const Booked b = model->book(ada, PregnancyBooking{.lmp = test::MaternityTest::daysBefore(today, 24 * 7)});
  const std::optional<PregnancyItem> item = model->pregnancy(b.pregnancyId);
  ASSERT_TRUE(item);
  bool recorded = false;
  int answers = 0;
  ContactDialog* d = showAntenatalContactDialog(parent.get(), *item, *model, [&](bool r) {
    recorded = r;
    ++answers;
  });
  settle();
  EXPECT_EQ(d->windowTitle(), qs("Antenatal contact, " + item->name));
  EXPECT_EQ(part<QLabel>(d, "contact.gestation")->text(), qs("24 weeks today; due " + formatDateOnly(b.edd) + "."));
  EXPECT_TRUE(part<QLineEdit>(d, "contact.next")->placeholderText().startsWith("Leave blank for "));

  EXPECT_FALSE(shown(d, "contact.suggested"));
  type(d, "contact.systolic", "150");
  // Raised pressure alone is not pre-eclampsia yet.
  EXPECT_EQ(part<QLabel>(d, "contact.suggested")->text(),
            "The readings suggest: Raised blood pressure. Confirm the ones that apply.");
  EXPECT_EQ(part<Chip>(d, "contact.risk.hypertension")->text(), "Raised blood pressure (suggested)");
  pickEntry(d, "contact.protein", "2+");
  ASSERT_TRUE(shown(d, "contact.suggested"));
  EXPECT_EQ(part<QLabel>(d, "contact.suggested")->text(), "The readings suggest: Pre-eclampsia. Confirm the ones that apply.");
  Chip* chip = part<Chip>(d, "contact.risk.pre_eclampsia");
  EXPECT_EQ(chip->text(), "Pre-eclampsia (suggested)");
  EXPECT_FALSE(chip->isChecked());  // nothing is marked for her
  EXPECT_TRUE(chip->styleSheet().contains("#d97706"));
  shoot(d, "maternity-contact-suggested");
  mark(d, "contact.risk.pre_eclampsia", true);
  chip = part<Chip>(d, "contact.risk.pre_eclampsia");
  EXPECT_FALSE(shown(d, "contact.suggested"));
  EXPECT_EQ(chip->text(), "Pre-eclampsia");
  EXPECT_TRUE(chip->styleSheet().contains("#d97706"));

  // Nothing is range-checked here: the service refuses, the dialog shows it.
  type(d, "contact.weight", "62.5");
  type(d, "contact.diastolic", "95");
  type(d, "contact.next", "2000-01-01");
  press(d, "contact.confirm");
  EXPECT_FALSE(part<QPushButton>(d, "contact.confirm")->isEnabled());
  ASSERT_TRUE(QTest::qWaitFor([&] { return d->error().has_value(); }, 10000));
  EXPECT_EQ(test::errorLineOf(d), "The next contact must be after today.");
  EXPECT_EQ(test::messageUnder(d, "contact.next"), "A later date.");
  EXPECT_TRUE(part<QPushButton>(d, "contact.confirm")->isEnabled());
  shoot(d, "maternity-contact-refused");

  type(d, "contact.next", "");
  press(d, "contact.confirm");
  ASSERT_TRUE(QTest::qWaitFor([&] { return answers > 0; }, 10000));
  EXPECT_TRUE(recorded);
  const std::vector<AntenatalContact> contacts = model->contactsOf(b.pregnancyId);
  ASSERT_EQ(contacts.size(), 1u);
  EXPECT_EQ(contacts.front().weightG, 62500);
  EXPECT_EQ(contacts.front().systolic, 150);
}

TEST(PatientPickerLookTest, AFailedSearchFindsNobodyOrKeepsTheMatchesAsTheLookSays) {
  for (const bool keep : {false, true}) {
    int calls = 0;
    PatientSummary ada;
    ada.patientId = "P-1";
    ada.surname = "Okafor";
    ada.otherNames = "Ada";
    PatientPicker picker(
        [&](const std::string&) -> std::vector<PatientSummary> {
          if (++calls > 1) throw std::runtime_error("the registry is busy");
          return {ada};
        },
        {}, std::nullopt, PatientPicker::Look{.prefix = "book", .minChars = 2, .keepOnFailure = keep});
    QTimer* wait = picker.findChild<QTimer*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(wait, nullptr);
    const auto waitRunsOut = [&] { return QTest::qWaitFor([&] { return !wait->isActive(); }, 10000); };
    picker.searchBox()->setText("Okafor");
    ASSERT_TRUE(waitRunsOut());
    ASSERT_EQ(picker.results().size(), 1u);
    picker.searchBox()->setText("Okafor A");
    ASSERT_TRUE(waitRunsOut());
    EXPECT_EQ(picker.results().size(), keep ? 1u : 0u) << keep;
  }
}

}  // namespace
}  // namespace morvanta
