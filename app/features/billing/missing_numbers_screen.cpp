/*
 * Turns the engine's missing-number report into a page: a coloured summary, then tables of blocks,
 * gaps, voids and provisional receipts. A load asks the model for the report, keeps either it or
 * the refusal in the screen's two optional members, and rebuilds the page from them. The summary
 * and panel builders read the report without testing for it, so redraw calls them once it is known
 * to be there. Links in the rows go back to the model for the events behind a number, through the
 * drill-down of the page base.
 */
#include "features/billing/missing_numbers_screen.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "core/format.h"
#include "features/billing/billing_components.h"
#include "shell/status_colours.h"
#include "support/plain_widgets.h"
#include "support/stored_time.h"
#include "theming/theme.h"
#include "widgets/component_rules.h"
#include "widgets/components.h"
#include "widgets/kit.h"
#include "widgets/page_parts.h"

namespace morvanta::inline billing {
namespace {

// For the amounts in the voids table, so that a voided sum looks different from the provisional
// amounts, which keep the default colour.
constexpr Argb kMutedGrey = colour::faint;

QLabel* cell(const std::string& text) { return plainLabel(qs(text)); }

// The key becomes the panel's object name, so it has to stay distinct from the keys given to the
// widgets inside it, such as "missing.gaps" beside "missing.gaps.none".
QWidget* panelOf(const QString& title, const char* key, QWidget* content, Icon icon = {}) {
  auto* panel = new Panel(title, content, nullptr, icon);
  panel->setObjectName(key);
  return panel;
}

// Takes the rows by value because callers build the list locally and move it in; the list is spent
// after the call.
QWidget* tableOf(std::vector<QWidget*> rows, int minimumWidth) { return new TableFrame(minimumWidth, std::move(rows)); }

}  // namespace

MissingNumbersScreen::MissingNumbersScreen(EngineShellModel& shell, EngineBillingModel& model,
                                           std::function<void()> back, QWidget* parent)
    : BillingPageBase(shell, model,
                  {{"billing.statement.view", "finance.ledger.view"}, "billing.statement.view",
                   "see the missing-numbers report."},
                  "Billing - Missing Numbers", std::move(back), parent) {
  setObjectName("billing.missing");
  // The first load takes the same route as the "Check again" button, so both end in reload().
  startReload();
}

// Permission is tested before the model is asked, so a user without it causes no read; the redraw
// follows in either case.
void MissingNumbersScreen::reload() {
  guardedReload(this, [&] {
    if (allowed()) {
      // missingNumbers() refuses while the database is closed. runBilling turns that refusal into
      // out.error; a failure that is not a billing or ledger refusal passes on to guardedReload.
      BillingOutcome<MissingNumberReport> out = runBilling([&] { return model_.missingNumbers(); });
      // Exactly one of value and error is set, so assigning both keeps the members exclusive: a
      // refusal clears the earlier report, and a later success clears the error.
      report_ = std::move(out.value);
      error_ = std::move(out.error);
    }
    redraw();
  });
}

// Makes new widgets on every call and changes none from the last draw, so whatever the page shows
// must come from report_ and error_.
void MissingNumbersScreen::redraw() {
  QPushButton* again = button(ButtonKind::outlined, "Check again", "missing.checkAgain", Icon::text("\u21BB"));
  connect(again, &QPushButton::clicked, this, [this] { startReload(); });
  auto* header = new ScreenHeader(
      "Missing Numbers", "Receipt continuity: every number in every block this device holds, accounted for or named.",
      {again});
  std::vector<QWidget*> body;
  // Three states: a refusal gives the error card, neither member set means no answer has arrived
  // yet and gives the progress indicator, and a report gives the five parts below.
  if (error_) {
    auto* card = new QFrame;
    card->setObjectName("missing.error");
    card->setProperty("card", true);
    auto* l = new QVBoxLayout(card);
    l->setContentsMargins(16, 16, 16, 16);
    l->addWidget(plainLabel(qs(error_->message), "missing.error.text"));
    body.push_back(card);
  } else if (!report_) {
    body.push_back(progressIndicator("missing.progress"));
  }
  if (report_) {
    body.push_back(summaryCard());
    body.push_back(blocksPanel());
    body.push_back(gapsPanel());
    body.push_back(voidsPanel());
    body.push_back(provisionalPanel());
  }
  draw(header, body);
}

// Needs report_ to be set. The colour follows the report's own clean() and not a count made here,
// so the icon, border, tint and text all agree with one verdict.
QWidget* MissingNumbersScreen::summaryCard() {
  const MissingNumberReport& r = *report_;
  const bool clean = r.clean();
  const Argb colour = clean ? status::green : status::red;
  auto* card = new QFrame;
  card->setObjectName("missing.summary");
  // Holds the verdict as a property too, so it can be read from the widget without comparing
  // colours.
  card->setProperty("clean", clean);
  // The object name contains a dot, which a style sheet would read as the start of a class
  // selector. The escaped dot keeps it part of the name, and without it the rule would not match
  // this card.
  card->setStyleSheet(QString("QFrame#missing\\.summary { background: %1; border: 1px solid %2; border-radius: 12px; }")
                          .arg(hexOf(tintOnWhite(colour, 0.08)), rgbaOf(colour, 0.35)));
  auto* row = new QHBoxLayout(card);
  row->setContentsMargins(16, 14, 16, 14);
  row->setSpacing(12);
  row->addWidget(iconLabel(Icon::of(clean ? Mark::checkCircle : Mark::errorOutline), QColor(hexOf(colour)), 22),
                 0, Qt::AlignTop);
  // The sentence is made from two counts, gaps and provisional receipts. Voids are not passed in:
  // their numbers are accounted for and have their own table.
  QLabel* text = plainLabel(qs(missingNumbersSummary(r.gaps.size(), r.provisional.size())), "missing.summary.text");
  text->setWordWrap(true);
  text->setStyleSheet(QString("color: %1; font-weight: 600; background: transparent; border: none;")
                          .arg(hexOf(darkened(colour))));
  row->addWidget(text, 1);
  QLabel* checked = plainLabel(qs("checked " + formatDateTime(r.checkedAt)), "missing.checked");
  checked->setStyleSheet("color: " + hexOf(colour::muted) + "; background: transparent; border: none;");
  row->addWidget(checked, 0, Qt::AlignTop);
  return card;
}

// An empty list gets an explanation in place of a table with a header and no rows.
QWidget* MissingNumbersScreen::blocksPanel() {
  QWidget* content = nullptr;
  if (report_->blocks.empty()) {
    content = mutedText("No receipt block has reached this device yet. Receipts issued before one arrives are "
                        "provisional and are backfilled on the next sync.",
                        "missing.blocks.none");
  } else {
    std::vector<QWidget*> rows{new TableHeader(
        {{"From", 100}, {"To", 100}, {"Next", 100}, {"Issued by", 160}, {"Handed to", std::nullopt}})};
    // Each cell repeats its header's width, so the two lists must change together or the columns
    // part. The fixed ones add up to 460 of the 620 minimum, which leaves 160, before any spacing,
    // for "Handed to".
    for (const BlockSummary& b : report_->blocks) {
      auto* by = new ElidedLabel(qs(b.issuedBy));
      rows.push_back(new TableLine({{cell(std::to_string(b.blockStart)), 100},
                                    {cell(std::to_string(b.blockEnd)), 100},
                                    {cell(std::to_string(b.nextValue)), 100},
                                    {by, 160},
                                    {cell(b.handedTo.empty() ? "this device" : b.handedTo), std::nullopt}}));
    }
    content = tableOf(std::move(rows), 620);
  }
  return panelOf("Blocks held", "missing.blocks", content);
}

// One tinted row for each number no receipt carried, with its block, the receipts on either side
// and a link to their events.
QWidget* MissingNumbersScreen::gapsPanel() {
  QWidget* content = nullptr;
  if (report_->gaps.empty()) {
    content = mutedText("None.", "missing.gaps.none");
  } else {
    std::vector<QWidget*> rows{new TableHeader({{"Number", 150},
                                                {"Block", 130},
                                                {"Issued to", 130},
                                                {"Before", 150},
                                                {"After", 150},
                                                {"", std::nullopt}})};
    for (const MissingNumber& g : report_->gaps) {
      std::vector<std::string> ids;
      // Either neighbour can be absent. A gap with a receipt only after it passes one id, one
      // between two receipts passes both, in the order before then after.
      if (g.beforeEventId) ids.push_back(*g.beforeEventId);
      if (g.afterEventId) ids.push_back(*g.afterEventId);
      const std::string title = "Around " + g.formatted;
      // The title and ids are captured by value because the click comes long after this loop, and
      // by then a reload may have replaced the report that g refers to.
      auto* events = new DrillLink([this, title, ids] { drill([&] { return model_.drillEvents(title, ids); }); },
                                   "Show events");
      // Named by the bare number, not the formatted one, so the name does not depend on how
      // numbers are displayed.
      events->setObjectName(qs("missing.gap.events." + std::to_string(g.number)));
      QLabel* number = cell(g.formatted);
      number->setStyleSheet("font-weight: 700;");
      auto* line = new TableLine({{number, 150},
                                  {cell(std::to_string(g.blockStart) + "\u2013" + std::to_string(g.blockEnd)), 130},
                                  {cell(g.issuedTo.empty() ? "this device" : g.issuedTo), 130},
                                  {cell(g.beforeNumber.value_or("none before")), 150},
                                  {cell(g.afterNumber.value_or("none after")), 150},
                                  {events, std::nullopt}},
                                 tintOnWhite(status::red, 0.06));
      // The row carries the formatted number as a property, because a TableLine offers no other
      // way here to tell which gap it shows.
      line->setProperty("gap", qs(g.formatted));
      rows.push_back(line);
    }
    content = tableOf(std::move(rows), 820);
  }
  return panelOf("Gaps", "missing.gaps", content);
}

// The void details are optional fields of the receipt, so each has an empty fallback and an absent
// one leaves its cell without text. The reason takes the flexible column, as it is the longest
// text: 740 of the 900 minimum is fixed, leaving 160 before spacing.
QWidget* MissingNumbersScreen::voidsPanel() {
  QWidget* content = nullptr;
  if (report_->voids.empty()) {
    content = mutedText("None.", "missing.voids.none");
  } else {
    std::vector<QWidget*> rows{new TableHeader({{"Number", 150},
                                                {"Voided", 160},
                                                {"Reason", std::nullopt},
                                                {"By", 120},
                                                {"Authorised by", 120},
                                                {">Amount", 110},
                                                {"", 80}})};
    for (const VoidedNumber& v : report_->voids) {
      const Receipt& r = v.receipt;
      const std::string title = "Receipt " + r.receiptNumber;
      const std::string id = r.receiptId;
      // The history is looked up by receipt id, while the title shows the receipt number that the
      // reader sees in the row.
      auto* history = new DrillLink(
          [this, title, id] { drill([&] { return model_.drillHistory(title, "receipt", id); }); }, "History");
      history->setObjectName(qs("missing.void.history." + id));
      QLabel* reason = new ElidedLabel(qs(r.voidReason.value_or("")));
      reason->setObjectName(qs("missing.void.reason." + id));
      QLabel* authorised = cell(r.voidAuthorisedBy.value_or(""));
      authorised->setObjectName(qs("missing.void.authorisedBy." + id));
      rows.push_back(new TableLine({{cell(r.receiptNumber), 150},
                                    {cell(storedTime(r.voidedAt.value_or(""), formatDateTime)), 160},
                                    {reason, std::nullopt},
                                    {cell(r.voidedBy.value_or("")), 120},
                                    {authorised, 120},
                                    {moneyCell(r.amountKobo, kMutedGrey), 110},
                                    {history, 80}}));
    }
    content = tableOf(std::move(rows), 900);
  }
  return panelOf("Voids", "missing.voids", content);
}

// The rows are receipts that do not carry a number from a block. They are tinted amber, not red
// like the gaps, since they are waiting for a number and not missing one.
QWidget* MissingNumbersScreen::provisionalPanel() {
  QWidget* content = nullptr;
  if (report_->provisional.empty()) {
    content = mutedText("None. Every receipt carries a number from a block.", "missing.provisional.none");
  } else {
    // A panel takes a single content widget, so this box holds the table together with the note
    // under it. Its margins are zero because the panel sets the spacing.
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    std::vector<QWidget*> rows{new TableHeader(
        {{"Provisional No.", 180}, {"Issued", 160}, {"Method", 130}, {">Amount", 110}, {"", std::nullopt}})};
    for (const Receipt& r : report_->provisional) {
      const std::string title = "Receipt " + r.receiptNumber;
      const std::string id = r.receiptId;
      auto* history = new DrillLink(
          [this, title, id] { drill([&] { return model_.drillHistory(title, "receipt", id); }); }, "History");
      history->setObjectName(qs("missing.provisional.history." + id));
      rows.push_back(new TableLine({{cell(r.receiptNumber), 180},
                                    {cell(storedTime(r.issuedAt, formatDateTime)), 160},
                                    {cell(methodLabel(r.method)), 130},
                                    {moneyCell(r.amountKobo), 110},
                                    {history, std::nullopt}},
                                   tintOnWhite(status::amber, 0.08)));
    }
    column->addWidget(tableOf(std::move(rows), 700));
    column->addWidget(mutedText("These take a real number as soon as a block arrives; the provisional number stays on "
                                "record beside it.",
                                "missing.provisional.note"));
    content = box;
  }
  return panelOf("Provisional receipts", "missing.provisional", content);
}

}  // namespace morvanta::billing
