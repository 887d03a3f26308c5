/*
 * Checks feedback handling in layers, from plain functions up to a window driven by clicks. The
 * rule tests build their records by hand and need no engine, while the label test needs widgets
 * but no data. The model and screen tests boot a real engine host, and what one call writes is
 * read back through the model's lists or by its receipt code. In the screen tests clicks and keys
 * take effect as the event loop turns, so most steps settle before they look at the result. Host,
 * models and screen depend on one another and are built and released in a fixed order.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "clock/clock.h"
#include "core/format.h"
#include "env_guard.h"
#include "features/feedback/engine_feedback_model.h"
#include "features/feedback/feedback_dialog.h"
#include "features/feedback/feedback_rules.h"
#include "features/feedback/feedback_screen.h"
#include "features/shell/engine_shell_model.h"
#include "shell/status_colours.h"
#include "support/form_checks.h"
#include "support/plain_widgets.h"
#include "support/reception_fixture.h"
#include "theming/theme.h"
#include "widgets/components.h"
#include "widgets/kit.h"
#include "widgets/patient_picker.h"

namespace morvanta {
namespace {

// --- Toolkit-free ---

FeedbackFile fileOf(const std::string& submittedAt) {
  // Sets no acknowledgement, resolution or answer, so the file counts as new until a test adds the
  // one mark it is about. The time is stored as given, which lets callers pass text that is no
  // time at all.
  FeedbackFile f;
  f.item.feedbackId = "F-1";
  f.item.kind = "complaint";
  f.item.channel = "staff";
  f.item.category = "waiting";
  f.item.text = "Three hours at the front desk.";
  f.item.submittedAt = submittedAt;
  return f;
}

// Each file is a copy of an earlier one with marks added. The last carries an answer, an
// acknowledgement and a resolution together, so its row shows that resolved wins over the other
// two.
TEST(FeedbackRules, TheStatusTakesResolvedThenAnsweredThenAcknowledgement) {
  FeedbackFile fresh = fileOf("2026-03-06T09:00:00.000Z");
  FeedbackFile acknowledged = fresh;
  acknowledged.item.acknowledgedAt = "2026-03-06T10:00:00.000Z";
  FeedbackFile answeredUnacknowledged = fresh;
  answeredUnacknowledged.answered = true;  // a file note only: nothing listed, still answered
  FeedbackFile resolved = answeredUnacknowledged;
  resolved.item.acknowledgedAt = "2026-03-06T10:00:00.000Z";
  resolved.item.resolvedAt = "2026-03-07T10:00:00.000Z";
  // The rows refer to the files above rather than copying them, so those locals have to stay alive
  // until the loop has finished.
  const struct {
    const FeedbackFile& file;
    const char* status;
    const char* label;
  } rows[] = {
      {fresh, "new", "New"},
      {acknowledged, "acknowledged", "Acknowledged"},
      {answeredUnacknowledged, "answered", "Answered"},
      {resolved, "resolved", "Resolved"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(feedbackStatus(r.file), r.status);
    EXPECT_EQ(feedbackStatusLabel(feedbackStatus(r.file)), r.label);
  }
  // Resolved without an outcome: the status, and no outcome line.
  EXPECT_EQ(feedbackOutcomeLine(resolved), std::nullopt);
}

// The same instant gives different targets by zone. In Lagos it is Friday 6 March, and two working
// days on, past the weekend, is Tuesday the 10th. In UTC it is Thursday the 5th, which gives
// Monday the 9th. A target is overdue once the UTC date has passed it, so the 10th is still in
// time at 23:30 UTC and late at midnight.
TEST(FeedbackRules, TargetsCountWorkingDaysFromTheWorkstationsDateAndFallDueByTheUtcDate) {
  // Friday 00:30 in Lagos is still Thursday in UTC.
  const FeedbackFile late = fileOf("2026-03-05T23:30:00.000Z");
  const struct {
    const char* zone;
    const char* now;
    const char* label;
    const char* day;
    bool overdue;
  } rows[] = {
      {"Africa/Lagos", "2026-03-06T12:00:00.000Z", "acknowledge by ", "2026-03-10", false},
      // Tuesday 23:30 UTC is Wednesday in Lagos, but today is the UTC date.
      {"Africa/Lagos", "2026-03-10T23:30:00.000Z", "acknowledge by ", "2026-03-10", false},
      {"Africa/Lagos", "2026-03-11T00:00:00.000Z", "acknowledge by ", "2026-03-10", true},
      {"UTC", "2026-03-09T12:00:00.000Z", "acknowledge by ", "2026-03-09", false},
      {"UTC", "2026-03-10T00:00:00.000Z", "acknowledge by ", "2026-03-09", true},
  };
  for (const auto& r : rows) {
    // The zone has to be in place before the target is worked out, since the count starts from the
    // local date. It is set anew for each row.
    test::EnvGuard tz("TZ", r.zone);
    const std::optional<FeedbackTarget> t = feedbackTarget(late, parseTime(r.now));
    ASSERT_TRUE(t) << r.zone << " " << r.now;
    EXPECT_EQ(t->day, r.day) << r.zone << " " << r.now;
    EXPECT_EQ(t->label, r.label + formatDateOnly(r.day));
    EXPECT_EQ(t->overdue, r.overdue) << r.zone << " " << r.now;
  }
  test::EnvGuard tz("TZ", "Africa/Lagos");
  // Once acknowledged, the target changes from acknowledging to resolving. The Lagos submission
  // date and the acknowledgement both fall on Friday 6 March, so this case fixes the length of the
  // count and not which of the two dates starts it.
  FeedbackFile acknowledged = late;
  acknowledged.item.acknowledgedAt = "2026-03-06T10:00:00.000Z";
  const std::optional<FeedbackTarget> resolveBy = feedbackTarget(acknowledged, parseTime("2026-03-06T12:00:00.000Z"));
  ASSERT_TRUE(resolveBy);
  EXPECT_EQ(resolveBy->day, "2026-03-27");  // fifteen working days: three weeks from the Friday
  EXPECT_EQ(resolveBy->label, "resolve by " + formatDateOnly("2026-03-27"));
  // No clock, or a time that does not read: no target.
  EXPECT_EQ(feedbackTarget(late, std::nullopt), std::nullopt);
  EXPECT_EQ(feedbackTarget(fileOf("soon"), parseTime("2026-03-06T12:00:00.000Z")), std::nullopt);
  EXPECT_EQ(feedbackTarget(fileOf(""), parseTime("2026-03-06T12:00:00.000Z")), std::nullopt);
}

// The staff channel adds nothing before the date. The public case still holds the name set
// earlier, yet the line says Anonymous, so the flag wins over the name. A time that cannot be read
// drops the date from the line instead of showing the raw text.
TEST(FeedbackRules, TheTilesLinesTheCategoriesAndTheNameSent) {
  FeedbackFile f = fileOf("2026-03-06T09:00:00.000Z");
  EXPECT_EQ(feedbackMetaLine(f), formatDateOnly("2026-03-06"));
  f.item.channel = "in_person";
  f.item.fromName = "Mrs Bello";
  EXPECT_EQ(feedbackMetaLine(f), "For Mrs Bello · " + formatDateOnly("2026-03-06"));
  f.item.channel = "public";
  f.item.anonymous = true;
  f.item.submittedAt = "garbled";
  EXPECT_EQ(feedbackMetaLine(f), "Through the public page · Anonymous");
  // The boolean tells whether the reply went to the submitter: true gives the "Answer:" line and
  // false the "On the file:" line, in the order of the responses.
  f.responses = {{"R-1", "F-1", "We are sorry.", true, "U-1", "t"}, {"R-2", "F-1", "Rota short.", false, "U-1", "t"}};
  EXPECT_EQ(feedbackResponseLines(f), (std::vector<std::string>{"Answer: We are sorry.", "On the file: Rota short."}));
  f.item.outcome = "partly_upheld";
  EXPECT_EQ(feedbackOutcomeLine(f), "Resolved: Partly upheld");
  // An outcome code without a label is shown as it is stored, and a note follows it after a full
  // stop. The category lookup below treats an unknown code the same way.
  f.item.outcome = "escalated";
  f.item.resolvedNote = "Sent to the board";
  EXPECT_EQ(feedbackOutcomeLine(f), "Resolved: escalated. Sent to the board");
  EXPECT_EQ(feedbackLabel(FeedbackService::categories(), "lifts"), "lifts");

  // Patient mode does not offer "work", so a category carried over from another mode falls back to
  // "care". Named mode offers it and keeps it.
  const std::vector<FeedbackChoice> patient = feedbackCategories(FeedbackMode::patient);
  EXPECT_EQ(patient.size(), 8u);
  EXPECT_EQ(shownCategory(patient, "work"), "care");
  EXPECT_EQ(shownCategory(feedbackCategories(FeedbackMode::named), "work"), "work");

  // A typed name that is blank or all spaces gives way to the chosen patient's name. Any other
  // typed name wins and keeps its outer spaces, and with neither there is no name at all.
  EXPECT_EQ(recordedName("  ", std::string("Okafor, Ada")), "Okafor, Ada");
  EXPECT_EQ(recordedName(" Her son ", std::string("Okafor, Ada")), " Her son ");
  EXPECT_EQ(recordedName("", std::nullopt), std::nullopt);
}

// The line count is a ceiling and not a fixed height: the short text allowed three lines takes
// one. The ellipsis goes on the last line shown, and text() still returns the whole sentence.
TEST(ElidedLabelLines, OneLineOrUpToThreeCutWithAnEllipsis) {
  const QString longText = QString("The ward was cold all night and nobody came when the bell rang. ").repeated(6);
  auto page = std::make_unique<QWidget>();
  auto* one = new ElidedLabel(longText, page.get());
  auto* three = new ElidedLabel(longText, 3, page.get());
  auto* shortText = new ElidedLabel("Short.", 3, page.get());
  for (ElidedLabel* l : {one, three, shortText}) l->resize(240, 80);
  EXPECT_EQ(one->lines(), 1);
  EXPECT_FALSE(one->shownText().contains('\n'));
  EXPECT_TRUE(one->shownText().endsWith(QChar(0x2026)));
  const QStringList lines = three->shownText().split('\n');
  ASSERT_EQ(lines.size(), 3);
  EXPECT_TRUE(lines.back().endsWith(QChar(0x2026)));
  EXPECT_FALSE(lines.front().endsWith(QChar(0x2026)));
  EXPECT_EQ(three->text(), longText);
  EXPECT_EQ(three->heightForWidth(240), 3 * three->fontMetrics().lineSpacing());
  EXPECT_EQ(shortText->shownText(), "Short.");
  EXPECT_EQ(shortText->heightForWidth(240), shortText->fontMetrics().lineSpacing());
  // What is shown follows the text, the width and the font, each changed after a paint.
  const QString cut = one->shownText();
  // Grabbing renders the label, so a cut text kept from that paint would show up as a stale result
  // in the checks that follow.
  one->grab();
  one->setFullText("Short.");
  EXPECT_EQ(one->shownText(), "Short.");
  one->setFullText(longText);
  EXPECT_EQ(one->shownText(), cut);
  one->setStyleSheet("font-size: 30px;");
  EXPECT_LT(one->shownText().size(), cut.size());
  EXPECT_TRUE(one->shownText().endsWith(QChar(0x2026)));
  three->grab();
  three->setStyleSheet("font-size: 30px;");
  EXPECT_EQ(three->heightForWidth(240), 3 * three->fontMetrics().lineSpacing());
  EXPECT_LT(three->shownText().size(), lines.join('\n').size());
  // The font is still 30 pixels here, so the longer text comes from the extra width alone.
  three->resize(2000, 80);
  EXPECT_GT(three->shownText().size(), lines.join('\n').size());
}

// --- The model over a real engine ---

class FeedbackModelTest : public test::ReceptionTest {};

// The order of the checks matters to the user: with the database closed, signing in would not
// help, so that refusal comes first. The sign-in sentence appears only after the host is open.
TEST_F(FeedbackModelTest, ClosedRefusesBeforeSignedOutAndTheAnonymousPathNeedsNoSession) {
  std::unique_ptr<EngineHost> host = boot();
  EngineFeedbackModel model(*host);
  // Turns a call into its refusal sentence. A write that wrongly succeeds yields "went through",
  // so the comparison fails with a readable text.
  const auto refusal = [](auto&& call) {
    const auto out = runFeedback(call);
    return out.error ? out.error->message : std::string("went through");
  };
  // Closed, nobody signed in: the lists answer empty, the writes refuse for the database.
  EXPECT_TRUE(model.open().empty());
  EXPECT_TRUE(model.mine().empty());
  EXPECT_EQ(model.byReceipt("ABCD-EFGH-JKMN"), std::nullopt);
  EXPECT_TRUE(model.searchPatients("Ok").empty());
  for (const std::string& sentence :
       {refusal([&] { return model.submit("care", "complaint", "Cold."); }),
        refusal([&] { return model.record("care", std::nullopt, std::string("Mrs Bello"), "complaint", std::nullopt,
                                          "Cold."); }),
        refusal([&] { return model.submitAnonymously("care", "complaint", "Cold."); })}) {
    EXPECT_EQ(sentence, kDatabaseClosedSentence);
  }

  // The steps up to here ran on a closed host. Enrolling and polling open it, and the same model
  // object then answers without being rebuilt.
  enrol(*host);
  await(host->poll());
  ASSERT_TRUE(host->isOpen());
  receiveDemoFacility(*host);
  // Open, nobody signed in.
  EXPECT_TRUE(model.mine().empty());
  EXPECT_EQ(refusal([&] { return model.submit("care", "complaint", "Cold."); }), kSignInFirstSentence);
  const auto anonymous = runFeedback([&] { return model.submitAnonymously("work", "suggestion", "Rotate nights."); });
  ASSERT_TRUE(anonymous.value);
  // With no session to name, the file is stored under "system", and the receipt code is what leads
  // back to it.
  const std::optional<FeedbackFile> found = model.byReceipt(*anonymous.value);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->item.submittedBy, "system");
  EXPECT_EQ(model.open().size(), 1u);
  // The service's refusals carry their field messages.
  signIn(*host, 4);
  // Spaces alone count as no text. The message belongs to the field, so the general message must
  // be empty or the dialog would show the refusal twice.
  const auto empty = runFeedback([&] { return model.submit("care", "complaint", "   "); });
  ASSERT_TRUE(empty.error);
  EXPECT_EQ(empty.error->field("text"), "What is it?");
  EXPECT_EQ(empty.error->general(), std::nullopt);
}

// --- The screen and the dialog over a real engine ---

class FeedbackScreenTest : public test::ReceptionTest {
 protected:
  // The models are built on the host and the screen on both models, so the order cannot be
  // changed. The member index picks who signs in: 4 is the clerk and 0 the manager in these tests.
  // The theme and size come before settling so that the layout is the final one.
  void open(std::size_t member, int width = 1000) {
    host = signedInHost(member);
    model = std::make_unique<EngineFeedbackModel>(*host);
    shellModel = std::make_unique<EngineShellModel>(*host);
    screen = std::make_unique<FeedbackScreen>(*shellModel, *model);
    applyTheme(screen.get());
    showAt(*screen, width, 900);
    settle();
  }
  void TearDown() override {
    // Open dialogs were given a reference to the model, so they are closed and the loop is settled
    // before anything is released. The rest goes in the reverse of its dependencies, with the host
    // last.
    PopupDialog::closeAll();
    settle();
    screen.reset();
    shellModel.reset();
    model.reset();
    host.reset();
  }
  FeedbackDialog* dialog() {
    // Settling first lets a dialog that the last click opened or closed finish doing so. The
    // result is null when none is open, which tests use to check that sending closed it.
    settle();
    return openDialog<FeedbackDialog>("feedback.dialog");
  }
  // Reads the full text of each pill and not the cut one, so a narrow tile does not change the
  // result.
  static QStringList pillsOf(QWidget* w) {
    QStringList out;
    for (Pill* p : w->findChildren<Pill*>()) out << p->findChild<ElidedLabel*>("pill.text")->fullText();
    return out;
  }
  // Returns void because ASSERT_NE needs it. A failure leaves this helper but not the calling
  // test.
  static void write(FeedbackDialog* d, const QString& text) {
    auto* edit = d->findChild<QPlainTextEdit*>("feedback.text");
    ASSERT_NE(edit, nullptr);
    edit->setPlainText(text);
  }

  // Members are destroyed in reverse order of declaration, so this order also keeps the host alive
  // longest if they are never reset by hand.
  std::unique_ptr<EngineHost> host;
  std::unique_ptr<EngineFeedbackModel> model;
  std::unique_ptr<EngineShellModel> shellModel;
  std::unique_ptr<FeedbackScreen> screen;
};

TEST_F(FeedbackScreenTest, AClerkSeesOnlyTheirOwnAndNoOpenCountIsRead) {
  open(4);
  // Gives the open list something to hide. A read count of zero shows that the clerk's screen
  // never asks for that list, rather than reading it and hiding the result.
  model->submitAnonymously("care", "complaint", "Not mine to see.");
  screen->reload();
  settle();
  EXPECT_EQ(screen->findChild<QWidget*>("feedback.tabs"), nullptr);
  EXPECT_EQ(screen->opensRead(), 0);
  EXPECT_TRUE(screen->open().empty());
  EXPECT_EQ(text(screen.get(), "feedback.none"), "You have not sent or recorded a complaint or suggestion.");

  // Named, from the header's action; the message for four seconds and the tile.
  click(screen.get(), "feedback.make");
  FeedbackDialog* d = dialog();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->mode(), FeedbackMode::named);
  EXPECT_EQ(d->findChild<QComboBox*>("feedback.category")->currentData().toString(), "work");
  EXPECT_EQ(d->findChild<QWidget*>("feedback.search"), nullptr);
  write(d, "The handover sheet is printed too late.");
  click(d, "feedback.send");
  settle();
  EXPECT_EQ(dialog(), nullptr);
  ASSERT_NE(Snackbar::current(screen.get()), nullptr);
  EXPECT_EQ(Snackbar::current(screen.get())->text(), FeedbackScreen::kSent);
  ASSERT_EQ(screen->mine().size(), 1u);
  auto* tile = screen->findChild<FeedbackFileTile*>(qs("feedback.file." + screen->mine().front().item.feedbackId));
  ASSERT_NE(tile, nullptr);
  EXPECT_EQ(pillsOf(tile), QStringList{"New"});  // no target in one's own list
  saveScreenshot(*screen, "feedback-clerk");
}

TEST_F(FeedbackScreenTest, AManagerSwitchesToTheOpenListWithTargetsAndALateLoadChangesNothing) {
  open(0, 1280);
  ASSERT_NE(screen->findChild<QWidget*>("feedback.tabs"), nullptr);
  // The anonymous complaint is tied to no sender, so it counts as open but not as the manager's
  // own. With the named suggestion that makes two open and one of their own.
  const std::string code = model->submitAnonymously("billing", "complaint", "Charged twice for one scan.");
  model->submit("work", "suggestion", "A second printer at the desk.");
  // Answered on the file by the portal: the manager sees the note.
  const std::string id = model->byReceipt(code)->item.feedbackId;
  // The note is marked as not for the submitter, yet it makes the status Answered. The file was
  // never acknowledged, so its tile carries the acknowledgement target as well, ahead of the
  // status.
  cloud_->authorEvent("feedback.responded", "feedback", id,
                      {{"feedback_id", id}, {"text", "Refund raised."}, {"to_submitter", false}});
  receiveDemoFacility(*host);
  settle();
  EXPECT_EQ(screen->open().size(), 2u);
  EXPECT_EQ(screen->mine().size(), 1u);
  auto* openSegment = screen->findChild<QPushButton*>("segment.open");
  ASSERT_NE(openSegment, nullptr);
  EXPECT_EQ(openSegment->text(), "Open (2)");
  EXPECT_EQ(screen->findChild<QPushButton*>("segment.mine")->text(), "Mine (1)");
  QTest::mouseClick(openSegment, Qt::LeftButton);
  settle();
  EXPECT_EQ(screen->tab(), FeedbackTab::open);
  auto* tile = screen->findChild<FeedbackFileTile*>(qs("feedback.file." + id));
  ASSERT_NE(tile, nullptr);
  const QStringList pills = pillsOf(tile);
  ASSERT_EQ(pills.size(), 2);
  EXPECT_TRUE(pills.front().startsWith("acknowledge by ")) << pills.front().toStdString();
  EXPECT_EQ(pills.back(), "Answered");
  EXPECT_NE(tile->findChild<QLabel*>("feedback.tile.response"), nullptr);
  saveScreenshot(*screen, "feedback-manager-open");

  // A load begun before a newer one finishes after it: what the newer read stays.
  std::function<void()> older = screen->startLoad();
  // The returned function finishes the load, which lets the test run it after the newer reload.
  // The third file raises the counts from one and two to two and three, and they must stay there
  // when the older load ends.
  ASSERT_TRUE(older);
  model->submit("care", "complaint", "The water dispenser is empty.");
  screen->reload();
  older();
  EXPECT_EQ(screen->mine().size(), 2u);
  EXPECT_EQ(screen->open().size(), 3u);
}

TEST_F(FeedbackScreenTest, APatientsWordsWithTheChosenPatientAndNoNameAndOneSearchAfterTheLastKey) {
  open(4);
  const std::string patientId = registered(*host, "Okafor", "Ada");
  click(screen.get(), "feedback.record");
  // A QPointer turns null when the dialog is deleted, so the check after sending can tell that it
  // is gone without touching freed memory.
  QPointer<FeedbackDialog> d = dialog();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->findChild<QComboBox*>("feedback.category")->currentData().toString(), "care");
  EXPECT_EQ(d->findChild<QComboBox*>("feedback.category")->findData("work"), -1);
  PatientPicker* picker = d->picker();
  ASSERT_NE(picker, nullptr);

  // Waits for the picker's timer to run out before counting. Checked sooner, a count of zero could
  // just mean that the search had not started yet.
  type(d, "feedback.search", "O");
  ASSERT_TRUE(until([&] { return d && !picker->findChild<QTimer*>()->isActive(); }));
  EXPECT_EQ(picker->searches(), 0);  // one character asks nobody
  EXPECT_FALSE(shown(d, "feedback.noMatch"));
  // A search that finds nobody says so, until one finds someone.
  type(d, "feedback.search", "Zzyzx");
  ASSERT_TRUE(until([&] { return picker->searches() == 1 && !picker->waiting(); }));
  settle();
  EXPECT_TRUE(shown(d, "feedback.noMatch"));
  EXPECT_EQ(text(d, "feedback.noMatch"),
            "No registered patient matches that. If they are not registered, leave it and write their name below.");
  saveScreenshot(*d, "feedback-dialog-no-match");
  type(d, "feedback.search", "Oka");  // three keys before the loop turns
  ASSERT_TRUE(until([&] { return picker->searches() > 1; }));
  settle();
  // The earlier search made one, so three quick keys may add one more and not three.
  EXPECT_EQ(picker->searches(), 2);
  EXPECT_FALSE(shown(d, "feedback.noMatch"));
  auto* row = d->findChild<QAbstractButton*>(qs("feedback.result." + patientId));
  ASSERT_NE(row, nullptr);
  row->click();
  settle();
  ASSERT_TRUE(d->patient());
  EXPECT_TRUE(shown(d, "feedback.patient"));
  EXPECT_EQ(text(d, "feedback.patient.name").toStdString(), d->patient()->fullName() + "  ·  " +
                                                                d->patient()->hospitalNumber);
  saveScreenshot(*d, "feedback-dialog-patient");
  write(d, "Nobody told her the clinic had moved.");
  click(d, "feedback.send");
  settle();
  EXPECT_FALSE(d);
  ASSERT_EQ(model->mine().size(), 1u);
  const FeedbackItem item = model->mine().front().item;
  // The clerk typed no name, so the patient's own is recorded, as in the name rule tested above.
  // The file is also listed as the clerk's own, since they recorded it.
  EXPECT_EQ(item.channel, "in_person");
  EXPECT_EQ(item.patientId, patientId);
  EXPECT_EQ(item.fromName, "Okafor, Ada");
}

TEST_F(FeedbackScreenTest, SendKeepsItsLookButASecondPressWhileSendingSendsNothingAndRefusalsShowUnderFields) {
  open(4);
  std::optional<std::string> receipt;
  int receipts = 0;
  // The locals captured by reference must outlive the dialog. The counter is kept beside the code
  // because a second receipt would overwrite the first unseen.
  QPointer<FeedbackDialog> d = showFeedbackDialog(
      screen.get(), FeedbackMode::anonymous, *model,
      [&](const std::string& code) {
        receipt = code;
        ++receipts;
      },
      {});
  settle();
  // Without a text: the field's message, nothing on the line.
  click(d, "feedback.send");
  settle();
  ASSERT_TRUE(d);
  EXPECT_EQ(test::messageUnder(d, "feedback.text"), "What is it?");
  EXPECT_EQ(test::errorLineOf(d), "");
  EXPECT_EQ(d->findChild<QComboBox*>("feedback.category")->currentData().toString(), "work");

  write(d, "The night rota leaves one nurse for two wards.");
  auto* send = d->findChild<QPushButton*>("feedback.send");
  // Nothing settles between the two presses, as the send finishes when the loop turns and the
  // dialog would be gone. The button stays enabled, so it is the saving state that turns the
  // second press away: one receipt and one open file.
  QTest::mouseClick(send, Qt::LeftButton);
  EXPECT_TRUE(d->saving());
  EXPECT_TRUE(send->isEnabled());
  QTest::mouseClick(send, Qt::LeftButton);
  settle();
  EXPECT_FALSE(d);
  EXPECT_EQ(receipts, 1);
  ASSERT_TRUE(receipt);
  EXPECT_EQ(model->open().size(), 1u);
  EXPECT_TRUE(model->byReceipt(*receipt));
}

}  // namespace
}  // namespace morvanta
