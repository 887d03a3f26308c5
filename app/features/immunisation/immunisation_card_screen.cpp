/*
 * Draws the card page from two cached reads, the card and the staff names, and rebuilds the whole
 * body each time they are read again. The constructor shows the loading state and queues the first
 * read; later reads come from the model's notice and from a dialog that recorded. reload() fills
 * the members and redraw() turns them into widgets. The section builders use card_ without testing
 * it, so they may run only after redraw() has found a card. Clicks come later than the drawing,
 * which is why the handlers that open a dialog test card_ again.
 */
#include "features/immunisation/immunisation_card_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

#include "features/immunisation/engine_immunisation_model.h"
#include "features/immunisation/immunisation_dialogs.h"
#include "features/immunisation/immunisation_rules.h"
#include "features/shell/engine_shell_model.h"
#include "support/plain_widgets.h"
#include "theming/theme.h"
#include "widgets/components.h"
#include "widgets/guarded_call.h"
#include "widgets/kit.h"
#include "widgets/page_parts.h"
#include "widgets/patient_widgets.h"
#include "widgets/staleness_banner.h"

namespace morvanta::inline immunisation {

namespace {

// The key and the style are applied only when given, so an empty one leaves whatever plainLabel()
// set.
QLabel* wrapping(const QString& text, const QString& key, const QString& style = {}) {
  QLabel* l = plainLabel(text);
  if (!key.isEmpty()) l->setObjectName(key);
  l->setWordWrap(true);
  if (!style.isEmpty()) l->setStyleSheet(style);
  return l;
}

// Equal stretches on both sides keep the widget in the middle, and the layout makes it a child of
// the returned box.
QWidget* centred(QWidget* w) {
  auto* box = new QWidget;
  auto* row = new QHBoxLayout(box);
  row->addStretch(1);
  row->addWidget(w);
  row->addStretch(1);
  return box;
}

// A panel's lines, one under another.
QVBoxLayout* stackIn(QWidget* rows, int spacing) {
  auto* column = new QVBoxLayout(rows);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(spacing);
  return column;
}

// The warning sign follows the look's own flag, not its colour; any other look gets an empty icon.
Pill* pillOf(const PillLook& look) {
  return new Pill(qs(look.text), look.colour, look.warning ? Icon::text("\u26A0") : Icon{});
}

}  // namespace

// The shell and the model are kept by reference, so both must outlive the page.
ImmunisationCardScreen::ImmunisationCardScreen(EngineShellModel& shell, EngineImmunisationModel& model,
                                               std::string patientId, OpenPatient openPatient,
                                               std::function<void()> back, QWidget* parent)
    : QWidget(parent),
      shell_(shell),
      model_(model),
      patientId_(std::move(patientId)),
      openPatient_(std::move(openPatient)) {
  setObjectName("immunisation.card");
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  auto* bar = new QHBoxLayout;
  bar->setContentsMargins(16, 12, 24, 0);
  bar->setSpacing(8);
  if (back) {
    // The handler keeps its own copy of the action, since the parameter is gone by the time of a
    // click.
    QPushButton* backButton = button(ButtonKind::text, "Back", "card.back");
    connect(backButton, &QPushButton::clicked, this, [back] { back(); });
    bar->addWidget(backButton);
  }
  title_ = plainLabel("Immunisation card", "card.title");
  setTextStyle(title_, "title");
  bar->addWidget(title_, 1);
  outer->addLayout(bar);
  column_ = scrollingPage(outer);
  reloadOn(&model_, &EngineImmunisationModel::changed, this, &ImmunisationCardScreen::reload);
  // title_ and column_ must be set before this, as redraw() writes to both. With loading_ still
  // true it draws the progress indicator.
  redraw();
  // The first read waits for the event loop, so the constructor returns without touching the
  // database. With the page as context, Qt drops the call if the page is destroyed first.
  QTimer::singleShot(0, this, &ImmunisationCardScreen::reload);
}

void ImmunisationCardScreen::reload() {
  // A card that could not be read is not a card missing from this machine:
  // the failure state says which.
  guardedReload(this, [&] {
    // Both reads land in locals before a member changes. If the second throws, the page still
    // holds the last card with the names read alongside it, and loading_ keeps its value.
    std::optional<ImmunisationCard> card = model_.cardOf(patientId_);
    std::map<std::string, std::string> names = model_.staffNames();
    card_ = std::move(card);
    staffNames_ = std::move(names);
    loading_ = false;
    redraw();
  });
}

// The answer can arrive after the page is gone, so the closure holds a guarded pointer, which
// turns null with the page, and its own copy of the notice. A dialog that closed without recording
// answers false and changes nothing.
std::function<void(bool)> ImmunisationCardScreen::after(const std::string& notice) {
  QPointer<ImmunisationCardScreen> self(this);
  return [self, notice](bool recorded) {
    if (!self || !recorded) return;
    if (self->isVisible()) Snackbar::show(self, qs(notice));
    // Done even while the page is hidden. The model's writes notify nothing, so without this the
    // card would stay as it was until the host's next notice.
    self->reload();
  };
}

void ImmunisationCardScreen::redraw() {
  title_->setText(card_ ? qs(card_->name) : QString("Immunisation card"));
  // Constructed before the clear and restored after the last row is in: the place has to be taken
  // while the old content is still there.
  const KeptPlace place(column_->parentWidget());
  clearLayout(column_);
  // Tested before card_, which is empty both before the first read and for a patient who was not
  // found.
  if (loading_) {
    column_->addStretch(1);
    column_->addWidget(centred(progressIndicator("card.loading")));
    column_->addStretch(1);
    return;
  }
  // Reached after a read that succeeded and answered none.
  if (!card_) {
    column_->addStretch(1);
    column_->addWidget(centred(wrapping("That patient is not on this machine yet. Sync, then try again.", "card.missing",
                                        "color: " + hexOf(status::slate) + ";")));
    column_->addStretch(1);
    return;
  }
  // Asked again at each redraw, so a change in what the signed-in person may do shows once the
  // page is next drawn.
  const bool mayRecord = shell_.host().permissions().allows("immunisation.record");
  column_->addWidget(new StalenessBanner(shell_.host().staleness()));
  column_->addWidget(header());
  column_->addWidget(schedule());
  // This panel is left out when it has nothing to show; the schedule and the growth panels stay
  // and say so in a line.
  if (!card_->otherDoses.empty()) column_->addWidget(otherVaccines());
  column_->addWidget(growth(mayRecord));
  column_->addStretch(1);
  place.restore();
}

QWidget* ImmunisationCardScreen::header() {
  auto* box = new QFrame;
  box->setObjectName("card.header");
  box->setProperty("card", true);
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(16, 14, 16, 14);
  row->setSpacing(12);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(4);
  QPushButton* name = button(ButtonKind::text, qs(card_->name), "card.patient");
  name->setFlat(true);
  name->setCursor(Qt::PointingHandCursor);
  name->setStyleSheet("QPushButton { font-size: 20px; font-weight: 700; text-align: left; padding: 0; border: none;"
                      " background: transparent; color: " + hexOf(colour::ink) + "; }");
  // Copied for the click, because a reload may have replaced or emptied card_ by then.
  const std::string id = card_->patientId;
  connect(name, &QPushButton::clicked, this, [this, id] {
    // Calling an empty std::function throws, so without an action the name is simply not a link.
    if (openPatient_) openPatient_(id);
  });
  texts->addWidget(name, 0, Qt::AlignLeft);
  texts->addWidget(new HospitalNumber(card_->hospitalNumber), 0, Qt::AlignLeft);
  texts->addWidget(wrapping(qs(cardAgeLine(*card_)), "card.age", "color: " + hexOf(status::slate) + ";"));
  row->addLayout(texts, 1);
  // The key goes on a holder: the pill's own name carries its look.
  auto* pill = new QWidget;
  // One overdue dose is enough to change the key.
  pill->setObjectName(card_->overdue().empty() ? "card.state" : "card.overdue");
  auto* holder = new QHBoxLayout(pill);
  holder->setContentsMargins(0, 0, 0, 0);
  holder->addWidget(pillOf(cardPill(*card_)));
  row->addWidget(pill, 0, Qt::AlignTop);
  return box;
}

QWidget* ImmunisationCardScreen::schedule() {
  auto* rows = new QWidget;
  QVBoxLayout* column = stackIn(rows, 10);
  if (card_->doses.empty()) {
    column->addWidget(wrapping("No dose of the schedule applies to this patient now.", "card.none", "color: " + hexOf(status::slate) + ";"));
  } else {
    const bool mayRecord = shell_.host().permissions().allows("immunisation.record");
    // The keys are made over the whole list at once, and keys[i] must belong to doses[i]: one key
    // per dose, in the same order.
    const std::vector<std::string> keys = doseRowKeys(card_->doses);
    for (std::size_t i = 0; i < card_->doses.size(); ++i) column->addWidget(doseRow(card_->doses[i], keys[i], mayRecord));
  }
  return new Panel("Schedule", rows);
}

QWidget* ImmunisationCardScreen::doseRow(const ScheduledDose& entry, const std::string& key, bool mayRecord) {
  auto* row = new QWidget;
  row->setObjectName(qs("card.dose." + key));
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(8);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  // The title and subtitle names repeat in each row. To find one dose's labels, look inside the
  // row named with its key.
  texts->addWidget(wrapping(qs(entry.item->vaccineName + ", " + entry.item->doseLabel), "card.dose.title",
                            "font-weight: 700;"));
  texts->addWidget(wrapping(qs(doseSubtitle(entry, staffNames_)), "card.dose.subtitle", "color: " + hexOf(status::slate) + ";"));
  line->addLayout(texts, 1);
  line->addWidget(pillOf(doseStatusPill(entry.status)), 0, Qt::AlignTop);
  // A dose in any other state shows its text and pill only, as does each dose for someone who may
  // not record.
  if (mayRecord && (entry.status == DoseStatus::due || entry.status == DoseStatus::overdue)) {
    QPushButton* withhold = button(ButtonKind::text, "Not today", qs("card.withhold." + key));
    QPushButton* give = button(ButtonKind::tonal, "Give", qs("card.give." + key));
    line->addWidget(withhold, 0, Qt::AlignTop);
    line->addWidget(give, 0, Qt::AlignTop);
    // entry refers into card_, which a reload replaces, so the handlers take a copy that lives as
    // long as the buttons do.
    const ScheduledDose dose = entry;
    connect(give, &QPushButton::clicked, this, [this, dose] {
      if (!card_) return;
      showGiveDoseDialog(this, dose, model_, card_->patientId, card_->name, after(dose.item->vaccineName + " given."));
    });
    connect(withhold, &QPushButton::clicked, this, [this, dose] {
      if (!card_) return;
      showWithholdDialog(this, dose, model_, card_->patientId,
                         after("Recorded why the dose was not given. It stays due."));
    });
  }
  return row;
}

QWidget* ImmunisationCardScreen::otherVaccines() {
  auto* rows = new QWidget;
  QVBoxLayout* column = stackIn(rows, 6);
  for (const ImmunisationDose& d : card_->otherDoses) column->addWidget(wrapping(qs(otherDoseLine(d)), "card.other"));
  return new Panel("Other vaccines", rows);
}

QWidget* ImmunisationCardScreen::growth(bool mayRecord) {
  auto* rows = new QWidget;
  QVBoxLayout* column = stackIn(rows, 6);
  if (card_->growth.empty()) {
    column->addWidget(wrapping("No measurement yet.", "card.growth.none"));
  } else {
    // Walked from the back, so the last entry stands on top: entries A, B, C read C, B, A down the
    // panel.
    for (auto g = card_->growth.rbegin(); g != card_->growth.rend(); ++g) {
      column->addWidget(wrapping(qs(growthLine(*g)), "card.growth.line"));
    }
  }
  column->addWidget(wrapping("The WHO growth bands are not shown yet.", "card.growth.bands",
                             "color: " + hexOf(status::slate) + "; font-size: 11px;"));
  // Stays null without the permission, and the panel is then built with no action.
  QPushButton* record = nullptr;
  if (mayRecord) {
    record = button(ButtonKind::outlined, "Record growth", "card.growth", Icon::text("+"));
    connect(record, &QPushButton::clicked, this, [this] {
      if (!card_) return;
      showGrowthDialog(this, model_, card_->patientId, card_->name, after("Growth recorded."));
    });
  }
  return new Panel("Growth", rows, record);
}

}  // namespace morvanta::immunisation
