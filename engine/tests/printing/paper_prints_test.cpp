// What an ordinary printer is sent, read back as a person or a scanner reads
// the sheet: poppler's tools on the PDF the queue gets, zbarimg on its pixels.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "core/text.h"
#include "print_fixture.h"
#include "png_builder.h"
#include "print_fonts_fixture.h"
#include "printing/page_renderer.h"
#include "reports/report_engine.h"

namespace morvanta {
namespace {

namespace fs = std::filesystem;
using test::PrintTest;

// pclose waits for the command to end, so a file the command writes is complete when this returns.
std::string readOut(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    std::array<char, 4096> buffer{};
    while (const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) out.append(buffer.data(), n);
    pclose(pipe);
  }
  return out;
}

// Prints through a service of its own that measures with the installed fonts, then reads back the
// bytes the queue received. Members are built in the order declared, so fonts has to stay ahead of
// paper, which takes it in its constructor.
struct PaperPrintTest : PrintTest {
  // The faces the app loads, as the print service of a running app has them.
  PdfMeasurer fonts{test::installedFontSet()};
  PrintService paper{*m.db, m.controlPlane, m.billing, models, m.clock, &blobs,
                     PrintService::Backends{network, &rawQueue, &pageQueue}, fonts};

  // The PDF the queue was last sent, kept as a file.
  fs::path lastJob(const std::string& name) {
    // Holds the job of the latest print, so call it after printOnPaper and before the next one.
    // The name becomes the file name, and the same name overwrites the earlier file.
    const fs::path file = m.dir.path() / (name + ".pdf");
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(cups.written.data()), static_cast<std::streamsize>(cups.written.size()));
    return file;
  }
  PrintResult printOnPaper(DocumentModel model) {
    return test::runTask(io, paper.print(std::move(model), test::kCashier));
  }
  // Every symbol zbarimg finds on the first page drawn at 300 dpi, one a line.
  std::string scanned(const fs::path& pdf) {
    const fs::path png = pdf.parent_path() / (pdf.stem().string() + ".png");
    // With -singlefile pdftoppm draws one page and adds just ".png" to the name it is given, with
    // no page number. That is why it gets the path without an extension and the result is found
    // under png.
    readOut("pdftoppm -r 300 -png -singlefile '" + pdf.string() + "' '" + (pdf.parent_path() / pdf.stem()).string() + "'");
    // --raw leaves out the symbol type before each value, so the output can be compared with the
    // number itself. It is empty when nothing scans.
    return readOut("zbarimg --quiet --raw '" + png.string() + "' 2>/dev/null");
  }
};

// The first two text runs of a page whose boxes (advance by ascent and
// descent) cross, or "" when none do. The watermark lies under everything.
std::string overprinted(const std::vector<PrintPage>& pages, const PdfMeasurer& measurer) {
  // A box in page coordinates, where y grows downwards: top is the baseline less the ascent,
  // bottom the baseline plus the descent.
  struct Run {
    double left, right, top, bottom;
    std::string text;
  };
  for (std::size_t page = 0; page < pages.size(); ++page) {
    std::vector<Run> runs;
    for (const PrintOp& op : pages[page].ops) {
      const auto* text = std::get_if<PrintTextOp>(&op);
      // A turned run is left out because its box is not upright; this is what passes over the
      // watermark. Blank runs leave no ink to collide.
      if (text == nullptr || text->rotation != 0 || isBlank(text->text)) continue;
      // The width is right only with the measurer the page was laid out with; another font set
      // would give false crossings or hide real ones.
      runs.push_back(Run{text->x, text->x + measurer.width(text->text, text->style),
                         text->y - measurer.ascent(text->style), text->y + measurer.descent(text->style), text->text});
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
      for (std::size_t j = i + 1; j < runs.size(); ++j) {
        const Run& a = runs[i];
        const Run& b = runs[j];
        // The length shared on each axis, negative when the boxes are apart: 10 to 50 against 45
        // to 80 shares 5. Both axes have to overlap, as neighbours on one line share their height
        // and lines of one column share their width.
        const double across = std::min(a.right, b.right) - std::max(a.left, b.left);
        const double down = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
        // The small allowance lets boxes touch, as adjoining runs do, without rounding in the sums
        // counting as a crossing.
        if (across > 0.01 && down > 0.01) {
          return "page " + std::to_string(page + 1) + ": \"" + a.text + "\" and \"" + b.text + "\" " + std::to_string(a.top) + "-" + std::to_string(a.bottom) + " " + std::to_string(b.top) + "-" + std::to_string(b.bottom) + " x " + std::to_string(a.left) + "-" + std::to_string(a.right) + " " + std::to_string(b.left) + "-" + std::to_string(b.right);
        }
      }
    }
  }
  return "";
}

