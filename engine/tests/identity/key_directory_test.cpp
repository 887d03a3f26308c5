/*
 * Checks how a key document becomes a KeyDirectory, and how loadPlatformKeys chooses between the
 * copy in the store and a fetch. The first two tests parse documents directly. The fixture tests
 * run the loader to completion with a fake fetch, then look at three things: the directory
 * returned, the entry platform.key_directory, and the number of fetches.
 */
#include "identity/key_directory.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "crypto/b64.h"
#include "secure_store/file_secure_store.h"
#include "run_task.h"
#include "temp_dir.h"

namespace morvanta {
namespace {

Json entry(const std::string& kid, const SigningKey& key) {
  return {{"kid", kid}, {"public_key", key.verifyingKey().publicKeyBase64()}};
}

TEST(KeyDirectory, ReadsTheKeysOfTheDocument) {
  SigningKey enrol = SigningKey::generate("enrol-1");
  SigningKey lease = SigningKey::generate("lease-1");
  // Shares its kid with enrol but has another key pair, so the lookup below can tell which entry
  // won.
  SigningKey replaced = SigningKey::generate("enrol-1");
  Json padded = entry("lease-1", lease);
  // Adding one = turns the 43-character unpadded form into the padded 44-character form; both must
  // decode to the same key.
  padded["public_key"] = padded["public_key"].get<std::string>() + "=";
  KeyDirectory directory = KeyDirectory::fromDocument(
      {{"keys", {entry("enrol-1", replaced), padded, entry("enrol-1", enrol)}}, {"issued", "ignored"}});

  // Three entries but two distinct kids, as enrol-1 appears twice.
  EXPECT_EQ(directory.size(), 2u);
  // ASSERT stops the test here, since the next line dereferences the pointer.
  ASSERT_NE(directory.lookup("enrol-1"), nullptr);
  EXPECT_EQ(directory.lookup("enrol-1")->publicKey(), enrol.verifyingKey().publicKey());  // the later one
  EXPECT_EQ(directory.lookup("lease-1")->publicKey(), lease.verifyingKey().publicKey());
  EXPECT_EQ(directory.lookup("lease-1")->keyId(), "lease-1");
  EXPECT_EQ(directory.lookup("lease-2"), nullptr);
  EXPECT_TRUE(KeyDirectory::fromDocument({{"keys", Json::array()}}).empty());
}

TEST(KeyDirectory, RefusesAMalformedDocumentWhole) {
  Json good = entry("enrol-1", SigningKey::generate("enrol-1"));
  struct Case {
    Json document;
    const char* message;
  };
  const char* noKeys = "not a key directory: it has no keys";
  const char* badKey = "not a key directory: a key has no kid or public_key";
  // From the fifth case on, a valid entry comes first, so a single bad entry must be enough to
  // refuse the whole document.
  std::vector<Case> cases = {
      {Json::object(), noKeys},
      {{{"keys", Json::object()}}, noKeys},
      {{{"keys", "enrol-1"}}, noKeys},
      {Json::array(), noKeys},
      {{{"keys", {good, {{"kid", "enrol-2"}}}}}, badKey},
      {{{"keys", {good, {{"public_key", good["public_key"]}}}}}, badKey},
      {{{"keys", {good, {{"kid", 2}, {"public_key", good["public_key"]}}}}}, badKey},
      {{{"keys", {good, "enrol-2"}}}, badKey},
      {{{"keys", {good, {{"kid", "enrol-2"}, {"public_key", B64::encode(Bytes(31, 1))}}}}},
       "not a key directory: a public_key is not an Ed25519 key"},
  };
  for (const Case& c : cases) {
    try {
      KeyDirectory::fromDocument(c.document);
      ADD_FAILURE() << c.document.dump();
    } catch (const FormatError& e) {
      EXPECT_STREQ(e.what(), c.message) << c.document.dump();
    }
  }
}

class PlatformKeysTest : public ::testing::Test {
 protected:
  // A fetch that counts its calls and answers the given document, or raises.
  std::function<Task<Json>()> fetchOf(std::optional<Json> document) {
    // The coroutine reaches its captures through the closure, so the std::function must stay alive
    // until the task has finished.
    return [this, document]() -> Task<Json> {
      // Counted before the throw, so failed fetches are included.
      ++fetches_;
      if (!document) throw std::runtime_error("the platform cannot be reached");
      co_return *document;
    };
  }

  KeyDirectory load(std::function<Task<Json>()> fetch) {
    return test::runTask(io_, loadPlatformKeys(store_, std::move(fetch)));
  }

  boost::asio::io_context io_;

  // Must be declared before store_, whose initializer uses its path; members are initialized in
  // declaration order.
  test::TempDir dir_;
  FileSecureStore store_{"", dir_.path()};
  int fetches_ = 0;
  Json published_ = {{"keys", {entry("enrol-1", SigningKey::generate("enrol-1"))}}};
};

TEST_F(PlatformKeysTest, FetchesOnceAndKeepsTheDocument) {
  KeyDirectory first = load(fetchOf(published_));
  EXPECT_NE(first.lookup("enrol-1"), nullptr);
  EXPECT_EQ(store_.readJson("platform.key_directory"), published_);

  // Later starts use the kept copy and never ask the platform.
  KeyDirectory second = load(fetchOf(std::nullopt));
  EXPECT_EQ(second.lookup("enrol-1")->publicKey(), first.lookup("enrol-1")->publicKey());
  // The second fetch would have raised the count to 2 before throwing, so 1 proves it was not
  // called.
  EXPECT_EQ(fetches_, 1);
}

TEST_F(PlatformKeysTest, AFailedFetchGivesAnEmptyDirectoryAndKeepsNothing) {
  // The fetch throws, then answers without keys, then answers with a key lacking public_key. The
  // last two do arrive, but must be parsed before anything is stored.
  for (std::optional<Json> answer : {std::optional<Json>(), std::optional<Json>(Json{{"kid", "enrol-1"}}),
                                     std::optional<Json>(Json{{"keys", {{{"kid", "enrol-1"}}}}})}) {
    KeyDirectory directory = load(fetchOf(answer));
    EXPECT_TRUE(directory.empty());
    EXPECT_EQ(store_.read("platform.key_directory"), std::nullopt);
  }
  // One fetch per load: a failure is not remembered, so the next start asks again.
  EXPECT_EQ(fetches_, 3);
}

TEST_F(PlatformKeysTest, AKeptCopyThatNoLongerParsesIsReplacedOnTheSameStart) {
  // The first two are not JSON objects, so they already fail as store entries; the last two are
  // objects that fail only as key directories. Both kinds must lead to a new fetch.
  for (const char* kept : {"not json", R"(["keys"])", R"({"keys": 3})", R"({"keys": [{"kid": "enrol-1"}]})"}) {
    store_.write("platform.key_directory", kept);
    KeyDirectory directory = load(fetchOf(published_));
    EXPECT_NE(directory.lookup("enrol-1"), nullptr) << kept;
    EXPECT_EQ(store_.readJson("platform.key_directory"), published_) << kept;
  }
  // Without the platform, the broken copy is still deleted.
  store_.write("platform.key_directory", "not json");
  EXPECT_TRUE(load(fetchOf(std::nullopt)).empty());
  EXPECT_EQ(store_.read("platform.key_directory"), std::nullopt);
}

}  // namespace
}  // namespace morvanta
