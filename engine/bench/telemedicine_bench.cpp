// The remote consultations' and the portal desk's reads, rows written
// straight into the tables: the consulting screen's day among 20,000
// bookings (one every 48 minutes, 30 a day) with two links and a mark each;
// the desk's open requests among 5,000, 4,900 of them answered; and one
// patient's shares among 20,000, two for each of 10,000 patients. Then the
// hub's pass of both settlements with nothing left to do, and the first
// pass after a start, which looks at everything: 10,000 bookings,
// each receipted once (a tenth cancelled with the visit cancelled, a
// twentieth refunded), and 10,000 online payments receipted once, over
// 5,000 patients, the verified patients all registered.
#include <benchmark/benchmark.h>

#include <chrono>

#include "bench_engine.h"
#include "billing/billing_service.h"
#include "control_plane/control_plane.h"
#include "ledger/ledger.h"
#include "numbering/number_blocks.h"
#include "portal/patient_portal_service.h"
#include "registry/patient_registry.h"
#include "telemedicine/telemedicine_service.h"
#include "visits/visit_service.h"

namespace morvanta::bench {
namespace {

// Every service below gets a clock that returns this instant, and most rows are dated from it, so
// a run on another day works on the same data.
const Instant kTeleNow = parseTime("2026-06-15T10:00:00.000Z");
constexpr int kBookings = 20000;
constexpr int kRequests = 5000;
constexpr int kOpenRequests = 100;
constexpr int kShares = 20000;
constexpr int kPortalPatients = 10000;
constexpr int kSettledBookings = 10000;
constexpr int kSettledPayments = 10000;
// Both settled loops spread their rows over these patients by remainder: 10,000 bookings and
// 10,000 payments give each patient two of each.
constexpr int kSettledPatients = 5000;

// The services are built from engine, controlPlane and numbers, so those are declared ahead of
// them. The projector list is empty, and the constructor writes the table rows itself instead of
// going through events.
struct TelemedicineBench {
  BenchEngine engine{"BENCH-TELE", std::vector<std::unique_ptr<Projector>>{}};
  ControlPlane controlPlane{*engine.db};
  NumberBlockStore numbers{*engine.db, UlidGenerator(), "BENCH-TELE", "MVH", [] { return kTeleNow; }};
  VisitService visits{*engine.db, *engine.store, numbers, UlidGenerator(), [] { return kTeleNow; }, "BENCH-TELE"};
  TelemedicineService tele{*engine.db, *engine.store, controlPlane, visits, [] { return kTeleNow; }};
  PatientPortalService portal{*engine.db, *engine.store, controlPlane};

