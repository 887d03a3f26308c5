/*
 * Runs CupsPageJob over a RecordingCups, which logs its calls as text and can be made to fail at a
 * chosen step. One test breaks a step per case and compares the refusal and the calls made; the
 * other follows a whole print and looks at the bytes sent.
 */
#include "printing/cups_page_job.h"

#include <gtest/gtest.h>

#include "printing/layout.h"
#include "recording_cups.h"

namespace morvanta {
namespace {

std::vector<PrintPage> onePage() {
  static const PdfMeasurer measurer;
  return PrintLayout(measurer, nullptr).paginate(DocumentTree::parse("<body><p>Receipt R-1</p></body>"));
}

// Gives the refusal's text, or an empty string when the pages were printed. Other exceptions pass
// through and fail the test.
std::string refusal(CupsPageJob& job, const std::vector<PrintPage>& pages, const std::string& title = "") {
  static const PdfMeasurer measurer;
  try {
    job.printPages(pages, "Front desk", title, measurer);
  } catch (const PrintRefused& e) {
    return e.what();
  }
  return "";
}

TEST(CupsPageJobTest, RefusalsInTheOrderTheQueueIsOpened) {
  // Each list ends with the cleanup its failure calls for: none before a job exists, a cancel once
  // job 7 was created, and a finish before the cancel once its document was started. The empty
  // title passed here becomes "Morvanta document".
  const struct {
    const char* name;
    void (*setUp)(test::RecordingCups&);
    bool pages;
    std::string message;
    std::vector<std::string> calls;
  } cases[] = {
      {"no pages", [](test::RecordingCups&) {}, false, "Nothing was laid out for this document.", {}},
      {"unknown queue", [](test::RecordingCups& c) { c.known = false; }, true,
       "CUPS could not open \"Front desk\" for printing. Check the printer in the system's printer settings.",
       {"dest Front desk"}},
      {"job refused", [](test::RecordingCups& c) { c.jobId = 0; }, true,
       "CUPS refused the print job on \"Front desk\" (error 1030).",
       {"dest Front desk", "create Front desk / Morvanta document"}},
      {"document refused", [](test::RecordingCups& c) { c.starts = false; }, true,
       "CUPS refused a page on \"Front desk\" (error 1030).",
       {"dest Front desk", "create Front desk / Morvanta document",
        "start Front desk 7 Morvanta document application/pdf", "cancel Front desk 7"}},
      {"write failed", [](test::RecordingCups& c) { c.writes = false; c.error = 1282; }, true,
       "CUPS refused a page on \"Front desk\" (error 1282).",
       {"dest Front desk", "create Front desk / Morvanta document",
        "start Front desk 7 Morvanta document application/pdf", "write *", "finish Front desk", "cancel Front desk 7"}},
      {"not taken", [](test::RecordingCups& c) { c.finishes = false; }, true,
       "CUPS refused a page on \"Front desk\" (error 1030).",
       {"dest Front desk", "create Front desk / Morvanta document",
        "start Front desk 7 Morvanta document application/pdf", "write *", "finish Front desk", "cancel Front desk 7"}},
  };
  for (const auto& c : cases) {
    test::RecordingCups cups;
    c.setUp(cups);
    CupsPageJob job(cups);
    EXPECT_EQ(refusal(job, c.pages ? onePage() : std::vector<PrintPage>{}), c.message) << c.name;
    std::vector<std::string> calls = cups.calls;
    // The PDF's size is not what this test is about, so the count is masked: "write 1234" becomes
    // "write *".
    for (std::string& call : calls) {
      if (call.rfind("write ", 0) == 0) call = "write *";
    }
    EXPECT_EQ(calls, c.calls) << c.name;
  }
}

TEST(CupsPageJobTest, OnePdfJobNamedByTheTitle) {
  test::RecordingCups cups;
  CupsPageJob job(cups);
  EXPECT_EQ(refusal(job, onePage(), "Receipt R-1"), "");
  // Asserted, not just expected, because the lines below index up to calls[4].
  ASSERT_EQ(cups.calls.size(), 5u);
  EXPECT_EQ(cups.calls[1], "create Front desk / Receipt R-1");
  EXPECT_EQ(cups.calls[2], "start Front desk 7 Receipt R-1 application/pdf");
  // One write carries the whole document: its count equals all the bytes collected.
  EXPECT_EQ(cups.calls[3], "write " + std::to_string(cups.written.size()));
  EXPECT_EQ(cups.calls[4], "finish Front desk");
  // The opening bytes of a PDF header show the format without pinning the rest of the content.
  EXPECT_EQ(std::string(cups.written.begin(), cups.written.begin() + 5), "%PDF-");
}

}  // namespace
}  // namespace morvanta
