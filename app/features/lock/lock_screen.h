#pragma once

// The PIN lock: the recent users of this machine as tiles; the one who
// picks their own tile and types their PIN carries on with a session.

#include <QFrame>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "auth/engine_local_auth.h"
#include "core/task.h"
#include "core/types.h"
#include "host/facility_branding.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace morvanta {
class EngineLoop;
}  // namespace morvanta

namespace morvanta::inline shell {
class EngineShellModel;
}  // namespace morvanta::shell

namespace morvanta::inline ui {
class FacilityBrandPanel;
class FlowLayout;
}  // namespace morvanta::ui

namespace morvanta::inline lock {

// "·" as many times as the PIN has digits.
std::string pinHint(int pinLength);
// "Enter your 4-digit PIN."
std::string shortPinMessage(int pinLength);
// "3 attempts left", "1 attempt left"; none for no count or 0.
std::optional<std::string> attemptsLine(std::optional<int> attemptsLeft);
// "PIN locked until " and the lock's end as the engine gives it ("HH:MM").
std::string lockedUntilLine(const std::string& clock);
// The facility's primary colour for a named facility, else blue.
Argb tileAccent(const FacilityBranding& branding);
// "Signed in " and how long ago.
std::string signedInLine(Instant lastSeen, Instant now);

struct LockInputs {
  std::function<void()> someoneElse;
  std::function<void(const std::string&)> setTitle;
  // The shell model's unlock; the root passes it through.
  std::function<Task<AuthResult>(std::string pin, std::string userId)> unlock;
};

// One recent user, 190 wide; pressing it picks the user.
class UserTile : public QFrame {
  Q_OBJECT
 public:
  UserTile(const RecentUser& user, Argb accent, Instant now, QWidget* parent = nullptr);
  void setSelected(bool selected);
  bool selected() const { return selected_; }

 signals:
  void picked();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  Argb accent_;
  bool selected_ = false;
};

class LockScreen : public QWidget {
  Q_OBJECT
 public:
  LockScreen(EngineShellModel& model, EngineLoop& loop, LockInputs inputs, QWidget* parent = nullptr);

  void load();
  void pick(const RecentUser& user);
  void submit();

  const std::optional<std::vector<RecentUser>>& recentUsers() const { return recent_; }
  const std::optional<RecentUser>& selected() const { return selected_; }
  bool busy() const { return busy_; }
  QLineEdit* pinField() const { return pin_; }

 private:
  void refresh();
  void buildTiles();

  EngineShellModel& model_;
  EngineLoop& loop_;
  LockInputs inputs_;
  std::optional<std::vector<RecentUser>> recent_;
  std::optional<RecentUser> selected_;
  bool busy_ = false;
  std::optional<std::string> error_;
  std::optional<int> attemptsLeft_;
  std::optional<std::string> lockedUntil_;  // "HH:MM"

  FacilityBrandPanel* brand_;
  QStackedWidget* users_;
  QWidget* tiles_;
  FlowLayout* tileFlow_;
  std::vector<UserTile*> tileWidgets_;
  QFrame* card_;
  QLabel* pinFor_;
  QLineEdit* pin_;
  QLabel* errorLabel_;
  QLabel* attempts_;
  QLabel* locked_;
  QPushButton* submit_;
};

}  // namespace morvanta::lock
