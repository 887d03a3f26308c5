/*
 * Drives the registers' dialogs through their real widgets, over a signed-in host and its local
 * database. A test opens a dialog with its show function, finds fields by object name, fills them
 * and presses the confirm. The confirm's call finishes from the event loop, so results can be read
 * after settle() has run. They are read in three places: the messages in the form, the answer
 * handed to the callback, and the events table with its payloads. A first group needs no widgets
 * and checks how names and times are turned into text and back.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>

#include <chrono>
#include <optional>
#include <string>

#include "clock/clock.h"
#include "core/format.h"
#include "core/json.h"
#include "features/registers/engine_registers_model.h"
#include "features/registers/registers_dialogs.h"
#include "support/form_checks.h"
#include "support/maternity_fixture.h"
#include "visits/local_day.h"
#include "widgets/components.h"
#include "widgets/kit.h"

namespace morvanta {
namespace {

namespace rd = registers;

// The parts of a name between commas come back in reverse order joined by spaces, so three parts
// "A, B, C" read "C B A". A text without a comma is returned unchanged, which is why the
// placeholder for an unknown patient survives.
TEST(RegistersDialogRulesTest, TheInformantAndTheTimeOfDeathAsTheDialogsReadThem) {
  EXPECT_EQ(rd::informantOf("Okafor, Ada Chioma"), "Ada Chioma Okafor");
  EXPECT_EQ(rd::informantOf("A patient not yet on this machine"), "A patient not yet on this machine");
  EXPECT_EQ(rd::informantOf("Okafor, Ada, Jr"), "Jr Ada Okafor");

  const Instant now = parseTime("2026-03-07T23:30:00Z");
  EXPECT_EQ(rd::initialDeathTime(std::nullopt, now), "2026-03-08 00:30");  // +01:00 crosses midnight
  // Seconds are cut off, not rounded: 08:05:59 at +01:00 shows as 09:05, not 09:06.
  EXPECT_EQ(rd::initialDeathTime("2026-01-04T08:05:59.000Z", now), "2026-01-04 09:05");
  // A recorded time that cannot be parsed is treated like a missing one and gives way to the
  // present time.
  EXPECT_EQ(rd::initialDeathTime("not a time", now), "2026-03-08 00:30");

  // The typed text is local time at +01:00, so 09:05 becomes the instant 08:05 UTC. Spaces around
  // it are dropped first.
  EXPECT_EQ(rd::typedDeathTime(" 2026-03-07 09:05 "), parseTime("2026-03-07T08:05:00Z"));
  // One sample for each way of failing: no time of day, the day written first, nothing at all, and
  // a letter where the colon belongs.
  for (const char* bad : {"2026-03-07", "07/03/2026 09:05", "", "2026-03-07 9h05"}) {
    EXPECT_EQ(rd::typedDeathTime(bad), std::nullopt) << bad;
  }
  EXPECT_EQ(rd::text("  Ada "), "Ada");
  // Blank input becomes no value instead of an empty string, so an optional field left blank can
  // travel as null.
  EXPECT_EQ(rd::text(" \t "), std::nullopt);
}

// The demo doctor ("registers.*") signed in, with a mother, her baby and
// its delivery on the device.
class RegistersDialogsTest : public test::MaternityTest {
 protected:
  // The order matters: the model is built on the host, and the delivery links the ids that the two
  // registrations return. The parent is shown so that the dialogs open over a visible window of
  // known size.
  void SetUp() override {
    host = signedInHost(1);
    model = std::make_unique<EngineRegistersModel>(*host);
    mother = registered(*host, "Okafor", "Ada Chioma");
    baby = registered(*host, "Okafor", "Baby");
    delivered(*host, mother,
              {{{"baby_patient_id", baby}, {"sex", "female"}, {"weight_g", 3100}, {"outcome", "live"}}});
    parent.resize(1000, 900);
    parent.show();
  }
  // An aggregate query without GROUP BY gives exactly one row, even for a type never recorded, so
  // the result of step() need not be checked here.
  std::int64_t count(const char* eventType) {
    Statement s = host->services().database->prepare("SELECT count(*) FROM events WHERE event_type = ?");
    s.bind(1, eventType);
    s.step();
    return s.int64(0);
  }
  // The highest device_seq is the newest event of that type. With no such event the result is a
  // null Json, not a parse error.
  Json lastPayload(const char* eventType) {
    Statement s = host->services().database->prepare(
        "SELECT payload FROM events WHERE event_type = ? ORDER BY device_seq DESC LIMIT 1");
    s.bind(1, eventType);
    return s.step() ? parseJson(s.text(0)) : Json();
  }
  // Reads the births afresh on each call, so a notification written a moment ago is already in the
  // entry. A missing birth is recorded as a failure, but the test goes on with an empty entry.
  BirthEntry entry() {
    for (const BirthEntry& b : model->births()) {
      if (b.babyPatientId == baby) return b;
    }
    ADD_FAILURE() << "no birth entry";
    return {};
  }
  // Built by hand, so these tests need no diagnosis on the device. The time comes from the host's
  // corrected clock, and the tests therefore compare the text only up to "diagnosed".
  IdsrTask task() {
    IdsrTask t;
    t.patientId = mother;
    t.patientName = "Okafor, Ada Chioma";
    t.condition.code = "CHOL";
    t.condition.name = "Cholera";
    t.code = "A00.9";
    t.term = "Cholera, unspecified";
    t.at = formatTime(host->clock().correctedNow());
    t.source = "N-1";
    return t;
  }
  // Fields are found by object name, and findChild gives null when none matches. Renaming a
  // field's key in a dialog therefore breaks these tests at the lookup.
  static QLineEdit* edit(QWidget& d, const char* key) { return d.findChild<QLineEdit*>(key); }
  static QPushButton* button(QWidget& d, const char* key) { return d.findChild<QPushButton*>(key); }
  static QComboBox* combo(QWidget& d, const char* key) { return d.findChild<QComboBox*>(key); }
  // Setting the index from code does not make a combo box emit activated, which belongs to a
  // user's choice. It is emitted by hand so that the dialog hears what it would hear from a click.
  // The assertion leaves this helper alone; the calling test goes on.
  static void choose(QComboBox* box, const char* key) {
    const int index = box->findData(key);
    ASSERT_GE(index, 0) << key;
    box->setCurrentIndex(index);
    emit box->activated(index);
  }
  // Presses the confirm twice, as a hurried hand does, and lets the call end.
  static void pressTwice(QPushButton* go) {
    go->click();
    // No event is processed between the two clicks, so this one arrives while the first call is
    // still waiting. Where the first is refused, the form must simply stay open with its messages.
    go->click();
    settle();
  }
  static std::vector<std::string> labels(QComboBox* box) {
    std::vector<std::string> out;
    for (int i = 0; i < box->count(); ++i) out.push_back(box->itemText(i).toStdString());
    return out;
  }

  // Members are destroyed in reverse order: the parent with any dialog left on it, then the model,
  // then the host that the model refers to. Keep this order when adding members.
  std::unique_ptr<EngineHost> host;
  std::unique_ptr<EngineRegistersModel> model;
  std::string mother, baby;
  QWidget parent;
  // Empty until a dialog answers, which keeps "no answer yet" apart from an answer of false.
  std::optional<bool> answer;
  std::function<void(bool)> answered = [this](bool r) { answer = r; };
};

TEST_F(RegistersDialogsTest, ABirthProposesTheMotherAsInformantAndOneNotificationIsRecordedForADoubleClick) {
  // A QPointer turns null when its dialog is deleted, and the tests use that to tell a dialog that
  // closed from one still open.
  QPointer<rd::BirthDialog> d = rd::showNotifyBirthDialog(&parent, entry(), *model, answered);
  EXPECT_EQ(d->windowTitle(), "Notify the birth");
  const std::string bornLine = d->findChild<QLabel*>("birth.baby")->text().toStdString();
  EXPECT_TRUE(bornLine.starts_with("Okafor, Baby, born ")) << bornLine;
  EXPECT_TRUE(bornLine.ends_with(" to Okafor, Ada Chioma.")) << bornLine;
  EXPECT_EQ(edit(*d, "birth.informant")->text(), "Ada Chioma Okafor");
  EXPECT_EQ(edit(*d, "birth.relationship")->text(), "Mother");
  EXPECT_TRUE(edit(*d, "birth.phone")->inputMethodHints() & Qt::ImhDialableCharactersOnly);

  // A blank informant: the short message under the field, nothing on the line.
  edit(*d, "birth.informant")->setText("   ");
  edit(*d, "birth.father")->setText("  Emeka Okafor ");
  pressTwice(button(*d, "birth.confirm"));
  // A refused confirm must leave the dialog open; the lines below would otherwise read a deleted
  // widget.
  ASSERT_TRUE(d);
  EXPECT_EQ(test::messageUnder(d, "birth.informant"), "Required.");
  EXPECT_EQ(test::errorLineOf(d), "");
  EXPECT_EQ(edit(*d, "birth.father")->text(), "  Emeka Okafor ");  // what was typed stays
  // Editing does not clear the message; the next confirm replaces it.
  edit(*d, "birth.informant")->setText("Ada Okafor");
  EXPECT_EQ(test::messageUnder(d, "birth.informant"), "Required.");
  test::saveDialogAtWidths(parent, *d, "registers-birth", {1000, 640});

  // The confirm stays enabled while its call runs; a second press does nothing.
  QPushButton* go = button(*d, "birth.confirm");
  go->click();
  EXPECT_TRUE(go->isEnabled());
  // The click has started the call but the loop has not run, so the dialog is caught in the middle
  // of saving.
  EXPECT_TRUE(d->saving());
  go->click();
  settle();
  EXPECT_EQ(answer, true);
  EXPECT_EQ(count("register.birth_notified"), 1);
  const Json sent = lastPayload("register.birth_notified");
  EXPECT_EQ(sent["father_name"], "Emeka Okafor");
  EXPECT_EQ(sent["informant_relationship"], "Mother");
  // The children's names were never typed, and a field left blank is sent as null, not as "".
  EXPECT_TRUE(sent["child_names"].is_null());
}

TEST_F(RegistersDialogsTest, TheCertificateAndTheReturnProposeTodayAndRefuseADayAfterIt) {
  QPointer<rd::BirthDialog> birth = rd::showNotifyBirthDialog(&parent, entry(), *model, answered);
  // A certificate belongs to a notification, so the birth is notified first and the notification
  // is read back from the model.
  pressTwice(button(*birth, "birth.confirm"));
  ASSERT_EQ(answer, true);
  const BirthNotification notification = entry().notifications.back();
  // Tomorrow is counted from the model's own day, not from the machine's clock, so the refusal
  // holds whatever day the test runs.
  const std::string tomorrow = formatDay(*parseDay(model->today()) + std::chrono::days(1));

  QPointer<rd::CertificateDialog> cert = rd::showBirthCertificateDialog(&parent, *model, notification, answered);
  EXPECT_EQ(edit(*cert, "certificate.issued")->text().toStdString(), model->today());
  edit(*cert, "certificate.number")->setText("OY/IBN/2026/004512");
  edit(*cert, "certificate.issued")->setText(QString::fromStdString(" " + tomorrow + " "));
  pressTwice(button(*cert, "certificate.confirm"));
  ASSERT_TRUE(cert);
  EXPECT_EQ(test::messageUnder(cert, "certificate.issued"), "A date.");
  EXPECT_EQ(test::errorLineOf(cert), "");
  test::saveDialogAtWidths(parent, *cert, "registers-certificate", {1000, 640});
  // The same open dialog is corrected and confirmed again: today is the latest day it accepts.
  edit(*cert, "certificate.issued")->setText(QString::fromStdString(model->today()));
  pressTwice(button(*cert, "certificate.confirm"));
  EXPECT_FALSE(cert);
  EXPECT_EQ(count("register.birth_certificate_issued"), 1);

  const StatutoryReturn owed = model->calendar().front();
  // Cleared because it still holds true from the certificate; the value read at the end must come
  // from this dialog.
  answer.reset();
  QPointer<rd::SubmitDialog> submit = rd::showSubmitReturnDialog(&parent, owed, *model, answered);
  EXPECT_TRUE(submit->windowTitle().toStdString().ends_with(" for " + owed.period));
  EXPECT_EQ(edit(*submit, "submit.on")->text().toStdString(), model->today());
  edit(*submit, "submit.on")->setText(QString::fromStdString(tomorrow));
  pressTwice(button(*submit, "submit.confirm"));
  ASSERT_TRUE(submit);
  EXPECT_EQ(test::messageUnder(submit, "submit.on"), "A date.");
  test::saveDialogAtWidths(parent, *submit, "registers-submit", {1000, 640});
  // Back sends nothing and answers false.
  button(*submit, "submit.cancel")->click();
  settle();
  EXPECT_EQ(answer, false);
  EXPECT_EQ(count("register.report_submitted"), 0);
}

TEST_F(RegistersDialogsTest, TheDeathDialogReadsItsTimeAtPlusOneHourAndSendsOnlyTheLinesFilled) {
  // A ward death proposes its time at +01:00 and the ward.
  Admission admission;
  // An admission passed to the dialog is what makes this a ward death and selects the ward as the
  // place.
  admission.admissionId = "AD-1";
  admission.patientId = mother;
  QPointer<rd::DeathDialog> ward = rd::showCertifyDeathDialog(&parent, *model, mother, "Okafor, Ada Chioma", "female",
                                                              admission, "2026-03-07T08:05:00.000Z", answered);
  EXPECT_EQ(ward->windowTitle(), "Certify the cause of death, Okafor, Ada Chioma");
  EXPECT_EQ(edit(*ward, "death.at")->text(), "2026-03-07 09:05");
  EXPECT_EQ(combo(*ward, "death.place")->currentText(), "On a ward");
  // For a woman the list has four entries and starts on this one, which is sent as "no" if left
  // untouched.
  EXPECT_EQ(combo(*ward, "death.pregnancy")->currentText(), "Not pregnant");
  EXPECT_EQ(combo(*ward, "death.pregnancy")->count(), 4);
  EXPECT_EQ(ward->findChild<QLabel*>("death.d.label")->text(), "I (d) Underlying cause");
  ward->reject();
  settle();

  // From the search: the present time and the emergency room.
  const Instant now = model->now();
  QPointer<rd::DeathDialog> d =
      rd::showCertifyDeathDialog(&parent, *model, mother, "Okafor, Ada Chioma", "female", std::nullopt, std::nullopt, answered);
  const std::string shown = edit(*d, "death.at")->text().toStdString();
  EXPECT_TRUE(shown == rd::initialDeathTime(std::nullopt, now) ||
              shown == rd::initialDeathTime(std::nullopt, now + std::chrono::minutes(1)))
      << shown;
  EXPECT_EQ(combo(*d, "death.place")->currentText(), "In the emergency room");
  EXPECT_EQ(combo(*d, "death.manner")->currentData().toString(), "natural");

  // Times that do not read are caught before anything is sent.
  for (const char* bad : {"2026-03-07", "07/03/2026 09:05"}) {
    edit(*d, "death.at")->setText(bad);
    pressTwice(button(*d, "death.confirm"));
    ASSERT_TRUE(d);
    EXPECT_EQ(test::messageUnder(d, "death.at"), "yyyy-mm-dd hh:mm") << bad;
    EXPECT_EQ(test::errorLineOf(d), "");
  }
  EXPECT_EQ(count("register.death_certified"), 0);

  // Line a coded without its words: the service's sentence in red under the lines.
  edit(*d, "death.at")->setText("2026-03-07 09:05");
  // A code without its term is refused by the service and not by the form, which is why the
  // message has a label of its own below the lines.
  edit(*d, "death.a.code")->setText("j18.9");
  edit(*d, "death.b.interval")->setText("3 days");  // only an interval: left out
  pressTwice(button(*d, "death.confirm"));
  ASSERT_TRUE(d);
  auto* causes = d->findChild<QLabel*>("death.causes.error");
  EXPECT_FALSE(causes->isHidden());
  EXPECT_EQ(causes->text(), "Code each cause in ICD-10, such as J18.9, with its words.");
  // The message from the earlier bad time is gone: each confirm replaces the messages of the one
  // before.
  EXPECT_EQ(test::messageUnder(d, "death.at"), "");
  EXPECT_EQ(test::errorLineOf(d), "");
  test::saveDialogAtWidths(parent, *d, "registers-death", {1000, 640});

  edit(*d, "death.a.term")->setText(" Pneumonia ");
  edit(*d, "death.a.interval")->setText("  ");
  // The number is kept as text, so the zeros in front survive and just the spaces go.
  edit(*d, "death.mccd")->setText(" 0042 ");
  pressTwice(button(*d, "death.confirm"));
  EXPECT_FALSE(d);
  EXPECT_EQ(answer, true);
  EXPECT_EQ(count("register.death_certified"), 1);
  const Json sent = lastPayload("register.death_certified");
  // Compared as instants, so the way the payload writes the time, with or without milliseconds,
  // does not matter.
  EXPECT_EQ(parseTime(sent["died_at"].get<std::string>()), parseTime("2026-03-07T08:05:00Z"));
  EXPECT_EQ(sent["place"], "emergency");
  EXPECT_EQ(sent["pregnancy"], "no");
  EXPECT_EQ(sent["mccd_number"], "0042");
  // Line b still holds its interval in the form, yet one cause is sent: an interval alone does not
  // make a line.
  ASSERT_EQ(sent["causes"].size(), 1u);
  EXPECT_EQ(sent["causes"][0]["line"], "a");
  // An interval of spaces counts as not given.
  EXPECT_TRUE(sent["causes"][0]["interval"].is_null());

  // A man is offered only "Not applicable".
  const std::string man = registeredMan(*host, "Bello", "Tunde");
  QPointer<rd::DeathDialog> his =
      rd::showCertifyDeathDialog(&parent, *model, man, "Bello, Tunde", "male", std::nullopt, std::nullopt, answered);
  EXPECT_EQ(labels(combo(*his, "death.pregnancy")), std::vector<std::string>{"Not applicable"});
  EXPECT_EQ(combo(*his, "death.pregnancy")->currentData().toString(), "not_applicable");
  his->reject();
  settle();
}

TEST_F(RegistersDialogsTest, TheCaseNeedsSomeoneNotifiedAndTheSetAsideAReason) {
  // The officer set under Setup is proposed.
  ASSERT_EQ(model->officerName(), "Kemi Olawale");
  QPointer<rd::CaseDialog> theirs = rd::showNotifyCaseDialog(&parent, *model, model->officerName(), task(), answered);
  EXPECT_EQ(edit(*theirs, "case.to")->text(), "Kemi Olawale");
  theirs->reject();
  settle();
  // With none set, nobody is proposed and nobody is required in vain.
  cloud_->authorEvent("catalog.notifiable_conditions_set", "notifiable_conditions", "idsr",
                      {{"conditions", Json::array({{{"condition_id", "NC-1"},
                                                    {"code", "CHOLERA"},
                                                    {"name", "Cholera"},
                                                    {"icd10_codes", Json::array({"A00.9"})},
                                                    {"reporting", "immediate"}}})},
                       {"officer_name", nullptr}});
  receiveDemoFacility(*host);
  ASSERT_EQ(model->officerName(), std::nullopt);
  QPointer<rd::CaseDialog> c = rd::showNotifyCaseDialog(&parent, *model, std::nullopt, task(), answered);
  EXPECT_EQ(c->windowTitle(), "Notify Cholera");
  EXPECT_TRUE(c->findChild<QLabel*>("case.patient")->text().toStdString().starts_with(
      "Okafor, Ada Chioma · A00.9 Cholera, unspecified · diagnosed "));
  EXPECT_EQ(edit(*c, "case.to")->text(), "");
  EXPECT_EQ(combo(*c, "case.method")->currentText(), "By phone");
  pressTwice(button(*c, "case.confirm"));
  ASSERT_TRUE(c);
  EXPECT_EQ(test::messageUnder(c, "case.to"), "Required.");
  test::saveDialogAtWidths(parent, *c, "registers-case", {1000, 640});
  edit(*c, "case.to")->setText(" Dr Ngozi Eze ");
  // The method starts on the phone, so a different one is chosen to show that the choice itself is
  // sent.
  choose(combo(*c, "case.method"), "sms");
  c->findChild<QPlainTextEdit*>("case.note")->setPlainText("Called at noon\nand texted");
  pressTwice(button(*c, "case.confirm"));
  EXPECT_FALSE(c);
  EXPECT_EQ(count("idsr.case_notified"), 1);
  const Json sent = lastPayload("idsr.case_notified");
  EXPECT_EQ(sent["notified_to"], "Dr Ngozi Eze");
  EXPECT_EQ(sent["method"], "sms");

  answer.reset();
  QPointer<rd::SetAsideDialog> a = rd::showSetAsideDialog(&parent, *model, task(), answered);
  EXPECT_EQ(a->windowTitle(), "Not notifying Cholera");
  // No reason is preselected, so setting a case aside takes a deliberate choice.
  EXPECT_EQ(combo(*a, "aside.reason")->currentIndex(), -1);
  pressTwice(button(*a, "aside.confirm"));
  ASSERT_TRUE(a);
  EXPECT_EQ(test::messageUnder(a, "aside.reason"), "Choose one.");
  choose(combo(*a, "aside.reason"), "other");
  pressTwice(button(*a, "aside.confirm"));
  ASSERT_TRUE(a);
  // "other" satisfies the reason but demands a note, so the message moves from one field to the
  // next.
  EXPECT_EQ(test::messageUnder(a, "aside.reason"), "");
  EXPECT_EQ(test::messageUnder(a, "aside.note"), "Say why.");
  test::saveDialogAtWidths(parent, *a, "registers-aside", {1000, 640});
  button(*a, "aside.cancel")->click();
  settle();
  EXPECT_EQ(answer, false);
  EXPECT_EQ(count("idsr.case_set_aside"), 0);
}

TEST_F(RegistersDialogsTest, EveryConfirmShowsTheSignInSentenceOnItsLine) {
  host->signOutUser();
  // The calendar can still be read with nobody signed in, so the dialog opens as usual and the
  // refusal comes at the confirm. It concerns no single field and so appears on the dialog's own
  // line.
  QPointer<rd::SubmitDialog> d = rd::showSubmitReturnDialog(&parent, model->calendar().front(), *model, answered);
  pressTwice(button(*d, "submit.confirm"));
  ASSERT_TRUE(d);
  EXPECT_EQ(test::errorLineOf(d), kSignInFirstSentence);
  d->reject();
  settle();
}

TEST_F(RegistersDialogsTest, ATwoLineNoteGrowsTheDialogAndLockingDropsTheAnswerOfACallInFlight) {
  QPointer<rd::CaseDialog> c = rd::showNotifyCaseDialog(&parent, *model, model->officerName(), task(), answered);
  // The first layout must be finished before the height is taken, or the growth measured below
  // could come from opening.
  settle();
  const int before = c->height();
  c->findChild<QPlainTextEdit*>("case.note")->setPlainText("Called at noon\nand texted");
  settle();
  EXPECT_GT(c->height(), before);

  // The device locks while the confirm's call waits for the loop: the
  // dialog goes at once and what the call gives is dropped.
  c->findChild<QPushButton*>("case.confirm")->click();
  // Called before the loop runs again, while the confirm's call is still pending. The callback
  // must get false from the closing and must not get true afterwards.
  PopupDialog::closeAll();
  settle();
  EXPECT_FALSE(c);
  EXPECT_EQ(answer, false);
}

}  // namespace
}  // namespace morvanta
