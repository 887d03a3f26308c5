#include "features/wards/wards_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "auth/effective_permissions.h"
#include "features/reception/reception_widgets.h"
#include "features/shell/engine_shell_model.h"
#include "features/wards/engine_wards_model.h"
#include "features/wards/ward_dialogs.h"
#include "features/wards/ward_rules.h"
#include "navigation/shell_modules.h"
#include "shell/status_colours.h"
#include "support/plain_widgets.h"
#include "theming/theme.h"
#include "widgets/components.h"
#include "widgets/department_worklist.h"
#include "widgets/kit.h"
#include "widgets/patient_widgets.h"
#include "widgets/pharmacy_widgets.h"
#include "widgets/staleness_banner.h"

namespace morvanta {
namespace {

// A card or line that does something when pressed; inert without an action.
class PressFrame : public QFrame {
 public:
  explicit PressFrame(std::function<void()> press) : press_(std::move(press)) {
    setCursor(press_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
  }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    QFrame::mouseReleaseEvent(event);
    if (press_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) press_();
  }

 private:
  std::function<void()> press_;
};

QLabel* boardText(const std::string& text, const QString& style = {}) {
  QLabel* l = plainLabel(qs(text));
  l->setWordWrap(true);
  if (!style.isEmpty()) l->setStyleSheet(style);
  return l;
}

QWidget* boardLines(const std::vector<QWidget*>& parts, int spacing) {
  auto* box = new QWidget;
  auto* c = new QVBoxLayout(box);
  c->setContentsMargins(0, 0, 0, 0);
  c->setSpacing(spacing);
  for (QWidget* w : parts) c->addWidget(w);
  return box;
}

}  // namespace

WardsScreen::WardsScreen(EngineShellModel& shell, EngineWardsModel& model,
                         std::function<void(const std::string&)> openChart, QWidget* parent)
    : QWidget(parent), shell_(shell), model_(model), openChart_(std::move(openChart)) {
  setObjectName("wards.screen");
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  column_ = scrollingPage(outer);
  page_ = column_->parentWidget();
  timer_ = new QTimer(this);
  timer_->setInterval(kReloadMs);
  connect(timer_, &QTimer::timeout, this, &WardsScreen::reload);
  connect(&model_, &EngineWardsModel::changed, this, &WardsScreen::scheduleReload);
  timer_->start();
  redraw();
  QPointer<WardsScreen> self(this);
  QTimer::singleShot(0, this, [self] {
    if (!self) return;
    self->shell_.setWindowTitle(morvanta::windowTitle(self->shell_.host().branding().shortName, "Wards & Admissions"));
    self->reload();
  });
}

bool WardsScreen::allows(const char* key) const { return shell_.permissions().allows(key); }

void WardsScreen::scheduleReload() {
  if (pending_) return;
  pending_ = true;
  QPointer<WardsScreen> self(this);
  QTimer::singleShot(0, this, [self] {
    if (!self) return;
    self->pending_ = false;
    self->reload();
  });
}

void WardsScreen::reload() {
  const unsigned mine = ++generation_;
  ++reloads_;
  QPointer<WardsScreen> self(this);
  try {
    std::vector<WardBoard> boards = model_.board();
    std::vector<WaitingAdmission> waiting = model_.waiting();
    std::vector<AdmissionItem> clearance = model_.awaitingClearance();
    if (!self || mine != generation_) return;
    boards_ = std::move(boards);
    waiting_ = std::move(waiting);
    clearance_ = std::move(clearance);
    loading_ = false;
  } catch (const std::exception& e) {
    // What is on show stays; the next notice or tick tries again.
    qWarning("morvanta: the bed board could not be read: %s", e.what());
    return;
  }
  redraw();
}

void WardsScreen::admit(const std::optional<std::string>& wardId, const std::optional<std::string>& bedId,
                        const std::optional<WaitingAdmission>& order) {
  QPointer<WardsScreen> self(this);
  showAdmitDialog(this, bedId, boards_, allows("wards.deposit.override"), model_, order, wardId,
                  [self](const std::optional<Admitted>& admitted) {
                    if (!self || !admitted) return;
                    self->reload();
                    if (self) Snackbar::show(self, qs(admittedSentence(*admitted)));
                  });
}

void WardsScreen::redraw() {
  if (!column_) return;
  const KeptPlace place(page_);
  clearLayout(column_);
  const EffectivePermissions permissions = shell_.permissions();
  if (!permissions.allows("wards.board.view")) {
    column_->addWidget(new PermissionRefused("wards.board.view", permissions, "open the bed board."));
    column_->addStretch(1);
    return;
  }
  std::vector<QWidget*> actions;
  if (permissions.allows("wards.admit")) {
    QPushButton* b = button(ButtonKind::filled, "Admit a patient", "wards.admit", Icon::text("+"));
    connect(b, &QPushButton::clicked, this, [this] { admit(std::nullopt, std::nullopt, std::nullopt); });
    actions.push_back(b);
  }
  QPushButton* refresh = button(ButtonKind::outlined, "Refresh", "wards.refresh");
  connect(refresh, &QPushButton::clicked, this, &WardsScreen::reload);
  actions.push_back(refresh);
  auto* header = new ScreenHeader("Wards & Admissions",
                                  "Every bed and who is in it. Tap a free bed to admit, or a patient to open their chart.",
                                  actions);
  header->setObjectName("wards.header");
  column_->addWidget(header);
  column_->addWidget(new StalenessBanner(shell_.host().staleness(), false));
  column_->addWidget(figures());
  if (!waiting_.empty()) column_->addWidget(waitingPanel());
  if (loading_) {
    column_->addWidget(progressIndicator("wards.progress"));
  } else if (boards_.empty()) {
    QLabel* none = boardText("No wards on this machine yet. The administrator sets up wards and beds in the portal, "
                             "under Wards & beds; they arrive with the next sync.");
    none->setObjectName("wards.none");
    column_->addWidget(new Panel({}, none));
  } else {
    const Instant now = model_.now();
    for (const WardBoard& b : boards_) column_->addWidget(wardCard(b, now));
  }
  if (!clearance_.empty()) column_->addWidget(clearancePanel());
  column_->addStretch(1);
  place.restore();
}

QWidget* WardsScreen::figures() {
  const BoardCounts c = boardCounts(boards_);
  auto* box = new QWidget;
  auto* flow = new FigureLayout(DepartmentWorklist::kFiguresInOneRowAbove, DepartmentWorklist::kFigureWidth, 12, box);
  flow->setContentsMargins(0, 0, 0, 0);
  flow->addWidget(new PharmacyFigure("In beds", QString("%1 of %2").arg(c.inUse).arg(c.beds), Icon::of(Mark::people),
                                     status::blue, nullptr, "wards.figure.occupied"));
  flow->addWidget(new PharmacyFigure("Waiting for a bed", QString::number(waiting_.size()), Icon::of(Mark::hourglass),
                                     waiting_.empty() ? status::green : status::amber, nullptr, "wards.figure.waiting"));
  flow->addWidget(new PharmacyFigure("Overdue for review", QString::number(c.overdue), Icon::of(Mark::clock),
                                     c.overdue > 0 ? status::amber : status::green, nullptr, "wards.figure.overdue"));
  flow->addWidget(new PharmacyFigure("Discharged, not yet cleared", QString::number(clearance_.size()),
                                     Icon::of(Mark::checkCircle), status::purple, nullptr, "wards.figure.clearance"));
  return box;
}

QWidget* WardsScreen::waitingPanel() {
  std::vector<QWidget*> lines;
  const bool mayAdmit = allows("wards.admit");
  for (const WaitingAdmission& w : waiting_) {
    auto* line = new QWidget;
    line->setObjectName(qs("wards.waiting." + w.order.orderId));
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 4, 0, 4);
    row->addWidget(boardLines({boardText(w.patientName, "font-weight: 600;"),
                               boardText(waitingLine(w), "color: #64748B; font-size: 12px;")},
                              2),
                   1);
    if (mayAdmit) {
      QPushButton* b = button(ButtonKind::tonal, "Admit", qs("wards.waiting.admit." + w.order.orderId));
      const WaitingAdmission order = w;
      connect(b, &QPushButton::clicked, this, [this, order] { admit(std::nullopt, std::nullopt, order); });
      row->addWidget(b, 0, Qt::AlignVCenter);
    }
    lines.push_back(line);
  }
  auto* p = new Panel("Waiting for a bed", boardLines(lines, 4), nullptr, Icon::of(Mark::hourglass));
  p->setObjectName("wards.waiting");
  return p;
}

