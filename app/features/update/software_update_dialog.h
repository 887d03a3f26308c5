#pragma once

#include "shell/update_view.h"
#include "widgets/kit.h"

class QPushButton;
class QVBoxLayout;

namespace morvanta {
class EngineLoop;
}  // namespace morvanta

namespace morvanta::inline shell {
class EngineShellModel;
}  // namespace morvanta::shell

namespace morvanta::inline update {

// What is installed, when the device last checked, what is available and how
// far its download has come; "Check for updates" and "Update now". It follows
// the shell model while it is open; closing it cancels nothing. Like every
// dialog of the screens it goes when the device locks.
class SoftwareUpdateDialog : public PopupDialog {
  Q_OBJECT
 public:
  SoftwareUpdateDialog(EngineShellModel& model, EngineLoop& loop, QWidget* parent = nullptr);

  void refresh();
  const UpdateDialogView& view() const { return view_; }
  QPushButton* button(UpdateButton which) const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void fitHeight();
  // The content's layout, begun afresh on a new widget at each refresh.
  void beginContent();
  void endContent();

  EngineShellModel& model_;
  EngineLoop& loop_;
  UpdateDialogView view_;
  QVBoxLayout* outer_;
  QWidget* content_ = nullptr;
  QVBoxLayout* column_ = nullptr;
};

// Opens the dialog over the screen, modal; it deletes itself once closed.
SoftwareUpdateDialog* showSoftwareUpdate(QWidget* screen, EngineShellModel& model, EngineLoop& loop);

}  // namespace morvanta::update
