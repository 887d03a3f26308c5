// The patient search and the duplicate search over 100,000 patients, as the
// top bar, the patient list and the registration screen ask at each pause
// in typing. The rows are written straight into the table, with their
// search rows.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "bench_engine.h"
#include "registry/name_matching.h"
#include "registry/patient_registry.h"
#include "registry/patient_search_index.h"

namespace morvanta::bench {
namespace {

const char* const kSurnames[] = {
    "Adebayo", "Okafor",  "Bello",   "Eze",     "Musa",    "Ibrahim", "Okonkwo", "Adeyemi", "Nwosu",   "Abubakar",
    "Ogunleye", "Chukwu", "Yusuf",   "Lawal",   "Garba",   "Danjuma", "Olawale", "Umeh",    "Obi",     "Afolabi",
    "Balogun", "Nnamdi",  "Okoro",   "Usman",   "Aliyu",   "Ekwueme", "Adewale", "Onyeka",  "Salisu",  "Ojo",
    "Akande",  "Ibe",     "Mohammed", "Oladipo", "Uzor",   "Ayodele", "Sani",    "Anyanwu", "Bakare",  "Idowu"};
const char* const kGiven[] = {"Ngozi", "Chidi",  "Amaka",  "Tunde",  "Femi",    "Aisha",  "Musa",   "Ada",
                              "Emeka", "Bisi",   "Kemi",   "Sola",   "Uche",    "Zainab", "Ibrahim", "Fatima",
                              "Tayo",  "Bola",   "Yemi",   "Chika",  "Segun",   "Hauwa",  "Obinna", "Ifeoma",
                              "Dayo",  "Kunle",  "Nkechi", "Halima", "Ebuka",   "Funmi"};

struct PatientSearchBench {
  BenchEngine engine{"BENCH-SEARCH", nullptr};
  NumberBlockStore numbers{*engine.db, UlidGenerator(), "BENCH-SEARCH", "MVH",
                           [] { return SystemClock().correctedNow(); }};
  PatientRegistry registry{*engine.db, *engine.store, numbers, UlidGenerator(),
                           [] { return SystemClock().correctedNow(); }, "BENCH-SEARCH"};

  static constexpr int kPatients = 100000;

  PatientSearchBench() {
    std::uint64_t seed = 42;
    auto next = [&seed](std::uint64_t n) {
      seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
      return (seed >> 33) % n;
    };
    engine.db->transaction([&] {
      Statement insert = engine.db->prepare(
          "INSERT INTO patients (patient_id, hospital_number, surname, other_names, surname_key, name_key, "
          "date_of_birth, sex, address, phone, phone_alternate, status, registered_at_device, registered_at, "
          "updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, 'female', '12 Allen Avenue', ?, ?, 'active', 'D', ?, ?)");
      char number[32], phone[32], dob[16], at[32];
      for (int i = 0; i < kPatients; ++i) {
        const std::string surname = kSurnames[next(40)];
        const std::string other = std::string(kGiven[next(30)]) + (next(3) == 0 ? std::string(" ") + kGiven[next(30)] : "");
        std::snprintf(number, sizeof number, "MVH/%02d/%05d", 20 + i / 20000, i % 20000 + 1);
        std::snprintf(phone, sizeof phone, "+2348%09llu", static_cast<unsigned long long>(next(1000000000)));
        std::snprintf(dob, sizeof dob, "%04d-%02d-%02d", 1940 + static_cast<int>(next(80)),
                      1 + static_cast<int>(next(12)), 1 + static_cast<int>(next(28)));
        std::snprintf(at, sizeof at, "2026-03-%02dT%02d:%02d:%02d.000Z", 1 + i / 86400 % 28, i / 3600 % 24,
                      i / 60 % 60, i % 60);
        const std::string id = "P-" + std::to_string(i);
        insert.bindAll(id, number, surname, other, normaliseName(surname), normaliseName(surname + " " + other), dob,
                       phone, i % 10 == 0 ? std::optional<std::string>(phone) : std::nullopt, at, at);
        insert.run();
        insert.reset();
        reindexPatientForSearch(*engine.db, std::nullopt, id);
      }
    });
  }
  static PatientSearchBench& get() {
    static PatientSearchBench bench;
    return bench;
  }
  std::string phoneOf(int i) {
    Statement s = engine.db->prepare("SELECT phone FROM patients WHERE patient_id = ?");
    s.bind(1, "P-" + std::to_string(i));
    s.step();
    return s.text(0);
  }
};

void search(benchmark::State& state, const std::string& query) {
  PatientSearchBench& b = PatientSearchBench::get();
  std::size_t found = 0;
  for (auto _ : state) found = b.registry.search(query).size();
  state.counters["found"] = static_cast<double>(found);
}

void BM_SearchNumberPrefix(benchmark::State& state) { search(state, "mvh/23/0421"); }
void BM_SearchPhone(benchmark::State& state) {
  search(state, displayPhone(PatientSearchBench::get().phoneOf(4242)));
}
void BM_SearchTwelveDigits(benchmark::State& state) { search(state, "123456789012"); }
void BM_SearchOneName(benchmark::State& state) { search(state, "adebayo"); }
void BM_SearchTwoNames(benchmark::State& state) { search(state, "adebayo ngozi"); }
void BM_SearchOneLetter(benchmark::State& state) { search(state, "k"); }
void BM_SearchNobody(benchmark::State& state) { search(state, "zyqwerty"); }

void BM_FindPossibleDuplicates(benchmark::State& state) {
  PatientSearchBench& b = PatientSearchBench::get();
  const DuplicateQuery query{"Adebayo", "Ngozi", "1985-06-15", b.phoneOf(777)};
  std::size_t found = 0;
  for (auto _ : state) found = b.registry.findPossibleDuplicates(query).size();
  state.counters["found"] = static_cast<double>(found);
}

#define SEARCH_BENCH(name) \
  BENCHMARK(name)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)
SEARCH_BENCH(BM_SearchNumberPrefix);
SEARCH_BENCH(BM_SearchPhone);
SEARCH_BENCH(BM_SearchTwelveDigits);
SEARCH_BENCH(BM_SearchOneName);
SEARCH_BENCH(BM_SearchTwoNames);
SEARCH_BENCH(BM_SearchOneLetter);
SEARCH_BENCH(BM_SearchNobody);
SEARCH_BENCH(BM_FindPossibleDuplicates);

}  // namespace
}  // namespace morvanta::bench