// Adds the facility and patient fields that the labels share to those of the caller. The hospital
// number set here is what the wristband's barcode is expected to hold.
DocumentModel labelModel(const std::string& type, Json fields) {
  fields["facility.short_name"] = "MVH";
  fields["patient.name"] = "Ngozi Okafor";
  fields["patient.hospital_number"] = "MVH/26/00123";
  fields["patient.sex"] = "female";
  return DocumentModels::modelOf(type, std::move(fields), {}, "", "", "Label");
}

TEST_F(PaperPrintTest, BarcodesOnAPagePrinterScanAsTheirNumbers) {
  // Receipts and labels go to printers by role, so both roles need a page printer or some cases
  // would not reach the PDF queue.
  setPrinter(PrinterRole::Receipt, PrinterKind::Windows, "Office laser");
  setPrinter(PrinterRole::Label, PrinterKind::Windows, "Office laser");
  const std::string id = receipt();
  const std::string number = m.billing.receipt(id)->receiptNumber;
  const struct {
    // Also the file name of the job. One holds a blank, hence the quotes around paths in the shell
    // commands.
    const char* name;
    DocumentModel model;
    std::string expected;
  } cases[] = {
      {"receipt", models.receipt(id, "U-CASH"), number},
      {"specimen label", labelModel("specimen_label", {{"specimen.accession", "LAB-26-000417"}, {"specimen.type", "Blood"}}),
       "LAB-26-000417"},
      {"wristband", labelModel("wristband", {}), "MVH/26/00123"},
  };
  for (const auto& c : cases) {
    printOnPaper(c.model);
    const fs::path pdf = lastJob(c.name);
    // The whole output is compared, so a second symbol on the page fails as surely as an
    // unreadable one.
    EXPECT_EQ(scanned(pdf), c.expected + "\n") << c.name;
    // Searches the PDF's text for a barcode spelled out in characters, which the scan alone would
    // not notice.
    EXPECT_EQ(readOut("pdftotext '" + pdf.string() + "' -").find("[|||"), std::string::npos) << c.name;
  }
}

TEST_F(PaperPrintTest, AReceiptOnPaperIsATableWithItsAmountColumn) {
  setPrinter(PrinterRole::Receipt, PrinterKind::Windows, "Office laser");
  const PrintResult result = printOnPaper(models.receipt(receipt(), "U-CASH"));
  EXPECT_EQ(result.document.engine, TemplateEngine::Html);
  ASSERT_EQ(result.document.pages.size(), 1u);
  // The page takes the A4 width although the document is stored under the thermal receipt's type,
  // as the count below shows.
  EXPECT_EQ(result.document.pages.front().width, geometryOf(PrintPageKind::A4).width);
  // The amounts stand in their own column, apart from the item they pay.
  const std::string text = readOut("pdftotext -layout '" + lastJob("a4-receipt").string() + "' -");
  // (The mono face has no naira sign: it prints N.)
  for (const auto& [row, amount] : {std::pair{"Consultation", "N5,000.00"}, std::pair{"Full blood count", "N2,500.00"}}) {
    const std::size_t line = text.find(row);
    ASSERT_NE(line, std::string::npos) << text;
    // Cuts out the line from the item's name to its end, so an amount on another line cannot
    // satisfy the check. Three blanks before the amount show a separate column, where one would be
    // ordinary spacing.
    const std::string rest = text.substr(line, text.find('\n', line) - line);
    EXPECT_NE(rest.find(std::string("   ") + amount), std::string::npos) << rest;
  }
  // Still counted as the receipt's print.
  EXPECT_EQ(m.scalar("SELECT COUNT(*) FROM print_jobs WHERE document_type = 'receipt_thermal'"), 1);
  // The thermal printer keeps its own form.
  setPrinter(PrinterRole::Receipt, PrinterKind::EscPosSpooler, "Thermal");
  // The same kind of model gives HTML pages or ESC/POS depending on the printer now set for the
  // role.
  EXPECT_EQ(paper.renderFor(models.receipt(receipt(), "U-CASH"), paper.printerFor(PrinterRole::Receipt)).engine,
            TemplateEngine::EscPos);
}

