#include "main/app_entry.h"

#include <QCoreApplication>
#include <QWidget>

#include <iostream>

#include "navigation/shell_modules.h"
#include "cloud/cloud_settings.h"
#include "core/heap.h"
#include "host/host_environment.h"
#include "main/app_view.h"
#include "main/print_fonts.h"
#include "secure_store/secure_store_choice.h"

using namespace morvanta;

extern "C" QWidget* runApp(const AppLaunch* launch) {
  if (!launch || !launch->window) return nullptr;
  keepFreedHeap();
  // A bad setting stops the start with its sentence before any screen.
  try {
    (void)instanceName();
    (void)lanPort();
    (void)CloudSettings::fromEnvironment();
    (void)forcedSecureStoreKind();
  } catch (const std::exception& e) {
    std::cerr << e.what() << std::endl;
    return nullptr;
  }

  QWidget* window = launch->window;
  QObject* manager = launch->service("window_manager");
  auto* titled = qobject_cast<QWidget*>(manager);
  EngineShellModel::TitleSetter setTitle;
  if (titled) setTitle = [titled](const QString& title) { titled->setWindowTitle(title); };
  if (setTitle) setTitle(QString::fromStdString(windowTitle("", "Starting")));

  setPrintFonts(loadPrintFonts());

  std::filesystem::path storeFolder;
  if (QObject* storage = launch->service("secure_storage")) {
    storeFolder = storage->property("folder").toString().toStdString();
  }
  auto* view = new AppView(setTitle, linuxHostPlatform(storeFolder), window);
  QObject::connect(view, &AppView::bootFailed, view, [](const QString& message) {
    std::cerr << message.toStdString() << std::endl;
    QCoreApplication::exit(1);
  });
  return view;
}
