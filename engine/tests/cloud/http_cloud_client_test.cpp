/*
 * Runs the cloud client over TLS against a scripted server in the same process. A test sets
 * cloud.reply, cloud.run() drives the client's coroutine to its end, and the test then looks at
 * the result, at the requests kept in cloud.seen, or at the offset learned by cloud.clock. The
 * reply has to be set before the call it is meant for and stays in force until replaced. The last
 * test needs no server and checks only how an origin is parsed.
 */
#include "cloud/http_cloud_client.h"

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>

#include "cloud/http_date.h"
#include "cloud/request_signing.h"
#include "core/errors.h"
#include "core/json.h"
#include "crypto/b64.h"
#include "scripted_cloud.h"

namespace morvanta {
namespace {

using test::ScriptedCloud;
namespace http = boost::beast::http;
using std::chrono::hours;

std::string headerOf(const devcloud::HttpRequest& r, const char* name) {
  auto it = r.find(name);
  return it == r.end() ? std::string("<none>") : std::string(it->value());
}

// Rebuilds the signed text from the request as it arrived, not from what the client meant to send.
// The query is cut off first: "/a/events?since=x" is checked as "/a/events", and a target without
// '?' is kept whole because find() then returns npos. The device header is not part of the signed
// text.
bool signatureHolds(const devcloud::HttpRequest& r, const DeviceIdentity& identity) {
  std::string target(r.target());
  std::string text =
      RequestSigning::stringToSign(std::string(r.method_string()), target.substr(0, target.find('?')),
                                   headerOf(r, RequestSigning::kTimestampHeader), headerOf(r, RequestSigning::kNonceHeader),
                                   r.body());
  return RequestSigning::verify(identity.signingKey().verifyingKey(), text, headerOf(r, RequestSigning::kSignatureHeader));
}

TEST(HttpCloudClient, SignsJsonAndRawRequestsWithTheFourHeaders) {
  ScriptedCloud cloud;
  auto client = cloud.client();
  // No reply has been set yet, so this request gets the scripted server's own default. The empty
  // object is still sent, as the two-byte body "{}".
  cloud.run(client->send(cloud.identity, "POST", "/api/v1/devices/DEV-1/lease/renew", "DEV-1", Json::object()));
  cloud.reply = [](const auto&) { return ScriptedCloud::respond(http::status::created, "", std::nullopt); };
  // The bytes include 0 and 255, so a body handled as zero-terminated text would arrive shorter
  // than the five bytes checked below.
  EXPECT_TRUE(cloud.run(client->putBlob(cloud.identity, "DEV-1", "ab12", Bytes{0, 1, 2, 3, 255}, "image/png")));
  cloud.reply = [](const auto&) { return ScriptedCloud::respond(http::status::ok, "{}"); };
  cloud.run(client->pullEvents(cloud.identity, "DEV-1", {{"DEV-A", 3}, {"DEV-B", 0}}));
  ASSERT_EQ(cloud.seen.size(), 3u);

  const auto& json = cloud.seen[0];
  EXPECT_EQ(json.body(), "{}");
  EXPECT_EQ(headerOf(json, "Accept"), "application/json");
  EXPECT_EQ(headerOf(json, "Content-Type"), "application/json");
  const auto& upload = cloud.seen[1];
  EXPECT_EQ(upload.target(), "/api/v1/devices/DEV-1/blobs/ab12");
  // The raw upload sends no Accept header, unlike the JSON calls.
  EXPECT_EQ(headerOf(upload, "Accept"), "<none>");
  EXPECT_EQ(headerOf(upload, "Content-Type"), "image/png");
  EXPECT_EQ(headerOf(upload, "Content-Length"), "5");
  // The pull's query is sent but not signed.
  const auto& pull = cloud.seen[2];
  // The cursors as compact JSON in key order: 21 bytes, which Base64 turns into 28 characters with
  // no padding.
  std::string since = R"({"DEV-A":3,"DEV-B":0})";
  EXPECT_EQ(pull.target(), "/api/v1/devices/DEV-1/events?since=" +
                               B64::encode(std::span(reinterpret_cast<const std::uint8_t*>(since.data()), since.size())) +
                               "&limit=200");
  EXPECT_EQ(headerOf(pull, "Content-Type"), "<none>");

  std::set<std::string> nonces;
  for (const auto& r : cloud.seen) {
    EXPECT_EQ(headerOf(r, RequestSigning::kDeviceHeader), "DEV-1");
    const std::string ts = headerOf(r, RequestSigning::kTimestampHeader);
    // Parsing and formatting again must give the same text, so the timestamp is already in the
    // form that formatTime() writes.
    EXPECT_EQ(formatTime(parseTime(ts)), ts);
    EXPECT_EQ(headerOf(r, RequestSigning::kNonceHeader).size(), 26u);
    nonces.insert(headerOf(r, RequestSigning::kNonceHeader));
    EXPECT_TRUE(signatureHolds(r, cloud.identity)) << r.target();
  }
  // A nonce used twice would leave fewer than three entries in the set.
  EXPECT_EQ(nonces.size(), 3u);
}

TEST(HttpCloudClient, MapsAnswersAndErrors) {
  // One scripted answer and what send() makes of it. A filled result means a normal return and
  // leaves error and message unused; an empty one means a CloudError carrying both.
  struct Case {
    http::status status;
    std::string body;
    std::optional<Json> result;  // else the CloudError below
    std::string error;
    std::string message;
  };
  // An empty body counts as an empty object. Anything else that is not a JSON object is
  // "bad_response", even under status 200. An error object without a usable error or message falls
  // back to defaults: with status 401, an error of 7 becomes "http_401" and a null message becomes
  // "request failed".
  std::vector<Case> cases = {
      {http::status::ok, R"({"a":1})", Json{{"a", 1}}, "", ""},
      {http::status::ok, "", Json::object(), "", ""},
      {http::status::no_content, "", Json::object(), "", ""},
      {http::status::ok, "[1]", std::nullopt, "bad_response", "expected a JSON object"},
      {http::status::bad_gateway, "<html>down</html>", std::nullopt, "bad_response", "expected a JSON object"},
      // A number beyond a double, and nesting beyond the bound, are refusals too.
      {http::status::ok, R"({"x":1e400})", std::nullopt, "bad_response", "expected a JSON object"},
      {http::status::ok, R"({"x":)" + std::string(200, '[') + std::string(200, ']') + "}", std::nullopt,
       "bad_response", "expected a JSON object"},
      {http::status::forbidden, R"({"error":"not_approved","message":"Not yet."})", std::nullopt, "not_approved",
       "Not yet."},
      {http::status::bad_request, "{}", std::nullopt, "http_400", "request failed"},
      {http::status::unauthorized, R"({"error":7,"message":null})", std::nullopt, "http_401", "request failed"},
  };
  ScriptedCloud cloud;
  auto client = cloud.client();
  for (const Case& c : cases) {
    // Capturing by reference is enough, because the reply is called only inside run(), while c is
    // still alive.
    cloud.reply = [&](const auto&) { return ScriptedCloud::respond(c.status, c.body); };
    try {
      Json answer = cloud.run(client->send(cloud.identity, "GET", "/api/v1/x", "DEV-1"));
      // This check and the one in the handler exclude each other, so a row passes only on the path
      // its result asks for.
      ASSERT_TRUE(c.result) << c.body;
      EXPECT_EQ(answer, *c.result);
    } catch (const CloudError& e) {
      ASSERT_FALSE(c.result) << c.body << ": " << e.what();
      EXPECT_EQ(e.status(), static_cast<int>(c.status));
      EXPECT_EQ(e.error(), c.error);
      EXPECT_EQ(e.message(), c.message);
      // For the row with status 403 this gives "CloudError(403 not_approved: Not yet.)".
      EXPECT_EQ(std::string(e.what()),
                "CloudError(" + std::to_string(static_cast<int>(c.status)) + " " + c.error + ": " + c.message + ")");
    }
  }
}

TEST(HttpCloudClient, DateHeadersAndErrorServerTimesTeachTheClock) {
  ScriptedCloud cloud;
  auto client = cloud.client();
  // Compares the learned offset with a whole number of hours. The 30 seconds absorb the time spent
  // since now was taken and the fraction of a second that a Date header drops.
  const auto near = [&](hours expected) {
    return std::chrono::abs(cloud.clock.offset() - std::chrono::duration_cast<Duration>(expected)) <
           std::chrono::seconds(30);
  };
  // Taken once from a separate clock, so offsets learned by cloud.clock during the test cannot
  // shift the times the server claims.
  const Instant now = SystemClock().deviceNow();
  // Installs a reply whose Date header and server_time lie the given number of hours from now; an
  // empty value leaves that one out. The inner lambda copies its captures, because it runs after
  // answer() has returned and its parameters are gone.
  auto answer = [&](http::status status, std::optional<hours> date, std::optional<hours> serverTime) {
    cloud.reply = [=](const auto&) {
      Json body = Json::object();
      if (serverTime) body["server_time"] = formatTime(now + *serverTime);
      auto r = ScriptedCloud::respond(status, dumpJson(body));
      if (date) r.set(http::field::date, formatHttpDate(now + *date));
      return r;
    };
  };
  // A success's server_time teaches nothing; its Date header does.
  answer(http::status::ok, std::nullopt, hours(5));
  cloud.run(client->send(cloud.identity, "GET", "/a", "DEV-1"));
  // Exactly zero, not merely near it: the five-hour server_time in this success was ignored and
  // nothing else was learned.
  EXPECT_EQ(cloud.clock.offset(), Duration(0));
  answer(http::status::ok, hours(2), hours(5));
  cloud.run(client->send(cloud.identity, "GET", "/a", "DEV-1"));
  EXPECT_TRUE(near(hours(2)));
  // An error's server_time comes after its Date header and wins.
  answer(http::status::unauthorized, hours(1), hours(-3));
  // The clock is corrected even though the call throws, so the caller already has the new offset
  // when it handles the error.
  EXPECT_THROW(cloud.run(client->send(cloud.identity, "GET", "/a", "DEV-1")), CloudError);
  EXPECT_TRUE(near(hours(-3)));
  // Raw requests learn from Date only; the key directory not at all.
  answer(http::status::not_found, hours(4), hours(9));
  // A missing blob is an ordinary empty result, not an error. The answer claims nine hours in its
  // body and four in its Date header, and four is what sticks.
  EXPECT_EQ(cloud.run(client->getBlob(cloud.identity, "DEV-1", "ab")), std::nullopt);
  EXPECT_TRUE(near(hours(4)));
  EXPECT_THROW(cloud.run(client->keyDirectory()), CloudError);
  EXPECT_TRUE(near(hours(4)));
  // A server time past 64 bits of microseconds, or past year 9999, teaches nothing.
  for (const char* serverTime : {"300000-01-01T00:00:00Z", "+020000-01-01T00:00:00Z", "-000001-01-01T00:00:00Z"}) {
    cloud.reply = [=](const auto&) {
      return ScriptedCloud::respond(http::status::conflict, dumpJson(Json{{"server_time", serverTime}}));
    };
    EXPECT_THROW(cloud.run(client->send(cloud.identity, "GET", "/a", "DEV-1")), CloudError);
    EXPECT_TRUE(near(hours(4))) << serverTime;
  }
}

TEST(HttpCloudClient, KeyDirectoryIsUnsignedAndNamesItsRefusal) {
  ScriptedCloud cloud;
  auto client = cloud.client();
  cloud.reply = [](const auto&) { return ScriptedCloud::respond(http::status::ok, R"({"keys":[]})"); };
  EXPECT_EQ(cloud.run(client->keyDirectory()), (Json{{"keys", Json::array()}}));
  EXPECT_EQ(cloud.seen.back().target(), "/.well-known/morvanta-keys.json");
  EXPECT_EQ(headerOf(cloud.seen.back(), RequestSigning::kSignatureHeader), "<none>");
  // The body names no error, so the code falls back to "http_503", while the message is the key
  // directory's own and not the general "request failed".
  cloud.reply = [](const auto&) { return ScriptedCloud::respond(http::status::service_unavailable, "{}"); };
  try {
    cloud.run(client->keyDirectory());
    FAIL();
  } catch (const CloudError& e) {
    EXPECT_STREQ(e.what(), "CloudError(503 http_503: the key directory was refused)");
  }
}

TEST(HttpCloudClient, BlobFetchAndUploadAnswers) {
  ScriptedCloud cloud;
  auto client = cloud.client();
  // Neither the body nor its type matters when the status is 404.
  cloud.reply = [](const auto&) { return ScriptedCloud::respond(http::status::not_found, "gone", "text/plain"); };
  EXPECT_EQ(cloud.run(client->getBlob(cloud.identity, "DEV-1", "ab")), std::nullopt);

  // Without a Content-Type header the blob is reported as "application/octet-stream".
  cloud.reply = [](const auto&) { return ScriptedCloud::respond(http::status::ok, "\x01\x02", std::nullopt); };
  auto blob = cloud.run(client->getBlob(cloud.identity, "DEV-1", "ab"));
  ASSERT_TRUE(blob);
  EXPECT_EQ(blob->bytes, (Bytes{1, 2}));
  EXPECT_EQ(blob->mediaType, "application/octet-stream");

  struct Refusal {
    http::status status;
    bool upload;
    const char* text;
  };
  // For an upload 202 is a refusal although it is a success status; the 201 in the first test was
  // accepted. The error and message in the body are not used: each row reads "blob_refused" with a
  // text that names the direction.
  for (const Refusal& r : {Refusal{http::status::internal_server_error, false,
                                   "CloudError(500 blob_refused: blob fetch refused)"},
                           Refusal{http::status::accepted, true, "CloudError(202 blob_refused: blob upload refused)"},
                           Refusal{http::status::conflict, true, "CloudError(409 blob_refused: blob upload refused)"}}) {
    cloud.reply = [&](const auto&) { return ScriptedCloud::respond(r.status, R"({"error":"x","message":"y"})"); };
    try {
      if (r.upload) {
        cloud.run(client->putBlob(cloud.identity, "DEV-1", "ab", Bytes{1}, "image/jpeg"));
      } else {
        cloud.run(client->getBlob(cloud.identity, "DEV-1", "ab"));
      }
      ADD_FAILURE() << r.text;
    } catch (const CloudError& e) {
      EXPECT_STREQ(e.what(), r.text);
    }
  }
}

TEST(HttpCloudClient, ReadsPullPushBlockAndStatusAnswers) {
  ScriptedCloud cloud;
  auto client = cloud.client();
  Json envelope = {{"event_id", "E1"},        {"tenant_id", "T"},          {"facility_id", "F"},
                   {"device_id", "DEV-A"},    {"device_seq", 1},           {"event_type", "patient.registered"},
                   {"schema_version", 1},     {"aggregate_type", "patient"}, {"aggregate_id", "P1"},
                   {"payload", Json::object()}, {"causation_id", nullptr},   {"correlation_id", nullptr},
                   {"actor_user_id", "U"},    {"actor_role", "clerk"},     {"device_time", "2026-03-04T05:06:07.080Z"},
                   {"device_time_corrected", "2026-03-04T05:06:07.080Z"},  {"idempotency_key", "E1"},
                   {"server_time", nullptr},  {"signature", "sig"},        {"origin_tier", "station"}};
  Json certificate = {{"type", "device_certificate"}, {"device_id", "DEV-A"}};
  // Holds values the client must not take at face value: a fractional watermark, restamps it is to
  // leave out of the result, and "more" as a string. Watermark 2.9 comes out as 2, and "true" in
  // quotes counts as false.
  Json pull = {{"events", {envelope}},
               {"watermarks", {{"DEV-A", 4}, {"DEV-B", 2.9}}},
               {"certificates", {{"DEV-A", certificate}}},
               {"restamps", {{"E1", "2026-03-04T05:06:07.080Z"}}},
               {"more", "true"}};
  // pull is captured by reference and dumped anew for each request, so the changes made in the
  // loop below show up in the next answer.
  cloud.reply = [&](const auto&) { return ScriptedCloud::respond(http::status::ok, dumpJson(pull)); };
  PullResult pulled = cloud.run(client->pullEvents(cloud.identity, "DEV-1", {}));
  ASSERT_EQ(pulled.events.size(), 1u);
  EXPECT_EQ(pulled.events[0].eventId(), "E1");
  EXPECT_TRUE(pulled.restamps.empty());  // the cloud sends none
  EXPECT_TRUE(pulled.cursors.empty());
  EXPECT_EQ(pulled.watermarks, (std::map<std::string, std::int64_t>{{"DEV-A", 4}, {"DEV-B", 2}}));
  EXPECT_EQ(pulled.certificates.at("DEV-A").deviceId(), "DEV-A");
  EXPECT_FALSE(pulled.more);  // only exactly true counts

  // One object has the wrong type, the other has none. Both fail the whole pull with the same
  // FormatError; the bad certificate is not skipped.
  for (Json other : {Json{{"type", "lease"}}, Json{{"device_id", "DEV-A"}}}) {
    pull["certificates"]["DEV-A"] = other;
    try {
      cloud.run(client->pullEvents(cloud.identity, "DEV-1", {}));
      ADD_FAILURE();
    } catch (const FormatError& e) {
      EXPECT_STREQ(e.what(), "not a device_certificate");
    }
  }

  // E2 is listed before E1 on purpose: the result has to keep the answer's order, and sorting by
  // id would swap them.
  Json push = {{"accepted", {{{"event_id", "E2"}, {"server_time", "t2"}}, {{"event_id", "E1"}, {"server_time", "t1"}}}},
               {"rejected", {{{"event_id", "E3"}, {"error", "bad_signature"}}}}};
  cloud.reply = [&](const auto&) { return ScriptedCloud::respond(http::status::ok, dumpJson(push)); };
  PushResult pushed = cloud.run(client->pushEvents(cloud.identity, "DEV-1", {EventEnvelope::fromJson(envelope)}));
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(pushed.accepted, (Pairs{{"E2", "t2"}, {"E1", "t1"}}));  // in the order decided
  EXPECT_EQ(pushed.rejected, (Pairs{{"E3", "bad_signature"}}));
  EXPECT_EQ(parseJson(cloud.seen.back().body())["events"][0], EventEnvelope::fromJson(envelope).toJson());

  cloud.reply = [](const auto&) {
    return ScriptedCloud::respond(http::status::ok, R"({"block":{"series":"receipt","block_start":1,"block_end":500}})");
  };
  // The answer does not say who issued the block, so "cloud" is filled in by the client.
  IssuedBlock block = cloud.run(client->requestNumberBlock(cloud.identity, "DEV-1", "receipt", 500));
  EXPECT_EQ(block.issuedBy, "cloud");
  EXPECT_EQ(block.blockEnd, 500);
  EXPECT_EQ(parseJson(cloud.seen.back().body()), (Json{{"series", "receipt"}, {"size", 500}}));
  cloud.reply = [](const auto&) {
    // block_start is a string here. It is refused with a TypeError and not converted, though "1"
    // would read as a number.
    return ScriptedCloud::respond(http::status::ok, R"({"block":{"series":"receipt","block_start":"1","block_end":5}})");
  };
  EXPECT_THROW(cloud.run(client->requestNumberBlock(cloud.identity, "DEV-1", "receipt", 500)), TypeError);

  cloud.reply = [](const auto&) {
    return ScriptedCloud::respond(
        http::status::ok,
        R"({"status":"approved","certificate":"not an object","tls":"none","capability_hash":"h",)"
        R"("commands":[{"command_id":"C1","type":"wipe"}]})");
  };
  // Optional parts of the wrong kind are treated as absent: a certificate that is a string, or a
  // tls of "none". A capability hash without a set leaves the set empty, and a command without a
  // payload gets an empty object.
  DeviceStatus status = cloud.run(client->status(cloud.identity, "DEV-1"));
  EXPECT_EQ(status.status, "approved");
  EXPECT_FALSE(status.certificate);
  EXPECT_FALSE(status.tls);
  EXPECT_FALSE(status.capabilitySet);
  ASSERT_EQ(status.commands.size(), 1u);
  EXPECT_EQ(status.commands[0].payload(), Json::object());
  // These must throw, in contrast to the lenient cases above: no status, a command without its id,
  // a tls object with only its cert_pem, and a numeric hash. So "none" for tls means absent, but
  // an incomplete object is an error.
  for (const char* bad : {R"({"role":"hub"})", R"({"status":"approved","commands":[{"type":"wipe"}]})",
                          R"({"status":"approved","tls":{"cert_pem":"x"}})",
                          R"({"status":"approved","capability_hash":5})"}) {
    cloud.reply = [&](const auto&) { return ScriptedCloud::respond(http::status::ok, bad); };
    EXPECT_THROW(cloud.run(client->status(cloud.identity, "DEV-1")), TypeError) << bad;
  }
}

// A platform that cannot be reached, that hangs, or whose certificate does
// not verify: always CloudUnreachable, and within the bounds.
TEST(HttpCloudClient, UnreachableHungAndUntrustedPlatformsAreUnreachable) {
  // Short limits keep the cases that have to wait for a timeout well inside the five seconds
  // allowed below.
  const CloudTimeouts shortBounds{std::chrono::milliseconds(300), std::chrono::milliseconds(600)};
  struct Case {
    const char* name;
    // A factory and not a finished client, because the client is bound to the io context and clock
    // of the ScriptedCloud made afresh for each row.
    std::function<std::unique_ptr<HttpCloudClient>(ScriptedCloud&)> client;
  };
  std::vector<Case> cases = {
      {"nothing listens",
       [&](ScriptedCloud& cloud) {
         // Binding to port 0 lets the system pick a free port. The number must be read before
         // close(); after that nothing accepts connections there.
         boost::asio::ip::tcp::acceptor closed(cloud.io, {boost::asio::ip::address_v4::loopback(), 0});
         CloudSettings s = CloudSettings::fromUrl("https://127.0.0.1:" + std::to_string(closed.local_endpoint().port()));
         closed.close();
         return std::make_unique<HttpCloudClient>(cloud.io.get_executor(), s, cloud.clock, shortBounds);
       }},
      {"answers after the handshake never",
       [&](ScriptedCloud& cloud) {
         cloud.hang = true;
         return cloud.client(shortBounds);
       }},
      {"certificate from an untrusted CA", [&](ScriptedCloud& cloud) { return cloud.client(shortBounds, false); }},
  };
  for (const Case& c : cases) {
    ScriptedCloud cloud;
    auto client = c.client(cloud);
    // The steady clock cannot jump when the system time is changed, so the measured wait is real.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(cloud.run(client->status(cloud.identity, "DEV-1")), CloudUnreachable) << c.name;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << c.name;
  }

  // A TCP peer that never starts its TLS handshake.
  {
    ScriptedCloud cloud;
    boost::asio::ip::tcp::acceptor silent(cloud.io, {boost::asio::ip::address_v4::loopback(), 0});
    // Keeps the accepted connection open and idle until the block ends. If it were closed early,
    // the client would see the connection end and not the time limit this case is about.
    boost::asio::ip::tcp::socket held(cloud.io);
    silent.async_accept(held, [](boost::system::error_code) {});
    CloudSettings s = CloudSettings::fromUrl("https://127.0.0.1:" + std::to_string(silent.local_endpoint().port()));
    // Shares the io context with the acceptor, so running the client's call also lets the accept
    // complete.
    HttpCloudClient client(cloud.io.get_executor(), s, cloud.clock, shortBounds);
    try {
      cloud.run(client.keyDirectory());
      FAIL();
    } catch (const CloudUnreachable& e) {
      EXPECT_NE(e.cause().find("timed out"), std::string::npos) << e.what();
      EXPECT_EQ(std::string(e.what()), "CloudUnreachable(" + e.cause() + ")");
    }
  }

  // A certificate for another host name.
  {
    // The server's certificate is issued for another name, while the client trusts the CA as
    // usual, so the host name is what fails.
    ScriptedCloud cloud({"other.example"}, {});
    try {
      // The temporary client lives until the end of the full expression, and so through the whole
      // of run().
      cloud.run(cloud.client(shortBounds)->keyDirectory());
      FAIL();
    } catch (const CloudUnreachable& e) {
      EXPECT_NE(e.cause().find("TLS handshake"), std::string::npos) << e.what();
    }
    // The handshake failed before any HTTP request was sent, so the server has none on record.
    EXPECT_TRUE(cloud.seen.empty());
  }
}

TEST(CloudSettings, ReadsHttpsOriginsAndRefusesTheRest) {
  // Surrounding blanks, a scheme in capitals and one trailing slash are accepted. The port falls
  // back to 443, and the brackets around an IPv6 address are not kept in host.
  CloudSettings s = CloudSettings::fromUrl(" HTTPS://cloud.example.org:8443/ ");
  EXPECT_EQ(s.host, "cloud.example.org");
  EXPECT_EQ(s.port, 8443);
  EXPECT_EQ(CloudSettings::fromUrl("https://cloud.example.org").port, 443);
  EXPECT_EQ(CloudSettings::fromUrl("https://[::1]:9000").host, "::1");
  // Ports 0 and 65536 lie just outside the valid range of 1 to 65535. A path, a query or a user
  // name is refused, not dropped.
  for (const char* bad : {"", "http://cloud.example.org", "https://", "https://cloud.example.org/api",
                          "https://cloud.example.org:0", "https://cloud.example.org:65536", "https://cloud.example.org:",
                          "https://user@cloud.example.org", "https://cloud.example.org?x=1", "cloud.example.org",
                          "https://[::1", "https://-cloud.example.org"}) {
    try {
      CloudSettings::fromUrl(bad);
      ADD_FAILURE() << bad;
    } catch (const ArgumentError& e) {
      // The message repeats the input exactly as given, so for empty text it ends in a pair of
      // quotes with nothing between them.
      EXPECT_EQ(std::string(e.what()),
                std::string("MORVANTA_CLOUD_URL must be an HTTPS origin such as https://cloud.example.org:443, or "
                            "unset. It was \"") +
                    bad + "\"");
    }
  }
}

}  // namespace
}  // namespace morvanta
