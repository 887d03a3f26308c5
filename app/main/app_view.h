#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

#include "bootstrap/app_root.h"
#include "engine_link/engine_loop.h"
#include "host/engine_host.h"

class QVBoxLayout;

namespace morvanta {

// The app's whole view in the runner's window. It owns the engine's loop,
// the engine host and the root screen, so destroying the window shuts the
// engine down. Until the host has booted it shows the loading page.
class AppView : public QWidget {
  Q_OBJECT
 public:
  // Failed is told the boot's failure; the runner's loop then ends.
  AppView(EngineShellModel::TitleSetter setTitle, HostPlatform platform, QWidget* parent = nullptr);
  ~AppView() override;

  EngineLoop& loop() { return loop_; }
  EngineHost* host() { return host_.get(); }
  AppRoot* root() const { return root_; }

 signals:
  void booted();
  void bootFailed(const QString& message);

 private:
  void adopt(std::unique_ptr<EngineHost> host);

  // Declared first: destroyed last, after everything that runs on it.
  EngineLoop loop_;
  std::unique_ptr<EngineHost> host_;
  EngineShellModel::TitleSetter setTitle_;
  QPointer<AppRoot> root_;
  QPointer<QWidget> loading_;
  QVBoxLayout* layout_;
};

// The host's platform on this machine: the secure store over protected files
// (in the given folder, else the default one) and the machine's fingerprint.
HostPlatform linuxHostPlatform(std::filesystem::path secureStoreFolder = {});

}  // namespace morvanta
