#pragma once

// The kiosk behind "Speak up anonymously": anyone at the workstation reports
// an incident or makes a complaint or suggestion without signing in, is
// handed a receipt code once, and later reads the replies with it. Nothing
// of it is kept: leaving the page forgets the code and what was found.
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "auth/idle_lock.h"
#include "governance/feedback_service.h"
#include "governance/incident_service.h"

class QLabel;
class QLineEdit;
class QTimer;
class QVBoxLayout;

namespace morvanta::inline feedback {
class EngineFeedbackModel;
}  // namespace morvanta::feedback

namespace morvanta::inline incidents {

class EngineIncidentsModel;

class AnonymousIncidentScreen : public QWidget {
  Q_OBJECT
 public:
  // Nobody is signed in, so no lock ends the page: after `idleTimeout`
  // without input (none when it is zero or less) it leaves as "Back to sign
  // in" does, so that the code and the replies do not wait for the next
  // person at the desk.
  // A receipt code or a look's result on show leaves the page after a
  // minute without input, whatever the idle time.
  static constexpr Duration kPersonalFor = std::chrono::minutes(1);

  AnonymousIncidentScreen(EngineIncidentsModel& incidents, EngineFeedbackModel& feedback, std::function<void()> leave,
                          IdleLock::Now now, Duration idleTimeout, QWidget* parent = nullptr);
  ~AnonymousIncidentScreen() override;

  const std::optional<std::string>& receipt() const { return receipt_; }
  bool looked() const { return looked_; }
  const std::optional<IncidentFile>& incident() const { return incident_; }
  const std::optional<FeedbackFile>& feedbackFound() const { return feedback_; }
  void look();
  // One second of the idle clock; tests call it.
  void tick();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void received(const std::string& code);
  void showReceipt();
  void showResult();

  EngineIncidentsModel& incidents_;
  EngineFeedbackModel& feedbackModel_;
  std::function<void()> leave_;
  std::unique_ptr<IdleLock> idle_;
  QTimer* timer_;
  std::optional<std::string> receipt_;
  std::optional<IncidentFile> incident_;
  std::optional<FeedbackFile> feedback_;
  bool looked_ = false;
  bool leftShown_ = false;
  QLabel* receiptBox_;
  QLineEdit* code_;
  QVBoxLayout* result_;
};

}  // namespace morvanta::incidents
