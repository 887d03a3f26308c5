#include "features/shell/app_shell.h"

#include <QHBoxLayout>
#include <QComboBox>
#include <QKeySequence>
#include <QResizeEvent>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "features/dashboard/drill_down_page.h"
#include "features/shell/footer.h"
#include "features/shell/phase_placeholder.h"
#include "features/shell/sidebar.h"
#include "features/shell/top_bar.h"
#include "theming/theme.h"
#include "widgets/components.h"
#include "widgets/guarded_reload.h"
#include "widgets/kit.h"
#include "widgets/timer_turn.h"

namespace morvanta::inline shell {

namespace {

// A drop-down is left out: a letter typed into one that filters the page
// would change what the page shows. So is a field out of sight, below the
// fold: what is typed there is typed unseen.
bool isTypingField(const QWidget* w) {
  return isEntryField(w) && !qobject_cast<const QComboBox*>(w) && !w->visibleRegion().isEmpty();
}

}  // namespace

AppShell::AppShell(std::function<ShellFrame()> source, ShellActions actions, ModuleId start, QWidget* parent)
    : AppShell(std::move(source), std::move(actions), ShellNavigation(start), parent) {}

AppShell::AppShell(std::function<ShellFrame()> source, ShellActions actions, ShellNavigation resumed,
                   QWidget* parent)
    : QWidget(parent), source_(std::move(source)), actions_(std::move(actions)), nav_(std::move(resumed)) {
  setObjectName("appShell");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* row = new QHBoxLayout;
  row->setSpacing(0);
  sidebar_ = new Sidebar;
  row->addWidget(sidebar_);
  auto* right = new QVBoxLayout;
  right->setSpacing(0);
  topBar_ = new TopBar;
  content_ = new QStackedWidget;
  content_->setObjectName("content");
  right->addWidget(topBar_);
  right->addWidget(content_, 1);
  row->addLayout(right, 1);
  column->addLayout(row, 1);
  footer_ = new Footer;
  column->addWidget(footer_);

  connect(sidebar_, &Sidebar::activated, this, &AppShell::open);
  connect(topBar_, &TopBar::userAction, this, [this](UserAction a) {
    if (actions_.userAction) actions_.userAction(a);
  });
  connect(topBar_, &TopBar::syncNowRequested, this, [this] {
    if (actions_.syncNow) actions_.syncNow();
  });
  auto* search = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_K), this);
  // The whole window: right after sign-in nothing in the shell has the focus yet.
  search->setContext(Qt::WindowShortcut);
  search->setAutoRepeat(true);
  connect(search, &QShortcut::activated, topBar_, &TopBar::focusSearch);

  // The footer's clock follows the time.
  clock_ = new QTimer(this);
  clock_->setInterval(1000);
  connect(clock_, &QTimer::timeout, this, [this] {
    frame_.now = source_().now;
    footer_->refresh(frame_);
  });
  clock_->start();

  refresh();
  // The first page in a turn of the loop of its own, once the window shows
  // the shell: the sign-in's turn builds the frame alone.
  atNextTimerTurn(this, [this] {
    if (content_->count() > 0) return;  // something was opened meanwhile
    showTop();
    setTitle(nav_.section());
  });
}

void AppShell::refresh() {
  frame_ = source_();
  withBranding(this, frame_.branding);
  sidebar_->refresh(frame_.branding, nav_.sidebar(frame_.permissions));
  topBar_->refresh(frame_);
  footer_->refresh(frame_);
  if (frame_.branding.shortName != titleShortName_ && !titleSection_.empty()) setTitle(titleSection_);
  if (auto* p = dynamic_cast<ShellPage*>(page())) {
    static const char refreshStep = 0;
    reloadUnlessPopupOpen(page(), [p] { p->refresh(); }, &refreshStep);
  }
}

void AppShell::setTitle(const std::string& section) {
  titleShortName_ = frame_.branding.shortName;
  titleSection_ = section;
  if (actions_.setWindowTitle) actions_.setWindowTitle(morvanta::windowTitle(titleShortName_, section));
}

