/*
 * Builds the widgets that show a laboratory result, reading the request once in the constructor
 * and keeping no link to the model. A ReleasedResultCard first turns the request into the card's
 * top, then adds the facts and, after release, a compact ResultLines table with the notes below
 * it. ResultLines lays out one row for each line and puts a FlagPill in it. What a value looks
 * like and what the notes say is decided by the rule functions, such as lineLook() and
 * correctionLine().
 */
#include "features/lab/lab_components.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "features/lab/lab_rules.h"
#include "shell/status_colours.h"
#include "support/plain_widgets.h"
#include "theming/theme.h"
#include "widgets/component_rules.h"
#include "widgets/components.h"
#include "widgets/kit.h"

namespace morvanta::inline lab {
namespace {

// The narrowest a value column gets before the lines scroll sideways.
constexpr int kValueMinimum = 120;
}  // namespace

FlagPill::FlagPill(LabFlag flag, QWidget* parent) : QWidget(parent), flag_(flag) {
  setObjectName("flagPill");
  // A value without a flag still gets a widget, so the caller can add one to every row without a
  // test; it has no layout and takes no room.
  if (flag == LabFlag::none) {
    setFixedSize(0, 0);
    return;
  }
  auto* box = new QHBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  // Critical flags carry an icon besides their colour; the other flags get an empty one.
  const Icon icon = isCritical(flag) ? Icon::of(Mark::errorOutline) : Icon{};
  box->addWidget(new Pill(qs(flagLabel(flag)), flagColour(flag), icon), 0, Qt::AlignLeft | Qt::AlignTop);
}

ResultLines::ResultLines(const std::vector<LabLine>& lines, bool compact, QWidget* parent) : QWidget(parent) {
  setObjectName("resultLines");
  // These widths set how wide the table wants to be: 200 + 120 + 120 + 190 + 60 = 690 for the full
  // form and 160 + 120 + 120 + 150 + 60 = 610 for the compact one. VerifyDialog and
  // AcknowledgeDialog choose their own widths from these sums, so a change here has to be carried
  // there.
  const Widths w = compact ? kCompact : kFull;
  const double px = compact ? 12.5 : 13.5;
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  std::vector<QWidget*> rows;
  for (const LabLine& line : lines) {
    const LineLook look = lineLook(line);
    QLabel* name = cardText(line.name, "resultLine.name", px, "font-weight: 600;");
    QString valueCss = look.bold ? "font-weight: 700;" : "font-weight: 400;";
    if (look.monospaced) valueCss += " font-family: \"JetBrains Mono\";";
    if (look.red) valueCss += " color: " + hexOf(status::red) + ";";
    QLabel* value = cardText(look.value, "resultLine.value", px, valueCss);
    // A value is short and read whole: never broken inside "mmol/L".
    value->setWordWrap(false);
    // The pill sits in a box of its own with a stretch below, so it stays at the top when a
    // wrapped name or range makes the row taller.
    auto* flag = new QWidget;
    auto* flagBox = new QVBoxLayout(flag);
    flagBox->setContentsMargins(0, 0, 0, 0);
    flagBox->addWidget(new FlagPill(line.flag), 0, Qt::AlignLeft | Qt::AlignTop);
    flagBox->addStretch(1);
    QLabel* range = cardText(line.range.value_or(""), "resultLine.range", 12, status::slate,
                                 look.rangeItalic ? " font-style: italic;" : "");
    auto* row = new TableLine({{name, w.name}, {value, std::nullopt}, {flag, w.flag}, {range, w.range}});
    row->setObjectName("resultLine");
    rows.push_back(row);
  }
  // Narrower than the columns need, the lines scroll sideways.
  if (!rows.empty()) column->addWidget(new TableFrame(w.name + kValueMinimum + w.flag + w.range + 5 * 12, rows));
  // One note stands for the whole table, however many of its ranges are unconfirmed.
  if (hasUnconfirmedRange(lines)) {
    column->addSpacing(6);
    column->addWidget(cardText("Range not yet confirmed by the laboratory.", "lab.rangeUnconfirmed", 11.5,
                                   status::amber, " font-style: italic;"));
  }
}

namespace {

DepartmentCard::Top resultCardTop(const LabRequestItem& item, const std::map<std::string, std::string>& staffNames,
                                  std::function<void()> acknowledge) {
  const LabRequest& r = item.request;
  DepartmentCard::Top top;
  top.title = r.test;
  top.titleKey = "result.test";
  // The status is shown only until release; after that the result itself takes its place on the
  // card.
  if (!item.released) top.status = {labStatusLabel(r.status), labStatusColour(r.status)};
  top.waiting = item.awaitingAcknowledgement();
  top.acknowledge = std::move(acknowledge);
  // The request's id is part of the key, so the buttons of several cards on one screen can be told
  // apart.
  top.acknowledgeKey = qs("result.ack." + r.requestId);
  if (acknowledgedCritical(item)) top.acknowledgedBy = staffName(staffNames, r.criticalAckBy, "staff");
  return top;
}

}  // namespace

ReleasedResultCard::ReleasedResultCard(const LabRequestItem& item, const std::map<std::string, std::string>& staffNames,
                                       std::function<void()> acknowledge, QWidget* parent)
    : DepartmentCard(qs("result." + item.request.requestId), resultCardTop(item, staffNames, std::move(acknowledge)),
                     parent) {
  // The local variable hides the method of the same name, so the call needs this-> to reach the
  // method.
  QVBoxLayout* column = this->column();
  column->addWidget(cardText(resultFacts(item, staffNames), "result.facts", 11.5, status::slate));

  // A result that is entered but not released is not shown: such a card ends with the facts.
  if (!item.released) return;
  column->addWidget(new ResultLines(LabService::linesOf(item.released), true));
  if (item.released->comment && !item.released->comment->empty()) {
    column->addWidget(cardText(*item.released->comment, "result.comment", 12.5));
  }
  if (const std::optional<std::string> corrected = correctionLine(item)) {
    column->addWidget(cardText(*corrected, "result.corrected", 12, status::amber));
  }
  if (const std::optional<std::string> note = acknowledgementLine(item)) {
    column->addWidget(cardText(*note, "result.ackNote", 12, status::green));
  }
}

}  // namespace morvanta::lab
