#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QVideoFrame>
#include <QVideoSink>
#include <QVideoWidget>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>

#include "features/staff/attendance_camera.h"
#include "support/virtual_camera.h"

namespace morvanta {
namespace {

template <class Value>
void runUntilSet(const std::optional<Value>& value, int ms) {
  QElapsedTimer clock;
  clock.start();
  while (!value && clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

// A still taken within the kiosk's 3 s, as the kiosk takes it; none when the
// wait ran out or the camera gave none.
std::optional<QByteArray> still(AttendanceCamera& camera, QObject& context) {
  std::optional<std::optional<QByteArray>> captured;
  captureWithin(camera, &context, 3000, [&](std::optional<QByteArray> jpeg) { captured = std::move(jpeg); });
  runUntilSet(captured, 4000);
  return captured ? *captured : std::nullopt;
}

// Whether the view shows `count` frames of a live picture within `ms`.
bool framesWithin(QVideoWidget& view, int count, int ms) {
  int frames = 0;
  QObject counting;
  QObject::connect(view.videoSink(), &QVideoSink::videoFrameChanged, &counting,
                   [&frames](const QVideoFrame& frame) { frames += frame.isValid() ? 1 : 0; });
  QElapsedTimer clock;
  clock.start();
  while (frames < count && clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  return frames >= count;
}

// The colour of the test picture's bar around `x`, on its middle row.
QColor barAt(const QImage& image, int x) { return image.pixelColor(x, image.height() / 2); }

// The plugin camera against a live camera: wider than the kiosk keeps, so the
// still must come back narrowed to 1280 pixels, with the picture's bars (grey
// at the left, blue at the right) where the camera put them.
TEST(PluginCameraOnAVirtualCamera, StartsAndEachCaptureGivesABoundedJpegOfThePicture) {
  test::VirtualCamera source(QSize(1600, 1200));
  const std::string listed = source.listedWithin(std::chrono::seconds(20));
  ASSERT_TRUE(listed.empty()) << listed;

  PluginAttendanceCamera camera;
  QObject context;
  std::unique_ptr<QWidget> view;
  // The preview shows the live picture. A badge comes a while after the
  // kiosk opens; just after it starts, PipeWire's GStreamer source
  // renegotiates and frees the buffers it gave, even those still held
  // downstream, so a still taken in that instant would be read from freed
  // memory inside Qt. A second of frames seen is well past it. The wait is
  // long: under the sanitiser, beside a full parallel test run, the first
  // frames have taken more than 10 s.
  //
  // Now and then, on a loaded machine, no frame ever comes though the
  // camera says it is active, and a second camera on the same source shows
  // none either: the test's source has stopped streaming (see
  // restartSourceWithin). The kiosk then scans without a photograph; the
  // second start here is on a new source.
  bool live = false;
  for (int attempt = 0; attempt < 2 && !live; ++attempt) {
    camera.dispose();
    view.reset();
    if (attempt > 0) {
      const std::string again = source.restartSourceWithin(std::chrono::seconds(20));
      ASSERT_TRUE(again.empty()) << again;
    }
    std::optional<bool> started;
    startWithin(camera, &context, 5000, [&](bool ready) { started = ready; });
    runUntilSet(started, 6000);
    ASSERT_TRUE(started);
    ASSERT_TRUE(*started) << "the listed camera did not start within 5 s";
    view.reset(camera.preview());
    auto* video = qobject_cast<QVideoWidget*>(view.get());
    ASSERT_NE(video, nullptr);
    live = framesWithin(*video, 10, 30000);
    if (!live) std::fprintf(stderr, "start %d showed no live picture within 30 s\n", attempt + 1);
  }
  ASSERT_TRUE(live) << "the preview showed no live picture within 30 s, in each of two starts, the second on a new source";

  // Each badge scanned takes its own still.
  for (int scan = 0; scan < 2; ++scan) {
    const std::optional<QByteArray> jpeg = still(camera, context);
    ASSERT_TRUE(jpeg) << "scan " << scan << " had no still within 3 s";
    EXPECT_TRUE(jpeg->startsWith("\xFF\xD8"));
    const QImage image = QImage::fromData(*jpeg, "JPEG");
    ASSERT_EQ(image.size(), QSize(1280, 960)) << "scan " << scan;
    const QColor grey = barAt(image, image.width() / 14);
    const QColor blue = barAt(image, image.width() * 13 / 14);
    EXPECT_GT(grey.green(), 120) << "scan " << scan;
    EXPECT_GT(blue.blue(), 120) << "scan " << scan;
    EXPECT_LT(blue.green(), 60) << "scan " << scan;
  }

  camera.dispose();
  view.reset();
  std::optional<std::optional<QByteArray>> afterwards;
  camera.capture([&](std::optional<QByteArray> jpeg) { afterwards = std::move(jpeg); });
  ASSERT_TRUE(afterwards);
  EXPECT_FALSE(*afterwards);
  camera.dispose();
}

}  // namespace
}  // namespace morvanta
