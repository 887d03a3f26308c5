/*
 * The server, the clients it makes and the tasks under test share one io_context, which moves only
 * while run() drives it. A request made inside run() is therefore answered on the same thread: it
 * is stored, then passed to the reply function the test has set. The test's CA signs the server's
 * certificate, and clients learn of that CA through a file in the temporary directory.
 */
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http.hpp>

#include "certificate_authority.h"
#include "clock/clock.h"
#include "cloud/http_cloud_client.h"
#include "https_server.h"
#include "identity/device_identity.h"
#include "run_task.h"
#include "secure_store/file_secure_store.h"
#include "temp_dir.h"

namespace morvanta::test {

namespace http = boost::beast::http;

// An HTTPS server on 127.0.0.1 that answers what the test tells it to and
// keeps every request it saw; its certificate comes from a CA of the test's.
class ScriptedCloud {
 public:
  using Reply = std::function<devcloud::HttpResponse(const devcloud::HttpRequest&)>;

  // The default address matches the one client() dials; other names or addresses give a
  // certificate that does not cover it. Port 0 lets the system pick a free port, so servers can
  // run side by side.
  explicit ScriptedCloud(std::vector<std::string> dnsNames = {}, std::vector<std::string> ips = {"127.0.0.1"})
      : ca(devcloud::CertificateAuthority::create("Test CA")),
        server(io.get_executor(), tlsFor(dnsNames, ips), 0, [this](devcloud::HttpRequest request) {
          return answer(std::move(request));
        }) {
    devcloud::writePrivateFile(dir / "ca.pem", ca.rootPem());
  }

  // A client of this server, trusting its CA unless told otherwise.
  std::unique_ptr<HttpCloudClient> client(CloudTimeouts timeouts = {}, bool trustCa = true) {
    CloudSettings settings = CloudSettings::fromUrl("https://127.0.0.1:" + std::to_string(server.port()));
    if (trustCa) settings.extraAnchor = dir / "ca.pem";
    return std::make_unique<HttpCloudClient>(io.get_executor(), settings, clock, timeouts);
  }

  template <class T>
  T run(Task<T> task) {
    return runTask(io, std::move(task));
  }

  static devcloud::HttpResponse respond(http::status status, std::string body = {},
                                        std::optional<std::string> contentType = "application/json") {
    // 11 is Beast's number for HTTP/1.1.
    devcloud::HttpResponse response(status, 11);
    // Passing nullopt leaves the header out altogether.
    if (contentType) response.set(http::field::content_type, *contentType);
    response.body() = std::move(body);
    return response;
  }

  boost::asio::io_context io;  // first: destroyed last
  TempDir dir;
  devcloud::CertificateAuthority ca;
  // Looked up for each request, so a test can replace it between calls.
  Reply reply = [](const devcloud::HttpRequest&) { return respond(http::status::ok, "{}"); };
  bool hang = false;  // accept the request and never answer
  std::vector<devcloud::HttpRequest> seen;
  SystemClock clock;
  FileSecureStore store{"", dir.path() / "store"};
  DeviceIdentity identity = DeviceIdentity::loadOrCreate(store).withDeviceId(store, "DEV-1");
  // Declared after the members it uses: its certificate is issued from ca while it is being
  // constructed, and answer() reads reply, hang and seen.
  devcloud::HttpsServer server;

 private:
  std::shared_ptr<boost::asio::ssl::context> tlsFor(const std::vector<std::string>& dnsNames,
                                                    const std::vector<std::string>& ips) {
    devcloud::IssuedCertificate own = ca.issue({"scripted", dnsNames, ips});
    return devcloud::serverTls(own.certPem, own.keyPem);
  }

  Task<devcloud::HttpResponse> answer(devcloud::HttpRequest request) {
    // Stored before the hang, so a request that never gets an answer is still counted.
    seen.push_back(request);
    if (hang) {
      // The hour only has to outlast the client's timeout; run() returns once its own task ends,
      // without waiting for this timer.
      boost::asio::steady_timer never(io, std::chrono::hours(1));
      co_await never.async_wait(boost::asio::use_awaitable);
    }
    co_return reply(request);
  }
};

}  // namespace morvanta::test
