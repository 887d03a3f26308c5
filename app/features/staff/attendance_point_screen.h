#pragma once

// The attendance kiosk: staff scan their badges on arrival and departure
// while nobody is signed in. Each scan takes a still from the camera, when
// it is ready, and shows the greeting or the refusal for a few seconds.
// Nothing typed into the badge field is ever logged.
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "features/staff/attendance_camera.h"
#include "workforce/workforce_service.h"

class QLabel;
class QLineEdit;
class QStackedLayout;

namespace morvanta::inline staff {

class EngineStaffModel;

// How long the kiosk waits for the camera, and shows a result.
struct AttendanceWaits {
  int startMs = 5000;
  int captureMs = 3000;
  int shownMs = 6000;
};

class AttendancePointScreen : public QWidget {
  Q_OBJECT
 public:
  using Waits = AttendanceWaits;
  // The workstation's hour, read when a sentence is drawn.
  using Hour = std::function<int()>;

  AttendancePointScreen(EngineStaffModel& model, std::function<void()> signInInstead,
                        std::unique_ptr<AttendanceCamera> camera, std::string facilityName, Hour hour = {},
                        Waits waits = {}, QWidget* parent = nullptr);
  ~AttendancePointScreen() override;

  // The badge field's code, as by the Enter key.
  void submit();

  bool cameraReady() const { return ready_; }
  bool busy() const { return busy_; }
  const std::optional<ScanResult>& result() const { return result_; }
  const std::optional<std::string>& error() const { return error_; }
  const QTimer& shownTimer() const { return shown_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void started(bool ready);
  void record(const std::string& code, const std::optional<QByteArray>& photo);
  void showMessages();

  EngineStaffModel& model_;
  std::function<void()> signInInstead_;
  std::unique_ptr<AttendanceCamera> camera_;
  Hour hour_;
  Waits waits_;
  bool startAsked_ = false;
  bool ready_ = false;
  bool busy_ = false;
  std::optional<ScanResult> result_;
  std::optional<std::string> error_;
  QTimer shown_;
  QLineEdit* badge_;
  QLabel* resultBox_;
  QLabel* errorBox_;
  QStackedLayout* picture_;
};

}  // namespace morvanta::staff
