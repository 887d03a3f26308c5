/*
 * Drives the consulting dialogs as a user would, finding widgets by object name, typing and
 * clicking, and then reads the model back to see what was stored. The fixture supplies a themed
 * parent page, a model, a patient and a visit. Saving finishes after the click, so a test clicks,
 * calls settle() and then checks. A refused save leaves its message in the open dialog, while a
 * saved or dismissed one reports through a callback that appends to a vector. The order dialogs
 * use a second fixture, because their callback carries the raised order instead of a bool.
 */
#include <gtest/gtest.h>

#include <QScrollBar>

#include <QScrollArea>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "features/consulting/consulting_dialogs.h"
#include "features/consulting/consulting_rules.h"
#include "support/clinical_fixture.h"
#include "support/plain_widgets.h"
#include "theming/theme.h"
#include "widgets/components.h"

namespace morvanta {
namespace {

// The answers add up over a whole test: a second dialog's result comes after the first one's, so
// expected vectors grow as the test goes on.
class ConsultingDialogsTest : public test::ClinicalTest {
 protected:
  // The page is themed and on screen before a dialog opens on it, so visibility and geometry
  // checks have a real window behind them.
  void SetUp() override {
    start();
    applyTheme(&page);
    showAt(page, 1000, 760);
  }
  // The error line is looked up by object name and must exist; fieldError below also accepts a
  // missing label.
  static QString errorOf(QWidget* dialog, const char* key) { return find<ErrorLine>(dialog, key)->error(); }
  static QString fieldError(QWidget* dialog, const char* key) {
    // A missing label and a hidden one both read as an empty string, so comparing with "" means no
    // message is showing. isHidden() looks at the label's own flag, so the result does not depend
    // on whether its parents are on screen.
    auto* l = dialog->findChild<QLabel*>(key);
    return l && !l->isHidden() ? l->text() : QString();
  }
  // A search's results appear on the next turn of the loop, as on screen.
  static void search(QWidget* in, const QString& typed) {
    type(in, "diagnosis.search", typed);
    QCoreApplication::processEvents();
  }
  void shot(QWidget* dialog, const char* name) {
    // Pending layout and queued work run first, otherwise the picture could show the dialog half
    // arranged.
    QCoreApplication::processEvents();
    saveScreenshot(*dialog, name);
  }

