#include "engine_window.h"

#include <QEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLibrary>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdlib>
#include <iostream>


namespace morvanta::runner {

std::filesystem::path executableFolder() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return exe.parent_path();
}

const std::vector<std::string>& platformServiceNames() {
  static const std::vector<std::string> names{"camera", "secure_storage", "screen_info", "sqlcipher",
                                              "window_manager"};
  return names;
}

std::filesystem::path secureStoreFolder() {
  std::filesystem::path base;
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && std::filesystem::path(config).is_absolute()) {
    base = config;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::filesystem::path(home) / ".config";
  } else {
    return {};
  }
  return base / "morvanta" / "secure-store";
}

namespace {

// The video devices the kernel offers; the app's camera reads from these.
QStringList videoDevices() {
  QStringList devices;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/dev", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("video")) devices << QString::fromStdString(entry.path().string());
  }
  devices.sort();
  return devices;
}

}  // namespace

void EngineWindow::registerPlatformServices() {
  services_.clear();
  for (const std::string& name : platformServiceNames()) {
    QObject* object = nullptr;
    if (name == "screen_info") {
      object = screen();
    } else if (name == "window_manager") {
      object = this;
    } else {
      object = new QObject(this);
      object->setObjectName(QString::fromStdString(name));
      if (name == "camera") object->setProperty("devices", videoDevices());
      if (name == "secure_storage") object->setProperty("folder", QString::fromStdString(secureStoreFolder().string()));
      // The app is linked against it by its file name.
      if (name == "sqlcipher") object->setProperty("library", QStringLiteral("libsqlcipher.so.1"));
    }
    services_.push_back({name, object});
  }
}

EngineWindow::EngineWindow(std::filesystem::path appLibrary, std::vector<std::string> arguments)
    : appLibrary_(std::move(appLibrary)), arguments_(std::move(arguments)) {
}

EngineWindow::~EngineWindow() {
  // The view owns the engine: it goes first, while the library's code is still
  // loaded (the library is never unloaded).
  delete view_.data();
}

bool EngineWindow::createAt(const QString& title, WindowGeometry logical) {
  setWindowTitle(title);
  QScreen* screen = QGuiApplication::screenAt(QPoint(logical.x, logical.y));
  if (!screen) screen = QGuiApplication::primaryScreen();
  double dpi = screen ? screen->logicalDotsPerInch() : 96.0;
  WindowGeometry g = scaledGeometry(logical, dpi);
  setGeometry(g.x, g.y, g.width, g.height);

  RunAppFunction run = nullptr;
  if (!appLibrary_.empty()) {
    QLibrary library(QString::fromStdString(appLibrary_.string()));
    run = reinterpret_cast<RunAppFunction>(library.resolve("runApp"));
  }
  registerPlatformServices();
  AppLaunch launch{this, arguments_, services_};
  QWidget* view = run ? run(&launch) : nullptr;
  if (!view) {
    std::cerr << "Failed to create view controller." << std::endl;
    return false;
  }
  view_ = view;
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(view);
  view->setFocus();
  return true;
}

void EngineWindow::showWhenPainted() {
  // A hidden widget never paints; the view is asked for a first frame off
  // screen, and the window shows once that frame exists.
  if (!view_) return;
  showPending_ = true;
  view_->installEventFilter(this);
  QTimer::singleShot(0, this, [this] {
    if (!showPending_ || !view_) return;
    view_->ensurePolished();
    view_->grab();
    if (showPending_) {
      showPending_ = false;
      showNormal();
    }
  });
}

bool EngineWindow::eventFilter(QObject* watched, QEvent* e) {
  if (watched == view_ && e->type() == QEvent::Paint && showPending_) {
    showPending_ = false;
    QTimer::singleShot(0, this, [this] { showNormal(); });
  }
  return QWidget::eventFilter(watched, e);
}

void EngineWindow::raiseToFront() {
  if (isMinimized()) {
    showNormal();
  } else if (!isVisible()) {
    show();
  }
  raise();
  activateWindow();
}

bool EngineWindow::event(QEvent* e) {
  // Activated, the window gives the view the keyboard. A field of the view
  // that held it keeps it: Qt hands it back once the window is active, and
  // taking it to the view would send the next keys typed nowhere.
  if (e->type() == QEvent::WindowActivate && view_) {
    QWidget* focused = focusWidget();
    if (!focused || !(focused == view_ || view_->isAncestorOf(focused))) view_->setFocus();
  }
  return QWidget::event(e);
}

}  // namespace morvanta::runner
