#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>

#include <csignal>

#include "bootstrap/app_root.h"
#include "support/app_host_fixture.h"

namespace morvanta {
namespace {

namespace fs = std::filesystem;

// The README's run command, run as a person would, offscreen, against the
// build under test: the devcloud with its demo facility on a free port and
// the app pointed at it.
class RunScript : public test::AppHostTest {
 protected:
  RunScript() { stopCloud(); }

  void start(QProcess& run) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_DATA_HOME", QString::fromStdString((dir_ / "data").string()));
    env.insert("XDG_CONFIG_HOME", QString::fromStdString((dir_ / "config").string()));
    fs::create_directories(dir_ / "runtime");
    fs::permissions(dir_ / "runtime", fs::perms::owner_all);
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString((dir_ / "runtime").string()));
    env.insert("MORVANTA_RUN_DATA", QString::fromStdString((dir_ / "devcloud").string()));
    env.remove("MORVANTA_CLOUD_URL");
    env.remove("MORVANTA_CLOUD_CA");
    env.remove("MORVANTA_INSTANCE");
    env.insert("MORVANTA_SECURE_STORE", "files");  // never a developer's own keyring
    env.insert("MORVANTA_DEBUG", "1");             // the root screens it shows
    run.setProcessEnvironment(env);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.setWorkingDirectory(QString::fromStdString((dir_ / "data").string()));
    fs::create_directories(dir_ / "data");
    run.start(QString(test::sourceDir()) + "/scripts/run", {"--no-build", "--build-dir", test::buildDir()});
    ASSERT_TRUE(run.waitForStarted());
  }

  // Reads the output until the app names its root screen.
  bool reaches(QProcess& run, const QString& screen) {
    const QString line = "morvanta: root screen " + screen;
    QDeadlineTimer deadline(120000);
    while (!output_.contains(line)) {
      if (deadline.hasExpired() || run.state() == QProcess::NotRunning) return false;
      run.waitForReadyRead(200);
      output_ += QString::fromUtf8(run.readAll());
    }
    return true;
  }

  void stop(QProcess& run) {
    ::kill(static_cast<pid_t>(run.processId()), SIGTERM);
    ASSERT_TRUE(run.waitForFinished(30000));
    output_ += QString::fromUtf8(run.readAll());
  }

  QString output_;
};

TEST_F(RunScript, AFreshMachineShowsEnrolmentAndThePrintedCodeEnrolsIt) {
  QProcess first;
  start(first);
  ASSERT_TRUE(reaches(first, "enrolment")) << output_.toStdString();
  const QRegularExpressionMatch code =
      QRegularExpression("Pairing code for this workstation: (\\S+)").match(output_);
  ASSERT_TRUE(code.hasMatch()) << output_.toStdString();
  EXPECT_TRUE(output_.contains("admin@demo.morvanta.ng")) << output_.toStdString();
  stop(first);

  // The workstation enrols with the printed code, as the enrolment screen
  // does it; once approved, the root shows the sign-in screen. (It is
  // approved as a station here: the run script's demo would make it the hub,
  // whose LAN server and beacon a test must not open to the network.)
  startCloud();
  {
    std::unique_ptr<EngineHost> host = boot();
    AppRoot root(*host, loop_);
    EnrolmentSnapshot s = await(host->enrol(code.captured(1).toStdString()));
    ASSERT_EQ(s.state, EnrolmentState::pending) << s.message.value_or("");
    cloud_->approve(s.deviceId.value_or(""), "station", devcloud::everyCapability());
    await(host->poll());
    ASSERT_TRUE(host->isOpen()) << host->lastError().value_or("");
    EXPECT_TRUE(until([&] { return root.screenKey() == "login"; })) << root.screenKey();
  }
}

TEST_F(RunScript, ABadSettingStopsTheAppWithItsSentence) {
  QProcess app;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("XDG_RUNTIME_DIR", QString::fromStdString(dir_.path().string()));
  env.insert("MORVANTA_INSTANCE", "Ward 2");
  app.setProcessEnvironment(env);
  app.start(QString(test::buildDir()) + "/runner/morvanta_app");
  ASSERT_TRUE(app.waitForFinished(30000));
  EXPECT_EQ(app.exitCode(), 1);
  const std::string err = app.readAllStandardError().toStdString();
  EXPECT_NE(err.find("MORVANTA_INSTANCE must be 1 to 16 characters of a-z, 0-9 and -, or unset. It was"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("Failed to create view controller.\n"), std::string::npos) << err;
}

}  // namespace
}  // namespace morvanta
