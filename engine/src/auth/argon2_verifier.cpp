#include "auth/argon2_verifier.h"

#include <argon2.h>
#include <openssl/crypto.h>

#include <charconv>
#include <exception>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include <boost/asio/async_result.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/errors.h"
#include "crypto/b64.h"
#include "crypto/secure_bytes.h"

namespace morvanta::inline auth {
namespace {

constexpr std::uint64_t kMaxMemoryKib = 1024 * 1024;  // 1 GiB
constexpr std::uint64_t kMaxIterations = 16;
constexpr std::uint64_t kMaxLanes = 16;
constexpr std::size_t kMinHash = 16;
constexpr std::size_t kMaxHash = 64;

std::vector<std::string_view> split(std::string_view text, char at) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = text.find(at, start);
    out.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return out;
    start = end + 1;
  }
}

bool allDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// A run of digits too long for 64 bits reads as the largest value, which no
// bound lets through.
std::uint64_t whole(std::string_view digits) {
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (ec == std::errc::result_out_of_range) return std::numeric_limits<std::uint64_t>::max();
  return v;
}

// "m=<digits>,t=<digits>,p=<digits>" in full, in that order.
bool readParameters(std::string_view field, std::string_view (&out)[3]) {
  static constexpr std::string_view kNames[3] = {"m=", "t=", "p="};
  std::vector<std::string_view> parts = split(field, ',');
  if (parts.size() != 3) return false;
  for (int i = 0; i < 3; ++i) {
    if (!parts[i].starts_with(kNames[i])) return false;
    out[i] = parts[i].substr(2);
    if (!allDigits(out[i])) return false;
  }
  return true;
}

// Standard or URL-safe alphabet, with or without padding (B64::decode takes
// either).
Bytes decodeField(std::string_view field) {
  std::string text(field);
  for (char& c : text) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  try {
    return B64::decode(text);
  } catch (const FormatError&) {
    throw FormatError("bad base64 in PHC string");
  }
}

struct Derivation {
  SecureBytes secret;
  Bytes salt;
  std::uint32_t memoryKib;
  std::uint32_t iterations;
  std::uint32_t parallelism;
  std::size_t length;
};

SecureBytes derive(Derivation& d) {
  SecureBytes out(d.length);
  argon2_context ctx{};
  ctx.out = out.data();
  ctx.outlen = static_cast<std::uint32_t>(out.size());
  ctx.pwd = d.secret.data();
  ctx.pwdlen = static_cast<std::uint32_t>(d.secret.size());
  ctx.salt = d.salt.data();
  ctx.saltlen = static_cast<std::uint32_t>(d.salt.size());
  ctx.t_cost = d.iterations;
  ctx.m_cost = d.memoryKib;
  ctx.lanes = d.parallelism;
  ctx.threads = d.parallelism;
  ctx.version = ARGON2_VERSION_13;
  ctx.flags = ARGON2_DEFAULT_FLAGS;
  int rc = argon2_ctx(&ctx, Argon2_id);
  if (rc != ARGON2_OK) throw StateError(std::string("argon2id derivation failed: ") + argon2_error_message(rc));
  return out;
}

// The thread of one derivation. Whoever drops the last hold on it waits for it
// to end, so a completion dropped unrun (its context torn down) still leaves
// no thread behind.
struct Worker {
  std::thread thread;
  ~Worker() {
    if (!thread.joinable()) return;
    if (thread.get_id() == std::this_thread::get_id()) {
      thread.detach();
    } else {
      thread.join();
    }
  }
};

// Runs the derivation on a thread started for it alone and resumes the
// awaiting coroutine on its own executor with the bytes. The completion joins
// the worker before it resumes the caller, so no thread outlives its
// derivation: after it posts, the worker only drops its own locals.
template <class Token>
auto asyncDerive(Derivation d, Token&& token) {
  return boost::asio::async_initiate<Token, void(std::exception_ptr, SecureBytes)>(
      [](auto handler, Derivation job) {
        auto executor = boost::asio::prefer(boost::asio::get_associated_executor(handler),
                                            boost::asio::execution::outstanding_work.tracked);
        auto worker = std::make_shared<Worker>();
        // The completion runs on the engine thread, which is the one starting
        // the worker here, so it cannot run before `worker` holds the thread.
        worker->thread = std::thread([worker, handler = std::move(handler), executor, job = std::move(job)]() mutable {
          std::exception_ptr failure;
          SecureBytes bytes;
          try {
            bytes = derive(job);
          } catch (...) {
            failure = std::current_exception();
          }
          job = Derivation{};
          auto completion = [worker, handler = std::move(handler), failure, bytes = std::move(bytes)]() mutable {
            worker->thread.join();
            std::move(handler)(failure, std::move(bytes));
          };
          auto target = std::move(executor);
          worker.reset();
          boost::asio::post(std::move(target), std::move(completion));
        });
      },
      token, std::move(d));
}

}  // namespace

bool constantTimeEqual(const std::uint8_t* a, std::size_t aSize, const std::uint8_t* b, std::size_t bSize) {
  return aSize == bSize && CRYPTO_memcmp(a, b, aSize) == 0;
}

Argon2Phc Argon2Phc::parse(std::string_view text) {
  std::vector<std::string_view> fields = split(text, '$');
  if (fields.size() != 6 || !fields[0].empty() || fields[1] != "argon2id") {
    throw FormatError("not an argon2id PHC string");
  }
  if (!fields[2].starts_with("v=")) throw FormatError("missing version");
  std::string_view version = fields[2].substr(2);
  if (!allDigits(version) || whole(version) != 19) throw FormatError("unsupported argon2 version");
  std::string_view params[3];
  if (!readParameters(fields[3], params)) throw FormatError("bad argon2 parameters");
  Argon2Phc phc;
  phc.salt = decodeField(fields[4]);
  phc.hash = decodeField(fields[5]);
  if (phc.salt.empty() || phc.hash.empty()) throw FormatError("empty salt or hash");
  phc.memoryKib = whole(params[0]);
  phc.iterations = whole(params[1]);
  phc.parallelism = whole(params[2]);
  return phc;
}

bool Argon2Phc::withinBounds() const {
  // Argon2 itself needs 8 KiB per lane and a salt of 8 bytes.
  return parallelism >= 1 && parallelism <= kMaxLanes && iterations >= 1 && iterations <= kMaxIterations &&
         memoryKib >= 8 * parallelism && memoryKib <= kMaxMemoryKib && hash.size() >= kMinHash &&
         hash.size() <= kMaxHash && salt.size() >= ARGON2_MIN_SALT_LENGTH;
}

Task<bool> Argon2Phc::verify(std::string_view secret) const {
  if (!withinBounds()) co_return false;
  Derivation job{SecureBytes(secret.begin(), secret.end()),
                 salt,
                 static_cast<std::uint32_t>(memoryKib),
                 static_cast<std::uint32_t>(iterations),
                 static_cast<std::uint32_t>(parallelism),
                 hash.size()};
  SecureBytes derived = co_await asyncDerive(std::move(job), boost::asio::use_awaitable);
  co_return constantTimeEqual(derived.data(), derived.size(), hash.data(), hash.size());
}

Task<bool> Argon2Verifier::verify(std::string_view phc, std::string_view secret) {
  std::optional<Argon2Phc> parsed;
  try {
    parsed = Argon2Phc::parse(phc);
  } catch (const FormatError&) {
    co_return false;
  }
  co_return co_await parsed->verify(secret);
}

}  // namespace morvanta::auth
