/*
 * Turns the host's state into the one top-level widget on show and swaps that widget when the
 * state asks for another. Construction, a model change or a kiosk action leads to rebuild(), which
 * gathers the inputs, lets selectRootScreen() choose, and compares the resulting key with the
 * current one: an equal key updates the page in place, a different one has build() make a new
 * page. Separately, the timer feeds tick(), which now and then spawns background() on the engine
 * loop. An application-wide event filter passes activity in the shell back to the host.
 */
#include "bootstrap/app_root.h"

#include "bootstrap/app_areas.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QKeyEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "features/enrolment/enrolment_screens.h"
#include "features/lock/lock_screen.h"
#include "features/patients/engine_patients_model.h"
#include "features/patients/patient_search_box.h"
#include "features/patients/patients_wiring.h"
#include "features/shell/app_shell.h"
#include "features/shell/top_bar.h"
#include "features/update/software_update_dialog.h"
#include "support/diagnostics.h"
#include "theming/theme.h"
#include "widgets/form_dialog.h"
#include "widgets/guarded_call.h"
#include "widgets/kit.h"

namespace morvanta {

// The user id is part of the shell's key, so when member "u1" gives way to "u2" the key changes
// from "shell:u1" to "shell:u2" and rebuild() makes a fresh shell instead of refreshing the first
// member's.
std::string keyOf(RootScreen screen, const std::optional<Session>& session) {
  switch (screen) {
    case RootScreen::loading:
      return "loading";
    case RootScreen::enrolment:
      return "enrolment";
    case RootScreen::shell:
      return "shell:" + (session ? session->userId() : std::string());
    case RootScreen::lock:
      return "lock";
    case RootScreen::anonymousReporting:
      return "anonymous";
    case RootScreen::attendancePoint:
      return "attendance";
    case RootScreen::signIn:
      break;
  }
  return "login";
}

QWidget* loadingPage() {
  auto* page = new QWidget;
  auto* column = new QVBoxLayout(page);
  auto* progress = new QProgressBar;
  progress->setObjectName("root.progress");
  // An equal minimum and maximum make Qt show a busy indicator without a percentage.
  progress->setRange(0, 0);
  progress->setTextVisible(false);
  progress->setFixedWidth(160);
  column->addStretch(1);
  column->addWidget(progress, 0, Qt::AlignCenter);
  column->addStretch(1);
  return page;
}

// model_ is declared before options_, so it is initialised from options.setTitle before the
// parameter is moved from; reordering the two members would hand the model an emptied setter.
AppRoot::AppRoot(EngineHost& host, EngineLoop& loop, RootOptions options, QWidget* parent)
    : QWidget(parent),
      host_(host),
      loop_(loop),
      model_(std::make_unique<EngineShellModel>(host, options.setTitle)),
      options_(std::move(options)) {
  setObjectName("appRoot");
  if (!options_.syncNow) {
    // Captures the host and not the root, because a background step that runs this may still be
    // going when the root is gone.
    options_.syncNow = [&host] { return EngineShellModel::syncNow(host); };
  }
  // The areas' models are made in the list's order; their screens registered.
  areas_ = std::make_unique<AppAreas>(host_, loop_, *model_, options_.syncNow);
  // Has to come before the rebuild() at the end of the constructor: a shell built there finds its
  // pages through screens_.
  areas_->addScreens(screens_);
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  applyTheme(this);

  actions_.enterAnonymousReporting = [this] {
    anonymousReporting_ = true;
    rebuild();
  };
  actions_.enterAttendancePoint = [this] {
    attendancePoint_ = true;
    rebuild();
  };
  // One action serves both kiosks, so both flags are cleared; the next screen is then sign-in,
  // unless the host's state ranks another one higher.
  actions_.exitKiosk = [this] {
    anonymousReporting_ = false;
    attendancePoint_ = false;
    rebuild();
  };

  connect(model_.get(), &EngineShellModel::changed, this, guardedSlot(this, [this] { rebuild(); }));
  timer_.setInterval(1000);
  connect(&timer_, &QTimer::timeout, this, guardedSlot(this, [this] { tick(); }));
  timer_.start();
  qApp->installEventFilter(this);
  // key_ is still empty here, so this first call cannot take the refresh path and does build a
  // screen.
  rebuild();
}

// The timer and the filter are stopped first, so that neither calls into the root during teardown.
// The page is deleted by hand because it is a child widget: left to the QWidget destructor, it
// would go only after the members, and so after the models it uses.
AppRoot::~AppRoot() {
  timer_.stop();
  qApp->removeEventFilter(this);
  // The screens hold the models: they go first.
  delete current_.data();
  LockDrafts::forgetAll();
}

// Null while any screen other than the shell is on show, so callers have to test it.
AppShell* AppRoot::shell() const { return qobject_cast<AppShell*>(current_.data()); }

void AppRoot::rebuild() {
  RootInputs in;
  // Without a snapshot the field stays empty, which selectRootScreen() reads as loading.
  if (host_.snapshot()) in.snapshotState = host_.snapshot()->state;
  in.databaseOpen = host_.isOpen();
  const std::optional<Session> session = host_.session();
  in.sessionOpen = host_.services().auth && session.has_value();
  in.lockRequested = host_.lockRequested();
  in.anonymousReporting = anonymousReporting_;
  in.attendancePoint = attendancePoint_;
  const RootScreen screen = selectRootScreen(in);
  const std::string key = keyOf(screen, session);
  // Same screen and same member: the widget is kept and only its data is renewed. current_ is
  // tested too because the QPointer turns null if the widget was deleted elsewhere, and then the
  // page must be built again under the same key.
  if (key == key_ && current_) {
    if (AppShell* s = shell()) s->refresh();
    if (auto* login = qobject_cast<LoginScreen*>(current_.data())) login->setInputs(loginInputs());
    return;
  }
  // Leaving the shell, for the lock or a sign-out: its dialogs go with it,
  // and at the lock what was typed in them is kept for the member.
  if (screen_ == RootScreen::shell) {
    if (screen == RootScreen::lock) {
      LockDrafts::lock();
    } else {
      // Any departure other than the lock comes here, including one member's shell giving way
      // directly to another's.
      LockDrafts::leave();
    }
    // The member is read from the old key, since the host's session may already be closed or
    // belong to someone else: "shell:u7" gives "u7".
    const std::string member = key_.substr(key_.find(':') + 1);
    if (AppShell* left = shell(); left && screen == RootScreen::lock) {
      leftAtLock_.emplace(member, left->navigation().stack());
    } else {
      leftAtLock_.reset();
    }
  }
  // Just approved and opened: the first sync brings the staff to sign in
  // with, without waiting for the background step or a press of Sync now.
  if (screen_ == RootScreen::enrolment && in.databaseOpen && options_.syncNow) loop_.spawn(options_.syncNow());
  // Updated only now, as the steps above still need the screen and key being left.
  screen_ = screen;
  key_ = key;
  if (current_) {
    layout_->removeWidget(current_);
    current_->hide();
    // Deletion is deferred because rebuild() can run from a callback of this very widget, such as
    // a kiosk page's Back button, which must still exist when the call returns.
    current_->deleteLater();
  }
  current_ = build(screen);
  current_->setObjectName(QString::fromStdString("root:" + key));
  layout_->addWidget(current_);
  current_->show();
  if (diagnosticsOn()) qInfo("morvanta: root screen %s", key.c_str());
  emit screenChanged(QString::fromStdString(key));
}

namespace {

// Escape, wherever the focus is on the page, runs its back action.
class PageWithBack final : public QWidget {
 public:
  explicit PageWithBack(std::function<void()> back) : back_(std::move(back)) {}

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Escape && back_) {
      back_();
      // Returning without the base call leaves the event accepted, so Escape does not travel on to
      // the parent widget.
      return;
    }
    QWidget::keyPressEvent(event);
  }

