// The Printers section of the System screen and the print preview, driven
// as a person would, printing to a thermal printer listening on 127.0.0.1.
#include <QComboBox>
#include <QImage>
#include <QPointer>
#include <QTextEdit>

#include <boost/asio/ip/tcp.hpp>

#include "features/printing/engine_printing_model.h"
#include "features/printing/print_preview.h"
#include "features/printing/printers_section.h"
#include "features/printing/queue_printing.h"
#include "features/reception/engine_reception_model.h"
#include "features/system/system_screen.h"
#include "support/listening_printer.h"
#include "support/reception_fixture.h"
#include "theming/theme.h"
#include "widgets/components.h"
#include "widgets/kit.h"

namespace morvanta::test {
namespace {

class PrintingScreensTest : public ReceptionTest {
 protected:
  // A missing combo box comes back as a marker such as "<no printers.kind>", so the comparison
  // fails with the key in its message instead of crashing on a null pointer.
  static QString comboText(QWidget* in, const char* key) {
    auto* box = in->findChild<QComboBox*>(key);
    return box ? box->currentText() : QString("<no %1>").arg(key);
  }
  // A missing button and a disabled one both give false. A check that expects false therefore
  // passes without the button being there, while one that expects true proves both.
  static bool enabled(QWidget* in, const char* key) {
    auto* b = in->findChild<QAbstractButton*>(key);
    return b && b->isEnabled();
  }
  // A receipt taken by the signed-in cashier.
  static std::string takeReceipt(EngineHost& host, const std::string& patientId) {
    // Goes straight to the billing service, with no screen involved. A cashier session is opened
    // only when this cashier has none, so the helper can be called again for the same host and
    // reuse the session already open.
    BillingService& billing = *host.services().billing;
    const Actor cashier = host.session()->actor();
    if (!billing.openSessionOf(cashier.userId)) billing.openSession(cashier, 500000);
    return billing.takePayment(patientId, cashier, 350000, "cash", std::nullopt).receiptId;
  }
  // Opens the preview and returns once its document has been prepared. The dialog must be busy
  // straight after opening, which shows that preparation does not hold up the caller. The callback
  // keeps a reference to printed, so that variable has to outlive the dialog. It stays empty until
  // the dialog reports, then holds true for printed or false for closed without printing.
  PrintPreviewDialog* preview(QWidget& over, PrintingModel& model, PrepareStep step, std::optional<bool>& printed) {
    PrintPreviewDialog* dialog = showPrintPreview(&over, model, std::move(step), QString("Reprint for the patient"),
                                                  [&printed](bool p) { printed = p; });
    EXPECT_TRUE(dialog->busy());
    EXPECT_TRUE(until([&] { return !dialog->busy(); }));
    return dialog;
  }
};

TEST_F(PrintingScreensTest, ChoosingTestingAndClearingTheReceiptPrinter) {
  std::unique_ptr<EngineHost> host = signedInHost(3);
  ListeningPrinter printer(loop_.context());
  EngineShellModel shell(*host);
  // The queue list is supplied by a function that returns nothing, so the outcome does not depend
  // on which printers the machine running the test has in CUPS.
  EnginePrintingModel printing(*host, loop_, [] { return std::vector<std::string>{}; });
  SystemScreen screen(shell, loop_, {}, nullptr, &printing);
  showAt(screen, 1000, 900);
  auto* section = screen.findChild<PrintersSection*>();
  ASSERT_NE(section, nullptr);
  // The section fills its rows after it has been shown, so the row checks below mean something
  // only once loading has ended.
  ASSERT_TRUE(until([&] { return !section->loading(); }));

  // A new device: nothing set up, nothing to test.
  for (const char* role : {"receipt", "document", "label"}) {
    EXPECT_EQ(text(&screen, ("printers." + std::string(role) + ".value").c_str()), "Not set up") << role;
    EXPECT_FALSE(enabled(&screen, ("printers." + std::string(role) + ".test").c_str())) << role;
  }
  EXPECT_EQ(text(&screen, "printers.none"),
            "No printer is set up in CUPS on this machine. Add one in the system's printer settings, or give a "
            "thermal printer's network address.");

  // For the receipt role the dialog starts on the network kind at index 0 with 48 columns. It has
  // no clear button, because there is nothing to clear yet; the button is used at the end of this
  // test, once a printer is set.
  click(&screen, "printers.receipt.choose");
  auto* dialog = openDialog<ChoosePrinterDialog>();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(comboText(dialog, "printers.kind"), "Thermal, network (ESC/POS over TCP)");
  auto* kinds = dialog->findChild<QComboBox*>("printers.kind");
  ASSERT_NE(kinds, nullptr);
  EXPECT_EQ(kinds->itemText(1), "Thermal, through CUPS (RAW)");
  EXPECT_EQ(comboText(dialog, "printers.columns"), "80 mm (48 characters)");
  EXPECT_EQ(dialog->findChild<QWidget*>("printers.clear"), nullptr);
  // An address of blanks counts as none: saving is refused with a message and the dialog stays
  // open for another try.
  type(dialog, "printers.address", "   ");
  click(dialog, "printers.save");
  EXPECT_EQ(text(dialog, "printers.problem"), "Give the printer's address, for example 192.168.1.50:9100.");
  EXPECT_TRUE(dialog->isVisible());
  // The kind changes; what was typed stays.
  type(dialog, "printers.address", QString::fromStdString(printer.address()));
  // Index 1 is the CUPS kind, which takes no address, so the field is hidden. It is hidden and not
  // emptied, which is why going back to index 0 finds the typed address still there.
  dialog->findChild<QComboBox*>("printers.kind")->setCurrentIndex(1);
  EXPECT_FALSE(shown(dialog, "printers.address"));
  dialog->findChild<QComboBox*>("printers.kind")->setCurrentIndex(0);
  EXPECT_EQ(dialog->findChild<QLineEdit*>("printers.address")->text().toStdString(), printer.address());
  click(dialog, "printers.save");

  const QString set = QString::fromStdString("Receipt printer set to " + printer.address() + " (thermal, network).");
  // Saving finishes later than the click, so the note is waited for. The test button is waited for
  // separately, since it depends on the row showing the new setting.
  ASSERT_TRUE(until([&] { return text(&screen, "printers.note") == set; })) << text(&screen, "printers.note").toStdString();
  ASSERT_TRUE(until([&] { return enabled(&screen, "printers.receipt.test"); }));
  EXPECT_EQ(text(&screen, "printers.receipt.value").toStdString(), printer.address() + " (thermal, network)");
  saveScreenshot(screen, "system-printers");

  click(&screen, "printers.receipt.test");
  ASSERT_TRUE(until([&] { return openDialog<QDialog>("printers.testPage") != nullptr; }));
  EXPECT_EQ(text(&screen, "printers.note"), "Test page sent to the receipt printer.");
  EXPECT_FALSE(shown(&screen, "printers.error"));
  // The note and the page dialog say that the page was sent, but the listening printer may count
  // the job a little later. Its bytes are read only after the count has moved.
  ASSERT_TRUE(until([&] { return *printer.jobs >= 1; }));
  const std::string sent(printer.received->begin(), printer.received->end());
  // The test page names the printer it was sent to, so its address must be among the bytes
  // received.
  EXPECT_NE(sent.find(printer.address()), std::string::npos);
  QDialog* page = openDialog<QDialog>("printers.testPage");
  EXPECT_EQ(text(page, "printers.testPage.title"), "Test page");
  EXPECT_NE(page->findChild<QTextEdit*>("print.preview.text"), nullptr);
  click(page, "printers.testPage.close");
  // The test waits until the dialog can no longer be found, so that the next lookups do not meet
  // one that is still closing.
  ASSERT_TRUE(until([&] { return openDialog<QDialog>("printers.testPage") == nullptr; }));

  // The document row starts on an ordinary printer; Cancel changes nothing.
  click(&screen, "printers.document.choose");
  dialog = openDialog<ChoosePrinterDialog>();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(comboText(dialog, "printers.kind"), "Ordinary CUPS printer (pages)");
  // Paper width in columns belongs to the thermal kinds, so it is hidden for a printer that takes
  // pages. With an empty queue list there is also nothing to select, and saving is refused with a
  // message of its own.
  EXPECT_FALSE(shown(dialog, "printers.columns"));
  click(dialog, "printers.save");
  EXPECT_EQ(text(dialog, "printers.problem"), "Choose a printer from the list.");
  click(dialog, "printers.cancel");
  ASSERT_TRUE(until([&] { return openDialog<ChoosePrinterDialog>() == nullptr; }));
  EXPECT_EQ(text(&screen, "printers.document.value"), "Not set up");

  click(&screen, "printers.receipt.choose");
  dialog = openDialog<ChoosePrinterDialog>();
  ASSERT_NE(dialog, nullptr);
  click(dialog, "printers.clear");
  // Clearing is confirmed by the note first and then by the row, which returns to its first state
  // with the test button disabled.
  ASSERT_TRUE(until([&] { return text(&screen, "printers.note") == "Receipt printer cleared."; }));
  ASSERT_TRUE(until([&] { return text(&screen, "printers.receipt.value") == "Not set up"; }));
  EXPECT_FALSE(enabled(&screen, "printers.receipt.test"));
}

TEST_F(PrintingScreensTest, ARoleWhosePrinterDoesNotAnswer) {
  std::unique_ptr<EngineHost> host = signedInHost(3);
  EngineShellModel shell(*host);
  EnginePrintingModel printing(*host, loop_, [] { return std::vector<std::string>{"Front desk"}; });
  // A port nothing listens on, and a queue the machine no longer lists.
  std::uint16_t closedPort = 0;
  {
    // Binding to port 0 lets the system pick a free port. The number has to be read inside this
    // block, because the acceptor closes at its end and leaves a port that refuses connections.
    boost::asio::ip::tcp::acceptor probe(loop_.context(), {boost::asio::ip::make_address("127.0.0.1"), 0});
    closedPort = probe.local_endpoint().port();
  }
  // Both printers are stored before the screen is built, so its first load already finds them.
  // Storing the label printer is expected to succeed although nothing listens at its address; the
  // failure appears only when a test page is sent.
  await(printing.setPrinter(PrinterRole::Label,
                            PrinterConfig{"127.0.0.1:" + std::to_string(closedPort), PrinterKind::EscPosNetwork, 32}));
  await(printing.setPrinter(PrinterRole::Receipt, PrinterConfig{"Gone", PrinterKind::EscPosSpooler, 48}));
  SystemScreen screen(shell, loop_, {}, nullptr, &printing);
  showAt(screen, 1000, 900);
  auto* section = screen.findChild<PrintersSection*>();
  ASSERT_TRUE(until([&] { return !section->loading(); }));
  // "Gone" is not in the supplied list, which holds only "Front desk", so the receipt row is
  // marked missing. The label printer is a network address and is not judged by that list. The
  // notice about having no printers stays hidden because one queue exists.
  EXPECT_TRUE(shown(&screen, "printers.receipt.missing"));
  EXPECT_FALSE(shown(&screen, "printers.label.missing"));
  EXPECT_FALSE(shown(&screen, "printers.none"));

  click(&screen, "printers.label.test");
  // This wait is given its own limit, as a failing connection can take longer to report than an
  // ordinary screen update. The failure then shows as an error alone, with neither the success
  // note nor the test page dialog.
  ASSERT_TRUE(until([&] { return shown(&screen, "printers.error"); }, 20000));
  EXPECT_FALSE(text(&screen, "printers.error").isEmpty());
  EXPECT_FALSE(shown(&screen, "printers.note"));
  EXPECT_EQ(openDialog<QDialog>("printers.testPage"), nullptr);
}

// When preparation fails there is no document to take a title from, so the dialog uses the plain
// "Print", shows the reason and keeps its print button disabled. Closing it still runs the
// callback, with false, so the caller is not left waiting.
TEST_F(PrintingScreensTest, AReceiptNotOnThisDeviceHasNothingToPrint) {
  std::unique_ptr<EngineHost> host = signedInHost(3);
  EnginePrintingModel printing(*host, loop_);
  QWidget window;
  showAt(window, 1000, 700);
  std::optional<bool> printed;
  // A QPointer turns null when the dialog is deleted, where a plain pointer would be left dangling
  // after the dialog closes.
  QPointer<PrintPreviewDialog> dialog =
      preview(window, printing, [&printing] { return printing.prepareReceipt("RC-NOT-HERE"); }, printed);
  EXPECT_EQ(text(dialog, "print.title"), "Print");
  EXPECT_EQ(dialog->findChild<ErrorLine*>("print.error")->error(), "That receipt is not on this device yet.");
  EXPECT_EQ(text(dialog, "print.nothing"), "Nothing to print.");
  EXPECT_FALSE(enabled(dialog, "print.print"));
  click(dialog, "print.close");
  ASSERT_TRUE(until([&] { return printed.has_value(); }));
  EXPECT_FALSE(*printed);
}

TEST_F(PrintingScreensTest, PrintingAReceiptFromItsPreview) {
  std::unique_ptr<EngineHost> host = signedInHost(3);
  ListeningPrinter printer(loop_.context());
  EnginePrintingModel printing(*host, loop_);
  const std::string receiptId = takeReceipt(*host, registered(*host, "Okafor"));
  const std::string number = host->services().billing->receipt(receiptId)->receiptNumber;
  // The receipt id is captured by value and the step is kept as a constant, because the same step
  // prepares two previews in this test.
  const PrepareStep step = [&printing, receiptId] { return printing.prepareReceipt(receiptId); };
  QWidget window;
  // Themed as the app is: the sheet's body face must not reach the text.
  applyTheme(&window);
  showAt(window, 1000, 700);

  // No printer: the print fails and the dialog stays, ready to try again.
  std::optional<bool> printed;
  QPointer<PrintPreviewDialog> dialog = preview(window, printing, step, printed);
  EXPECT_EQ(text(dialog, "print.title").toStdString(), "Receipt " + number);
  EXPECT_EQ(text(dialog, "print.subtitle"), "Reprint for the patient");
  auto* body = dialog->findChild<QTextEdit*>("print.preview.text");
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(body->font().family(), previewFamily(PrintFontFamily::Mono));
  EXPECT_TRUE(body->toPlainText().contains(QString::fromStdString(number)));
  saveScreenshot(*dialog, "print-preview-receipt");
  click(dialog, "print.print");
  // The button goes dead as soon as it is clicked, so a second click cannot send the receipt again
  // while the first attempt is running.
  EXPECT_FALSE(enabled(dialog, "print.print"));
  ASSERT_TRUE(until([&] { return !dialog->busy(); }));
  EXPECT_EQ(dialog->findChild<ErrorLine*>("print.error")->error(),
            "No printer is set up on this device. Choose one under System / Devices, Printers.");
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_TRUE(enabled(dialog, "print.print"));
  // A failed attempt does not run the callback. The value stays empty, which differs from the
  // false that closing the dialog would give.
  EXPECT_FALSE(printed.has_value());

  // With the receipt printer set, it prints, is recorded and closes as printed.
  await(printing.setPrinter(PrinterRole::Receipt, PrinterConfig{printer.address(), PrinterKind::EscPosNetwork, 48}));
  // Registering the patient and taking the payment may already have put entries in the outbox. The
  // state is refreshed and the depth taken as a baseline here, so that the print can be held to
  // exactly one more.
  host->refreshSyncState();
  const std::int64_t outbox = host->outboxDepth();
  click(dialog, "print.print");
  ASSERT_TRUE(until([&] { return printed.has_value(); }));
  EXPECT_TRUE(*printed);
  ASSERT_TRUE(until([&] { return *printer.jobs >= 1; }));
  EXPECT_NE(std::string(printer.received->begin(), printer.received->end()).find(number), std::string::npos);
  EXPECT_EQ(host->outboxDepth(), outbox + 1);
  // A print that was also recorded leaves no notice on the window; the dialog closing is enough.
  EXPECT_EQ(Snackbar::current(&window), nullptr);

  // The print goes out but its record cannot be written: printed all the
  // same, and the window says the record is missing.
  host->services().database->exec("DROP TABLE print_jobs");
  // The first preview left true here. Without the reset, the wait below would end at once on that
  // old answer.
  printed.reset();
  dialog = preview(window, printing, step, printed);
  click(dialog, "print.print");
  ASSERT_TRUE(until([&] { return printed.has_value(); }));
  EXPECT_TRUE(*printed);
  // The printer's count carries on from the first print, so the second job brings it to 2.
  ASSERT_TRUE(until([&] { return *printer.jobs >= 2; }));
  Snackbar* notice = Snackbar::current(&window);
  ASSERT_NE(notice, nullptr);
  EXPECT_TRUE(notice->text().startsWith("Printed, but the print could not be recorded: ")) << notice->text().toStdString();
  // The depth still stands one above the baseline, from the first print: the record that failed
  // left nothing in the outbox.
  EXPECT_EQ(host->outboxDepth(), outbox + 1);
}

TEST_F(PrintingScreensTest, AStatementShowsItsPages) {
  std::unique_ptr<EngineHost> host = signedInHost(3);
  EnginePrintingModel printing(*host, loop_);
  const std::string patient = registered(*host, "Okafor");
  takeReceipt(*host, patient);
  QWidget window;
  showAt(window, 1000, 760);
  std::optional<bool> printed;
  QPointer<PrintPreviewDialog> dialog =
      preview(window, printing, [&printing, patient] { return printing.prepareStatement(patient); }, printed);
  EXPECT_EQ(text(dialog, "print.title"), "Statement of account");
  ASSERT_NE(dialog->findChild<QWidget*>("print.preview.pages"), nullptr);
  const QList<PagePreview*> pages = dialog->findChildren<PagePreview*>();
  ASSERT_FALSE(pages.isEmpty());
  // The page is scaled to be 520 wide on screen. This equality holds for page widths from 325 to
  // 2600, since outside them the scale stops at 1.6 or 0.2, as the page scale test further down
  // shows.
  EXPECT_NEAR(pages.front()->scale(), 520.0 / pages.front()->page().width, 1e-9);
  EXPECT_EQ(pages.front()->width(), 520);
  saveScreenshot(*dialog, "print-preview-statement");
}

TEST_F(PrintingScreensTest, TheQueuesTicketsAndList) {
  std::unique_ptr<EngineHost> host = signedInHost(4);
  ListeningPrinter printer(loop_.context());
  EnginePrintingModel printing(*host, loop_);
  EngineQueuePrinting queue(printing);
  EngineReceptionModel reception(*host);
  const OpenedVisit visit =
      reception.openVisit({.patientId = registered(*host, "Okafor"), .departmentCode = "OPD", .type = "outpatient"});
  QWidget window;
  showAt(window, 1000, 700);
  // Printing a ticket is given an entry id and no window, so a failure notice has to find a window
  // by itself. This one is made active first, and the notice is looked for on it below.
  window.activateWindow();
  QApplication::setActiveWindow(&window);

  EXPECT_TRUE(queue.ticketOnSend());
  EXPECT_FALSE(queue.hasReceiptPrinter());
  await(printing.setPrinter(PrinterRole::Receipt, PrinterConfig{printer.address(), PrinterKind::EscPosNetwork, 48}));
  // The same queue object sees the new printer at once; the answer is not fixed when the object is
  // made.
  EXPECT_TRUE(queue.hasReceiptPrinter());
  // The call hands back no result. Success is seen in the bytes the printer receives, and failure
  // in the notice on the window.
  queue.printQueueTicket(visit.entryId);
  ASSERT_TRUE(until([&] { return *printer.jobs >= 1; }));
  EXPECT_NE(std::string(printer.received->begin(), printer.received->end()).find(visit.ticketNumber), std::string::npos);

  // A ticket that cannot print says so; the queue carries on.
  queue.printQueueTicket("QE-NOT-HERE");
  ASSERT_TRUE(until([&] { return Snackbar::current(&window) != nullptr; }));
  EXPECT_EQ(Snackbar::current(&window)->text(), "The ticket did not print: That queue entry is not on this device yet.");

  queue.previewQueueList(&window, std::nullopt, "Positions and waits are as at the moment of printing.");
  auto* dialog = openDialog<PrintPreviewDialog>();
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(until([&] { return !dialog->busy(); }));
  EXPECT_EQ(text(dialog, "print.title"), "Patient queue");
  // The queue list is laid out as pages, not as thermal text, so its preview holds page widgets
  // even though the only printer set is a receipt printer.
  EXPECT_FALSE(dialog->findChildren<PagePreview*>().isEmpty());
}

// The first queue is a suggestion for a role that has no printer. A role that has one keeps its
// own queue, even when that is second in the list. If that queue has gone, nothing is offered,
// because putting "PDF" in place of "Gone" would change the printer without anyone choosing it.
TEST(ChoosePrinter, TheFirstQueueIsOfferedOnlyWhereNothingIsChosenYet) {
  const std::vector<std::string> queues{"PDF", "Office laser"};
  const struct {
    const char* name;
    std::vector<std::string> listed;
    std::optional<PrinterConfig> current;
    std::optional<std::string> offered;
  } cases[] = {
      {"nothing set up", queues, std::nullopt, "PDF"},
      {"no queue at all", {}, std::nullopt, std::nullopt},
      {"its own queue", queues, PrinterConfig{"Office laser", PrinterKind::Windows, 48}, "Office laser"},
      {"a queue CUPS no longer lists", queues, PrinterConfig{"Gone", PrinterKind::Windows, 48}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(initialPrinterForm(PrinterRole::Document, c.listed, c.current).windowsPrinter, c.offered) << c.name;
  }
}

TEST(PagePreview, TextFittedPagesAndImagesAsGreyBoxes) {
  // The scale is 520 divided by the page width, held between 0.2 and 1.6. Width 1040 gives 0.5;
  // width 200 would give 2.6 and is cut to 1.6; width 5000 would give 0.104 and is raised to 0.2.
  // Zero and negative widths give 1.0, which avoids dividing by zero.
  const std::pair<double, double> scales[] = {{1040, 0.5}, {200, 1.6}, {5000, 0.2}, {520, 1.0}, {0, 1.0}, {-5, 1.0}};
  for (const auto& [width, scale] : scales) EXPECT_DOUBLE_EQ(pageScale(width), scale) << width;
  // Strokes do not shrink or grow without end. In proportion to the 0.6 at full scale, a scale of
  // 0.2 would give 0.12 and a scale of 10 would give 6, but 0.4 and 4.0 are expected, so thin
  // rules stay visible and thick ones stay modest.
  const std::pair<double, double> strokes[] = {{0.2, 0.4}, {1.0, 0.6}, {10.0, 4.0}};
  for (const auto& [scale, stroke] : strokes) EXPECT_DOUBLE_EQ(lineWidthAt(scale), stroke) << scale;

  // A page document's text: each page's text operations a line each, the
  // pages apart by a blank line.
  PreparedDocument pages;
  pages.rendered.engine = TemplateEngine::Html;
  pages.rendered.pages.resize(2);
  const auto line = [](const char* text) {
    PrintTextOp op;
    op.text = text;
    return op;
  };
  // The drawn line between the two texts adds nothing to the preview text, not even an empty line.
  pages.rendered.pages[0].ops = {line("Statement"), PrintLineOp{}, line("Ada Okafor")};
  pages.rendered.pages[1].ops = {line("Page 2")};
  EXPECT_EQ(pages.previewText(), "Statement\nAda Okafor\n\nPage 2");

  PrintPage page;
  page.width = 200;
  page.height = 100;
  // A page 200 wide is drawn at 1.6, so this image covers 16 to 96 across and 16 to 80 down, and
  // the first pixel read, (56, 48), is its centre. The rectangle covers 160 to 192 and 16 to 48,
  // with its centre at (176, 32). The last pixel lies on bare page.
  page.ops.push_back(PrintImageOp{10, 10, 50, 40, "patient.photo"});
  page.ops.push_back(PrintRectOp{100, 10, 20, 20, 0x1E88E5});
  PagePreview preview(page);
  EXPECT_EQ(preview.size(), QSize(320, 160));
  // Grabbing renders the widget without showing it. The pixel positions below assume a device
  // pixel ratio of 1.
  const QImage drawn = preview.grab().toImage();
  EXPECT_EQ(drawn.pixelColor(56, 48), QColor(0xE2, 0xE8, 0xF0));
  EXPECT_EQ(drawn.pixelColor(176, 32), QColor(0x1E, 0x88, 0xE5));
  EXPECT_EQ(drawn.pixelColor(300, 140), QColor(Qt::white));
}

}  // namespace
}  // namespace morvanta::test
