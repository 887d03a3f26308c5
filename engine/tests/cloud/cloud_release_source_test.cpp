// Installer downloads from the cloud: resumed, restarted and refused, over
// loopback TLS from a server under the devcloud's CA.
#include "cloud/cloud_release_source.h"

#include <gtest/gtest.h>

#include <boost/beast/http.hpp>
#include <fstream>

#include "devcloud_fixture.h"
#include "https_server.h"
#include "run_task.h"
#include "secure_store/file_secure_store.h"

namespace morvanta {
namespace {

namespace http = boost::beast::http;

// A file that cannot be opened reads as an empty string, so a missing file and an empty one look
// the same here; the tests ask exists() where that matters.
std::string fileText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The temporary stream closes at the end of the statement, so the bytes are in the file before the
// next step. It replaces old content but does not create folders, hence the create_directories
// calls in the tests.
void writeText(const std::filesystem::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary) << text;
}

class CloudDownload : public ::testing::Test {
 protected:
  // The handler reads status_ and body_ when a request arrives, not when the server is built, so a
  // test can change the answer between two downloads.
  CloudDownload() {
    devcloud::IssuedCertificate own = cloud_.cloud.serverCertificate();
    files_ = std::make_unique<devcloud::HttpsServer>(
        cloud_.io.get_executor(), devcloud::serverTls(own.certPem, own.keyPem), 0,
        [this](devcloud::HttpRequest request) -> Task<devcloud::HttpResponse> {
          auto range = request.find(http::field::range);
          // A request without a Range header is recorded as an empty string, so ranges_ has one
          // entry per request.
          ranges_.push_back(range == request.end() ? std::string() : std::string(range->value()));
          devcloud::HttpResponse response(status_, 11);
          response.body() = body_;
          response.prepare_payload();
          co_return response;
        });
  }

  // The size comes from installer_, whatever body_ the server sends, which lets a test make the
  // two disagree. The port is known once files_ is running, so the manifest is built per call.
  ReleaseManifest manifest() const {
    return ReleaseManifest({{"type", "release_manifest"},
                            {"kid", "release-test"},
                            {"version", "0.2.0"},
                            {"build", 2},
                            {"size", static_cast<std::int64_t>(installer_.size())},
                            {"sha256", std::string(64, '0')},
                            {"url", "https://127.0.0.1:" + std::to_string(files_->port()) + "/releases/setup.exe"},
                            {"channel", "stable"},
                            {"signature", "unchecked-here"}});
  }

  // Client and server share one io context, so running the task also drives the server that
  // answers it.
  std::optional<Bytes> download() {
    return test::runTask(cloud_.io, source_.download(manifest(), [this](std::int64_t soFar, std::int64_t expected) {
      told_.emplace_back(soFar, expected);
    }, partial_));
  }

  static std::string text(const std::optional<Bytes>& bytes) { return std::string(bytes->begin(), bytes->end()); }

