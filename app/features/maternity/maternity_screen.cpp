/*
 * Shows the clinic, labour and postnatal lists behind three tabs, with figures above them. reload
 * reads the lists and the labour entries from the model into the screen's own copies, and redraw
 * then clears the page and builds it again from those copies; setTab redraws without reading.
 * Reloads come from the show event, the timer, the model's notices, the Refresh button and an
 * accepted booking, with the timer and notices running only while the screen is shown. As a redraw
 * replaces the widgets, a press that changes the tab is carried out on a later turn of the event
 * loop.
 */
#include "features/maternity/maternity_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "auth/effective_permissions.h"
#include "core/format.h"
#include "features/maternity/engine_maternity_model.h"
#include "features/maternity/maternity_dialogs.h"
#include "features/maternity/maternity_notices.h"
#include "features/maternity/maternity_widgets.h"
#include "features/shell/engine_shell_model.h"
#include "navigation/shell_modules.h"
#include "shell/status_colours.h"
#include "support/plain_widgets.h"
#include "theming/theme.h"
#include "widgets/components.h"
#include "widgets/department_worklist.h"
#include "widgets/kit.h"
#include "widgets/page_parts.h"
#include "widgets/figure_card.h"
#include "widgets/staleness_banner.h"
#include "widgets/timer_turn.h"

namespace morvanta::inline maternity {

namespace {

// These names must match the keys given to the segmented control in tabs(), and tabNamed must read
// them back; a name it does not know falls back to the clinic.
std::string tabName(MaternityTab tab) {
  switch (tab) {
    case MaternityTab::labour: return "labour";
    case MaternityTab::postnatal: return "postnatal";
    case MaternityTab::clinic: break;
  }
  return "clinic";
}

MaternityTab tabNamed(const std::string& name) {
  if (name == "labour") return MaternityTab::labour;
  if (name == "postnatal") return MaternityTab::postnatal;
  return MaternityTab::clinic;
}

// Empty parts are skipped, so the panels can pass "" for a value that is not there. It follows the
// same rule as joined in maternity_lines.cpp, which is local to that file, so a change of
// separator has to be made in both.
std::string joinedParts(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) {
    if (!p.empty()) out += (out.empty() ? "" : " · ") + p;
  }
  return out;
}

// Gives null when there are no risks, which row takes as nothing to add. At most three risks are
// named and the rest counted: five risks give three pills and "2 more".
QWidget* riskPills(const std::vector<std::string>& risks) {
  if (risks.empty()) return nullptr;
  auto* box = new QWidget;
  auto* flow = new FlowLayout(box, 6);
  flow->setContentsMargins(0, 0, 0, 0);
  for (std::size_t i = 0; i < risks.size() && i < 3; ++i) {
    flow->addWidget(new Pill(qs(labelIn(maternityRiskLabels(), risks[i])), status::red));
  }
  if (risks.size() > 3) flow->addWidget(new Pill(QString("%1 more").arg(risks.size() - 3), status::red));
  return box;
}

QWidget* emptyLine(const QString& text, const char* key) {
  QLabel* l = maternityText(text.toStdString(), "color: " + hexOf(colour::muted) + ";");
  l->setObjectName(key);
  return l;
}

}  // namespace

// Nothing is read from the model here: the first reload comes from showEvent. The notices object
// is made but not yet connected, and the timer is set up but not started, for the same reason.
MaternityScreen::MaternityScreen(EngineShellModel& shell, EngineMaternityModel& model,
                                 std::function<void(const std::string&)> openPregnancy, MaternityTab tab,
                                 QWidget* parent)
    : QWidget(parent),
      shell_(shell),
      model_(model),
      openPregnancy_(std::move(openPregnancy)),
      tab_(tab),
      notices_(std::make_unique<NoticeReload>(model, this, [this] { reload(); })) {
  setObjectName("maternity.screen");
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  column_ = scrollingPage(outer);
  page_ = column_->parentWidget();
  timer_ = new QTimer(this);
  timer_->setInterval(kReloadMs);
  reloadOn(timer_, &QTimer::timeout, this, &MaternityScreen::reload);
  redraw();
}

// Defined here and not in the class because the unique_ptr needs the full NoticeReload type to
// delete it, and this file includes it.
MaternityScreen::~MaternityScreen() = default;

void MaternityScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Showing the screen again is harmless here: on() returns at once when already connected, and
  // starting a running QTimer only restarts its interval.
  notices_->on();
  timer_->start();
  atNextTimerTurn(this, [this] {
    shell_.setWindowTitle(morvanta::windowTitle(shell_.host().branding().shortName, "Maternity"));
    reload();
  });
}

// Stops both sources of background reloads, so a hidden screen does not keep reading the model.
// Changes made in the meantime are picked up by the reload in the next showEvent.
void MaternityScreen::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  timer_->stop();
  notices_->off();
}

