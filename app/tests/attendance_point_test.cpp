/*
 * Tests the attendance kiosk from the inside out: first the camera helpers and the plugin camera
 * on their own, then the whole screen over a real engine with a scripted camera. The fixture opens
 * the host, lists its device as an attendance point and receives the demo staff before the staff
 * model is built; the screen comes last because it refers to that model. A badge typed into the
 * field goes through the screen to the scan table, and the tests read the photograph hashes back
 * from there. Capture and disposal counts sit in a shared record that outlives the camera, so they
 * can still be read after the screen is destroyed.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>

#include <memory>

#include "bootstrap/app_root.h"
#include "features/staff/attendance_camera.h"
#include "features/staff/attendance_point_screen.h"
#include "features/staff/engine_staff_model.h"
#include "core/format.h"
#include "support/build_paths.h"
#include "support/plain_widgets.h"
#include "support/reception_fixture.h"
#include "sync/blob_store.h"
#include "theming/theme.h"

namespace morvanta {
namespace {

// The path starts from the source directory, so the working directory of the run does not matter.
// A file that cannot be loaded gives a null image.
QImage photoFile() { return QImage(QString(test::sourceDir()) + "/app/tests/data/badge_photo.png"); }

// Gives a null image when the bytes cannot be decoded, which callers check with isNull(). The
// buffer is declared before the reader because the reader uses it until the end.
QImage decoded(const QByteArray& jpeg) {
  QBuffer buffer;
  buffer.setData(jpeg);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "jpeg");
  return reader.read();
}

// --- The camera's plain steps ---

TEST(AttendanceCameraSteps, TheFormatNearestMediumIsChosen) {
  const struct {
    std::vector<QSize> sizes;
    // An index into sizes, or nullopt when no entry is usable: an empty list and a list of just
    // 0x0 and -1x480 both expect nullopt, not index 0. The winner need not come first or be the
    // largest: 640x480 is chosen at index 1 between a larger and a smaller size.
    std::optional<std::size_t> chosen;
  } rows[] = {
      {{}, std::nullopt},
      {{QSize(0, 0), QSize(-1, 480)}, std::nullopt},
      {{QSize(1920, 1080), QSize(640, 480), QSize(320, 240)}, 1},
      {{QSize(1280, 720), QSize(800, 600), QSize(160, 120)}, 1},
      {{QSize(352, 288), QSize(1920, 1080)}, 0},
  };
  for (const auto& r : rows) EXPECT_EQ(nearestToMedium(r.sizes), r.chosen) << r.sizes.size();
}

TEST(AttendanceCameraSteps, AStillBecomesAJpegAtMost1280Wide) {
  const QImage file = photoFile();
  ASSERT_FALSE(file.isNull());
  const std::optional<QByteArray> small = stillAsJpeg(file);
  ASSERT_TRUE(small);
  // FF D8 are the two bytes a JPEG stream starts with.
  EXPECT_TRUE(small->startsWith("\xFF\xD8"));
  // A picture within the limit keeps its own size; it is not scaled up.
  EXPECT_EQ(decoded(*small).size(), file.size());
  // Twice the limit: 2560x1920 must come out halved in both directions, as 1280x960, so the
  // proportions are kept.
  const std::optional<QByteArray> wide = stillAsJpeg(file.scaled(2560, 1920));
  ASSERT_TRUE(wide);
  EXPECT_EQ(decoded(*wide).size(), QSize(1280, 960));
  // Exactly at the limit, the width must stay 1280.
  EXPECT_EQ(decoded(*stillAsJpeg(file.scaled(1280, 720))).width(), 1280);
  EXPECT_FALSE(stillAsJpeg(QImage()));
}

// On a machine without a camera: every step answers at once and harmlessly.
TEST(PluginAttendanceCameraTest, WithoutACameraItAnswersNoneWithinItsBound) {
  PluginAttendanceCamera camera;
  QObject context;
  // Empty until the callback runs, so "no answer yet" and "answered no" stay apart.
  std::optional<bool> started;
  QElapsedTimer clock;
  clock.start();
  // The answer is due within 5000 ms. The loop below gives up at 6000, so a callback that never
  // comes fails the assertion instead of hanging the run.
  startWithin(camera, &context, 5000, [&](bool ready) { started = ready; });
  while (!started && clock.elapsed() < 6000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  ASSERT_TRUE(started);
  if (*started) GTEST_SKIP() << "this machine has a camera";
  // 500 ms of slack over the bound for a slow event loop.
  EXPECT_LT(clock.elapsed(), 5500);
  // The outer optional says whether the callback ran, the inner one whether it brought a picture.
  std::optional<std::optional<QByteArray>> captured;
  // No events are processed before the next assertion, so the answer has to come inside this call.
  camera.capture([&](std::optional<QByteArray> jpeg) { captured = std::move(jpeg); });
  ASSERT_TRUE(captured);
  EXPECT_FALSE(*captured);
  // The test owns the returned widget here. Without a camera it is still a real widget, just with
  // nothing in it.
  std::unique_ptr<QWidget> view(camera.preview());
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->children().isEmpty());
  camera.dispose();
  // A second disposal must do no harm.
  camera.dispose();
}

// --- The kiosk over a real engine ---

// A stand-in for the hardware: answers as told, or never.
class TestCamera final : public AttendanceCamera {
 public:
  // With never, the callback is stored and not called, which is how a hanging device looks to the
  // screen.
  enum class Answer { yes, no, never };
  // Held by shared_ptr from both the fixture and the camera, because the screen destroys its
  // camera while the test still wants the counts.
  struct Seen {
    int captures = 0;
    int disposed = 0;
  };
  TestCamera(Answer start, Answer capture, std::shared_ptr<Seen> seen)
      : start_(start), capture_(capture), seen_(std::move(seen)) {}

  // For yes and no the answer is given before start() returns, so a screen opened this way knows
  // its camera state straight away.
  void start(Started answer) override {
    if (start_ == Answer::never) {
      heldStart_ = std::move(answer);
      return;
    }
    answer(start_ == Answer::yes);
  }
  // Created without a parent; whoever asks for the preview takes it over.
  QWidget* preview() override { return new QLabel("live picture"); }
  void capture(Captured answer) override {
    // Counted before the answer is chosen, so captures that hang or fail are counted too.
    ++seen_->captures;
    if (capture_ == Answer::never) {
      heldCapture_ = std::move(answer);
      return;
    }
    if (capture_ == Answer::no) return answer(std::nullopt);
    answer(stillAsJpeg(photoFile()));
  }
  void dispose() override { ++seen_->disposed; }

 private:
  Answer start_, capture_;
  std::shared_ptr<Seen> seen_;
  Started heldStart_;
  Captured heldCapture_;
};

// Holds the host, the staff model and the screen, and opens them in that order; a test may replace
// the screen while keeping the same host and its recorded scans.
class AttendancePointTest : public test::ReceptionTest {
 protected:
  // Torn down in reverse order of use: the screen refers to the staff model, and the staff model
  // to the host.
  void TearDown() override {
    kiosk.reset();
    staff.reset();
    host.reset();
  }
  // An attendance point with the demo staff and their badges; nobody signed in.
  void openPoint() {
    // The host must exist first, since listing the point reads the device id from its snapshot.
    host = openHost();
    listAsPoint();
    staff = std::make_unique<EngineStaffModel>(*host);
  }
  // Authors the listing in the cloud and then receives it. The order matters: an event authored
  // after the receive would not have reached the device yet.
  void listAsPoint() {
    cloud_->authorEvent("catalog.attendance_points_set", "catalog", "attendance_points",
                        {{"device_ids", Json::array({host->snapshot()->deviceId.value_or("")})}});
    receiveDemoFacility(*host);
  }
  // The waits are in milliseconds, in this order: for the camera to start, for a capture, and for
  // a result to stay on screen.
  void openKiosk(std::unique_ptr<AttendanceCamera> camera, AttendanceWaits waits = {}) {
    // The hour is read from the fixture when the screen asks, so a test can change it while the
    // kiosk is open.
    kiosk = std::make_unique<AttendancePointScreen>(*staff, [this] { ++signInPresses; }, std::move(camera),
                                                    "Demo Hospital", [this] { return hour; }, waits);
    applyTheme(kiosk.get());
    showAt(*kiosk, 1000, 700);
    settle();
  }
  std::unique_ptr<AttendanceCamera> camera(TestCamera::Answer start, TestCamera::Answer capture) {
    return std::make_unique<TestCamera>(start, capture, seen);
  }
  // Types the code, submits it and lets events settle. With a camera that answers at once the
  // result is ready on return; with one that hangs the scan is still under way.
  void scan(const std::string& code) {
    type(kiosk.get(), "attendance.badge", qs(code), true);
    settle();
  }
  // The index is a position among the demo members; at() throws when it is out of range.
  std::string badge(std::size_t member) { return cloud_->demoMembers().at(member).badge; }
  std::string name(std::size_t member) { return cloud_->demoMembers().at(member).name; }
  // The photograph of each scan on the device, oldest first; empty for none.
  std::vector<std::string> photos() {
    std::vector<std::string> out;
    // COALESCE turns a missing hash into an empty string, so the list has one entry per recorded
    // scan and its length doubles as the scan count.
    Statement s = host->services().database->prepare(
        "SELECT COALESCE(photo_sha256, '') FROM attendance_scans ORDER BY scanned_at, scan_id");
    while (s.step()) out.push_back(s.text(0));
    return out;
  }
  // Looked up afresh on each call, because a pointer kept across kiosk.reset() would dangle.
  QLineEdit* field() { return kiosk->findChild<QLineEdit*>("attendance.badge"); }

  std::unique_ptr<EngineHost> host;
  std::unique_ptr<EngineStaffModel> staff;
  std::unique_ptr<AttendancePointScreen> kiosk;
  // Shared by all the cameras a test creates, so counts add up across reopened kiosks.
  std::shared_ptr<TestCamera::Seen> seen = std::make_shared<TestCamera::Seen>();
  int hour = 9;
  int signInPresses = 0;
};

TEST_F(AttendancePointTest, AScanTakesAPhotoGreetsAndARepeatNamesTheFirstScan) {
  openPoint();
  openKiosk(camera(TestCamera::Answer::yes, TestCamera::Answer::yes));
  ASSERT_TRUE(kiosk->cameraReady());
  EXPECT_TRUE(shown(kiosk.get(), "attendance.preview"));
  EXPECT_FALSE(shown(kiosk.get(), "attendance.noCamera"));
  EXPECT_EQ(text(kiosk.get(), "attendance.facility"), "Demo Hospital");
  EXPECT_EQ(field()->echoMode(), QLineEdit::Password);
  EXPECT_TRUE(field()->hasFocus());

  // Neither an empty field nor plain spaces may trigger a photograph or leave a row.
  for (const char* blank : {"", "   "}) {
    scan(blank);
    EXPECT_EQ(seen->captures, 0) << "'" << blank << "'";
  }
  EXPECT_TRUE(photos().empty());

  scan(badge(2));
  ASSERT_TRUE(kiosk->result());
  EXPECT_TRUE(kiosk->result()->firstToday);
  // Kept for the repeat below, which must name this time and not its own.
  const std::string first = formatClock(kiosk->result()->scanTime);
  EXPECT_EQ(text(kiosk.get(), "attendance.result"), qs("Good morning, " + name(2) + ". In at " + first + "."));
  EXPECT_FALSE(shown(kiosk.get(), "attendance.error"));
  EXPECT_EQ(seen->captures, 1);
  // Asserted before front(), which is undefined on an empty vector.
  ASSERT_EQ(photos().size(), 1u);
  ASSERT_FALSE(photos().front().empty());
  // The hash stored with the scan is the key into the blob store; decoding the bytes shows that a
  // real picture was kept.
  const std::optional<Bytes> kept = host->services().blobs->read(photos().front());
  ASSERT_TRUE(kept);
  EXPECT_FALSE(decoded(QByteArray(reinterpret_cast<const char*>(kept->data()), static_cast<qsizetype>(kept->size())))
                   .isNull());
  EXPECT_TRUE(field()->text().isEmpty());
  EXPECT_TRUE(field()->hasFocus());
  EXPECT_TRUE(kiosk->shownTimer().isActive());
  saveScreenshot(*kiosk, "attendance-greeting");

  // Within the minute: the repeat, with the first scan's time; a photograph is
  // taken all the same and the service drops it.
  hour = 18;
  // At hour 18 a fresh greeting would read differently, so the text below can come only from the
  // repeat.
  scan(badge(2));
  ASSERT_TRUE(kiosk->result());
  EXPECT_TRUE(kiosk->result()->duplicate);
  EXPECT_EQ(text(kiosk.get(), "attendance.result"), qs(name(2) + ", your scan at " + first + " is already recorded."));
  EXPECT_EQ(seen->captures, 2);
  // Two captures but one row: the repeat adds neither a scan nor a photograph.
  EXPECT_EQ(photos().size(), 1u);
}

TEST_F(AttendancePointTest, ARefusedBadgeShowsWhyAndTheFieldIsReadyAgain) {
  setEnv("MORVANTA_DEBUG", "1");
  // Static because the message handler is a plain function pointer and its lambda can capture
  // nothing. Cleared since it would keep lines from an earlier run in the same process.
  static QStringList printed;
  printed.clear();
  // Installed before the host opens, so the output of opening is collected as well as that of the
  // scans.
  const QtMessageHandler before = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) {
    printed << m;
  });
  openPoint();
  openKiosk(camera(TestCamera::Answer::yes, TestCamera::Answer::yes));
  // A good scan comes first, so the refusal has an earlier result to remove.
  scan(badge(2));
  ASSERT_TRUE(kiosk->result());
  scan("NOT-A-BADGE");
  EXPECT_FALSE(kiosk->result());
  EXPECT_FALSE(shown(kiosk.get(), "attendance.result"));
  EXPECT_EQ(text(kiosk.get(), "attendance.error"),
            "That badge is not known here. It may be an old one; ask for a new badge.");
  EXPECT_TRUE(field()->text().isEmpty());
  EXPECT_TRUE(field()->isEnabled());
  EXPECT_TRUE(field()->hasFocus());
  EXPECT_FALSE(kiosk->busy());
  saveScreenshot(*kiosk, "attendance-refused");
  qInstallMessageHandler(before);
  // What was typed into the badge field is never printed.
  for (const QString& line : printed) {
    // Both the accepted and the refused code are looked for.
    EXPECT_FALSE(line.contains("NOT-A-BADGE") || line.contains(qs(badge(2)))) << line.toStdString();
  }
}

TEST_F(AttendancePointTest, EachScanKeepsItsResultItsOwnWhile) {
  openPoint();
  // Results stay for 400 ms. The second scan comes at about 250 ms, so the first one's time runs
  // out near 400 and the second's near 650; the check at about 500 falls between the two.
  openKiosk(camera(TestCamera::Answer::yes, TestCamera::Answer::yes), {5000, 3000, 400});
  scan(badge(2));
  QTest::qWait(250);
  scan(badge(1));
  ASSERT_TRUE(kiosk->result());
  // The first scan's clearing would come now: the second's result stays.
  QTest::qWait(250);
  EXPECT_TRUE(shown(kiosk.get(), "attendance.result"));
  EXPECT_EQ(kiosk->result()->staffName, name(1));
  ASSERT_TRUE(until([&] { return !kiosk->result(); }, 2000));
  EXPECT_FALSE(shown(kiosk.get(), "attendance.result"));
  EXPECT_FALSE(shown(kiosk.get(), "attendance.error"));
}

TEST_F(AttendancePointTest, WithoutACameraScansAreRecordedWithoutPhotographs) {
  openPoint();
  openKiosk(std::make_unique<PluginAttendanceCamera>());
  ASSERT_TRUE(until([&] { return shown(kiosk.get(), "attendance.noCamera"); }, 6000));
  if (kiosk->cameraReady()) GTEST_SKIP() << "this machine has a camera";
  EXPECT_EQ(text(kiosk.get(), "attendance.noCamera"), "No camera; scans are taken without a photograph.");
  scan(badge(2));
  ASSERT_TRUE(kiosk->result());
  // Exactly one row with no hash: the scan itself is not lost.
  EXPECT_EQ(photos(), std::vector<std::string>{""});
  saveScreenshot(*kiosk, "attendance-no-camera");
}

TEST_F(AttendancePointTest, ACameraThatHangsOrFailsGivesScansWithoutAPhotograph) {
  openPoint();
  // A capture that never answers: the scan goes on without it after 3 s.
  openKiosk(camera(TestCamera::Answer::yes, TestCamera::Answer::never));
  QElapsedTimer waited;
  waited.start();
  scan(badge(2));
  EXPECT_TRUE(kiosk->busy());
  EXPECT_FALSE(field()->isEnabled());
  scan(badge(1));  // held off while the first is handled
  // Still one capture, so the second badge did not start a scan of its own.
  EXPECT_EQ(seen->captures, 1);
  ASSERT_TRUE(until([&] { return kiosk->result().has_value(); }, 10000));
  // Shows that the full 3000 ms wait was used, with 100 ms allowed for timer inaccuracy.
  EXPECT_GE(waited.elapsed(), 2900);
  EXPECT_EQ(kiosk->result()->staffName, name(2));
  EXPECT_EQ(photos(), std::vector<std::string>{""});
  EXPECT_FALSE(kiosk->busy());

  // A capture that fails: at once, without one.
  kiosk.reset();
  openKiosk(camera(TestCamera::Answer::yes, TestCamera::Answer::no));
  // This badge was held off earlier and never recorded, so it counts as a new scan and adds the
  // second empty entry.
  scan(badge(1));
  ASSERT_TRUE(kiosk->result());
  EXPECT_EQ(photos(), (std::vector<std::string>{"", ""}));

  // A start that never answers: no camera once the wait is over, and it is let go.
  kiosk.reset();
  // Read after the previous screen is gone, so its camera's disposal is not mistaken for the one
  // awaited below.
  const int disposedBefore = seen->disposed;
  // The start wait is cut to 300 ms to keep the test short.
  openKiosk(camera(TestCamera::Answer::never, TestCamera::Answer::yes), {300, 3000, 6000});
  EXPECT_FALSE(kiosk->cameraReady());
  ASSERT_TRUE(until([&] { return seen->disposed > disposedBefore; }, 3000));
  EXPECT_FALSE(kiosk->cameraReady());
  EXPECT_TRUE(shown(kiosk.get(), "attendance.noCamera"));
  const int captures = seen->captures;
  scan(badge(0));
  // Once the camera has been given up, a scan must not ask it for a picture.
  EXPECT_EQ(seen->captures, captures);
}

TEST_F(AttendancePointTest, ClosingStopsTheTimerAndLetsTheCameraGo) {
  openPoint();
  openKiosk(camera(TestCamera::Answer::yes, TestCamera::Answer::yes));
  scan(badge(2));
  ASSERT_TRUE(kiosk->shownTimer().isActive());
  // The press just calls the fixture's callback and leaves the screen open, so the reset below is
  // what closes it.
  click(kiosk.get(), "attendance.signIn");
  EXPECT_EQ(signInPresses, 1);
  kiosk.reset();
  // Exactly one: the camera is let go on closing, neither earlier nor twice.
  EXPECT_EQ(seen->disposed, 1);
}

TEST_F(AttendancePointTest, TheSignInScreenOffersTheKioskOnAListedPointOnly) {
  // Opened step by step instead of with openPoint(), because the device must start out unlisted.
  host = openHost();
  receiveDemoFacility(*host);
  staff = std::make_unique<EngineStaffModel>(*host);
  RootOptions options;
  // Builds a new screen with its own camera on each call; exitKiosk is what leads back to the
  // sign-in screen.
  options.screens.attendancePoint = [this](EngineShellModel&, const RootActions& actions) -> QWidget* {
    return new AttendancePointScreen(*staff, actions.exitKiosk, camera(TestCamera::Answer::yes, TestCamera::Answer::yes),
                                     host->branding().name, [] { return 9; });
  };
  // A local, so it and its pages are gone before TearDown releases the staff model and the host.
  AppRoot root(*host, loop_, options);
  showAt(root, 1000, 800);
  ASSERT_TRUE(until([&] { return root.screenKey() == "login"; }));
  EXPECT_FALSE(shown(root.current(), "login.attendance"));

  listAsPoint();
  // Rebuilt so that the sign-in screen is made again with the listing in place.
  root.rebuild();
  ASSERT_TRUE(until([&] { return shown(root.current(), "login.attendance"); }));
  click(root.current(), "login.attendance");
  ASSERT_TRUE(until([&] { return root.screenKey() == "attendance"; }));
  auto* page = qobject_cast<AttendancePointScreen*>(root.current());
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(text(page, "attendance.facility"), qs(host->branding().name));
  // Typed directly, since scan() works on the fixture's own kiosk, which is empty in this test.
  type(page, "attendance.badge", qs(badge(2)), true);
  settle();
  ASSERT_TRUE(page->result());
  click(page, "attendance.signIn");
  ASSERT_TRUE(until([&] { return root.screenKey() == "login"; }));
  // Delivers pending deleteLater() calls now, so that the replaced page and its camera are really
  // gone before the count is checked.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(seen->disposed, 1);
}

}  // namespace
}  // namespace morvanta
