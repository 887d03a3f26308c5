// A rebuild of maternity's tables from a log of 200,000 maternity events:
// 10,000 pregnancies, each booked, with eight antenatal contacts, six
// partograph entries, a delivery of one baby, three postnatal contacts and
// the closing. The events are written straight into the log.
//
// Then the maternity screen's reads and one pregnancy record's over 1,000
// open, 5,000 delivered and 30,000 closed pregnancies with 200,000
// partograph entries, 15 of the open women in labour; the rows are written
// straight into the tables.
#include <algorithm>
#include <initializer_list>

#include <benchmark/benchmark.h>

#include "bench_engine.h"
#include "billing/billing_service.h"
#include "control_plane/control_plane.h"
#include "ledger/ledger.h"
#include "maternity/maternity_projector.h"
#include "maternity/maternity_service.h"
#include "numbering/number_blocks.h"
#include "registry/patient_registry.h"
#include "visits/local_day.h"

namespace morvanta::bench {
namespace {

// 1 booking + 8 contacts + 6 entries + 1 delivery + 3 postnatal contacts + 1 closing = 20. The
// spacing of `t` in the constructor rests on this sum, so a new event has to change both.
constexpr int kPregnancies = 10000;  // 20 events each

// Fills only the event log. The projector's tables are left to the rebuild that
// BM_RebuildMaternity200k measures.
struct MaternityBench {
  BenchEngine engine{"BENCH-MATERNITY", std::make_unique<MaternityProjector>()};
  // Last sequence number written, 200,000 once the constructor is done. The benchmark passes it on
  // as the size of the log.
  std::int64_t seq = 0;

  // Numbers events from 1 without gaps in the order of the calls, so the calls must follow the
  // order in which the events happened. Every event belongs to the pregnancy's aggregate, babies'
  // and contacts' data included.
  void add(const std::string& type, const std::string& pregnancy, const Json& payload, std::int64_t second) {
    logEvent(*engine.db, ++seq, type, "pregnancy", pregnancy, payload, second, "U-MID");
  }

