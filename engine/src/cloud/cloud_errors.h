#pragma once

#include <stdexcept>
#include <string>

namespace morvanta {

// The platform answered with an error: its HTTP status, its error code and
// its sentence. Text form: "CloudError(403 not_approved: ...)".
class CloudError : public std::runtime_error {
 public:
  CloudError(int status, std::string error, std::string message)
      : std::runtime_error("CloudError(" + std::to_string(status) + " " + error + ": " + message + ")"),
        status_(status),
        error_(std::move(error)),
        message_(std::move(message)) {}

  int status() const noexcept { return status_; }
  const std::string& error() const noexcept { return error_; }
  const std::string& message() const noexcept { return message_; }

 private:
  int status_;
  std::string error_;
  std::string message_;
};

// No answer: the platform could not be reached, the connection or the TLS
// handshake failed (a certificate that does not verify among them), or a
// time-out ran out. Text form: "CloudUnreachable(<cause>)".
class CloudUnreachable : public std::runtime_error {
 public:
  explicit CloudUnreachable(std::string cause)
      : std::runtime_error("CloudUnreachable(" + cause + ")"), cause_(std::move(cause)) {}

  const std::string& cause() const noexcept { return cause_; }

 private:
  std::string cause_;
};

}  // namespace morvanta
