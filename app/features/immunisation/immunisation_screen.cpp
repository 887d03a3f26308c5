/*
 * Shows the immunisation page and hands a chosen patient to the callback given at construction. A
 * reload reads the lists in the background, and its answer is stored and drawn only if it is still
 * the newest and differs from what is on show. Redrawing builds the header, figures and tabs anew
 * from the stored lists and the current permissions, while the rows of the patient lists are kept
 * and refilled. Clicks that may remove the widget they came from are put off by a zero timer, with
 * a QPointer to tell whether the target still exists.
 */
#include "features/immunisation/immunisation_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "engine_link/background_read.h"
#include "features/immunisation/engine_immunisation_model.h"
#include "features/immunisation/immunisation_model.h"
#include "features/immunisation/vaccine_stock_dialogs.h"
#include "features/shell/engine_shell_model.h"
#include "navigation/shell_modules.h"
#include "shell/status_colours.h"
#include "support/plain_widgets.h"
#include "theming/theme.h"
#include "widgets/components.h"
#include "widgets/department_worklist.h"
#include "widgets/kit.h"
#include "widgets/page_parts.h"
#include "widgets/patient_picker.h"
#include "widgets/figure_card.h"
#include "widgets/staleness_banner.h"
#include "widgets/timer_turn.h"

namespace morvanta::inline immunisation {
namespace {

// Holding any one of these three keys opens the page; the issue key alone also decides whether
// vaccines can be issued or taken back.
constexpr const char* kView = "immunisation.view";
constexpr const char* kRecord = "immunisation.record";
constexpr const char* kIssue = "immunisation.issue";
constexpr const char* kDot = " \u00B7 ";

std::string codesOf(const std::vector<ScheduledDose>& doses) {
  std::string out;
  for (const ScheduledDose& d : doses) out += (out.empty() ? "" : ", ") + d.item->vaccineCode;
  return out;
}

// These strings must match the segment keys in tabs(), whose handler turns them back into the
// enum.
const char* tabKey(ImmunisationTab tab) {
  switch (tab) {
    case ImmunisationTab::recall: return "recall";
    case ImmunisationTab::sessions: return "sessions";
    case ImmunisationTab::clinic: break;
  }
  return "clinic";
}

QString count(std::size_t n) { return QString::number(static_cast<qulonglong>(n)); }

QLabel* grey(const QString& text, const char* key) {
  QLabel* l = plainLabel(text, key);
  l->setWordWrap(true);
  l->setStyleSheet("color: " + hexOf(colour::muted) + ";");
  return l;
}

}  // namespace

// With two codes overdue, one due and a phone this reads "overdue: A, B · due: C · call" and the
// number. A group with no doses is left out whole, and a card with nothing to say gives an empty
// line.
std::string immunisationDueLine(const ImmunisationCard& card, const std::optional<std::string>& phone) {
  std::vector<std::string> parts;
  const std::vector<ScheduledDose> overdue = card.overdue(), due = card.due();
  if (!overdue.empty()) parts.push_back("overdue: " + codesOf(overdue));
  if (!due.empty()) parts.push_back("due: " + codesOf(due));
  if (phone) parts.push_back("call " + *phone);
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : kDot) + p;
  return out;
}

ImmunisationCardRow::ImmunisationCardRow(std::function<void(const std::string&)> open, QWidget* parent)
    : QWidget(parent), open_(std::move(open)) {
  setFixedHeight(kHeight);
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_OpaquePaintEvent, false);
}

// This overload hides QWidget::show() for the type, so visibility is set through setVisible().
// Rows are reused for other patients, so every field and the object name are written anew at each
// call. Everything worked out from the card is done here, and paintEvent only measures and draws.
void ImmunisationCardRow::show(const ImmunisationCard& card, bool recall, const std::optional<std::string>& phone) {
  patientId_ = card.patientId;
  setObjectName(qs((recall ? "immunisation.recall." : "immunisation.clinic.") + card.patientId));
  title_ = qs(card.name);
  number_ = qs(card.hospitalNumber);
  age_ = card.ageDays ? qs(formatAgeDays(*card.ageDays)) : QString();
  // The phone is dropped for a clinic row even when the caller has one.
  detail_ = qs(immunisationDueLine(card, recall ? phone : std::nullopt));
  overdue_ = !card.overdue().empty();
  pill_ = overdue_ ? "Overdue" : "Due";
  update();
}

