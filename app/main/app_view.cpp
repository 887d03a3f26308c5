#include "main/app_view.h"

#include <QCoreApplication>
#include <QVBoxLayout>

#include "installer/spawn_installer_runner.h"
#include "machine/fingerprint_reader.h"
#include "main/print_fonts.h"
#include "printing/cups_page_job.h"
#include "printing/cups_raw_job.h"
#include "secure_store/file_protected_storage.h"
#include "secure_store/secure_store_choice.h"
#include "theming/theme.h"
#include "widgets/kit.h"

namespace morvanta {

HostPlatform linuxHostPlatform(std::filesystem::path secureStoreFolder) {
  HostPlatform platform;
  platform.secureStore = [folder = std::move(secureStoreFolder)](const std::string& instance) {
    SecureStoreOptions options;
    options.folder = folder.empty() ? FileProtectedStorage::defaultFolder() : folder;
    options.forced = forcedSecureStoreKind();
    return openSecureStore(instance, options);
  };
  platform.fingerprint = [] { return readHardwareFingerprint(); };
  platform.installer = std::make_shared<SpawnInstallerRunner>();
  const PrintFonts& fonts = printFonts();
  platform.printFonts = PdfFontSet{fonts.body, fonts.heading, fonts.monospace};
  platform.rawQueue = std::make_shared<CupsRawJob>();
  platform.pageQueue = std::make_shared<CupsPageJob>();
  return platform;
}

AppView::AppView(EngineShellModel::TitleSetter setTitle, HostPlatform platform, QWidget* parent)
    : QWidget(parent), setTitle_(std::move(setTitle)) {
  setObjectName("appView");
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  applyTheme(this);
  WheelGuard::install();
  // The page colour behind every screen, enrolment, sign-in and lock among them.
  setAutoFillBackground(true);
  QWidget* page = loadingPage();
  loading_ = page;
  layout_->addWidget(page);

  loop_.spawn<std::unique_ptr<EngineHost>>(
      EngineHost::boot(loop_.executor(), std::move(platform)),
      [this](std::unique_ptr<EngineHost> host) { adopt(std::move(host)); },
      [this](const std::string& failure) { emit bootFailed(QString::fromStdString(failure)); });
}

AppView::~AppView() {
  // The screens and models hold the host, and the host runs on the loop.
  delete root_.data();
  host_.reset();
}

void AppView::adopt(std::unique_ptr<EngineHost> host) {
  host_ = std::move(host);
  // A started installer replaces the app: the loop ends normally.
  host_->setExitApp([] { QCoreApplication::exit(0); });
  RootOptions options;
  options.setTitle = setTitle_;
  options.checkForUpdate = [host = host_.get()] { return host->checkForUpdate(false); };
  root_ = new AppRoot(*host_, loop_, std::move(options));
  if (loading_) {
    layout_->removeWidget(loading_);
    loading_->deleteLater();
  }
  layout_->addWidget(root_);
  emit booted();
}

}  // namespace morvanta
