// The print queues against a private cupsd that the fixture starts: its own
// server root, spool and socket in a temporary folder, queues on file devices.
#include <gtest/gtest.h>

#include <cups/cups.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include <spawn.h>
#include <sys/wait.h>

#include <boost/asio/io_context.hpp>

#include "printing/cups_page_job.h"
#include "printing/cups_raw_job.h"
#include "printing/layout.h"
#include "run_task.h"
#include "temp_dir.h"

// POSIX leaves this declaration to the program. It is passed on so that cupsd runs with the test's
// environment, PATH included.
extern char** environ;

namespace morvanta {
namespace {

namespace fs = std::filesystem;

// Google Test builds a new fixture for each test, so each starts its own daemon with no earlier
// jobs. SetUp writes the configuration, starts cupsd, waits for its socket and points the CUPS
// client library at it; TearDown undoes the last two.
class PrivateCupsd : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = dir_.path();
    for (const char* sub : {"root", "spool", "cache", "state", "log", "out"}) fs::create_directories(root_ / sub);
    // Mode 0755: other accounts can enter the folder but not write to it.
    fs::permissions(root_, fs::perms::all & ~fs::perms::group_write & ~fs::perms::others_write);
    // Mode 01777, like /tmp. A cupsd started as root runs its filters under another account, which
    // must still be able to write here.
    fs::permissions(root_ / "spool", fs::perms::all | fs::perms::sticky_bit);
    fs::permissions(root_ / "out", fs::perms::all | fs::perms::sticky_bit);
    // Points cupsd's folders and logs into the temporary folder. FileDevice Yes is needed for the
    // file: queues below.
    write("root/cups-files.conf", "ServerRoot " + path("root") + "\nRequestRoot " + path("spool") + "\nCacheDir " +
                                      path("cache") + "\nStateDir " + path("state") + "\nTempDir " + path("spool") +
                                      "\nAccessLog " + path("log/access_log") + "\nErrorLog " + path("log/error_log") +
                                      "\nPageLog " + path("log/page_log") + "\nFileDevice Yes\nSystemGroup root\n");
    // The socket is the only listener, and the open policy lets the tests print without signing
    // in. PreserveJobFiles keeps documents in the spool after printing, where finishedJob reads
    // them.
    write("root/cupsd.conf", "LogLevel warn\nListen " + socket() +
                                 "\nBrowsing No\nWebInterface No\nDefaultAuthType None\nPreserveJobFiles Yes\n"
                                 "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                 "<Policy default>\n  <Limit All>\n    Order deny,allow\n    Allow all\n  </Limit>\n"
                                 "</Policy>\n");
    std::string printers;
    // The mixed capitals matter to the test of the queue list. Each queue prints into a file of
    // its own name under out.
    for (const char* queue : {"Thermal", "Office", "front"}) {
      printers += std::string("<Printer ") + queue + ">\nDeviceURI file:" + path("out/") + queue +
                  "\nState Idle\nAccepting Yes\nShared No\n</Printer>\n";
    }
    write("root/printers.conf", printers);

    const std::string conf = path("root/cupsd.conf");
    const std::string files = path("root/cups-files.conf");
    // With -f cupsd stays in the foreground, so pid_ is the daemon itself and not a parent that
    // has already left. The null ends the argument list.
    std::array<const char*, 7> argv{"cupsd", "-f", "-c", conf.c_str(), "-s", files.c_str(), nullptr};
    ASSERT_EQ(posix_spawnp(&pid_, "cupsd", nullptr, nullptr, const_cast<char* const*>(argv.data()), environ), 0);
    // Waits up to 100 times 50 ms, five seconds in all; if the socket is still missing, the
    // assertion shows cupsd's error log.
    for (int i = 0; i < 100 && !fs::exists(socket()); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(fs::exists(socket())) << read("log/error_log");
    // The client library takes an absolute path as a domain socket, which keeps the tests away
    // from the system's own queues.
    cupsSetServer(socket().c_str());
  }
  void TearDown() override {
    cupsSetServer(nullptr);
    // pid_ is 0 until a spawn sets it, and kill with 0 would signal the test's own process group.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      // Waiting reaps the daemon, so it has ended before dir_ is destroyed.
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }

