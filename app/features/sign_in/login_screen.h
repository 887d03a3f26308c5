#pragma once

// The full sign-in: email and password, the doors to the kiosk screens, the
// way back to the PIN lock, and on a device that holds no staff account yet
// the view that explains it and offers a sync.

#include <QWidget>

#include <functional>
#include <optional>
#include <string>

#include "auth/engine_local_auth.h"
#include "core/task.h"
#include "host/facility_branding.h"

class QFrame;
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
}  // namespace morvanta::ui

namespace morvanta::inline sign_in {

// What the root hands the screen; it is given again on every rebuild of
// the root, and the typed text, the error and the count survive that.
struct LoginInputs {
  // The host's sign-in notice when the root built the screen.
  std::optional<std::string> notice;
  // Run at the start of every submit.
  std::function<void()> onAttempt;
  // Each present only when the door is offered.
  std::function<void()> backToLock;
  std::function<void()> attendance;
  std::function<void()> anonymous;
  std::function<Task<void>()> sync;
  std::function<void(const std::string&)> setTitle;
  // The shell model's sign-in; the root passes it through.
  std::function<Task<AuthResult>(std::string email, std::string password)> signIn;
};

// "Your facility" for a blank name, then " · this device".
std::string facilityLine(const std::string& facilityName);
inline constexpr const char* kMissingCredentials = "Enter your email and password.";

class LoginScreen : public QWidget {
  Q_OBJECT
 public:
  LoginScreen(EngineShellModel& model, EngineLoop& loop, LoginInputs inputs, QWidget* parent = nullptr);

  // The root's rebuild: the notice and the doors follow the host.
  void setInputs(LoginInputs inputs);
  void submit();
  void syncNow();
  void load();

  bool busy() const { return busy_; }
  bool syncing() const { return syncing_; }
  const std::optional<std::string>& error() const { return error_; }
  const std::optional<std::int64_t>& userCount() const { return userCount_; }
  bool showsNoAccounts() const { return userCount_ && *userCount_ == 0; }

 private:
  void refresh();
  QWidget* buildForm();
  QWidget* buildNoAccounts();

  EngineShellModel& model_;
  EngineLoop& loop_;
  LoginInputs inputs_;
  bool busy_ = false;
  bool syncing_ = false;
  std::optional<std::string> error_;
  std::optional<std::int64_t> userCount_;

  FacilityBrandPanel* brand_;
  QStackedWidget* views_;
  QLabel* place_;
  QFrame* notice_;
  QLabel* noticeText_;
  QLineEdit* email_;
  QLineEdit* password_;
  QLabel* errorLabel_;
  QPushButton* backToLock_;
  QPushButton* attendance_;
  QPushButton* anonymous_;
  QPushButton* submit_;
  QPushButton* syncButton_;
};

}  // namespace morvanta::sign_in
