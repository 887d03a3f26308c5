/*
 * Drives the radiology dialogs against a running radiology service and checks the small rules
 * behind their text. A test makes a study in the state it needs, loads it with item(id), opens a
 * dialog on that copy, types and presses, then lets queued work run with settle(). The dialog
 * reports its end through answered(), which stores true for saved and false for backed out, and
 * the test loads the study again to see what was stored. Copies loaded earlier are reused on
 * purpose, to show how a dialog deals with a study that has changed since. A refusal belongs under
 * the field it names when the form has that field, and otherwise on the line under the form.
 */
#include <gtest/gtest.h>

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <cstdlib>
#include <fstream>

#include "clock/clock.h"
#include "core/format.h"
#include "features/radiology/radiology_components.h"
#include "features/radiology/radiology_dialogs.h"
#include "features/radiology/radiology_rules.h"
#include "shell/status_colours.h"
#include "support/build_paths.h"
#include "support/form_checks.h"
#include "support/plain_widgets.h"
#include "support/radiology_fixture.h"
#include "theming/theme.h"
#include "widgets/components.h"
#include "widgets/kit.h"

namespace morvanta {
namespace {

// The machine's zone for the test's length.
class ZoneForTest {
 public:
  // Keeps the zone that was set before and switches to the new one. The old value is copied into a
  // string because setenv may overwrite the memory getenv points at.
  explicit ZoneForTest(const char* zone) {
    if (const char* before = std::getenv("TZ")) saved_ = before;
    setenv("TZ", zone, 1);
    // The C library keeps its own copy of the zone, and tzset makes it read TZ again.
    tzset();
  }
  // Puts back the earlier zone, so these objects can be nested: the one made last is destroyed
  // first and restores the zone of the one before it.
  ~ZoneForTest() {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      // If TZ was not set before, it is removed and not left empty, since the two can mean
      // different zones.
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> saved_;
};

TEST(RadiologyDialogRules, TheProposedBookingIsTheFirstHalfHourMarkPastHalfAnHour) {
  // In this form of TZ the number is counted westwards, so the minus sign puts the zone one hour
  // ahead of UTC.
  const ZoneForTest lagos("WAT-1");  // UTC+1
  struct Case {
    const char* now;       // local 08:59, 09:00, …
    const char* proposed;  // local 09:30, 10:00, …
  };
  // Half an hour is added, then the next mark strictly after that is taken. Local 08:59 gives
  // 09:29 and so 09:30, while 09:00 gives 09:30, which is itself a mark, and so moves on to 10:00.
  const Case cases[] = {
      {"2026-03-04T07:59:00.000Z", "2026-03-04T08:30:00.000Z"},
      {"2026-03-04T08:00:00.000Z", "2026-03-04T09:00:00.000Z"},
      {"2026-03-04T08:10:00.000Z", "2026-03-04T09:00:00.000Z"},
      {"2026-03-04T08:50:00.000Z", "2026-03-04T09:30:00.000Z"},
      {"2026-03-04T07:59:42.512Z", "2026-03-04T08:30:00.000Z"},  // seconds dropped
      {"2026-03-04T22:05:00.000Z", "2026-03-04T23:00:00.000Z"},  // 23:35 rolls into the next day
  };
  for (const Case& c : cases) {
    EXPECT_EQ(formatTime(initialBooking(std::nullopt, parseTime(c.now))), c.proposed) << c.now;
  }
  const Instant now = parseTime("2026-03-04T08:10:00.000Z");
  // A booking that reads is kept to the minute, even off the marks: 13:15 UTC is 14:15 local and
  // is not rounded.
  EXPECT_EQ(formatTime(initialBooking("2026-03-09T13:15:00.000Z", now)), "2026-03-09T13:15:00.000Z");
  // Written by another device as anything: counts as none.
  for (const char* odd : {"next Tuesday", "", "2026-13-40T99:00:00Z"}) {
    // The same answer as with no booking: 08:10 UTC is 09:10 local, half an hour on is 09:40, and
    // the next mark is 10:00 local, 09:00 UTC.
    EXPECT_EQ(formatTime(initialBooking(std::string(odd), now)), "2026-03-04T09:00:00.000Z") << odd;
  }
  // The marks are the zone's: at UTC+5:30 they fall on the UTC hour's quarters.
  const ZoneForTest india("IST-5:30");
  // 03:00 UTC is 08:30 local. Half an hour later is 09:00, itself a mark, so the proposal is 09:30
  // local, which is 04:00 UTC.
  EXPECT_EQ(formatTime(initialBooking(std::nullopt, parseTime("2026-03-04T03:00:00.000Z"))),
            "2026-03-04T04:00:00.000Z");
}

TEST(RadiologyDialogRules, WhatTheLinesOfTheDialogsSay) {
  // A refusal, the fields the form shows, and what is left over for the line under the form.
  struct Case {
    std::optional<DepartmentError> error;
    std::set<std::string> shown;
    std::optional<std::string> rest;
  };
  // The three kinds of refusal: one naming a field, one naming none, and one naming a field that
  // the form in its case does not have.
  const DepartmentError named{"Give the reason.", {{"override_reason", "short"}}};
  const DepartmentError plain{"Chest X-ray has already been done.", {}};
  const DepartmentError other{"Choose the centre.", {{"provider_id", "short"}}};
  // Nothing is left over when the named field is on the form, because the message goes there. The
  // same refusal with no fields shown comes back whole, so it is not lost.
  const Case cases[] = {
      {std::nullopt, {"override_reason"}, std::nullopt},
      {named, {"override_reason"}, std::nullopt},
      {named, {}, "Give the reason."},
      {plain, {"override_reason"}, "Chest X-ray has already been done."},
      {other, {"findings", "impression", "reason"}, "Choose the centre."},
  };
  for (const Case& c : cases) EXPECT_EQ(rest(c.error, c.shown), c.rest) << (c.error ? c.error->message : "none");

  ImagingRequestItem item;
  item.request.study = "Chest X-ray";
  item.patientName = "Okafor, Ada";
  // Parts that are absent are left out together with their separator, so there is no trailing dot
  // before the hospital number is known.
  EXPECT_EQ(who(item), "Chest X-ray · Okafor, Ada");
  item.hospitalNumber = "MDH-000123";
  EXPECT_EQ(who(item), "Chest X-ray · Okafor, Ada · MDH-000123");

  EXPECT_EQ(reportContext(item), "");
  item.request.accessionNumber = "MDH-A-000042";
  item.request.notes = "Cough for six weeks";
  EXPECT_EQ(reportContext(item), "MDH-A-000042 · Clinical note: Cough for six weeks");
  // A referral with no centre name is enough to say the study was done outside. The name replaces
  // the general words once it is known.
  item.referral = RadiologyReferral{};
  EXPECT_EQ(reportContext(item),
            "MDH-A-000042 · Clinical note: Cough for six weeks · Done at an outside centre: copy their report");
  item.providerName = "Ibadan Diagnostics";
  EXPECT_TRUE(reportContext(item).ends_with("Done at Ibadan Diagnostics: copy their report"));

  // Pay-after counts as settled here, so such a study needs no reason before it is done.
  for (PaymentState s : {PaymentState::covered, PaymentState::free, PaymentState::payAfter, PaymentState::paid}) {
    EXPECT_FALSE(unpaid(s)) << paymentStateLabel(s);
  }
  // Part payment does not count as paid, and neither does a study with no price yet.
  for (PaymentState s : {PaymentState::notPriced, PaymentState::partPaid, PaymentState::unpaid}) {
    EXPECT_TRUE(unpaid(s)) << paymentStateLabel(s);
  }
}

class RadiologyDialogsTest : public test::RadiologyUiTest {
 protected:
  void SetUp() override {
    test::RadiologyUiTest::SetUp();
    // One window of a known size owns the dialogs, so their layout does not depend on the screen.
    // It is made after the base set-up.
    parent = std::make_unique<QWidget>();
    applyTheme(parent.get());
    parent->resize(1280, 900);
    parent->show();
  }
  // The order matters: dialogs close first because they hold references to the model, then their
  // parent goes, and the base takes down the services last.
  void TearDown() override {
    PopupDialog::closeAll();
    settle();
    parent.reset();
    test::RadiologyUiTest::TearDown();
  }
  // Showing a dialog does not block, so queued work is run before the dialog is checked and handed
  // back for the test to drive.
  template <class D>
  D* opened(D* dialog) {
    settle();
    EXPECT_TRUE(dialog->isVisible());
    return dialog;
  }
  static QString messageUnder(QWidget* in, const QString& inputKey) { return test::messageUnder(in, inputKey); }
  static QString errorLineOf(QWidget* in) { return test::errorLineOf(in); }
  static QString textOf(QWidget* in, const char* key) {
    auto* l = in->findChild<QLabel*>(key);
    return l ? l->text() : QString("(none)");
  }
  // Clicks a button a user could click: it must be visible and enabled. The click only starts the
  // work, so a test can look at the busy state before it calls settle(). A failed ASSERT leaves
  // this helper and not the test.
  static void press(QWidget* in, const char* key) {
    auto* b = in->findChild<QPushButton*>(key);
    ASSERT_NE(b, nullptr) << key;
    ASSERT_TRUE(b->isVisible() && b->isEnabled()) << key;
    QTest::mouseClick(b, Qt::LeftButton);
  }
  static QStringList chipsOf(QWidget* in) {
    QStringList out;
    for (Chip* c : in->findChildren<Chip*>()) {
      // The search also returns chips hidden inside the dialog. This test leaves them out without
      // needing the window itself to be on screen.
      if (c->isVisibleTo(in)) out << c->text();
    }
    return out;
  }
  void shoot(QWidget* dialog, const QString& name) { test::saveDialogAtWidths(*parent, *dialog, name, {1280, 1000}); }
  std::filesystem::path fileWith(const std::string& name, const std::string& bytes) {
    const std::filesystem::path path = dir_ / name;
    // Binary mode keeps the line ends inside a signature as they are. The stream is a temporary,
    // so the file is closed and complete before its path is returned, and a second call with the
    // same name replaces the file.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // The demo's chest X-ray with a preparation in the catalogue.
  void withCataloguePreparation(const std::string& preparation) {
    // The present entry is copied and sent again under the same id with a new preparation. The
    // demo facility must already be there, because the look-up is used without a check.
    const CatalogImagingStudy study = *host->services().controlPlane->imagingStudyByService(chestService);
    cloud_->authorEvent("catalog.imaging_study_upserted", "imaging_study", study.studyId,
                        {{"study_id", study.studyId}, {"service_id", chestService}, {"code", study.code},
                         {"name", study.name}, {"modality", "xray"}, {"preparation", preparation}, {"active", true}});
    // The event was written on the cloud side, and the device does not see the new preparation
    // until it has received it.
    receiveDemoFacility(*host);
  }

  std::unique_ptr<QWidget> parent;
  // Empty until a dialog ends, then true for saved or false for backed out. Reset it before
  // opening another dialog, or an old answer could pass for the new one.
  std::optional<bool> answer;
  RadiologyAnswer answered() {
    return [this](bool ok) { answer = ok; };
  }
};

TEST_F(RadiologyDialogsTest, BookingProposesATimeKeepsItWhenThePickIsCancelledAndSavesItInUtc) {
  startRadiology();
  withCataloguePreparation("Remove jewellery");
  const std::string id = ordered();
  ScheduleDialog* d = opened(showScheduleDialog(parent.get(), item(id), *radiology, answered()));
  EXPECT_EQ(d->windowTitle(), "Book the study");
  EXPECT_EQ(textOf(d, "radiology.who"), "Chest X-ray · Okafor, Ada · " + qs(*item(id).hospitalNumber));
  const QDateTime proposed = d->at();
  EXPECT_EQ(proposed.time().second(), 0);
  // The proposal comes from the present time, so the test can check its form but not its value.
  EXPECT_TRUE(proposed.time().minute() == 0 || proposed.time().minute() == 30);
  const QString shown = textOf(d, "schedule.at");
  // The request has no preparation of its own yet, so the field starts from the catalogue's.
  EXPECT_EQ(d->findChild<QPlainTextEdit*>("schedule.preparation")->toPlainText(), "Remove jewellery");
  EXPECT_EQ(d->findChild<QLineEdit*>("schedule.room")->text(), "");

  // A date, then the time step cancelled: nothing changes.
  DateTimePicker* picker = d->pick();
  // The local name hides the fixture's file picker for the rest of this test.
  settle();
  EXPECT_EQ(picker->calendar()->minimumDate(), QDate(2020, 1, 1));
  EXPECT_EQ(picker->calendar()->maximumDate(), QDate(2100, 1, 1));
  // Choosing a day does not close the picker but moves it on to the time. Nothing reaches the
  // dialog until both steps are done, which is why backing out here changes nothing.
  picker->pickDay(QDate(2030, 6, 12));
  EXPECT_TRUE(picker->choosingTime());
  picker->reject();
  settle();
  EXPECT_TRUE(d->isVisible());
  EXPECT_EQ(d->at(), proposed);
  EXPECT_EQ(textOf(d, "schedule.at"), shown);

  // Both chosen: the time on the facility's clock, written as the app writes times.
  picker = d->pick();
  settle();
  picker->pickDay(QDate(2030, 6, 12));
  auto* time = picker->findChild<QLineEdit*>("picker.time");
  time->setText("14:30");
  QTest::mouseClick(picker->findChild<QPushButton*>("picker.ok"), Qt::LeftButton);
  settle();
  EXPECT_EQ(d->at(), facilityClock(QDate(2030, 6, 12), QTime(14, 30)));
  // Milliseconds since the epoch carry no zone, so this is the same moment as the 14:30 on the
  // facility's clock and can be compared with what is stored.
  const Instant chosen = Instant(std::chrono::milliseconds(d->at().toMSecsSinceEpoch()));
  EXPECT_EQ(textOf(d, "schedule.at"), qs(formatDateTime(chosen)));
  d->findChild<QLineEdit*>("schedule.room")->setText("Room 2");
  shoot(d, "radiology-schedule-dialog");
  press(d, "schedule.confirm");
  // Checked before settle(), while the save is still waiting to run. The disabled button keeps a
  // second click from sending the booking twice.
  EXPECT_FALSE(d->findChild<QPushButton*>("schedule.confirm")->isEnabled());  // while its call runs
  settle();
  EXPECT_EQ(answer, true);
  const ImagingRequestItem booked = item(id);
  // The stored text is the UTC form of the chosen moment and not the local time that was typed.
  EXPECT_EQ(booked.request.scheduledFor, formatTime(chosen));
  EXPECT_EQ(booked.request.room, "Room 2");

  // Opened again: the booked time, room and preparation.
  answer.reset();
  ScheduleDialog* again = opened(showScheduleDialog(parent.get(), booked, *radiology, answered()));
  // The booked time is used as it stands and no new time is proposed. It goes out in UTC and comes
  // back as 14:30 on the facility's clock.
  EXPECT_EQ(again->at(), facilityClock(QDate(2030, 6, 12), QTime(14, 30)));
  EXPECT_EQ(again->findChild<QLineEdit*>("schedule.room")->text(), "Room 2");
  EXPECT_EQ(again->findChild<QPlainTextEdit*>("schedule.preparation")->toPlainText(), "Remove jewellery");
  press(again, "schedule.cancel");  // Back
  settle();
  // Backing out gives an answer too, so a caller can tell that the dialog has ended.
  EXPECT_EQ(answer, false);
}

TEST_F(RadiologyDialogsTest, BookingADoneStudyOrOneWithNoPreparationAnywhere) {
  startRadiology();
  const std::string id = ordered();
  const ImagingRequestItem before = item(id);
  ScheduleDialog* d = opened(showScheduleDialog(parent.get(), before, *radiology, answered()));
  EXPECT_EQ(d->findChild<QPlainTextEdit*>("schedule.preparation")->toPlainText(), "");
  // The study is done behind the open dialog, which still holds the copy loaded before. The last
  // argument is the reason that lets an unpaid study be done.
  host->services().radiology->perform(id, host->session()->actor(), std::nullopt, {}, std::nullopt, "Emergency");
  press(d, "schedule.confirm");
  settle();
  EXPECT_TRUE(d->isVisible());
  EXPECT_EQ(errorLineOf(d), "Chest X-ray has already been done.");
  // After a refusal the dialog stays open with its button enabled again, so the user can change
  // something or go back.
  EXPECT_TRUE(d->findChild<QPushButton*>("schedule.confirm")->isEnabled());
}

TEST_F(RadiologyDialogsTest, AnUnpaidStudyNeedsTheRightAndAReasonShownUnderItsField) {
  startRadiology();
  const std::string id = ordered();
  const ImagingRequestItem unpaidItem = item(id);
  // The rest of the test depends on the study being unpaid, so it stops here if the demo study is
  // not.
  ASSERT_EQ(unpaidItem.payment, PaymentState::unpaid);

  // Without the right: the sentence, and a confirm that stays disabled.
  PerformDialog* barred = opened(showPerformDialog(parent.get(), unpaidItem, false, *radiology, answered()));
  EXPECT_EQ(textOf(barred, "perform.unpaid"), "Not paid yet. Send the patient to the cashier first.");
  EXPECT_EQ(textOf(barred, "perform.notAllowed"), "Your role cannot do a study before payment.");
  EXPECT_EQ(barred->findChild<QLineEdit*>("perform.overrideReason"), nullptr);
  EXPECT_FALSE(barred->findChild<QPushButton*>("perform.confirm")->isEnabled());
  EXPECT_EQ(textOf(barred, "perform.payment"), "(none)");
  PopupDialog::closeAll();
  settle();

  // With it and no reason: the refusal under the reason, nothing under the form.
  answer.reset();
  PerformDialog* d = opened(showPerformDialog(parent.get(), unpaidItem, true, *radiology, answered()));
  QStringList pills;
  for (QLabel* l : d->findChild<QWidget*>("perform.payment")->findChild<Pill*>()->findChildren<QLabel*>()) pills << l->text();
  EXPECT_TRUE(pills.contains("Not paid"));
  d->findChild<QLineEdit*>("perform.machine")->setText("Mindray DC-30");
  auto* confirm = d->findChild<QPushButton*>("perform.confirm");
  // Sent with the reason blank. The refusal comes from the service, so the form has to place a
  // message it did not write.
  press(d, "perform.confirm");
  EXPECT_FALSE(confirm->isEnabled());  // busy until the answer
  settle();
  EXPECT_TRUE(confirm->isEnabled());
  EXPECT_EQ(messageUnder(d, "perform.overrideReason"),
            "Chest X-ray is not paid. Send the patient to the cashier, or give the reason for doing it first; it is "
            "recorded on the study.");
  // A message shown under its field is not repeated under the form.
  EXPECT_EQ(errorLineOf(d), "");
  EXPECT_EQ(d->findChild<QLineEdit*>("perform.machine")->text(), "Mindray DC-30");  // kept
  shoot(d, "radiology-perform-dialog");

  d->findChild<QLineEdit*>("perform.overrideReason")->setText("Emergency: suspected pneumothorax");
  press(d, "perform.confirm");
  settle();
  EXPECT_EQ(answer, true);
  const ImagingRequestItem done = item(id);
  EXPECT_EQ(done.request.status, "performed");
  EXPECT_EQ(done.request.machine, "Mindray DC-30");
  EXPECT_EQ(done.request.paymentOverrideReason, "Emergency: suspected pneumothorax");

  // The same study again: the refusal names no field and shows under the form.
  answer.reset();
  PerformDialog* late = opened(showPerformDialog(parent.get(), unpaidItem, true, *radiology, answered()));
  // The dialog was opened on the old unpaid copy, so it still asks for a reason although the study
  // is done by now.
  late->findChild<QLineEdit*>("perform.overrideReason")->setText("Emergency");
  press(late, "perform.confirm");
  settle();
  EXPECT_EQ(errorLineOf(late), "Chest X-ray has already been done.");
  EXPECT_EQ(messageUnder(late, "perform.overrideReason"), "");
}

TEST_F(RadiologyDialogsTest, APaidStudySendsNoReasonAndAStaleOneStillShowsItsRefusal) {
  startRadiology();
  const std::string id = ordered();
  // Loaded as paid, but the payment has since been reversed: no reason field.
  ImagingRequestItem stale = item(id);
  // Changes only this copy. The stored study is still unpaid, and the service decides by what is
  // stored.
  stale.payment = PaymentState::paid;
  PerformDialog* d = opened(showPerformDialog(parent.get(), stale, true, *radiology, answered()));
  EXPECT_EQ(d->findChild<QWidget*>("perform.unpaidBox"), nullptr);
  press(d, "perform.confirm");
  settle();
  EXPECT_TRUE(d->isVisible());
  // The refusal names the reason field, which this form does not have, so it falls to the line
  // under the form. The check reads just the start of the sentence, since the rest asks for a
  // reason.
  EXPECT_TRUE(errorLineOf(d).startsWith("Chest X-ray is not paid."));
}

TEST_F(RadiologyDialogsTest, PickedImagesAreChipsInOrderAndBackDuringASaveLetsItFinish) {
  startRadiology();
  const std::string id = ordered();
  PerformDialog* d = opened(showPerformDialog(parent.get(), item(id), true, *radiology, answered()));
  picker->next = fileWith("SCAN.PNG", "\x89PNG\r\n\x1a\n-one");
  // The fixture's picker hands over whatever file is set as next, and an empty next acts as a
  // cancelled choice.
  d->addFile();
  d->addFile();  // the same file twice
  picker->next = fileWith("lateral.jpg", "\xFF\xD8\xFF-two");
  d->addFile();
  picker->next.reset();
  d->addFile();  // cancelled: nothing
  settle();
  EXPECT_EQ(chipsOf(d), QStringList({"SCAN.PNG", "SCAN.PNG", "lateral.jpg"}));
  // The cross of the second chip takes that one only.
  QList<Chip*> onShow;
  for (Chip* c : d->findChildren<Chip*>()) {
    if (c->isVisibleTo(d)) onShow << c;
  }
  ASSERT_EQ(onShow.size(), 3);
  // The first two chips have the same name and the same content, so removal has to go by position
  // and not by name.
  Chip* second = onShow[1];
  QTest::mouseClick(second->findChild<QPushButton*>("chip.remove"), Qt::LeftButton);
  settle();
  EXPECT_EQ(chipsOf(d), QStringList({"SCAN.PNG", "lateral.jpg"}));
  // Picks the first file again, so that the first and third files have equal bytes under one name.
  // The check on the blobs below needs this.
  picker->next = fileWith("SCAN.PNG", "\x89PNG\r\n\x1a\n-one");
  d->addFile();
  settle();
  ASSERT_EQ(d->files().size(), 3U);

  d->findChild<QLineEdit*>("perform.overrideReason")->setText("Emergency");
  press(d, "perform.confirm");
  // Back before the save has run: the dialog answers false, the save goes on.
  press(d, "perform.cancel");
  // Runs the save that was already queued. Going back ended the dialog but did not withdraw the
  // save, so the answer is false and yet the images are stored.
  settle();
  EXPECT_EQ(answer, false);
  const Json images = parseJson(item(id).request.images);
  ASSERT_EQ(images.size(), 3U);
  EXPECT_EQ(images[0]["title"], "SCAN.PNG");
  // The file's name ends in capitals, and it is still stored as a PNG.
  EXPECT_EQ(images[0]["media_type"], "image/png");
  EXPECT_EQ(images[1]["title"], "lateral.jpg");
  // Blobs are kept by content, so two equal files share one blob while each keeps its own place in
  // the list.
  EXPECT_EQ(images[2]["blob"], images[0]["blob"]);
}

TEST_F(RadiologyDialogsTest, WritingRewritingAndCorrectingTheReport) {
  startRadiology();
  const std::string id = performed();
  ImagingReportDialog* first = opened(showReportDialog(parent.get(), item(id), *radiology, answered()));
  EXPECT_EQ(first->windowTitle(), "Write the report");
  EXPECT_EQ(first->findChild<QPlainTextEdit*>("report.findings")->toPlainText(), "");
  EXPECT_EQ(first->findChild<QPlainTextEdit*>("report.impression")->toPlainText(), "");
  EXPECT_FALSE(first->findChild<QCheckBox*>("report.critical")->isChecked());
  EXPECT_EQ(first->findChild<QLineEdit*>("report.reason"), nullptr);
  EXPECT_TRUE(chipsOf(first).isEmpty());
  EXPECT_EQ(textOf(first, "report.context"), qs(*item(id).request.accessionNumber));
  // The findings start taller than the impression, since they are usually the longer text.
  EXPECT_EQ(first->findChild<GrowingTextEdit*>("report.findings")->linesShown(), 5);
  EXPECT_EQ(first->findChild<GrowingTextEdit*>("report.impression")->linesShown(), 2);
  press(first, "report.confirm");
  settle();
  EXPECT_EQ(messageUnder(first, "report.findings"), "Write the findings.");
  EXPECT_EQ(errorLineOf(first), "");
  first->findChild<QPlainTextEdit*>("report.findings")->setPlainText("A 4 cm mass in the right upper lobe.");
  first->findChild<QPlainTextEdit*>("report.impression")->setPlainText("Suspected carcinoma.");
  first->findChild<QCheckBox*>("report.critical")->setChecked(true);
  // Set before the press, because the attach button asks the picker straight away.
  picker->next = fileWith("Outside report.pdf", "%PDF-1.4");
  press(first, "report.attach");
  settle();
  EXPECT_EQ(chipsOf(first), QStringList({"Outside report.pdf"}));
  shoot(first, "radiology-report-dialog");
  press(first, "report.confirm");
  settle();
  EXPECT_EQ(answer, true);
  const ImagingRequestItem reported = item(id);
  ASSERT_TRUE(reported.report);
  EXPECT_EQ(reported.report->method, "manual");
  EXPECT_TRUE(reported.report->critical);
  EXPECT_EQ(parseJson(reported.report->attachments).size(), 1U);

  // Written again: starts from the report waiting, its files not loaded.
  answer.reset();
  ImagingReportDialog* again = opened(showReportDialog(parent.get(), reported, *radiology, answered()));
  EXPECT_EQ(again->findChild<QPlainTextEdit*>("report.findings")->toPlainText(), "A 4 cm mass in the right upper lobe.");
  EXPECT_EQ(again->findChild<QPlainTextEdit*>("report.impression")->toPlainText(), "Suspected carcinoma.");
  EXPECT_TRUE(again->findChild<QCheckBox*>("report.critical")->isChecked());
  // The form does not show the files of the earlier report, so chips here would mean new ones
  // picked this time.
  EXPECT_TRUE(chipsOf(again).isEmpty());
  again->findChild<QCheckBox*>("report.critical")->setChecked(false);
  press(again, "report.confirm");
  settle();
  EXPECT_EQ(answer, true);
  // Released through the service directly, because the correction below needs a released report to
  // start from.
  host->services().radiology->release(id, host->session()->actor());

  // Correcting: from the released report, with the reason asked for.
  answer.reset();
  // The last argument asks for a correction, which adds the reason field and changes the title and
  // the button.
  ImagingReportDialog* fix = opened(showReportDialog(parent.get(), item(id), *radiology, answered(), true));
  EXPECT_EQ(fix->windowTitle(), "Correct the report");
  EXPECT_EQ(fix->findChild<QPlainTextEdit*>("report.findings")->toPlainText(), "A 4 cm mass in the right upper lobe.");
  // Unticked because the report was written again without the flag before it was released. The
  // correction starts from that version and not from the first.
  EXPECT_FALSE(fix->findChild<QCheckBox*>("report.critical")->isChecked());
  ASSERT_NE(fix->findChild<QLineEdit*>("report.reason"), nullptr);
  EXPECT_EQ(fix->findChild<QPushButton*>("report.confirm")->text(), "Correct and release");
  press(fix, "report.confirm");
  settle();
  EXPECT_TRUE(fix->isVisible());
  EXPECT_EQ(messageUnder(fix, "report.reason"), "Give the reason for the correction; it is printed with the report.");
  EXPECT_EQ(errorLineOf(fix), "");
  shoot(fix, "radiology-correct-dialog");
  fix->findChild<QLineEdit*>("report.reason")->setText("Size re-measured");
  fix->findChild<QPlainTextEdit*>("report.findings")->setPlainText("A 3 cm mass in the right upper lobe.");
  press(fix, "report.confirm");
  settle();
  EXPECT_EQ(answer, true);
  // The reason is on the released report straight away, so correcting needs no separate release.
  EXPECT_EQ(item(id).releasedReport->amendReason, "Size re-measured");
}

TEST_F(RadiologyDialogsTest, AStudySentToACentreNotOnThisDeviceIsCopiedInAsOutsourced) {
  startRadiology();
  const std::string id = ordered();
  // The 0 is the cost owed to the centre. The first of the demo's centres is used, so the fixture
  // must have one.
  host->services().radiology->referOut(id, host->session()->actor(), 0, std::nullopt,
                                       radiology->providers().front().providerId, std::nullopt);
  ImagingRequestItem sent = item(id);
  ASSERT_TRUE(sent.referral);
  sent.providerName.reset();  // the centre is not on this device
  ImagingReportDialog* d = opened(showReportDialog(parent.get(), sent, *radiology, answered()));
  // The referral alone decides the method. Losing the centre's name changes the words on the form
  // but not how the report is recorded.
  EXPECT_EQ(d->method(), "outsourced");
  EXPECT_TRUE(textOf(d, "report.context").endsWith("Done at an outside centre: copy their report"));
  d->findChild<QPlainTextEdit*>("report.findings")->setPlainText("Normal study.");
  d->findChild<QPlainTextEdit*>("report.impression")->setPlainText("Normal.");
  press(d, "report.confirm");
  settle();
  EXPECT_EQ(answer, true);
  EXPECT_EQ(item(id).report->method, "outsourced");
}

TEST_F(RadiologyDialogsTest, ReleasingShowsTheReportAsTheDoctorWillAndOnlyWithTheRight) {
  startRadiology();
  // These nine bytes do not make a picture that can be opened. That is enough, because the dialog
  // is asked only how many images it lists.
  const std::string id = performed({LabAttachment{Bytes{0x89, 'P', 'N', 'G', 0, 0, 0, 0, 1}, "image/png", "PA"}});
  host->services().radiology->enterReport(id, host->session()->actor(), {}, true, "A mass.", "Suspected carcinoma.",
                                          "manual");
  const ImagingRequestItem waiting = item(id);
  const std::map<std::string, std::string> names = radiology->staffNames();

  // Viewed without the right: the report, the note and only Back.
  ReleaseDialog* view = opened(showReleaseDialog(parent.get(), waiting, false, *radiology, names, answered()));
  EXPECT_EQ(view->windowTitle(), "Release the report");
  EXPECT_EQ(textOf(view, "release.written"),
            "Written by Tunde Bakare at " + qs(formatDateTime(parseTime(waiting.report->enteredAt))));
  EXPECT_EQ(textOf(view, "release.findings"), "A mass.");
  EXPECT_TRUE(textOf(view, "release.impression") == "Suspected carcinoma.");
  EXPECT_EQ(view->findChild<StudyImages*>("release.images")->count(), 1);
  EXPECT_NE(view->findChild<QWidget*>("release.critical"), nullptr);
  EXPECT_EQ(textOf(view, "release.notAllowed"), "Your role cannot release imaging reports.");
  EXPECT_FALSE(view->findChild<QPushButton*>("release.confirm")->isVisible());
  EXPECT_TRUE(view->findChild<QPushButton*>("release.cancel")->isVisible());
  shoot(view, "radiology-release-dialog-view");
  PopupDialog::closeAll();
  settle();
  // Closing a dialog from outside counts as backing out.
  EXPECT_EQ(answer, false);

  // A writer not among the staff names.
  ImagingRequestItem unknown = waiting;
  // Changes the writer in this copy alone, to an id that is not in the staff names. The line then
  // credits radiology in general.
  unknown.report->enteredBy = "U-GONE";
  ReleaseDialog* other = opened(showReleaseDialog(parent.get(), unknown, true, *radiology, names, answered()));
  EXPECT_TRUE(textOf(other, "release.written").startsWith("Written by radiology at "));
  PopupDialog::closeAll();
  settle();

  // Released: every refusal on the line, then the release.
  answer.reset();
  ReleaseDialog* d = opened(showReleaseDialog(parent.get(), waiting, true, *radiology, names, answered()));
  shoot(d, "radiology-release-dialog");
  press(d, "release.confirm");
  settle();
  EXPECT_EQ(answer, true);
  EXPECT_EQ(item(id).request.status, "released");
  answer.reset();
  // Opened on the copy from before the release, so it still shows a report to release. The service
  // sees that none is waiting and refuses.
  ReleaseDialog* twice = opened(showReleaseDialog(parent.get(), waiting, true, *radiology, names, answered()));
  press(twice, "release.confirm");
  settle();
  EXPECT_EQ(errorLineOf(twice), "Chest X-ray has no report waiting to be released.");
}

TEST_F(RadiologyDialogsTest, AcknowledgingShowsTheImpressionInRedAndEveryRefusalUnderTheNote) {
  {
    // Before the engine opens: the database's sentence, under the note as well.
    std::unique_ptr<EngineHost> closed = boot();
    ASSERT_FALSE(closed->isOpen());
    // Made after the host it refers to, so it is destroyed before it.
    EngineRadiologyModel closedModel(*closed, picker);
    ImagingRequestItem any;
    any.request.requestId = "R-1";
    any.request.study = "Chest X-ray";
    ImagingAcknowledgeDialog* shut = opened(showImagingAcknowledgeDialog(parent.get(), any, closedModel, answered()));
    EXPECT_EQ(shut->findChild<QLabel*>("imagingAck.impression"), nullptr);  // nothing released
    shut->findChild<QPlainTextEdit*>("imagingAck.note")->setPlainText("Called");
    press(shut, "imagingAck.confirm");
    settle();
    EXPECT_EQ(messageUnder(shut, "imagingAck.note"), kDatabaseClosedSentence);
    EXPECT_EQ(errorLineOf(shut), "");
    // The dialog refers to the model of this inner block, so it must be gone before the block
    // ends.
    PopupDialog::closeAll();
    settle();
    // Closing the dialog counted as an answer, which is cleared before the real steps begin.
    answer.reset();
  }
  startRadiology();
  // Asks for a critical report. It is then released, because only a released critical finding
  // waits to be acknowledged.
  const std::string id = reported(true);
  host->services().radiology->release(id, host->session()->actor());
  const ImagingRequestItem waiting = item(id);
  ImagingAcknowledgeDialog* d = opened(showImagingAcknowledgeDialog(parent.get(), waiting, *radiology, answered()));
  EXPECT_EQ(d->windowTitle(), "Acknowledge a critical finding");
  EXPECT_EQ(textOf(d, "radiology.who"), "Chest X-ray · Okafor, Ada · " + qs(*waiting.hospitalNumber));
  auto* impression = d->findChild<QLabel*>("imagingAck.impression");
  ASSERT_NE(impression, nullptr);
  EXPECT_EQ(impression->text(), "Normal chest.");
  EXPECT_TRUE(impression->styleSheet().contains(hexOf(status::red)));
  EXPECT_TRUE(impression->styleSheet().contains("font-weight: 600"));
  auto* note = d->findChild<QPlainTextEdit*>("imagingAck.note");
  EXPECT_EQ(note->placeholderText(), "Doctor called; patient taken to theatre");

  // A blank note: the service's sentence under the note, nothing on a line.
  note->setPlainText("   ");
  press(d, "imagingAck.confirm");
  EXPECT_FALSE(d->findChild<QPushButton*>("imagingAck.confirm")->isEnabled());  // while its call runs
  settle();
  EXPECT_TRUE(d->isVisible());
  EXPECT_EQ(messageUnder(d, "imagingAck.note"), "Say what was done: the patient called back, surgery arranged.");
  EXPECT_EQ(errorLineOf(d), "");
  EXPECT_EQ(note->toPlainText(), "   ");
  shoot(d, "radiology-ack-dialog");

  note->setPlainText("Doctor called; patient taken to theatre");
  press(d, "imagingAck.confirm");
  settle();
  EXPECT_EQ(answer, true);
  EXPECT_FALSE(item(id).awaitingAcknowledgement());
  EXPECT_EQ(item(id).request.criticalAckNote, "Doctor called; patient taken to theatre");

  // Already acknowledged: a refusal that names no field, under the note too.
  answer.reset();
  ImagingAcknowledgeDialog* twice =
      opened(showImagingAcknowledgeDialog(parent.get(), waiting, *radiology, answered()));
  twice->findChild<QPlainTextEdit*>("imagingAck.note")->setPlainText("Again");
  press(twice, "imagingAck.confirm");
  settle();
  // The note is the form's one field, so a refusal that names no field goes there too and the line
  // under the form stays empty.
  EXPECT_EQ(messageUnder(twice, "imagingAck.note"), "That critical finding was already acknowledged.");
  EXPECT_EQ(errorLineOf(twice), "");
  PopupDialog::closeAll();
  settle();
  EXPECT_EQ(answer, false);

}

TEST_F(RadiologyDialogsTest, SendingOutTakesTheFirstCentreAndACostInNairaShowingEachRefusalWhereItBelongs) {
  startRadiology();
  // With no centre set up: the notice and Back only.
  const std::string id = ordered();
  // The empty braces are the list of centres. The dialog takes its choices from this list and does
  // not look them up itself.
  ImagingReferOutDialog* none = opened(showImagingReferOutDialog(parent.get(), item(id), *radiology, {}, answered()));
  EXPECT_EQ(none->windowTitle(), "Send to an outside imaging centre");
  EXPECT_EQ(textOf(none, "imagingRefer.none"),
            "No outside imaging centre is set up. The administrator adds them in the portal, under Lab & imaging.");
  EXPECT_FALSE(none->findChild<QPushButton*>("imagingRefer.confirm")->isVisible());
  EXPECT_TRUE(none->findChild<QPushButton*>("imagingRefer.cancel")->isVisible());
  EXPECT_EQ(none->findChild<QWidget*>("imagingRefer.provider"), nullptr);
  // The line with the study and patient exists but is hidden, as there is nothing to send.
  EXPECT_FALSE(none->findChild<QLabel*>("radiology.who")->isVisible());
  shoot(none, "radiology-refer-dialog-none");
  PopupDialog::closeAll();
  settle();
  EXPECT_EQ(answer, false);

  const ExternalProvider ibadan = radiology->providers().front();
  // A copy of a real centre under an id the service does not hold. It can be chosen in the dialog,
  // yet sending to it is refused.
  ExternalProvider gone = ibadan;
  gone.providerId = "EP-NOT-HERE";
  gone.name = "Zaria Imaging";
  answer.reset();
  ImagingReferOutDialog* d =
      opened(showImagingReferOutDialog(parent.get(), item(id), *radiology, {ibadan, gone}, answered()));
  auto* centre = d->findChild<QComboBox*>("imagingRefer.provider");
  ASSERT_NE(centre, nullptr);
  EXPECT_EQ(centre->currentText(), qs(ibadan.name));
  EXPECT_EQ(d->providerId(), ibadan.providerId);
  EXPECT_EQ(textOf(d, "imagingRefer.note"),
            "What they charge is recorded as owed to them. The patient pays the hospital as for any study.");

  // Not an amount in naira: refused here, under the cost only, nothing sent.
  for (const char* typed : {"10.999", "ten"}) {
    d->findChild<QLineEdit*>("imagingRefer.cost")->setText(typed);
    press(d, "imagingRefer.confirm");
    settle();
    EXPECT_EQ(messageUnder(d, "imagingRefer.cost"), "Enter what they charge, in naira.") << typed;
    EXPECT_EQ(errorLineOf(d), "") << typed;
    EXPECT_FALSE(item(id).referral) << typed;
  }
  // A date in words reaches the service, whose refusal shows under the date.
  d->findChild<QLineEdit*>("imagingRefer.cost")->setText("\u20A625,000");
  d->findChild<QLineEdit*>("imagingRefer.expected")->setText("next Tuesday");
  press(d, "imagingRefer.confirm");
  settle();
  EXPECT_EQ(messageUnder(d, "imagingRefer.expected"), "Enter the expected date as a date.");
  // The message from the earlier attempts is cleared once the cost reads, so old and new refusals
  // do not stand together.
  EXPECT_EQ(messageUnder(d, "imagingRefer.cost"), "");
  EXPECT_EQ(errorLineOf(d), "");
  shoot(d, "radiology-refer-dialog");
  // A centre this device does not hold: on the line.
  centre->setCurrentIndex(1);
  // Setting the index from code does not emit activated, which a combo box sends for a user's
  // choice. The test emits it so that the dialog takes the new centre.
  emit centre->activated(1);
  EXPECT_EQ(d->providerId(), "EP-NOT-HERE");
  d->findChild<QLineEdit*>("imagingRefer.expected")->setText("2030-06-12");
  press(d, "imagingRefer.confirm");
  settle();
  EXPECT_EQ(errorLineOf(d), "That centre is not on this machine yet. Sync, then try again.");
  EXPECT_EQ(messageUnder(d, "imagingRefer.expected"), "");

  centre->setCurrentIndex(0);
  emit centre->activated(0);
  d->findChild<QLineEdit*>("imagingRefer.reference")->setText("IBD-77");
  press(d, "imagingRefer.confirm");
  EXPECT_FALSE(d->findChild<QPushButton*>("imagingRefer.confirm")->isEnabled());  // while its call runs
  settle();
  EXPECT_EQ(answer, true);
  const ImagingRequestItem sent = item(id);
  ASSERT_TRUE(sent.referral);
  // The cost typed for an earlier, refused attempt was kept. The naira sign and the comma are
  // accepted, and 25,000 naira times 100 is 2,500,000 kobo.
  EXPECT_EQ(sent.referral->costKobo, 2500000);
  EXPECT_EQ(sent.referral->providerId, ibadan.providerId);
  EXPECT_EQ(sent.referral->expectedOn, "2030-06-12");
  EXPECT_EQ(sent.referral->reference, "IBD-77");
  // A referral holds a list of requests, and here it has just this one.
  EXPECT_EQ(parseJson(sent.referral->requestIds), Json::array({id}));

  // A blank cost is nothing owed.
  answer.reset();
  // A new study is ordered, because the first has already been sent out.
  const std::string second = ordered();
  ImagingReferOutDialog* blank =
      opened(showImagingReferOutDialog(parent.get(), item(second), *radiology, {ibadan}, answered()));
  blank->findChild<QLineEdit*>("imagingRefer.cost")->setText("  ");
  press(blank, "imagingRefer.confirm");
  settle();
  EXPECT_EQ(answer, true);
  ASSERT_TRUE(item(second).referral);
  // Blanks are read as no charge and are not refused as a bad amount. The date left empty is
  // stored as absent and not as empty text.
  EXPECT_EQ(item(second).referral->costKobo, 0);
  EXPECT_EQ(item(second).referral->expectedOn, std::nullopt);
}

}  // namespace
}  // namespace morvanta