 private:
  std::function<void()> back_;
};

}  // namespace

QWidget* AppRoot::pageFor(const QString& title, const QString& line, std::function<void()> back) {
  // The action is copied, not moved, because the button below needs it as well.
  QWidget* page = back ? new PageWithBack(back) : new QWidget;
  auto* column = new QVBoxLayout(page);
  column->addStretch(1);
  auto* heading = new QLabel(title);
  heading->setObjectName("root.title");
  setTextStyle(heading, "headline");
  heading->setAlignment(Qt::AlignCenter);
  column->addWidget(heading);
  auto* text = new QLabel(line);
  text->setObjectName("root.text");
  // Keeps Qt from rendering a line that happens to look like markup as rich text.
  text->setTextFormat(Qt::PlainText);
  text->setWordWrap(true);
  text->setAlignment(Qt::AlignCenter);
  column->addWidget(text);
  if (back) {
    auto* button = new QPushButton("Back");
    button->setObjectName("root.back");
    connect(button, &QPushButton::clicked, page, back);
    column->addSpacing(16);
    column->addWidget(button, 0, Qt::AlignCenter);
    // The keys reach the page through the button.
    QTimer::singleShot(0, button, [button] { button->setFocus(); });
  }
  column->addStretch(1);
  return page;
}

QWidget* AppRoot::kiosk(std::string_view name, const QString& title) {
  if (QWidget* k = areas_->kiosk(name, actions_.exitKiosk)) return k;
  // The fallback page still carries exitKiosk, so a device without the kiosk has a way back.
  return pageFor(title, "This device has no such kiosk.", actions_.exitKiosk);
}