QWidget* WardsScreen::wardCard(const WardBoard& board, Instant now) {
  auto* tiles = new QWidget;
  auto* flow = new FlowLayout(tiles, 8);
  flow->setContentsMargins(0, 0, 0, 0);
  for (const BedView& bed : board.beds) flow->addWidget(bedTile(board.ward, bed, now));
  auto* body = boardLines({boardText(std::to_string(board.occupied()) + " of " + std::to_string(board.beds.size()) +
                                         " beds in use",
                                     "color: #64748B;"),
                           tiles},
                          10);
  auto* p = new Panel(qs(board.ward.name), body);
  p->setObjectName(qs("wards.ward." + board.ward.wardId));
  return p;
}

QWidget* WardsScreen::bedTile(const CatalogWard& ward, const BedView& bed, Instant now) {
  const BedLook look = bedLook(bed);
  std::function<void()> press;
  QPointer<WardsScreen> self(this);
  if (look.opensChart) {
    const std::string admission = bed.occupants.front().admission.admissionId;
    press = [self, admission] {
      if (self && self->openChart_) QTimer::singleShot(0, self, [self, admission] {
        if (self && self->openChart_) self->openChart_(admission);
      });
    };
  } else if (bed.free() && allows("wards.admit")) {
    const std::string wardId = ward.wardId, bedId = bed.bed.bedId;
    press = [self, wardId, bedId] {
      if (self) QTimer::singleShot(0, self, [self, wardId, bedId] {
        if (self) self->admit(wardId, bedId, std::nullopt);
      });
    };
  }
  auto* tile = new PressFrame(std::move(press));
  tile->setObjectName(qs("wards.bed." + bed.bed.bedId));
  tile->setFixedWidth(168);
  // Styled by a mark of its own: the key's dots are no selector.
  tile->setProperty("bedTile", true);
  tile->setStyleSheet(QString("QFrame[bedTile=\"true\"] { border: 1px solid %1; border-left: 4px solid %1; "
                              "border-radius: 8px; background: #FFFFFF; }")
                          .arg(hexOf(look.colour)));
  auto* c = new QVBoxLayout(tile);
  c->setContentsMargins(10, 8, 10, 8);
  c->setSpacing(3);
  auto* top = new QHBoxLayout;
  QLabel* label = plainLabel(qs(bed.bed.label));
  label->setStyleSheet("font-weight: 700; border: none;");
  top->addWidget(label, 1);
  if (!bed.bed.inUse) top->addWidget(new Pill("Out of use", status::slate));
  c->addLayout(top);
  if (const AdmissionItem* who = bed.occupant()) {
    auto* name = new ElidedLabel(qs(who->patientName));
    name->setStyleSheet("border: none;");
    c->addWidget(name);
    if (who->hospitalNumber) c->addWidget(new HospitalNumber(*who->hospitalNumber, 11, 500));
    QLabel* day = plainLabel(QString("day %1").arg(dayOfStay(who->admission, now)));
    day->setStyleSheet("color: #64748B; font-size: 12px; border: none;");
    c->addWidget(day);
  }
  if (!look.status.empty()) {
    QLabel* state = plainLabel(qs(look.status));
    state->setWordWrap(true);
    state->setStyleSheet(QString("color: %1; font-size: 12px; font-weight: 600; border: none;").arg(hexOf(look.colour)));
    c->addWidget(state);
  }
  return tile;
}

QWidget* WardsScreen::clearancePanel() {
  std::vector<QWidget*> lines;
  QPointer<WardsScreen> self(this);
  for (const AdmissionItem& item : clearance_) {
    const std::string admission = item.admission.admissionId;
    auto* line = new PressFrame([self, admission] {
      if (self && self->openChart_) QTimer::singleShot(0, self, [self, admission] {
        if (self && self->openChart_) self->openChart_(admission);
      });
    });
    line->setObjectName(qs("wards.clearance." + admission));
    auto* c = new QVBoxLayout(line);
    c->setContentsMargins(0, 4, 0, 4);
    c->setSpacing(2);
    c->addWidget(boardText(item.patientName, "font-weight: 600;"));
    c->addWidget(boardText(clearanceLine(item), "color: #64748B; font-size: 12px;"));
    lines.push_back(line);
  }
  auto* p = new Panel("Discharged, waiting to be cleared at the cashier", boardLines(lines, 4), nullptr,
                      Icon::of(Mark::checkCircle));
  p->setObjectName("wards.clearance");
  return p;
}

}  // namespace morvanta