  // The order of these members matters: the client is built from cloud_ and clock_, and the source
  // from the client and the identity.
  test::DevCloudFixture cloud_;
  SystemClock clock_;
  HttpCloudClient client_{cloud_.io.get_executor(), cloud_.settings(), clock_};
  FileSecureStore store_{"", cloud_.dir / "store"};
  DeviceIdentity identity_ = DeviceIdentity::loadOrCreate(store_);
  CloudReleaseSource source_{client_, identity_, "DEV-1", cloud_.io.get_executor()};
  std::unique_ptr<devcloud::HttpsServer> files_;
  const std::string installer_ = "MZ-the-whole-installer-0123456789";
  std::filesystem::path partial_ = cloud_.dir / "updates" / "MorvantaSetup-0.2.0-2.exe.download";
  http::status status_ = http::status::ok;
  std::string body_ = installer_;
  std::vector<std::string> ranges_;
  std::vector<std::pair<std::int64_t, std::int64_t>> told_;
};

TEST_F(CloudDownload, AFreshDownloadFillsThePartialFile) {
  EXPECT_EQ(source_.label(), "cloud");
  EXPECT_EQ(text(download()), installer_);
  EXPECT_EQ(ranges_, std::vector<std::string>{""});
  EXPECT_EQ(fileText(partial_), installer_);
  ASSERT_FALSE(told_.empty());
  // The last progress report must be the full size on both sides, here 33 of 33 bytes.
  EXPECT_EQ(told_.back(), std::make_pair(static_cast<std::int64_t>(installer_.size()),
                                         static_cast<std::int64_t>(installer_.size())));
}

TEST_F(CloudDownload, APartFileIsResumedWithARange) {
  std::filesystem::create_directories(partial_.parent_path());
  // Ten bytes are held, so the request asks from offset 10 and the server sends the other 23; the
  // result must be both parts joined.
  writeText(partial_, installer_.substr(0, 10));
  status_ = http::status::partial_content;
  body_ = installer_.substr(10);
  EXPECT_EQ(text(download()), installer_);
  EXPECT_EQ(ranges_, std::vector<std::string>{"bytes=10-"});

  // A server that starts again from the first byte rewrites the file.
  writeText(partial_, "garbage");
  status_ = http::status::ok;
  body_ = installer_;
  EXPECT_EQ(text(download()), installer_);
  // The seven bytes of garbage were offered for resuming, but a 200 answer carries the whole body,
  // so appending it would leave them in front.
  EXPECT_EQ(ranges_.back(), "bytes=7-");
}

TEST_F(CloudDownload, AWholePartFileStartsAgainFromZero) {
  std::filesystem::create_directories(partial_.parent_path());
  // The file holds 41 bytes against a size of 33, so there is nothing left to ask for and no Range
  // is sent.
  writeText(partial_, installer_ + "and more");
  EXPECT_EQ(text(download()), installer_);
  EXPECT_EQ(ranges_, std::vector<std::string>{""});
}

TEST_F(CloudDownload, AnswersThatDoNotFitGiveNone) {
  std::filesystem::create_directories(partial_.parent_path());
  // 416: the range is past the end; the partial file goes.
  writeText(partial_, "part");
  status_ = http::status::range_not_satisfiable;
  body_ = "{}";
  EXPECT_FALSE(download());
  EXPECT_FALSE(std::filesystem::exists(partial_));
  // 206 to a request that asked for no range.
  status_ = http::status::partial_content;
  // This relies on the 416 step having removed the partial file: with nothing held, no Range goes
  // out and a 206 makes no sense.
  EXPECT_FALSE(download());
  // Any other status keeps what the partial file holds.
  writeText(partial_, "part");
  status_ = http::status::not_found;
  EXPECT_FALSE(download());
  // The four bytes stay on disk, so a later attempt can still resume from them.
  EXPECT_EQ(fileText(partial_), "part");
}

TEST_F(CloudDownload, ReadingStopsOnceMoreThanTheSizeHasArrived) {
  // The server offers 4 MiB against a manifest size of 33 bytes. The download still returns what
  // it read, so the caller sees bytes that are too long, not an empty result.
  body_ = std::string(4 * 1024 * 1024, 'x');
  std::optional<Bytes> got = download();
  ASSERT_TRUE(got);
  EXPECT_GT(got->size(), installer_.size());
  EXPECT_LT(got->size(), body_.size());
}

TEST_F(CloudDownload, AnUntrustedInstallerServerIsUnreachable) {
  CloudSettings untrusted = cloud_.settings();
  untrusted.extraAnchor.reset();
  HttpCloudClient client(cloud_.io.get_executor(), untrusted, clock_);
  CloudReleaseSource source(client, identity_, "DEV-1", cloud_.io.get_executor());
  // A failed TLS check throws, unlike the unfitting answers above, which return an empty optional.
  EXPECT_THROW(test::runTask(cloud_.io, source.download(manifest(), {}, partial_)), CloudUnreachable);
}

}  // namespace
}  // namespace morvanta
