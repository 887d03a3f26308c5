/*
 * Opens the first listed camera through Qt Multimedia, hands out its live picture and turns a
 * still into JPEG bytes. start() comes before preview() and capture(), and dispose() empties the
 * object so that start() can run again. Where several signals or a timer could answer, they share
 * one holder that is emptied before the call, so the answer runs at most once. capture() alone may
 * leave its answer unrun; captureWithin() puts the time limit on it.
 */
#include "features/staff/attendance_camera.h"

#include <QBuffer>
#include <QCamera>
#include <QCameraDevice>
#include <QImageCapture>
#include <QImageWriter>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QTimer>
#include <QVideoFrame>
#include <QVideoSink>
#include <QVideoWidget>

#include <cstdlib>
#include <limits>

namespace morvanta::inline staff {
namespace {

constexpr int kMediumWidth = 640;
constexpr int kMediumHeight = 480;
constexpr int kWidestStill = 1280;
constexpr int kJpegQuality = 85;
// How long a still may take before the picture on show is taken instead.
constexpr int kStillFromPreviewMs = 1200;

// The answer runs once: whichever of the camera and the timer comes first.
template <class Answer, class Value>
void within(QObject* context, int ms, Answer answer, Value fallback,
            const std::function<void(Answer)>& ask) {
  auto held = std::make_shared<Answer>(std::move(answer));
  QPointer<QObject> alive(context);
  auto once = [held, alive](auto value) {
    if (!*held) return;
    // The answer is moved out and the holder emptied before the call, so an answer that leads back
    // here finds nothing left to run. If the context has gone, the answer is dropped without being
    // called.
    Answer a = std::move(*held);
    *held = nullptr;
    if (alive) a(std::move(value));
  };
  // The timer is armed before the camera is asked. A camera that answers inside ask() has emptied
  // the holder by the time the timer fires, and the fallback then does nothing.
  QTimer::singleShot(ms, Qt::PreciseTimer, context, [once, fallback] { once(fallback); });
  ask([once](auto value) { once(std::move(value)); });
}

}  // namespace

void startWithin(AttendanceCamera& camera, QObject* context, int ms, AttendanceCamera::Started answer) {
  // The camera is borrowed by reference, which holds because within() runs this lambda before it
  // returns.
  within<AttendanceCamera::Started>(context, ms, std::move(answer), false,
                                    [&camera](AttendanceCamera::Started a) { camera.start(std::move(a)); });
}

void captureWithin(AttendanceCamera& camera, QObject* context, int ms, AttendanceCamera::Captured answer) {
  within<AttendanceCamera::Captured>(context, ms, std::move(answer), std::optional<QByteArray>(),
                                     [&camera](AttendanceCamera::Captured a) { camera.capture(std::move(a)); });
}

// Distance is the difference in width plus the difference in height. Of 1280x720 (640 + 240 = 880)
// and 320x240 (320 + 240 = 560), the smaller size wins. On a tie the earlier entry stays, and a
// list with no usable size gives none.
std::optional<std::size_t> nearestToMedium(const std::vector<QSize>& sizes) {
  std::optional<std::size_t> best;
  long long bestDistance = std::numeric_limits<long long>::max();
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const QSize& s = sizes[i];
    if (s.width() <= 0 || s.height() <= 0) continue;
    const long long distance = std::llabs(static_cast<long long>(s.width()) - kMediumWidth) +
                               std::llabs(static_cast<long long>(s.height()) - kMediumHeight);
    if (distance < bestDistance) {
      bestDistance = distance;
      best = i;
    }
  }
  return best;
}

std::optional<QByteArray> stillAsJpeg(const QImage& image) {
  if (image.isNull()) return std::nullopt;
  // Only wide pictures are scaled, and the height follows the width: 1920x1080 becomes 1280x720,
  // while 640x480 stays as it is.
  const QImage still =
      image.width() > kWidestStill ? image.scaledToWidth(kWidestStill, Qt::SmoothTransformation) : image;
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "jpeg");
  writer.setQuality(kJpegQuality);
  if (!writer.write(still.convertToFormat(QImage::Format_RGB32))) return std::nullopt;
  return bytes;
}

PluginAttendanceCamera::PluginAttendanceCamera() = default;

PluginAttendanceCamera::~PluginAttendanceCamera() { dispose(); }