  QWidget page;
  // Holds true for a save and false for a dismissal. Tests compare the whole vector, so a callback
  // that fires twice fails as surely as one that does not fire.
  std::vector<bool> answers;
  // Captures the fixture, so dialogs handed this same callback report into one vector.
  SavedAnswer answer = [this](bool saved) { answers.push_back(saved); };
};

TEST_F(ConsultingDialogsTest, VitalsAreReadFromTheTextAsTyped) {
  VitalsDialog* dialog = showVitalsDialog(&page, *model, {}, visitId, answer);
  shot(dialog, "vitals-dialog");
  // Nothing typed, then only a systolic with a decimal, then not-a-number
  // and infinity: no reading each time, so the service's refusal.
  for (const auto& [key, typed] : std::vector<std::pair<const char*, QString>>{
           {"vitals.systolic", ""}, {"vitals.systolic", "120.5"}, {"vitals.temperature", "nan"},
           {"vitals.weight_kg", "inf"}, {"vitals.height_cm", "99999999999999999999"}}) {
    // Every field is emptied first so that each case stands alone. The last value has twenty
    // digits, more than a 64-bit integer can hold, and has to count as no reading instead of
    // wrapping to some number.
    for (QLineEdit* e : dialog->findChildren<QLineEdit*>()) e->clear();
    type(dialog, key, typed);
    click(dialog, "vitals.save");
    // Between the click and settle() the save is still pending. The disabled button keeps a second
    // click from sending the same readings again.
    EXPECT_TRUE(dialog->saving());
    EXPECT_FALSE(find<QPushButton>(dialog, "vitals.save")->isEnabled());
    settle();
    EXPECT_FALSE(dialog->saving()) << typed.toStdString();
    EXPECT_EQ(errorOf(dialog, "vitals.error"), "Enter at least one reading.") << typed.toStdString();
    // A refusal leaves the dialog open, so the caller has not been answered yet.
    EXPECT_TRUE(answers.empty());
  }
  // The same dialog goes on after five refusals. It is cleared once more because the last case
  // left its text in the height field.
  for (QLineEdit* e : dialog->findChildren<QLineEdit*>()) e->clear();
  type(dialog, "vitals.temperature", "37.25");
  type(dialog, "vitals.weight_kg", " 70.46 ");
  type(dialog, "vitals.height_cm", "172.4");
  type(dialog, "vitals.systolic", "+128");
  // Notes made of blanks count as no notes, which the nullopt at the end of this test confirms.
  type(dialog, "vitals.notes", "   ");
  click(dialog, "vitals.save");
  settle();
  EXPECT_EQ(answers, std::vector<bool>{true});
  const std::vector<Vital> trend = model->vitalsTrend(patientId);
  // Stops here if nothing was stored, since the lines below index the first element.
  ASSERT_EQ(trend.size(), 1U);
  // 37.25 degrees is 372.5 tenths, and the half rounds up to 373.
  EXPECT_EQ(trend[0].temperatureTenths, 373);
  // Weight is kept in grams but rounded to a tenth of a kilogram: 70.46 becomes 70.5 kg, hence
  // 70500. The blanks around the typed number are ignored.
  EXPECT_EQ(trend[0].weightG, 70500);
  // Centimetres with one decimal go over to whole millimetres without loss, 172.4 to 1724.
  EXPECT_EQ(trend[0].heightMm, 1724);
  EXPECT_EQ(trend[0].systolic, 128);
  // A field left blank is stored as absent, not as zero, even though its partner, the systolic,
  // was given.
  EXPECT_EQ(trend[0].diastolic, std::nullopt);
  EXPECT_EQ(trend[0].notes, std::nullopt);
}

TEST_F(ConsultingDialogsTest, SevenPreviousReadingsShowTheLatestFive) {
  // The readings are handed over oldest first, E0 on 1 March to E6 on 7 March, so the dialog has
  // to turn the order round as well as cut the list.
  std::vector<Vital> previous(7);
  for (int i = 0; i < 7; ++i) {
    previous[i].eventId = "E" + std::to_string(i);
    previous[i].source = "triage";
    previous[i].category = "urgent";
    previous[i].recordedAt = "2026-03-0" + std::to_string(i + 1) + "T09:00:00.000Z";
    previous[i].pulse = 80 + i;
  }
  VitalsDialog* dialog = showVitalsDialog(&page, *model, previous, visitId, answer);
  // Rows are matched by the prefix of their object name; the escaped dots keep the pattern from
  // matching other characters in those places.
  const QList<QWidget*> rows = dialog->findChildren<QWidget*>(QRegularExpression("^vitals\\.row\\."));
  ASSERT_EQ(rows.size(), 5);
  // The newest comes first. Of E0 to E6 the rows run E6, E5, E4, E3, E2, and the two oldest are
  // dropped.
  EXPECT_EQ(rows.front()->objectName(), "vitals.row.E6");
  EXPECT_EQ(rows.back()->objectName(), "vitals.row.E2");
  EXPECT_EQ(text(dialog, "vitals.previous"), "Previous readings");
  shot(dialog, "vitals-dialog-previous");
  VitalsDialog* none = showVitalsDialog(&page, *model, {}, visitId, answer);
  // With no earlier readings the heading is not built at all. A merely hidden label would still be
  // found here.
  EXPECT_EQ(none->findChild<QLabel*>("vitals.previous"), nullptr);
}

TEST_F(ConsultingDialogsTest, DismissedWhileSavingAnswersFalseYetTheRecordStays) {
  VitalsDialog* dialog = showVitalsDialog(&page, *model, {}, visitId, answer);
  type(dialog, "vitals.pulse", "92");
  click(dialog, "vitals.save");
  // The point of the test is an Escape that lands while the save is pending, so it stops if the
  // save is already over.
  ASSERT_TRUE(dialog->saving());
  QTest::keyClick(dialog, Qt::Key_Escape);
  // The dismissal is answered at once, before the pending save has finished.
  EXPECT_EQ(answers, std::vector<bool>{false});
  // Lets the save run to its end with the dialog dismissed. It must store the reading but must not
  // add a second answer.
  settle();
  EXPECT_EQ(answers, std::vector<bool>{false});  // the caller does not reload
  EXPECT_EQ(model->vitalsTrend(patientId).size(), 1U);

  // The device locking closes every dialog, saving or not.
  showAllergyDialog(&page, *model, patientId, visitId, answer);
  showAddProblemDialog(&page, *model, patientId, answer);
  PopupDialog::closeAll();
  settle();
  // The first false belongs to the vitals dialog above; closing the allergy and problem dialogs
  // adds one each.
  EXPECT_EQ(answers, (std::vector<bool>{false, false, false}));
}

TEST_F(ConsultingDialogsTest, AllergyAndMedicationShowTheirFieldMessages) {
  AllergyDialog* allergy = showAllergyDialog(&page, *model, patientId, visitId, answer);
  // The preset severity is left alone, and the stored value further down is its lower-case form,
  // "moderate".
  EXPECT_EQ(find<QComboBox>(allergy, "allergy.severity")->currentText(), "Moderate");
  shot(allergy, "allergy-dialog");
  click(allergy, "allergy.save");
  settle();
  // The same sentence appears twice, in the dialog's error line and beside the field that caused
  // it.
  EXPECT_EQ(errorOf(allergy, "allergy.error"), "Name the substance.");
  EXPECT_EQ(fieldError(allergy, "allergy.substance.error"), "Name the substance.");
  // The refused dialog takes the correction in place, with no need to open it again.
  type(allergy, "allergy.substance", "Sulfonamides");
  click(allergy, "allergy.save");
  settle();
  EXPECT_EQ(answers, std::vector<bool>{true});
  const ClinicalSummary summary = model->clinicalSummary(patientId);
  ASSERT_EQ(summary.allergies.size(), 1U);
  EXPECT_EQ(summary.allergies[0].severity, "moderate");

  MedicationDialog* medication = showMedicationDialog(&page, *model, patientId, std::nullopt, answer);
  shot(medication, "medication-dialog");
  type(medication, "medication.drug", "Metformin");
  type(medication, "medication.started_on", "last week");
  click(medication, "medication.save");
  settle();
  // Here the two messages differ: the error line says what is wrong, and the note beside the field
  // gives the expected format.
  EXPECT_EQ(errorOf(medication, "medication.error"), "Enter the start date as a date.");
  EXPECT_EQ(fieldError(medication, "medication.started_on.error"), "YYYY-MM-DD.");
  // The drug was filled in, so its field carries no message while the date beside it does.
  EXPECT_EQ(fieldError(medication, "medication.drug.error"), "");
  EXPECT_EQ(find<QLineEdit>(medication, "medication.drug")->text(), "Metformin");  // kept as typed
  type(medication, "medication.started_on", "2026-01-10");
  type(medication, "medication.dose", "500 mg");
  click(medication, "medication.save");
  settle();
  // The first true is the allergy's; the medication adds the second, and its refused attempt adds
  // nothing.
  EXPECT_EQ(answers, (std::vector<bool>{true, true}));
  EXPECT_EQ(model->clinicalSummary(patientId).medications.at(0).startedOn, "2026-01-10");
}

TEST_F(ConsultingDialogsTest, ThePickerKeepsOnePrimary) {
  std::vector<Diagnosis> chosen;
  // Hides the fixture's file picker of the same name for this test. It is declared before the
  // object is made because the callback captures the variable by reference and needs the pointer
  // once a choice is reported.
  DiagnosisPicker* picker = nullptr;
  picker = new DiagnosisPicker(*model, {}, [&](const std::vector<Diagnosis>& next) {
    // The test plays the owner of the list: it keeps what the picker reports and hands it back
    // through setDiagnoses, so later choices build on earlier ones.
    chosen = next;
    picker->setDiagnoses(next);
  });
  picker->setParent(&page);
  picker->resize(600, 400);
  picker->show();
  search(picker, "I");  // one character searches
  EXPECT_FALSE(picker->results().empty());
  // A search made of blanks is treated as empty and drops the earlier results instead of matching
  // everything.
  search(picker, "   ");
  EXPECT_TRUE(picker->results().empty());
  search(picker, "fever");  // by synonym
  // Stops before the next line would use a null button.
  ASSERT_NE(picker->findChild<QPushButton*>("diagnosis.result.B54"), nullptr);
  // The second line of a result lists the words it can be found by, which explains why "fever"
  // brings up malaria.
  EXPECT_TRUE(picker->findChild<QPushButton*>("diagnosis.result.B54")->text().endsWith("\nmalaria, fever"));
  click(picker, "diagnosis.result.B54");
  // A successful choice empties the search field, ready for the next one.
  EXPECT_EQ(find<QLineEdit>(picker, "diagnosis.search")->text(), "");
  search(picker, "I10");
  click(picker, "diagnosis.result.I10");
  ASSERT_EQ(chosen.size(), 2U);
  // The first diagnosis chosen becomes the primary, and the second joins without taking the mark.
  EXPECT_TRUE(chosen[0].primary);
  EXPECT_FALSE(chosen[1].primary);
  // Choosing a code already chosen changes nothing, the search included.
  search(picker, "B54");
  click(picker, "diagnosis.result.B54");
  // The text staying put is the sign that the duplicate was ignored, since an accepted choice
  // would have cleared it.
  EXPECT_EQ(find<QLineEdit>(picker, "diagnosis.search")->text(), "B54");
  EXPECT_EQ(chosen.size(), 2U);
  QCoreApplication::processEvents();
  // The named widget wraps the chip. Clicking the chip and clicking its remove button do different
  // things, so the two are looked up separately.
  Chip* first = find<QWidget>(picker, "diagnosis.chip.B54")->findChild<Chip*>();
  EXPECT_EQ(first->text(), "B54 Unspecified malaria \u00B7 primary");
  EXPECT_EQ(first->toolTip(), "The primary diagnosis");
  picker->resize(600, picker->sizeHint().height());
  saveScreenshot(*picker, "diagnosis-picker");
  // Clicking a chip that is not primary moves the mark to it. The order of the list stays B54,
  // I10, as the two checks below show.
  QTest::mouseClick(find<QWidget>(picker, "diagnosis.chip.I10")->findChild<Chip*>(), Qt::LeftButton);
  // Queued work runs before the next chip is looked up, as the click has just changed the list.
  QCoreApplication::processEvents();
  EXPECT_FALSE(chosen[0].primary);
  EXPECT_TRUE(chosen[1].primary);
  // I10 holds the mark at this point. When it is removed the remaining B54 takes over, so a list
  // with entries keeps a primary.
  click(find<QWidget>(picker, "diagnosis.chip.I10"), "chip.remove");  // the primary goes
  QCoreApplication::processEvents();
  ASSERT_EQ(chosen.size(), 1U);
  EXPECT_TRUE(chosen[0].primary);
  // Removing the last entry leaves an empty list, with nothing to promote.
  click(find<QWidget>(picker, "diagnosis.chip.B54"), "chip.remove");
  QCoreApplication::processEvents();
  EXPECT_TRUE(chosen.empty());
}

TEST_F(ConsultingDialogsTest, AddProblemKeepsOnlyTheLastPick) {
  AddProblemDialog* dialog = showAddProblemDialog(&page, *model, patientId, answer);
  // With nothing chosen the dialog refuses on the spot. No settle() is needed and it does not turn
  // busy, unlike the vitals dialog, where the refusal comes after a pending save.
  click(dialog, "problem.save");
  EXPECT_EQ(errorOf(dialog, "problem.error"), "Choose a diagnosis from the search.");
  EXPECT_FALSE(dialog->saving());
  search(dialog, "B54");
  click(dialog, "diagnosis.result.B54");
  search(dialog, "I10");
  click(dialog, "diagnosis.result.I10");
  QCoreApplication::processEvents();
  // The second choice replaces the first instead of joining it, so the chip for B54 is gone.
  EXPECT_EQ(dialog->findChild<QWidget*>("diagnosis.chip.B54"), nullptr);
  shot(dialog, "add-problem-dialog");
  click(dialog, "problem.save");
  settle();
  EXPECT_EQ(answers, std::vector<bool>{true});
  const std::vector<Problem> problems = model->problemsOf(patientId);
  ASSERT_EQ(problems.size(), 1U);
  // The stored problem is the code picked last.
  EXPECT_EQ(problems[0].icd10Code, "I10");

  // The same code again: the refusal's sentence alone.
  AddProblemDialog* again = showAddProblemDialog(&page, *model, patientId, answer);
  search(again, "I10");
  click(again, "diagnosis.result.I10");
  click(again, "problem.save");
  settle();
  // The sentence has to end here, so text added after it would fail. What comes before is left
  // open, and the full message is printed on failure.
  EXPECT_TRUE(errorOf(again, "problem.error").endsWith(" is already an active problem.")) << errorOf(again, "problem.error").toStdString();
}

TEST_F(ConsultingDialogsTest, AmendmentStartsFromTheLatestVersion) {
  // The note starts with one diagnosis, no free text and no examination.
  model->writeNote(visitId, {{"B54", "Unspecified malaria", true}}, std::nullopt,
                   {"Fever", "", "", "Malaria", "ACT"}, std::nullopt);
  // The id is taken from the stored note, as the amendment below needs it.
  const std::string noteId = model->notesOfVisit(visitId).at(0).note.noteId;
  // The amendment changes the diagnoses, the free text and the examination, so a dialog that
  // loaded the original note by mistake would fail the checks that follow.
  model->amendNote(noteId, {{"B54", "Unspecified malaria", true}, {"I10", "Essential (primary) hypertension", false}},
                   "Seen with mother", "Missed the BP", {"Fever", "", "BP 160/100", "Malaria; hypertension", "ACT"});
  const NoteWithHistory note = model->notesOfVisit(visitId).at(0);
  AmendNoteDialog* dialog = showAmendNoteDialog(&page, *model, note, answer);
  EXPECT_EQ(find<QPlainTextEdit>(dialog, "amend.examination")->toPlainText(), "BP 160/100");
  EXPECT_EQ(find<QPlainTextEdit>(dialog, "amend.free_text")->toPlainText(), "Seen with mother");
  EXPECT_EQ(dialog->diagnoses().size(), 2U);
  EXPECT_NE(dialog->findChild<QWidget*>("diagnosis.chip.I10"), nullptr);
  shot(dialog, "amend-note-dialog");
  // The loaded fields are complete, but the reason for this amendment starts blank and is
  // required, so the save is refused.
  click(dialog, "amend.save");
  settle();
  EXPECT_FALSE(errorOf(dialog, "amend.error").isEmpty());
  EXPECT_FALSE(fieldError(dialog, "amend.reason.error").isEmpty());
  find<QPlainTextEdit>(dialog, "amend.plan")->setPlainText("ACT and amlodipine");
  type(dialog, "amend.reason", "Added the antihypertensive");
  click(dialog, "amend.save");
  settle();
  EXPECT_EQ(answers, std::vector<bool>{true});
  const NoteWithHistory after = model->notesOfVisit(visitId).at(0);
  // One amendment was written directly above and one through the dialog. The refused attempt left
  // none, and current() gives the newer.
  ASSERT_EQ(after.amendments.size(), 2U);
  EXPECT_EQ(after.current()->plan, "ACT and amlodipine");
  EXPECT_EQ(after.current()->reason, "Added the antihypertensive");
}

TEST_F(ConsultingDialogsTest, AttachingAFile) {
  AttachDocumentDialog* dialog = showAttachDocumentDialog(&page, *model, patientId, answer);
  EXPECT_EQ(find<QComboBox>(dialog, "document.kind")->currentText(), "Other");
  // The missing file is noticed at the click, with no pending work to wait for.
  click(dialog, "document.save");
  EXPECT_EQ(errorOf(dialog, "document.error"), "Choose a file first.");

  // Past the size the store takes: the sentence, and the dialog usable again.
  picker->next = fileOf("scan.tiff", BlobStore::kMaxBytes + 1);
  click(dialog, "document.pick");
  // Reading a picked file uses the same busy state as saving, so it has to end on failure too.
  EXPECT_TRUE(dialog->saving());
  settle();
  EXPECT_EQ(errorOf(dialog, "document.error"), ClinicalService::kFileTooLarge);
  EXPECT_FALSE(dialog->saving());
  EXPECT_TRUE(find<QPushButton>(dialog, "document.save")->isEnabled());
  // The refused file is not held, so a later save could not attach it.
  EXPECT_EQ(dialog->picked(), std::nullopt);

  // A file that cannot be read is no refusal: its cause, and not busy.
  picker->next = dir_.path() / "gone.pdf";
  click(dialog, "document.pick");
  settle();
  // Only the start is fixed, because the rest is the cause reported for the failed read.
  EXPECT_TRUE(errorOf(dialog, "document.error").startsWith("Something went wrong: ")) << errorOf(dialog, "document.error").toStdString();
  EXPECT_FALSE(dialog->saving());

  // The extension is not one with a known type, so the general application/octet-stream is shown.
  // The blank title takes the file's name.
  picker->next = fileOf("referral.xyz", 120);
  click(dialog, "document.pick");
  settle();
  EXPECT_EQ(find<QLineEdit>(dialog, "document.title")->text(), "referral.xyz");
  EXPECT_EQ(text(dialog, "document.file"), "referral.xyz (application/octet-stream)");
  type(dialog, "document.title", "Referral from Ikeja GH");
  picker->next = fileOf("letter.pdf", 200);
  click(dialog, "document.pick");
  settle();
  EXPECT_EQ(find<QLineEdit>(dialog, "document.title")->text(), "Referral from Ikeja GH");  // a typed title stays
  // Stored below as "referral_in", so the second entry of the list stands for that kind.
  find<QComboBox>(dialog, "document.kind")->setCurrentIndex(1);
  shot(dialog, "attach-document-dialog");
  click(dialog, "document.save");
  settle();
  EXPECT_EQ(answers, std::vector<bool>{true});
  const std::vector<PatientDocument> documents = model->documentsOf(patientId);
  ASSERT_EQ(documents.size(), 1U);
  EXPECT_EQ(documents[0].kind, "referral_in");
  // The type is that of letter.pdf, which replaced the file picked before it, even though the
  // title was kept.
  EXPECT_EQ(documents[0].mediaType, "application/pdf");
}

// Adds the order dialogs' own answer, which holds the raised order on success and nullopt when the
// dialog is cancelled.
class OrderDialogTest : public ConsultingDialogsTest {
 protected:
  // One entry for each answer, in the order the dialogs finished; a refused save adds none.
  std::vector<std::optional<RaisedOrder>> orders;
  OrderDialog* open(const std::string& kind) {
    return showOrderDialog(&page, *model, std::nullopt, kind, visitId,
                           [this](const std::optional<RaisedOrder>& o) { orders.push_back(o); });
  }
  // Types a search and takes the first drug offered. The options are there straight after typing,
  // so no settle() is needed. It returns void because ASSERT_NE leaves the function with a bare
  // return, which ends this helper but not the test calling it.
  static void chooseDrug(OrderDialog* dialog, const QString& typed) {
    type(dialog, "order.drug", typed);
    QPushButton* option = dialog->findChild<QWidget*>("order.drugOptions")->findChild<QPushButton*>();
    ASSERT_NE(option, nullptr) << typed.toStdString();
    QTest::mouseClick(option, Qt::LeftButton);
  }
};

// A wide search lists a few drugs and says more match: the list never
// pushes "Raise order" out of the dialog.
TEST_F(OrderDialogTest, AWideSearchKeepsRaiseOrderInSight) {
  OrderDialog* dialog = open("prescription");
  const std::size_t found = model->searchDrugs("mg").size();
  // Makes sure the search is wide enough to be cut: with six matches or fewer the "More match"
  // line would have nothing to say.
  ASSERT_GT(found, 6U);
  type(dialog, "order.drug", "mg");
  settle();
  auto* options = dialog->findChild<QWidget*>("order.drugOptions");
  // Six buttons however many drugs match; the rest are covered by the line below them.
  EXPECT_EQ(options->findChildren<QPushButton*>().size(), 6);
  EXPECT_EQ(text(dialog, "order.drugOptions.more"), "More match: type more of the name.");
  auto* raise = find<QPushButton>(dialog, "order.save");
  EXPECT_EQ(raise->text(), "Raise order");
  EXPECT_TRUE(raise->isVisible());
  // isVisible() stays true for a button pushed past the dialog's edge, so its rectangle is mapped
  // into the dialog's coordinates and checked against its bounds.
  const QRect at(raise->mapTo(dialog, QPoint(0, 0)), raise->size());
  EXPECT_TRUE(dialog->rect().contains(at));
  // The scroll area may be absent. If it is there, a visible bar would mean the content no longer
  // fits.
  if (auto* scroll = dialog->findChild<QScrollArea*>("dialog.scroll")) {
    EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
  }
  shot(dialog, "order-dialog-wide-search");
}

TEST_F(OrderDialogTest, FormularySearchAndChoice) {
  OrderDialog* dialog = open("prescription");
  EXPECT_EQ(dialog->windowTitle(), "Prescription");
  EXPECT_EQ(dialog->findChild<QCheckBox*>("order.urgent"), nullptr);
  type(dialog, "order.drug", "p");
  EXPECT_TRUE(dialog->findChild<QWidget*>("order.drugOptions")->isHidden());  // one character: no options
  // Typed before the drug is chosen, to show that the choice fills blank fields and leaves this
  // one alone.
  type(dialog, "order.dose", "1 g");
  chooseDrug(dialog, "para 500");
  ASSERT_TRUE(dialog->chosenDrug().has_value());
  // Choosing an option replaces the search text with the drug's full label.
  EXPECT_EQ(find<QLineEdit>(dialog, "order.drug")->text(), qs(ControlPlane::drugLabel(*dialog->chosenDrug())));
  EXPECT_EQ(find<QLineEdit>(dialog, "order.dose")->text(), "1 g");   // typed, so kept
  EXPECT_EQ(find<QLineEdit>(dialog, "order.route")->text(), "oral");  // blank, so filled
  EXPECT_EQ(text(dialog, "order.drugNote"), "From the formulary \u00B7 issued per tablet");
  shot(dialog, "order-dialog-prescription");
  // Editing the text away from the label drops the choice.
  QTest::keyClick(find<QLineEdit>(dialog, "order.drug"), Qt::Key_Backspace);
  EXPECT_FALSE(dialog->chosenDrug().has_value());
  EXPECT_EQ(text(dialog, "order.drugNote"), "Not from the formulary: the pharmacy chooses the drug");
  // A drug named in free text can still be ordered; it is simply not tied to the formulary.
  type(dialog, "order.drug", "Zinc sulphate");
  type(dialog, "order.frequency", "Once daily");
  type(dialog, "order.duration_days", "10 days");
  type(dialog, "order.quantity", "14");
  click(dialog, "order.save");
  settle();
  ASSERT_EQ(orders.size(), 1U);
  ASSERT_TRUE(orders[0].has_value());
  const ClinicalOrder raised = model->ordersOfVisit(visitId).at(0);
  const Json detail = parseJson(raised.detail);
  EXPECT_EQ(detail["drug"], "Zinc sulphate");
  // "10 days" is not a plain number, so the duration must be absent or null, and the 10 must not
  // be picked out of it.
  EXPECT_FALSE(detail.contains("duration_days") && !detail["duration_days"].is_null());
  // The quantity typed as text is stored as a number.
  EXPECT_EQ(detail["quantity"], 14);
}

TEST_F(OrderDialogTest, TheAllergyCheckAndItsReasonStayWithTheirDrug) {
  // Both drugs used below are recorded allergies, so changing from one to the other runs into the
  // check again.
  model->recordAllergy(patientId, {"Amoxicillin", "severe", "anaphylaxis"});
  model->recordAllergy(patientId, {"Paracetamol", "mild"});
  OrderDialog* dialog = open("prescription");
  chooseDrug(dialog, "amox");
  // The first save is what brings up the allergy check; choosing the drug alone does not raise an
  // order or ask for a reason.
  click(dialog, "order.save");
  settle();
  ASSERT_TRUE(dialog->allergyCheck());
  EXPECT_FALSE(dialog->findChild<QWidget*>("order.allergyCheck")->isHidden());
  EXPECT_TRUE(text(dialog, "order.allergyCheck.text").startsWith("Amoxicillin is a recorded allergy (severe"));
  EXPECT_EQ(fieldError(dialog, "order.override.error"), "Give the reason for prescribing despite the allergy.");
  EXPECT_EQ(find<QPushButton>(dialog, "order.save")->text(), "Prescribe despite the allergy");
  type(dialog, "order.override", "Desensitised last year");
  shot(dialog, "order-dialog-allergy");

  // Another drug: the reason typed for amoxicillin does not go with it.
  chooseDrug(dialog, "para");
  EXPECT_EQ(find<QLineEdit>(dialog, "order.override")->text(), "");
  // The check stays on screen after the change of drug, but the old reason must not count for the
  // new one.
  EXPECT_TRUE(dialog->allergyCheck());
  EXPECT_EQ(find<QPushButton>(dialog, "order.save")->text(), "Prescribe despite the allergy");
  // Saved without a reason, the order is refused again, and the text now names paracetamol instead
  // of amoxicillin.
  click(dialog, "order.save");
  settle();
  EXPECT_TRUE(orders.empty());
  EXPECT_TRUE(text(dialog, "order.allergyCheck.text").startsWith("Paracetamol is a recorded allergy"));
  // Typing in the drug field clears it as well.
  type(dialog, "order.override", "Only antipyretic available");
  // Even one added blank changes the drug text, and that is enough to drop the reason.
  QTest::keyClicks(find<QLineEdit>(dialog, "order.drug"), " ");
  EXPECT_EQ(find<QLineEdit>(dialog, "order.override")->text(), "");

  // The drug comes first and the reason second, because choosing the drug clears the reason.
  chooseDrug(dialog, "para");
  type(dialog, "order.override", "Only antipyretic available");
  click(dialog, "order.save");
  settle();
  ASSERT_EQ(orders.size(), 1U);
  ASSERT_TRUE(orders[0].has_value());
  const Json detail = parseJson(model->ordersOfVisit(visitId).at(0).detail);
  // The order keeps the substance that was overridden along with the reason.
  EXPECT_EQ(detail["allergy_override"]["substance"], "Paracetamol");
  EXPECT_EQ(detail["allergy_override"]["reason"], "Only antipyretic available");
}

TEST_F(OrderDialogTest, CatalogueServicesUrgencyAndCancel) {
  OrderDialog* lab = open("lab");
  EXPECT_EQ(lab->windowTitle(), "Laboratory test");
  QComboBox* services = find<QComboBox>(lab, "order.service");
  // Entry 0 is the choice of no service, so the offered services start at entry 1.
  EXPECT_EQ(services->itemText(0), "No catalogue service (record only)");
  ASSERT_GE(services->count(), 2);
  for (const CatalogService& s : lab->offered()) EXPECT_EQ(s.module, "lab");
  EXPECT_TRUE(services->itemText(1).contains("  "));
  find<QCheckBox>(lab, "order.urgent")->setChecked(true);
  // Entry 1 corresponds to offered().front(), which is the id the stored order is compared with.
  services->setCurrentIndex(1);
  const std::string serviceId = lab->offered().front().serviceId;
  find<QPlainTextEdit>(lab, "order.notes")->setPlainText("  Fasting sample  ");
  shot(lab, "order-dialog-lab");
  click(lab, "order.save");
  settle();
  ASSERT_EQ(orders.size(), 1U);
  ASSERT_TRUE(orders[0].has_value());
  // A catalogue service brings a charge with the order; the imaging order below, raised without
  // one, has none.
  EXPECT_TRUE(orders[0]->charge.has_value());
  const ClinicalOrder raised = model->ordersOfVisit(visitId).at(0);
  EXPECT_EQ(raised.serviceId, serviceId);
  // The blanks around the typed notes are trimmed before storing.
  EXPECT_EQ(parseJson(raised.detail)["notes"], "Fasting sample");

  OrderDialog* imaging = open("imaging");
  EXPECT_EQ(imaging->findChild<QCheckBox*>("order.urgent"), nullptr);
  click(imaging, "order.save");  // record only: no service, no charge
  settle();
  ASSERT_EQ(orders.size(), 2U);
  ASSERT_TRUE(orders[1].has_value());
  EXPECT_FALSE(orders[1]->charge.has_value());

  OrderDialog* referral = open("referral");
  shot(referral, "order-dialog-referral");
  // A referral needs a destination, so an empty one is refused and the dialog stays open.
  click(referral, "order.save");
  settle();
  EXPECT_FALSE(errorOf(referral, "order.error").isEmpty());
  EXPECT_FALSE(fieldError(referral, "order.to.error").isEmpty());
  click(referral, "order.cancel");
  settle();
  ASSERT_EQ(orders.size(), 3U);
  // Cancelling still answers the caller, with nullopt in place of an order.
  EXPECT_EQ(orders[2], std::nullopt);
  // Just the laboratory and imaging orders were stored; the cancelled referral left nothing
  // behind.
  EXPECT_EQ(model->ordersOfVisit(visitId).size(), 2U);
}

TEST_F(OrderDialogTest, AnAdmissionAsksForOneOfTheFacilitysWardsOrNone) {
  OrderDialog* admission = open("admission");
  auto* ward = find<QComboBox>(admission, "order.ward");
  EXPECT_EQ(ward->itemText(0), "No ward asked for");
  std::vector<QString> offered;
  // Starts at 1 to pass over the entry for no ward.
  for (int i = 1; i < ward->count(); ++i) offered.push_back(ward->itemText(i));
  std::vector<QString> active;
  for (const CatalogWard& w : model->wards()) {
    if (w.active) active.push_back(QString::fromStdString(w.name));
  }
  // Without this check two empty lists would compare equal, and front() below would have no
  // element to return.
  ASSERT_FALSE(active.empty());
  // Comparing whole vectors checks the order of the wards too, and that inactive ones are left
  // out.
  EXPECT_EQ(offered, active);
  ward->setCurrentIndex(1);
  find<QPlainTextEdit>(admission, "order.reason")->setPlainText("Severe malaria");
  click(admission, "order.save");
  settle();
  ASSERT_EQ(orders.size(), 1U);
  ASSERT_TRUE(orders[0].has_value());
  // The order keeps the ward's name as text.
  EXPECT_EQ(parseJson(model->ordersOfVisit(visitId).at(0).detail)["ward"], active.front().toStdString());

  // None asked for leaves the ward out, as an order without one always did.
  OrderDialog* unplaced = open("admission");
  find<QPlainTextEdit>(unplaced, "order.reason")->setPlainText("Observation");
  click(unplaced, "order.save");
  settle();
  ASSERT_EQ(orders.size(), 2U);
  ASSERT_TRUE(orders[1].has_value());
  // Two admissions exist by now, so the second is found by its reason instead of relying on the
  // order in which they are returned.
  for (const ClinicalOrder& o : model->ordersOfVisit(visitId)) {
    if (parseJson(o.detail)["reason"] == "Observation") {
      EXPECT_FALSE(parseJson(o.detail).contains("ward")) << o.detail;
    }
  }
}

}  // namespace
}  // namespace morvanta
