/*
 * Drives the laboratory's dialogs for entering, correcting, verifying, acknowledging and referring
 * out, against a running laboratory service. After two plain tests of the rules beneath them, a
 * typical test brings a request to the stage it needs, opens a dialog on it, types into inputs
 * found by object name, confirms, and reads the request back to see what was stored. A dialog
 * reports through the callback from answered(), which writes the shared `answer`: true once its
 * action went through, false when it is closed without that. A refused confirm leaves the dialog
 * open, with the message under the input at fault or, if none is, on the error line. The event
 * loop has to turn between an action and its check, which is what the settle() calls are for.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <fstream>

#include "features/shell/engine_shell_model.h"
#include "features/consulting/consultation_screen.h"
#include "features/lab/lab_components.h"
#include "features/lab/lab_dialogs.h"
#include "features/lab/lab_result_source.h"
#include "features/lab/lab_rules.h"
#include "features/reception/engine_reception_model.h"
#include "support/build_paths.h"
#include "support/form_checks.h"
#include "support/lab_fixture.h"
#include "support/plain_widgets.h"
#include "support/waits.h"
#include "theming/theme.h"
#include "widgets/components.h"

namespace morvanta {
namespace {

TEST(LabDialogRules, TheCostOfAReferral) {
  struct Case {
    const char* typed;
    // Empty means that the text is not an amount, which is different from 0: a blank cost is
    // accepted as nothing charged.
    std::optional<std::int64_t> kobo;
  };
  // Amounts are typed in naira and kept in kobo, a hundred to the naira. "₦1,500" loses its sign
  // and comma and becomes 1500 times 100, 150000. A single decimal counts tens of kobo, so
  // "1500.5" is 150050 while "1500.05" is 150005. A third decimal is refused and not rounded.
  const Case cases[] = {{"", 0},           {"   ", 0},        {"₦1,500", 150000}, {"1500.5", 150050},
                        {"1500.05", 150005}, {"12.345", std::nullopt}, {"twelve", std::nullopt}, {"-5", std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(referralCost(c.typed), c.kobo);
  }
}

TEST(LabDialogRules, ThePatientLineAndWhatIsPrefilled) {
  LabRequestItem item;
  item.request.test = "Potassium";
  item.request.notes = "Fasting";
  item.patientName = "Okafor, Ada";
  item.sex = "female";
  item.dateOfBirth = "1990-01-05";
  item.requestedByName = "Dr Bello";
  // The day is passed in, so the age does not depend on when the test runs. The birthday on 5
  // January has passed by 4 March, which gives 2026 less 1990, 36 years.
  EXPECT_EQ(patientFacts(item, "2026-03-04"), "female · 36 years · ordered by Dr Bello · Fasting");
  item.sex.reset();
  item.dateOfBirth = "2026-03-05";  // after today: no age
  // A part that is missing takes its separator with it, so the line does not start with a dot.
  EXPECT_EQ(patientFacts(item, "2026-03-04"), "ordered by Dr Bello · Fasting");

  // Two kinds of stored line: one with a component id and one with a name only. The prefill is
  // keyed by the id when there is one and by the name otherwise, hence "K" next to "Comment" in
  // the expected map.
  LabLine byId;
  byId.componentId = "K";
  byId.name = "Potassium";
  byId.value = "4.1";
  LabLine byName;
  byName.name = "Comment";
  byName.value = "Clotted";
  LabResult current;
  current.lines = Json::array({byId.toJson(), byName.toJson()}).dump();
  item.result = current;
  EXPECT_EQ(prefillOf(item), (std::map<std::string, std::string>{{"K", "4.1"}, {"Comment", "Clotted"}}));
  LabResult released = current;
  byId.value = "3.9";
  // The released result has just the potassium line. The expected map then has no "Comment", which
  // shows that the released lines replace the current ones and are not merged with them.
  released.lines = Json::array({byId.toJson()}).dump();
  item.released = released;  // the released result wins
  EXPECT_EQ(prefillOf(item), (std::map<std::string, std::string>{{"K", "3.9"}}));
}

// Adds to the shared laboratory fixture a themed parent for the dialogs, more tests in the
// catalogue, and shortcuts that bring a request to a given stage through the service, so that each
// test uses only the dialog it is about.
class LabDialogsTest : public test::LabUiTest {
 protected:
  void SetUp() override {
    test::LabUiTest::SetUp();
    parent = std::make_unique<QWidget>();
    applyTheme(parent.get());
  }
  // Dialogs go before their parent, and the parent before the engine. A dialog still open here
  // would otherwise hold a callback into this fixture and a reference to a laboratory that is
  // being taken down.
  void TearDown() override {
    PopupDialog::closeAll();
    settle();
    parent.reset();
    test::LabUiTest::TearDown();
  }
  // Lets the preview's pause run out.
  static void pause(ResultDialog* d) {
    ASSERT_TRUE(test::ranOut(*d->previewTimer()));
    settle();
  }

  // Electrolytes: potassium as the fixture's, sodium 135 to 145, chloride
  // 98 to 107; and a urine protein answered from a list.
  void startPanels(bool withCouncilNumber = true) {
    startLab(withCouncilNumber);
    // Only potassium has critical limits, 2.5 and 6.5. A sodium of 130 is therefore low but not
    // critical, while a potassium of 2.1 is critical; the tests on warnings rest on that
    // difference.
    addTest("SVC-E", "T-E", "Electrolytes",
            Json::array({{{"component_id", "K"}, {"name", "Potassium"}, {"result_type", "numeric"},
                          {"unit", "mmol/L"}, {"critical_low", "2.5"}, {"critical_high", "6.5"},
                          {"ranges", Json::array({{{"low", "3.5"}, {"high", "5.0"}}})}},
                         {{"component_id", "NA"}, {"name", "Sodium"}, {"result_type", "numeric"}, {"unit", "mmol/L"},
                          {"ranges", Json::array({{{"low", "135"}, {"high", "145"}}})}},
                         {{"component_id", "CL"}, {"name", "Chloride"}, {"result_type", "numeric"}, {"unit", "mmol/L"},
                          {"ranges", Json::array({{{"low", "98"}, {"high", "107"}}})}}}));
    // A coded answer is judged by the list of normal codes: "Positive" is not in it and is flagged
    // abnormal. The pH has neither unit nor range and serves as a second input beside the list.
    addTest("SVC-U", "T-U", "Urine protein",
            Json::array({{{"component_id", "PRO"}, {"name", "Protein"}, {"result_type", "coded"},
                          {"codes", Json::array({"Negative", "Trace", "Positive"})},
                          {"normal_codes", Json::array({"Negative"})}},
                         {{"component_id", "PH"}, {"name", "pH"}, {"result_type", "numeric"}}}));
    cloud_->authorEvent("catalog.external_provider_upserted", "external_provider", "EP-1",
                        {{"provider_id", "EP-1"}, {"name", "Lagos Reference Lab"}, {"services", Json::array({"lab"})},
                         {"active", true}});
    // The provider above is written on the cloud side and is not known to the engine under test
    // until this call receives it, so the call has to come last.
    receiveDemoFacility(*host);
  }
  // Ordered and its specimen collected.
  std::string collected(const std::string& service = {}) {
    // With no service named, this orders the fixture's own potassium test, whose single component
    // is "K".
    const std::string id = ordered({}, service);
    host->services().lab->collect({id}, host->session()->actor(), std::nullopt, std::nullopt, std::nullopt,
                                  std::nullopt);
    return id;
  }
  // Enters a result straight through the service, without a dialog. Values are keyed by component
  // id, such as "K"; the dialog's inputs are named after the component instead, as in
  // "result.value.Potassium", while its rows and ranges go by the id again.
  void enter(const std::string& id, const std::map<std::string, std::string>& values) {
    host->services().lab->enterResult(id, host->session()->actor(), {}, std::nullopt, "analyser", std::nullopt, values);
  }
  // Verifies and releases in one step under the signed-in user, who needs a council number for it;
  // after startPanels(false) the service would refuse.
  void release(const std::string& id) { host->services().lab->verifyAndRelease(id, host->session()->actor()); }

  template <class D>
  D* opened(D* dialog) {
    settle();
    // An EXPECT and not an ASSERT, because an ASSERT can only be used in a function that returns
    // nothing and this one hands the dialog back.
    EXPECT_TRUE(dialog->isVisible());
    return dialog;
  }
  static QString messageUnder(QWidget* in, const QString& inputKey) { return test::messageUnder(in, inputKey); }
  static QString errorLineOf(QWidget* in) { return test::errorLineOf(in); }
  // Whether the result lines of the dialog need its sideways scroll bar.
  static bool linesScrollSideways(QWidget* dialog) {
    auto* frame = dialog->findChild<TableFrame*>();
    return frame && frame->horizontalScrollBar()->isVisible();
  }
  static QString flagIn(QWidget* dialog, const std::string& key) {
    QWidget* row = dialog->findChild<QWidget*>(qs("result.row." + key));
    // Keeps a missing row apart from a row without a flag. Both would otherwise read as empty, and
    // a check that no flag is shown would pass on a dialog that lost the row.
    if (!row) return "<no row>";
    FlagPill* pill = row->findChild<FlagPill*>();
    return pill ? qs(flagLabel(pill->flag())) : QString();
  }
  void shoot(QWidget* dialog, const QString& name) { test::saveDialogAtWidths(*parent, *dialog, name, {1280, 1000}); }
  static void typeInto(QWidget* in, const QString& key, const QString& text) {
    auto* edit = in->findChild<QLineEdit*>(key);
    ASSERT_NE(edit, nullptr) << key.toStdString();
    // Replaces the whole text at once and sends no key presses, so what an input does on a single
    // key is not exercised by these tests.
    edit->setText(text);
  }

  std::unique_ptr<QWidget> parent;
  // Empty until a dialog has reported. It keeps its value from one dialog to the next, so a test
  // that opens several resets it where an old answer could be taken for a new one.
  std::optional<bool> answer;
  // The callback holds a pointer to this fixture, so no dialog may outlive it; TearDown closes
  // them for that reason.
  LabAnswer answered() {
    return [this](bool ok) { answer = ok; };
  }
};

TEST_F(LabDialogsTest, FlagsFollowThePauseAndABadNumberIsRefusedUnderItsInput) {
  startPanels();
  const std::string id = collected();
  ResultDialog* d = opened(showResultDialog(parent.get(), item(id), *lab, answered()));
  EXPECT_EQ(d->windowTitle(), "Enter the result");
  EXPECT_EQ(d->findChild<QLabel*>("lab.heading")->text(),
            qs("Potassium · Okafor, Ada · " + item(id).specimen->accessionNumber));
  EXPECT_EQ(d->findChild<QLabel*>(qs("result.range.K"))->text(), "3.5 - 5.0");
  // Just below the critical limit of 2.5 and also below the range's 3.5. The critical flag has to
  // win over the plain low one.
  typeInto(d, "result.value.Potassium", "2.49");
  settle();
  EXPECT_EQ(flagIn(d, "K"), "");  // not before the pause
  EXPECT_TRUE(d->previewTimer()->isActive());
  pause(d);
  EXPECT_EQ(flagIn(d, "K"), "Critical low");
  shoot(d, "lab-result-dialog");

  typeInto(d, "result.value.Potassium", "1,5");
  pause(d);
  EXPECT_EQ(flagIn(d, "K"), "");  // refused: no line, no flag
  // The range belongs to the test and not to the value, so it stays on view although the input is
  // refused.
  EXPECT_EQ(d->findChild<QLabel*>(qs("result.range.K"))->text(), "3.5 - 5.0");
  click(d, "result.confirm");
  settle();
  EXPECT_TRUE(d->isVisible());
  EXPECT_EQ(messageUnder(d, "result.value.Potassium"),
            "Potassium must be a number, such as 12.5, with a point for decimals.");
  // A message that belongs to an input is shown there only; the line for the whole dialog stays
  // empty, so nothing is said twice.
  EXPECT_EQ(errorLineOf(d), "");
  EXPECT_EQ(d->findChild<QLineEdit*>("result.value.Potassium")->text(), "1,5");  // kept
  EXPECT_EQ(item(id).request.status, "collected");

  typeInto(d, "result.value.Potassium", "4.2");
  // Confirmed without waiting for the pause. The preview only shows flags, and a valid value must
  // be accepted whether or not the preview has caught up with it.
  click(d, "result.confirm");
  settle();
  EXPECT_EQ(answer, true);
  EXPECT_EQ(item(id).request.status, "resulted");
  EXPECT_EQ(item(id).result->method, "manual");
}

TEST_F(LabDialogsTest, NotDoneDropsTheAnswerAndReferredRequestsOpenOutsourced) {
  startPanels();
  const std::string id = collected("SVC-U");
  ResultDialog* d = opened(showResultDialog(parent.get(), item(id), *lab, answered(), false, lab->providers()));
  auto* protein = d->findChild<QComboBox*>("result.value.Protein");
  ASSERT_NE(protein, nullptr);
  EXPECT_EQ(protein->itemText(0), "Not done");
  protein->setCurrentIndex(protein->findData("Positive"));
  // Qt sends activated only when a person picks an entry, not when the index is set by code, so
  // the test sends it to stand for the choice.
  emit protein->activated(protein->currentIndex());
  typeInto(d, "result.value.pH", "6.0");
  pause(d);
  EXPECT_EQ(d->entered(), (std::map<std::string, std::string>{{"PH", "6.0"}, {"PRO", "Positive"}}));
  EXPECT_EQ(flagIn(d, "PRO"), "Abnormal");
  EXPECT_EQ(d->findChild<QLabel*>(qs("result.range.PRO"))->text(), "Normal: Negative");
  protein->setCurrentIndex(0);
  emit protein->activated(0);
  pause(d);
  // "Not done" leaves the component out of the map altogether; it is not sent as an empty value.
  EXPECT_EQ(d->entered(), (std::map<std::string, std::string>{{"PH", "6.0"}}));
  EXPECT_EQ(flagIn(d, "PRO"), "");
  EXPECT_FALSE(shown(d, "result.provider"));  // done here
  PopupDialog::closeAll();
  settle();
  // Closing a dialog without confirming still calls the callback, with false, so the caller always
  // learns that the matter has ended.
  EXPECT_EQ(answer, false);

  // Sent out to Lagos: opens as from an outside laboratory, with it chosen.
  host->services().lab->referOut({id}, host->session()->actor(), 0, std::nullopt, "EP-1", std::nullopt);
  ResultDialog* out = opened(showResultDialog(parent.get(), item(id), *lab, answered(), false, lab->providers()));
  EXPECT_EQ(out->method(), "outsourced");
  EXPECT_TRUE(shown(out, "result.provider"));
  EXPECT_EQ(out->findChild<QComboBox*>("result.provider")->currentText(), "Lagos Reference Lab");
  // "Done here" sends no laboratory, whatever was chosen.
  click(out, "segment.manual");
  EXPECT_FALSE(shown(out, "result.provider"));
  // Protein stays at "Not done", so this also shows that a result may be confirmed with only some
  // of its components answered.
  typeInto(out, "result.value.pH", "6.5");
  click(out, "result.confirm");
  settle();
  EXPECT_EQ(answer, true);
  EXPECT_EQ(item(id).result->method, "manual");
  EXPECT_EQ(item(id).result->externalProviderId, std::nullopt);
}

TEST_F(LabDialogsTest, AnUnlistedReferralLaboratoryShowsNothingYetIsSent) {
  startPanels();
  const std::string id = collected();
  host->services().lab->referOut({id}, host->session()->actor(), 0, std::nullopt, "EP-1", std::nullopt);
  ResultDialog* d = opened(showResultDialog(parent.get(), item(id), *lab, answered()));  // no providers given
  // No entry is chosen, not even the first one, because the laboratory on the referral is not in
  // the list the dialog was given. The id kept on the referral is still what gets stored, as the
  // last check shows.
  EXPECT_EQ(d->findChild<QComboBox*>("result.provider")->currentIndex(), -1);
  typeInto(d, "result.value.Potassium", "4.0");
  click(d, "result.confirm");
  settle();
  EXPECT_EQ(answer, true);
  EXPECT_EQ(item(id).result->method, "outsourced");
  EXPECT_EQ(item(id).result->externalProviderId, "EP-1");
}

TEST_F(LabDialogsTest, ReEntryStartsFromTheCurrentResultAndACorrectionFromTheReleasedOne) {
  startPanels();
  const std::string id = collected();
  enter(id, {{"K", "5.6"}});
  // Read before anything runs the event loop, so that the pause cannot have
  // ended however slow the machine.
  ResultDialog* again = showResultDialog(parent.get(), item(id), *lab, answered());
  EXPECT_EQ(again->findChild<QLineEdit*>("result.value.Potassium")->text(), "5.6");
  EXPECT_TRUE(again->previewTimer()->isActive());
  EXPECT_EQ(flagIn(again, "K"), "");
  opened(again);
  // The 10000 milliseconds are an upper limit; the wait ends as soon as the timer has stopped.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !again->previewTimer()->isActive(); }, 10000));
  settle();
  // 5.6 is above the range's 5.0 and below the critical 6.5, so it reads as high and not as
  // critical high.
  EXPECT_EQ(flagIn(again, "K"), "High");  // the prefilled value's flag, after the pause
  PopupDialog::closeAll();
  settle();

  release(id);
  enter(collected(), {{"K", "9.9"}});  // another request's result, not this one's
  // The last argument opens the dialog as a correction: it starts from the released values, has no
  // choice of method, and asks for a reason.
  ResultDialog* fix = opened(showResultDialog(parent.get(), item(id), *lab, answered(), true));
  EXPECT_EQ(fix->windowTitle(), "Correct the result");
  EXPECT_EQ(fix->findChild<QLineEdit*>("result.value.Potassium")->text(), "5.6");
  EXPECT_TRUE(fix->findChild<QPlainTextEdit*>("result.comment")->toPlainText().isEmpty());
  EXPECT_EQ(fix->findChild<QWidget*>("result.method"), nullptr);
  EXPECT_EQ(fix->findChild<QPushButton*>("result.confirm")->text(), "Correct and release");
  // A valid new value alone is not enough. The confirm is refused until a reason is given, and 4.6
  // stays in its input for the second try.
  typeInto(fix, "result.value.Potassium", "4.6");
  click(fix, "result.confirm");
  settle();
  EXPECT_EQ(messageUnder(fix, "result.reason"), "Give the reason for the correction; it is printed with the result.");
  EXPECT_EQ(errorLineOf(fix), "");
  shoot(fix, "lab-correct-dialog");
  typeInto(fix, "result.reason", "Wrong sample label");
  click(fix, "result.confirm");
  settle();
  EXPECT_EQ(answer, true);
  // Read from the released result and not from a waiting one: confirming a correction releases it
  // at once, with no separate step to verify it.
  EXPECT_EQ(item(id).released->amendReason, "Wrong sample label");
  EXPECT_EQ(LabService::linesOf(item(id).released).front().value, "4.6");
}

TEST_F(LabDialogsTest, AttachingAndRemovingFiles) {
  startPanels();
  const std::string id = collected();
  ResultDialog* d = opened(showResultDialog(parent.get(), item(id), *lab, answered()));
  // The picker has no file set yet, which stands for a person closing it without choosing.
  d->attach();  // cancelled: nothing added
  EXPECT_TRUE(d->files().empty());
  for (const char* name : {"film.png", "report.pdf"}) {
    // The stream is a temporary, destroyed at the end of this statement, so the data is written
    // out and the file closed before the dialog is told to attach it.
    std::ofstream(dir_ / name, std::ios::binary) << "data";
    picker->next = dir_ / name;
    click(d, "result.attach");
  }
  ASSERT_EQ(d->findChildren<Chip*>().size(), 2);
  // The chips follow the order of attaching, so the first one is the film and removing it leaves
  // the report.
  QTest::mouseClick(d->findChildren<Chip*>().front()->findChild<QPushButton*>("chip.remove"), Qt::LeftButton);
  settle();
  ASSERT_EQ(d->files().size(), 1U);
  EXPECT_EQ(d->files().front().name, "report.pdf");
  typeInto(d, "result.value.Potassium", "4.0");
  click(d, "result.confirm");
  settle();
  // Only the remaining file is sent, and its name becomes the title of the stored attachment.
  EXPECT_EQ(parseJson(item(id).result->attachments).at(0)["title"], "report.pdf");
}

TEST_F(LabDialogsTest, VerifyingWarnsOfACriticalLineAndNeedsACouncilNumber) {
  startPanels(false);
  const std::string critical = collected("SVC-E");
  // Chloride is not given, so the dialog lists two lines and not the three that the test defines.
  enter(critical, {{"K", "2.1"}, {"NA", "140"}});
  const std::map<std::string, std::string> names = lab->staffNames();
  VerifyDialog* d = opened(showVerifyDialog(parent.get(), item(critical), true, *lab, names, answered()));
  EXPECT_TRUE(d->findChild<QLabel*>("verify.entered")->text().startsWith("Entered by Tunde Bakare at "));
  EXPECT_NE(d->findChild<QWidget*>("verify.critical"), nullptr);
  EXPECT_EQ(d->findChildren<QWidget*>("resultLine").size(), 2);
  click(d, "verify.confirm");
  settle();
  EXPECT_TRUE(d->isVisible());
  // The refusal is about the member of staff and not about anything typed, so it has no input to
  // stand under and goes on the error line.
  EXPECT_EQ(errorLineOf(d).toStdString(),
            "Verifying needs a registration number on your staff record. Ask the administrator to add your council "
            "number (MLSCN or MDCN) in the portal.");
  shoot(d, "lab-verify-dialog");
  PopupDialog::closeAll();
  settle();

  const std::string highAndLow = collected("SVC-E");
  // Both values are outside their ranges, potassium above 5.0 and sodium below 135, but neither is
  // critical, so the warning must not appear.
  enter(highAndLow, {{"K", "5.4"}, {"NA", "130"}});
  VerifyDialog* plain = opened(showVerifyDialog(parent.get(), item(highAndLow), true, *lab, names, answered()));
  EXPECT_EQ(plain->findChild<QWidget*>("verify.critical"), nullptr);
  PopupDialog::closeAll();
  settle();

  // The flag that allows verifying is false and the map of names is empty, which checks two things
  // at once: confirming is not offered, and whoever entered the result is called "the laboratory".
  // Cancel has to stay, as the way out of the dialog.
  VerifyDialog* readOnly = opened(showVerifyDialog(parent.get(), item(highAndLow), false, *lab, {}, answered()));
  EXPECT_EQ(readOnly->findChild<QLabel*>("verify.notAllowed")->text(), "Your role cannot verify results.");
  EXPECT_FALSE(shown(readOnly, "verify.confirm"));
  EXPECT_TRUE(shown(readOnly, "verify.cancel"));
  EXPECT_TRUE(readOnly->findChild<QLabel*>("verify.entered")->text().startsWith("Entered by the laboratory at "));
}

TEST_F(LabDialogsTest, VerifyingReleases) {
  // Here the user has a council number, which is all that separates this confirm from the one
  // refused in the test before.
  startPanels();
  const std::string id = collected();
  enter(id, {{"K", "4.4"}});
  VerifyDialog* d = opened(showVerifyDialog(parent.get(), item(id), true, *lab, lab->staffNames(), answered()));
  EXPECT_FALSE(linesScrollSideways(d));
  click(d, "verify.confirm");
  settle();
  EXPECT_EQ(answer, true);
  EXPECT_EQ(item(id).request.status, "released");
}

TEST_F(LabDialogsTest, AcknowledgingShowsOnlyTheAbnormalLinesAndNeedsANote) {
  startPanels();
  const std::string id = collected("SVC-E");
  // Sodium at 140 and chloride at 100 are within 135 to 145 and 98 to 107, so of the three lines
  // only potassium is left for the clinician to read.
  enter(id, {{"K", "2.1"}, {"NA", "140"}, {"CL", "100"}});
  release(id);
  AcknowledgeDialog* d = opened(showAcknowledgeDialog(parent.get(), item(id), *lab, answered()));
  const QList<QWidget*> lines = d->findChildren<QWidget*>("resultLine");
  ASSERT_EQ(lines.size(), 1);
  EXPECT_EQ(lines.front()->findChild<QLabel*>("resultLine.name")->text(), "Potassium");
  EXPECT_FALSE(linesScrollSideways(d));
  EXPECT_EQ(d->findChild<QPlainTextEdit*>("ack.note")->placeholderText(), "Patient called back; treatment started");
  click(d, "ack.confirm");
  settle();
  EXPECT_TRUE(d->isVisible());
  EXPECT_EQ(messageUnder(d, "ack.note"), "Say what was done: the patient called back, treatment started.");
  EXPECT_EQ(errorLineOf(d), "");
  shoot(d, "lab-acknowledge-dialog");
  d->findChild<QPlainTextEdit*>("ack.note")->setPlainText("Called the ward; potassium given");
  click(d, "ack.confirm");
  settle();
  EXPECT_EQ(answer, true);
  EXPECT_EQ(item(id).request.criticalAckNote, "Called the ward; potassium given");

  // Acknowledged already: the refusal names no field, so it is on the line.
  answer.reset();
  // The dialog does open on a request that is already acknowledged; the refusal comes from
  // confirming it, with a note given so that the missing note is not the reason.
  AcknowledgeDialog* twice = opened(showAcknowledgeDialog(parent.get(), item(id), *lab, answered()));
  twice->findChild<QPlainTextEdit*>("ack.note")->setPlainText("Again");
  click(twice, "ack.confirm");
  settle();
  EXPECT_EQ(errorLineOf(twice), "That critical result was already acknowledged.");
  QTest::mouseClick(twice->findChild<QPushButton*>("ack.cancel"), Qt::LeftButton);
  settle();
  EXPECT_EQ(answer, false);
}

TEST_F(LabDialogsTest, ReferringSendsTheCostInKoboAndRefusesWhatIsNotAnAmount) {
  startPanels();
  const std::vector<ExternalProvider> providers = lab->providers();
  // With at least two to choose from, the check on the chosen provider shows that the dialog takes
  // the first of several and not simply the only one.
  ASSERT_GE(providers.size(), 2U);
  struct Case {
    const char* cost;
    std::optional<std::int64_t> kobo;
  };
  for (const Case& c : {Case{"₦1,500", 150000}, Case{"1500.5", 150050}, Case{"", 0}, Case{"12.345", std::nullopt},
                        Case{"fifteen", std::nullopt}}) {
    SCOPED_TRACE(c.cost);
    // Each case gets its own request, since a referral stored by one case would make the check
    // that nothing was sent meaningless in the next.
    const std::string id = collected();
    answer.reset();
    ReferOutDialog* d = opened(showReferOutDialog(parent.get(), item(id), *lab, providers, answered()));
    EXPECT_EQ(d->providerId(), providers.front().providerId);  // the first, chosen
    typeInto(d, "refer.cost", c.cost);
    click(d, "refer.confirm");
    settle();
    if (c.kobo) {
      EXPECT_EQ(answer, true);
      ASSERT_TRUE(item(id).referral);
      EXPECT_EQ(item(id).referral->costKobo, *c.kobo);
      EXPECT_EQ(item(id).referral->providerId, providers.front().providerId);
    } else {
      EXPECT_TRUE(d->isVisible());
      EXPECT_EQ(messageUnder(d, "refer.cost"), "Enter what they charge, in naira.");
      EXPECT_EQ(errorLineOf(d), "");
      EXPECT_FALSE(item(id).referral);  // nothing sent
      EXPECT_EQ(d->findChild<QLineEdit*>("refer.cost")->text(), c.cost);
      PopupDialog::closeAll();
      settle();
    }
  }

  const std::string id = collected();
  ReferOutDialog* d = opened(showReferOutDialog(parent.get(), item(id), *lab, providers, answered()));
  // The cost is left blank, which counts as 0 and is accepted, so the message can only be about
  // the date.
  typeInto(d, "refer.expected", "next Tuesday");
  click(d, "refer.confirm");
  settle();
  EXPECT_EQ(messageUnder(d, "refer.expected"), "Enter the expected date as a date.");
  EXPECT_EQ(messageUnder(d, "refer.cost"), "");
  shoot(d, "lab-refer-dialog");
  PopupDialog::closeAll();
  settle();

  // With no provider to pick the dialog shows an explanation in place of the form: the list is not
  // created and confirming is not offered.
  ReferOutDialog* none = opened(showReferOutDialog(parent.get(), item(id), *lab, {}, answered()));
  EXPECT_EQ(none->findChild<QLabel*>("refer.none")->text(),
            "No outside laboratory is set up. The administrator adds them in the portal, under Lab tests.");
  EXPECT_FALSE(shown(none, "refer.confirm"));
  EXPECT_TRUE(shown(none, "refer.cancel"));
  EXPECT_EQ(none->findChild<QComboBox*>("refer.provider"), nullptr);
}

TEST_F(LabDialogsTest, TheConsultationAcknowledgesAWaitingCriticalResult) {
  startPanels();
  const std::string id = collected();
  // 7.2 is above the critical limit of 6.5, so once released it waits for a clinician and its card
  // in the consultation has the button.
  enter(id, {{"K", "7.2"}});
  release(id);
  ConsultationScreen& screen = consultation();
  const QString ackKey = qs("result.ack." + id);
  // The converted bytes are a temporary that lives until the end of this statement, long enough
  // for the call; a pointer kept from it would not stay valid.
  click(&screen, ackKey.toUtf8().constData());
  settle();
  auto* d = openDialog<AcknowledgeDialog>();
  ASSERT_NE(d, nullptr);
  d->findChild<QPlainTextEdit*>("ack.note")->setPlainText("Called the patient back");
  click(d, "ack.confirm");
  settle();
  settle();
  EXPECT_EQ(screen.findChild<QPushButton*>(ackKey), nullptr);  // reloaded: acknowledged
  auto* card = screen.findChild<ReleasedResultCard*>(qs("result." + id));
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->findChild<QLabel*>("result.ackNote")->text(), "Acknowledged: Called the patient back");

  // Signed out, no action is offered.
  enter(collected(), {{"K", "2.0"}});
  host->signOutUser();
  screen.reload();
  settle();
  for (QPushButton* b : screen.findChildren<QPushButton*>()) EXPECT_FALSE(b->objectName().startsWith("result.ack."));
}

}  // namespace
}  // namespace morvanta
