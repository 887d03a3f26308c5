#include "features/shell/engine_shell_model.h"

#include "clock/clock.h"
#include "db/engine_database.h"
#include "navigation/shell_modules.h"
#include "shell/system_lines.h"
#include "visits/visit_service.h"
#include "widgets/guarded_call.h"

namespace morvanta::inline shell {

EngineShellModel::EngineShellModel(EngineHost& host, TitleSetter setTitle, QObject* parent)
    : QObject(parent), host_(host), setTitle_(std::move(setTitle)), changes_(host, this, [this] { emit changed(); }) {}

EngineShellModel::~EngineShellModel() = default;

Task<AuthResult> EngineShellModel::signIn(std::string email, std::string password) {
  EngineLocalAuth* auth = host_.services().auth.get();
  if (!auth) co_return AuthResult{std::nullopt, AuthFailure::noCredentials, kClosedMessage, std::nullopt, std::nullopt, {}};
  co_return co_await auth->signIn(std::move(email), std::move(password));
}

Task<AuthResult> EngineShellModel::unlock(std::string pin, std::string userId) {
  EngineLocalAuth* auth = host_.services().auth.get();
  if (!auth) co_return AuthResult{std::nullopt, AuthFailure::noCredentials, kClosedMessage, std::nullopt, std::nullopt, {}};
  co_return co_await auth->unlock(std::move(pin), std::move(userId));
}

Task<void> EngineShellModel::syncNow(EngineHost& host) {
  // The outcome is the host's to keep and show; the caller only waits.
  co_await host.syncNow();
}

void EngineShellModel::setWindowTitle(const std::string& title) {
  if (lastTitle_ == title) return;
  lastTitle_ = title;
  if (!setTitle_) return;
  try {
    setTitle_(QString::fromStdString(title));
  } catch (...) {
    // A window manager that fails leaves the remembered title in place.
  }
}

SyncState EngineShellModel::sync() { return syncStateOf(host_); }

UpdateStatus EngineShellModel::updates() const {
  HostUpdateState state;
  state.phase = host_.updatePhase();
  state.lastCheck = host_.lastUpdateCheck();
  state.lastCheckAt = host_.lastUpdateCheckAt();
  state.progress = host_.updateProgress();
  state.message = host_.updateMessage();
  return updateStatusOf(state);
}

void EngineShellModel::refreshLater(bool& queued, std::function<bool()> refresh) {
  if (queued) return;
  queued = true;
  QMetaObject::invokeMethod(
      this,
      [this, &queued, refresh = std::move(refresh)] {
        queued = false;
        if (refresh()) emit changed();
      },
      Qt::QueuedConnection);
}

DashboardData EngineShellModel::dashboard() {
  // The dispensed, laboratory, wards and labour refreshes run after this
  // call, on the same thread; what they find shows on the next call, which
  // their changed() asks for.
  if (host_.services().pharmacy) {
    refreshLater(dispensedQueued_, [this] {
      PharmacyService* pharmacy = host_.services().pharmacy.get();
      if (pharmacy == nullptr) return false;
      // A count that cannot be read keeps the last one; the next call asks again.
      const std::optional<std::int64_t> read = guardedNow(nullptr, [pharmacy] {
        const std::string today = pharmacy->localDay();
        return static_cast<std::int64_t>(pharmacy->dispensingHistory(today, today).size());
      });
      if (!read || dispensedToday_ == *read) return false;
      dispensedToday_ = *read;
      return true;
    });
  }
  if (host_.services().lab) {
    refreshLater(labQueued_, [this] {
      LabService* lab = host_.services().lab.get();
      const EngineServices& services = host_.services();
      return lab != nullptr && lab_.refresh(*lab, services.radiology.get(), services.registers.get());
    });
  }
  if (host_.services().wards) {
    refreshLater(wardsQueued_, [this] {
      WardService* wards = host_.services().wards.get();
      return wards != nullptr && wards_.refresh(*wards);
    });
  }
  if (host_.services().maternity) {
    refreshLater(maternityQueued_, [this] {
      MaternityService* maternity = host_.services().maternity.get();
      return maternity != nullptr && maternity_.refresh(*maternity);
    });
  }
  DashboardCounts counts;
  counts.releasedToday = lab_.releasedToday;
  counts.labAlerts = lab_.alerts;
  counts.imagingAlerts = lab_.imagingAlerts;
  counts.idsrTasks = lab_.idsrTasks;
  counts.dispensedToday = dispensedToday_;
  counts.openAdmissions = wards_.openAdmissions;
  counts.overdueAdmissions = wards_.overdue;
  counts.labourAlarms = maternity_.alarms;
  return dashboardData(dashboardStateOf(host_), counts);
}

std::optional<DayFigures> EngineShellModel::dayFigures() {
  VisitService* visits = host_.services().visits.get();
  EngineDatabase* db = host_.services().database.get();
  if (visits == nullptr || db == nullptr) return std::nullopt;
  try {
    const std::string start = visits->startOfLocalDay(host_.clock().correctedNow());
    return dayFiguresOf(*db, start, formatTime(parseTime(start) + std::chrono::hours(24)));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::string EngineShellModel::greeting() const {
  const std::optional<Session> session = host_.session();
  return greetingFor(host_.clock().correctedNow(), facilityUtcOffsetMinutes(host_.settings()),
                     session ? session->displayName() : std::string());
}

ShellFrame EngineShellModel::frame() {
  ShellFrame f;
  f.branding = host_.branding();
  f.session = host_.session();
  f.permissions = host_.permissions();
  f.sync = syncViewOf(sync());
  f.updates = updates();
  f.now = host_.clock().correctedNow();
  return f;
}

void EngineShellModel::perform(UserAction action) {
  switch (action) {
    case UserAction::switchUser:
      switchUser();
      break;
    case UserAction::lock:
      lock();
      break;
    case UserAction::signOut:
      signOut();
      break;
    case UserAction::update:
      // The software-update dialog is the update chip's; the menu entry
      // opens it where that dialog is given to the shell.
      break;
  }
}

}  // namespace morvanta::shell
