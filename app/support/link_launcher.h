#pragma once

// Hands a link or a local file to the desktop, which opens it in the program
// the user chose for its kind; never through a shell, and without waiting.
#include <QUrl>

#include <memory>

namespace morvanta {

class LinkLauncher {
 public:
  virtual ~LinkLauncher() = default;
  // False when the desktop could not start anything for it.
  virtual bool open(const QUrl& url) = 0;
};

// The desktop's own opener.
std::shared_ptr<LinkLauncher> desktopLauncher();

}  // namespace morvanta