LabourState MaternityScreen::labourOf(const std::string& pregnancyId) const {
  const auto it = entries_.find(pregnancyId);
  // A pregnancy without stored entries gets a default state and is not judged at all.
  return it == entries_.end() ? LabourState{} : labourState(it->second);
}

int MaternityScreen::pastALine() const {
  int n = 0;
  // Counts women, not lines crossed: each woman adds at most one, even when she is past both the
  // alert and the action line.
  for (const PregnancyItem& item : labour_) n += labourOf(item.pregnancy.pregnancyId).pastALine() ? 1 : 0;
  return n;
}

void MaternityScreen::reload() {
  guardedReload(this, [&] {
    // Each reload takes the next number, so a run can tell below whether a newer one began while
    // it was reading.
    const unsigned mine = ++generation_;
    ++reloads_;
    QPointer<MaternityScreen> self(this);
    // Everything is read into locals first, so a read that throws part way leaves the lists on
    // show as they were, and the lists and entries change together.
    std::vector<PregnancyItem> clinic = model_.clinic();
    std::vector<PregnancyItem> labour = model_.inLabour();
    std::vector<PregnancyItem> postnatal = model_.postnatal();
    std::map<std::string, std::vector<PartographEntry>> entries;
    // One further read for each woman in labour. Every one of them gets a key in the map, even
    // when her list of examinations is empty.
    for (const PregnancyItem& item : labour) {
      entries[item.pregnancy.pregnancyId] = model_.partographOf(item.pregnancy.pregnancyId);
    }
    // The members may be touched only if the screen still exists and this is still the latest run.
    // If this run is number 4 and generation_ has reached 5, its results are dropped and run 5
    // fills the page.
    if (!self || mine != generation_) return;
    // Only the clinic is sorted here; the labour and postnatal lists keep the order the model
    // gives.
    clinic_ = clinicOrder(std::move(clinic));
    labour_ = std::move(labour);
    postnatal_ = std::move(postnatal);
    entries_ = std::move(entries);
    loading_ = false;
    redraw();
  });
}

void MaternityScreen::book() {
  QPointer<MaternityScreen> self(this);
  // The answer arrives when the dialog is done, by which time the screen may be gone, so the
  // callback holds a guarded pointer and not a bare this.
  showBookPregnancyDialog(this, model_, std::nullopt, std::nullopt, [self](const std::optional<Booked>& booked) {
    if (!self || !booked) return;
    self->reload();
    // Tested again because reload runs the model's reads and a full redraw before control returns
    // here.
    if (!self) return;
    Snackbar::show(self, qs(bookedNotice(*booked)));
    if (self->openPregnancy_) self->openPregnancy_(booked->pregnancyId);
  });
}

// Uses the lists already held, so switching is immediate and does not read the model. It replaces
// the widgets on the page, including the one pressed, so a control on the page must not call it
// directly from its own signal.
void MaternityScreen::setTab(MaternityTab tab) {
  tab_ = tab;
  redraw();
}

void MaternityScreen::redraw() {
  if (!column_) return;
  // Taken before the page is cleared and restored after the last widget is added; in any other
  // order there would be no old position to keep, or no content to return to.
  const KeptPlace place(page_);
  clearLayout(column_);
  // Asked for at each redraw, so a change in the user's permissions shows the next time the page
  // is built. Without the permission the page ends at the refusal, and no names or counts are
  // drawn.
  const EffectivePermissions permissions = shell_.permissions();
  if (!permissions.allows(MaternityService::kPermission)) {
    column_->addWidget(new PermissionRefused(MaternityService::kPermission, permissions, "open the maternity records."));
    column_->addStretch(1);
    return;
  }
  QPushButton* book = button(ButtonKind::filled, "Book a pregnancy", "maternity.book", Icon::text("+"));
  connect(book, &QPushButton::clicked, this, &MaternityScreen::book);
  QPushButton* refresh = button(ButtonKind::outlined, "Refresh", "maternity.refresh", Icon::text("\u21BB"));
  connect(refresh, &QPushButton::clicked, this, &MaternityScreen::reload);
  auto* header = new ScreenHeader(
      "Maternity", "The antenatal clinic, the labour ward and postnatal care. Tap a woman to open her pregnancy record.",
      {book, refresh});
  header->setObjectName("maternity.header");
  column_->addWidget(header);
  column_->addWidget(new StalenessBanner(shell_.host().staleness(), false));
  column_->addWidget(figures());
  column_->addWidget(tabs());
  // The figures and tabs above are drawn even while loading, with counts from the lists as they
  // stand; only the panel gives way to the progress indicator.
  if (loading_) {
    column_->addWidget(progressIndicator("maternity.progress"));
  } else {
    switch (tab_) {
      case MaternityTab::clinic: column_->addWidget(clinicPanel()); break;
      case MaternityTab::labour: column_->addWidget(labourPanel()); break;
      case MaternityTab::postnatal: column_->addWidget(postnatalPanel()); break;
    }
  }
  column_->addStretch(1);
  place.restore();
}