// Laid out from the right: the pill takes the width it needs, and the texts are cut to fit what
// remains to its left. The first line holds name, number and age in that order, so the age is the
// first to go when room runs out; the second line holds the detail.
void ImmunisationCardRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRect r = rect();
  p.setPen(qColour(colour::rule));
  p.drawLine(r.topLeft(), r.topRight());

  const QColor pillColour = qColour(overdue_ ? status::red : status::amber);
  QFont pillFont = font();
  pillFont.setPixelSize(12);
  pillFont.setWeight(QFont::DemiBold);
  const QFontMetrics pm(pillFont);
  // The 20 pixels are the pill's padding, 10 on each side of the centred text.
  const int pillWidth = pm.horizontalAdvance(pill_) + 20;
  const QRect pill(r.right() - pillWidth, r.center().y() - 12, pillWidth, 24);
  QColor tint = pillColour;
  tint.setAlphaF(0.14);
  QPainterPath path;
  path.addRoundedRect(pill, 12, 12);
  p.fillPath(path, tint);
  p.setFont(pillFont);
  p.setPen(pillColour.darker(130));
  p.drawText(pill, Qt::AlignCenter, pill_);

  // In a row 320 wide with a pill text of 50, the pill is 70 wide and starts at 249, so text must
  // end by 237.
  const int textRight = pill.left() - 12;
  QFont bold = font();
  bold.setPixelSize(14);
  bold.setWeight(QFont::Bold);
  const QFontMetrics bm(bold);
  // drawText with a point takes the baseline, not the top, hence the ascent.
  const int firstBase = r.top() + 8 + bm.ascent();
  int x = r.left();
  // The name gets at most half the room, so that a long one cannot push the hospital number off
  // the row. With text ending at 237 that is 118 pixels; the floor of 40 applies in a very narrow
  // row.
  const int nameRoom = std::max(40, (textRight - x) / 2);
  const QString name = bm.elidedText(title_, Qt::ElideRight, nameRoom);
  p.setFont(bold);
  p.setPen(qColour(colour::ink));
  p.drawText(x, firstBase, name);
  x += bm.horizontalAdvance(name) + 10;
  const QFont mono = monoFont(13);
  const QFontMetrics mm(mono);
  // After the name and its gap there may be no room left; the number is then skipped, since its
  // width would be zero or less. The age below has the same guard.
  if (x < textRight) {
    p.setFont(mono);
    p.setPen(qColour(colour::ink));
    const QString number = mm.elidedText(number_, Qt::ElideRight, textRight - x);
    p.drawText(x, firstBase, number);
    x += mm.horizontalAdvance(number);
  }
  QFont small = font();
  small.setPixelSize(12);
  if (!age_.isEmpty() && x < textRight) {
    p.setFont(small);
    p.setPen(qColour(colour::muted));
    p.drawText(x, firstBase, QFontMetrics(small).elidedText("  " + age_, Qt::ElideRight, textRight - x));
  }
  const QFontMetrics sm(small);
  p.setFont(small);
  p.setPen(qColour(colour::muted));
  p.drawText(r.left(), firstBase + 6 + sm.height(), sm.elidedText(detail_, Qt::ElideRight, textRight - r.left()));
}

// A release counts only with the left button and inside the row, so dragging off the row before
// letting go cancels the press.
void ImmunisationCardRow::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && open_) {
    // The id is copied now because the row may be refilled for another patient before the timer
    // fires.
    const std::string id = patientId_;
    QPointer<ImmunisationCardRow> self(this);
    // The row may go with what the press opens.
    QTimer::singleShot(0, this, [self, id] {
      if (self && self->open_) self->open_(id);
    });
  }
  QWidget::mouseReleaseEvent(event);
}

ImmunisationCardList::ImmunisationCardList(bool recall, std::function<void(const std::string&)> open, QWidget* parent)
    : QWidget(parent), recall_(recall), open_(std::move(open)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  none_ = recall ? grey("Nobody has missed a dose.", "immunisation.recall.none")
                 : grey("Nobody has a dose due today.", "immunisation.clinic.none");
  layout->addWidget(none_);
}

