/*
 * Checks how messages to a patient are worded, listed and sent. The rule functions are called
 * alone, the panel is built from rows made by hand, and the send dialog runs over an engine host
 * holding the demo facility. Templates are authored as cloud events and reach that host when
 * receiveDemoFacility runs, so a test authors, receives and then opens the dialog. The dialog
 * works through the event loop: settle() comes between an action and the check of its outcome, and
 * a QPointer shows whether the dialog has gone.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "clock/clock.h"
#include "core/format.h"
#include "features/messages/engine_messages_model.h"
#include "features/messages/messages_panel.h"
#include "features/messages/messages_rules.h"
#include "registry/patient_registry.h"
#include "shell/status_colours.h"
#include "support/clinical_fixture.h"
#include "support/form_checks.h"
#include "support/plain_widgets.h"
#include "theming/theme.h"
#include "widgets/components.h"
#include "widgets/kit.h"

namespace morvanta {
namespace {

// --- Toolkit-free ---

TEST(MessagesRules, StateAndReasonLabels) {
  // The last row is a state with no wording of its own: the code itself becomes the label, in
  // amber, so an unfamiliar state still shows something.
  const struct {
    const char* state;
    MessageStateLook look;
  } states[] = {
      {"waiting", {"Waiting", status::amber}}, {"held", {"Held", status::amber}},
      {"sent", {"Sent", status::green}},       {"failed", {"Not sent", status::red}},
      {"queued", {"queued", status::amber}},
  };
  for (const auto& s : states) EXPECT_EQ(messageStateLook(s.state), s.look) << s.state;
  // As with states, a reason without a label comes back as it was given: "carrier_down" stays
  // "carrier_down".
  const std::pair<const char*, const char*> reasons[] = {
      {"no_provider", "Waiting for the SMS provider"},
      {"no_credit", "Waiting for message credit"},
      {"no_consent", "The patient has not agreed to be contacted"},
      {"opted_out", "The number replied STOP"},
      {"no_phone", "No phone number"},
      {"no_template", "No such template"},
      {"template_off", "The template is off"},
      {"provider_refused", "The provider refused it"},
      {"carrier_down", "carrier_down"},
  };
  for (const auto& [code, label] : reasons) EXPECT_EQ(messageReasonLabel(code), label);
}

TEST(MessagesRules, TheValuesSentAndTheMutedLine) {
  // An empty or blank amount gives no values at all, not an "amount" entry with nothing in it.
  // Otherwise the text is trimmed and the naira sign is put in front, so " 500 " becomes the sign
  // followed by 500.
  EXPECT_EQ(messageValues(""), MessageValues{});
  EXPECT_EQ(messageValues("   "), MessageValues{});
  EXPECT_EQ(messageValues(" 500 "), (MessageValues{{"amount", "\u20A6500"}}));
  // Never read as a number.
  EXPECT_EQ(messageValues("1,2x"), (MessageValues{{"amount", "\u20A61,2x"}}));
  // The placeholder in the body decides whether a template takes an amount.
  EXPECT_TRUE(takesAmount("You owe {amount}."));
  EXPECT_FALSE(takesAmount("Your results are ready."));

  Message m;
  m.automatic = true;
  // An automatic message needs no request time for its line; one sent by hand adds the date and
  // clock time.
  EXPECT_EQ(messageMutedLine(m), "on its own");
  m.automatic = false;
  m.requestedAt = "2026-03-07T13:05:00.000Z";
  const Instant at = parseTime(m.requestedAt);
  EXPECT_EQ(messageMutedLine(m), "by hand · " + formatShortDate(at) + ", " + formatClock(at));
  // A time that does not parse drops the date and clock part and leaves the rest of the line
  // standing.
  m.requestedAt = "not a time";
  EXPECT_EQ(messageMutedLine(m), "by hand");
}

TEST(MessagesPanelView, RowsInTheOrderGivenAndTheButtonOnlyForThoseWhoMaySend) {
  // The held message comes first although its id, M-2, sorts after M-1, so a panel that sorted by
  // id would fail here.
  PatientMessage held{{}, "Balance due"};
  held.message.messageId = "M-2";
  held.message.state = "held";
  held.message.reason = "no_credit";
  PatientMessage waiting{{}, "Results ready"};
  waiting.message.messageId = "M-1";
  int pressed = 0;
  auto page = test::whitePage(new MessagesPanel({held, waiting}, true, [&] { ++pressed; }), 640);
  // The escaped dot after "message" keeps the match to the rows: "profile.messages.none" does not
  // fit the pattern.
  auto rows = page->findChildren<QWidget*>(QRegularExpression("^profile\\.message\\."));
  ASSERT_EQ(rows.size(), 2);
  EXPECT_EQ(rows[0]->objectName(), "profile.message.M-2");
  QStringList pills;
  for (Pill* p : page->findChildren<Pill*>()) pills << p->findChild<ElidedLabel*>("pill.text")->fullText();
  EXPECT_EQ(pills, (QStringList{"Held", "Waiting"}));
  // The reason is looked for among all the labels of the first row, by its text, so its place in
  // the row is free to change.
  bool reasonShown = false;
  for (QLabel* l : rows[0]->findChildren<QLabel*>()) reasonShown = reasonShown || l->text() == "Waiting for message credit";
  EXPECT_TRUE(reasonShown);
  page->findChild<QPushButton*>("profile.sendMessage")->click();
  EXPECT_EQ(pressed, 1);

  // Without the right to send, the button is not created at all, which is why the pointer is null.
  // The empty list has its own label.
  auto viewer = test::whitePage(new MessagesPanel({}, false, [] {}), 640);
  EXPECT_EQ(viewer->findChild<QPushButton*>("profile.sendMessage"), nullptr);
  EXPECT_NE(viewer->findChild<QLabel*>("profile.messages.none"), nullptr);
}

// --- The dialog over a real engine ---

class SendMessageTest : public test::ClinicalTest {
 protected:
  // The facility is received again after the grant and before the sign-in, so the doctor's session
  // starts with the rights the dialog needs. The model is built on the host once that session
  // exists.
  void SetUp() override {
    test::ClinicalTest::SetUp();
    host = openHost();
    receiveDemoFacility(*host);
    grantDemoDoctor(Json::array({"consulting.*", "patients.*", "communications.*"}), std::nullopt);
    receiveDemoFacility(*host);
    signIn(*host, 1);
    messages = std::make_unique<EngineMessagesModel>(*host);
    screen = std::make_unique<QWidget>();
    applyTheme(screen.get());
    showAt(*screen, 1000, 800);
  }
  // Order matters: open popups are closed and given time to go while their parent screen and the
  // model they were handed still exist. The base fixture is taken down last.
  void TearDown() override {
    PopupDialog::closeAll();
    settle();
    screen.reset();
    messages.reset();
    test::ClinicalTest::TearDown();
  }
  // Registers a patient who can be messaged: the communications consent and the phone number are
  // both filled in. Without the consent the dialog stops at blocked.
  std::string consenting(const std::string& surname) {
    RegistrationForm f;
    f.surname = surname;
    f.otherNames = "Ada";
    f.dateOfBirth = "1990-01-05";
    f.sex = "female";
    f.residentialAddress = "12 Allen Avenue, Ikeja";
    f.phone = "0803 123 4567";
    f.consent.communications = true;
    return host->services().registry->registerPatient(f, host->session()->actor()).patientId;
  }
  // Authors the template in the cloud only; the caller must run receiveDemoFacility before the
  // dialog can offer it. It is active and not automatic, which makes it one to send by hand.
  void templateOf(const std::string& code, const std::string& name, const std::string& body) {
    cloud_->authorEvent("catalog.message_template_upserted", "catalog", "TPL-" + code,
                        {{"template_id", "TPL-" + code}, {"code", code}, {"name", name}, {"audience", "patient"},
                         {"body", body}, {"automatic", false}, {"active", true}});
  }
  // Authors each hand template again under its own id and code with active set to false, then
  // receives them all in one go.
  void demoTemplatesOff() {
    for (const MessageTemplate& t : messages->handTemplates()) {
      cloud_->authorEvent("catalog.message_template_upserted", "catalog", t.templateId,
                          {{"template_id", t.templateId}, {"code", t.code}, {"name", t.name}, {"audience", "patient"},
                           {"body", t.body}, {"automatic", false}, {"active", false}});
    }
    receiveDemoFacility(*host);
  }
  // Clears the answers first, so they hold only what this dialog reports: true for sent, false for
  // backed out.
  SendMessageDialog* open(const std::string& patientId) {
    answers.clear();
    SendMessageDialog* d = showSendMessageDialog(screen.get(), *messages, patientId, "Okafor, Ada",
                                                 [this](bool sent) { answers.push_back(sent); });
    return d;
  }

  std::unique_ptr<EngineMessagesModel> messages;
  std::unique_ptr<QWidget> screen;
  std::vector<bool> answers;
};

TEST_F(SendMessageTest, LoadingThenBlockedOrNothingToSendWithOnlyBack) {
  const std::string noConsent = registered(*host, "Bello", "Musa");
  QPointer<SendMessageDialog> d = open(noConsent);
  // Read before the event loop turns, while the patient and templates are still being loaded.
  EXPECT_EQ(d->state(), SendMessageDialog::State::loading);
  EXPECT_TRUE(shown(d, "message.progress"));
  settle();
  EXPECT_EQ(d->state(), SendMessageDialog::State::blocked);
  EXPECT_EQ(text(d, "message.whyNot"), "The patient has not agreed to be contacted. Record their consent first.");
  EXPECT_FALSE(shown(d, "message.template"));
  EXPECT_FALSE(shown(d, "message.send"));
  click(d, "message.cancel");
  settle();
  // The QPointer turns null once the dialog is deleted. Backing out has reported a single false.
  EXPECT_FALSE(d);
  EXPECT_EQ(answers, std::vector<bool>{false});

  // With every hand template off, nothing can be sent.
  demoTemplatesOff();
  // This patient has consented, so the lack of templates is the only thing in the way.
  d = open(consenting("Okafor"));
  settle();
  EXPECT_EQ(d->state(), SendMessageDialog::State::nothingToSend);
  EXPECT_TRUE(shown(d, "message.nothing"));
  EXPECT_FALSE(shown(d, "message.send"));
}

TEST_F(SendMessageTest, TheAmountGoesWithAnyTemplateAndTheSendShowsWaitingAtTheTop) {
  demoTemplatesOff();
  templateOf("tst_balance", "Balance due", "You owe {amount}. Please pay at the desk.");
  templateOf("tst_back", "Come back", "Please come back to see the doctor.");
  receiveDemoFacility(*host);
  const std::string patientId = consenting("Okafor");
  QPointer<SendMessageDialog> d = open(patientId);
  settle();
  ASSERT_EQ(d->state(), SendMessageDialog::State::ready);
  // By code "tst_back" would come first; "Balance due" is ahead of "Come back" only by name.
  EXPECT_EQ(d->chosen(), "tst_balance");  // by name, the first
  EXPECT_TRUE(shown(d, "message.amount"));
  test::saveScreenshot(*d, "send-message-ready");
  // The amount is typed under one template and sent under another that hides the field. It is kept
  // and still goes into the event's values, as checked below.
  type(d, "message.amount", " 500 ");
  d->choose("tst_back");
  EXPECT_FALSE(shown(d, "message.amount"));
  click(d, "message.send");
  settle();
  // A dialog still open here means the send was refused, so a failure prints its error line.
  ASSERT_FALSE(d) << test::errorLineOf(d).toStdString();
  EXPECT_EQ(answers, std::vector<bool>{true});
  const std::vector<PatientMessage> list = messages->messagesOf(patientId);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list.front().message.templateCode, "tst_back");
  EXPECT_EQ(list.front().message.state, "waiting");
  // The list shows the message's state; the event behind it shows what was recorded, with the
  // amount trimmed and given its sign.
  const std::vector<EventEnvelope> sent = host->services().events->byAggregate("message", list.front().message.messageId);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent.front().payload()["values"], Json({{"amount", "\u20A6500"}}));

  auto page = test::whitePage(new MessagesPanel(list, true, [] {}), 640);
  QStringList pills;
  for (Pill* p : page->findChildren<Pill*>()) pills << p->findChild<ElidedLabel*>("pill.text")->fullText();
  // value(0) gives an empty string when there are no pills, so the check fails without reading
  // past the end.
  EXPECT_EQ(pills.value(0), "Waiting");
  test::saveScreenshot(*page, "messages-panel");

  // Signed out meanwhile: the refusal on the error line, the dialog stays.
  d = open(patientId);
  settle();
  // The session ends after the dialog became ready, so the refusal has to come from the send
  // itself.
  host->signOutUser();
  click(d, "message.send");
  settle();
  ASSERT_TRUE(d);
  EXPECT_EQ(test::errorLineOf(d), kSignInFirstSentence);
}

}  // namespace
}  // namespace morvanta
