#include "installer/spawn_installer_runner.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "temp_dir.h"

namespace morvanta {
namespace {

std::string contentsOf(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The installer is a script that writes down its arguments and its session.
TEST(SpawnInstallerRunner, StartsTheInstallerInItsOwnSessionWithTheSilentSwitches) {
  test::TempDir dir;
  const auto installer = dir / "MorvantaSetup-0.2.0-2.exe";
  const auto seen = dir / "seen.txt";
  {
    std::ofstream script(installer);
    script << "#!/bin/sh\necho \"$*\" > '" << seen.string() << ".tmp'\n"
           << "cut -d ' ' -f 6 /proc/$$/stat >> '" << seen.string() << ".tmp'\n"
           << "mv '" << seen.string() << ".tmp' '" << seen.string() << "'\n";
  }
  SpawnInstallerRunner runner;
  runner.runSilently(installer);
  ASSERT_TRUE(runner.lastStarted());
  int status = 0;
  ASSERT_EQ(waitpid(*runner.lastStarted(), &status, 0), *runner.lastStarted());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  std::istringstream lines(contentsOf(seen));
  std::string arguments, session;
  std::getline(lines, arguments);
  std::getline(lines, session);
  EXPECT_EQ(arguments, "/SILENT /SUPPRESSMSGBOXES /NORESTART /CLOSEAPPLICATIONS /RESTARTAPPLICATIONS");
  // Its own session: led by itself, not ours.
  EXPECT_EQ(session, std::to_string(*runner.lastStarted()));
  EXPECT_NE(session, std::to_string(getsid(0)));
}

TEST(SpawnInstallerRunner, AFailureToStartIsRaised) {
  test::TempDir dir;
  SpawnInstallerRunner runner;
  EXPECT_THROW(runner.runSilently(dir / "missing.exe"), std::filesystem::filesystem_error);
  const auto notAProgram = dir / "MorvantaSetup-0.2.0-2.exe";
  std::ofstream(notAProgram) << "\x7f" "ELF garbage";
  EXPECT_THROW(runner.runSilently(notAProgram), std::system_error);
  EXPECT_FALSE(runner.lastStarted());
}

}  // namespace
}  // namespace morvanta
