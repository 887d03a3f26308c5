// Encoding and signing an envelope-sized event, and verifying it, beside bare
// Ed25519 over the same bytes: the difference is what our own code costs.
#include <benchmark/benchmark.h>

#include "crypto/b64.h"
#include "crypto/canonical_json.h"
#include "events/event_envelope.h"

namespace morvanta {
namespace {

// Built afresh on each call from fixed values, so the encoding, signing and verifying runs all
// work on the same content. It carries no server_time, signature or origin_tier; signedSample adds
// those once the body has been signed.
Json sampleBody() {
  return {{"event_id", "01J8Z3K4Q5R6S7T8V9W0X1Y2Z3"},
          {"tenant_id", "01J8Z3K4Q5R6S7T8V9W0X1Y2T0"},
          {"facility_id", "01J8Z3K4Q5R6S7T8V9W0X1Y2F0"},
          {"device_id", "01J8Z3K4Q5R6S7T8V9W0X1Y2D0"},
          {"device_seq", 48213},
          {"event_type", "patient.registered"},
          {"schema_version", 1},
          {"aggregate_type", "patient"},
          {"aggregate_id", "01J8Z3K4Q5R6S7T8V9W0X1Y2P0"},
          {"payload",
           {{"hospital_number", "ABC/2026/000123"},
            {"surname", "Okafor"},
            {"first_name", "Chiamaka"},
            {"other_names", "Ngozi"},
            {"sex", "female"},
            {"date_of_birth", "1991-04-12"},
            {"dob_estimated", false},
            {"phone", "+2348031234567"},
            {"address", "12 Adeola Odeku Street, Victoria Island, Lagos"},
            {"next_of_kin", {{{"name", "Emeka Okafor"}, {"relationship", "spouse"}, {"phone", "+2348039876543"}}}},
            {"card_fee_kobo", 150000}}},
          {"blob_refs", Json::array({"b3b1c0d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8f90"})},
          {"causation_id", nullptr},
          {"correlation_id", "01J8Z3K4Q5R6S7T8V9W0X1Y2C0"},
          {"actor_user_id", "01J8Z3K4Q5R6S7T8V9W0X1Y2U0"},
          {"actor_role", "records_clerk"},
          {"device_time", "2026-03-04T05:06:07.080Z"},
          {"device_time_corrected", "2026-03-04T05:06:08.080Z"},
          {"idempotency_key", "01J8Z3K4Q5R6S7T8V9W0X1Y2Z3"}};
}

// Made on the first call and kept for the life of the program, so the returned reference stays
// valid. The fixed seed gives the same key on every run, and the signing and verifying benchmarks
// share it.
const SigningKey& key() {
  static SigningKey k = SigningKey::fromSeed("dev", Bytes(32, 3));
  return k;
}

// The body is built before the loop, so its construction is not timed. Each pass hands sign the
// unencoded body, whereas BM_BareEd25519Sign encodes its message once beforehand; that is what
// sets the two times apart.
void BM_EnvelopeEncodeAndSign(benchmark::State& state) {
  Json body = sampleBody();
  for (auto _ : state) benchmark::DoNotOptimize(EventEnvelope::sign(body, key()));
}
BENCHMARK(BM_EnvelopeEncodeAndSign);

void BM_BareEd25519Sign(benchmark::State& state) {
  Bytes message = CanonicalJson::encode(sampleBody());
  // Puts the length of the encoded message beside the timing, since the cost of a signature
  // depends on how much is signed.
  state.SetLabel(std::to_string(message.size()) + " bytes");
  for (auto _ : state) benchmark::DoNotOptimize(key().signBytes(message));
}
BENCHMARK(BM_BareEd25519Sign);

EventEnvelope signedSample() {
  Json body = sampleBody();
  // Signing comes before the three assignments below, so sign sees the body without them, and the
  // signature must exist before it can be stored.
  std::string sig = EventEnvelope::sign(body, key());
  body["server_time"] = nullptr;
  body["signature"] = sig;
  body["origin_tier"] = "station";
  return EventEnvelope::fromJson(body);
}

void BM_EnvelopeVerify(benchmark::State& state) {
  EventEnvelope e = signedSample();
  VerifyingKey vk = key().verifyingKey();
  for (auto _ : state) benchmark::DoNotOptimize(e.verify(vk));
}
BENCHMARK(BM_EnvelopeVerify);

void BM_BareEd25519Verify(benchmark::State& state) {
  Bytes message = CanonicalJson::encode(sampleBody());
  // Message, signature and public key are all prepared outside the loop, leaving only the
  // verification itself to be timed.
  Bytes sig = key().signBytes(message);
  VerifyingKey vk = key().verifyingKey();
  for (auto _ : state) benchmark::DoNotOptimize(Verifier::verifyBytes(message, sig, vk));
}
BENCHMARK(BM_BareEd25519Verify);

}  // namespace
}  // namespace morvanta