// Rows are added when there are too few and never deleted; surplus ones are hidden for a later,
// longer list.
void ImmunisationCardList::show(const std::vector<ImmunisationCard>& cards,
                                const std::map<std::string, std::string>& phones) {
  none_->setVisible(cards.empty());
  while (rows_.size() < cards.size()) {
    auto* row = new ImmunisationCardRow(open_);
    layout()->addWidget(row);
    rows_.push_back(row);
  }
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (i < cards.size()) {
      const auto phone = phones.find(cards[i].patientId);
      // A patient without an entry in the map gets no phone, and the line then has no "call" part.
      rows_[i]->show(cards[i], recall_, phone == phones.end() ? std::nullopt : std::optional(phone->second));
      rows_[i]->setVisible(true);
    } else if (i < shown_) {
      // Only rows shown last time and not needed now come here: going from 5 cards to 3 clears
      // rows 3 and 4, and those beyond are hidden already. The name is cleared so that a search by
      // object name does not find a hidden row under its former patient.
      rows_[i]->setObjectName(QString());
      rows_[i]->setVisible(false);
    }
  }
  // Set after the loop, which still needs the previous count to know which rows to hide.
  shown_ = cards.size();
}

// The shell and the model are held by reference and must outlive the screen. The widgets built
// here stay for its lifetime, while top_, tabRow_ and sessionsList_ are only holders whose
// contents are replaced at redraws.
ImmunisationScreen::ImmunisationScreen(EngineShellModel& shell, EngineImmunisationModel& model, Open openCard,
                                       ImmunisationTab tab, QWidget* parent)
    : QWidget(parent), shell_(shell), model_(model), openCard_(std::move(openCard)), tab_(tab) {
  setObjectName("immunisation");
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  page_ = new QWidget;
  auto* pageLayout = new QVBoxLayout(page_);
  pageLayout->setContentsMargins(0, 0, 0, 0);
  QVBoxLayout* column = scrollingPage(pageLayout);
  outer->addWidget(page_);

  auto* top = new QWidget;
  top_ = new QVBoxLayout(top);
  top_->setContentsMargins(0, 0, 0, 0);
  top_->setSpacing(16);
  column->addWidget(top);

  PatientPicker::Look look;
  look.prefix = "immunisation";
  look.result = "found";
  look.shown = kShownFound;
  look.minChars = 2;
  look.showPicked = false;
  // The picker's search captures the model itself, not the screen.
  EngineImmunisationModel* m = &model_;
  QPointer<ImmunisationScreen> self(this);
  picker_ = new PatientPicker([m](const std::string& text) { return m->findPatients(text); },
                              [self](const std::optional<PatientSummary>& p) {
                                if (!self || !p) return;
                                self->open(p->patientId);
                                // The search stays as it was for the next patient.
                                QTimer::singleShot(0, self, [self] {
                                  if (self) self->picker_->reopen();
                                });
                              },
                              std::nullopt, look);
  picker_->searchBox()->setPlaceholderText("Open any patient's card: name, hospital number or phone");
  column->addWidget(picker_);

  auto* tabs = new QWidget;
  tabRow_ = new QVBoxLayout(tabs);
  tabRow_->setContentsMargins(0, 0, 0, 0);
  column->addWidget(tabs);
  progress_ = progressIndicator("immunisation.progress");
  column->addWidget(progress_);

  // Both lists share this handler, and it does nothing once the screen is gone.
  const auto openOne = [self](const std::string& id) {
    if (self) self->open(id);
  };
  clinicList_ = new ImmunisationCardList(false, openOne);
  recallList_ = new ImmunisationCardList(true, openOne);
  clinicPanel_ = new Panel("Due today", clinicList_, nullptr, Icon::of(Mark::calendar));
  recallPanel_ = new Panel("Missed a dose", recallList_, nullptr, Icon::of(Mark::bell));
  auto* sessions = new QWidget;
  sessionsList_ = new QVBoxLayout(sessions);
  sessionsList_->setContentsMargins(0, 0, 0, 0);
  sessionsList_->setSpacing(12);
  sessionsPanel_ = new Panel("Today's sessions", sessions);
  clinicPanel_->setObjectName("immunisation.clinic");
  recallPanel_->setObjectName("immunisation.recall");
  sessionsPanel_->setObjectName("immunisation.sessions");
  column->addWidget(clinicPanel_);
  column->addWidget(recallPanel_);
  column->addWidget(sessionsPanel_);
  column->addStretch(1);

  // Connected before the first read is asked for, so that a change arriving in between is not
  // missed.
  reloadOn(&model_, &EngineImmunisationModel::changed, this, &ImmunisationScreen::reload);
  // Needs every widget above to exist. With loading_ still true it shows the progress indicator in
  // place of the lists.
  redraw();
  // The title and the first read wait for a later turn, so that the constructor returns without
  // reading.
  atNextTimerTurn(this, [this] {
    shell_.setWindowTitle(morvanta::windowTitle(shell_.host().branding().shortName, "Immunisation"));
    reload();
  });
}