  TelemedicineBench() {
    EngineDatabase& db = *engine.db;
    db.transaction([&] {
      // Goes in before the rows that name patients P-0 to P-9999 and staff U-0 to U-19; the
      // remainders used below must stay within these counts.
      insertPlainPatientsAndStaff(db, kPortalPatients, 20);
      // Each statement is prepared once and run many times. SQLite refuses new bindings on a
      // statement that has been stepped until it is reset, hence the reset after every run.
      Statement booking = db.prepare(
          "INSERT INTO tele_bookings (booking_id, patient_id, doctor_user_id, starts_at, ends_at, service_id, "
          "price_kobo, paid_kobo, payment_reference, booked_at) VALUES (?, ?, ?, ?, ?, 'SVC-TELE', 500000, 500000, "
          "?, '2026-01-01T08:00:00.000Z')");
      Statement link = db.prepare(
          "INSERT INTO tele_links (event_id, booking_id, url, set_by, set_at) VALUES (?, ?, ?, 'U-1', ?)");
      Statement mark = db.prepare(
          "INSERT INTO tele_attendance (event_id, booking_id, outcome, marked_by, marked_at) "
          "VALUES (?, ?, 'done', 'U-1', ?)");
      // The last bookings run 66 days past now, so the day sits among them.
      const Instant first = kTeleNow - std::chrono::minutes(48) * (kBookings - 2000);
      for (int i = 0; i < kBookings; ++i) {
        const std::string n = std::to_string(i), id = "B-" + n;
        const Instant starts = first + std::chrono::minutes(48) * i;
        const std::string at = formatTime(starts);
        // Patient and doctor come from remainders: each patient has two bookings, 10,000 apart,
        // and each doctor every twentieth, so the 30 of a day cover all 20 doctors.
        booking.bindAll(id, "P-" + std::to_string(i % kPortalPatients), "U-" + std::to_string(i % 20), at,
                        formatTime(starts + std::chrono::minutes(20)), "PAY-" + n)
            .run();
        booking.reset();
        for (int l = 0; l < 2; ++l) {
          // The first link is set 30 minutes before the start and the second 29, so the two differ
          // in time and link 1 is the later.
          link.bindAll("EL-" + n + "-" + std::to_string(l), id, "https://meet.example.org/" + n + "-" + std::to_string(l),
                       formatTime(starts - std::chrono::minutes(30 - l)))
              .run();
          link.reset();
        }
        mark.bindAll("EM-" + n, id, formatTime(starts + std::chrono::minutes(20))).run();
        mark.reset();
      }

      Statement request = db.prepare(
          "INSERT INTO appointment_requests (request_id, patient_id, department_code, preferred_date, part_of_day, "
          "reason, requested_at) VALUES (?, ?, 'GOPD', '2026-06-20', 'any', 'Cough', ?)");
      Statement answer = db.prepare(
          "INSERT INTO appointment_request_answers (event_id, request_id, outcome, note, answered_by, answered_at) "
          "VALUES (?, ?, 'declined', 'Call us', 'U-2', ?)");
      for (int i = 0; i < kRequests; ++i) {
        const std::string n = std::to_string(i);
        const std::string at = formatTime(kTeleNow - std::chrono::minutes(10) * (kRequests - i));
        // Every tenth of the open ones from a patient not registered here.
        const bool open = i >= kRequests - kOpenRequests;
        // Open means i from 4900 to 4999; ten of these, 4900, 4910 and on to 4990, get a P-PORTAL
        // id.
        const std::string patient = open && i % 10 == 0 ? "P-PORTAL-" + n : "P-" + std::to_string(i % kPortalPatients);
        request.bindAll("RQ-" + n, patient, at).run();
        request.reset();
        // Skipping the answer is what leaves a request open, so the request row must be written
        // before this test.
        if (open) continue;
        answer.bindAll("EA-" + n, "RQ-" + n, at).run();
        answer.reset();
      }

      Statement share = db.prepare(
          "INSERT INTO result_shares (event_id, kind, request_id, patient_id, shared_by, shared_at) "
          "VALUES (?, ?, ?, ?, 'U-3', '2026-05-01T08:00:00.000Z')");
      for (int i = 0; i < kShares; ++i) {
        const std::string n = std::to_string(i);
        // The patient repeats after 10,000, an even number, so both shares of a patient are of one
        // kind: P-4321, the one measured, has LR-4321 and LR-14321, both imaging.
        share.bindAll("ES-" + n, i % 2 == 0 ? "lab" : "imaging", "LR-" + n, "P-" + std::to_string(i % kPortalPatients))
            .run();
        share.reset();
      }
    });
  }
};

TelemedicineBench& teleBench() {
  // Made at the first call, which each benchmark makes before its loop, and kept for the next
  // ones, so the filling is not timed.
  static TelemedicineBench b;
  return b;
}

void BM_TelemedicineDay(benchmark::State& state) {
  TelemedicineBench& b = teleBench();
  for (auto _ : state) benchmark::DoNotOptimize(b.tele.day());
  // Calls day() once more after the loop, when the timer has stopped, to show how many rows the
  // timed read returned.
  state.counters["consultations"] = static_cast<double>(b.tele.day().size());
}
BENCHMARK(BM_TelemedicineDay)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_PortalOpenRequests(benchmark::State& state) {
  TelemedicineBench& b = teleBench();
  for (auto _ : state) benchmark::DoNotOptimize(b.portal.openRequests());
  state.counters["requests"] = static_cast<double>(b.portal.openRequests().size());
}
BENCHMARK(BM_PortalOpenRequests)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_PortalSharedFor(benchmark::State& state) {
  TelemedicineBench& b = teleBench();
  for (auto _ : state) benchmark::DoNotOptimize(b.portal.sharedFor("P-4321"));
  state.counters["shares"] = static_cast<double>(b.portal.sharedFor("P-4321").size());
}
BENCHMARK(BM_PortalSharedFor)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// A hub whose every booking and payment is settled: its rows as settlement
// and billing leave them.
struct SettledHubBench {
  BenchEngine engine{"BENCH-SETTLED", std::vector<std::unique_ptr<Projector>>{}};
  ControlPlane controlPlane{*engine.db};
  NumberBlockStore numbers{*engine.db, UlidGenerator(), "BENCH-SETTLED", "MVH", [] { return kTeleNow; }};
  PatientRegistry registry{*engine.db, *engine.store, numbers, UlidGenerator(), [] { return kTeleNow; },
                           "BENCH-SETTLED"};
  VisitService visits{*engine.db, *engine.store, numbers, UlidGenerator(), [] { return kTeleNow; }, "BENCH-SETTLED"};
  Ledger ledger{*engine.db, *engine.store, UlidGenerator(), [] { return kTeleNow; }};
  BillingService billing{*engine.db, *engine.store, numbers, ledger, controlPlane, UlidGenerator(),
                         [] { return kTeleNow; }, "BENCH-SETTLED"};
  // Unlike the first fixture's service, this one gets the registry, billing, a callback that
  // returns 4 and a capability. The first-pass benchmark must pass the same set, or the two would
  // measure different work.
  TelemedicineService tele{*engine.db, *engine.store, controlPlane, visits, [] { return kTeleNow; }, &registry,
                           &billing, [] { return std::optional<std::int64_t>(4); }, {Capability::reception}};
  PatientPortalService portal{*engine.db, *engine.store, controlPlane, &billing,
                              [] { return std::optional<std::int64_t>(4); }, {Capability::reception}};

