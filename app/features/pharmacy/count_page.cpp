/*
 * Shows one stock count as a page with two views: counting, where quantities are typed, and
 * review, where differences are explained and signed off. load() fetches the lines and makes an
 * editor for each batch, then calls redraw(), which empties the column and builds it anew from the
 * members. The editors are kept in counted_ and explained_ apart from the drawn table, so typed
 * text survives a redraw, and save() and signOff() read from them. The page ends through close(),
 * which reports the outcome once.
 */
#include "features/pharmacy/count_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "core/format.h"
#include "features/billing/billing_components.h"
#include "features/billing/billing_rules.h"
#include "features/pharmacy/pharmacy_rules.h"
#include "shell/status_colours.h"
#include "support/plain_widgets.h"
#include "theming/theme.h"
#include "widgets/billing_widgets.h"
#include "widgets/components.h"
#include "widgets/guarded_call.h"
#include "widgets/kit.h"
#include "widgets/page_parts.h"

namespace morvanta::inline pharmacy {
namespace {

QLabel* countCell(const QString& text, const QString& style = {}) {
  QLabel* l = plainLabel(text);
  if (!style.isEmpty()) l->setStyleSheet(style);
  return l;
}

QString countColourStyle(Argb colour, bool bold = false) {
  return "color: " + hexOf(colour) + ";" + (bold ? " font-weight: 700;" : "");
}

std::string openedLine(const StockCount& c) {
  std::string opened;
  // A time that cannot be parsed is shown as stored, so a bad value does not stop the page from
  // being drawn.
  try {
    opened = formatDateTime(parseTime(c.openedAt));
  } catch (const std::exception&) {
    opened = c.openedAt;
  }
  std::string line = "Opened " + opened;
  if (c.blind) line += " \u00B7 blind";
  line += " \u00B7 ";
  // A status other than "open" and "signed_off" reads as abandoned.
  line += c.status == "open" ? "open" : c.status == "signed_off" ? "signed off" : "abandoned";
  return line;
}

}  // namespace

// A count that is no longer open starts in review and stays there, since the view switch is drawn
// only for an open one. review_ reads count_, not the moved-from parameter, so count_ must be
// declared before it in the class.
CountPage::CountPage(EnginePharmacyModel& model, StockCount count, std::string storeName,
                     EffectivePermissions permissions, Closed closed, QWidget* parent)
    : QWidget(parent),
      model_(model),
      count_(std::move(count)),
      storeName_(std::move(storeName)),
      permissions_(std::move(permissions)),
      closed_(std::move(closed)),
      review_(count_.status != "open") {
  setObjectName("count.page");
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  column_ = scrollingPage(outer);
  load();
}

// Finds the batch's editor or makes a hidden one owned by the page. The key and text count only at
// creation: a later load() does not overwrite what was typed, and redraw() can pass both empty
// because load() has already made the editor.
QLineEdit* CountPage::fieldOf(std::vector<std::pair<std::string, QLineEdit*>>& fields, const std::string& batchId,
                              const QString& key, const QString& text) {
  for (auto& [id, field] : fields) {
    if (id == batchId) return field;
  }
  auto* field = new QLineEdit(text, this);
  field->setObjectName(key);
  field->hide();
  fields.emplace_back(batchId, field);
  return field;
}

void CountPage::load() {
  // Becomes null if the page is destroyed during the guarded call; members may be touched only
  // after the check below.
  QPointer<CountPage> alive(this);
  // The model is told which view is asking, so lines fetched for one view are not reused for the
  // other.
  const bool forCounter = !review_;
  auto out = guardedNow(this, [&] { return runPharmacy([&] { return model_.countLines(count_.countId, forCounter); }); });
  if (!alive) return;
  // On failure the earlier lines stay and are drawn with the error. Success does not clear error_,
  // so an error set by save() is still shown after the reload that follows it.
  if (out && out->value) {
    lines_ = std::move(*out->value);
    for (const CountLine& l : lines_) {
      const std::string& id = l.line.batchId;
      fieldOf(counted_, id, qs("count.counted." + id),
              l.line.countedQuantity ? QString::number(*l.line.countedQuantity) : QString())
          ->setInputMethodHints(Qt::ImhDigitsOnly);
      fieldOf(explained_, id, qs("count.explain." + id), qs(l.line.explanation.value_or("")))
          ->setPlaceholderText("What happened");
    }
  } else if (out && out->error) {
    error_ = out->error;
  }
  redraw();
}

// Figures typed but not saved stay in their editors, yet the review shows the quantities the model
// returns, not the editors' text.
void CountPage::setReview(bool review) {
  review_ = review;
  load();
}

void CountPage::redraw() {
  // Taken before the column is emptied and restored as the last step, once the new widgets are in
  // place.
  const KeptPlace place(this);
  // Editors in use sit inside the old table. They go back to the page before the column is
  // cleared, because counted_ and explained_ still point at them and the rows below use them
  // again.
  for (auto* fields : {&counted_, &explained_}) {
    for (auto& [id, field] : *fields) {
      field->hide();
      field->setParent(this);
    }
  }
  clearLayout(column_);
  QPushButton* back = button(ButtonKind::text, "\u2190  Pharmacy", "count.back");
  // False means the page was left without signing off; unsaved figures are not sent.
  connect(back, &QPushButton::clicked, this, [this] { close(false); });
  column_->addWidget(back, 0, Qt::AlignLeft);

  std::vector<QWidget*> actions;
  if (open()) {
    // Without this permission there is no switch, so an open count stays in the counting view.
    if (permissions_.allows("pharmacy.count.approve")) {
      auto* mode = new SegmentedControl({{"count", "Count"}, {"review", "Review"}});
      mode->setObjectName("count.mode");
      mode->setValue(review_ ? "review" : "count");
      connect(mode, &SegmentedControl::changed, this, [this](const std::string& v) {
        // setReview() clears the column that holds this very control. Waiting for the event loop
        // lets its signal finish first, and the timer is dropped if the page goes before then.
        QTimer::singleShot(0, this, [this, v] { setReview(v == "review"); });
      });
      actions.push_back(mode);
    }
    QPushButton* abandonButton = button(ButtonKind::outlined, "Abandon", "count.abandon");
    connect(abandonButton, &QPushButton::clicked, this, [this] { abandon(); });
    actions.push_back(abandonButton);
  }
  column_->addWidget(new ScreenHeader(qs("Count of " + storeName_), qs(openedLine(count_)), actions));

  // Blindness applies to the counting view only; the review shows the expected figure.
  const bool blindCounting = count_.blind && !review_;
  if (blindCounting) {
    QLabel* note = plainLabel("A blind count: count what is on the shelf, batch by batch, and enter zero where there "
                              "is none. The system figure is not shown.",
                              "count.blind");
    note->setWordWrap(true);
    column_->addWidget(note);
  }
  if (review_ && open()) {
    std::size_t uncounted = 0;
    // Tests whether a quantity is present, not its value, so a batch counted as zero is counted.
    for (const CountLine& l : lines_) uncounted += l.line.countedQuantity ? 0 : 1;
    QLabel* state = plainLabel(uncounted == 0 ? QString("Every batch is counted. Explain every difference, then sign off.")
                                              : qs(batchesText(uncounted, true) + " not counted yet."),
                               "count.state");
    state->setWordWrap(true);
    column_->addWidget(state);
  }

  // Heads and cells are built separately and must agree in order, width and condition. A column
  // added here needs its cell in the loop below, under the same test.
  std::vector<std::pair<QString, ColumnWidth>> heads{{"Drug", std::nullopt}, {"Batch", 130}, {"Expires", 120}};
  if (!blindCounting) heads.emplace_back(">Expected", 90);
  heads.emplace_back(review_ ? ">Counted" : "Counted", 110);
  if (review_) {
    heads.emplace_back(">Variance", 90);
    heads.emplace_back(">Value", 110);
    heads.emplace_back("Explanation", 200);
  }
  std::vector<QWidget*> rows{new TableHeader(heads)};
  std::int64_t total = 0;
  bool totalFits = true;
  for (const CountLine& l : lines_) {
    const std::string& id = l.line.batchId;
    // A line whose drug or batch is not found still gets a row, so its quantities stay visible.
    auto* drug = new ElidedLabel(l.drug ? qs(ControlPlane::drugLabel(*l.drug)) : QString("A drug not on this machine"));
    drug->setStyleSheet("font-weight: 700;");
    QLabel* batch = countCell(l.batch ? qs(l.batch->batchNumber) : QString());
    batch->setFont(tabularFont(13));
    std::vector<std::pair<QWidget*, ColumnWidth>> cells{
        {drug, std::nullopt}, {batch, 130}, {countCell(l.batch ? qs(formatDateOnly(l.batch->expiresOn)) : QString()), 120}};
    if (!blindCounting) {
      QLabel* expected = countCell(l.expectedQuantity ? QString::number(*l.expectedQuantity) : QString("\u2014"));
      expected->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
      cells.emplace_back(expected, 90);
    }
    // The live editor is placed in the row only while counting an open count; otherwise the stored
    // quantity is shown, or a dash when there is none.
    if (open() && !review_) {
      QLineEdit* field = fieldOf(counted_, id, {}, {});
      field->show();
      cells.emplace_back(field, 110);
    } else {
      QLabel* counted =
          countCell(l.line.countedQuantity ? QString::number(*l.line.countedQuantity) : QString("\u2014"));
      counted->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
      cells.emplace_back(counted, 110);
    }
    const std::optional<std::int64_t> variance = varianceOf(l);
    if (review_) {
      // No variance or zero is green, a negative one red, a positive one amber.
      const Argb colour = !variance || *variance == 0 ? status::green : *variance < 0 ? status::red : status::amber;
      QLabel* v = countCell(qs(varianceText(variance)), countColourStyle(colour, true));
      v->setObjectName(qs("count.variance." + id));
      v->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
      cells.emplace_back(v, 90);
      // Variance times unit cost: -3 at 250 gives -750. A line without a variance adds 0.
      const std::optional<std::int64_t> value = checkedTimes(variance.value_or(0), countUnitCost(l));
      // Once a product or the sum does not fit, totalFits stays false and nothing more is added.
      // The total is then no real sum, and the line under the table shows 0 in its place.
      totalFits = totalFits && value && !__builtin_add_overflow(total, *value, &total);
      cells.emplace_back(moneyCell(value.value_or(0), std::nullopt, qs("count.value." + id), status::red), 110);
      // Only a real difference in an open count can be explained. Otherwise the stored explanation
      // is shown, shortened to fit, with the full text in the tooltip.
      if (open() && variance && *variance != 0) {
        QLineEdit* field = fieldOf(explained_, id, {}, {});
        field->show();
        cells.emplace_back(field, 200);
      } else {
        auto* why = new ElidedLabel(qs(l.line.explanation.value_or("")));
        why->setToolTip(why->fullText());
        cells.emplace_back(why, 200);
      }
    }
    const bool differs = review_ && variance && *variance != 0;
    auto* line = new TableLine(cells, differs ? std::optional<Argb>(tintOnWhite(status::amber, 0.08)) : std::nullopt);
    line->setObjectName(qs("count.row." + id));
    rows.push_back(line);
  }
  // The drug's column keeps room for its label before the table scrolls sideways.
  column_->addWidget(new TableFrame(review_ ? 1160 : 760, rows));
  if (review_) {
    column_->addWidget(new MoneyLine("Variance at cost  ", totalFits ? total : 0, true, std::nullopt, status::red,
                                     QString("count.varianceValue")));
  }
  auto* errorLine = new ErrorLine(error_ ? std::optional(qs(error_->message)) : std::nullopt);
  errorLine->setObjectName("count.error");
  column_->addWidget(errorLine);
  // Drawn apart from the error: save() clears the old message first, so a failed save does not
  // appear beside an earlier success.
  if (saved_) {
    QLabel* message = plainLabel(qs(*saved_), "count.saved");
    message->setStyleSheet(countColourStyle(status::green, true));
    column_->addWidget(message);
  }
  // A closed count has no buttons here. Saving belongs to the counting view and signing off to the
  // review, each with its own permission.
  if (open()) {
    auto* buttons = new QWidget;
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    if (!review_ && permissions_.allows("pharmacy.count.perform")) {
      QPushButton* saveButton = button(ButtonKind::filled, "Save what was counted", "count.save");
      connect(saveButton, &QPushButton::clicked, this, [this] { save(); });
      row->addWidget(saveButton);
    }
    if (review_ && permissions_.allows("pharmacy.count.approve")) {
      QPushButton* sign = button(ButtonKind::filled, "Sign off and adjust stock", "count.signOff");
      connect(sign, &QPushButton::clicked, this, [this] { signOff(); });
      row->addWidget(sign);
    }
    row->addStretch(1);
    column_->addWidget(buttons);
  }
  column_->addStretch(1);
  place.restore();
}

void CountPage::save() {
  std::map<std::string, std::int64_t> counted;
  for (const auto& [id, field] : counted_) {
    // Text that gives no whole number is left out of the map instead of being sent as 0, so an
    // uncounted batch is not recorded as empty.
    if (const std::optional<std::int64_t> n = wholeTyped(field->text().toStdString())) counted[id] = *n;
  }
  QPointer<CountPage> alive(this);
  auto out = guardedNow(this, [&] { return runPharmacy([&] { return model_.recordCount(count_.countId, counted); }); });
  if (!alive || !out) return;
  // Set before load(), whose redraw shows it; a load that fails with an error of its own replaces
  // it. Reloading also brings in the stored quantities that the review works from.
  error_ = out->error;
  saved_.reset();
  if (!out->error) saved_ = "Saved " + batchesText(counted.size()) + ".";
  load();
}

void CountPage::signOff() {
  std::map<std::string, std::string> explanations;
  // Sends the text of every explanation editor, including empty ones and those hidden because
  // their line shows no difference.
  for (const auto& [id, field] : explained_) explanations[id] = field->text().toStdString();
  QPointer<CountPage> alive(this);
  auto out =
      guardedNow(this, [&] { return runPharmacy([&] { return model_.signOff(count_.countId, explanations); }); });
  if (!alive || !out) return;
  // A refusal redraws without loading, so the page stays open with the typed explanations and the
  // error shown.
  if (out->error) {
    error_ = out->error;
    redraw();
    return;
  }
  close(true);
}

void CountPage::abandon() {
  QPointer<CountPage> alive(this);
  askText(
      this, "Abandon", "Why", "Abandon this count",
      [this, alive](const std::optional<QString>& why) {
        // Checked on entry because the page may have gone while the question was open, and again
        // after the call. No answer means the count is left as it is.
        if (!alive || !why) return;
        const std::string reason = why->toStdString();
        auto out = guardedNow(this, [&] {
          return runPharmacy([&] { return model_.abandonCount(count_.countId, reason); });
        });
        if (!alive || !out) return;
        if (out->error) {
          error_ = out->error;
          redraw();
          return;
        }
        // The closed callback tells three endings apart: true for signed off, false for going
        // back, none for abandoned.
        close(std::nullopt);
      },
      false);
}

void CountPage::close(std::optional<bool> result) {
  if (done_) return;
  // Set before the callback, so a second close() does nothing.
  done_ = true;
  // Forgets the pointers without deleting the editors, which remain children of the page or its
  // table.
  for (auto* fields : {&counted_, &explained_}) fields->clear();
  // Comes last because the callback may destroy the page; no member may be used after it.
  if (closed_) closed_(result);
}

}  // namespace morvanta::pharmacy
