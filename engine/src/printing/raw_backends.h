#pragma once

// Raw output for thermal printers: one finished ESC/POS byte sequence, sent
// over TCP to a printer on the network (this file), or as a raw job to a
// printer queue (the platform's).

#include <chrono>
#include <string>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>

#include "core/task.h"
#include "core/types.h"

namespace morvanta::inline printing {

class PrintBackend {
 public:
  virtual ~PrintBackend() = default;
  // Completes once the printer or its queue took every byte; raises PrintRefused.
  virtual Task<void> printRaw(Bytes bytes, std::string printer) = 0;
};

// The host before the first ":", the port after the last; 9100 when the port
// does not read as a whole number.
struct PrinterAddress {
  std::string host;
  long long port = 9100;
  static PrinterAddress parse(std::string_view text);
};

class EscPosNetworkBackend final : public PrintBackend {
 public:
  explicit EscPosNetworkBackend(boost::asio::any_io_executor executor,
                                std::chrono::milliseconds timeout = std::chrono::seconds(5))
      : executor_(std::move(executor)), timeout_(timeout) {}

  // Connects within the time-out, writes once, and waits within the
  // time-out until the printer has acknowledged every byte; the connection
  // is closed on every path.
  Task<void> printRaw(Bytes bytes, std::string address) override;

 private:
  boost::asio::any_io_executor executor_;
  std::chrono::milliseconds timeout_;
};

}  // namespace morvanta::printing
