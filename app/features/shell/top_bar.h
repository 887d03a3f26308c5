#pragma once

#include <QFrame>
#include <QToolButton>

#include "features/shell/shell_frame.h"

class QLabel;
class QLineEdit;
class QMenu;

class QWidgetAction;

namespace morvanta::inline update {
class UpdateChip;
}  // namespace morvanta::update

namespace morvanta::inline shell {

class FaceButton;

// How much the top bar shows at its width: everything; the sync headline
// without its detail and the user's name without the roles; or only the
// sync dot and the avatar.
enum class BarDensity { full, compact, tight };
BarDensity barDensityFor(int topBarWidth);

// The sync state's face and its menu.
class SyncIndicator : public QToolButton {
  Q_OBJECT
 public:
  explicit SyncIndicator(QWidget* parent = nullptr);
  void refresh(const SyncView& sync);
  void setDensity(BarDensity density);

  QString headline() const;
  QString outboxText() const;
  // As wide as its density shows; never narrower than the dot alone.
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  QString lastSuccessText() const;

 signals:
  void syncNowRequested();

 private:
  QLabel* dot_;
  QLabel* face_;
  QLabel* faceDetail_;
  QMenu* menu_;
  QLabel* blockHeadline_;
  QLabel* blockDetail_;
  QLabel* blockOutbox_;
  QLabel* blockSuccess_;
  QLabel* blockError_;
  BarDensity density_ = BarDensity::full;
};

// Search, update chip, sync state, notifications, help and the user menu.
class TopBar : public QFrame {
  Q_OBJECT
 public:
  explicit TopBar(QWidget* parent = nullptr);
  void refresh(const ShellFrame& frame);
  // Ctrl+K: the search field takes the focus when it may.
  void focusSearch();
  BarDensity density() const { return density_; }

  QLineEdit* searchField() const { return search_; }
  SyncIndicator* syncIndicator() const { return sync_; }
  UpdateChip* updateChip() const { return updateChip_; }
  QMenu* userMenu() const { return userMenu_; }
  QString updateEntryText() const;

  void help();
  void notify();

 signals:
  void userAction(UserAction action);
  void syncNowRequested();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void setDensity(BarDensity density);
  void fillUserName();

  // The "Ctrl + K" badge sits at the field's right end while it is empty;
  // with text the clear button takes that place.
  void placeSearchBadge();

  QLineEdit* search_;
  QLabel* searchBadge_;
  UpdateChip* updateChip_;
  SyncIndicator* sync_;
  QToolButton* notifications_;
  QToolButton* helpButton_;
  FaceButton* user_;
  QLabel* avatar_;
  QLabel* userName_;
  QLabel* userRole_;
  QMenu* userMenu_;
  QLabel* updateStatus_;
  QLabel* updateLabel_;
  QString userNameFull_;
  BarDensity density_ = BarDensity::full;
};

inline constexpr const char* kNotificationsMessage =
    "No notifications. Critical results, low stock and claim updates will appear here as their modules land.";
inline constexpr const char* kHelpText =
    "Morvanta v0.1.0+1. Ask your facility manager for the runbook, or write to support from the tenant portal. "
    "Keyboard: Ctrl+K searches; the screen locks after a few minutes idle and your PIN opens it again.";

}  // namespace morvanta::shell