bool ImmunisationScreen::allows(const char* key) const { return shell_.permissions().allows(key); }
bool ImmunisationScreen::mayIssue() const { return allows(kIssue); }

// Recall is a filter over clinic_, not a list of its own, so a child with an overdue dose is in
// both. It copies the cards at each call, and one redraw calls it for the figure, for the tab's
// count and, on the recall tab, for the rows.
std::vector<ImmunisationCard> ImmunisationScreen::recall() const {
  std::vector<ImmunisationCard> out;
  for (const ImmunisationCard& c : clinic_) {
    if (!c.overdue().empty()) out.push_back(c);
  }
  return out;
}

void ImmunisationScreen::reload() {
  // Numbers this reload so that answers arriving out of order do no harm: if reload 8 starts while
  // 7 is still reading, the answer of 7 no longer matches generation_ and is dropped.
  const unsigned mine = ++generation_;
  ++reloads_;
  std::function<ImmunisationLists(EngineDatabase&)> read;
  // `read` is only filled here, on the window's thread; it runs later. When the guard gives false,
  // the lists on show stay as they are.
  if (!guardedReload(this, [&] { read = model_.listsReader(); })) return;
  QPointer<ImmunisationScreen> alive(this);
  const auto show = [alive, mine](ImmunisationLists lists) {
    // The pointer must be tested first, as generation_ belongs to the screen, which may have been
    // closed during the read.
    if (!alive || mine != alive->generation_) return;
    // A pass that changed nothing on show leaves the page as it stands.
    if (!alive->loading_ && alive->drawn_ && *alive->drawn_ == alive->drawnNow() && lists.clinic == alive->clinic_ &&
        lists.sessions == alive->sessions_ && lists.drugNames == alive->drugNames_ && lists.phones == alive->phones_) {
      // The first answer never ends here, because loading_ is still true. Without that test an
      // empty first answer would equal the empty members and leave the progress indicator up for
      // good. Comparing drawn_ as well lets a changed permission or staleness redraw the page even
      // when the rows are the same.
      return;
    }
    alive->clinic_ = std::move(lists.clinic);
    alive->sessions_ = std::move(lists.sessions);
    alive->drugNames_ = std::move(lists.drugNames);
    alive->phones_ = std::move(lists.phones);
    // Cleared before redraw(), which hides the lists while it is true.
    alive->loading_ = false;
    alive->redraw();
  };
  if (!read) {
    // The database is closed: nothing to list.
    show(ImmunisationLists{});
    // `show` has already run in this call, so there is no background read to start.
    return;
  }
  // Every child of the clinic's age with its doses takes longer than a turn
  // of the window's loop at a busy hub: read off its thread.
  readInBackground<ImmunisationLists>(model_.host(), this, std::move(read), show);
}

// Only switches between lists already held; nothing is read. The tab is set at once, but the
// redraw waits for the next turn because it clears the tab control or figure whose signal may
// still be running.
void ImmunisationScreen::chooseTab(ImmunisationTab tab) {
  tab_ = tab;
  QPointer<ImmunisationScreen> self(this);
  QTimer::singleShot(0, this, [self] {
    if (self) self->redraw();
  });
}

void ImmunisationScreen::open(const std::string& patientId) {
  if (openCard_) openCard_(patientId);
}

// Gives the callback handed to a dialog. A dialog closed without recording changes nothing; one
// that recorded shows the notice and reads the lists again. The dialog may outlast the screen,
// hence the guarded pointer.
std::function<void(bool)> ImmunisationScreen::after(const QString& done) {
  QPointer<ImmunisationScreen> self(this);
  return [self, done](bool recorded) {
    if (!self || !recorded) return;
    Snackbar::show(self, done);
    self->reload();
  };
}

