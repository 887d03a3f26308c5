#pragma once

// The Documents module: the facility's library as the staff member sees it,
// those they must still read first. A document opened from this screen may
// then be marked read; what was opened is forgotten when the screen goes.
#include <QWidget>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "features/shell/shell_frame.h"
#include "governance/library_service.h"

class QVBoxLayout;

namespace morvanta::inline shell {
class EngineShellModel;
}  // namespace morvanta::shell

namespace morvanta::inline documents {

class EngineDocumentsModel;

class DocumentsScreen : public QWidget, public ShellPage {
  Q_OBJECT
 public:
  static constexpr const char* kMarked = "Recorded as read.";

  DocumentsScreen(EngineShellModel& shell, EngineDocumentsModel& model, QWidget* parent = nullptr);

  void refresh() override { reload(); }
  // Reads the library now; what it returns shows it, unless a newer load has
  // begun meanwhile or the screen has gone. None when the read failed.
  std::function<void()> startLoad();
  void reload();
  void open(const std::string& documentId);
  void markRead(const std::string& documentId);

  const std::vector<LibraryEntry>& entries() const { return entries_; }
  const std::set<std::string>& opened() const { return opened_; }

 private:
  void redraw();
  QWidget* line(const LibraryEntry& entry);

  EngineShellModel& shell_;
  EngineDocumentsModel& model_;
  std::vector<LibraryEntry> entries_;
  std::set<std::string> opened_;
  unsigned generation_ = 0;
  bool drawn_ = false;  // the page shows entries_
  QWidget* page_ = nullptr;
  QVBoxLayout* column_ = nullptr;
};

}  // namespace morvanta::documents
