// The diagnosis search as it runs on a keystroke, over a code list the size
// of the full ICD-10 (about 12,000 codes from A00 to Z99.9).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "control_plane/control_plane.h"
#include "core/json.h"
#include "db/engine_database.h"

namespace morvanta {
namespace {

const char* const kConditions[] = {"Malignant neoplasm", "Benign neoplasm", "Infection", "Injury", "Fracture",
                                   "Disorder", "Inflammation", "Ulcer", "Abscess", "Haemorrhage", "Stenosis",
                                   "Congenital malformation", "Tuberculosis", "Open wound", "Burn"};
const char* const kSites[] = {"stomach", "liver", "lung", "skin", "kidney", "bladder", "heart", "brain",
                              "eye", "ear", "femur", "knee joint", "spine", "pancreas", "uterus", "colon"};
const char* const kQualifiers[] = {"unspecified", "acute", "chronic", "other specified", "with complication",
                                   "without complication", "left side", "right side", "recurrent", "in pregnancy"};
// A few real entries, so that the queries meet what a clinician types.
const std::pair<const char*, const char*> kKnown[] = {
    {"A00.9", "Cholera, unspecified"},
    {"A09", "Diarrhoea and gastroenteritis of presumed infectious origin"},
    {"A09.0", "Other and unspecified gastroenteritis and colitis of infectious origin"},
    {"A09.9", "Gastroenteritis and colitis of unspecified origin"},
    {"B50.0", "Plasmodium falciparum malaria with cerebral complications"},
    {"B51.9", "Plasmodium vivax malaria without complication"},
    {"B54", "Unspecified malaria"},
    {"R50.9", "Fever, unspecified"},
    {"O98.6", "Protozoal diseases complicating pregnancy"},
};

struct CodeList {
  std::filesystem::path dir;
  std::unique_ptr<EngineDatabase> db;
  std::int64_t codes = 0;

  CodeList() {
    dir = std::filesystem::temp_directory_path() / ("morvanta-icd10-bench-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    db = EngineDatabase::open(dir / "morvanta.db", Bytes(32, 11));
    db->transaction([&] {
      int n = 0;
      for (char letter = 'A'; letter <= 'Z'; ++letter) {
        for (int category = 0; category < 100; ++category) {
          char head[8];
          std::snprintf(head, sizeof head, "%c%02d", letter, category);
          // Three to four subdivisions a category on average, as in the full list.
          const int subdivisions = (category * 7 + letter) % 8;
          for (int sub = -1; sub < subdivisions; ++sub, ++n) {
            std::string code = head + (sub < 0 ? std::string() : "." + std::to_string(sub));
            std::string term = std::string(kConditions[n % 15]) + " of " + kSites[(n / 15) % 16] + ", " +
                               kQualifiers[(n / 240) % 10];
            Json synonyms = Json::array();
            if (n % 5 == 0) synonyms.push_back(std::string(kSites[n % 16]) + " " + kConditions[(n / 7) % 15]);
            put(code, term, synonyms, n % 41 != 0);
          }
        }
      }
      for (const auto& [code, term] : kKnown) put(code, term, Json::array(), true);
      put("B50.9", "Plasmodium falciparum malaria, unspecified", Json::array({"Malaria fever"}), true);
    });
    Statement count = db->prepare("SELECT COUNT(*) FROM icd10");
    count.step();
    codes = count.int64(0);
  }

  void put(const std::string& code, const std::string& term, const Json& synonyms, bool active) {
    std::string words = term;
    for (const auto& s : synonyms) words += " " + s.get<std::string>();
    db->prepare(
          "INSERT INTO icd10 (code, term, synonyms, chapter, active, search) VALUES (?, ?, ?, ?, ?, ?) "
          "ON CONFLICT (code) DO UPDATE SET term = excluded.term, synonyms = excluded.synonyms, "
          "active = excluded.active, search = excluded.search")
        .bindAll(code, term, dumpJson(synonyms), code.substr(0, 1), active, normaliseSearch(words))
        .run();
  }
  ~CodeList() { std::filesystem::remove_all(dir); }
};

CodeList& codeList() {
  static CodeList c;
  return c;
}

void searchIcd10Bench(benchmark::State& state, const char* query) {
  ControlPlane cp(*codeList().db);
  for (auto _ : state) benchmark::DoNotOptimize(cp.searchIcd10(query));
  state.counters["codes"] = static_cast<double>(codeList().codes);
}
BENCHMARK_CAPTURE(searchIcd10Bench, code_prefix, "A09")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(searchIcd10Bench, code_letter, "j")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(searchIcd10Bench, code_and_word, "a 09")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(searchIcd10Bench, word, "fracture")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(searchIcd10Bench, two_words, "malaria fever")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(searchIcd10Bench, no_match, "zzz")->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace morvanta
