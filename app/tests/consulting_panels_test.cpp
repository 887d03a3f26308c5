/*
 * Builds the consulting panels as real widgets, reads their labels back by object name and clicks
 * what can be clicked. The input is either records written through the fixture's model and read
 * back, or structs filled in by hand. Callbacks given to a panel append to a local vector or raise
 * a counter, which proves that a click reached the caller with the right record. Tests that use
 * the model call start() first; those that build their own input do without it. Since lookups go
 * by object name, renaming a widget's object breaks the test that looks for it.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "features/consulting/consulting_rules.h"
#include "features/consulting/consulting_widgets.h"
#include "support/clinical_fixture.h"
#include "support/plain_widgets.h"
#include "theming/theme.h"

namespace morvanta {
namespace {

// Holds two helpers shared by the tests below: expectPlainLabels reads a finished widget, while
// shoot borrows a widget made with new and places it in pages of its own.
class ConsultingPanelsTest : public test::ClinicalTest {
 protected:
  // Every label under the widget shows its text as plain text.
  static void expectPlainLabels(QWidget* w) {
    // findChildren searches the whole tree below the widget, so labels inside nested rows and tags
    // are covered too. The widget passed in is not itself part of the search.
    for (QLabel* l : w->findChildren<QLabel*>()) {
      if (!l->text().isEmpty()) {
        // QLabel starts out as Qt::AutoText, which renders text that looks like markup as rich
        // text. A label whose format was left at that default fails here even when its present
        // text is harmless, because the next patient's text might contain tags.
        EXPECT_EQ(l->textFormat(), Qt::PlainText) << l->text().toStdString();
      }
    }
  }
  // The panel at each width a person would see it, saved for a look.
  void shoot(QWidget* content, const QString& name) {
    for (int width : {380, 720}) {
      // A new page for each width, so no size or layout state carries over from 380 to 720.
      QWidget page;
      applyTheme(&page);
      auto* column = new QVBoxLayout(&page);
      // Adding the content to the layout makes the page its parent, which matters again at the end
      // of the loop.
      column->addWidget(content);
      // The stretch takes up spare height, so the content stays at the top at its own height.
      column->addStretch(1);
      page.resize(width, 200);
      page.show();
      QCoreApplication::processEvents();
      // Wrapped text needs more height at 380 than at 720, so the height is asked for at this
      // width. A layout without height-for-width has no such answer, and its size hint is used
      // instead. This comes after the page is shown and events have run, so the layout has been
      // worked out.
      const int tall = page.layout()->hasHeightForWidth() ? page.layout()->totalHeightForWidth(width)
                                                           : page.sizeHint().height();
      page.resize(width, std::max(tall, 60));
      // The width goes into the name, so "note-view" is saved as "note-view-380" and
      // "note-view-720".
      saveScreenshot(page, name + QString("-%1").arg(width));
      // The page is a local and deletes its children when the iteration ends. Without this
      // detachment the content would be gone before the second width.
      content->setParent(nullptr);
    }
  }
};

TEST_F(ConsultingPanelsTest, SummaryTagsActionsAndEmptyRows) {
  start();
  Actor actor = host->session()->actor();
  model->recordAllergy(patientId, {"Penicillin", "severe", "rash", visitId});
  // No reaction is given, so the tag is expected to hold the severity alone: "Latex (mild)" beside
  // "Penicillin (severe, rash)".
  model->recordAllergy(patientId, {"Latex", "mild"});
  model->recordMedication(patientId, {"Metformin", "500 mg", "twice daily"});
  model->recordMedication(patientId, {"Amlodipine"});
  model->addProblem(patientId, {"I10", std::nullopt});
  const ClinicalSummary summary = model->clinicalSummary(patientId);

  // Declared before the panels because the callbacks hold it by reference and must find it alive
  // when a tag is clicked.
  std::vector<std::string> resolved;
  // Filled by position: three permissions, then callbacks in pairs for allergies, medications and
  // problems. The first of each pair is left empty, as the test looks for the "Add" buttons but
  // does not click them.
  SummaryActions may{true, true, true, {}, [&](const PatientAllergy& a) { resolved.push_back(a.substance); }, {},
                     [&](const PatientMedication& m) { resolved.push_back(m.medication); }, {},
                     [&](const Problem& p) { resolved.push_back(p.icd10Code); }};
  ClinicalSummaryPanel panel(summary, std::nullopt, may);
  EXPECT_EQ(text(&panel, "summary.allergy.Penicillin"), "Penicillin (severe, rash)");
  EXPECT_EQ(text(&panel, "summary.allergy.Latex"), "Latex (mild)");
  EXPECT_EQ(text(&panel, "summary.medication.Metformin"), "Metformin 500 mg twice daily");
  EXPECT_EQ(text(&panel, "summary.medication.Amlodipine"), "Amlodipine");
  // A problem's tag is named after its stored id, unlike allergies and medications, which are
  // named after their text. The id is therefore taken from the summary.
  const std::string problemKey = "summary.problem." + summary.problems.at(0).problemId;
  // The problem was added with the code I10 and no term, so the wording shown here was filled in
  // on the way from the model to the tag.
  EXPECT_EQ(text(&panel, problemKey.c_str()), "I10 Essential (primary) hypertension");
  EXPECT_EQ(text(&panel, "summary.conditions.none"), "None recorded");
  EXPECT_TRUE(text(&panel, "profile.lastVisit").endsWith(" \u00B7 Outpatient"));
  EXPECT_EQ(text(&panel, "summary.nextAppointment.none"), "None booked");
  EXPECT_NE(panel.findChild<QWidget*>("summary.banner"), nullptr);
  for (const char* key : {"summary.addAllergy", "summary.addMedication", "summary.addProblem"}) {
    EXPECT_NE(panel.findChild<QPushButton*>(key), nullptr) << key;
  }
  // QTest::mouseClick aims at the centre of a widget, so the panel is shown and laid out before
  // the tags are clicked.
  showAt(panel, 720, 500);
  QTest::mouseClick(find(&panel, "summary.allergy.Penicillin"), Qt::LeftButton);
  QTest::mouseClick(find(&panel, "summary.medication.Metformin"), Qt::LeftButton);
  QTest::mouseClick(find(&panel, problemKey.c_str()), Qt::LeftButton);
  // One entry per click, in click order, shows that each kind of tag calls its own callback and
  // passes its own record.
  EXPECT_EQ(resolved, (std::vector<std::string>{"Penicillin", "Metformin", "I10"}));
  expectPlainLabels(&panel);
  // A second panel on the heap, because shoot moves its argument into other pages while the first
  // one lives on the stack.
  shoot(new ClinicalSummaryPanel(summary, std::nullopt, may), "clinical-summary");

  // A user who may record nothing: no "Add", and the tags do nothing.
  resolved.clear();
  // The copy keeps the callbacks and changes just the permissions. An empty list after the click
  // therefore shows that the permission stopped it, not a missing callback.
  SummaryActions mayNot = may;
  mayNot.mayRecordAllergies = mayNot.mayRecordMedications = mayNot.mayChangeProblems = false;
  ClinicalSummaryPanel readOnly(summary, std::nullopt, mayNot);
  EXPECT_EQ(readOnly.findChild<QPushButton*>("summary.addAllergy"), nullptr);
  EXPECT_FALSE(readOnly.findChild<ActionTag*>("summary.allergy.Penicillin")->clickable());
  QTest::mouseClick(find(&readOnly, "summary.allergy.Penicillin"), Qt::LeftButton);
  EXPECT_TRUE(resolved.empty());

  // An empty summary means the record was read and holds nothing: the rows say so, and "Add" is
  // still offered.
  ClinicalSummaryPanel empty(ClinicalSummary{}, std::nullopt, may);
  EXPECT_EQ(text(&empty, "summary.allergies.none"), "None recorded");
  EXPECT_EQ(text(&empty, "summary.problems.none"), "None on the list");
  EXPECT_EQ(text(&empty, "summary.lastVisit.none"), "None yet");
  EXPECT_NE(empty.findChild<QPushButton*>("summary.addAllergy"), nullptr);
  // No summary at all means the record has not arrived. The panel must not say "None recorded"
  // about allergies at this stage, since that would read as a finding.
  ClinicalSummaryPanel loading(std::nullopt, std::nullopt, may);
  EXPECT_EQ(text(&loading, "summary.loading"), "Loading the record\u2026");
  EXPECT_EQ(loading.findChild<QWidget*>("summary.allergies.none"), nullptr);
}

TEST_F(ConsultingPanelsTest, NoteVersionsOnlyTheCurrentStandsOut) {
  start();
  // The starting version has two diagnoses and an empty second section. The two amendments that
  // follow drop I10, change the plan and then add the history, so the three versions differ
  // visibly.
  model->writeNote(visitId, {{"B54", "Unspecified malaria", true}, {"I10", "Essential (primary) hypertension", false}},
                   std::nullopt, {"Fever for 3 days", "", "Temp 38.5", "Malaria", "ACT"}, std::nullopt);
  std::string noteId = model->notesOfVisit(visitId).at(0).note.noteId;
  model->amendNote(noteId, {{"B54", "Unspecified malaria", true}}, std::nullopt, "Typo in plan",
                   {"Fever for 3 days", "", "Temp 38.5", "Malaria", "Artemether-lumefantrine"});
  model->amendNote(noteId, {{"B54", "Unspecified malaria", true}}, "Seen with mother", "Added history",
                   {"Fever for 3 days", "Travel to Kano", "Temp 38.5", "Malaria", "Artemether-lumefantrine"});
  // Read again after the amendments, because the view needs the note together with its full
  // history.
  const NoteWithHistory note = model->notesOfVisit(visitId).at(0);
  ASSERT_EQ(note.amendments.size(), 2U);
  const std::map<std::string, std::string> names = model->staffNames();
  int amended = 0;
  // A staff id without a known name is shown as the id itself. The lambda refers to names, which
  // has to outlive the view.
  NoteView view(note, [&](const std::string& id) { return names.count(id) ? names.at(id) : id; },
                [&] { ++amended; }, [] {});

  const QString header = text(&view, "note.header");
  EXPECT_TRUE(header.startsWith("Consultation note \u00B7 ")) << header.toStdString();
  EXPECT_TRUE(header.endsWith(" (MDCN 12345)")) << header.toStdString();
  EXPECT_EQ(text(&view, "note.amended"), "Amended");
  const auto superseded = [&](const std::string& key) {
    QWidget* holder = view.findChild<QWidget*>(qs(key));
    EXPECT_NE(holder, nullptr) << key;
    // A property that was never set reads as false. The two true results below show that the view
    // does set it, which gives the false one for the current version its meaning.
    return holder ? holder->findChild<QFrame*>("note.version")->property("superseded").toBool() : false;
  };
  // With two amendments, the original and the first amendment are superseded and the last one
  // alone is current.
  EXPECT_TRUE(superseded("note.written"));
  EXPECT_TRUE(superseded("note.amendment." + note.amendments[0].amendmentId));
  EXPECT_FALSE(superseded("note.amendment." + note.amendments[1].amendmentId));
  const QLabel* title =
      view.findChild<QWidget*>(qs("note.amendment." + note.amendments[1].amendmentId))->findChild<QLabel*>("note.version.title");
  EXPECT_TRUE(title->text().endsWith(": Added history"));
  EXPECT_EQ(title->text().contains("MDCN"), false);  // the amender's number is not shown
  // The first version had two diagnoses, blue for the primary.
  QStringList written;
  // The search starts at the original version's holder, so diagnoses listed under the amendments
  // stay out of the list.
  for (QLabel* tag : view.findChild<QWidget*>("note.written")->findChildren<QLabel*>("note.diagnosis")) {
    written << tag->text();
  }
  EXPECT_EQ(written, (QStringList{"B54 Unspecified malaria (primary)", "I10 Essential (primary) hypertension"}));
  showAt(view, 720, 600);
  // The temporary string behind c_str() lives until the end of the full statement, so the pointer
  // stays valid throughout the call.
  click(&view, qs("note.amend." + noteId).toStdString().c_str());
  EXPECT_EQ(amended, 1);
  expectPlainLabels(&view);
  shoot(new NoteView(note, [&](const std::string& id) { return names.count(id) ? names.at(id) : id; }, [] {}, [] {}),
        "note-view");

  // A note as written, by a writer without a number: no bracket, no tag.
  NoteWithHistory plain = note;
  plain.amendments.clear();
  // Amendments, status and latest amendment id are reset together, so the copy describes a note
  // that was never amended instead of one that contradicts itself.
  plain.note.status = "current";
  plain.note.latestAmendmentId.reset();
  plain.note.mdcnNumber.reset();
  // The name lookup is empty and the remaining arguments are left out, so the view has to build
  // without them.
  NoteView asWritten(plain, {});
  EXPECT_FALSE(text(&asWritten, "note.header").contains("("));
  EXPECT_EQ(asWritten.findChild<QWidget*>("note.amended"), nullptr);
  EXPECT_EQ(asWritten.findChild<QWidget*>("note.history"), nullptr);
  EXPECT_FALSE(asWritten.findChild<QWidget*>("note.written")->findChild<QFrame*>("note.version")->property("superseded").toBool());
}

// Every reading taken shows, and the tiles say what the triage limits flag.
TEST(VitalsTilesFlags, EachReadingTakenAndWhatItsLimitsFlag) {
  // Readings are held as whole numbers in small units and shown in larger ones: 389 tenths becomes
  // 38.9, 64000 g becomes 64.0 and 1680 mm becomes 168.
  Vital fever;
  fever.systolic = 118;
  fever.diastolic = 76;
  fever.pulse = 104;
  fever.temperatureTenths = 389;
  fever.respiratoryRate = 22;
  fever.spo2 = 97;
  fever.weightG = 64000;
  fever.heightMm = 1680;
  VitalsTiles seven(fever);
  // Keyed by pointer, so the entries are sorted by address and not by name. That does no harm, as
  // the loop checks them one by one in no particular order.
  const std::map<const char*, QString> shownTiles = {
      {"vitals.tile.bp", "118/76"}, {"vitals.tile.pulse", "104"}, {"vitals.tile.temperature", "38.9"},
      {"vitals.tile.weight", "64.0"}, {"vitals.tile.rr", "22"}, {"vitals.tile.spo2", "97"},
      {"vitals.tile.height", "168"}};
  for (const auto& [key, value] : shownTiles) {
    auto* label = seven.findChild<QLabel*>(key);
    ASSERT_NE(label, nullptr) << key;
    EXPECT_EQ(label->text(), value) << key;
  }

  Vital normal = fever;
  normal.temperatureTenths = 371;
  Vital child = fever;
  child.temperatureTenths = 380;
  Vital low = fever;
  // The temperature is still 38.9, which alone gives the urgent line. The expected text names just
  // the oxygen level, so the emergency takes its place.
  low.spo2 = 88;
  const struct {
    const Vital* reading;
    std::optional<std::int64_t> age;
    const char* flags;  // none when nothing is flagged
  } cases[] = {
      {&fever, std::nullopt, "Urgent: temperature 38.9 \u00B0C is 38.5 or above."},
      {&normal, std::nullopt, nullptr},
      {&child, 3, "Urgent: temperature 38.0 \u00B0C is 38.0 or above."},
      {&child, 30, nullptr},
      {&low, std::nullopt, "Emergency: SpO2 88% is below 90%."},
  };
  for (const auto& c : cases) {
    VitalsTiles tiles(*c.reading, c.age);
    auto* line = tiles.findChild<QLabel*>("vitals.flags");
    if (c.flags == nullptr) {
      // When nothing is flagged the label must be absent, not merely empty. If one turns up, its
      // text goes into the failure message.
      EXPECT_EQ(line, nullptr) << (line ? line->text().toStdString() : "");
    } else {
      ASSERT_NE(line, nullptr) << c.flags;
      EXPECT_EQ(line->text(), QString::fromUtf8(c.flags));
    }
  }
  VitalsTiles four(Vital{});
  EXPECT_EQ(four.findChild<QLabel*>("vitals.tile.rr"), nullptr);  // a reading not taken has no tile of its own
}

TEST_F(ConsultingPanelsTest, VitalsTilesAndTrend) {
  start();
  VitalSigns temperature;
  temperature.temperatureTenths = 372;
  model->recordVitals(visitId, std::nullopt, temperature);
  model->recordVitals(visitId, "After paracetamol, rechecked at the bedside by the nurse on duty",
                      VitalSigns{.systolic = 128, .diastolic = 84, .pulse = 88, .temperatureTenths = 375,
                                 .respiratoryRate = 18, .spo2 = 97, .weightG = 70500, .heightMm = 1755});
  // The trend comes oldest first: index 0 is the reading with a temperature alone, index 1 the
  // full one.
  const std::vector<Vital> trend = model->vitalsTrend(patientId);
  ASSERT_EQ(trend.size(), 2U);

  VitalsTiles onlyTemperature(trend[0]);
  EXPECT_EQ(text(&onlyTemperature, "vitals.tile.temperature"), "37.2");
  // These three tiles keep their place and show a dash when the reading was not taken, whereas the
  // respiratory rate tile is left out altogether.
  for (const char* key : {"vitals.tile.bp", "vitals.tile.pulse", "vitals.tile.weight"}) {
    EXPECT_EQ(text(&onlyTemperature, key), "\u2013") << key;
  }
  VitalsTiles none(std::nullopt);
  EXPECT_EQ(text(&none, "vitals.tiles.none"), "No readings yet.");

  VitalsTrendTable table(trend);
  // Rows repeat the same label names, so the row is found by event id first and the cell is looked
  // up inside it.
  const auto cell = [&](const Vital& v, const char* key) {
    QWidget* row = table.findChild<QWidget*>(qs("vitals.row." + v.eventId));
    return row ? row->findChild<QLabel*>(key)->text() : QString("<no row>");
  };
  EXPECT_EQ(cell(trend[1], "vitals.weight"), "70.5");
  EXPECT_EQ(cell(trend[1], "vitals.height"), "176");
  EXPECT_EQ(cell(trend[1], "vitals.bp"), "128/84");
  EXPECT_EQ(cell(trend[1], "vitals.source"), "Consultation");
  // In the table a missing blood pressure leaves the cell empty, where the tile shows a dash.
  EXPECT_EQ(cell(trend[0], "vitals.bp"), "");
  // Newest first.
  const QList<QWidget*> rows = table.findChildren<QWidget*>(QRegularExpression("^vitals\\.row\\."));
  ASSERT_EQ(rows.size(), 2);
  // The table turns the trend round, so its first row is the last element of the input.
  EXPECT_EQ(rows[0]->objectName(), qs("vitals.row." + trend[1].eventId));
  // The temporary table lives until the end of this statement, long enough for its label to be
  // read.
  EXPECT_EQ(text(&*std::make_unique<VitalsTrendTable>(std::vector<Vital>{}), "vitals.none"), "No readings yet.");
  expectPlainLabels(&table);
  shoot(new VitalsTiles(trend[1]), "vitals-tiles");
  shoot(new VitalsTrendTable(trend), "vitals-trend");
}

TEST_F(ConsultingPanelsTest, OrdersListStatusAndCancel) {
  start();
  model->raiseOrder(visitId, {"nursing", "routine", Json{{"instruction", "Tepid sponging"}}});
  model->raiseOrder(visitId, {"referral", "routine", Json{{"to", "LUTH"}, {"reason", "Surgical review"}}});
  std::vector<ClinicalOrder> orders = model->ordersOfVisit(visitId);
  ASSERT_EQ(orders.size(), 2U);
  model->cancelOrder(orders[1].orderId, "Raised in error");
  // The vector is a copy taken before the cancellation, so it is read again to get the new status.
  orders = model->ordersOfVisit(visitId);
  // Picked by status, so the test does not depend on the order in which the model returns the two
  // orders. Both names refer into the vector, which must not be reassigned from here on.
  const ClinicalOrder& kept = orders[0].status == "raised" ? orders[0] : orders[1];
  const ClinicalOrder& cancelled = orders[0].status == "raised" ? orders[1] : orders[0];

  std::vector<std::string> asked;
  OrdersList list(orders, [&](const ClinicalOrder& o) { asked.push_back(o.orderId); }, "No orders yet.", true);
  const auto inRow = [&](const ClinicalOrder& o, const char* key) {
    QWidget* row = list.findChild<QWidget*>(qs("order." + o.orderId));
    QLabel* l = row ? row->findChild<QLabel*>(key) : nullptr;
    return l ? l->text() : QString("<none>");
  };
  EXPECT_EQ(inRow(kept, "order.status"), "Raised");
  EXPECT_EQ(inRow(cancelled, "order.status"), "Cancelled");
  // A cancelled order offers no second cancellation, while the raised one has a button named after
  // its id.
  EXPECT_EQ(list.findChild<QPushButton*>(qs("order.cancel." + cancelled.orderId)), nullptr);
  showAt(list, 720, 300);
  click(&list, qs("order.cancel." + kept.orderId).toStdString().c_str());
  EXPECT_EQ(asked, std::vector<std::string>{kept.orderId});
  EXPECT_EQ(inRow(kept, "order.kind"), qs(orderKindLabel(kept.kind)));

  // The final argument switches the kind label off. Without a callback there is no cancel button
  // either, even on the order that is still raised.
  OrdersList noKind(orders, {}, "No orders yet.", false);
  EXPECT_EQ(noKind.findChild<QLabel*>("order.kind"), nullptr);
  EXPECT_EQ(noKind.findChildren<QPushButton*>().size(), 0);
  OrdersList empty({}, {}, "No orders on this visit.", true);
  EXPECT_EQ(text(&empty, "orders.none"), "No orders on this visit.");
  expectPlainLabels(&list);
  shoot(new OrdersList(orders, [](const ClinicalOrder&) {}, "No orders yet.", true), "orders-list");
}

TEST_F(ConsultingPanelsTest, BreakGlassBarAndReasonDialog) {
  BreakGlassBar bar;
  EXPECT_TRUE(text(&bar, "breakglass.text").startsWith("Break-glass access: you opened this record"));
  shoot(new BreakGlassBar, "breakglass-bar");

  QWidget page;
  applyTheme(&page);
  showAt(page, 1000, 700);
  // An answer is either a reason or nullopt, so the vector records both how often the callback ran
  // and how the dialog ended.
  std::vector<std::optional<std::string>> answers;
  ReasonDialog* dialog = showBreakGlassDialog(&page, "Ada Okafor", [&](const auto& r) { answers.push_back(r); });
  QCoreApplication::processEvents();
  EXPECT_EQ(dialog->windowTitle(), "Break glass");
  EXPECT_TRUE(text(dialog, "reason.message").startsWith("Open the record of Ada Okafor outside your normal scope."));
  EXPECT_EQ(text(dialog, "reason.label"), "Why you need this record now (required)");
  EXPECT_EQ(find<QPushButton>(dialog, "reason.confirm")->text(), "Open the record");
  saveScreenshot(*dialog, "breakglass-dialog");
  // Spaces alone count as no reason: the error shows, the callback is not run and the dialog stays
  // open for another try.
  type(dialog, "reason.text", "   ");
  click(dialog, "reason.confirm");
  EXPECT_EQ(text(dialog, "reason.error"), "Give a reason.");
  EXPECT_TRUE(answers.empty());
  type(dialog, "reason.text", "  Unconscious in A&E  ");
  click(dialog, "reason.confirm");
  settle();
  ASSERT_EQ(answers.size(), 1U);
  // The reason arrives without its surrounding spaces. As it is the sole entry, the refused
  // attempt left nothing behind.
  EXPECT_EQ(answers[0], "Unconscious in A&E");

  ReasonDialog* cancel = showReasonDialog(&page, "Cancel order", "Why cancel?", "Cancel the order",
                                          [&](const auto& r) { answers.push_back(r); });
  QCoreApplication::processEvents();
  EXPECT_EQ(text(cancel, "reason.label"), "Reason (required)");
  // Escape still produces an answer, namely nullopt, so the caller can tell a withdrawn request
  // from one with a reason.
  QTest::keyClick(cancel, Qt::Key_Escape);
  settle();
  ASSERT_EQ(answers.size(), 2U);
  EXPECT_EQ(answers[1], std::nullopt);
}

}  // namespace
}  // namespace morvanta
