/*
 * Opens links through Qt's desktop services and passes their success or failure straight back to
 * the caller.
 */
#include "support/link_launcher.h"

#include <QDesktopServices>

namespace morvanta {
namespace {

class DesktopLauncher final : public LinkLauncher {
 public:
  bool open(const QUrl& url) override { return QDesktopServices::openUrl(url); }
};

}  // namespace

std::shared_ptr<LinkLauncher> desktopLauncher() { return std::make_shared<DesktopLauncher>(); }

}  // namespace morvanta
