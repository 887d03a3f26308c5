/*
 * Checks how laboratory data becomes text, colours and widgets, in three layers. Plain tests call
 * the look-ups for a status, a flag and a single line; the component tests build ResultLines and
 * ReleasedResultCard from request items filled in by hand; the panel tests open the consultation
 * screen after moving real requests through the laboratory. Widgets are found by object name, such
 * as "result.facts" or "order.status", so a name changed in a widget must be changed here too.
 * Where positions or sizes are measured the widget is first put on a page, because it has no
 * useful geometry before it is laid out.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "features/shell/engine_shell_model.h"
#include "clock/clock.h"
#include "core/format.h"
#include "features/consulting/consultation_rules.h"
#include "features/consulting/consultation_screen.h"
#include "features/lab/lab_components.h"
#include "features/lab/lab_result_source.h"
#include "features/lab/lab_rules.h"
#include "features/reception/engine_reception_model.h"
#include "shell/status_colours.h"
#include "support/build_paths.h"
#include "support/form_checks.h"
#include "support/lab_fixture.h"
#include "support/plain_widgets.h"
#include "support/waits.h"
#include "theming/theme.h"
#include "widgets/kit.h"

namespace morvanta {
namespace {

using test::settle;

// --- Look-ups ---

TEST(LabLookups, AKnownStatusReadsFromItsTableAndAnUnknownOneAsItselfInSlate) {
  // The second status is in no table. It must come back as its own code and not as an empty text,
  // so that a pill for it still says something.
  EXPECT_EQ(labStatusLabel("collected"), "Specimen collected");
  EXPECT_EQ(labStatusColour("collected"), status::purple);
  EXPECT_EQ(labStatusLabel("on_hold"), "on_hold");
  EXPECT_EQ(labStatusColour("on_hold"), status::slate);
}

TEST(LabLookups, FlagsAndNoFlag) {
  EXPECT_EQ(flagLabel(LabFlag::criticalHigh), "Critical high");
  EXPECT_EQ(flagColour(LabFlag::criticalHigh), status::red);
  // No flag reads as an empty text but still has a colour, the same slate as an unknown status. A
  // caller that wants to know whether there is a flag has to look at the label or the flag, not at
  // the colour.
  EXPECT_EQ(flagLabel(LabFlag::none), "");
  EXPECT_EQ(flagColour(LabFlag::none), status::slate);
}

// Builds one line for the tests. The name doubles as the component id, so a test can refer to the
// line by a single word. Unit and range are left unset unless given, and a range counts as
// reviewed unless the last argument says otherwise.
LabLine line(const std::string& name, const std::string& type, const std::string& value, LabFlag flag,
             std::optional<std::string> unit = std::nullopt, std::optional<std::string> range = std::nullopt,
             bool reviewed = true) {
  LabLine l;
  l.componentId = name;
  l.name = name;
  l.resultType = type;
  l.value = value;
  l.unit = std::move(unit);
  l.flag = flag;
  l.range = std::move(range);
  l.rangeReviewed = reviewed;
  return l;
}

TEST(LabLookups, HowALineIsSet) {
  struct Case {
    LabLine line;
    // Read from the rows below: after the text, the first mark is set for a numeric line, the
    // second for a flag other than normal or none, the third for a critical flag, and the last for
    // a range that is not reviewed. So 5.4 flagged high against an unreviewed range gives true,
    // true, false, true.
    LineLook look;
  };
  const Case cases[] = {
      {line("K", "numeric", "4.1", LabFlag::normal, "mmol/L", "3.5 - 5.0"), {"4.1 mmol/L", true, false, false, false}},
      {line("K", "numeric", "4.1", LabFlag::none), {"4.1", true, false, false, false}},  // no unit: the bare value
      {line("K", "numeric", "2.4", LabFlag::criticalLow, "mmol/L"), {"2.4 mmol/L", true, true, true, false}},
      {line("K", "numeric", "5.4", LabFlag::high, "mmol/L", "3.5 - 5.0", false), {"5.4 mmol/L", true, true, false, true}},
      // A coded or text line never shows a unit, even one stored.
      {line("MP", "coded", "positive", LabFlag::abnormal, "x"), {"positive", false, true, false, false}},
      {line("Note", "text", "Haemolysed", LabFlag::none, "x"), {"Haemolysed", false, false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.look.value);
    EXPECT_EQ(lineLook(c.line), c.look);
  }
  // Only a range not yet reviewed brings the note; no range never does.
  EXPECT_FALSE(hasUnconfirmedRange({cases[0].line, cases[1].line}));
  // The two empty arguments are the unit and the range. The line is marked as not reviewed, but
  // there is no range for that mark to speak of, so it does not count.
  EXPECT_FALSE(hasUnconfirmedRange({line("K", "numeric", "1", LabFlag::none, {}, {}, false)}));
  EXPECT_TRUE(hasUnconfirmedRange({cases[0].line, cases[3].line}));
}

// --- The components, offscreen ---

QStringList pillsOf(const QWidget* in) {
  // Takes the full text of each label, not the shortened one, so a pill cut off on a narrow page
  // still matches. Flag pills are found as well as status pills, since their text carries the same
  // object name.
  QStringList out;
  for (const ElidedLabel* l : in->findChildren<ElidedLabel*>("pill.text")) out << l->fullText();
  return out;
}

// A missing label gives a text that names the key, so the comparison fails with a readable message
// and not with a crash on a null pointer.
QString labelText(const QWidget* in, const char* key) {
  const auto* l = in->findChild<QLabel*>(key);
  return l ? l->text() : QString("<no %1>").arg(key);
}

// Holds request items made by hand, with no engine behind them, so that a card can be put into a
// state field by field, even one with staff who are not known here.
class LabComponentsTest : public ::testing::Test {
 protected:
  // Shown on a white page as a panel would hold it, for a person to look at.
  static std::unique_ptr<QWidget> page(QWidget* content, int width) { return test::whitePage(content, width); }
  // The assertion needs a function that returns nothing, and when it fails it leaves only this
  // helper: the test that called it goes on and is reported as failed.
  static void shoot(QWidget& w, const QString& name) { ASSERT_TRUE(test::saveScreenshot(w, name)); }

  // Only these two ids have a name. Tests use "U-GONE" for a member of staff the map does not
  // hold, to reach the card's fallback wording.
  const std::map<std::string, std::string> names{{"U-SCI", "Tunde Ade"}, {"U-NURSE", "Ngozi Eze"}};

  // A potassium for Ada Okafor, ordered by Dr Bello.
  static LabRequestItem requestItem(const std::string& status = "collected") {
    LabRequestItem item;
    item.request.requestId = "R-1";
    item.request.test = "Potassium";
    item.request.status = status;
    item.request.requestedAt = "2026-03-04T09:30:00.000Z";
    item.patientName = "Okafor, Ada";
    item.requestedByName = "Dr Bello";
    return item;
  }
  // Makes a request whose result is out. The request repeats the result's id, release time and
  // critical mark, so a test that changes one of them on the result has to keep the request's copy
  // in step, as the correction test does with the release time.
  static LabRequestItem releasedItem(const std::string& value, LabFlag flag) {
    LabRequestItem item = requestItem("released");
    LabResult result;
    result.resultId = "RES-1";
    result.requestId = "R-1";
    // Lines are stored in a result as the text of a JSON array, even when there is only one.
    result.lines = Json::array({line("K", "numeric", value, flag, "mmol/L", "3.5 - 5.0").toJson()}).dump();
    result.enteredAt = "2026-03-04T10:00:00.000Z";
    result.verifiedBy = "U-SCI";
    result.registrationNumber = "MLSCN/0042";
    result.releasedAt = "2026-03-04T10:15:00.000Z";
    result.releasedBy = "U-SCI";
    // Follows the flag that was passed in, not the value: 2.1 makes a critical item only because
    // the test also says criticalLow.
    result.critical = isCritical(flag);
    item.request.releasedResultId = result.resultId;
    item.request.releasedAt = result.releasedAt;
    item.request.critical = result.critical;
    // Both point to the same content here, which stands for a released result with no newer one
    // waiting behind it.
    item.released = result;
    item.result = result;
    return item;
  }
};

TEST_F(LabComponentsTest, ResultLinesFullAndCompactKeepTheirColumns) {
  // One line for each case: critical, high against an unreviewed range, a text with neither flag
  // nor range, and a normal value. The row numbers in the checks below follow this order.
  const std::vector<LabLine> lines = {
      line("Potassium", "numeric", "2.4", LabFlag::criticalLow, "mmol/L", "3.5 - 5.0"),
      line("Sodium", "numeric", "150", LabFlag::high, "mmol/L", "135 - 145", false),  // not yet reviewed
      line("Comment", "text", "Slightly haemolysed", LabFlag::none),
      line("Chloride", "numeric", "101", LabFlag::normal, "mmol/L", "98 - 107"),
  };
  for (const bool compact : {false, true}) {
    SCOPED_TRACE(compact ? "compact" : "full");
    auto* table = new ResultLines(lines, compact);
    auto shown = page(table, 900);
    const QList<QWidget*> rows = table->findChildren<QWidget*>("resultLine");
    ASSERT_EQ(rows.size(), 4);
    const ResultLines::Widths w = compact ? ResultLines::kCompact : ResultLines::kFull;
    // Each cell box is its width plus the gap; the value takes the rest.
    const QLabel* firstName = rows[0]->findChild<QLabel*>("resultLine.name");
    EXPECT_EQ(firstName->parentWidget()->width(), w.name + 12);
    // The row flagged none keeps its empty flag column: the ranges line up.
    const auto rangeX = [&](int i) {
      const QLabel* range = rows[i]->findChild<QLabel*>("resultLine.range");
      // A label's own x is counted from its cell, so positions are mapped to the table before rows
      // are compared. The range label has to exist in row 2 as well, although that line has no
      // range, or this would read through a null pointer.
      return range->mapTo(table, QPoint(0, 0)).x();
    };
    EXPECT_EQ(rangeX(2), rangeX(0));
    EXPECT_EQ(rangeX(3), rangeX(0));
    // The pill is still created for a line without a flag and only takes no room; the column
    // around it is what keeps its width.
    EXPECT_EQ(rows[2]->findChild<FlagPill*>()->size(), QSize(0, 0));
    EXPECT_EQ(pillsOf(rows[0]), QStringList{"Critical low"});

    const QLabel* value = rows[0]->findChild<QLabel*>("resultLine.value");
    EXPECT_EQ(value->text(), "2.4 mmol/L");
    // Row 0 is numeric and critical, so its value is set in the fixed-width face, in red and in
    // bold. Row 2 is a text and keeps the ordinary face.
    EXPECT_TRUE(value->styleSheet().contains("JetBrains Mono"));
    EXPECT_TRUE(value->styleSheet().contains("#EF4444"));
    EXPECT_TRUE(value->styleSheet().contains("font-weight: 700"));
    EXPECT_FALSE(rows[2]->findChild<QLabel*>("resultLine.value")->styleSheet().contains("JetBrains Mono"));
    // Sodium is the line built as not reviewed; italics mark its range in the row itself, apart
    // from the note under the table.
    EXPECT_TRUE(rows[1]->findChild<QLabel*>("resultLine.range")->styleSheet().contains("italic"));
    EXPECT_FALSE(rows[0]->findChild<QLabel*>("resultLine.range")->styleSheet().contains("italic"));
    // The note once, after the rows.
    EXPECT_EQ(table->findChildren<QLabel*>("lab.rangeUnconfirmed").size(), 1);
    EXPECT_EQ(labelText(table, "lab.rangeUnconfirmed"), "Range not yet confirmed by the laboratory.");
    shoot(*shown, compact ? "lab-result-lines-compact" : "lab-result-lines-full");
  }
  // Potassium and chloride both have reviewed ranges, so the note must not be created at all.
  // Looking for a child needs no layout, which is why this table is never put on a page.
  ResultLines reviewed({lines[0], lines[3]}, false);
  EXPECT_EQ(reviewed.findChild<QLabel*>("lab.rangeUnconfirmed"), nullptr);
}

TEST_F(LabComponentsTest, TheCardBeforeReleaseShowsItsStatusAndNeverTheWaitingResult) {
  LabRequestItem item = requestItem("resulted");
  LabResult waiting;
  waiting.resultId = "RES-0";
  // The waiting result carries a value, a comment, a method and an attachment, each with a text
  // that can be recognised, so the loop at the end can tell if any of them reaches the card. Only
  // item.result is set; item.released stays empty, and that is what makes the card unreleased.
  waiting.lines = Json::array({line("K", "numeric", "9.9", LabFlag::criticalHigh, "mmol/L").toJson()}).dump();
  waiting.comment = "Not yet verified";
  waiting.method = "analyser";
  waiting.attachments = R"([{"blob":"ab","media_type":"image/png","title":"Film"}])";
  item.result = waiting;
  item.providerName = "Lagos Reference Lab";
  auto* card = new ReleasedResultCard(item, names);
  auto shown = page(card, 700);
  EXPECT_EQ(card->objectName(), "result.R-1");
  // The comparison is with the whole list, so a second pill would fail it. The waiting line is
  // flagged critical high, and even that must not show before the result is verified.
  EXPECT_EQ(pillsOf(card), QStringList{"Waiting to be verified"});
  // The time is put through the same parser and formatter as the application uses, so the check
  // fixes the wording and the order of the facts but not the layout of a date.
  EXPECT_EQ(labelText(card, "result.facts"),
            qs("Ordered " + formatDateTime(parseTime("2026-03-04T09:30:00.000Z")) +
               " by Dr Bello · done at Lagos Reference Lab"));
  EXPECT_EQ(card->findChild<ResultLines*>(), nullptr);
  for (const QLabel* l : card->findChildren<QLabel*>()) {
    // Searches the text of each label and not a few named ones, so a waiting value shown under
    // some new object name is caught too.
    EXPECT_FALSE(l->text().contains("9.9") || l->text().contains("Film") || l->text().contains("analyser") ||
                 l->text().contains("Not yet verified"))
        << l->text().toStdString();
  }
  shoot(*shown, "lab-card-unreleased");
}

TEST_F(LabComponentsTest, TheReleasedCardShowsItsLinesFactsAndComment) {
  LabRequestItem item = releasedItem("4.1", LabFlag::normal);
  // Set on the released copy only. item.result still has no comment, so the text can reach the
  // card only from item.released.
  item.released->comment = "Repeat in a week";
  item.request.test = "<b>Potassium</b>";  // shown as typed, never as markup
  auto* card = new ReleasedResultCard(item, names);
  auto shown = page(card, 700);
  EXPECT_TRUE(pillsOf(card).contains("Normal"));
  EXPECT_EQ(pillsOf(card).size(), 1);  // neither a status, a critical nor an acknowledgement pill
  EXPECT_EQ(labelText(card, "result.facts"),
            qs("Ordered " + formatDateTime(parseTime("2026-03-04T09:30:00.000Z")) + " by Dr Bello · released " +
               formatDateTime(parseTime("2026-03-04T10:15:00.000Z")) + " · verified by Tunde Ade (MLSCN/0042)"));
  EXPECT_EQ(labelText(card, "result.comment"), "Repeat in a week");
  EXPECT_EQ(labelText(card, "result.test"), "<b>Potassium</b>");
  // By default a QLabel guesses from the text whether it is markup, and a name such as the one
  // above would be drawn in bold with its tags gone. Each label on the card therefore has to be
  // set to plain text.
  for (const QLabel* l : card->findChildren<QLabel*>()) EXPECT_EQ(l->textFormat(), Qt::PlainText);
  // findChild also returns hidden widgets, so a null pointer means that the label was not created,
  // not merely that it is out of sight.
  EXPECT_EQ(card->findChild<QLabel*>("result.corrected"), nullptr);
  EXPECT_EQ(card->findChild<QLabel*>("result.ackNote"), nullptr);
  shoot(*shown, "lab-card-released");

  // A verifier not on this device is "the laboratory"; no number, no brackets.
  item.released->verifiedBy = "U-GONE";
  item.released->registrationNumber = std::nullopt;
  ReleasedResultCard unknown(item, names);
  EXPECT_TRUE(labelText(&unknown, "result.facts").endsWith(" · verified by the laboratory"));
}

TEST_F(LabComponentsTest, ACriticalCardWaitsWithOrWithoutTheAction) {
  const LabRequestItem item = releasedItem("2.1", LabFlag::criticalLow);
  int acknowledged = 0;
  // The third argument is the action. Giving it is what brings the button, and one click must run
  // it exactly once; the card built without it further down keeps the warning pill but has no
  // button.
  auto* card = new ReleasedResultCard(item, names, [&] { ++acknowledged; });
  auto shown = page(card, 700);
  EXPECT_TRUE(pillsOf(card).contains("Critical, not yet acknowledged"));
  EXPECT_TRUE(card->styleSheet().contains("#EF4444"));
  auto* ack = card->findChild<QPushButton*>("result.ack.R-1");
  ASSERT_NE(ack, nullptr);
  QTest::mouseClick(ack, Qt::LeftButton);
  EXPECT_EQ(acknowledged, 1);
  shoot(*shown, "lab-card-critical");

  ReleasedResultCard bare(item, names);
  EXPECT_TRUE(pillsOf(&bare).contains("Critical, not yet acknowledged"));
  EXPECT_EQ(bare.findChild<QPushButton*>("result.ack.R-1"), nullptr);
}

TEST_F(LabComponentsTest, AnAcknowledgedCardAndOneAcknowledgedBeforeALaterCriticalCorrection) {
  LabRequestItem item = releasedItem("2.1", LabFlag::criticalLow);
  // The times decide whether an acknowledgement stands. The result was released at 10:15 and
  // acknowledged at 10:20, so it stands here. Further down the correction is released at 11:00,
  // after 10:20, and the same acknowledgement no longer covers it.
  item.request.criticalAckAt = "2026-03-04T10:20:00.000Z";
  item.request.criticalAckBy = "U-NURSE";
  item.request.criticalAckNote = "Called the ward; potassium given";
  // An action is given although no button is expected, so its absence below comes from the
  // acknowledgement and not from a missing action.
  auto* card = new ReleasedResultCard(item, names, [] {});
  auto shown = page(card, 700);
  EXPECT_TRUE(pillsOf(card).contains("Acknowledged by Ngozi Eze"));
  EXPECT_FALSE(pillsOf(card).contains("Critical, not yet acknowledged"));
  EXPECT_EQ(card->findChild<QPushButton*>("result.ack.R-1"), nullptr);
  EXPECT_EQ(labelText(card, "result.ackNote"), "Acknowledged: Called the ward; potassium given");
  EXPECT_FALSE(card->styleSheet().contains("#EF4444"));
  shoot(*shown, "lab-card-acknowledged");

  item.request.criticalAckBy = "U-GONE";
  ReleasedResultCard unknown(item, names);
  EXPECT_TRUE(pillsOf(&unknown).contains("Acknowledged by staff"));

  // A critical correction released after that acknowledgement, with no
  // reason stored: the card is red again and the old note no longer stands.
  item.released->resultId = "RES-2";
  item.released->amendsResultId = "RES-1";
  item.released->amendReason = std::nullopt;
  item.released->releasedAt = "2026-03-04T11:00:00.000Z";
  item.request.releasedAt = item.released->releasedAt;
  auto* corrected = new ReleasedResultCard(item, names, [] {});
  auto again = page(corrected, 700);
  // With no reason stored the label still appears and ends after the prefix and its space: that a
  // result was corrected must be seen even when nobody said why.
  EXPECT_EQ(labelText(corrected, "result.corrected"), "Corrected: ");
  EXPECT_TRUE(pillsOf(corrected).contains("Critical, not yet acknowledged"));
  EXPECT_NE(corrected->findChild<QPushButton*>("result.ack.R-1"), nullptr);
  EXPECT_TRUE(corrected->styleSheet().contains("#EF4444"));
  EXPECT_EQ(corrected->findChild<QLabel*>("result.ackNote"), nullptr);
  shoot(*again, "lab-card-corrected-critical-again");
}

// --- The consultation's results panel, over a real engine ---

class LabResultsPanelTest : public test::LabUiTest {
 protected:
  // The order matters: popups are closed first, then the event loop turns so that their pending
  // deletion can happen, and only then does the base class take down what they were using.
  void TearDown() override {
    PopupDialog::closeAll();
    settle(12);
    test::LabUiTest::TearDown();
  }
};

TEST_F(LabResultsPanelTest, TheConsultationShowsACardPerRequestWaitingCriticalFirst) {
  startLab();
  const std::string normal = released("4.1");
  // The critical result belongs to a different visit from the normal one. A panel that showed one
  // visit only would have a single card, and one that put the visit at hand first would fail the
  // order check below.
  const std::string otherVisit = openVisit(patientId);
  const std::string critical = released("2.1", otherVisit);
  ConsultationScreen& screen = consultation();

  QWidget* panel = screen.findChild<QWidget*>("consultation.results");
  ASSERT_NE(panel, nullptr);
  const QList<ReleasedResultCard*> cards = panel->findChildren<ReleasedResultCard*>();
  ASSERT_EQ(cards.size(), 2);
  // Another visit's critical result waiting for a clinician comes first.
  std::vector<int> tops;
  // The ids are listed in the order expected on screen, so tops[0] belongs to the critical card.
  // Positions are mapped to the panel because a card's own y is counted from whatever holds it.
  for (const std::string& id : {critical, normal}) {
    auto* card = panel->findChild<ReleasedResultCard*>(qs("result." + id));
    ASSERT_NE(card, nullptr) << id;
    tops.push_back(card->mapTo(panel, QPoint(0, 0)).y());
  }
  EXPECT_LT(tops[0], tops[1]);
  EXPECT_TRUE(pillsOf(panel->findChild<QWidget*>(qs("result." + critical))).contains("Critical, not yet acknowledged"));
  EXPECT_EQ(screen.findChild<QLabel*>("results.none"), nullptr);
  panel->grab().save(QString(test::screenshotsDir()) + "/lab-consultation-results.png");
}

TEST_F(LabResultsPanelTest, TheOrdersShowTheLaboratorysProgressAndCancelOnlyWhatItWouldTakeBack) {
  startLab();
  // Three requests stopped at different stages: ordered with no specimen, result entered but not
  // verified, and released. Only the first may still be cancelled from the consultation.
  const std::string waiting = ordered();
  const std::string inLab = resulted("4.4");
  const std::string done = released("4.1");
  ConsultationScreen& screen = consultation();

  QWidget* panel = screen.findChild<QWidget*>("consultation.orders");
  ASSERT_NE(panel, nullptr);
  struct Row {
    std::string id;
    const char* status;
    bool cancel;
  };
  for (const Row& r : {Row{waiting, "Waiting for a specimen", true}, Row{inLab, "Waiting to be verified", false},
                       Row{done, "Released", false}}) {
    QWidget* row = panel->findChild<QWidget*>(qs("order." + r.id));
    ASSERT_NE(row, nullptr) << r.status;
    EXPECT_EQ(row->findChild<QLabel*>("order.status")->text(), r.status);
    EXPECT_TRUE(row->findChild<QLabel*>("order.summary")->text().startsWith("Potassium"))
        << row->findChild<QLabel*>("order.summary")->text().toStdString();
    // Compares whether the button exists with whether it should, so one line checks both that it
    // is offered for the waiting order and that it is missing for the other two.
    EXPECT_EQ(row->findChild<QPushButton*>(qs("order.cancel." + r.id)) != nullptr, r.cancel) << r.status;
    auto* price = row->findChild<QLabel*>("order.price");  // what the visit is charged for it
    ASSERT_NE(price, nullptr) << r.status;
    // The escape takes exactly four hexadecimal digits, 20A6 for the naira sign. The 2 after it is
    // already the first digit of the amount, 2,000.00.
    EXPECT_EQ(price->text(), "\u20A62,000.00");
  }
}

}  // namespace
}  // namespace morvanta