  MaternityBench() {
    engine.db->transaction([&] {
      for (int i = 0; i < kPregnancies; ++i) {
        // Each pregnancy gets its own block of 20 seconds: number 3 has 60 to 79. Times therefore
        // rise with the sequence numbers across the whole log.
        const std::int64_t t = std::int64_t{i} * 20;
        const std::string n = std::to_string(i), pg = "PG-" + n, patient = "P-" + n;
        add("maternity.pregnancy_booked", pg,
            {{"pregnancy_id", pg}, {"patient_id", patient}, {"visit_id", "V-" + n}, {"lmp", "2026-01-01"},
             {"edd", "2026-10-08"}, {"edd_source", "lmp"}, {"gravida", 2}, {"para", 1}, {"abortions", 0},
             {"living_children", 1}, {"blood_group", "O+"}, {"genotype", "AA"}, {"hiv_status", "negative"},
             {"hbsag_status", "negative"}, {"height_cm", 162}, {"risks", Json::array({"previous_caesarean"})},
             {"risk_note", nullptr}, {"charge_id", "CH-" + n}, {"booked_by", "U-MID"}},
            t);
        // Offset of the next event within the block. The booking took 0, and the closing ends at
        // 19.
        int k = 1;
        // Gestation goes from 12 to 33 weeks and weight from 68,000 to 71,500 g. Only the fifth
        // contact adds a risk, on top of the one from the booking. The month of the next contact
        // is 3 + c % 6, which stays between 3 and 8 and so fits the single digit after "2026-0".
        for (int c = 0; c < 8; ++c) {
          add("maternity.antenatal_visit_recorded", pg,
              {{"contact_id", "AC-" + n + "-" + std::to_string(c)}, {"pregnancy_id", pg}, {"patient_id", patient},
               {"visit_id", nullptr}, {"gestation_weeks", 12 + 3 * c}, {"weight_g", 68000 + 500 * c},
               {"systolic", 120}, {"diastolic", 80}, {"fundal_height_cm", 12 + 3 * c}, {"fetal_heart_rate", 140},
               {"presentation", "cephalic"}, {"oedema", false}, {"urine_protein", "nil"}, {"urine_glucose", "nil"},
               {"haemoglobin", "11.2"}, {"complaints", nullptr},
               {"risks", c == 4 ? Json::array({"anaemia"}) : Json::array()}, {"plan", "Routine"},
               {"next_contact_on", "2026-0" + std::to_string(3 + c % 6) + "-15"}, {"recorded_by", "U-MID"}},
              t + k++);
        }
        // Hourly entries from 00:00 to 05:00, all before the delivery at 06:30. The cervix opens
        // from 4 to 9 cm, and the integer division makes the descent 4, 4, 3, 3, 2, 2.
        for (int e = 0; e < 6; ++e) {
          add("maternity.partograph_recorded", pg,
              {{"entry_id", "PE-" + n + "-" + std::to_string(e)}, {"pregnancy_id", pg}, {"patient_id", patient},
               {"admission_id", nullptr}, {"at", "2026-10-01T0" + std::to_string(e) + ":00:00.000Z"},
               {"cervix_cm", 4 + e}, {"descent_fifths", 4 - e / 2}, {"contractions_per_10", 3},
               {"contraction_seconds", 40}, {"fetal_heart_rate", 138}, {"liquor", "clear"}, {"moulding", 0},
               {"pulse", 84}, {"systolic", 118}, {"diastolic", 76}, {"temperature_tenths", 370},
               {"oxytocin", nullptr}, {"drugs", nullptr}, {"active_since", "2026-10-01T00:00:00.000Z"},
               {"alert_crossed", false}, {"action_crossed", false}, {"recorded_by", "U-MID"}},
              t + k++);
        }
        add("maternity.delivered", pg,
            {{"delivery_id", "D-" + n}, {"pregnancy_id", pg}, {"patient_id", patient}, {"admission_id", nullptr},
             {"delivered_at", "2026-10-01T06:30:00.000Z"}, {"mode", "svd"},
             {"babies", Json::array({{{"baby_patient_id", "P-B" + n}, {"sex", "female"}, {"weight_g", 3200},
                                      {"apgar_1", 8}, {"apgar_5", 9}, {"outcome", "live"},
                                      {"resuscitated", false}}})},
             {"placenta", "complete"}, {"blood_loss_ml", 300}, {"perineum", "intact"},
             {"complications", Json::array()}, {"complication_note", nullptr}, {"charge_id", "CH-D" + n},
             {"attended_by", Json::array({"U-MID"})}, {"recorded_by", "U-MID"}},
            t + k++);
        // Contacts on days 0, 3 and 6. The first two name a next date, 2026-10-20 and 2026-10-21;
        // the last has null, as nothing follows but the closing.
        for (int c = 0; c < 3; ++c) {
          add("maternity.postnatal_visit_recorded", pg,
              {{"contact_id", "PN-" + n + "-" + std::to_string(c)}, {"pregnancy_id", pg}, {"patient_id", patient},
               {"visit_id", nullptr}, {"days_after", c * 3}, {"systolic", 116}, {"diastolic", 74},
               {"temperature_tenths", 368}, {"uterus", "involuting"}, {"lochia", "normal"},
               {"perineum_or_wound", nullptr}, {"breastfeeding", "exclusive"}, {"family_planning", nullptr},
               {"baby_weight_g", 3200 + 50 * c}, {"baby_notes", nullptr}, {"notes", nullptr},
               {"next_contact_on", c < 2 ? Json("2026-10-2" + std::to_string(c)) : Json(nullptr)},
               {"recorded_by", "U-MID"}},
              t + k++);
        }
        add("maternity.pregnancy_closed", pg,
            {{"pregnancy_id", pg}, {"patient_id", patient}, {"reason", "postnatal_complete"}, {"note", nullptr},
             {"closed_by", "U-MID"}},
            t + k++);
      }
    });
  }
};

void BM_RebuildMaternity200k(benchmark::State& state) {
  // Static, because the function is entered again for each repetition and the 200,000 events
  // should be written only once.
  static MaternityBench b;
  rebuildEachIteration(state, b.engine, b.seq);
}
// One iteration is one full rebuild, so the spread comes from the three repetitions, of which only
// the aggregates are printed.
BENCHMARK(BM_RebuildMaternity200k)->Unit(benchmark::kSecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);

// Every service clock in MaternityReadBench returns this instant and every row's date is counted
// from it, so the lists hold the same women on whatever day the benchmark runs.
const Instant kWardNow = parseTime("2026-06-15T10:00:00.000Z");
// The first three are bands of one running index: 0 to 999 open, 1,000 to 5,999 delivered, 6,000
// to 35,999 closed.
constexpr int kOpen = 1000, kDelivered = 5000, kClosed = 30000, kEntries = 200000, kLabouring = 15;

// Wires the real services over tables filled by hand, so the engine has no projectors. The members
// are declared in the order they depend on each other: numbers and ledger before billing, billing
// and registry before maternity.
struct MaternityReadBench {
  BenchEngine engine{"BENCH-MAT-READ", std::vector<std::unique_ptr<Projector>>{}};
  ControlPlane controlPlane{*engine.db};
  NumberBlockStore numbers{*engine.db, UlidGenerator(), "BENCH-MAT-READ", "MVH", [] { return kWardNow; }};
  Ledger ledger{*engine.db, *engine.store, UlidGenerator(), [] { return kWardNow; }};
  BillingService billing{*engine.db, *engine.store, numbers, ledger, controlPlane, UlidGenerator(),
                         [] { return kWardNow; }, "BENCH-MAT-READ"};
  PatientRegistry registry{*engine.db, *engine.store, numbers, UlidGenerator(), [] { return kWardNow; },
                           "BENCH-MAT-READ"};
  MaternityService maternity{*engine.db, *engine.store, controlPlane, billing, registry, UlidGenerator(),
                             [] { return kWardNow; }, "BENCH-MAT-READ"};