QWidget* MaternityScreen::figures() {
  auto* box = new QWidget;
  auto* flow = new FigureLayout(DepartmentWorklist::kFiguresInOneRowAbove, DepartmentWorklist::kFigureWidth, 12, box);
  flow->setContentsMargins(0, 0, 0, 0);
  QPointer<MaternityScreen> self(this);
  // Makes the press handler for a card from the tab it opens. The handler holds a guarded pointer,
  // as the delayed call may come after the screen has gone.
  const auto show = [self](MaternityTab tab) {
    return [self, tab] {
      // After the press is over: the figure goes with the redraw.
      if (self) QTimer::singleShot(0, self, [self, tab] {
        if (self) self->setTab(tab);
      });
    };
  };
  std::int64_t missed = 0;
  for (const PregnancyItem& item : clinic_) missed += item.missedContact ? 1 : 0;
  // Counted once and used for both the title and the colour below: with 2 the card reads "In
  // labour, 2 past a line" in red, with 0 plain "In labour" in purple.
  const int past = pastALine();
  flow->addWidget(new FigureCard("Booked and expecting", QString::number(clinic_.size()), Icon::of(Mark::people),
                                     status::blue, show(MaternityTab::clinic), "maternity.figure.booked"));
  // Opens the same tab as the booked figure, because these women are part of the clinic list;
  // clinicOrder puts them at its top.
  flow->addWidget(new FigureCard("Missed their contact", QString::number(missed), Icon::of(Mark::calendar),
                                     missed > 0 ? status::amber : status::green, show(MaternityTab::clinic),
                                     "maternity.figure.defaulters"));
  flow->addWidget(new FigureCard(past > 0 ? QString("In labour, %1 past a line").arg(past) : QString("In labour"),
                                     QString::number(labour_.size()), Icon::text("\u2665"),
                                     past > 0 ? status::red : status::purple, show(MaternityTab::labour),
                                     "maternity.figure.labour"));
  flow->addWidget(new FigureCard("In postnatal care", QString::number(postnatal_.size()), Icon::of(Mark::people),
                                     status::green, show(MaternityTab::postnatal), "maternity.figure.postnatal"));
  return box;
}

QWidget* MaternityScreen::tabs() {
  auto* control = new SegmentedControl({{"clinic", QString("Antenatal clinic (%1)").arg(clinic_.size())},
                                        {"labour", QString("Labour (%1)").arg(labour_.size())},
                                        {"postnatal", QString("Postnatal (%1)").arg(postnatal_.size())}});
  control->setObjectName("maternity.tabs");
  // Set before the signal is connected, so restoring the current tab cannot reach setTab and start
  // another redraw from within this one.
  control->setValue(tabName(tab_));
  QPointer<MaternityScreen> self(this);
  connect(control, &SegmentedControl::changed, this, [self](const std::string& value) {
    // Put off until the control has finished its signal, because the redraw in setTab removes the
    // control that is sending it. The value is copied into the closure, as the reference may not
    // last until then.
    if (self) QTimer::singleShot(0, self, [self, value] {
      if (self) self->setTab(tabNamed(value));
    });
  });
  auto* box = new QWidget;
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(control);
  row->addStretch(1);
  return box;
}

// Builds one pressable line for all three panels. Either under or trailing may be null and is then
// left out; a widget that is passed becomes a child of the frame through the layout and is
// destroyed with it.
QWidget* MaternityScreen::row(const PregnancyItem& item, const std::string& key, const std::string& subtitle,
                              QWidget* under, QWidget* trailing) {
  QPointer<MaternityScreen> self(this);
  // Copied, because the item belongs to a list that the next reload replaces while the press
  // handler may still be held.
  const std::string id = item.pregnancy.pregnancyId;
  auto* frame = new PressableFrame([self, id] {
    if (self && self->openPregnancy_) self->openPregnancy_(id);
  });
  frame->setObjectName(qs(key));
  frame->setCursor(Qt::PointingHandCursor);
  auto* r = new QHBoxLayout(frame);
  r->setContentsMargins(4, 6, 4, 6);
  auto* text = new QVBoxLayout;
  text->setSpacing(3);
  text->addWidget(personLine(item));
  if (!subtitle.empty()) text->addWidget(maternityText(subtitle, "color: " + hexOf(colour::muted) + "; font-size: 12px;", qs(key + ".line")));
  if (under) text->addWidget(under);
  r->addLayout(text, 1);
  if (trailing) r->addWidget(trailing, 0, Qt::AlignVCenter);
  return frame;
}