// reload() compares this with the copy kept at the last redraw, so whatever else the page comes to
// depend on besides the rows belongs in Drawn too, or a change in it would not be drawn.
ImmunisationScreen::Drawn ImmunisationScreen::drawnNow() const {
  return {allows(kView), allows(kRecord), allows(kIssue), presentStaleness(shell_.host().staleness())};
}

// The order matters: the place on the page is taken before anything is cleared, and restored last,
// once the lists are filled again.
void ImmunisationScreen::redraw() {
  drawn_ = drawnNow();
  const KeptPlace place(page_);
  clearLayout(top_);
  clearLayout(tabRow_);
  // Refused only when all three keys are missing; someone who may only record or only issue still
  // gets the page.
  const bool refused = !allows(kView) && !allows(kRecord) && !allows(kIssue);
  if (refused) {
    auto* r = new PermissionRefused(kView, shell_.permissions(), "open the immunisation clinic.");
    r->setObjectName("immunisation.refused");
    top_->addWidget(r);
  } else {
    top_->addWidget(header());
    top_->addWidget(new StalenessBanner(shell_.host().staleness(), false));
    top_->addWidget(figures());
    tabRow_->addWidget(tabs(), 0, Qt::AlignLeft);
  }
  // The search stays available while the lists load, as it does not depend on them.
  picker_->setVisible(!refused);
  progress_->setVisible(!refused && loading_);
  // At most one of the three panels is visible, and none while loading or refused.
  const bool lists = !refused && !loading_;
  clinicPanel_->setVisible(lists && tab_ == ImmunisationTab::clinic);
  recallPanel_->setVisible(lists && tab_ == ImmunisationTab::recall);
  sessionsPanel_->setVisible(lists && tab_ == ImmunisationTab::sessions);
  if (lists) {
    // Only the list on show is filled: a recall of thousands costs nothing
    // while the clinic tab is shown.
    if (tab_ == ImmunisationTab::clinic) clinicList_->show(clinic_, phones_);
    if (tab_ == ImmunisationTab::recall) recallList_->show(recall(), phones_);
    if (tab_ == ImmunisationTab::sessions) fillSessions();
  }
  place.restore();
}

// Built anew at each redraw, so the issue button comes and goes with the permission.
QWidget* ImmunisationScreen::header() {
  std::vector<QWidget*> actions;
  if (mayIssue()) {
    QPushButton* issue = button(ButtonKind::filled, "Issue vaccines", "immunisation.issue");
    connect(issue, &QPushButton::clicked, this, [this] {
      showIssueVaccinesDialog(this, model_, after("Vaccines issued to today's session."));
    });
    actions.push_back(issue);
  }
  QPushButton* refresh = button(ButtonKind::outlined, "Refresh", "immunisation.refresh");
  connect(refresh, &QPushButton::clicked, this, &ImmunisationScreen::reload);
  actions.push_back(refresh);
  auto* h = new ScreenHeader("Immunisation",
                             "Who has a dose due today, who has missed one, and the vaccines issued to today's session.",
                             actions);
  h->setObjectName("immunisation.header");
  return h;
}

QWidget* ImmunisationScreen::figures() {
  // Sums the doses given over every batch of every session: two sessions with batches of 4 and 3,
  // and of 5, show 12.
  std::int64_t given = 0;
  for (const VaccineSession& s : sessions_) {
    for (const SessionBatch& b : s.batches) given += b.given;
  }
  const std::size_t overdue = recall().size();
  // Makes the press handler of a figure, which leads to the tab that lists what it counts.
  const auto to = [this](ImmunisationTab tab) { return [this, tab] { chooseTab(tab); }; };
  auto* box = new QWidget;
  box->setObjectName("immunisation.figures");
  auto* layout = new FigureLayout(DepartmentWorklist::kFiguresInOneRowAbove, DepartmentWorklist::kFigureWidth, 16, box);
  layout->setContentsMargins(0, 0, 0, 0);
  // Counts the whole clinic list, children with an overdue dose included: 12 cards of which 3 are
  // overdue show 12 here and 3 in the next figure.
  layout->addWidget(new FigureCard("With a dose due today", count(clinic_.size()), Icon::of(Mark::calendar),
                                       status::blue, to(ImmunisationTab::clinic), "immunisation.figure.due"));
  layout->addWidget(new FigureCard("With a dose overdue", count(overdue), Icon::of(Mark::bell),
                                       overdue > 0 ? status::red : status::green, to(ImmunisationTab::recall),
                                       "immunisation.figure.overdue"));
  layout->addWidget(new FigureCard("Doses given from today's sessions", QString::number(given),
                                       Icon::of(Mark::checkCircle), status::green, to(ImmunisationTab::sessions),
                                       "immunisation.figure.given"));
  return box;
}