void PluginAttendanceCamera::start(Started answer) {
  // Whatever an earlier start() opened is released first, so the device is not held twice.
  dispose();
  const QList<QCameraDevice> cameras = QMediaDevices::videoInputs();
  if (cameras.isEmpty()) {
    answer(false);
    return;
  }
  const QCameraDevice& device = cameras.front();
  camera_ = std::make_unique<QCamera>(device);
  const QList<QCameraFormat> formats = device.videoFormats();
  std::vector<QSize> sizes;
  for (const QCameraFormat& f : formats) sizes.push_back(f.resolution());
  // sizes has one entry per format in the same order, so the chosen index also fits formats. With
  // no usable size the camera keeps its default format.
  if (const std::optional<std::size_t> chosen = nearestToMedium(sizes)) {
    camera_->setCameraFormat(formats[static_cast<qsizetype>(*chosen)]);
  }
  still_ = std::make_unique<QImageCapture>();
  session_ = std::make_unique<QMediaCaptureSession>();
  // No audio input is set: the kiosk records none.
  session_->setCamera(camera_.get());
  session_->setImageCapture(still_.get());
  auto held = std::make_shared<Started>(std::move(answer));
  const auto once = [held](bool ready) {
    if (!*held) return;
    Started a = std::move(*held);
    *held = nullptr;
    a(ready);
  };
  // Only becoming active counts as ready. Once an answer has gone out, later changes and errors on
  // this camera find the holder empty and are not reported.
  QObject::connect(camera_.get(), &QCamera::activeChanged, camera_.get(), [once](bool active) {
    if (active) once(true);
  });
  QObject::connect(camera_.get(), &QCamera::errorOccurred, camera_.get(),
                   [once](QCamera::Error error, const QString&) {
                     if (error != QCamera::NoError) once(false);
                   });
  camera_->start();
  // An answer given during start() may have called dispose() and emptied camera_, so the pointer
  // is checked before the error is read.
  if (camera_ && camera_->error() != QCamera::NoError) once(false);
}

QWidget* PluginAttendanceCamera::preview() {
  if (!camera_ || !session_) return new QWidget;
  auto* view = new QVideoWidget;
  session_->setVideoOutput(view);
  // Kept so that capture() can take the frame on show. The caller owns the view and may delete it,
  // which turns this pointer null.
  view_ = view;
  return view;
}

void PluginAttendanceCamera::capture(Captured answer) {
  if (!camera_ || !still_ || !camera_->isActive() || !still_->isReadyForCapture()) {
    answer(std::nullopt);
    return;
  }
  auto held = std::make_shared<Captured>(std::move(answer));
  const auto once = [held](std::optional<QByteArray> bytes) {
    if (!*held) return;
    Captured a = std::move(*held);
    *held = nullptr;
    a(std::move(bytes));
  };
  auto connections = std::make_shared<std::vector<QMetaObject::Connection>>();
  const auto disconnectAll = [connections] {
    for (const QMetaObject::Connection& c : *connections) QObject::disconnect(c);
  };
  const int id = still_->capture();
  if (id < 0) {
    once(std::nullopt);
    return;
  }
  // The id ties the answer to this request, so a picture belonging to another still is passed
  // over.
  connections->push_back(QObject::connect(still_.get(), &QImageCapture::imageCaptured, still_.get(),
                                          [once, id, disconnectAll](int taken, const QImage& image) {
                                            if (taken != id) return;
                                            disconnectAll();
                                            once(stillAsJpeg(image));
                                          }));
  connections->push_back(QObject::connect(still_.get(), &QImageCapture::errorOccurred, still_.get(),
                                          [once, id, disconnectAll](int failed, QImageCapture::Error, const QString&) {
                                            // An error numbered -1 belongs to no particular still
                                            // and is taken as a failure of this one.
                                            if (failed != id && failed != -1) return;
                                            disconnectAll();
                                            once(std::nullopt);
                                          }));
  // Qt's GStreamer still capture now and then never answers a still after
  // the first of a camera's life (about one in ten on a busy machine, with
  // the live picture still running). The frame on show is the same moment's
  // picture: it stands in rather than leaving the scan without a photograph.
  QPointer<QVideoWidget> view = view_;
  // still_ is the context, so dispose() also cancels this timer. When there is no usable frame
  // nothing is answered and the connections stay, which leaves a late still free to answer until
  // the caller's own limit runs out.
  QTimer::singleShot(kStillFromPreviewMs, still_.get(), [once, held, view, disconnectAll] {
    if (!*held || !view || !view->videoSink()) return;
    const QVideoFrame frame = view->videoSink()->videoFrame();
    if (!frame.isValid()) return;
    const std::optional<QByteArray> jpeg = stillAsJpeg(frame.toImage());
    if (!jpeg) return;
    disconnectAll();
    once(jpeg);
  });
}

void PluginAttendanceCamera::dispose() {
  if (session_) {
    // The session lets go of the view, the still capture and the camera before any of them is
    // destroyed. A capture still waiting loses its connections here and gets no answer from this
    // object.
    session_->setVideoOutput(nullptr);
    session_->setImageCapture(nullptr);
    session_->setCamera(nullptr);
  }
  if (camera_) camera_->stop();
  still_.reset();
  session_.reset();
  camera_.reset();
}

}  // namespace morvanta::staff