  // The constructor and the benchmarks both build ids here, so a benchmark can pick a row by its
  // index.
  static std::string pregnancyId(int i) { return "PG-" + std::to_string(i); }

  MaternityReadBench() {
    EngineDatabase& db = *engine.db;
    db.transaction([&] {
      // One patient for each pregnancy: PG-n belongs to P-n throughout.
      insertPlainPatientsAndStaff(db, kOpen + kDelivered + kClosed, 5);
      // Prepared once and run for every row. Each run is followed by reset(), without which the
      // next values could not be bound.
      Statement pregnancy = db.prepare(
          "INSERT INTO pregnancies (pregnancy_id, patient_id, edd, booked_by, booked_at, status, last_contact_at, "
          "next_contact_on, risks) VALUES (?, ?, ?, 'U-1', ?, ?, ?, ?, '[\"anaemia\"]')");
      Statement contact = db.prepare(
          "INSERT INTO antenatal_contacts (contact_id, pregnancy_id, patient_id, gestation_weeks, recorded_by, "
          "recorded_at) VALUES (?, ?, ?, 20, 'U-1', ?)");
      Statement delivery = db.prepare(
          "INSERT INTO deliveries (delivery_id, pregnancy_id, patient_id, delivered_at, mode, babies, "
          "blood_loss_ml, perineum, attended_by, recorded_by, event_id) VALUES (?, ?, ?, ?, 'svd', "
          "'[{\"baby_patient_id\":\"P-B\",\"sex\":\"female\",\"weight_g\":3200,\"apgar_1\":8,"
          "\"apgar_5\":9,\"outcome\":\"live\",\"resuscitated\":false}]', 300, 'intact', '[\"U-1\"]', 'U-1', ?)");
      Statement postnatal = db.prepare(
          "INSERT INTO postnatal_contacts (contact_id, pregnancy_id, patient_id, days_after, recorded_by, "
          "recorded_at) VALUES (?, ?, ?, ?, 'U-1', ?)");
      for (int i = 0; i < kOpen + kDelivered + kClosed; ++i) {
        const std::string id = pregnancyId(i), patient = "P-" + std::to_string(i);
        const bool open = i < kOpen, delivered = !open && i < kOpen + kDelivered;
        // Between 30 and 229 days back, with the minutes spreading women who share a day: i =
        // 1,017 gives 47 days and 1,017 minutes.
        const Instant booked = kWardNow - std::chrono::hours(24 * (30 + i % 200)) - std::chrono::minutes(i);
        // Open pregnancies are due 10 to 259 days ahead; the others were due up to 899 days ago.
        const std::string edd = formatDay(std::chrono::floor<std::chrono::days>(kWardNow) +
                                          std::chrono::days(open ? 10 + i % 250 : -(i % 900)));
        // Every third woman was never seen again after booking and has neither a last nor a next
        // contact.
        const bool seen = i % 3 != 0;
        // Of the women seen, those with i divisible by 7 also have no next date. The rest get one
        // from 15 days before to 24 days after kWardNow, so there are both overdue and coming
        // contacts: i = 1 gives 2026-06-01.
        const std::optional<std::string> next =
            seen && i % 7 != 0 ? std::optional<std::string>(formatDay(std::chrono::floor<std::chrono::days>(kWardNow) +
                                                                      std::chrono::days(i % 40 - 15)))
                               : std::nullopt;
        pregnancy
            .bindAll(id, patient, edd, formatTime(booked), open ? "open" : delivered ? "delivered" : "closed",
                     seen ? std::optional<std::string>(formatTime(booked + std::chrono::hours(24 * 20))) : std::nullopt,
                     next)
            .run();
        pregnancy.reset();
        // Contacts, a delivery and postnatal rows are written only for delivered pregnancies. Open
        // and closed ones have just their own row and the partograph entries below.
        if (!delivered) continue;
        for (int c = 0; c < 8; ++c) {
          contact.bindAll("AC-" + std::to_string(i) + "-" + std::to_string(c), id, patient,
                          formatTime(booked + std::chrono::hours(24 * 14 * c))).run();
          contact.reset();
        }
        const Instant born = booked + std::chrono::hours(24 * 200);
        delivery.bindAll("D-" + std::to_string(i), id, patient, formatTime(born), "EV-D" + std::to_string(i)).run();
        delivery.reset();
        // days_after and recorded_at are both counted from the birth with the same step of three
        // days, so they agree.
        for (int c = 0; c < 3; ++c) {
          postnatal.bindAll("PN-" + std::to_string(i) + "-" + std::to_string(c), id, patient, c * 3,
                            formatTime(born + std::chrono::hours(24 * 3 * c))).run();
          postnatal.reset();
        }
      }
      // Ten examinations in the last hours for each woman in labour, the
      // rest spread over the delivered and closed pregnancies long before.
      Statement entry = db.prepare(
          "INSERT INTO partograph_entries (entry_id, pregnancy_id, patient_id, at, cervix_cm, recorded_by) "
          "VALUES (?, ?, ?, ?, ?, 'U-1')");
      // The first 150 entries belong to the women in labour, the other 199,850 to the delivered
      // and closed.
      for (int e = 0; e < kEntries; ++e) {
        const bool labour = e < kLabouring * 10;
        // Women in labour are every 60th pregnancy from PG-0 to PG-840, all within the open band.
        // The others take the remaining 35,000 in turn, which gives each five or six entries.
        const int p = labour ? e / 10 * 60 : kOpen + e % (kDelivered + kClosed);
        // A woman in labour has entries every half hour, from 300 to 30 minutes ago. For e = 37
        // that is PG-180, 90 minutes ago. The other entries are at least 30 days old, well outside
        // the 24 hours the floor query looks back.
        const Instant at = labour ? kWardNow - std::chrono::minutes(30 * (10 - e % 10))
                                  : kWardNow - std::chrono::hours(24 * 30 + e % 20000);
        entry.bindAll("PE-" + std::to_string(e), pregnancyId(p), "P-" + std::to_string(p), formatTime(at), 4 + e % 7)
            .run();
        entry.reset();
      }
    });
  }
};

MaternityReadBench& maternityReadBench() {
  // Built on first use and shared by the read benchmarks below. None of them writes, so their
  // order does not matter.
  static MaternityReadBench b;
  return b;
}

// What the maternity screen reads at each reload: its three lists and the
// partograph of each woman in labour.
void BM_MaternityScreenReads(benchmark::State& state) {
  MaternityReadBench& b = maternityReadBench();
  std::size_t labouring = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(b.maternity.clinic());
    // Kept in a variable, unlike the other two lists, because its women decide which partographs
    // are read.
    const std::vector<PregnancyItem> labour = b.maternity.inLabour();
    benchmark::DoNotOptimize(b.maternity.postnatal());
    for (const PregnancyItem& item : labour) benchmark::DoNotOptimize(b.maternity.partographOf(item.pregnancy.pregnancyId));
    labouring = labour.size();
  }
  // The list sizes are reported so that a time can be judged against the rows behind it. The two
  // extra list reads happen after the loop and are not timed.
  state.counters["in_labour"] = static_cast<double>(labouring);
  state.counters["clinic"] = static_cast<double>(b.maternity.clinic().size());
  state.counters["postnatal"] = static_cast<double>(b.maternity.postnatal().size());
}
BENCHMARK(BM_MaternityScreenReads)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// A row's columns, each read as the row types read it: `numbers` names the
// integer columns.
std::size_t columnsOf(const Statement& s, std::initializer_list<int> numbers, int from = 0) {
  // Integers are added by value and texts by length, so the sum is no true byte count. It exists
  // to make every column's read count towards a result the compiler must keep. `from` skips
  // leading columns the caller has already read.
  std::size_t bytes = 0;
  for (int c = from; c < s.columnCount(); ++c) {
    // A null integer adds 0 and is never fetched as a number.
    if (std::find(numbers.begin(), numbers.end(), c) != numbers.end()) {
      bytes += static_cast<std::size_t>(s.isNull(c) ? 0 : s.int64(c));
    } else {
      bytes += s.textView(c).size();
    }
  }
  return bytes;
}
// Positions in the column list of Pregnancy::table(), so they must follow any change in its order.
// The woman's four columns come after that list and are read as text.
constexpr std::initializer_list<int> kPregnancyNumbers{6, 7, 8, 9, 14};

std::size_t stepAll(Statement& s, std::initializer_list<int> numbers) {
  std::size_t bytes = 0;
  while (s.step()) bytes += columnsOf(s, numbers);
  return bytes;
}

// The same reads as bare SQL, nothing built: every listed pregnancy's
// columns stepped with its woman's name, number and date of birth, joined in
// the one query, and the 15 partographs' rows stepped. What the screen's
// reads cost above this is ours.
void BM_MaternityScreenReadsFloor(benchmark::State& state) {
  MaternityReadBench& b = maternityReadBench();
  EngineDatabase& db = *b.engine.db;
  const std::string columns = Pregnancy::table().columnList("g");
  // The two worklists name the index that holds their columns, as the reads do.
  const auto listFrom = [&](const std::string& index) {
    // INDEXED BY makes SQLite refuse the statement if it cannot use the named index, so a changed
    // schema shows up as an error instead of a slow scan. The LEFT JOIN keeps a pregnancy whose
    // patient row is absent.
    return "SELECT " + columns + ", w.surname, w.other_names, w.hospital_number, w.date_of_birth FROM pregnancies g " +
           (index.empty() ? "" : "INDEXED BY " + index + " ") +
           "LEFT JOIN patients w ON w.patient_id = g.patient_id WHERE g.booked_at <> '' AND ";
  };
  // The empty name leaves the planner free. The labour query needs that, because it starts from
  // partograph entries and not from a worklist.
  const std::string list = listFrom(""), openList = listFrom("ix_pregnancies_open_list"),
                    deliveredList = listFrom("ix_pregnancies_delivered_list");
  const std::string since = formatTime(kWardNow - std::chrono::hours(24));
  const std::string partograph = PartographEntry::table().select() + " WHERE pregnancy_id = ? ORDER BY at, entry_id";
  for (auto _ : state) {
    std::size_t bytes = 0;
    {
      Statement s = db.prepare(openList + "g.status = 'open'");
      bytes += stepAll(s, kPregnancyNumbers);
    }
    std::vector<std::string> labouring;
    {
      // The unary plus on g.status keeps SQLite from using an index for that term, which steers it
      // to look up pregnancies by the ids from the subquery. The 15 women with an entry since
      // yesterday come out of it.
      Statement s = db.prepare(
          list + "g.pregnancy_id IN (SELECT pregnancy_id FROM partograph_entries WHERE at >= ?) AND +g.status = 'open'");
      s.bind(1, since);
      while (s.step()) {
        // The id is copied because the view points into the current row and is gone after the next
        // step. Column 0 has then been read, so columnsOf starts at 1.
        labouring.emplace_back(s.textView(0));
        bytes += columnsOf(s, kPregnancyNumbers, 1);
      }
    }
    {
      Statement s = db.prepare(deliveredList + "g.status = 'delivered'");
      bytes += stepAll(s, kPregnancyNumbers);
    }
    for (const std::string& id : labouring) {
      Statement s = db.prepare(partograph);
      s.bind(1, id);
      // These are the integer columns in the order PartographEntry::table().select() lists them,
      // and they have to be kept in step with it.
      bytes += stepAll(s, {5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 19, 20});
    }
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_MaternityScreenReadsFloor)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// What the doctor's queue asks at each reload: the current pregnancy of each
// of 60 women, open, delivered and closed among them.
void BM_QueueWomensPregnancies(benchmark::State& state) {
  MaternityReadBench& b = maternityReadBench();
  std::size_t open = 0;
  for (auto _ : state) {
    // Starts again in each iteration, so the counter shows one pass over the 60 women and not a
    // total that grows with the iterations.
    open = 0;
    for (int i = 0; i < 60; ++i) {
      // Steps of 600 reach all three bands: P-0 and P-600 are open, P-1200 to P-5400 are eight
      // delivered, and the other 50, up to P-35400, are closed.
      const std::optional<PregnancyItem> current = b.maternity.currentOf("P-" + std::to_string(i * 600));
      open += current && current->open() ? 1 : 0;
    }
  }
  state.counters["open"] = static_cast<double>(open);
}
BENCHMARK(BM_QueueWomensPregnancies)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// One delivered pregnancy's record: the pregnancy, its contacts, partograph,
// delivery with its babies and postnatal contacts.
void BM_PregnancyRecordReads(benchmark::State& state) {
  MaternityReadBench& b = maternityReadBench();
  // Index 1,017 lies in the delivered band, the only one with contacts, a delivery and postnatal
  // rows. It has five partograph entries: e = 35,017, 70,017, 105,017, 140,017 and 175,017, since
  // e = 17 went to a woman in labour.
  const std::string id = MaternityReadBench::pregnancyId(kOpen + 17);
  for (auto _ : state) {
    benchmark::DoNotOptimize(b.maternity.pregnancy(id));
    benchmark::DoNotOptimize(b.maternity.contactsOf(id));
    benchmark::DoNotOptimize(b.maternity.partographOf(id));
    const std::optional<Delivery> delivery = b.maternity.deliveryOf(id);
    // The babies are held as JSON in the delivery's row, so turning them into objects is a cost of
    // its own and is timed with the reads.
    if (delivery) benchmark::DoNotOptimize(MaternityService::babiesOf(*delivery));
    benchmark::DoNotOptimize(b.maternity.postnatalOf(id));
  }
  state.counters["entries"] = static_cast<double>(b.maternity.partographOf(id).size());
}
BENCHMARK(BM_PregnancyRecordReads)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace morvanta::bench
