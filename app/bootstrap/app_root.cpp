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

#include "features/billing/billing_wiring.h"
#include "features/consulting/consultation_ports.h"
#include "features/consulting/consulting_wiring.h"
#include "features/dashboard/dashboard_wiring.h"
#include "features/finance/finance_wiring.h"
#include "features/enrolment/enrolment_screens.h"
#include "features/equipment/equipment_wiring.h"
#include "features/hmo/hmo_wiring.h"
#include "features/reports/reports_wiring.h"
#include "features/feedback/engine_feedback_model.h"
#include "features/feedback/feedback_wiring.h"
#include "features/incidents/engine_incidents_model.h"
#include "features/incidents/incidents_wiring.h"
#include "features/staff/engine_staff_model.h"
#include "features/staff/staff_wiring.h"
#include "features/lab/engine_lab_model.h"
#include "features/lab/lab_wiring.h"
#include "features/lock/lock_screen.h"
#include "features/patients/engine_patients_model.h"
#include "features/patients/patient_search_box.h"
#include "features/patients/patients_wiring.h"
#include "features/immunisation/engine_immunisation_model.h"
#include "features/immunisation/immunisation_wiring.h"
#include "features/maternity/engine_maternity_model.h"
#include "features/maternity/maternity_wiring.h"
#include "features/messages/messages_wiring.h"
#include "features/messages/engine_messages_model.h"
#include "features/pharmacy/engine_pharmacy_model.h"
#include "features/pharmacy/pharmacy_wiring.h"
#include "features/printing/engine_printing_model.h"
#include "features/printing/printing_wiring.h"
#include "features/printing/queue_printing.h"
#include "features/radiology/engine_radiology_model.h"
#include "features/radiology/radiology_wiring.h"
#include "features/reception/engine_reception_model.h"
#include "features/reception/reception_wiring.h"
#include "features/registers/registers_wiring.h"
#include "features/shell/app_shell.h"
#include "features/shell/top_bar.h"
#include "features/system/system_wiring.h"
#include "features/update/software_update_dialog.h"
#include "features/theatre/engine_theatre_model.h"
#include "features/theatre/theatre_wiring.h"
#include "features/wards/engine_wards_model.h"
#include "features/wards/wards_wiring.h"
#include "support/diagnostics.h"
#include "theming/theme.h"
#include "widgets/form_dialog.h"
#include "widgets/guarded_call.h"
#include "widgets/kit.h"

namespace morvanta {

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
  progress->setRange(0, 0);
  progress->setTextVisible(false);
  progress->setFixedWidth(160);
  column->addStretch(1);
  column->addWidget(progress, 0, Qt::AlignCenter);
  column->addStretch(1);
  return page;
}

AppRoot::AppRoot(EngineHost& host, EngineLoop& loop, RootOptions options, QWidget* parent)
    : QWidget(parent),
      host_(host),
      loop_(loop),
      model_(std::make_unique<EngineShellModel>(host, options.setTitle)),
      options_(std::move(options)) {
  setObjectName("appRoot");
  if (!options_.syncNow) {
    options_.syncNow = [&host] { return EngineShellModel::syncNow(host); };
  }
  wireAreas();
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
  rebuild();
}

AppRoot::~AppRoot() {
  timer_.stop();
  qApp->removeEventFilter(this);
  // The screens hold the models: they go first.
  delete current_.data();
  LockDrafts::forgetAll();
}

void AppRoot::wireAreas() {
  // Each area builds its models and registers its screens; the order is the
  // order the models are made in.
  areas_ = std::make_unique<AppAreas>(host_, loop_, *model_, options_.syncNow);
  const WindowParts& parts = areas_->parts();
  reports_ = wireReports(parts);
  wireDashboard(parts, screens_, reports_->model());
  consulting_ = wireConsulting(parts, screens_,
                               {[this]() -> EngineReceptionModel& { return reception(); }, [this] { return results(); },
                                [this]() -> PrintingModel* { return &printing(); }});
  patients_ = wirePatients(parts, screens_,
                           {[this]() -> EngineReceptionModel& { return reception(); },
                            [this]() -> EngineBillingModel& { return billing(); },
                            [this] {
                              return ProfileModels{consulting(), &printing(),     &lab(),          &radiology(),
                                                   &wards(),     &maternity(),    &immunisation(), &messages()};
                            }});
  printing_ = wirePrinting(parts);
  wireReportsScreen(parts, screens_, reports_->model(), &printing_->model());
  system_ = wireSystem(parts, screens_, options_.syncNow, &printing_->model());
  billing_ = wireBilling(parts, screens_, &printing_->model(), [this] { return wards().handlesMoney(); });
  hmo_ = wireHmo(parts, screens_);
  reception_ = wireReception(parts, screens_, {unpaidVisits(), &printing_->queue()});
  lab_ = wireLab(parts, screens_, &printing_->model());
  radiology_ = wireRadiology(parts, screens_, &printing_->model());
  pharmacy_ = wirePharmacy(parts, screens_);
  wards_ = wireWards(parts, screens_, &printing_->model(), &consulting());
  maternity_ = wireMaternity(parts, screens_);
  theatre_ = wireTheatre(parts, screens_, &printing_->model());
  finance_ = wireFinance(parts, screens_, billing_->model());
  feedback_ = wireFeedback(parts, screens_);
  incidents_ = wireIncidents(parts, screens_);
  equipment_ = wireEquipment(parts, screens_);
  areas_->addScreens(screens_);
  registers_ = wireRegisters(parts, screens_, &printing_->model());
  staff_ = wireStaff(parts, screens_);
  immunisation_ = wireImmunisation(parts, screens_);
  messages_ = wireMessages(parts);
}

