#include "features/wards/wards_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "auth/effective_permissions.h"
#include "features/shell/engine_shell_model.h"
#include "features/wards/engine_wards_model.h"
#include "features/wards/ward_dialogs.h"
#include "features/wards/ward_rules.h"
#include "navigation/shell_modules.h"
#include "shell/status_colours.h"
#include "support/plain_widgets.h"
#include "theming/theme.h"
#include "widgets/component_rules.h"
#include "widgets/components.h"
#include "widgets/department_worklist.h"
#include "widgets/kit.h"
#include "widgets/page_parts.h"
#include "widgets/patient_widgets.h"
#include "widgets/figure_card.h"
#include "widgets/staleness_banner.h"
#include "widgets/timer_turn.h"

namespace morvanta::inline wards {

std::vector<QString> bedNameLines(const QString& name, const QFontMetrics& metrics, int width) {
  if (name.isEmpty()) return {};
  if (metrics.horizontalAdvance(name) <= width) return {name};
  qsizetype cut = name.lastIndexOf(' ');
  while (cut > 0 && metrics.horizontalAdvance(name.left(cut)) > width) cut = name.lastIndexOf(' ', cut - 1);
  if (cut <= 0) return {metrics.elidedText(name, Qt::ElideRight, width)};
  return {name.left(cut), metrics.elidedText(name.mid(cut + 1), Qt::ElideRight, width)};
}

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

// A bed, painted: a board of 10 wards of 30 beds is 300 of them, too many
// for a frame of labels each, redrawn at every notice.
class BedTileItem : public QWidget {
 public:
  struct Face {
    QString label, name, number, day, status;
    bool outOfUse = false;
    Argb colour = 0;
  };
  BedTileItem(Face face, std::function<void()> press) : face_(std::move(face)), press_(std::move(press)) {
    setCursor(press_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setAccessibleName(face_.label + " " + face_.name + " " + face_.status);
    setFixedSize(kWidth, heightFor());
  }
  const Face& face() const { return face_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor edge = qColour(face_.colour);
    p.setPen(QPen(edge, 1));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    p.setPen(Qt::NoPen);
    p.setBrush(edge);
    p.drawRoundedRect(QRectF(0, 0, 4, height()), 2, 2);
    int y = kPad;
    const int textWidth = width() - 2 * kPad - 4;
    QFont bold = font();
    bold.setBold(true);
    p.setFont(bold);
    p.setPen(qColour(colour::ink));
    const QFontMetrics bm(bold);
    p.drawText(QRect(kPad + 4, y, textWidth, bm.height()), Qt::AlignLeft | Qt::AlignVCenter, face_.label);
    if (face_.outOfUse) {
      QFont small = font();
      small.setPixelSize(11);
      p.setFont(small);
      p.setPen(qColour(status::slate));
      p.drawText(QRect(kPad + 4, y, textWidth, bm.height()), Qt::AlignRight | Qt::AlignVCenter, "Out of use");
    }
    y += bm.height() + 2;
    const auto line = [&](const QString& text, const QFont& f, const QColor& colour) {
      const QFontMetrics m(f);
      p.setFont(f);
      p.setPen(colour);
      p.drawText(QRect(kPad + 4, y, textWidth, m.height()), Qt::AlignLeft | Qt::AlignVCenter,
                 m.elidedText(text, Qt::ElideRight, textWidth));
      y += m.height() + 1;
    };
    for (const QString& part : bedNameLines(face_.name, QFontMetrics(font()), textWidth)) {
      line(part, font(), qColour(colour::ink));
    }
    if (!face_.number.isEmpty()) line(face_.number, monoFont(), qColour(colour::ink));
    if (!face_.day.isEmpty()) line(face_.day, smallFont(), qColour(status::slate));
    if (!face_.status.isEmpty()) {
      QFont f = smallFont();
      f.setWeight(QFont::DemiBold);
      line(face_.status, f, edge);
    }
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    QWidget::mouseReleaseEvent(event);
    if (press_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) press_();
  }

 private:
  static constexpr int kWidth = 168;
  static constexpr int kPad = 8;
  QFont smallFont() const {
    QFont f = font();
    f.setPixelSize(12);
    return f;
  }
  QFont monoFont() const {
    QFont f("JetBrains Mono");
    f.setPixelSize(11);
    return f;
  }
  int heightFor() const {
    QFont bold = font();
    bold.setBold(true);
    int h = 2 * kPad + QFontMetrics(bold).height() + 2;
    const QFontMetrics names(font());
    h += static_cast<int>(bedNameLines(face_.name, names, kWidth - 2 * kPad - 4).size()) * (names.height() + 1);
    if (!face_.number.isEmpty()) h += QFontMetrics(monoFont()).height() + 1;
    if (!face_.day.isEmpty()) h += QFontMetrics(smallFont()).height() + 1;
    if (!face_.status.isEmpty()) h += QFontMetrics(smallFont()).height() + 1;
    return h;
  }
  Face face_;
  std::function<void()> press_;
};

QLabel* boardText(const std::string& text, const QString& style = {}) {
  QLabel* l = plainLabel(qs(text));
  l->setWordWrap(true);
  if (!style.isEmpty()) l->setStyleSheet(style);
  return l;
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
  reloadOn(timer_, &QTimer::timeout, this, &WardsScreen::reload);
  reloadOn(&model_, &EngineWardsModel::changed, this, &WardsScreen::scheduleReload);
  timer_->start();
  redraw();
  // The first read in a turn of its own, once the frame is on screen.
  atNextTimerTurn(this, [this] {
    shell_.setWindowTitle(morvanta::windowTitle(shell_.host().branding().shortName, "Wards & Admissions"));
    reload();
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
  guardedReload(this, [&] {
    const unsigned mine = ++generation_;
    ++reloads_;
    QPointer<WardsScreen> self(this);
    std::vector<WardBoard> boards = model_.board();
    std::vector<WaitingAdmission> waiting = model_.waiting();
    std::vector<AdmissionItem> clearance = model_.awaitingClearance();
    if (!self || mine != generation_) return;
    boards_ = std::move(boards);
    waiting_ = std::move(waiting);
    clearance_ = std::move(clearance);
    loading_ = false;
    redraw();
  });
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
  // Before the first read nothing is counted: the figures come with the board.
  if (!loading_) column_->addWidget(figures());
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
  flow->addWidget(new FigureCard("In beds", QString("%1 of %2").arg(c.inUse).arg(c.beds), Icon::of(Mark::people),
                                     status::blue, nullptr, "wards.figure.occupied"));
  flow->addWidget(new FigureCard("Waiting for a bed", QString::number(waiting_.size()), Icon::of(Mark::hourglass),
                                     waiting_.empty() ? status::green : status::amber, nullptr, "wards.figure.waiting"));
  flow->addWidget(new FigureCard("Overdue for review", QString::number(c.overdue), Icon::of(Mark::clock),
                                     c.overdue > 0 ? status::amber : status::green, nullptr, "wards.figure.overdue"));
  flow->addWidget(new FigureCard("Discharged, not yet cleared", QString::number(clearance_.size()),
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
    row->addWidget(stackedWidgets({boardText(w.patientName, "font-weight: 600;"),
                               boardText(waitingLine(w), "color: " + hexOf(colour::muted) + "; font-size: 12px;")},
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
  auto* p = new Panel("Waiting for a bed", stackedWidgets(lines, 4), nullptr, Icon::of(Mark::hourglass));
  p->setObjectName("wards.waiting");
  return p;
}

QWidget* WardsScreen::wardCard(const WardBoard& board, Instant now) {
  auto* tiles = new QWidget;
  auto* flow = new FlowLayout(tiles, 8);
  flow->setContentsMargins(0, 0, 0, 0);
  for (const BedView& bed : board.beds) flow->addWidget(bedTile(board.ward, bed, now));
  auto* body = stackedWidgets({boardText(std::to_string(board.occupied()) + " of " + std::to_string(board.beds.size()) +
                                         " beds in use",
                                     "color: " + hexOf(colour::muted) + ";"),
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
  BedTileItem::Face face;
  face.label = qs(bed.bed.label);
  face.outOfUse = !bed.bed.inUse;
  face.colour = look.colour;
  face.status = qs(look.status);
  if (const AdmissionItem* who = bed.occupant()) {
    face.name = qs(who->patientName);
    if (who->hospitalNumber) face.number = qs(*who->hospitalNumber);
    face.day = QString("day %1").arg(dayOfStay(who->admission, now));
  }
  auto* tile = new BedTileItem(std::move(face), std::move(press));
  tile->setObjectName(qs("wards.bed." + bed.bed.bedId));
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
    c->addWidget(boardText(clearanceLine(item), "color: " + hexOf(colour::muted) + "; font-size: 12px;"));
    lines.push_back(line);
  }
  auto* p = new Panel("Discharged, waiting to be cleared at the cashier", stackedWidgets(lines, 4), nullptr,
                      Icon::of(Mark::checkCircle));
  p->setObjectName("wards.clearance");
  return p;
}

}  // namespace morvanta::wards
