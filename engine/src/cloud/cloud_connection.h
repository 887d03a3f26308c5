#pragma once

#include <chrono>
#include <memory>
#include <string>

#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

#include "cloud/cloud_settings.h"
#include "core/task.h"

namespace morvanta {

using CloudStream = boost::beast::ssl_stream<boost::beast::tcp_stream>;

// A client context that trusts the system's store and the settings' extra
// anchor, TLS 1.2 and later.
std::unique_ptr<boost::asio::ssl::context> cloudTlsContext(const CloudSettings& settings);

// The Host header's value: the host, and the port unless it is 443.
std::string hostHeaderOf(const CloudSettings& settings);

// Connects to the settings' host and port and completes the TLS handshake
// by the deadline; the certificate must name that host. `stage` says what
// was being done when a failure (a boost::system::system_error) is thrown.
Task<void> connectToCloud(CloudStream& stream, const CloudSettings& settings,
                          std::chrono::steady_clock::time_point deadline, std::string& stage);

}  // namespace morvanta
