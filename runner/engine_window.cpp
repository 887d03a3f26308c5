#include "engine_window.h"

#include <QEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLibrary>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <iostream>

#include "main/app_entry.h"

namespace morvanta::runner {

std::filesystem::path executableFolder() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return exe.parent_path();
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
  AppLaunch launch{this, arguments_};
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
  if (e->type() == QEvent::WindowActivate && view_) view_->setFocus();
  return QWidget::event(e);
}

}  // namespace morvanta::runner
