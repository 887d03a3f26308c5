#pragma once

#include <stdexcept>
#include <string>

namespace morvanta::inline hub {

// How a step of a LAN request refuses it: the status and the error body's
// code and sentence.
class ServerRefusal : public std::runtime_error {
 public:
  ServerRefusal(int status, std::string error, const std::string& message)
      : std::runtime_error(message), status_(status), error_(std::move(error)) {}

  int status() const noexcept { return status_; }
  const std::string& error() const noexcept { return error_; }

 private:
  int status_;
  std::string error_;
};

}  // namespace morvanta::hub