  SettledHubBench() {
    EngineDatabase& db = *engine.db;
    db.transaction([&] {
      insertPlainPatientsAndStaff(db, kSettledPatients, 20);
      Statement booking = db.prepare(
          "INSERT INTO tele_bookings (booking_id, patient_id, doctor_user_id, starts_at, ends_at, service_id, "
          "price_kobo, paid_kobo, payment_reference, booked_at, cancelled_by, cancelled_at, refund_kobo, "
          "refunded_at) VALUES (?, ?, 'U-1', ?, ?, 'SVC-TELE', 500000, 500000, ?, ?, ?, ?, ?, ?)");
      Statement receipt = db.prepare(
          "INSERT INTO receipts (receipt_id, receipt_number, patient_id, visit_id, method, amount_kobo, "
          "unallocated_kobo, reference, status, issued_by, issued_at, issued_at_device, issued_event_id) "
          "VALUES (?, ?, ?, ?, 'paystack', 500000, 0, ?, 'issued', 'system', ?, 'D', ?)");
      Statement visit = db.prepare(
          "INSERT INTO visits (visit_id, patient_id, type, status, department_code, opened_at, opened_at_device, "
          "opened_event_id, updated_at) VALUES (?, ?, 'telemedicine', ?, 'TELE', ?, 'D', ?, ?)");
      Statement refund = db.prepare(
          "INSERT INTO refunds (refund_id, patient_id, amount_kobo, method, reason, authorised_by, receipt_id, "
          "paid_by, paid_at, event_id) VALUES (?, ?, 500000, 'paystack', 'Remote consultation cancelled', "
          "'system', ?, 'system', ?, ?)");
      Statement verified = db.prepare(
          "INSERT INTO tele_verifications (event_id, account_id, patient_id, new_patient, verified_at) "
          "VALUES (?, ?, ?, '{\"surname\":\"Okafor\"}', ?)");
      for (int i = 0; i < kSettledBookings; ++i) {
        const std::string n = std::to_string(i), id = "TB-" + n, patient = "P-" + std::to_string(i % kSettledPatients);
        // The first booking lies 300,000 minutes (208 days) back and the last 30 minutes, so every
        // start and end is in the past.
        const std::string at = formatTime(kTeleNow - std::chrono::minutes(30) * (kSettledBookings - i));
        // 20 is a multiple of 10, so a refunded booking is always a cancelled one too: 0 is both,
        // 10 is cancelled without a refund, 1 is neither. That makes 1,000 cancelled and 500
        // refunded.
        const bool cancelled = i % 10 == 0, refunded = i % 20 == 0;
        // Taken from the service's own function, as the refund id is below, so these rows bear the
        // ids the service derives for the booking; an id made up here would break that tie.
        const std::string visitId = TelemedicineService::visitIdFor(id);
        // "PAY-" and the number are written here and again as the receipt's reference, which ties
        // the two rows together. The two cancellation columns are filled or left null as a pair,
        // and so are the two refund columns.
        booking
            .bindAll(id, patient, at, at, "PAY-" + n, at, cancelled ? std::optional<std::string>("patient") : std::nullopt,
                     cancelled ? std::optional(at) : std::nullopt,
                     refunded ? std::optional<std::int64_t>(500000) : std::nullopt,
                     refunded ? std::optional(at) : std::nullopt)
            .run();
        booking.reset();
        receipt.bindAll("RC-TB-" + n, "MVH-R-" + n, patient, visitId, "PAY-" + n, at, "EV-RC-TB-" + n).run();
        receipt.reset();
        visit.bindAll(visitId, patient, cancelled ? "cancelled" : "completed", at, "EV-V-" + n, at).run();
        visit.reset();
        // The refund row goes with the booking's refund columns: same condition, same 500,000
        // kobo, same time, and the receipt it names was written just above.
        if (refunded) {
          refund.bindAll(TelemedicineService::refundIdFor(id), patient, "RC-TB-" + n, at, "EV-RF-" + n).run();
          refund.reset();
        }
        // Patients repeat from booking 5000 on, so stopping there gives each patient exactly one
        // verification.
        if (i < kSettledPatients) {
          verified.bindAll("EV-ID-" + n, "ACC-" + n, patient, at).run();
          verified.reset();
        }
      }
      Statement payment = db.prepare(
          "INSERT INTO online_payments (payment_id, patient_id, purpose, amount_kobo, payment_reference, paid_at, "
          "received_at) VALUES (?, ?, ?, 200000, ?, ?, ?)");
      // Uses the receipt statement again. Both loops count from 0, so the "OP" in the ids and the
      // "OPAY-" prefix keep these rows from clashing with those of the bookings: RC-TB-7 and
      // RC-OP-7 both exist.
      for (int i = 0; i < kSettledPayments; ++i) {
        const std::string n = std::to_string(i), patient = "P-" + std::to_string(i % kSettledPatients);
        const std::string at = formatTime(kTeleNow - std::chrono::minutes(20) * (kSettledPayments - i));
        payment.bindAll("OP-" + n, patient, i % 2 == 0 ? "top_up" : "owed", "OPAY-" + n, at, at).run();
        payment.reset();
        receipt.bindAll("RC-OP-" + n, "MVH-R-OP-" + n, patient, std::optional<std::string>(), "OPAY-" + n, at, "EV-RC-OP-" + n).run();
        receipt.reset();
      }
    });
  }
};

SettledHubBench& settledHub() {
  // Shared by both settlement benchmarks, so anything a pass appends stays in the database for the
  // later ones.
  static SettledHubBench b;
  return b;
}

// The pass after a sync pass that brought nothing: the services have made
// their first pass, which looks at everything, before the timing.
void BM_HubSettlementWithNothingToDo(benchmark::State& state) {
  SettledHubBench& b = settledHub();
  // What these calls append is counted too, so a figure above zero means the fixture left
  // something to settle. In later repetitions the same services have already run, so these are
  // then ordinary passes.
  std::size_t appended = b.tele.settle().size() + b.portal.settle().size();
  for (auto _ : state) {
    appended += b.tele.settle().size();
    appended += b.portal.settle().size();
  }
  state.counters["appended"] = static_cast<double>(appended);
}
BENCHMARK(BM_HubSettlementWithNothingToDo)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The first pass after a start, which looks at every booking and payment.
void BM_HubSettlementFirstPass(benchmark::State& state) {
  SettledHubBench& b = settledHub();
  std::size_t appended = 0;
  const auto hubEpoch = [] { return std::optional<std::int64_t>(4); };
  for (auto _ : state) {
    // Made anew inside the loop, since a service that has run once no longer looks at everything;
    // the fixture's own services would give the short pass. The cost of building both services is
    // in the timing.
    TelemedicineService tele{*b.engine.db, *b.engine.store, b.controlPlane, b.visits, [] { return kTeleNow; },
                             &b.registry, &b.billing, hubEpoch, {Capability::reception}};
    PatientPortalService portal{*b.engine.db, *b.engine.store, b.controlPlane, &b.billing, hubEpoch,
                                {Capability::reception}};
    appended += tele.settle().size();
    appended += portal.settle().size();
  }
  state.counters["appended"] = static_cast<double>(appended);
}
BENCHMARK(BM_HubSettlementFirstPass)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace morvanta::bench