QWidget* ImmunisationScreen::tabs() {
  auto* control = new SegmentedControl({{"clinic", "Today's clinic (" + count(clinic_.size()) + ")"},
                                        {"recall", "Recall (" + count(recall().size()) + ")"},
                                        {"sessions", "Sessions (" + count(sessions_.size()) + ")"}});
  control->setObjectName("immunisation.tabs");
  // Set before the signal is connected, so that marking the current tab cannot call chooseTab()
  // and start another redraw.
  control->setValue(tabKey(tab_));
  connect(control, &SegmentedControl::changed, this, [this](const std::string& v) {
    // Any value other than the two named falls back to the clinic tab, as tabKey() does in the
    // other direction.
    chooseTab(v == "recall" ? ImmunisationTab::recall
                            : v == "sessions" ? ImmunisationTab::sessions : ImmunisationTab::clinic);
  });
  return control;
}

// Unlike the patient rows, the session blocks are cleared and built again at each filling.
void ImmunisationScreen::fillSessions() {
  clearLayout(sessionsList_);
  const bool issue = mayIssue();
  if (sessions_.empty()) {
    // The empty line depends on the permission: only someone who has the issue button is pointed
    // to it.
    sessionsList_->addWidget(
        grey(issue ? "No vaccines issued today. Issue the session's vaccines with the button above."
                   : "No session's vaccines have reached this machine today. Give doses with the batch number from the "
                     "vial.",
             "immunisation.sessions.none"));
    return;
  }
  for (const VaccineSession& s : sessions_) {
    auto* block = new QWidget;
    block->setObjectName(qs("immunisation.session." + s.issue.issueId));
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* line = new QHBoxLayout;
    line->setSpacing(10);
    QLabel* who = plainLabel(qs(s.issue.issuedTo));
    who->setStyleSheet("font-weight: 700;");
    line->addWidget(who);
    const std::int64_t left = s.left();
    // The temporary from toLatin1() lives until the end of this statement, so the key is valid for
    // the length of the call.
    QLabel* leftLabel = plainLabel(QString::number(left) + " doses left", qs("immunisation.left." + s.issue.issueId).toLatin1());
    leftLabel->setStyleSheet("color: " + hexOf(left > 0 ? status::amber : status::slate) + "; font-weight: 600;");
    line->addWidget(leftLabel);
    line->addStretch(1);
    // With nothing left there is nothing to take back, so the button is left out even for someone
    // who may issue.
    if (issue && left > 0) {
      QPushButton* back = button(ButtonKind::outlined, "Take back", qs("immunisation.takeBack." + s.issue.issueId));
      // The session is captured by value: a reload replaces sessions_, and a reference into it
      // would dangle if the button were pressed afterwards.
      connect(back, &QPushButton::clicked, this, [this, s] {
        showTakeBackDialog(this, drugNames_, model_, s, after("Taken back into the store."));
      });
      line->addWidget(back);
    }
    column->addLayout(line);
    for (const SessionBatch& b : s.batches) {
      // One line for each batch, so a session with several vaccines shows where its total of doses
      // left comes from.
      column->addWidget(grey(qs(vaccineName(drugNames_, b.drugId) + " \u00B7 batch " + b.batchNumber + " \u00B7 issued " +
                                std::to_string(b.issued) + ", given " + std::to_string(b.given) + ", back " +
                                std::to_string(b.returned) + ", left " + std::to_string(b.left())),
                             nullptr));
    }
    sessionsList_->addWidget(block);
  }
}

}  // namespace morvanta::immunisation
