/*
 * Runs CupsRawJob over a RecordingCups that fails at a chosen step, and checks the message raised
 * and the number of calls made. Printing is a task here, so each case runs it to its end on its
 * own io_context. A second test covers how the printer names are gathered.
 */
#include "printing/cups_raw_job.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "printing/print_types.h"
#include "recording_cups.h"
#include "run_task.h"

namespace morvanta {
namespace {

TEST(CupsRawJobTest, RefusalsInTheOrderTheQueueIsOpened) {
  // The counts include cleanup, so a refused write makes 6 calls where a full print makes 5. An
  // empty message stands for no refusal.
  const struct {
    const char* name;
    void (*setUp)(test::RecordingCups&);
    Bytes bytes;
    std::string message;
    std::size_t calls;
  } cases[] = {
      {"no bytes", [](test::RecordingCups&) {}, {}, "Nothing was rendered for this document.", 0},
      {"unknown queue", [](test::RecordingCups& c) { c.known = false; }, Bytes(812, 'x'),
       "CUPS could not open the printer \"Front desk\" (error 1030). Check the name in the system's printer settings.", 1},
      {"job refused", [](test::RecordingCups& c) { c.jobId = 0; c.error = 1281; }, Bytes(812, 'x'),
       "CUPS refused the print job on \"Front desk\" (error 1281).", 2},
      {"document refused", [](test::RecordingCups& c) { c.starts = false; }, Bytes(812, 'x'),
       "CUPS refused the page on \"Front desk\" (error 1030).", 4},
      {"short write", [](test::RecordingCups& c) { c.writes = false; }, Bytes(812, 'x'),
       "Only 0 of 812 bytes reached \"Front desk\". Check the printer and print again.", 6},
      {"not taken", [](test::RecordingCups& c) { c.finishes = false; }, Bytes(812, 'x'),
       "CUPS refused the page on \"Front desk\" (error 1030).", 6},
      {"printed", [](test::RecordingCups&) {}, Bytes(812, 'x'), "", 5},
  };
  for (const auto& c : cases) {
    test::RecordingCups cups;
    c.setUp(cups);
    CupsRawJob job(cups);
    boost::asio::io_context io;
    std::string message;
    try {
      test::runTask(io, job.printRaw(c.bytes, "Front desk"));
    } catch (const PrintRefused& e) {
      message = e.what();
    }
    EXPECT_EQ(message, c.message) << c.name;
    EXPECT_EQ(cups.calls.size(), c.calls) << c.name;
    // Cases with fewer calls stopped before the document was started, so index 2 does not exist
    // for them.
    if (c.calls >= 3) {
      EXPECT_EQ(cups.calls[1], "create Front desk / Morvanta document");
      EXPECT_EQ(cups.calls[2], "start Front desk 7 Morvanta document application/vnd.cups-raw");
    }
    // With 4 calls the document was refused, and the entry at index 3 is not a write.
    if (c.calls >= 5) {
      EXPECT_EQ(cups.calls[3], "write 812");
    }
  }
}

TEST(CupsRawJobTest, PrinterNamesOnceEachByUtf16Units) {
  test::RecordingCups cups;
  // "Thermal" is listed twice with different second fields and must come out once; the empty name
  // is dropped.
  cups.listed = {{"office", ""}, {"Thermal", ""}, {"Office", ""}, {"Thermal", "narrow"}, {"\u00C9tage", ""}, {"", ""}};
  // "É" is the single unit 0xC9, above "o" at 0x6F, so it sorts last.
  EXPECT_EQ(cupsPrinterNames(cups), (std::vector<std::string>{"Office", "Thermal", "office", "\u00C9tage"}));
  cups.listed.clear();
  EXPECT_TRUE(cupsPrinterNames(cups).empty());
}

}  // namespace
}  // namespace morvanta
