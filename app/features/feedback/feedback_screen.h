#pragma once

// The Complaints & suggestions module: what the member of staff sent or
// wrote down, and for a manager every open piece of feedback with its
// response target. It reloads at every notice of the model and after each
// dialog that sent something.
#include <QFrame>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/types.h"
#include "features/feedback/feedback_rules.h"
#include "features/shell/shell_frame.h"
#include "governance/feedback_service.h"

class QVBoxLayout;

namespace morvanta::inline shell {
class EngineShellModel;
}  // namespace morvanta::shell

namespace morvanta::inline feedback {

class EngineFeedbackModel;

// One file: kind and category, target and status, who it came from, the
// text cut at three lines, the responses the reader may see, the outcome.
// Without a current time it shows no target.
class FeedbackFileTile : public QFrame {
  Q_OBJECT
 public:
  explicit FeedbackFileTile(const FeedbackFile& file, std::optional<Instant> now = std::nullopt,
                            QWidget* parent = nullptr);
};

class FeedbackScreen : public QWidget, public ShellPage {
  Q_OBJECT
 public:
  static constexpr const char* kSent = "Sent. Those who answer them see it on the next sync.";

  FeedbackScreen(EngineShellModel& shell, EngineFeedbackModel& model, QWidget* parent = nullptr);

  // What the staff member may see is asked anew.
  void refresh() override { reload(); }
  // Reads both lists now; what it returns shows them, unless a newer load
  // has begun meanwhile or the screen has gone. None when the read failed:
  // the lists on show stay.
  std::function<void()> startLoad();
  void reload();
  void select(FeedbackTab tab);
  void openDialog(FeedbackMode mode);

  FeedbackTab tab() const { return tab_; }
  const std::vector<FeedbackFile>& mine() const { return mine_; }
  const std::vector<FeedbackFile>& open() const { return open_; }
  int opensRead() const { return opensRead_; }

 private:
  void redraw();
  bool manages() const;

  EngineShellModel& shell_;
  EngineFeedbackModel& model_;
  FeedbackTab tab_ = FeedbackTab::mine;
  std::vector<FeedbackFile> mine_;
  std::vector<FeedbackFile> open_;
  bool drawn_ = false;  // the page shows mine_ and open_
  unsigned generation_ = 0;
  int opensRead_ = 0;
  QWidget* page_ = nullptr;
  QVBoxLayout* column_ = nullptr;
};

}  // namespace morvanta::feedback
