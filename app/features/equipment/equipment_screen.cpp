/*
 * Shows the equipment page and keeps it current. A load reads fresh lists into locals, then a
 * second step moves them into the members and rebuilds the whole column from them. Row buttons
 * open a dialog, and its answer leads to after() or restore(), which show a message and load
 * again. Answers and load results may come when the screen is gone, so those callbacks hold a
 * QPointer and test it first.
 */
#include "features/equipment/equipment_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "auth/effective_permissions.h"
#include "core/format.h"
#include "features/equipment/engine_equipment_model.h"
#include "features/equipment/equipment_dialogs.h"
#include "features/equipment/equipment_rules.h"
#include "features/shell/engine_shell_model.h"
#include "navigation/shell_modules.h"
#include "shell/status_colours.h"
#include "support/plain_widgets.h"
#include "theming/theme.h"
#include "widgets/components.h"
#include "widgets/guarded_call.h"
#include "widgets/kit.h"
#include "widgets/page_parts.h"
#include "widgets/record_line.h"
#include "widgets/timer_turn.h"

namespace morvanta::inline equipment {
EquipmentScreen::EquipmentScreen(EngineShellModel& shell, EngineEquipmentModel& model, QWidget* parent)
    : QWidget(parent), shell_(shell), model_(model) {
  setObjectName("equipment.screen");
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  column_ = scrollingPage(outer);
  page_ = column_->parentWidget();
  reloadOn(&model_, &EngineEquipmentModel::changed, this, &EquipmentScreen::reload);
  // Draws the page with empty lists at once; the first read waits for the next timer turn, after
  // the constructor has returned.
  redraw();
  atNextTimerTurn(this, [this] {
    shell_.setWindowTitle(morvanta::windowTitle(shell_.host().branding().shortName, "Equipment"));
    reload();
  });
}

// Asked afresh at each load and redraw, so a changed permission takes effect without a new screen.
bool EquipmentScreen::maintains() const { return shell_.permissions().allows(EquipmentService::kMaintain); }

std::function<void()> EquipmentScreen::startLoad() {
  // Numbers this load. If a second load starts before the first is shown, generation_ is 2, the
  // first still holds 1, and its result is dropped.
  const unsigned mine = ++generation_;
  // Read into locals, so a failure at the third list does not leave the first two replaced on the
  // page.
  std::vector<EquipmentEntry> entries;
  std::vector<EquipmentDue> due;
  std::vector<FridgeDay> fridges;
  const bool read = guardedReload(this, [&] {
    entries = model_.entries();
    // Stays empty for other users, who are not shown the due panel.
    if (maintains()) due = model_.due();
    fridges = model_.fridgesToday();
  });
  if (!read) return {};
  QPointer<EquipmentScreen> self(this);
  // Mutable so that the lists can be moved out of the closure, which is why it is meant to be
  // called once.
  return [self, mine, entries = std::move(entries), due = std::move(due), fridges = std::move(fridges)]() mutable {
    // Only the newest load shows: one begun earlier may have read an older state.
    if (!self || mine != self->generation_) return;
    self->entries_ = std::move(entries);
    self->due_ = std::move(due);
    self->fridges_ = std::move(fridges);
    self->redraw();
  };
}

void EquipmentScreen::reload() {
  guardedReload(this, [&] {
    // Showing runs inside the guard as well as reading.
    if (std::function<void()> show = startLoad()) show();
  });
}

void EquipmentScreen::after(const QString& message) {
  Snackbar::show(this, message);
  reload();
}

void EquipmentScreen::restore(const std::string& equipmentId, const std::string& note) {
  // The screen may be gone by the time the guarded call returns, so it is tested before after()
  // uses it.
  QPointer<EquipmentScreen> self(this);
  EngineEquipmentModel* model = &model_;
  const auto out =
      guardedNow(this, [&] { return runEquipment([&] { return model->restore(equipmentId, note); }); });
  // With no outcome from the guard there is nothing to announce, and no load follows.
  if (!self || !out) return;
  // A refusal shows its own message; either way the lists are read again.
  after(out->error ? qs(out->error->message) : QString(kRestored));
}

QWidget* EquipmentScreen::fridgeRow(const FridgeDay& day) {
  const EquipmentItem& f = day.fridge;
  const auto [row, texts, trailing] = recordLine(qs("equipment.fridge." + f.equipmentId));
  texts->addWidget(wrappedText(qs(f.name), "equipment.fridge.name", "font-weight: 700;"));
  const FridgeRange range = fridgeRange(f);
  texts->addWidget(wrappedText(qs(f.location + " · keep between " + EquipmentService::degrees(range.low) + " and " +
                                  EquipmentService::degrees(range.high)),
                               "equipment.fridge.range", "color: " + hexOf(colour::muted) + "; font-size: 12px;"));
  // The first of each pair is the key looked up in the readings and missed slots, the second is
  // what the user sees.
  for (const auto& [slot, label] : {std::pair<std::string, QString>{"morning", "Morning"}, {"afternoon", "Afternoon"}}) {
    auto* slotRow = new QWidget;
    slotRow->setObjectName(qs("equipment.slot." + slot));
    auto* flow = new FlowLayout(slotRow, 6);
    flow->addWidget(plainLabel(label + ": ", "equipment.slot.label"));
    const auto found = day.readings.find(slot);
    // A slot with an empty list counts as having no reading, so it goes on to "Missed" or "not
    // yet".
    const bool any = found != day.readings.end() && !found->second.empty();
    if (any) {
      for (const TemperatureReading& r : found->second) {
        // The colour follows the verdict stored with the reading, not the limits printed above.
        flow->addWidget(new Pill(qs(EquipmentService::degrees(r.tenthsC)), r.inRange ? status::green : status::red));
      }
    } else if (day.missed.count(slot)) {
      flow->addWidget(new Pill("Missed", status::red));
    } else {
      QLabel* notYet = plainLabel("not yet", "equipment.slot.notYet");
      notYet->setStyleSheet("color: " + hexOf(colour::faint) + ";");
      flow->addWidget(notYet);
    }
    texts->addWidget(slotRow);
  }
  QPushButton* record = button(ButtonKind::outlined, "Record temperature", qs("equipment.temperature." + f.equipmentId));
  // f is a reference, but the capture copies the item, so the dialog still has it after a reload
  // has replaced fridges_.
  connect(record, &QPushButton::clicked, this, [this, f] {
    QPointer<EquipmentScreen> self(this);
    showTemperatureDialog(this, f, model_, [self](bool recorded) {
      if (self && recorded) self->after(kRecorded);
    });
  });
  trailing->addWidget(record);
  return row;
}

QWidget* EquipmentScreen::dueLine(const EquipmentDue& due) {
  const EquipmentItem& item = due.entry.item;
  // The kind is part of the name because one item can be due for both maintenance and calibration.
  const auto [row, texts, trailing] = recordLine(qs("equipment.due." + item.equipmentId + "." + due.kind));
  texts->addWidget(wrappedText(qs(item.name + " · " + (due.kind == "calibration" ? "Calibration" : "Maintenance")),
                               "equipment.due.title", "font-weight: 700;"));
  const std::string when = (due.overdue ? "Overdue since " : "Due ") + formatDateOnly(due.dueOn);
  texts->addWidget(wrappedText(qs(when), "equipment.due.when",
                            "color: " + hexOf(due.overdue ? status::red : status::amber) + "; font-size: 12px;"));
  QPushButton* record =
      button(ButtonKind::outlined, "Record it", qs("equipment.record." + item.equipmentId + "." + due.kind));
  // A copy of its own for the click handler, since due belongs to a list that the next load
  // replaces.
  const std::string kind = due.kind;
  connect(record, &QPushButton::clicked, this, [this, item, kind] {
    QPointer<EquipmentScreen> self(this);
    showServiceDialog(this, item, kind, model_, [self](bool recorded) {
      if (self && recorded) self->after(kRecorded);
    });
  });
  trailing->addWidget(record);
  return row;
}

QWidget* EquipmentScreen::equipmentLine(const EquipmentEntry& entry, bool maintains) {
  const EquipmentItem& item = entry.item;
  const auto [row, texts, trailing] = recordLine(qs("equipment.item." + item.equipmentId));
  texts->addWidget(wrappedText(qs(item.name + " · " + item.tag), "equipment.item.title", "font-weight: 700;"));
  texts->addWidget(wrappedText(qs(equipmentDetails(entry)), "equipment.item.details", "color: " + hexOf(colour::muted) + "; font-size: 12px;"));
  // The note is optional twice over: there may be no open breakdown, or one without text. The line
  // is left out in both cases.
  if (entry.openBreakdown && entry.openBreakdown->note && !entry.openBreakdown->note->empty()) {
    texts->addWidget(wrappedText(qs(*entry.openBreakdown->note), "equipment.item.breakdown", "color: " + hexOf(colour::inkSoft) + ";"));
  }
  // Read once, so the pill and the buttons cannot disagree.
  const std::string state = entry.status();
  const EquipmentPill pill = equipmentPill(state);
  trailing->addWidget(new Pill(qs(pill.label), pill.colour));
  const EquipmentButtons buttons = equipmentButtons(state, maintains);
  if (buttons.reportBreakdown) {
    QPushButton* b = button(ButtonKind::outlined, "Report a breakdown", qs("equipment.breakdown." + item.equipmentId));
    connect(b, &QPushButton::clicked, this, [this, item] {
      QPointer<EquipmentScreen> self(this);
      showBreakdownDialog(this, item, model_, [self](bool reported) {
        if (self && reported) self->after(kReported);
      });
    });
    trailing->addWidget(b);
  }
  if (buttons.backInService) {
    QPushButton* b = button(ButtonKind::filled, "Back in service", qs("equipment.restore." + item.equipmentId));
    connect(b, &QPushButton::clicked, this, [this, item] {
      QPointer<EquipmentScreen> self(this);
      const std::string id = item.equipmentId;
      showRestoreDialog(this, item, [self, id](const std::optional<std::string>& note) {
        // An empty note still restores the item; only a cancelled dialog does nothing.
        if (self && note) self->restore(id, *note);
      });
    });
    trailing->addWidget(b);
  }
  if (buttons.recordMaintenance) {
    QPushButton* b = button(ButtonKind::outlined, "Record maintenance", qs("equipment.maintain." + item.equipmentId));
    connect(b, &QPushButton::clicked, this, [this, item] {
      QPointer<EquipmentScreen> self(this);
      showServiceDialog(this, item, "maintenance", model_, [self](bool recorded) {
        if (self && recorded) self->after(kRecorded);
      });
    });
    trailing->addWidget(b);
  }
  return row;
}

void EquipmentScreen::redraw() {
  if (!column_) return;
  // Taken before the column is cleared, because the old contents are gone afterwards; restored as
  // the last step, once the new rows are in.
  const KeptPlace place(page_);
  clearLayout(column_);
  column_->addWidget(new ScreenHeader("Equipment",
                                      "The hospital's equipment and whether it is working. Report a breakdown here; a "
                                      "manager sees it as an equipment incident."));
  const bool maintainer = maintains();
  if (!fridges_.empty()) {
    std::vector<QWidget*> rows;
    for (const FridgeDay& f : fridges_) rows.push_back(fridgeRow(f));
    auto* panel = new Panel("Fridge temperatures today", stackedLines(rows));
    panel->setObjectName("equipment.fridges");
    column_->addWidget(panel);
  }
  std::vector<QWidget*> down, rest;
  // Each entry lands in exactly one list: those that are down go to the first panel only, and
  // retired ones stay with the rest.
  for (const EquipmentEntry& e : entries_) {
    (e.status() == "down" ? down : rest).push_back(equipmentLine(e, maintainer));
  }
  if (!down.empty()) {
    auto* panel = new Panel(QString("Out of service (%1)").arg(down.size()), stackedLines(down));
    panel->setObjectName("equipment.down");
    column_->addWidget(panel);
  }
  // The permission is tested here too, since it may have been withdrawn after due_ was read.
  if (maintainer && !due_.empty()) {
    std::vector<QWidget*> rows;
    for (const EquipmentDue& d : due_) rows.push_back(dueLine(d));
    auto* panel = new Panel("Due within 14 days", stackedLines(rows));
    panel->setObjectName("equipment.dueSoon");
    column_->addWidget(panel);
  }
  // Tests entries_, not rest: when every item is down, rest is empty although equipment is
  // registered.
  if (entries_.empty()) {
    rest.push_back(wrappedText("No equipment is registered yet. It is registered in the portal.", "equipment.none",
                            "color: " + hexOf(colour::muted) + ";"));
  }
  auto* all = new Panel("All equipment", stackedLines(rest));
  all->setObjectName("equipment.all");
  column_->addWidget(all);
  // Takes up the spare height, so the panels stay at the top.
  column_->addStretch(1);
  place.restore();
}

}  // namespace morvanta::equipment