void AppShell::showTop() {
  // The keyboard in the page that goes, or on a sidebar entry that the
  // navigation rebuilds, would be passed by Qt to whatever comes next in the
  // chain. It is let go here, and the new page is given it below.
  QWidget* focused = window()->focusWidget();
  if (focused && (content_->isAncestorOf(focused) || sidebar_->isAncestorOf(focused))) focused->clearFocus();
  // Modules whose screens have not arrived show their placeholder; the page
  // is built afresh for each top of the stack.
  while (content_->count() > 0) {
    QWidget* old = content_->widget(0);
    content_->removeWidget(old);
    old->deleteLater();
  }
  const ShellRoute& route = nav_.top();
  QWidget* page = nullptr;
  if (route.name.starts_with("drill:") && drillDown_) {
    page = new DrillDownPage(*drillDown_, [this] { back(); }, content_);
  } else if (actions_.screenFor) {
    // A page that reads as it is built and fails opens in its failure state.
    std::optional<std::string> broke;
    try {
      page = actions_.screenFor(route, *this);
    } catch (const std::exception& e) {
      broke = e.what();
    } catch (...) {
      broke = "An unexpected error stopped the operation.";
    }
    if (broke) {
      page = new QWidget(content_);
      showReadFailure(page, *broke);
    }
  }
  if (!page) page = new PhasePlaceholder(moduleById(route.module), content_);
  page->setObjectName(QString::fromStdString("route:" + route.name));
  content_->addWidget(page);
  // At the loop's next turn, once the page has shown and had its own say.
  QTimer::singleShot(0, page, [this] { keyboardToPage(); });
}

void AppShell::keyboardToPage() {
  // Where the page or the person put the keyboard, it stays.
  const QWidget* focused = window()->focusWidget();
  if (focused && focused->isVisible()) return;
  QWidget* shown = page();
  if (!shown || !shown->isVisible()) return;
  if (QWidget* field = firstFocusable(shown, isTypingField)) field->setFocus(Qt::OtherFocusReason);
}

void AppShell::resizeEvent(QResizeEvent* event) {
  sidebar_->setRail(event->size().width() < kShellRailBelow);
  QWidget::resizeEvent(event);
}

QWidget* AppShell::page() const { return content_->currentWidget(); }
QWidget* AppShell::pageParent() const { return content_; }

void AppShell::afterNavigation(const std::optional<std::string>& section) {
  sidebar_->refresh(frame_.branding, nav_.sidebar(frame_.permissions));
  if (!section) return;
  showTop();
  setTitle(*section);
}

void AppShell::open(ModuleId id) { afterNavigation(nav_.open(id)); }
void AppShell::openPatient(const std::string& patientId, bool replace) {
  afterNavigation(nav_.openPatient(patientId, replace));
}
void AppShell::openConsultation(const std::string& visitId) { afterNavigation(nav_.openConsultation(visitId)); }
void AppShell::openBilling(const std::optional<std::string>& patientId) {
  afterNavigation(nav_.openBilling(patientId));
}
void AppShell::openBillingPage(BillingPage page) { afterNavigation(nav_.openBillingPage(page)); }
void AppShell::openWardChart(const std::string& admissionId) {
  openAbove({"ward-chart:" + admissionId, ModuleId::wards, admissionId});
}
void AppShell::openPregnancy(const std::string& pregnancyId) {
  openAbove({"pregnancy:" + pregnancyId, ModuleId::maternity, pregnancyId});
}
void AppShell::openImmunisationCard(const std::string& patientId) {
  afterNavigation(nav_.openImmunisationCard(patientId));
}
void AppShell::openAbove(ShellRoute route) { afterNavigation(nav_.openAbove(std::move(route))); }
void AppShell::openAbove(ShellRoute route, int tabBelow) {
  nav_.keepTab(tabBelow);
  openAbove(std::move(route));
}
void AppShell::bookFor(const std::string& patientId) { afterNavigation(nav_.bookFor(patientId)); }
void AppShell::openLab(LabTab tab) { afterNavigation(nav_.openLab(tab)); }
void AppShell::openRadiology() { afterNavigation(nav_.openRadiology()); }

bool AppShell::back() {
  if (!nav_.back()) return false;
  showTop();
  return true;
}

void AppShell::drill(const std::string& id) {
  const DrillTarget target = drillTargetFor(id, frame_.permissions);
  switch (target.kind) {
    case DrillTarget::Kind::openLab:
      openLab(target.labTab);
      return;
    case DrillTarget::Kind::openRegisters:
      afterNavigation(nav_.openRegisters(RegistersTab::idsr));
      return;
    case DrillTarget::Kind::openWards:
      open(ModuleId::wards);
      return;
    case DrillTarget::Kind::openMaternity:
      // The alarms come from the labours: their tab.
      afterNavigation(nav_.openMaternity(MaternityTab::labour));
      return;
    case DrillTarget::Kind::openRadiology:
      openRadiology();
      return;
    case DrillTarget::Kind::drillPage:
      break;
  }
  if (!actions_.drill) return;
  try {
    drillDown_ = actions_.drill(id);
  } catch (const std::exception& e) {
    qWarning("morvanta: the drill-down of %s could not be read: %s", id.c_str(), e.what());
    return;
  }
  nav_.openDrill(id);
  showTop();
}

void AppShell::showDrill(const DrillDown& drill) {
  drillDown_ = drill;
  nav_.openDrill(drill.title);
  showTop();
}

}  // namespace morvanta::shell
