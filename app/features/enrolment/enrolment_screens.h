#pragma once

// What the device shows while it cannot open its database: the pairing
// form before enrolment, then a view for each enrolment state.

#include <QWidget>

#include <optional>
#include <string>

#include "core/types.h"
#include "enrolment/enrolment_manager.h"
#include "identity/hardware_fingerprint.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace morvanta {
class EngineHost;
class EngineLoop;
}  // namespace morvanta

namespace morvanta::inline shell {
class EngineShellModel;
}  // namespace morvanta::shell

namespace morvanta::inline enrolment {

// "Server: <origin> · Host: machine id read" (or "no machine id").
std::string serverLine(const std::string& origin, const HardwareFingerprint& fingerprint, const std::string& hostName);
std::string pendingText(const std::optional<std::string>& deviceId);
std::string approvedText(const std::optional<std::string>& lastError, const std::optional<std::string>& message);
// The local time as "2026-03-07 14:05:09.000".
std::string leaseExpiryText(Instant expiry);
std::string lockedText(const std::optional<Instant>& expiry, const std::optional<std::string>& message);

class PairingForm : public QWidget {
  Q_OBJECT
 public:
  PairingForm(EngineHost& host, EngineLoop& loop, QWidget* parent = nullptr);
  void submit();
  void refresh();
  bool submitting() const { return submitting_; }

 private:
  EngineHost& host_;
  EngineLoop& loop_;
  bool submitting_ = false;
  // What broke an enrolment that returned no snapshot.
  std::optional<std::string> failure_;
  QLineEdit* code_;
  QLabel* message_;
  QPushButton* submit_;
};

// Follows the host: every change shows the view for the snapshot's state;
// the pairing form, and what is typed in it, stays while the state does.
class EnrolmentFlow : public QWidget {
  Q_OBJECT
 public:
  EnrolmentFlow(EngineShellModel& model, EngineLoop& loop, QWidget* parent = nullptr);
  void refresh();
  // "progress", "pairing", "pending", "approved", "locked", "rejected" or "destroyed".
  const std::string& view() const { return view_; }
  QWidget* current() const { return current_; }

 private:
  QWidget* build(const std::string& view);
  void call(Task<void> (EngineHost::*request)());

  EngineShellModel& model_;
  EngineLoop& loop_;
  std::string view_;
  QWidget* current_ = nullptr;
  QVBoxLayout* holder_;
};

}  // namespace morvanta::enrolment
