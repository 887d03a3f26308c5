/*
 * Runs the print service against a loopback thermal printer and a recording CUPS, both from the
 * PrintTest fixture. The tests set printers, publish templates or branding through portal events,
 * build a DocumentModel, and check the rendered text, the bytes sent or the refusal message. The
 * print() helper runs the fixture's io_context until the job is done, and printed() counts the
 * rows in print_jobs. GoogleTest builds a new fixture for each test, so state lasts for one test,
 * but loops inside a test must clear or compare what earlier rounds left behind.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "golden.h"
#include "print_fixture.h"
#include "printing/default_templates.h"
#include "printing/page_renderer.h"

namespace morvanta {
namespace {

using test::PrintTest;
using test::runTask;

// Shows the first n bytes, or fewer when there are not that many, as pairs such as "1B 40".
std::string hex(const Bytes& bytes, std::size_t n) {
  std::string out;
  // Room for a space, two digits and the terminating zero.
  char buf[4];
  for (std::size_t i = 0; i < std::min(n, bytes.size()); ++i) {
    std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", bytes[i]);
    out += buf;
  }
  return out;
}

// Meant for ASCII text: where char is signed, a text byte from 0x80 up is negative and does not
// equal the same unsigned byte.
bool contains(const Bytes& bytes, std::string_view text) {
  return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

// A minimal model for tests that care about the type, the printer or the record. The subject type
// is "receipt" whatever the document type, and stays empty when there is no subject id.
DocumentModel plain(const std::string& type, const std::string& subjectId = "") {
  return DocumentModel{type, Json{{"facility.name", "Morvanta General"}}, std::make_shared<const PrintImages>(),
                       subjectId.empty() ? "" : "receipt", subjectId, "Title"};
}

// The fallback is a single step: a label goes to the document printer but not on from there to the
// receipt printer, while receipts and documents stand in for each other.
TEST_F(PrintTest, EachRoleHasOneFallback) {
  const struct {
    const char* name;
    std::vector<PrinterRole> set;
    std::string type;
    std::string printer;  // or the refusal
  } cases[] = {
      {"label on the document printer", {PrinterRole::Document}, "specimen_label", "dest document-queue"},
      {"label with only a receipt printer", {PrinterRole::Receipt}, "specimen_label",
       "No printer is set up on this device. Choose one under System / Devices, Printers."},
      {"document on the receipt printer", {PrinterRole::Receipt}, "queue_list", "dest receipt-queue"},
      {"receipt on the document printer", {PrinterRole::Document}, "receipt_thermal", "dest document-queue"},
      {"its own role first", {PrinterRole::Receipt, PrinterRole::Label}, "wristband", "dest label-queue"},
      {"nothing set", {}, "receipt_thermal",
       "No printer is set up on this device. Choose one under System / Devices, Printers."},
  };
  for (const auto& c : cases) {
    // Clears what the previous case set, or its printers would serve as fallbacks in this one.
    for (PrinterRole role : kPrinterRoles) service.setPrinter(role, std::nullopt);
    // The queue is named after its role, so "dest label-queue" in the recorded calls shows which
    // role served the print.
    for (PrinterRole role : c.set) setPrinter(role, PrinterKind::EscPosSpooler, roleName(role) + "-queue", 32);
    // Emptied so that the call at index 0 belongs to this case.
    cups.calls.clear();
    const std::string refused = refusal([&] { print(plain(c.type)); });
    // One column holds either outcome: the first CUPS call when the print went through, the
    // message when it was refused.
    EXPECT_EQ(refused == "(no refusal)" ? cups.calls.at(0) : refused, c.printer) << c.name;
  }
  // Rendered with the chosen printer's columns: the rule is 32 wide.
  setPrinter(PrinterRole::Receipt, PrinterKind::EscPosSpooler, "narrow", 32);
  const PrintResult result = print(plain("queue_ticket"));
  // Finding 32 dashes before a line end, and no run of 33, pins the width to exactly 32.
  EXPECT_NE(result.document.text.find(std::string(32, '-') + "\n"), std::string::npos);
  EXPECT_EQ(result.document.text.find(std::string(33, '-')), std::string::npos);
  EXPECT_EQ(result.printer.name, "narrow");
}

TEST_F(PrintTest, PrinterSettingsAndTheQueueTicketSetting) {
  // A role without a printer still has its entry, so the map has three from the start.
  EXPECT_EQ(service.printers().size(), 3u);
  setPrinter(PrinterRole::Label, PrinterKind::EscPosNetwork, "10.0.0.9:9101", 40);
  EXPECT_EQ(service.printerFor(PrinterRole::Label), (PrinterConfig{"10.0.0.9:9101", PrinterKind::EscPosNetwork, 40}));
  // The stored text is compared as a whole, so the key names, their order and the kind's spelling
  // are fixed by this line.
  EXPECT_EQ(m.db->setting("printers.label"), R"({"kind":"escpos_network","name":"10.0.0.9:9101","columns":40})");
  service.setPrinter(PrinterRole::Label, std::nullopt);
  EXPECT_EQ(m.db->setting("printers.label"), "");
  EXPECT_EQ(service.printers().at(PrinterRole::Label), std::nullopt);
  for (const char* stored : {"not json", "[1]", R"({"name":"   "})"}) {
    // Written past the service, to show that unreadable JSON, JSON of the wrong shape and a blank
    // name all count as no printer instead of raising an error.
    m.db->putSetting("printers.receipt", stored, "2026-03-04T05:06:07.080Z");
    EXPECT_EQ(service.printerFor(PrinterRole::Receipt), std::nullopt) << stored;
  }
  const struct {
    Json value;
    bool ticket;
  } cases[] = {{Json(), true}, {true, true}, {false, false}, {"false", true}, {0, true}};
  // The ticket is on unless the setting is the boolean false. The text "false" and the number 0 do
  // not turn it off.
  for (const auto& c : cases) {
    Json settings = Json::object();
    // A null value stands for a settings object without the key.
    if (!c.value.is_null()) settings["print_queue_ticket"] = c.value;
    m.fromPortal("facility.settings_changed", "facility", {{"settings", settings}});
    EXPECT_EQ(service.ticketOnSend(), c.ticket) << c.value.dump();
  }
}

TEST_F(PrintTest, RenderRefusals) {
  publish("receipt_a4", "html", "<body><p>{{#if x}}unclosed</p></body>");
  publish("queue_list", "html", "<body><p>not closed</body>\n");
  publish("queue_ticket", "pdf", "anything");
  // With blobHere false, the event names a blob that was not put in the store.
  publish("batch_label", "escpos", "Printed from the portal\n", false);
  const struct {
    std::string type;
    std::string message;
  } cases[] = {
      {"invoice", "No template for invoice on this device. Publish one in the portal under Settings, Templates."},
      {"receipt_a4", "The receipt_a4 template cannot be used: "},
      {"queue_list", "The queue_list template produced something this device cannot lay out: The template is not "
                     "well-formed HTML: "},
  };
  for (const auto& c : cases) {
    const std::string refused = refusal([&] { service.render(plain(c.type), 48); });
    // Compares the start alone, because what follows the colon is the parser's own detail.
    EXPECT_EQ(refused.substr(0, c.message.size()), c.message) << refused;
  }
  // The message ends with the place of the error and what to do about it, after the parser's
  // detail.
  EXPECT_NE(refusal([&] { service.render(plain("receipt_a4"), 48); })
                .find("(line 1). The portal can publish a corrected one; until then nothing prints for this document."),
            std::string::npos);
  // refusal() turns PrintRefused into text, whereas an unknown engine raises TemplateError, so
  // that one is caught here.
  try {
    service.render(plain("queue_ticket"), 48);
    ADD_FAILURE();
  } catch (const TemplateError& e) {
    EXPECT_EQ(std::string(e.what()), "Unknown template engine \"pdf\"; use html or escpos.");
  }
  // The blob has not arrived: the built-in default prints.
  EXPECT_EQ(service.templateFor("batch_label")->version, std::nullopt);
  // templateFor hands back the built-in text, and having no version marks it as not coming from
  // the portal.
  EXPECT_EQ(service.templateFor("batch_label")->source, defaultTemplate("batch_label")->text);
  // Columns below 1 render.
  for (std::int64_t columns : {0LL, -5LL, 1LL}) {
    EXPECT_NO_THROW(service.render(models.testPage("receipt printer, escpos_network", "system", "x", true), columns));
  }
}

TEST_F(PrintTest, EachRenderTakesTheTemplatePublishedLast) {
  // One type printed again and again while the portal publishes over it: a
  // new text, a broken one, an earlier one again, the same text for the
  // other engine.
  const struct {
    std::string engine;
    std::string text;
    std::string printed;  // empty: refused
    TemplateEngine as;
  } steps[] = {
      {"html", "<body><p>First</p></body>\n", "First\n", TemplateEngine::Html},
      {"html", "<body><p>Second</p></body>\n", "Second\n", TemplateEngine::Html},
      {"html", "<body><p>{{#if x}}First</p></body>\n", "", TemplateEngine::Html},
      {"html", "<body><p>First</p></body>\n", "First\n", TemplateEngine::Html},
      {"escpos", "<body><p>First</p></body>\n", "<body><p>First</p></body>\n", TemplateEngine::EscPos},
  };
  for (const auto& step : steps) {
    // publish() sends version 3 on each call, so the version cannot tell these steps apart. The
    // fourth step brings back the first text, and the fifth reuses that text under the other
    // engine, so a result kept by version or by blob alone would be out of date here.
    publish("test_page", step.engine, step.text);
    // The second round has to match the first, for a refused template as much as for a good one.
    for (int again = 0; again < 2; ++again) {
      const DocumentModel model = models.testPage("k", "system", "p", false);
      if (step.printed.empty()) {
        EXPECT_NE(refusal([&] { service.render(model, 48); }).find("The test_page template cannot be used"),
                  std::string::npos);
        continue;
      }
      // The escpos step prints its tags as they stand, since that engine does not read the text as
      // HTML.
      const RenderedDocument rendered = service.render(model, 48);
      EXPECT_EQ(rendered.engine, step.as) << step.text;
      EXPECT_EQ(rendered.text, step.printed) << step.text;
    }
  }
}

TEST_F(PrintTest, PublishedTemplatesDecodeAsUtf8WhenTheyAre) {
  const struct {
    Bytes bytes;
    std::string text;
  } cases[] = {
      {Bytes{'N', 0xE2, 0x82, 0xA6}, "N\u20A6"},
      {Bytes{0xEF, 0xBB, 0xBF, 'a'}, "a"},
      {Bytes{'a', 0xEF, 0xBF, 0xBD}, "a\uFFFD"},
      // Not UTF-8: one character per byte.
      {Bytes{'a', 0xA6, 0xE9}, "a\u00A6\u00E9"},
      {Bytes{0xE2, 0x82}, "\u00E2\u0082"},
  };
  // A leading byte order mark is dropped. U+FFFD in valid UTF-8 is kept and does not count as a
  // decoding failure. The cut-off pair E2 82 fails, so its two bytes become two characters.
  for (const auto& c : cases) EXPECT_EQ(templateText(c.bytes), c.text);

  // "₦" in a template prints "N" on a thermal printer and "₦" on a page.
  publish("test_page_thermal", "escpos", "Fee \u20A6{{ test.sample_amount }}\n");
  publish("test_page", "html", "<body><p>Fee \u20A6 {{ test.sample_amount | naira }}</p></body>\n");
  const RenderedDocument thermal = service.render(models.testPage("k", "system", "p", true), 48);
  // Without a filter the amount prints as its raw number, 250000. The naira filter below turns the
  // same value into 2,500.00 by dividing by 100.
  EXPECT_TRUE(contains(thermal.bytes, "Fee N250000"));
  const RenderedDocument page = service.render(models.testPage("k", "system", "p", false), 48);
  EXPECT_EQ(page.text, "Fee \u20A6 \u20A62,500.00\n");
  // The drawn text is checked as well as the plain mirror, since the two are separate results of
  // one render.
  EXPECT_EQ(std::get<PrintTextOp>(page.pages.at(0).ops.at(0)).text, "Fee \u20A6 \u20A62,500.00");
}

TEST_F(PrintTest, ThirteenTypesAreRecordedOncePerPrint) {
  // Two roles are enough, because a label type falls back to the document printer.
  setPrinter(PrinterRole::Receipt, PrinterKind::EscPosSpooler, "front");
  setPrinter(PrinterRole::Document, PrinterKind::EscPosSpooler, "office");
  const struct {
    std::string type;
    std::string subject;
    std::int64_t recorded;
  } cases[] = {
      {"receipt_thermal", "RC-1", 1}, {"receipt_thermal", "RC-1", 1},  // a reprint is recorded again
      {"receipt_thermal", "", 0},     {"queue_ticket", "Q-1", 0},
      {"patient_card", "P-1", 0},     {"cash_up_sheet", "", 0},
      {"receipt_a4", "RC-1", 1},      {"report", "R-1", 0},
  };
  for (const auto& c : cases) {
    // Rows pile up over the loop, so the case is judged by the difference it makes, not by the
    // total.
    const std::int64_t before = printed();
    print(plain(c.type, c.subject));
    // A type that is recorded still leaves no row when it has no subject, as the receipt with an
    // empty id shows.
    EXPECT_EQ(printed() - before, c.recorded) << c.type << " " << c.subject;
  }
  // Adding a recorded type means extending this list. The types in the loop after it must leave no
  // trace in print_jobs.
  for (const char* type : {"receipt_thermal", "receipt_a4", "invoice", "prescription", "lab_report", "radiology_report",
                           "referral_letter", "discharge_summary", "medical_report", "sick_leave_certificate",
                           "birth_notification", "death_certificate", "operation_note"}) {
    EXPECT_TRUE(PrintService::recorded(type)) << type;
  }
  for (const char* type : {"queue_ticket", "patient_card", "cash_up_sheet", "statement_of_account", "test_page"}) {
    EXPECT_FALSE(PrintService::recorded(type)) << type;
  }
}

TEST_F(PrintTest, AReceiptFromTheTillToAThermalPrinter) {
  brand({{"name", "Morvanta General Hospital"}, {"short_name", "Morvanta"}, {"letterhead_lines", {"12 Hospital Road", "  ", "Ikeja"}}});
  // A fake printer accepts one connection, so the second print further down needs one of its own.
  test::FakeThermalPrinter printer(io);
  test::FakeThermalPrinter narrow(io);
  setPrinter(PrinterRole::Receipt, PrinterKind::EscPosNetwork, printer.address());
  const std::string receiptId = receipt();
  // Passing the printer makes print() keep running the io_context until the connection has closed.
  // Without that, `received` could still be incomplete when it is compared.
  const PrintResult result = print(models.receipt(receiptId, "U-CASH"), &printer);
  EXPECT_EQ(hex(printer.received, 14), "1B 40 1B 74 00 1B 61 01 1B 45 01 1D 21 11");  // reset, PC437, centre, bold
  // What arrived must equal the rendered document byte for byte, so nothing was added or lost on
  // the way.
  EXPECT_EQ(printer.received, result.document.bytes);
  EXPECT_EQ(result.recordFailure, std::nullopt);
  // The row holds the printer's address and the id of the user who printed, not the role or the
  // display name.
  Statement s = m.db->prepareOnce("SELECT document_type, subject_type, subject_id, printer, printed_by FROM print_jobs");
  ASSERT_TRUE(s.step());
  EXPECT_EQ(s.text(0) + "|" + s.text(1) + "|" + s.text(2) + "|" + s.text(3) + "|" + s.text(4),
            "receipt_thermal|receipt|" + receiptId + "|" + printer.address() + "|U-CASH");
  // A second step without a row shows that the print was recorded once.
  EXPECT_FALSE(s.step());
  test::expectGolden("till_receipt_48", result.document.text);
  // The first print is not a copy; the one below is, because the receipt has a row in print_jobs
  // by then.
  EXPECT_EQ(result.document.text.find("COPY"), std::string::npos);
  // The same receipt again on a narrower roll: recorded again, and marked a copy.
  setPrinter(PrinterRole::Receipt, PrinterKind::EscPosNetwork, narrow.address(), 32);
  const std::string again = print(models.receipt(receiptId, "U-CASH"), &narrow).document.text;
  test::expectGolden("till_receipt_32", again);
  // Centred on 32 columns: (32 - 4) / 2 = 14 spaces before the four letters.
  EXPECT_NE(again.find("\n" + std::string(14, ' ') + "COPY\n"), std::string::npos) << again;  // centred
  EXPECT_EQ(printed(), 2);
}

TEST_F(PrintTest, ValuesFromRecordsNeverBecomePrinterCommandsAndAFailedRecordStillPrinted) {
  // Puts an escape byte and a control byte into the name directly in the database. ESC p opens the
  // cash drawer on ESC/POS printers. The \x1B escape ends before the p, which is not a hex digit.
  m.db->prepare("UPDATE patients SET other_names = ? WHERE patient_id = 'P-1'").bind(1, "Ada\x1Bp\x01").run();
  test::FakeThermalPrinter thermal(io);
  setPrinter(PrinterRole::Receipt, PrinterKind::EscPosNetwork, thermal.address());
  const std::string receiptId = receipt();
  print(models.receipt(receiptId, "U-CASH"), &thermal);
  // The two control bytes each become "?", while the harmless p between them stays.
  EXPECT_TRUE(contains(thermal.received, "Name   Ada?p? Okafor"));
  EXPECT_FALSE(contains(thermal.received, "\x1Bp"));

  // A page document on a thermal printer: its plain text between the
  // initialise bytes and the feed and cut, controls replaced the same way.
  setPrinter(PrinterRole::Document, PrinterKind::EscPosSpooler, "office");
  // The same receipt under a page type, so the name with the control bytes now takes the route for
  // page documents.
  DocumentModel page = models.receipt(receiptId, "U-CASH");
  page.documentType = "receipt_a4";
  print(page);
  EXPECT_EQ(hex(cups.written, 2), "1B 40");
  // The last seven bytes are 1B 64 03, which feeds three lines, and 1D 56 42 00, which cuts the
  // paper.
  EXPECT_EQ(hex(Bytes(cups.written.end() - 7, cups.written.end()), 7), "1B 64 03 1D 56 42 00");
  EXPECT_TRUE(contains(cups.written, "Ada?p? Okafor"));
  EXPECT_FALSE(contains(cups.written, "\x1Bp"));

  // The record cannot be written: the print is still reported as printed.
  m.db->exec("DROP TABLE print_jobs");
  // The paper is already out when the row fails, so the failure comes back in recordFailure
  // instead of as an exception that would invite a second print.
  const PrintResult result = print(page);
  EXPECT_EQ(result.printer.name, "office");
  ASSERT_TRUE(result.recordFailure.has_value());
  EXPECT_FALSE(result.recordFailure->empty());
}

TEST_F(PrintTest, PageAndThermalDocumentsOnAPagePrinter) {
  setPrinter(PrinterRole::Receipt, PrinterKind::Windows, "Office laser");
  const PrintResult thermal = print(models.testPage("receipt printer, windows", "system", "Office laser", true));
  // The fixture's list starts empty, so these five calls belong to this one job.
  ASSERT_EQ(cups.calls.size(), 5u);
  EXPECT_EQ(cups.calls[2], "start Office laser 7 Printer test page application/pdf");
  // The document has no pages of its own, though the printer was sent a PDF. That PDF is made from
  // the thermal document's text.
  ASSERT_TRUE(thermal.document.pages.empty());
  {
    // Its mirror, line by line, on a thermal page.
    const std::filesystem::path file = m.dir.path() / "thermal.pdf";
    // The temporary stream closes with this statement, so pdftotext finds a complete file.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(cups.written.data()), static_cast<std::streamsize>(cups.written.size()));
    std::string text;
    // Run without -layout, unlike pdfText(), so the text comes in reading order and not padded to
    // match the page.
    if (FILE* pipe = popen(("pdftotext '" + file.string() + "' - 2>&1").c_str(), "r")) {
      std::array<char, 4096> buffer{};
      while (const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) text.append(buffer.data(), n);
      pclose(pipe);
    }
    EXPECT_NE(text.find("Printer Office laser"), std::string::npos) << text;
    EXPECT_NE(text.find("If you can read this, the printer is set\nup."), std::string::npos) << text;  // wrapped
  }
  // The mirror, one small mono line a text line, on the thermal page.
  const PrintResult test = runTask(io, service.testPrint(PrinterRole::Receipt, Actor{"U-CASH", "cashier"}));
  // testPrint chooses the document by the printer: a receipt role on a page printer gets the HTML
  // test page, while the call above asked for the thermal one.
  EXPECT_EQ(test.document.engine, TemplateEngine::Html);
  EXPECT_NE(test.document.text.find("Printer | Office laser"), std::string::npos);
  EXPECT_NE(test.document.text.find("Kind | receipt printer, CUPS, pages"), std::string::npos) << test.document.text;
  // The test print's refusal names the role, unlike the general message of an ordinary print.
  EXPECT_EQ(refusal([&] { runTask(io, service.testPrint(PrinterRole::Label, test::kCashier)); }),
            "No label printer is set up. Choose one first.");
}

TEST_F(PrintTest, TheNetworkPrinterTimesOut) {
  namespace asio = boost::asio;
  using asio::ip::tcp;
  // Returns the refusal text with the time the attempt took. It calls the network backend
  // directly, so no template, fallback or record is involved.
  const auto timed = [&](const std::string& address, Bytes bytes) {
    const auto start = std::chrono::steady_clock::now();
    const std::string refused = refusal([&] { runTask(io, network.printRaw(std::move(bytes), address)); });
    return std::pair{refused, std::chrono::steady_clock::now() - start};
  };
  // A listener whose backlog is full never accepts another connection.
  tcp::acceptor full(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  // The constructor already listens with a default backlog. Listening again on the same socket
  // lowers it to 0.
  full.listen(0);
  const auto port = full.local_endpoint().port();
  std::vector<int> queued;
  // Several connections are started so that the queue is full before the backend tries. The
  // sockets do not block, so connect returns at once even when it cannot finish.
  for (int i = 0; i < 4; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to);  // in progress, or queued
    queued.push_back(fd);
  }
  const auto [backlog, backlogTook] = timed("127.0.0.1:" + std::to_string(port), Bytes(10, 'x'));
  // rfind with position 0 matches at the start alone, so a result of 0 means that the message
  // begins with this text.
  EXPECT_EQ(backlog.rfind("The printer at 127.0.0.1:" + std::to_string(port) + " did not answer (", 0), 0u) << backlog;
  EXPECT_LT(backlogTook, std::chrono::seconds(6));
  // The lower bound proves that the backend really waited for its limit. With the upper one it
  // places that limit between four and six seconds.
  EXPECT_GE(backlogTook, std::chrono::seconds(4));
  // Kept open until the timing is done, because closing them earlier could free room in the queue.
  for (int fd : queued) ::close(fd);

  // A printer that accepts and never reads: the job cannot be flushed.
  tcp::acceptor deaf(io);
  deaf.open(tcp::v4());
  // Set before listening, so that the accepted connection takes over the small buffer.
  deaf.set_option(asio::socket_base::receive_buffer_size(4096));
  deaf.bind(tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  deaf.listen();
  // Holds the accepted connection open without reading. If it were closed, the backend would see
  // an error instead of a stall.
  tcp::socket held(io);
  // The accept completes while runTask runs the same io_context for the print.
  deaf.async_accept(held, [](boost::system::error_code) {});
  // 4 << 20 is 4,194,304 bytes, about a thousand times the requested receive buffer, so the write
  // cannot finish while nobody reads.
  const auto [stuck, stuckTook] = timed("127.0.0.1:" + std::to_string(deaf.local_endpoint().port()), Bytes(4 << 20, 'x'));
  EXPECT_NE(stuck.find("did not answer (timed out"), std::string::npos) << stuck;
  EXPECT_LT(stuckTook, std::chrono::seconds(6));

  // Nobody listening: refused at once.
  tcp::acceptor closed(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  // Port 0 makes the system pick a free port. Closing the acceptor after reading the number leaves
  // an address where nothing listens.
  const std::string nobody = "127.0.0.1:" + std::to_string(closed.local_endpoint().port());
  closed.close();
  const auto [refused, refusedTook] = timed(nobody, Bytes(10, 'x'));
  EXPECT_EQ(refused,
            "The printer at " + nobody +
                " did not answer (Connection refused). Check that it is on and on the network, or choose another "
                "printer in System / Devices.");
  // Well under the time limit, so a refused connection is reported at once and not waited out.
  EXPECT_LT(refusedTook, std::chrono::seconds(1));
}

TEST_F(PrintTest, CommonFieldsAndTheReceiptModel) {
  // The blank line is dropped from the letterhead and the number 7 becomes the text "7", so odd
  // branding data still prints.
  brand({{"name", "Morvanta General"}, {"letterhead_lines", {"12 Hospital Road", " ", 7}}, {"nhia_number", "NH-1"}});
  const CommonFields common = models.common("system", "Printer test page");
  // Without a short name in the branding, the full name takes its place.
  EXPECT_EQ(common.fields["facility.short_name"], "Morvanta General");
  EXPECT_EQ(common.fields["facility.letterhead"], "12 Hospital Road \u00B7 7");
  EXPECT_EQ(common.fields["facility.letterhead_lines"], (Json{"12 Hospital Road", "7"}));
  EXPECT_TRUE(common.fields["facility.logo"].is_null());
  EXPECT_EQ(common.fields["printed.by"], "the system");
  EXPECT_EQ(models.common("U-CASH", "t").fields["printed.by"], "Amina Bello");
  // A user id with no staff record is printed as it stands.
  EXPECT_EQ(models.common("U-GONE", "t").fields["printed.by"], "U-GONE");
  brand({{"name", "Morvanta General"}, {"short_name", ""}});
  EXPECT_EQ(models.common("system", "t").fields["facility.short_name"], "");

  // Whole milliseconds give three decimals. Adding 12 microseconds to .080 gives six, .080012, so
  // no time is rounded.
  EXPECT_EQ(DocumentModels::iso(parseTime("2026-03-04T05:06:07.080Z")), "2026-03-04T05:06:07.080Z");
  EXPECT_EQ(DocumentModels::iso(parseTime("2026-03-04T05:06:07.080Z") + std::chrono::microseconds(12)),
            "2026-03-04T05:06:07.080012Z");
  // The facility's own day: 23:30 UTC is the next day at UTC+1.
  EXPECT_EQ(models.facilityDay("2026-03-04T23:30:00.000Z"), "2026-03-05");
  // With the offset at 0 the same moment stays on 4 March. Under the default offset of one hour,
  // 23:30 became 00:30 on the 5th.
  models.setUtcOffsetMinutes(0);
  EXPECT_EQ(models.facilityDay("2026-03-04T23:30:00.000Z"), "2026-03-04");

  EXPECT_EQ(refusal([&] { models.receipt("RC-NONE", "system"); }), "That receipt is not on this device yet.");
  m.patient("P-2", "active", std::nullopt, false);
  EXPECT_EQ(refusal([&] { models.patient("P-2"); }),
            "That patient is not on this device yet. Wait for the registration to sync, then print.");
  // No charge has been raised in this test, so the payment settles nothing in particular and the
  // receipt has an empty list of items, not a missing one.
  const std::string onAccount = m.billing.takePayment("P-1", test::kCashier, 10000, "pos", std::string("T-9")).receiptId;
  const DocumentModel model = models.receipt(onAccount, "system");
  EXPECT_EQ(model.fields["items"], Json::array());
  EXPECT_EQ(model.fields["receipt.method"], "POS terminal");
  // Templates get a separate yes or no for cash, so they need not compare the display name of the
  // method.
  EXPECT_EQ(model.fields["receipt.cash"], false);
  EXPECT_EQ(model.fields["patient.age"], "36 years");
  EXPECT_EQ(model.fields["patient.registered_on"], "2026-03-01");
  EXPECT_EQ(model.title, "Receipt MVH-R-000001");
  EXPECT_EQ(model.subjectType, "receipt");
}

}  // namespace
}  // namespace morvanta