QWidget* MaternityScreen::clinicPanel() {
  std::vector<QWidget*> lines;
  if (clinic_.empty()) {
    lines.push_back(emptyLine("No pregnancy booked on this machine. Book one with the button above.",
                              "maternity.clinic.none"));
  }
  for (const PregnancyItem& item : clinic_) {
    const Pregnancy& p = item.pregnancy;
    // The gestation and next contact drop out when unknown, while the due date, gravida and para
    // are always given, so the line is never empty: gravida 2 and para 1 read "G2 P1".
    const std::string subtitle = joinedParts(
        {item.gestationWeeks ? std::to_string(*item.gestationWeeks) + " weeks" : "", "due " + formatDateOnly(p.edd),
         "G" + std::to_string(p.gravida) + " P" + std::to_string(p.para),
         item.nextContactOn ? "next contact " + formatDateOnly(*item.nextContactOn) : ""});
    Pill* missed = nullptr;
    if (item.missedContact) {
      missed = new Pill("Missed contact", status::amber, Icon::of(Mark::calendar));
      missed->setObjectName(qs("maternity.defaulter." + p.pregnancyId));
    }
    lines.push_back(row(item, "maternity.clinic." + p.pregnancyId, subtitle, riskPills(item.risks), missed));
  }
  auto* panel = new Panel("Antenatal clinic", stackedWidgets(lines, 2), nullptr, Icon::of(Mark::people));
  panel->setObjectName("maternity.clinic");
  return panel;
}

QWidget* MaternityScreen::labourPanel() {
  std::vector<QWidget*> lines;
  if (labour_.empty()) {
    lines.push_back(emptyLine("No woman in labour on this machine. Open a booked woman's record and record the first "
                              "examination to start her partograph.",
                              "maternity.labour.none"));
  }
  for (const PregnancyItem& item : labour_) {
    const std::string& id = item.pregnancy.pregnancyId;
    const auto found = entries_.find(id);
    // reload stores an empty list for a woman with no examination yet, so finding her key is not
    // enough; back() below needs at least one entry.
    const bool examined = found != entries_.end() && !found->second.empty();
    std::vector<std::string> parts = {item.gestationWeeks ? std::to_string(*item.gestationWeeks) + " weeks" : ""};
    // Stays null for a woman who has not been examined, so her row carries no pill and does not
    // suggest that her labour has been judged.
    Pill* pill = nullptr;
    if (examined) {
      // Takes the last entry as the newest, which relies on the model giving the examinations
      // oldest first.
      const PartographEntry& latest = found->second.back();
      parts.push_back(latest.cervixCm ? "cervix " + std::to_string(*latest.cervixCm) + " cm" : "");
      parts.push_back(latest.fetalHeartRate ? "fetal heart " + std::to_string(*latest.fetalHeartRate) : "");
      const std::string at = dateTimeOf(latest.at);
      parts.push_back(at.empty() ? "" : "examined " + at);
      // The state is worked out from the whole list of examinations, while the text beside it
      // shows only the latest one.
      pill = labourPill(labourState(found->second));
      pill->setObjectName(qs("maternity.labour." + id + ".state"));
    }
    lines.push_back(row(item, "maternity.labour." + id, joinedParts(parts), nullptr, pill));
  }
  auto* panel = new Panel("Labour", stackedWidgets(lines, 2), nullptr, Icon::text("\u2665"));
  panel->setObjectName("maternity.labour");
  return panel;
}

QWidget* MaternityScreen::postnatalPanel() {
  std::vector<QWidget*> lines;
  if (postnatal_.empty()) {
    lines.push_back(emptyLine("No woman in postnatal care on this machine.", "maternity.postnatal.none"));
  }
  for (const PregnancyItem& item : postnatal_) {
    const Pregnancy& p = item.pregnancy;
    // A delivery time that is absent and one that cannot be read both end as an empty string, so
    // the word "delivered" is left out below instead of standing without a time.
    const std::string delivered = p.deliveredAt ? shortDateAndClock(*p.deliveredAt) : std::string();
    const std::string subtitle =
        joinedParts({delivered.empty() ? "" : "delivered " + delivered,
                     item.nextContactOn ? "next contact " + formatDateOnly(*item.nextContactOn) : ""});
    lines.push_back(row(item, "maternity.postnatal." + p.pregnancyId, subtitle, nullptr, nullptr));
  }
  auto* panel = new Panel("Postnatal care", stackedWidgets(lines, 2), nullptr, Icon::of(Mark::people));
  panel->setObjectName("maternity.postnatal");
  return panel;
}

}  // namespace morvanta::maternity
