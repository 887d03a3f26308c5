// A profile reload's messages panel: a patient's 200 messages with their
// template names, and whether the patient may be messaged, among 500,000
// messages and 20,000 STOP replies. Rows are written straight into the
// tables.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "bench_engine.h"
#include "communications/communication_service.h"
#include "control_plane/control_plane.h"

namespace morvanta::bench {
namespace {

// Fills a database once with templates, messages, opt-outs and one consent row, then times two
// reads for patient P-7 in each pass. The constructor does the filling, and the benchmark keeps
// the fixture in a static so that its five repetitions share the same rows. Messages go round the
// patients by remainder, so P-7's rows lie scattered through the whole table.
constexpr int kMessages = 500000;
constexpr int kPatients = 2500;  // each with 200 messages
constexpr int kOptOuts = 20000;

struct MessagesBench {
  BenchEngine engine{"BENCH-MSG", nullptr};
  ControlPlane controlPlane{*engine.db};
  CommunicationService messages{*engine.db, *engine.store, controlPlane, UlidGenerator()};

  MessagesBench() {
    engine.db->transaction([&] {
      Statement templ = engine.db->prepare(
          "INSERT INTO message_templates (template_id, code, name, audience, body, automatic, active, updated_at) "
          "VALUES (?, ?, ?, 'patient', 'Hello {amount}.', 0, 1, '2026-01-01T00:00:00.000Z')");
      for (int t = 0; t < 20; ++t) {
        templ.bindAll("T-" + std::to_string(t), "code_" + std::to_string(t), "Template " + std::to_string(t)).run();
        templ.reset();
      }
      Statement message = engine.db->prepare(
          "INSERT INTO messages (message_id, patient_id, template_code, requested_at, requested_by, state, body, "
          "pages, cost_kobo, settled_at) VALUES (?, ?, ?, ?, 'U-1', 'sent', 'Hello N5,000.', 1, 400, ?)");
      char at[32];
      for (int m = 0; m < kMessages; ++m) {
        // The day stops at 28 so that the date exists in every month: m = 2507 gives
        // 2026-12-16T11:47.
        std::snprintf(at, sizeof at, "2026-%02d-%02dT%02d:%02d:00.000Z", 1 + m % 12, 1 + m % 28, m % 24, m % 60);
        // Codes code_20 to code_24 have no template row. As 2,500 is a multiple of 25, a patient's
        // messages share one code: P-7's are all code_7, which has a template.
        message.bindAll("M-" + std::to_string(m), "P-" + std::to_string(m % kPatients),
                        "code_" + std::to_string(m % 25), std::string(at), std::string(at))
            .run();
        message.reset();
      }
      Statement optOut = engine.db->prepare(
          "INSERT INTO message_opt_outs (opt_out_id, phone, patient_id, received_at) VALUES (?, '+2348030000000', ?, "
          "'2026-02-01T00:00:00.000Z')");
      for (int o = 0; o < kOptOuts; ++o) {
        // 20,000 replies over 2,500 patients leave eight for each, P-7 included.
        optOut.bindAll("O-" + std::to_string(o), "P-" + std::to_string(o % kPatients)).run();
        optOut.reset();
      }
      engine.db->exec(
          "INSERT INTO patient_consents (patient_id, treatment_records, communications, claims_sharing, recorded_at) "
          "VALUES ('P-7', 1, 1, 0, '2026-03-01T00:00:00.000Z')");
    });
    // Run after the fill, so that the planner's statistics describe the full tables and not empty
    // ones.
    engine.db->exec("ANALYZE");
  }
};

void BM_MessagesPanel(benchmark::State& state) {
  static MessagesBench b;
  std::size_t shown = 0;
  for (auto _ : state) {
    const std::vector<PatientMessage> list = b.messages.messagesOf("P-7");
    benchmark::DoNotOptimize(b.messages.whyNot("P-7"));
    shown = list.size();
  }
  state.counters["messages"] = static_cast<double>(shown);
}
BENCHMARK(BM_MessagesPanel)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace morvanta::bench
