#include "features/lab/lab_components.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "features/lab/lab_rules.h"
#include "shell/status_colours.h"
#include "support/plain_widgets.h"
#include "theming/theme.h"
#include "widgets/component_rules.h"
#include "widgets/components.h"
#include "widgets/kit.h"

namespace morvanta {
namespace {

// A text size of the results, which may fall between whole pixels.
constexpr int kValueMinimum = 120;

QString sizeOf(double px) { return QString("font-size: %1pt;").arg(px * 0.75); }

QLabel* textOf(const std::string& text, const char* key, double px, const QString& more = {}) {
  QLabel* l = plainLabel(qs(text), key);
  l->setWordWrap(true);
  l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  l->setStyleSheet(sizeOf(px) + more);
  return l;
}

QLabel* colouredText(const std::string& text, const char* key, double px, Argb colour, const QString& more = {}) {
  return textOf(text, key, px, "color: " + hexOf(colour) + ";" + more);
}

}  // namespace

FlagPill::FlagPill(LabFlag flag, QWidget* parent) : QWidget(parent), flag_(flag) {
  setObjectName("flagPill");
  if (flag == LabFlag::none) {
    setFixedSize(0, 0);
    return;
  }
  auto* box = new QHBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  const Icon icon = isCritical(flag) ? Icon::of(Mark::errorOutline) : Icon{};
  box->addWidget(new Pill(qs(flagLabel(flag)), flagColour(flag), icon), 0, Qt::AlignLeft | Qt::AlignTop);
}

ResultLines::ResultLines(const std::vector<LabLine>& lines, bool compact, QWidget* parent) : QWidget(parent) {
  setObjectName("resultLines");
  const Widths w = compact ? kCompact : kFull;
  const double px = compact ? 12.5 : 13.5;
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  std::vector<QWidget*> rows;
  for (const LabLine& line : lines) {
    const LineLook look = lineLook(line);
    QLabel* name = textOf(line.name, "resultLine.name", px, "font-weight: 600;");
    QString valueCss = look.bold ? "font-weight: 700;" : "font-weight: 400;";
    if (look.monospaced) valueCss += " font-family: \"JetBrains Mono\";";
    if (look.red) valueCss += " color: " + hexOf(status::red) + ";";
    QLabel* value = textOf(look.value, "resultLine.value", px, valueCss);
    // A value is short and read whole: never broken inside "mmol/L".
    value->setWordWrap(false);
    auto* flag = new QWidget;
    auto* flagBox = new QVBoxLayout(flag);
    flagBox->setContentsMargins(0, 0, 0, 0);
    flagBox->addWidget(new FlagPill(line.flag), 0, Qt::AlignLeft | Qt::AlignTop);
    flagBox->addStretch(1);
    QLabel* range = colouredText(line.range.value_or(""), "resultLine.range", 12, status::slate,
                                 look.rangeItalic ? " font-style: italic;" : "");
    auto* row = new TableLine({{name, w.name}, {value, std::nullopt}, {flag, w.flag}, {range, w.range}});
    row->setObjectName("resultLine");
    rows.push_back(row);
  }
  // Narrower than the columns need, the lines scroll sideways.
  if (!rows.empty()) column->addWidget(new TableFrame(w.name + kValueMinimum + w.flag + w.range + 5 * 12, rows));
  if (hasUnconfirmedRange(lines)) {
    column->addSpacing(6);
    column->addWidget(colouredText("Range not yet confirmed by the laboratory.", "lab.rangeUnconfirmed", 11.5,
                                   status::amber, " font-style: italic;"));
  }
}

ReleasedResultCard::ReleasedResultCard(const LabRequestItem& item, const std::map<std::string, std::string>& staffNames,
                                       std::function<void()> acknowledge, QWidget* parent)
    : QFrame(parent) {
  const LabRequest& r = item.request;
  setObjectName(qs("result." + r.requestId));
  setProperty("labCard", true);
  const bool waiting = item.awaitingAcknowledgement();
  const Argb border = waiting ? status::red : lab_palette::lightGrey;
  setStyleSheet(QString("QFrame[labCard=\"true\"] { border: 1px solid %1; border-radius: 10px; background: %2; }")
                    .arg(hexOf(border), waiting ? rgbaOf(status::red, 0.04) : QString("#FFFFFF")));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(14, 12, 14, 12);
  column->setSpacing(6);

  auto* header = new QHBoxLayout;
  header->setSpacing(8);
  QLabel* test = textOf(r.test, "result.test", 14, "font-weight: 700;");
  header->addWidget(test, 1);
  if (!item.released) {
    auto* pill = new Pill(qs(labStatusLabel(r.status)), labStatusColour(r.status));
    header->addWidget(pill, 0, Qt::AlignTop);
  }
  if (waiting) {
    auto* pill = new Pill("Critical, not yet acknowledged", status::red, Icon::of(Mark::errorOutline));
    header->addWidget(pill, 0, Qt::AlignTop);
    if (acknowledge) {
      QPushButton* ack = button(ButtonKind::filled, "Acknowledge", qs("result.ack." + r.requestId));
      ack->setStyleSheet(QString("QPushButton { background: %1; padding: 6px 14px; } QPushButton:hover { background: %2; }")
                             .arg(hexOf(status::red), hexOf(darkened(status::red))));
      connect(ack, &QPushButton::clicked, this, [acknowledge] { acknowledge(); });
      header->addWidget(ack, 0, Qt::AlignTop);
    }
  } else if (acknowledgedCritical(item)) {
    auto* pill = new Pill(qs("Acknowledged by " + staffName(staffNames, r.criticalAckBy, "staff")), status::green,
                          Icon::of(Mark::checkCircle));
    header->addWidget(pill, 0, Qt::AlignTop);
  }
  column->addLayout(header);
  column->addWidget(colouredText(resultFacts(item, staffNames), "result.facts", 11.5, status::slate));

  if (!item.released) return;
  column->addWidget(new ResultLines(LabService::linesOf(item.released), true));
  if (item.released->comment && !item.released->comment->empty()) {
    column->addWidget(textOf(*item.released->comment, "result.comment", 12.5));
  }
  if (const std::optional<std::string> corrected = correctionLine(item)) {
    column->addWidget(colouredText(*corrected, "result.corrected", 12, status::amber));
  }
  if (const std::optional<std::string> note = acknowledgementLine(item)) {
    column->addWidget(colouredText(*note, "result.ackNote", 12, status::green));
  }
}

}  // namespace morvanta