UnpaidVisits AppRoot::unpaidVisits() {
  return [this](const std::vector<std::string>& visitIds) {
    BillingService* billing = host_.services().billing.get();
    return billing ? billing->unpaidVisits(visitIds) : std::set<std::string>{};
  };
}

EngineConsultingModel& AppRoot::consulting() { return consulting_->model(); }
EnginePatientsModel& AppRoot::patients() { return patients_->model(); }
EnginePrintingModel& AppRoot::printing() { return printing_->model(); }
EngineBillingModel& AppRoot::billing() { return billing_->model(); }
EngineReceptionModel& AppRoot::reception() { return reception_->model(); }
EngineLabModel& AppRoot::lab() { return lab_->model(); }
EngineRadiologyModel& AppRoot::radiology() { return radiology_->model(); }
EnginePharmacyModel& AppRoot::pharmacy() { return pharmacy_->model(); }
EngineWardsModel& AppRoot::wards() { return wards_->model(); }
EngineTheatreModel& AppRoot::theatre() { return theatre_->model(); }
EngineFeedbackModel& AppRoot::feedback() { return feedback_->model(); }
EngineIncidentsModel& AppRoot::incidents() { return incidents_->model(); }
EngineStaffModel& AppRoot::staff() { return staff_->model(); }

EngineMaternityModel& AppRoot::maternity() { return maternity_->model(); }
EngineImmunisationModel& AppRoot::immunisation() { return immunisation_->model(); }
EngineMessagesModel& AppRoot::messages() { return messages_->model(); }

ResultSource* AppRoot::results() {
  if (!results_) {
    results_ = std::make_unique<ResultSourcesByKind>();
    results_->add("lab", &lab_->results());
    results_->add("imaging", &radiology_->results());
  }
  return results_.get();
}

AppShell* AppRoot::shell() const { return qobject_cast<AppShell*>(current_.data()); }

void AppRoot::rebuild() {
  RootInputs in;
  if (host_.snapshot()) in.snapshotState = host_.snapshot()->state;
  in.databaseOpen = host_.isOpen();
  const std::optional<Session> session = host_.session();
  in.sessionOpen = host_.services().auth && session.has_value();
  in.lockRequested = host_.lockRequested();
  in.anonymousReporting = anonymousReporting_;
  in.attendancePoint = attendancePoint_;
  const RootScreen screen = selectRootScreen(in);
  const std::string key = keyOf(screen, session);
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
      LockDrafts::leave();
    }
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
  screen_ = screen;
  key_ = key;
  if (current_) {
    layout_->removeWidget(current_);
    current_->hide();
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
      return;
    }
    QWidget::keyPressEvent(event);
  }

 private:
  std::function<void()> back_;
};

}  // namespace

QWidget* AppRoot::pageFor(const QString& title, const QString& line, std::function<void()> back) {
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

LoginInputs AppRoot::loginInputs() {
  LoginInputs in;
  in.notice = host_.signInNotice();
  in.onAttempt = [this] { host_.clearSignInNotice(); };
  if (host_.services().auth) in.backToLock = [this] { host_.showLock(); };
  // Offered only where the portal lists this machine as an attendance point.
  if (staff().isAttendancePoint()) in.attendance = actions_.enterAttendancePoint;
  in.anonymous = actions_.enterAnonymousReporting;
  in.sync = options_.syncNow;
  in.setTitle = [this](const std::string& title) { model_->setWindowTitle(title); };
  in.signIn = [this](std::string email, std::string password) {
    return model_->signIn(std::move(email), std::move(password));
  };
  return in;
}

QWidget* AppRoot::build(RootScreen screen) {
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
      leftAtLock_.reset();
      if (session) LockDrafts::openFor(session->userId());
      auto* shell = new AppShell([this] { return model_->frame(); }, std::move(actions), std::move(start));
      new PatientSearchBox(patients(), shell->topBar()->searchField(),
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
      return incidents_->anonymousKiosk(feedback(), actions_.exitKiosk);
    case RootScreen::attendancePoint:
      if (QWidget* w = supplied(options_.screens.attendancePoint)) return w;
      return staff_->attendanceKiosk(actions_.exitKiosk, host_.branding().name);
    case RootScreen::signIn:
      break;
  }
  return new LoginScreen(*model_, loop_, loginInputs());
}

void AppRoot::tick() {
  host_.tickIdle();
  const std::optional<long> step = schedule_.tick();
  if (!step) return;
  // The step may outlive the root (it awaits the network): it holds the host
  // and copies of what it runs, and reports back only while the root lives.
  QPointer<AppRoot> self(this);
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

Task<void> AppRoot::background(EngineHost& host, long step, std::function<Task<void>()> syncNow,
                               std::function<Task<void>()> checkForUpdate) {
  const std::optional<EnrolmentSnapshot> snapshot = host.snapshot();
  const BackgroundPlan plan = planBackground(snapshot ? std::optional(snapshot->state) : std::nullopt, step,
                                             snapshot ? snapshot->leaseExpiry : std::nullopt,
                                             host.clock().deviceNow());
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