// Called when the sign-in screen is built and again on each rebuild() that keeps it, so the notice
// and the offered kiosks follow the host. Actions that are not available now are left empty.
LoginInputs AppRoot::loginInputs() {
  LoginInputs in;
  in.notice = host_.signInNotice();
  in.onAttempt = [this] { host_.clearSignInNotice(); };
  if (host_.services().auth) in.backToLock = [this] { host_.showLock(); };
  // Offered only where the portal lists this machine as an attendance point.
  if (areas_->offersKiosk(kAttendanceKiosk)) in.attendance = actions_.enterAttendancePoint;
  if (areas_->offersKiosk(kAnonymousKiosk)) in.anonymous = actions_.enterAnonymousReporting;
  in.sync = options_.syncNow;
  in.setTitle = [this](const std::string& title) { model_->setWindowTitle(title); };
  in.signIn = [this](std::string email, std::string password) {
    return model_->signIn(std::move(email), std::move(password));
  };
  return in;
}

// Only constructs the page; naming it, placing it in the layout and showing it are left to
// rebuild().
QWidget* AppRoot::build(RootScreen screen) {
  // A missing builder and one that returns null end alike: the caller goes on to the kiosk from
  // the areas.
  auto supplied = [&](const RootScreenBuilders::Builder& builder) -> QWidget* {
    return builder ? builder(*model_, actions_) : nullptr;
  };
  switch (screen) {
    case RootScreen::loading:
      return loadingPage();
    case RootScreen::enrolment:
      return new EnrolmentFlow(*model_, loop_);
    case RootScreen::shell: {
      ShellActions actions;
      actions.userAction = [this](UserAction a) {
        // Update opens a dialog over the page on show at that moment; the other actions go to the
        // model.
        if (a == UserAction::update) {
          showSoftwareUpdate(current_, *model_, loop_);
          return;
        }
        model_->perform(a);
      };
      actions.setWindowTitle = [this](const std::string& title) { model_->setWindowTitle(title); };
      if (options_.syncNow) {
        actions.syncNow = [this] { loop_.spawn(options_.syncNow()); };
      }
      actions.screenFor = [this](const ShellRoute& route, AppShell& shell) -> QWidget* {
        return screens_.screenFor(route, shell);
      };
      actions.drill = [this](const std::string& id) { return model_->drill(id); };
      // The member who locked comes back to the page they left; anyone
      // else starts on the dashboard.
      ShellNavigation start(ModuleId::dashboard);
      const std::optional<Session> session = host_.session();
      if (leftAtLock_ && session && session->userId() == leftAtLock_->first) {
        start = ShellNavigation(std::move(leftAtLock_->second));
      }
      // Cleared whoever opened the shell, so the remembered pages serve one return at most and do
      // not wait for a later sign-in.
      leftAtLock_.reset();
      if (session) LockDrafts::openFor(session->userId());
      // Built inside the window, so that its pages take the window's style as they are made
      // rather than all again when the shell is put in.
      auto* shell = new AppShell([this] { return model_->frame(); }, std::move(actions), std::move(start), this);
      new PatientSearchBox(areas_->get<PatientsArea>().model(), shell->topBar()->searchField(),
                           [shell](const std::string& id) { shell->openPatient(id); }, shell);
      return shell;
    }
    case RootScreen::lock: {
      LockInputs in;
      in.someoneElse = [this] { host_.showLogin(); };
      in.setTitle = [this](const std::string& title) { model_->setWindowTitle(title); };
      in.unlock = [this](std::string pin, std::string userId) {
        return model_->unlock(std::move(pin), std::move(userId));
      };
      return new LockScreen(*model_, loop_, std::move(in));
    }
    case RootScreen::anonymousReporting:
      if (QWidget* w = supplied(options_.screens.anonymousReporting)) return w;
      return kiosk(kAnonymousKiosk, "Anonymous reporting");
    case RootScreen::attendancePoint:
      if (QWidget* w = supplied(options_.screens.attendancePoint)) return w;
      return kiosk(kAttendanceKiosk, "Attendance point");
    case RootScreen::signIn:
      break;
  }
  return new LoginScreen(*model_, loop_, loginInputs());
}

