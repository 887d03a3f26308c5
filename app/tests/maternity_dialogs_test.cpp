/*
 * Drives the maternity dialogs and the patient picker as a user would, typing, picking and
 * pressing by widget object name, then checks both what is on show and what the model stored. The
 * fixture opens a host, registers a few patients and builds one model that the dialogs write
 * through. A dialog hands its result to a callback that fills a variable in the test, and writes
 * finish later on the event loop, so tests press, look at the busy state, then wait for an error
 * or an answer. The two picker tests at the end need no host, because they pass in their own
 * search function.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <stdexcept>

#include "features/maternity/maternity_dialogs.h"
#include "core/json.h"
#include "maternity/maternity_rules.h"
#include "support/form_checks.h"
#include "support/maternity_fixture.h"
#include "support/plain_widgets.h"
#include "theming/theme.h"
#include "widgets/kit.h"
#include "widgets/patient_picker.h"
#include "widgets/when_row.h"

namespace morvanta {
namespace {

// The demo facility with the nurse signed in as a midwife, and women
// registered by the records clerk.
class MaternityDialogsTest : public test::MaternityTest {
 protected:
  // Patients are registered before the midwife signs in, and the model is built last over that
  // session. The names carry the search tests: ten women called Adeyemi are more than the six rows
  // shown, Tunde shares their surname but is a man, and Bello belongs to a man alone.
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
  // Popups are closed and their events run while the parent widget, model and host still exist,
  // because an open dialog can still answer and holds on to the model. The rest goes in the
  // reverse of the order SetUp built it.
  void TearDown() override {
    PopupDialog::closeAll();
    settle();
    parent.reset();
    model.reset();
    host.reset();
    test::MaternityTest::TearDown();
  }
  // Clears the last result and the count first, so a test that opens several dialogs in turn
  // counts the answers of the current one. The callback writes to fixture members, which are still
  // alive when TearDown closes a dialog left open.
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
    // isVisibleTo(in) asks whether the widget would show if the dialog did, so it doesn't depend
    // on the window being mapped on screen.
    for (W* w : in->findChildren<W*>(qs(key))) {
      if (w->isVisibleTo(in)) return w;
    }
    // With no visible match a hidden one is returned, so a test can still reach it; the result is
    // null when nothing bears the name at all.
    return in->findChild<W*>(qs(key));
  }
  // False both for a hidden widget and for one that doesn't exist. Where a test needs it to be
  // absent, it compares part() with nullptr instead.
  static bool shown(QWidget* in, const std::string& key) {
    QWidget* w = part(in, key);
    return w && w->isVisibleTo(in);
  }
  // Counts by name prefix because the rest of the name is the patient's id. Hidden rows count too,
  // so rows left over from an earlier search would show up in the number.
  static int foundRows(QWidget* in) {
    int n = 0;
    for (QPushButton* b : in->findChildren<QPushButton*>()) n += b->objectName().startsWith("book.found.") ? 1 : 0;
    return n;
  }
  // Replaces the whole text in one change instead of sending keys, then runs the events that
  // follow. The ASSERT leaves this helper alone: the calling test is marked failed but runs on.
  static void type(QWidget* in, const std::string& key, const QString& text) {
    auto* f = part<QLineEdit>(in, key);
    ASSERT_NE(f, nullptr) << key;
    f->setText(text);
    settle();
  }
  static void pickEntry(QWidget* in, const std::string& key, const QString& label) {
    auto* c = part<QComboBox>(in, key);
    ASSERT_NE(c, nullptr) << key;
    // findText() gives -1 for a label the list doesn't have, and setting index -1 clears the
    // choice, so a label must match the dialog's wording exactly.
    c->setCurrentIndex(c->findText(label));
    settle();
  }
  // Looks the chip up afresh on every call, since a Chip pointer kept from before may belong to
  // one that has been redrawn.
  static void mark(QWidget* in, const std::string& chipKey, bool on) {
    auto* c = part<Chip>(in, chipKey);
    ASSERT_NE(c, nullptr) << chipKey;
    c->setChecked(on);
    settle();
  }
  // click() runs the handlers before it returns and does nothing on a disabled button. There is no
  // settle() here on purpose of use: callers can check the busy state before the event loop
  // delivers the answer.
  static void press(QWidget* in, const std::string& key) { part<QPushButton>(in, key)->click(); }
  void shoot(QWidget* dialog, const QString& name) { test::saveDialogAtWidths(*parent, *dialog, name, {1280, 1000, 640}); }

  std::unique_ptr<EngineHost> host;
  std::unique_ptr<EngineMaternityModel> model;
  std::unique_ptr<QWidget> parent;
  std::string ada, tunde;
  // An empty booked can mean "closed without booking" or "not answered yet"; the count in answers
  // tells the two apart.
  std::optional<Booked> booked;
  int answers = 0;
};

TEST_F(MaternityDialogsTest, TheSearchWaitsForTwoCharactersAndAPauseAndListsSixWomen) {
  BookDialog* d = book();
  ASSERT_NE(d->picker(), nullptr);
  // An empty name matches any timer, and the direct-children option keeps out timers that belong
  // to widgets inside the picker.
  QTimer* wait = d->picker()->findChild<QTimer*>(QString(), Qt::FindDirectChildrenOnly);
  ASSERT_NE(wait, nullptr);
  // True at once if the timer isn't running, which also covers text too short to start it;
  // otherwise it runs events for up to ten seconds.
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
  // "Ad" is already long enough to search for, so a count of 2 here would mean the second text had
  // not replaced the first one's pause.
  EXPECT_EQ(d->picker()->searches(), 1);  // one search, for the text as it ended
  EXPECT_EQ(foundRows(d), 6);             // of ten women
  // Tunde matches the text as well, but with six rows on show the limit alone could have left him
  // out. The search for Bello below, where no woman competes, settles that men are not listed.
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
  QTest::mouseClick(first, Qt::LeftButton);
  settle();
  EXPECT_TRUE(part<QLabel>(d, "book.patient")->text().startsWith("Adeyemi, Bisi"));
  EXPECT_TRUE(shown(d, "book.change"));
  EXPECT_FALSE(shown(d, "book.search"));
  // The keyboard goes on to the date of the last period.
  EXPECT_EQ(d->focusWidget(), part(d, "book.lmp"));
  // The search timer is not waited for after this press: the old text and its six rows must be
  // back as soon as the pending events have run.
  press(d, "book.change");
  settle();
  EXPECT_EQ(d->patientId(), std::nullopt);
  EXPECT_EQ(part<QLineEdit>(d, "book.search")->text(), "Adeyemi");
  EXPECT_EQ(foundRows(d), 6);
  // Closing without a booking still answers, exactly once and with an empty result.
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

// One dialog is carried through every stage after the first, so values typed early stay in force
// until they are replaced: the gravida of 2 entered for the refused attempt is the one stored at
// the end.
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
  // 70 days is ten whole weeks, counted back from the model's own today so that the test doesn't
  // depend on the date it runs.
  const std::string lmp = test::MaternityTest::daysBefore(today, 70);
  // In order: a date without its day, a day February doesn't have, a period alone, and a period
  // with a scan date. In the last row the expected due date is the scan's own, not the one worked
  // out from the period.
  const std::vector<Due> dues = {
      {"2024-01", "", false, ""},
      {"2026-02-30", "", false, ""},
      {qs(lmp), "", true, eddFromLmp(lmp)},
      {qs(lmp), "2027-01-15", true, "2027-01-15"},
  };
  for (const Due& c : dues) {
    type(d, "book.lmp", c.lmp);
    type(d, "book.scan", c.scan);
    // An ASSERT, because the text below can only be read if the line's presence is as expected.
    ASSERT_EQ(shown(d, "book.edd"), c.shows) << c.lmp.toStdString();
    if (c.shows) {
      EXPECT_EQ(part<QLabel>(d, "book.edd")->text(),
                qs("Due " + formatDateOnly(c.due) + ", " + std::to_string(gestationWeeks(c.due, today)) +
                   " weeks today."));
    }
  }
  // The scan date has to go before booking: it would win over the period, and the booked due date
  // is compared with eddFromLmp(lmp) at the end.
  type(d, "book.scan", "");

  // Gravida as a decimal: the dialog's own check, nothing sent.
  type(d, "book.gravida", "1.5");
  press(d, "book.confirm");
  settle();
  EXPECT_EQ(test::errorLineOf(d), "Enter the gravida and para as numbers.");
  EXPECT_EQ(test::messageUnder(d, "book.gravida"), "A number.");
  EXPECT_FALSE(d->saving());
  // The error text alone would not prove that nothing was sent, so the store is asked too.
  EXPECT_TRUE(model->pregnanciesOf(ada).empty());

  // A refusal of the service: its sentence and its message under the period.
  type(d, "book.gravida", "2");
  type(d, "book.para", "1");
  // 400 days is over 57 weeks, longer than a pregnancy, yet it is a real date, so the dialog lets
  // it through and the service has to refuse it.
  type(d, "book.lmp", qs(test::MaternityTest::daysBefore(today, 400)));
  press(d, "book.confirm");
  EXPECT_FALSE(part<QPushButton>(d, "book.confirm")->isEnabled());  // busy once sent
  // The gravida error from the earlier press may still be held when the wait begins, so waiting
  // for just any error could end before the service has answered.
  ASSERT_TRUE(QTest::qWaitFor([&] { return d->error() && d->error()->message != "Enter the gravida and para as numbers."; }, 10000));
  EXPECT_EQ(test::errorLineOf(d), qs(d->error()->message));
  EXPECT_EQ(test::messageUnder(d, "book.lmp"), "Check the date.");
  // The new error replaces the old one as a whole: the message under the gravida must not linger
  // beside the one under the period.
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
  // A different risk is marked while the "Other" note stays hidden with its text. The stored
  // riskNote checked at the end shows that hiding the field doesn't empty it.
  mark(d, "book.risk.previous_caesarean", true);

  // Abortions that are no number are named, never sent as 0; blank, they
  // go as 0, and two presses book once.
  type(d, "book.abortions", "x");
  type(d, "book.lmp", qs(lmp));
  press(d, "book.confirm");
  EXPECT_EQ(test::errorLineOf(d), "Abortions takes a whole number: \"x\" was not recorded. Correct it or clear it.");
  EXPECT_EQ(answers, 0);
  type(d, "book.abortions", "");
  press(d, "book.confirm");
  // The first press leaves the button disabled, as checked after the refused attempt, so this
  // click has no effect.
  press(d, "book.confirm");
  ASSERT_TRUE(QTest::qWaitFor([&] { return answers > 0; }, 10000));
  // Runs what is still queued, so that a second answer, had there been one, would be counted by
  // the next check.
  settle();
  EXPECT_EQ(answers, 1);
  ASSERT_TRUE(booked);
  EXPECT_EQ(booked->edd, eddFromLmp(lmp));
  const std::vector<PregnancyItem> hers = model->pregnanciesOf(ada);
  ASSERT_EQ(hers.size(), 1u);
  EXPECT_EQ(hers.front().pregnancy.pregnancyId, booked->pregnancyId);
  EXPECT_EQ(hers.front().pregnancy.gravida, 2);
  // The field was blank when sent, and it is stored as the number 0, not as an unset value.
  EXPECT_EQ(hers.front().pregnancy.abortions, 0);
  EXPECT_EQ(hers.front().pregnancy.riskNote, "Fibroids");
}

TEST_F(MaternityDialogsTest, TheContactSuggestsFromTheReadingsAndRecordsThemAsRead) {
  const std::string today = model->today();
  // Booked straight through the model, as the booking dialog is not what is tested here. 24 * 7 =
  // 168 days gives the exact 24 weeks expected in the gestation line.
  const Booked b = model->book(ada, PregnancyBooking{.lmp = test::MaternityTest::daysBefore(today, 24 * 7)});
  const std::optional<PregnancyItem> item = model->pregnancy(b.pregnancyId);
  ASSERT_TRUE(item);
  bool recorded = false;
  // This count hides the fixture's member of the same name: the contact dialog answers with a
  // bool, not with a booking.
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
  // With protein added to the same systolic of 150, the suggestion changes from raised pressure to
  // pre-eclampsia, and the line then names the latter alone instead of listing both.
  pickEntry(d, "contact.protein", "2+");
  ASSERT_TRUE(shown(d, "contact.suggested"));
  EXPECT_EQ(part<QLabel>(d, "contact.suggested")->text(), "The readings suggest: Pre-eclampsia. Confirm the ones that apply.");
  Chip* chip = part<Chip>(d, "contact.risk.pre_eclampsia");
  EXPECT_EQ(chip->text(), "Pre-eclampsia (suggested)");
  EXPECT_FALSE(chip->isChecked());  // nothing is marked for her
  EXPECT_TRUE(chip->styleSheet().contains("#d97706"));
  shoot(d, "maternity-contact-suggested");
  mark(d, "contact.risk.pre_eclampsia", true);
  // Fetched again because marking may have redrawn the chips, which would leave the earlier
  // pointer on an old one.
  chip = part<Chip>(d, "contact.risk.pre_eclampsia");
  // The one suggestion has been accepted, so the line has nothing left to name and goes. The chip
  // loses its "(suggested)" but keeps the same colour in its style, so the wording and the checked
  // state tell the two apart.
  EXPECT_FALSE(shown(d, "contact.suggested"));
  EXPECT_EQ(chip->text(), "Pre-eclampsia");
  EXPECT_TRUE(chip->styleSheet().contains("#d97706"));

  // Nothing is range-checked here: the service refuses, the dialog shows it.
  type(d, "contact.weight", "62.5");
  type(d, "contact.diastolic", "95");
  // A date this far back is in the past on whatever day the test runs.
  type(d, "contact.next", "2000-01-01");
  press(d, "contact.confirm");
  EXPECT_FALSE(part<QPushButton>(d, "contact.confirm")->isEnabled());
  // No error has been raised in this dialog before, so the first one to appear is the service's
  // answer.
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
  // One contact, although confirm was pressed twice: the refused attempt left nothing behind.
  ASSERT_EQ(contacts.size(), 1u);
  // The weight is typed in kilograms and kept in whole grams: 62.5 becomes 62500.
  EXPECT_EQ(contacts.front().weightG, 62500);
  EXPECT_EQ(contacts.front().systolic, 150);
}

// --- Labour, delivery, postnatal and closing ---

class LabourDialogsTest : public MaternityDialogsTest {
 protected:
  // 270 days is 38 weeks and 4 days, so the woman is near term. The item is read back from the
  // model because the dialogs take a PregnancyItem, while booking returns just a short result.
  PregnancyItem pregnancyOf(const std::string& woman) {
    const Booked b = model->book(woman, PregnancyBooking{.lmp = test::MaternityTest::daysBefore(model->today(), 270)});
    return *model->pregnancy(b.pregnancyId);
  }
  // Works as book() does: the result and the count are reset for each dialog opened. An empty
  // delivered with a count of 1 means the dialog was left without a delivery.
  DeliveryDialog* deliver(const PregnancyItem& item) {
    delivered.reset();
    deliveries = 0;
    DeliveryDialog* d = showDeliveryDialog(parent.get(), item, *model, [this](const std::optional<Delivered>& r) {
      delivered = r;
      ++deliveries;
    });
    settle();
    return d;
  }
  static QString heading(BabyForm* b) { return b->heading->text(); }
  // The delivery's own checks pass but the babies'.
  static void readyButBabies(DeliveryDialog* d) {
    pickEntry(d, "deliver.mode", "Normal delivery");
    pickEntry(d, "deliver.perineum", "Intact");
    type(d, "deliver.bloodLoss", "300");
  }
  // On a timeout the ASSERT ends this helper and marks the test failed, but the test itself
  // carries on with its next line.
  static void awaitAnswer(const std::function<bool()>& done) { ASSERT_TRUE(QTest::qWaitFor(done, 10000)); }

  std::optional<Delivered> delivered;
  int deliveries = 0;
};

TEST_F(LabourDialogsTest, BabyFormsComeAndGoAndAreRenumberedByPosition) {
  const PregnancyItem item = pregnancyOf(ada);
  // A QPointer turns null if the dialog is deleted on closing, so it can still be looked at after
  // "Back".
  QPointer<DeliveryDialog> d = deliver(item);
  EXPECT_EQ(d->windowTitle(), qs("Record the delivery, " + item.name));
  ASSERT_EQ(d->babies().size(), 1u);
  EXPECT_EQ(heading(d->babies()[0]), "The baby");
  EXPECT_FALSE(shown(d, "deliver.baby.0.remove"));
  EXPECT_EQ(d->babies()[0]->objectName(), "deliver.baby.0");
  EXPECT_EQ(part<QComboBox>(d, "deliver.baby.0.sex")->currentText(), "Female");
  EXPECT_EQ(part<QComboBox>(d, "deliver.baby.0.outcome")->currentText(), "Born alive");
  EXPECT_EQ(part<QComboBox>(d, "deliver.mode")->currentIndex(), -1);  // nothing picked, and no blank
  EXPECT_EQ(part<QComboBox>(d, "deliver.perineum")->currentIndex(), -1);
  EXPECT_EQ(part<QComboBox>(d, "deliver.placenta")->currentText(), "Complete");

  press(d, "deliver.addBaby");
  settle();
  EXPECT_EQ(heading(d->babies()[0]), "Baby 1");
  EXPECT_EQ(heading(d->babies()[1]), "Baby 2");
  EXPECT_TRUE(shown(d, "deliver.baby.0.remove"));
  EXPECT_TRUE(shown(d, "deliver.baby.1.remove"));
  shoot(d, "maternity-delivery-twins");
  // Two forms are there already, so four of these six presses reach the limit and the last two
  // must add nothing. click() works on a hidden button as well, so hiding "add" would not be
  // enough to hold the limit.
  for (int i = 0; i < 6; ++i) press(d, "deliver.addBaby");
  settle();
  EXPECT_EQ(d->babies().size(), 6u);
  EXPECT_FALSE(shown(d, "deliver.addBaby"));

  // Removing the second renumbers those after it, each keeping its own.
  type(d, "deliver.baby.2.weight", "2900");
  pickEntry(d, "deliver.baby.2.sex", "Male");
  QPointer<BabyForm> second = d->babies()[1];
  press(d, "deliver.baby.1.remove");
  settle();
  // Running events normally can leave objects passed to deleteLater() waiting, so their delete
  // events are sent by hand before checking that the form is gone.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(second.isNull());  // released with its fields
  ASSERT_EQ(d->babies().size(), 5u);
  EXPECT_EQ(part<QLineEdit>(d, "deliver.baby.1.weight")->text(), "2900");
  EXPECT_EQ(d->babies()[1]->sex, "male");
  EXPECT_EQ(heading(d->babies()[4]), "Baby 5");
  // Five forms are numbered 0 to 4, so the highest old number must not remain on any widget.
  EXPECT_EQ(part(d, "deliver.baby.5"), nullptr);
  EXPECT_TRUE(shown(d, "deliver.addBaby"));
  // Each press removes whichever form is first at that moment, taking five down to one. No events
  // run in between, so the next form must already bear number 0 when press() returns.
  for (int i = 0; i < 4; ++i) press(d, "deliver.baby.0.remove");
  settle();
  EXPECT_EQ(heading(d->babies()[0]), "The baby");
  EXPECT_FALSE(shown(d, "deliver.baby.0.remove"));

  // Back: no delivery, the answer none.
  press(d, "deliver.cancel");
  settle();
  EXPECT_EQ(deliveries, 1);
  EXPECT_EQ(delivered, std::nullopt);
  // Whether closing deletes the dialog or just hides it is left open here; either will do.
  EXPECT_TRUE(d.isNull() || !d->isVisible());
}

TEST_F(LabourDialogsTest, TheDeliveryChecksInOrderAndShowsTheHaemorrhageWithoutMarkingIt) {
  const PregnancyItem item = pregnancyOf(ada);
  DeliveryDialog* d = deliver(item);
  type(d, "deliver.bloodLoss", "450");
  EXPECT_FALSE(shown(d, "deliver.pph"));
  EXPECT_FALSE(part<Chip>(d, "deliver.complication.pph")->isChecked());
  // 500 is the boundary itself and counts as a haemorrhage, while 450 above does not.
  type(d, "deliver.bloodLoss", "500");
  EXPECT_TRUE(shown(d, "deliver.pph"));
  EXPECT_EQ(part<QLabel>(d, "deliver.pph")->text(), "500 ml or more is recorded as a postpartum haemorrhage.");
  EXPECT_TRUE(part<Chip>(d, "deliver.complication.pph")->isChecked());
  // The chip looks checked because of the blood loss, but marked() holds what the midwife chose,
  // which is still nothing. The note likewise waits for a complication she marks herself.
  EXPECT_TRUE(d->marked().empty());
  EXPECT_FALSE(shown(d, "deliver.note"));
  mark(d, "deliver.complication.eclampsia", true);
  EXPECT_EQ(d->marked(), (std::set<std::string>{"eclampsia"}));  // the shown "pph" is not marked with it
  EXPECT_TRUE(shown(d, "deliver.note"));
  mark(d, "deliver.complication.eclampsia", false);
  EXPECT_FALSE(shown(d, "deliver.note"));

  // Each check in its turn, its message under its field and nothing at the foot.
  press(d, "deliver.confirm");
  settle();
  EXPECT_EQ(test::messageUnder(d, "deliver.mode"), "Choose one.");
  EXPECT_EQ(test::errorLineOf(d), "");
  EXPECT_FALSE(d->saving());
  pickEntry(d, "deliver.mode", "Normal delivery");
  press(d, "deliver.confirm");
  EXPECT_EQ(test::messageUnder(d, "deliver.mode"), "");
  EXPECT_EQ(test::messageUnder(d, "deliver.perineum"), "Choose one.");
  // The error does carry a sentence, though the line at the foot stays empty: for these checks the
  // field's own message is the one shown.
  EXPECT_EQ(d->error()->message, "Choose the state of the perineum.");
  pickEntry(d, "deliver.perineum", "Second-degree tear");
  type(d, "deliver.bloodLoss", "about 500");
  press(d, "deliver.confirm");
  EXPECT_EQ(test::messageUnder(d, "deliver.bloodLoss"), "In ml.");
  EXPECT_EQ(test::errorLineOf(d), "");
  type(d, "deliver.bloodLoss", "500");
  // A weight in kilograms, the likely slip in a field that wants grams; it must be turned down,
  // not rounded to 3.
  type(d, "deliver.baby.0.weight", "3.2");
  press(d, "deliver.confirm");
  settle();
  EXPECT_TRUE(shown(d, "deliver.babies.error"));
  EXPECT_EQ(part<QLabel>(d, "deliver.babies.error")->text(), "Enter each baby's weight in grams, such as 3200.");
  EXPECT_EQ(test::errorLineOf(d), "");
  EXPECT_EQ(test::messageUnder(d, "deliver.bloodLoss"), "");
  EXPECT_FALSE(d->saving());
  EXPECT_FALSE(model->deliveryOf(item.pregnancy.pregnancyId));
  shoot(d, "maternity-delivery-weight");
}

// The first half changes outcomes and watches the sentence about newborn records; the second half
// fills in the same two forms and delivers them, so the twins stored are one fresh stillbirth and
// one live birth.
TEST_F(LabourDialogsTest, TheRecordsLineFollowsTheOutcomesAndTwinsAreDeliveredAsMarked) {
  const PregnancyItem item = pregnancyOf(ada);
  DeliveryDialog* d = deliver(item);
  const QString born = "Each baby born alive gets a hospital number and a record linked to the mother, named \"Baby "
                       "of\" her first name until the family names the child.";
  EXPECT_EQ(part<QLabel>(d, "deliver.records")->text(), born);
  pickEntry(d, "deliver.baby.0.outcome", "Macerated stillbirth");
  EXPECT_EQ(part<QLabel>(d, "deliver.records")->text(), "No baby born alive: no newborn record is made.");
  press(d, "deliver.addBaby");
  settle();
  EXPECT_EQ(part<QLabel>(d, "deliver.records")->text(), born);  // the second is born alive
  pickEntry(d, "deliver.baby.0.outcome", "Fresh stillbirth");
  EXPECT_EQ(part<QLabel>(d, "deliver.records")->text(), born);

  // Sets the mode and perineum along with a loss of 300, so the 650 has to be typed after it, not
  // before.
  readyButBabies(d);
  type(d, "deliver.bloodLoss", "650");
  type(d, "deliver.baby.0.weight", "2100");
  // The spaces around the number are dropped on reading, and 2450 is what gets stored.
  type(d, "deliver.baby.1.weight", " 2450 ");
  type(d, "deliver.baby.1.apgar1", "7");
  type(d, "deliver.baby.1.apgar5", "9");
  part<QCheckBox>(d, "deliver.baby.1.resus")->setChecked(true);
  mark(d, "deliver.complication.prolonged_labour", true);
  part<GrowingTextEdit>(d, "deliver.note")->setPlainText("  Second stage 3 hours  ");
  mark(d, "deliver.complication.prolonged_labour", false);  // the note still goes
  mark(d, "deliver.complication.fetal_distress", true);
  // Born two hours before the midwife records it.
  auto* bornAt = part<When>(d, "deliver.when");
  // Taken from the time the field already holds, with the date included, so two hours back shortly
  // after midnight falls on the day before.
  const QDateTime born2hAgo = bornAt->at().addSecs(-2 * 3600);
  bornAt->setAt(born2hAgo);
  press(d, "deliver.confirm");
  EXPECT_TRUE(d->saving());
  awaitAnswer([&] { return deliveries > 0; });
  ASSERT_TRUE(delivered);
  EXPECT_EQ(delivered->babyPatientIds.size(), 1u);  // the live twin alone is registered
  const std::optional<Delivery> stored = model->deliveryOf(item.pregnancy.pregnancyId);
  ASSERT_TRUE(stored);
  // The field holds a clock time and the store an instant, so the expected value goes through the
  // same conversion before it is compared.
  EXPECT_EQ(stored->deliveredAt, formatTime(instantOfClock(born2hAgo)));
  EXPECT_EQ(stored->bloodLossMl, 650);
  EXPECT_EQ(stored->perineum, "intact");
  EXPECT_EQ(stored->placenta, "complete");
  EXPECT_EQ(stored->complicationNote, "Second stage 3 hours");
  // Marked as they stood; the service adds the haemorrhage.
  EXPECT_EQ(parseJson(stored->complications), Json::parse(R"(["fetal_distress","pph"])"));
  const std::vector<Baby> babies = babiesFrom(stored->babies);
  ASSERT_EQ(babies.size(), 2u);
  // The Apgar fields left blank for this twin stay unset in the stored record; they are not
  // written as 0.
  EXPECT_EQ(babies[0], (Baby{.sex = "female", .weightG = 2100, .outcome = "fresh_stillbirth"}));
  EXPECT_EQ(babies[1],
            (Baby{.sex = "female", .weightG = 2450, .apgar1 = 7, .apgar5 = 9, .outcome = "live", .resuscitated = true}));
}

TEST_F(LabourDialogsTest, TheRegistrysRefusalShowsOnTheErrorLineAndEndsBusy) {
  const PregnancyItem item = pregnancyOf(ada);
  // Empties the mother's address directly in the database. The dialog has no such field, so its
  // own checks pass and the refusal can come from nowhere but the saving itself.
  host->services().database->prepare("UPDATE patients SET address = '' WHERE patient_id = ?").bindAll(ada).run();
  QPointer<DeliveryDialog> d = deliver(item);
  readyButBabies(d);
  type(d, "deliver.baby.0.weight", "3200");
  press(d, "deliver.confirm");
  EXPECT_FALSE(part<QPushButton>(d, "deliver.confirm")->isEnabled());
  awaitAnswer([&] { return d->error().has_value(); });
  // The registry's own sentence; its field is none of the dialog's.
  EXPECT_EQ(test::errorLineOf(d), "Some fields need attention before this patient can be saved.");
  EXPECT_EQ(d->error()->field("residential_address"), "Enter the residential address.");
  EXPECT_FALSE(d->saving());
  EXPECT_TRUE(part<QPushButton>(d, "deliver.confirm")->isEnabled());
  EXPECT_TRUE(d->isVisible());
  // The dialog stays open without answering, and no delivery is stored, so a refused newborn
  // record doesn't leave half a delivery behind.
  EXPECT_EQ(deliveries, 0);
  EXPECT_FALSE(model->deliveryOf(item.pregnancy.pregnancyId));
  shoot(d, "maternity-delivery-refused");
}

TEST_F(LabourDialogsTest, ExaminationPostnatalAndCloseSendWhatWasReadAndBackRecordsNothing) {
  const PregnancyItem item = pregnancyOf(ada);
  const std::string id = item.pregnancy.pregnancyId;
  std::vector<bool> answers;
  // One callback serves all the dialogs of this test, so answers is cleared between stages;
  // otherwise a wait for it to be non-empty would end at once.
  const auto answer = [&](bool r) { answers.push_back(r); };

  // "Back" from each records nothing and answers false.
  press(showPartographDialog(parent.get(), item, *model, answer), "parto.cancel");
  press(showPostnatalDialog(parent.get(), item, *model, answer), "pnc.cancel");
  press(showClosePregnancyDialog(parent.get(), item, *model, answer), "close.cancel");
  settle();
  EXPECT_EQ(answers, (std::vector<bool>{false, false, false}));
  answers.clear();

  // The examination: the service's refusal under Cervix, then as read.
  PartographDialog* p = showPartographDialog(parent.get(), item, *model, answer);
  settle();
  EXPECT_EQ(p->windowTitle(), qs("Examination in labour, " + item.name));
  // 14 is a whole number, so the dialog sends it and goes busy; the range is the service's to
  // judge. Compare 7.5 below, which is stopped before sending.
  type(p, "parto.cervix", "14");
  press(p, "parto.confirm");
  EXPECT_TRUE(p->saving());
  awaitAnswer([&] { return p->error().has_value(); });
  EXPECT_EQ(test::messageUnder(p, "parto.cervix"), "0 to 10.");
  EXPECT_EQ(test::errorLineOf(p), "The cervix is between 0 and 10 cm.");
  EXPECT_FALSE(p->saving());
  shoot(p, "maternity-partograph-refused");
  // A decimal in a whole-number field is named and nothing is sent.
  type(p, "parto.cervix", "7.5");
  press(p, "parto.confirm");
  EXPECT_FALSE(p->saving());
  EXPECT_EQ(test::errorLineOf(p), "Cervix takes a whole number: \"7.5\" was not recorded. Correct it or clear it.");
  EXPECT_TRUE(model->partographOf(id).empty());
  // A time still to come is refused under its field.
  type(p, "parto.at", "23:59");
  type(p, "parto.cervix", "6");
  press(p, "parto.confirm");
  // The error about 7.5 may still be held, so the wait asks for one on the field "at" and not for
  // just any error.
  awaitAnswer([&] { return p->error() && p->error()->field("at"); });
  EXPECT_EQ(test::messageUnder(p, "parto.at"), "Not after now.");
  type(p, "parto.at", "");
  type(p, "parto.temp", "37.25");
  type(p, "parto.fhr", "150");
  type(p, "parto.oxytocin", "  ");
  type(p, "parto.drugs", " Ringer's lactate ");
  pickEntry(p, "parto.liquor", "Meconium-stained");
  press(p, "parto.confirm");
  awaitAnswer([&] { return !answers.empty(); });
  EXPECT_EQ(answers, std::vector<bool>{true});
  const std::vector<PartographEntry> entries = model->partographOf(id);
  ASSERT_EQ(entries.size(), 1u);
  // Kept in tenths of a degree: 37.25 is 372.5 tenths, rounded up to 373.
  EXPECT_EQ(entries[0].temperatureTenths, 373);
  EXPECT_EQ(entries[0].cervixCm, 6);
  EXPECT_EQ(entries[0].liquor, "meconium");
  // Blanks alone count as nothing entered, while the drugs below are stored with their outer
  // spaces removed.
  EXPECT_EQ(entries[0].oxytocin, std::nullopt);
  EXPECT_EQ(entries[0].drugs, "Ringer's lactate");

  // The close dialog for an open pregnancy: nothing picked, its own refusal.
  CloseDialog* c = showClosePregnancyDialog(parent.get(), item, *model, answer);
  settle();
  EXPECT_EQ(part<QComboBox>(c, "close.reason")->currentIndex(), -1);
  press(c, "close.confirm");
  EXPECT_EQ(test::messageUnder(c, "close.reason"), "Choose one.");
  EXPECT_EQ(test::errorLineOf(c), "");
  EXPECT_EQ(c->error()->message, "Choose why the record closes.");
  EXPECT_TRUE(part<QPushButton>(c, "close.confirm")->isEnabled());
  // Leaving this dialog sends another false to the shared callback, which is why answers is
  // cleared before the postnatal stage.
  c->reject();
  settle();

  // Delivered: the postnatal contact, then the close with its reason set.
  model->deliver(id, DeliveryRecord{.mode = "svd",
                                     .babies = {Baby{.sex = "male", .weightG = 3300, .outcome = "live"}},
                                     .perineum = "intact"});
  // The earlier item still describes the pregnancy as it was before the birth. The dialogs work
  // from the item they are given, and the close dialog takes its preset reason from this newer
  // state.
  const PregnancyItem after = *model->pregnancy(id);
  answers.clear();
  PostnatalDialog* n = showPostnatalDialog(parent.get(), after, *model, answer);
  settle();
  type(n, "pnc.systolic", "120.5");
  press(n, "pnc.confirm");
  EXPECT_EQ(test::errorLineOf(n), "Systolic takes a whole number: \"120.5\" was not recorded. Correct it or clear it.");
  type(n, "pnc.systolic", "");
  type(n, "pnc.temp", "37");
  type(n, "pnc.babyWeight", "3150");
  type(n, "pnc.next", "2000-01-01");
  pickEntry(n, "pnc.feeding", "Breastfed only");
  press(n, "pnc.confirm");
  // Waits for the field by name, since the systolic error from the press before may still be held.
  awaitAnswer([&] { return n->error() && n->error()->field("next_contact_on"); });
  EXPECT_NE(test::messageUnder(n, "pnc.next"), "");
  EXPECT_EQ(test::errorLineOf(n), qs(n->error()->message));
  type(n, "pnc.next", "");
  press(n, "pnc.confirm");
  awaitAnswer([&] { return !answers.empty(); });
  const std::vector<PostnatalContact> contacts = model->postnatalOf(id);
  // One contact after three presses: neither the decimal nor the past date left a record.
  ASSERT_EQ(contacts.size(), 1u);
  EXPECT_EQ(contacts[0].temperatureTenths, 370);
  EXPECT_EQ(contacts[0].breastfeeding, "exclusive");

  answers.clear();
  QPointer<CloseDialog> closing = showClosePregnancyDialog(parent.get(), after, *model, answer);
  settle();
  EXPECT_EQ(part<QComboBox>(closing, "close.reason")->currentText(), "Postnatal care complete");
  EXPECT_EQ(closing->reason(), "postnatal_complete");
  shoot(closing, "maternity-close");
  press(closing, "close.confirm");
  // No settle() between the presses, so the dialog is still there to take the second. The answers
  // checked below must hold a single true even so.
  press(closing, "close.confirm");  // no busy state: the second is the service's to refuse
  awaitAnswer([&] { return !answers.empty(); });
  settle();
  EXPECT_EQ(answers, std::vector<bool>{true});
  EXPECT_EQ(model->pregnancy(id)->pregnancy.status, "closed");
}

// 14 is used because the service refuses it: if the late refusal reached the closed dialog, it
// would show up as an error or as a second answer.
TEST_F(LabourDialogsTest, ALateAnswerToADialogClosedMeanwhileChangesNothing) {
  const PregnancyItem item = pregnancyOf(ada);
  std::vector<bool> answers;
  QPointer<PartographDialog> p = showPartographDialog(parent.get(), item, *model, [&](bool r) { answers.push_back(r); });
  settle();
  type(p, "parto.cervix", "14");
  press(p, "parto.confirm");
  p->reject();  // the lock, or an outside click, before the write's turn
  settle();
  EXPECT_EQ(answers, std::vector<bool>{false});
  EXPECT_TRUE(p.isNull() || !p->error());
}

// The search works once and throws from then on. The exception has to be caught inside the picker,
// since the search is started by a timer on the event loop; what keepOnFailure decides is whether
// the earlier match survives.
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
    // The text must differ from the last one to set off a second search, the one that throws.
    picker.searchBox()->setText("Okafor A");
    ASSERT_TRUE(waitRunsOut());
    // One match is left when the look keeps them and none when it doesn't; keep is printed to tell
    // which round failed.
    EXPECT_EQ(picker.results().size(), keep ? 1u : 0u) << keep;
  }
}

// The clerk at the keyboard: Down from the box into the matches, Up and Down
// between them and back to the box, Return on the one wanted; Return in the box
// takes the only match, once its search has come back.
TEST(PatientPickerKeysTest, DownUpAndReturnChooseAMatchWithoutTheMouse) {
  auto patient = [](const char* id, const char* surname) {
    PatientSummary p;
    p.patientId = id;
    p.surname = surname;
    p.otherNames = "Ada";
    return p;
  };
  // All three begin with "ok", and just "Okeke" begins with "oke", which gives the test a search
  // with several matches and one with a single match.
  const std::vector<PatientSummary> all = {patient("P-1", "Okafor"), patient("P-2", "Okoro"), patient("P-3", "Okeke")};
  std::vector<std::string> picked;
  PatientPicker picker(
      [&](const std::string& text) {
        std::vector<PatientSummary> found;
        for (const PatientSummary& p : all) {
          if (QString::fromStdString(p.surname).startsWith(QString::fromStdString(text), Qt::CaseInsensitive)) {
            found.push_back(p);
          }
        }
        return found;
      },
      [&](const std::optional<PatientSummary>& p) { picked.push_back(p ? p->patientId : "none"); });
  picker.resize(480, 320);
  picker.show();
  // Keyboard focus is reported through the active window, so the picker must be shown and
  // activated before focusWidget() means anything.
  picker.activateWindow();
  QTimer* wait = picker.findChild<QTimer*>(QString(), Qt::FindDirectChildrenOnly);
  ASSERT_NE(wait, nullptr);
  const auto searched = [&] {
    const bool done = QTest::qWaitFor([&] { return !wait->isActive(); }, 10000);
    QCoreApplication::processEvents();  // the new rows shown
    return done;
  };
  QLineEdit* box = picker.searchBox();
  box->setFocus();
  QTest::keyClicks(box, "ok");
  QTest::keyClick(box, Qt::Key_Return);  // three matches, and not searched yet
  ASSERT_TRUE(searched());
  ASSERT_EQ(picker.results().size(), 3u);
  QTest::keyClick(box, Qt::Key_Return);  // three: which one is not for the box to guess
  EXPECT_TRUE(picked.empty());

  const auto row = [&](const char* id) { return picker.findChild<QWidget*>(QString("picker.result.") + id); };
  // Asked again for every key, because each arrow may move the focus and the next key must go to
  // the widget that has it now.
  const auto focused = [] { return QApplication::focusWidget(); };
  // The path down is box, P-1, P-2, P-3, and the third Down from P-1 has nowhere further to go.
  // Three Ups then pass P-2 and P-1 and end in the box.
  QTest::keyClick(box, Qt::Key_Down);
  EXPECT_EQ(focused(), row("P-1"));
  QTest::keyClick(focused(), Qt::Key_Down);
  QTest::keyClick(focused(), Qt::Key_Down);
  QTest::keyClick(focused(), Qt::Key_Down);  // the last stays
  EXPECT_EQ(focused(), row("P-3"));
  QTest::keyClick(focused(), Qt::Key_Up);
  QTest::keyClick(focused(), Qt::Key_Up);
  QTest::keyClick(focused(), Qt::Key_Up);  // back in the box
  EXPECT_EQ(focused(), box);
  QTest::keyClick(box, Qt::Key_Down);
  QTest::keyClick(focused(), Qt::Key_Down);
  QTest::keyClick(focused(), Qt::Key_Return);
  EXPECT_EQ(picked, std::vector<std::string>{"P-2"});

  // Reopening withdraws the choice of P-2, the "none" in the final list, and leaves "ok" in the
  // box, so typing one more letter makes "oke".
  picker.reopen();
  EXPECT_EQ(focused(), box);
  QTest::keyClicks(box, "e");  // "oke": one match
  QTest::keyClick(box, Qt::Key_Return);
  EXPECT_EQ(picked.size(), 2u);  // the answer to "ok" still on show
  ASSERT_TRUE(searched());
  QTest::keyClick(box, Qt::Key_Return);
  // The second Return comes after the new search, with Okeke as its single match, so the box may
  // take it without an arrow key.
  EXPECT_EQ(picked, (std::vector<std::string>{"P-2", "none", "P-3"}));
}

}  // namespace
}  // namespace morvanta