  std::string path(const std::string& sub) const { return (root_ / sub).string(); }
  std::string socket() const { return path("cups.sock"); }
  void write(const std::string& sub, const std::string& text) { std::ofstream(root_ / sub) << text; }
  std::string read(const std::string& sub) const {
    std::ifstream in(root_ / sub, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // The queue's finished job over IPP: its title and the document it spooled.
  struct Finished {
    std::string title;
    std::string document;
  };
  std::optional<Finished> finishedJob(const std::string& queue) {
    // The daemon goes on printing after the print call returns, so the job is polled for, about
    // five seconds at most.
    for (int i = 0; i < 100; ++i) {
      cups_job_t* jobs = nullptr;
      const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.c_str(), 0, CUPS_WHICHJOBS_COMPLETED);
      std::optional<Finished> out;
      // The completed list also holds cancelled and aborted jobs, so the state is checked as well.
      if (count > 0 && jobs[0].state == IPP_JSTATE_COMPLETED) {
        char spooled[32];
        // cupsd names spooled documents by job and document number: the first document of job 7 is
        // d00007-001.
        std::snprintf(spooled, sizeof spooled, "spool/d%05d-001", jobs[0].id);
        out = Finished{jobs[0].title != nullptr ? jobs[0].title : "", read(spooled)};
      }
      // Frees the titles too; by now out holds its own copy.
      cupsFreeJobs(count, jobs);
      if (out) return out;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
  }
  std::string refusal(const std::function<void()>& f) {
    try {
      f();
    } catch (const PrintRefused& e) {
      return e.what();
    }
    return "(no refusal)";
  }

  test::TempDir dir_;
  fs::path root_;
  pid_t pid_ = 0;
  boost::asio::io_context io_;
};

TEST_F(PrivateCupsd, ARawJobSpoolsTheBytesAsTheyAre) {
  // Holds control codes and zeros, one of them at the very end, so handling the data as a C string
  // would show as a shorter document.
  const Bytes bytes{0x1B, 0x40, 'R', 'e', 'c', 'e', 'i', 'p', 't', '\n', 0x1B, 'p', 0x00, 0x1D, 0x56, 0x42, 0x00};
  CupsRawJob raw;
  test::runTask(io_, raw.printRaw(bytes, "Thermal"));
  const std::optional<Finished> job = finishedJob("Thermal");
  ASSERT_TRUE(job) << read("log/error_log");
  EXPECT_EQ(job->title, "Morvanta document");
  EXPECT_EQ(job->document, std::string(bytes.begin(), bytes.end()));

  const std::string missing = refusal([&] { test::runTask(io_, raw.printRaw(bytes, "Nowhere")); });
  // rfind from position 0 tests for a prefix. The error number after it is left open and the
  // ending is checked separately.
  EXPECT_EQ(missing.rfind("CUPS could not open the printer \"Nowhere\" (error ", 0), 0u) << missing;
  EXPECT_NE(missing.find("). Check the name in the system's printer settings."), std::string::npos) << missing;
}

TEST_F(PrivateCupsd, APageJobSpoolsAPdfOfItsPages) {
  const PdfMeasurer measurer;
  std::string html = "<body><h1>Statement of account</h1>";
  for (int i = 0; i < 80; ++i) html += "<p>Line " + std::to_string(i) + "</p>";
  const std::vector<PrintPage> pages = PrintLayout(measurer, nullptr).paginate(DocumentTree::parse(html + "</body>"));
  // The heading and 80 lines run on to a second page; pdfinfo must count the same two pages in the
  // spooled file.
  ASSERT_EQ(pages.size(), 2u);
  CupsPageJob job;
  job.printPages(pages, "Office", "Statement MVH/26/00123", measurer);
  const std::optional<Finished> finished = finishedJob("Office");
  ASSERT_TRUE(finished) << read("log/error_log");
  EXPECT_EQ(finished->title, "Statement MVH/26/00123");
  write("job.pdf", finished->document);
  std::string info;
  // Standard error is captured too, so if pdfinfo cannot be run the shell's message lands in info
  // and is printed by the failing checks.
  if (FILE* pipe = popen(("pdfinfo '" + path("job.pdf") + "' 2>&1").c_str(), "r")) {
    std::array<char, 4096> buffer{};
    while (const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) info.append(buffer.data(), n);
    pclose(pipe);
  }
  EXPECT_NE(info.find("Pages:           2"), std::string::npos) << info;
  // A4 in points: 210 / 25.4 × 72 = 595.28 and 297 / 25.4 × 72 = 841.89.
  EXPECT_NE(info.find("595.28 x 841.89 pts"), std::string::npos) << info;

  EXPECT_EQ(refusal([&] { job.printPages(pages, "Nowhere", "", measurer); }),
            "CUPS could not open \"Nowhere\" for printing. Check the printer in the system's printer settings.");
}

TEST_F(PrivateCupsd, TheListNamesEveryQueueCapitalsFirst) {
  // Not the order of printers.conf: capitals have lower character codes, so "front" comes last.
  EXPECT_EQ(cupsPrinterNames(), (std::vector<std::string>{"Office", "Thermal", "front"}));
}

}  // namespace
}  // namespace morvanta
