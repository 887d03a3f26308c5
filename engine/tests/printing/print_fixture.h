#pragma once

// A device with billing, the registry, the blob store and the print service,
// printing to a thermal printer that listens on 127.0.0.1 and to print
// queues behind a recording stand-in for libcups.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "money_kit.h"
#include "printing/cups_page_job.h"
#include "printing/cups_raw_job.h"
#include "printing/document_models.h"
#include "printing/print_service.h"
#include "recording_cups.h"
#include "run_task.h"

namespace morvanta::test {

// A thermal printer on loopback: takes one connection and keeps every byte.
class FakeThermalPrinter {
 public:
  explicit FakeThermalPrinter(boost::asio::io_context& io)
      : acceptor_(io, boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0)) {
    boost::asio::co_spawn(io, serve(), boost::asio::detached);
  }
  std::string address() const { return "127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()); }
  Bytes received;
  bool closed = false;

 private:
  Task<void> serve() {
    auto socket = co_await acceptor_.async_accept(boost::asio::use_awaitable);
    std::array<std::uint8_t, 65536> buffer{};
    for (;;) {
      boost::system::error_code ec;
      const std::size_t n = co_await socket.async_read_some(
          boost::asio::buffer(buffer), boost::asio::redirect_error(boost::asio::use_awaitable, ec));
      received.insert(received.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
      if (ec) break;
    }
    closed = true;
  }
  boost::asio::ip::tcp::acceptor acceptor_;
};

struct PrintTest : ::testing::Test {
  MoneyEngine m;
  boost::asio::io_context io;
  DirectoryBlobFiles files{m.dir.path() / "blobs"};
  BlobStore blobs{*m.db, files, m.clock};
  PatientRegistry registry{*m.db, *m.store, m.numbers, UlidGenerator(), [this] { return m.clock.correctedNow(); },
                           "DEV-A"};
  DocumentModels models{m.controlPlane, m.billing, registry, m.clock, "DEV-A", &blobs};
  PdfMeasurer measurer;
  EscPosNetworkBackend network{io.get_executor()};
  RecordingCups cups;
  CupsRawJob rawQueue{cups};
  CupsPageJob pageQueue{cups};
  PrintService service{*m.db, m.controlPlane, m.billing, models, m.clock, &blobs,
                       PrintService::Backends{network, &rawQueue, &pageQueue}, measurer};

  void SetUp() override {
    m.standardCatalogue();
    m.patient("P-1");
    m.visit("V-1", "P-1");
    m.staff("U-CASH", "Amina Bello", {});
    m.numbers.addBlock("receipt", 1, 1, "HUB");
  }

  // The facility's branding as the portal publishes it.
  void brand(Json branding) {
    m.fromPortal("facility.branding_changed", "facility", {{"branding", std::move(branding)}});
  }
  // A receipt for a consultation and a blood count, paid in cash.
  std::string receipt() {
    if (m.billing.openSessions().empty()) m.billing.openSession(kCashier, 10000);
    m.billing.raiseCharge("V-1", "SVC-CONS", kCashier);
    m.billing.raiseCharge("V-1", "SVC-FBC", kCashier);
    return m.billing.takePayment("P-1", kCashier, 800000, "cash", std::nullopt).receiptId;
  }
  // Prints, and lets the printer read to the end of the connection.
  PrintResult print(DocumentModel model, FakeThermalPrinter* printer = nullptr) {
    PrintResult result = runTask(io, service.print(std::move(model), kCashier));
    for (int i = 0; printer != nullptr && !printer->closed && i < 200; ++i) io.run_one_for(std::chrono::milliseconds(10));
    return result;
  }
  std::string refusal(const std::function<void()>& f) {
    try {
      f();
    } catch (const PrintRefused& e) {
      return e.what();
    }
    return "(no refusal)";
  }
  std::int64_t printed() { return m.scalar("SELECT COUNT(*) FROM print_jobs"); }
  // A template as the portal publishes it: its text as a blob, then the event.
  void publish(const std::string& type, const std::string& engine, const std::string& text, bool blobHere = true) {
    const Bytes bytes(text.begin(), text.end());
    std::string sha = "0000000000000000000000000000000000000000000000000000000000000000";
    if (blobHere) sha = blobs.put(bytes, "text/plain").sha256;
    m.fromPortal("facility.template_published", type,
                 {{"document_type", type}, {"template_blob", sha}, {"version", 3}, {"engine", engine}});
  }
  void setPrinter(PrinterRole role, PrinterKind kind, const std::string& name, std::int64_t columns = 48) {
    service.setPrinter(role, PrinterConfig{name, kind, columns});
  }
};

}  // namespace morvanta::test
