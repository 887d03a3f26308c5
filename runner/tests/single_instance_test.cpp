/*
 * Tests the single-copy guard at two levels. The first tests call SingleInstance within this
 * process, on a temporary folder, to check the lock and the raise signal directly. The
 * RunnerProcess tests start the real executable with the probe library and judge it from outside,
 * by exit code, standard error and the log the probe writes. Since the processes run side by side,
 * a test waits for a log line before it takes a step that depends on it.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QWidget>

#include <filesystem>
#include <fstream>

#include "build_paths.h"
#include "engine_window.h"
#include "single_instance.h"
#include "temp_dir.h"

namespace morvanta::runner {
namespace {

namespace fs = std::filesystem;

// Runs the event loop until the condition holds; a guard against a hang on a loaded machine.
template <typename Condition>
bool waitFor(Condition condition) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > 60000) return false;
    // Waits at most 20 ms for events, so a condition that depends on another process's log is
    // checked again soon.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

QString readLog(const fs::path& path) {
  QFile file(QString::fromStdString(path.string()));
  // A log that does not exist yet reads as empty, so a test can poll it before the probe has
  // written anything.
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

TEST(SingleInstance, TheLockAdmitsOneCopyUntilItIsReleased) {
  test::TempDir dir;
  auto paths = instancePaths(dir.path(), "-ward2");
  auto first = SingleInstance::acquire(paths);
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->guarded());
  // This conflicts even within one process, because a flock belongs to the open file and acquire
  // opens the lock file anew.
  EXPECT_FALSE(SingleInstance::acquire(paths));
  // Another instance's name is not held.
  EXPECT_TRUE(SingleInstance::acquire(instancePaths(dir.path(), "-ward3")));
  first.reset();
  EXPECT_TRUE(SingleInstance::acquire(paths));
}

TEST(SingleInstance, ARaiseRestoresTheMinimisedWindowOfThatInstanceOnly) {
  test::TempDir dir;
  auto paths = instancePaths(dir.path(), "-ward2");
  auto other = instancePaths(dir.path(), "-ward3");
  auto guard = SingleInstance::acquire(paths);
  auto otherGuard = SingleInstance::acquire(other);
  ASSERT_TRUE(guard->listen());
  ASSERT_TRUE(otherGuard->listen());

  // No library is loaded here; the test needs only the windows and their minimised state.
  EngineWindow window({}, {});
  EngineWindow otherWindow({}, {});
  QObject::connect(guard.get(), &SingleInstance::raiseRequested, &window, &EngineWindow::raiseToFront);
  QObject::connect(otherGuard.get(), &SingleInstance::raiseRequested, &otherWindow, &EngineWindow::raiseToFront);
  window.showMinimized();
  otherWindow.showMinimized();
  ASSERT_TRUE(window.isMinimized());

  bool delivered = false;
  // Client and server share this thread and sendRaise runs no event loop, so the request waits in
  // the socket. The guard reads it only when waitFor below processes events. Until then sendRaise
  // may use up its 5000 ms waiting for the hang-up, and still returns true because the bytes were
  // sent.
  delivered = SingleInstance::sendRaise(paths, 5000);
  EXPECT_TRUE(delivered);
  EXPECT_TRUE(waitFor([&] { return !window.isMinimized(); }));
  // Checked after the first window is restored, when a request sent to the wrong instance would
  // have had its chance to show.
  EXPECT_TRUE(otherWindow.isMinimized());
}

TEST(SingleInstance, NoRunningServerMeansNothingIsRaised) {
  test::TempDir dir;
  // No socket exists in the new folder, so the connection fails and sendRaise returns false.
  EXPECT_FALSE(SingleInstance::sendRaise(instancePaths(dir.path(), ""), 200));
}

// The runner as a user starts it, from a folder of its own with the probe app
// library beside it (or not).
class RunnerProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir.path() / "bin");
    fs::create_directories(dir.path() / "run");
    // This folder becomes XDG_RUNTIME_DIR, which by the XDG rules must be open to its owner only.
    fs::permissions(dir.path() / "run", fs::perms::owner_all);
    fs::create_directories(dir.path() / "work");
    fs::copy_file(test::runnerExe(), exe());
  }
  fs::path exe() const { return dir.path() / "bin" / "morvanta_app"; }
  void installProbe(const fs::path& folder) { fs::copy_file(test::probeLib(), folder / "libmorvanta_app.so"); }

  void start(QProcess& process, const QString& instance, const fs::path& log, QStringList extra = {},
             QStringList arguments = {}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the runner open windows on a machine without a display.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString((dir.path() / "run").string()));
    env.insert("MORVANTA_INSTANCE", instance);
    env.insert("MORVANTA_PROBE_LOG", QString::fromStdString(log.string()));
    // The probe checks only whether these variables are set, so the value does not matter.
    for (const QString& name : extra) env.insert(name, "1");
    process.setProcessEnvironment(env);
    // The working folder differs from the executable's folder, so a library looked up in the wrong
    // one shows up as a failure.
    process.setWorkingDirectory(QString::fromStdString((dir.path() / "work").string()));
    process.start(QString::fromStdString(exe().string()), arguments);
    ASSERT_TRUE(process.waitForStarted());
  }

  // gtest builds a new fixture for each test, so locks, sockets and logs are not shared between
  // tests.
  test::TempDir dir;
};

TEST_F(RunnerProcess, ASecondStartOfOneInstanceRaisesTheFirstAndEndsWithZero) {
  installProbe(dir.path() / "bin");
  QProcess first;
  start(first, "Ward2", dir.path() / "first.log", {"MORVANTA_PROBE_MINIMISE"}, {"one", "two three"});
  // The probe minimises from a timer, which needs the event loop, and main calls listen before
  // entering that loop. Once this line is logged, the first copy can take a raise request.
  ASSERT_TRUE(waitFor([&] { return readLog(dir.path() / "first.log").contains("minimised"); }))
      << readLog(dir.path() / "first.log").toStdString();

  QProcess second;
  // " ward2 " and "Ward2" both become the suffix "-ward2", so this start meets the lock of the
  // first.
  start(second, " ward2 ", dir.path() / "second.log");
  ASSERT_TRUE(second.waitForFinished(60000));
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_EQ(readLog(dir.path() / "second.log"), "");  // it never ran the app

  // The raise must come last in the log: "normal" after the earlier "minimised" shows that the
  // window was restored.
  EXPECT_TRUE(waitFor([&] { return readLog(dir.path() / "first.log").endsWith("normal\n"); }))
      << readLog(dir.path() / "first.log").toStdString();
  EXPECT_EQ(first.state(), QProcess::Running);
  // The arguments, then the machine's services in the order they are registered.
  EXPECT_TRUE(readLog(dir.path() / "first.log")
                  .startsWith("arg:one\narg:two three\nservice:camera\nservice:secure_storage\n"
                              "service:screen_info\nservice:sqlcipher\nservice:window_manager\nshown\n"))
      << readLog(dir.path() / "first.log").toStdString();
  // Nothing closes the first copy's window, so the test has to end the process itself.
  first.kill();
  first.waitForFinished();
}

TEST_F(RunnerProcess, ANormalCloseEndsWithZero) {
  installProbe(dir.path() / "bin");
  QProcess process;
  start(process, "", dir.path() / "log", {"MORVANTA_PROBE_CLOSE"});
  ASSERT_TRUE(process.waitForFinished(60000));
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(process.exitCode(), 0);
  EXPECT_TRUE(readLog(dir.path() / "log").contains("shown"));
}

TEST_F(RunnerProcess, WithoutAnAppBesideTheExecutableItEndsWithOneAndTheMessage) {
  // A library in the working folder, or in its "data" folder, is never loaded.
  installProbe(dir.path() / "work");
  fs::create_directories(dir.path() / "work" / "data");
  fs::copy_file(test::probeLib(), dir.path() / "work" / "data" / "app.so");
  QProcess process;
  start(process, "", dir.path() / "log");
  ASSERT_TRUE(process.waitForFinished(60000));
  EXPECT_EQ(process.exitCode(), 1);
  // The whole of standard error is compared, so an extra warning from the runner would fail the
  // test too.
  EXPECT_EQ(process.readAllStandardError().toStdString(), "Failed to create view controller.\n");
  // The probe logs its services and "shown" when it runs, so an empty log backs up that neither
  // decoy was started.
  EXPECT_EQ(readLog(dir.path() / "log"), "");
}

TEST_F(RunnerProcess, AnAppThatGivesNoViewEndsWithOneAndTheMessage) {
  installProbe(dir.path() / "bin");
  QProcess process;
  // With this variable runApp returns null at once, so a library that loads but gives no view ends
  // the same way as a missing one.
  start(process, "", dir.path() / "log", {"MORVANTA_PROBE_REFUSE"});
  ASSERT_TRUE(process.waitForFinished(60000));
  EXPECT_EQ(process.exitCode(), 1);
  EXPECT_EQ(process.readAllStandardError().toStdString(), "Failed to create view controller.\n");
}

}  // namespace
}  // namespace morvanta::runner