TEST_F(PaperPrintTest, PrintedPdfsCarryTheirFontsAndGiveBackTheirWords) {
  setPrinter(PrinterRole::Receipt, PrinterKind::Windows, "Office laser");
  setPrinter(PrinterRole::Document, PrinterKind::Windows, "Office laser");
  const std::string id = receipt();
  // The engine gets its time from the test clock through these functions, so its idea of now
  // agrees with that of the receipts.
  ReportEngine reports{*m.db, *m.store, m.billing, m.ledger, m.controlPlane,
                       [this] { return m.clock.correctedNow(); }, "DEV-A", [this] { return m.clock.offset(); }};
  // The day in the facility's terms, used as both ends of the report's range so that it takes in
  // the receipt made above.
  const std::string today = models.facilityDay(formatTime(m.clock.correctedNow()));
  const struct {
    const char* name;
    DocumentModel model;
    std::vector<std::string> words;
  } cases[] = {
      {"receipt", models.receipt(id, "U-CASH"), {"Received from", "Ada Okafor", "Full blood count", "Amina Bello"}},
      {"statement", models.statement("P-1", "U-CASH"), {"Statement of account", "Consultation", "Credit held"}},
      {"report", models.report(reports.run("revenue-by-service-line", ReportQuery{today, today}), "U-CASH"),
       {"Revenue", "Consultation"}},
  };
  for (const auto& c : cases) {
    printOnPaper(c.model);
    const fs::path pdf = lastJob(c.name);
    const std::string fontList = readOut("pdffonts '" + pdf.string() + "' 2>&1");
    for (const char* face : {"Inter-Regular", "JetBrainsMono-Regular"}) {
      // Looks for the name anywhere in the list, since pdffonts puts a prefix before the name of a
      // subset font.
      EXPECT_NE(fontList.find(face), std::string::npos) << c.name << "\n" << fontList;
    }
    // Words come back only if the PDF maps its glyphs to characters, so this checks more than how
    // the page looks.
    const std::string text = readOut("pdftotext '" + pdf.string() + "' -");
    for (const std::string& word : c.words) EXPECT_NE(text.find(word), std::string::npos) << c.name << ": " << word;
  }
}

