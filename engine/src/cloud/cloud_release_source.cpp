/*
 * Gets the release manifest through the signed client and downloads the installer over a
 * connection of its own to the manifest's address. download measures the partial file, asks for
 * the rest, and lets the answer's status decide between appending, starting over and giving up.
 * Bytes go to disk as they arrive, so when the transfer breaks off with CloudUnreachable the part
 * stays for a later call to resume.
 */
#include "cloud/cloud_release_source.h"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <fstream>

#include "cloud/cloud_connection.h"

namespace morvanta {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::use_awaitable;

namespace {

// An address split in two: the origin to connect to, and the target for the request line.
struct Address {
  CloudSettings origin;
  std::string target;
};

// "https://host[:port]/path" into its origin and its path; ArgumentError for
// anything that is not an HTTPS address.
Address addressOf(const std::string& url, const CloudSettings& trust) {
  constexpr std::string_view kScheme = "https://";
  std::size_t slash = url.rfind(kScheme, 0) == 0 ? url.find('/', kScheme.size()) : std::string::npos;
  Address out{CloudSettings::fromUrl(url.substr(0, slash)),
              slash == std::string::npos ? std::string("/") : url.substr(slash)};
  out.origin.extraAnchor = trust.extraAnchor;
  return out;
}

std::string readWhole(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

CloudReleaseSource::CloudReleaseSource(HttpCloudClient& client, const DeviceIdentity& identity, std::string deviceId,
                                       asio::any_io_executor executor)
    : client_(client),
      identity_(identity),
      deviceId_(std::move(deviceId)),
      executor_(std::move(executor)),
      tls_(cloudTlsContext(client.settings())) {}

// Defined here because the class header only forward-declares the TLS context, and unique_ptr
// needs the complete type to delete it.
CloudReleaseSource::~CloudReleaseSource() = default;

Task<std::optional<Json>> CloudReleaseSource::fetchManifest() {
  std::optional<Json> manifest;
  try {
    manifest = co_await client_.releaseManifest(identity_, deviceId_);
  } catch (const CloudError& e) {
    // Only this code means that there is nothing to fetch. Other refusals and CloudUnreachable
    // reach the caller.
    if (e.error() != "no_release") throw;
  }
  co_return manifest;
}

// GCC 12 sees Asio's coroutine frame taken by aligned_alloc and handed back
// to the frame's own operator delete, which frees it with free(), and calls the
// pair mismatched (its bug 109224). The pair matches; only this frame trips it.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
// The arguments are taken by value because the coroutine's frame must own them: a reference could
// dangle after the first suspension.
Task<std::optional<Bytes>> CloudReleaseSource::download(ReleaseManifest manifest, DownloadProgress progress,
                                                        std::filesystem::path partialFile) {
  const std::int64_t size = manifest.size();
  std::error_code ec;
  std::int64_t held = std::filesystem::exists(partialFile) ? static_cast<std::int64_t>(std::filesystem::file_size(partialFile)) : 0;
  // A part that is already as long as the release leaves no range to ask for. With a size of 1000,
  // 400 held bytes are resumed, while 1000 or 1200 are deleted and fetched from the start.
  if (held >= size) {
    std::filesystem::remove(partialFile, ec);
    held = 0;
  }
  const Address address = addressOf(manifest.url(), client_.settings());

  std::string stage;
  CloudStream stream(executor_, *tls_);
  // The parser and the buffer outlive the try block because the body is read later with both: the
  // buffer may already hold the first body bytes that came with the header.
  http::response_parser<http::buffer_body> parser;
  beast::flat_buffer buffer;
  try {
    co_await connectToCloud(stream, address.origin,
                            std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(kConnectTimeout),
                            stage);
    // connectToCloud leaves its deadline on the stream, where it would abort a transfer still
    // running after kConnectTimeout.
    beast::get_lowest_layer(stream).expires_never();
    stage = "GET " + address.target;
    http::request<http::empty_body> request(http::verb::get, address.target, 11);
    request.set(http::field::host, hostHeaderOf(address.origin));
    request.set(http::field::user_agent, "Morvanta");
    if (held > 0) request.set(http::field::range, "bytes=" + std::to_string(held) + "-");
    request.keep_alive(false);
    co_await http::async_write(stream, request, use_awaitable);
    // Beast's default limit on a response body would fail a large installer.
    parser.body_limit(boost::none);
    // Only the header is read here, since the status decides what happens to the partial file
    // before a body byte is written.
    co_await http::async_read_header(stream, buffer, parser, use_awaitable);
  } catch (const boost::system::system_error& e) {
    throw CloudUnreachable(stage + ": " + (e.code() == beast::error::timeout ? std::string("timed out") : e.code().message()));
  }

  const int status = static_cast<int>(parser.get().result_int());
  // A 206 counts only when a range was asked for. A 200 to a range request carries the whole file,
  // so held goes back to 0 and the old part is truncated; appending would put a full copy behind
  // it.
  const bool resumes = status == 206 && held > 0;
  if (!resumes && status != 200) {
    // Drained, so that the connection ends cleanly.
    std::vector<char> sink(8192);
    while (!parser.is_done()) {
      parser.get().body().data = sink.data();
      parser.get().body().size = sink.size();
      boost::system::error_code drained;
      co_await http::async_read(stream, buffer, parser, asio::redirect_error(use_awaitable, drained));
      // need_buffer only says that the sink is full and can be used again. Another error ends the
      // draining quietly, as the result is none either way.
      if (drained && drained != http::error::need_buffer) break;
    }
    // The server cannot serve a range from this offset, so keeping the part would draw the same
    // refusal on the next call.
    if (status == 416) std::filesystem::remove(partialFile, ec);
    co_return std::nullopt;
  }
  if (!resumes) held = 0;

  if (partialFile.has_parent_path()) std::filesystem::create_directories(partialFile.parent_path());
  {
    std::ofstream out(partialFile, std::ios::binary | (resumes ? std::ios::app : std::ios::trunc));
    if (!out) throw std::runtime_error("cannot write " + partialFile.string());
    std::vector<char> chunk(64 * 1024);
    // The file is closed whatever happens; a failure then passes on.
    while (!parser.is_done() && held <= size) {
      // A read moves data forward and counts size down, so both are set anew for each round.
      parser.get().body().data = chunk.data();
      parser.get().body().size = chunk.size();
      boost::system::error_code read;
      co_await http::async_read(stream, buffer, parser, asio::redirect_error(use_awaitable, read));
      // need_buffer means a full chunk, not a failure.
      if (read && read != http::error::need_buffer) {
        out.close();
        throw CloudUnreachable(stage + ": " + read.message());
      }
      // size now holds the unused room: 65536 less 1536 left over makes 64000 bytes received.
      const std::size_t got = chunk.size() - parser.get().body().size;
      out.write(chunk.data(), static_cast<std::streamsize>(got));
      // held includes the resumed part, so progress for 400 held bytes of 1000 starts above 400.
      // It also ends the loop once the body runs past the manifest's size.
      held += static_cast<std::int64_t>(got);
      if (got > 0 && progress) progress(held, size);
    }
    out.flush();
  }
  boost::system::error_code ignored;
  beast::get_lowest_layer(stream).socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  // The block above has closed the file by now. After a resume the earlier part exists only on
  // disk, so the result is read back instead of gathered from the chunks.
  const std::string whole = readWhole(partialFile);
  co_return Bytes(whole.begin(), whole.end());
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

}  // namespace morvanta
