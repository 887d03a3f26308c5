#pragma once

// The attendance kiosk's camera: started once when the kiosk opens, a live
// picture beside the badge field, a still taken at each scan. Its answers
// come back on the UI thread; the kiosk bounds how long it waits for them,
// so a camera that never answers cannot stop attendance.
#include <QByteArray>
#include <QImage>
#include <QPointer>
#include <QSize>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QCamera;
class QImageCapture;
class QMediaCaptureSession;
class QObject;
class QVideoWidget;
class QWidget;

namespace morvanta::inline staff {

class AttendanceCamera {
 public:
  using Started = std::function<void(bool ready)>;
  using Captured = std::function<void(std::optional<QByteArray> jpeg)>;

  virtual ~AttendanceCamera() = default;
  // True once a camera is open and ready; false when there is none or it
  // failed.
  virtual void start(Started answer) = 0;
  // A new view the caller owns: the open camera's live picture, or an empty
  // view when none is open.
  virtual QWidget* preview() = 0;
  // The bytes of one JPEG still; none when no camera is ready or the
  // picture failed.
  virtual void capture(Captured answer) = 0;
  // Releases the open camera, if any; safe to call again.
  virtual void dispose() = 0;
};

// The camera's answer, or `fallback` once `ms` have passed, whichever comes
// first; nothing once the context has gone.
void startWithin(AttendanceCamera& camera, QObject* context, int ms, AttendanceCamera::Started answer);
void captureWithin(AttendanceCamera& camera, QObject* context, int ms, AttendanceCamera::Captured answer);

// Of the sizes a camera offers, the index of the one nearest 640 by 480.
std::optional<std::size_t> nearestToMedium(const std::vector<QSize>& sizes);
// The still at most 1280 pixels wide, as JPEG bytes; none for a null image
// or when the writer fails.
std::optional<QByteArray> stillAsJpeg(const QImage& image);

// The first camera the platform lists, through Qt Multimedia, at the format
// nearest 640 by 480 and without audio.
class PluginAttendanceCamera final : public AttendanceCamera {
 public:
  PluginAttendanceCamera();
  ~PluginAttendanceCamera() override;
  PluginAttendanceCamera(const PluginAttendanceCamera&) = delete;
  PluginAttendanceCamera& operator=(const PluginAttendanceCamera&) = delete;

  void start(Started answer) override;
  QWidget* preview() override;
  void capture(Captured answer) override;
  void dispose() override;

 private:
  std::unique_ptr<QMediaCaptureSession> session_;
  std::unique_ptr<QCamera> camera_;
  std::unique_ptr<QImageCapture> still_;
  QPointer<QVideoWidget> view_;
};

}  // namespace morvanta::staff