TEST_F(PaperPrintTest, APatientCardOnAnA4QueueIsOneUprightPage) {
  // A photograph and a long name: the most a card holds.
  const std::string photo = blobs.put(test::solidPng(300, 400, 0x40, 0x60, 0x80), "image/png").sha256;
  // The row has to change before the card's model is built below, or the card would lack the
  // photograph and the long name.
  m.db->prepare("UPDATE patients SET photo_blob = ?, other_names = 'Chiamaka Oluwaseun Adaeze' WHERE patient_id = 'P-1'")
      .bind(1, photo)
      .run();
  setPrinter(PrinterRole::Document, PrinterKind::Windows, "Office laser");
  // The sheet the queue reports, A4 upright. The size found further down must have the same order
  // of width and height, so a card turned on its side fails.
  cups.paper = CupsCalls::Paper{595.28, 841.89};
  const PrintResult card = printOnPaper(models.patientCard("P-1", "U-CASH"));
  EXPECT_EQ(card.document.pages.size(), 1u);
  const std::string info = readOut("pdfinfo '" + lastJob("card").string() + "' 2>&1");
  // The blanks are pdfinfo's own padding, matched as they stand.
  EXPECT_NE(info.find("Pages:           1\n"), std::string::npos) << info;
  EXPECT_NE(info.find("Page size:       595.28 x 841.89 pts (A4)"), std::string::npos) << info;
  const std::string text = readOut("pdftotext '" + lastJob("card").string() + "' -");
  EXPECT_NE(text.find("Bring this card to every visit."), std::string::npos) << text;
  EXPECT_EQ(overprinted(card.document.pages, fonts), "");
  // Under the build folder, for a person to look at.
  fs::create_directories("printed");
  readOut("pdftoppm -r 100 -png -singlefile '" + lastJob("card").string() + "' printed/patient-card-on-a4");
}

TEST_F(PaperPrintTest, TheCashUpSheetPrintsNoTextOverAnother) {
  m.staff("U-IB", "Ibrahim Musa Abdullahi", {});
  receipt();
  receipt();
  const Actor ibrahim{"U-IB", "cashier"};
  // Opened with 500000 and paid 150000 in cash, the session should hold 650000. Closing at 640000
  // leaves it 10000 short, so the sheet carries a difference and a note beside a long name.
  m.billing.openSession(ibrahim, 500000);
  m.billing.takePayment("P-1", ibrahim, 150000, "cash", std::nullopt);
  m.billing.closeSession(m.billing.openSessionOf("U-IB")->sessionId, ibrahim, 640000, std::string("Short by a note"));
  const RenderedDocument sheet = paper.render(models.cashUp("U-CASH"), 48);
  // Without pages the overlap check would return "" and pass having looked at nothing.
  ASSERT_FALSE(sheet.pages.empty());
  EXPECT_EQ(overprinted(sheet.pages, fonts), "");
  EXPECT_NE(sheet.text.find("Ibrahim Musa Abdullahi"), std::string::npos) << sheet.text;
}

TEST_F(PaperPrintTest, EveryReportPrintsNoTextOverAnother) {
  ReportEngine reports{*m.db, *m.store, m.billing, m.ledger, m.controlPlane,
                       [this] { return m.clock.correctedNow(); }, "DEV-A", [this] { return m.clock.offset(); }};
  m.staff("U-IB", "Ibrahim Musa Abdullahi", {});
  receipt();
  const Actor ibrahim{"U-IB", "cashier"};
  m.billing.openSession(ibrahim, 500000);
  // A large payment gives the reports a wide amount to fit into their columns.
  m.billing.takePayment("P-1", ibrahim, 2900000, "cash", std::nullopt);
  const std::string today = models.facilityDay(formatTime(m.clock.correctedNow()));
  // Counts the reports that were really laid out; the refused ones skip it.
  int printed = 0;
  for (const ReportDefinition& definition : reports.definitions()) {
    std::optional<ReportResult> result;
    try {
      // Every report runs over the single day on which the receipt and the payment were made, so
      // those that list takings have rows to lay out.
      result = reports.run(definition.id, ReportQuery{today, today});
    } catch (const ReportRefused&) {
      continue;  // the daily brief is not a report that prints
    }
    const RenderedDocument page = paper.render(models.report(*result, "U-CASH"), 48);
    EXPECT_EQ(overprinted(page.pages, fonts), "") << definition.id;
    ++printed;
    // Under the build folder, for a person to look at.
    const Bytes png = renderPng(page.pages.front(), fonts, 144);
    fs::create_directories("printed");
    std::ofstream("printed/report-" + definition.id + ".png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  }
  // Guards the loop itself: if most reports were refused, the checks inside would pass by not
  // running.
  EXPECT_GE(printed, 10);
}

}  // namespace
}  // namespace morvanta
