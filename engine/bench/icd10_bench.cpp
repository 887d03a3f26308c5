// The diagnosis search as it runs on a keystroke, over a code list the size
// of the full ICD-10: about 12,000 codes, A00 to Z99 with their subdivisions.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench_engine.h"
#include "control_plane/control_plane.h"
#include "control_plane/control_plane_projector.h"

namespace morvanta {
namespace {

// The code list is made by combining these three arrays and is fed through the event store once,
// then searched by all the benches below. Their lengths, 15, 16 and 10, are written as plain
// numbers in the CodeList constructor. An entry added here is not used until those numbers change,
// and one removed would make the constructor read past the end.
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

// The codes arrive as the portal's events and are folded by the control-plane
// projector, as on a device.
struct CodeList {
  // The projector is handed to the engine here, since the icd10 table counted below is filled from
  // the appended events and not by inserts.
  bench::BenchEngine engine{"icd10", std::make_unique<ControlPlaneProjector>()};
  std::int64_t codes = 0;

  CodeList() {
    std::vector<NewEvent> events;
    int n = 0;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
      for (int category = 0; category < 100; ++category) {
        char head[8];
        std::snprintf(head, sizeof head, "%c%02d", letter, category);
        // Three to four subdivisions a category on average, as in the full list.
        const int subdivisions = (category * 7 + letter) % 8;
        // The pass with -1 makes the bare category. n is never set back, so it numbers the codes
        // through the whole list.
        for (int sub = -1; sub < subdivisions; ++sub, ++n) {
          // The condition changes with every code, the site every 15 and the qualifier every 240,
          // so a term comes back only after 2,400 codes. For n = 256 it reads Benign neoplasm of
          // liver, acute.
          std::string term = std::string(kConditions[n % 15]) + " of " + kSites[(n / 15) % 16] + ", " +
                             kQualifiers[(n / 240) % 10];
          Json synonyms = Json::array();
          if (n % 5 == 0) synonyms.push_back(std::string(kSites[n % 16]) + " " + kConditions[(n / 7) % 15]);
          // Every 41st code is sent as inactive, beginning with A00, where n is 0.
          events.push_back(code(head + (sub < 0 ? std::string() : "." + std::to_string(sub)), term, synonyms,
                                n % 41 != 0));
        }
      }
    }
    // These come after the made-up codes on purpose: A09 and B54 are in the loop's output too, so
    // theirs is the later event for the code.
    for (const auto& [known, term] : kKnown) events.push_back(code(known, term, Json::array(), true));
    // The two words of the query malaria fever stand together only in this synonym.
    events.push_back(code("B50.9", "Plasmodium falciparum malaria, unspecified", Json::array({"Malaria fever"}), true));
    engine.store->append(events, Actor{"ADMIN-1", "admin"});
    // Counts the rows rather than the events, because A09 and B54 are sent twice.
    Statement count = engine.db->prepare("SELECT COUNT(*) FROM icd10");
    count.step();
    codes = count.int64(0);
  }

  static NewEvent code(const std::string& code, const std::string& term, const Json& synonyms, bool active) {
    NewEvent e;
    e.eventType = "catalog.icd10_upserted";
    e.aggregateType = "catalog";
    e.aggregateId = code;
    e.payload = {{"code", code}, {"term", term}, {"synonyms", synonyms}, {"chapter", code.substr(0, 1)},
                 {"active", active}};
    return e;
  }
};

CodeList& codeList() {
  static CodeList c;
  return c;
}

// The ControlPlane is new for each run but shared by its iterations, so anything it keeps between
// searches is built up in the first of them. The counter is the size of the list, not the number
// of hits.
void searchIcd10Bench(benchmark::State& state, const char* query) {
  ControlPlane cp(*codeList().engine.db);
  for (auto _ : state) benchmark::DoNotOptimize(cp.searchIcd10(query));
  state.counters["codes"] = static_cast<double>(codeList().codes);
}
BENCHMARK_CAPTURE(searchIcd10Bench, code_prefix, "A09")->Unit(benchmark::kMicrosecond);
// Typed in lower case, while the codes are stored in upper case.
BENCHMARK_CAPTURE(searchIcd10Bench, code_letter, "j")->Unit(benchmark::kMicrosecond);
// The stored code is A09, so this query differs from it both in case and by the space.
BENCHMARK_CAPTURE(searchIcd10Bench, code_and_word, "a 09")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(searchIcd10Bench, word, "fracture")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(searchIcd10Bench, two_words, "malaria fever")->Unit(benchmark::kMicrosecond);
// No code, term or synonym in the list contains this text.
BENCHMARK_CAPTURE(searchIcd10Bench, no_match, "zzz")->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace morvanta