void AppRoot::tick() {
  // Comes before the early return, so it runs on every tick, also while a background step is under
  // way.
  host_.tickIdle();
  const std::optional<long> step = schedule_.tick();
  if (!step) return;
  // The step may outlive the root (it awaits the network): it holds the host
  // and copies of what it runs, and reports back only while the root lives.
  QPointer<AppRoot> self(this);
  // Both callbacks must reach stepEnded(): until it is called the schedule hands out no further
  // step, so a failure that skipped it would end the periodic work for good.
  loop_.spawn(
      background(host_, *step, options_.syncNow, options_.checkForUpdate),
      [self] {
        if (self) self->schedule_.stepEnded();
      },
      [self](const std::string& failure) {
        if (self) self->schedule_.stepEnded();
        qWarning("morvanta: background step failed: %s", failure.c_str());
      });
}

// Static, with the functions taken by value, so that the coroutine owns them and never touches the
// root. The host is held by reference and must outlive the step.
Task<void> AppRoot::background(EngineHost& host, long step, std::function<Task<void>()> syncNow,
                               std::function<Task<void>()> checkForUpdate) {
  // The plan is made once, before the first co_await; a state change during the step takes effect
  // in the next one.
  const std::optional<EnrolmentSnapshot> snapshot = host.snapshot();
  const BackgroundPlan plan = planBackground(snapshot ? std::optional(snapshot->state) : std::nullopt, step,
                                             snapshot ? snapshot->leaseExpiry : std::nullopt,
                                             host.clock().deviceNow());
  // The operations run one after another. One that throws ends the step and skips those after it,
  // and tick()'s failure callback logs the error.
  if (plan.enrolmentTick) co_await host.tick();
  if (plan.syncNow && syncNow) co_await syncNow();
  if (plan.poll) co_await host.poll();
  if (plan.checkForUpdate && checkForUpdate) co_await checkForUpdate();
  if (plan.renew) co_await host.renew();
}

bool AppRoot::eventFilter(QObject* watched, QEvent* event) {
  // Activity inside the shell keeps the idle lock from firing; nothing is
  // consumed. The shell's dialogs, menus and drop-down lists are windows of
  // their own, and the work typed in them counts as the shell's.
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::Wheel:
      if (AppShell* s = shell(); s && watched->isWidgetType()) {
        // Object parents lead across window borders, so a dialog counts when the shell is among
        // its ancestors, and a window parented elsewhere does not.
        for (QObject* o = watched; o; o = o->parent()) {
          if (o == s) {
            host_.touch();
            break;
          }
        }
      }
      break;
    default:
      break;
  }
  return false;
}

}  // namespace morvanta
