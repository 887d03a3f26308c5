#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "registry/patient_search_index.h"
#include "registry_fixture.h"

namespace morvanta {
namespace {

using test::kClerk;
using test::RegistryDevice;
using test::validForm;

// 300 unremarkable patients and the few each case looks for, built once.
struct SearchWorld {
  RegistryDevice d;
  std::map<std::string, std::string> id;  // by hospital number or name

  SearchWorld() {
    test::registerCrowd(d, 300);
    int phones = 0;
    auto reg = [&](const std::string& surname, const std::string& other, std::optional<std::string> number = {},
                   std::optional<std::string> phone = {}, std::optional<std::string> alternate = {}) {
      RegistrationForm f = validForm(surname, other);
      f.phone = phone.value_or("0706 000 " + std::to_string(1000 + ++phones));
      f.phoneAlternate = alternate;
      RegisteredPatient p = d.registry.registerPatient(f, kClerk, {.hospitalNumber = number});
      id[number.value_or(surname + " " + other)] = p.patientId;
      return p.patientId;
    };
    for (int i = 1; i <= 25; ++i) {
      reg("Garba", "Wale", "KH/24/00" + std::string(i < 10 ? "0" : "") + std::to_string(i));
    }
    reg("Khalid", "Ibrahim");
    reg("Sani", "Ahmed", {}, "0803 124 0001");  // its last six digits are 240001
    reg("Audu", "Peter", "OLD240001");
    reg("Musa", "Zainab", {}, "0803 123 4567");
    reg("Ojo", "Femi", {}, {}, "0803 123 4567");
    reg("Eke", "Chidi", {}, "+234 345 678 9012");
    reg("Ibe", "Chika", "X123456789012Y");
    reg("Ani", "Uzo", "Z3456789012");
    reg("Obi", "Adaeze");
    const std::string ada = reg("Obi", "Ada");
    reg("Adamu", "Obinna");
    reg("Okafor", "Ada");
    const std::string adanna = reg("Obi", "Adanna");
    d.registry.merge(kClerk, adanna, "registered twice", ada);
    for (const char* n : {"KH/24/0001", "KH/24/0002"}) d.registry.merge(kClerk, id[n], "registered twice", id["KH/24/0003"]);
  }
  static SearchWorld& get() {
    static SearchWorld world;
    return world;
  }
};

std::vector<std::string> namesOf(const std::vector<PatientSummary>& found) {
  std::vector<std::string> out;
  for (const PatientSummary& s : found) {
    out.push_back(s.hospitalNumber.starts_with("PROV-") ? s.surname + " " + s.otherNames : s.hospitalNumber);
  }
  return out;
}

TEST(PatientSearchTest, EachReadingOfTheQueryInTurn) {
  SearchWorld& w = SearchWorld::get();
  struct Case {
    std::string query;
    std::int64_t limit;
    std::string status;
    std::vector<std::string> found;
  };
  const std::vector<Case> cases = {
      {"   ", 50, "all", {}},
      // The number's start, a phone ending in its digits, a number holding
      // them, a name holding "kh".
      {"kh/24/0001", 50, "all", {"KH/24/0001", "Sani Ahmed", "OLD240001", "Khalid Ibrahim"}},
      {"0803 123 4567", 50, "all", {"Musa Zainab", "Ojo Femi"}},
      // Twelve digits: phones by the last ten, numbers by all twelve.
      {"123456789012", 50, "all", {"Eke Chidi", "X123456789012Y"}},
      {"803", 50, "all", {}},
      {"ada obi", 50, "all", {"Adamu Obinna", "Obi Ada", "Obi Adaeze", "Obi Adanna"}},
      {"ada obi", 50, "active", {"Adamu Obinna", "Obi Ada", "Obi Adaeze"}},
      // The hospital step fills the limit: nothing after it is added.
      {"KH/24/00", 20, "all", {"KH/24/0001", "KH/24/0002", "KH/24/0003", "KH/24/0004", "KH/24/0005", "KH/24/0006",
                               "KH/24/0007", "KH/24/0008", "KH/24/0009", "KH/24/0010", "KH/24/0011", "KH/24/0012",
                               "KH/24/0013", "KH/24/0014", "KH/24/0015", "KH/24/0016", "KH/24/0017", "KH/24/0018",
                               "KH/24/0019", "KH/24/0020"}},
      // The two merged rows among the first five are dropped, not replaced
      // by 0006 and 0007; the later steps add what they find.
      {"KH/24/00", 5, "active", {"KH/24/0003", "KH/24/0004", "KH/24/0005", "OLD240001", "Khalid Ibrahim"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got = namesOf(w.d.registry.search(c.query, c.limit, c.status));
    std::vector<std::string> want = c.found;
    if (c.query == "0803 123 4567") {  // one query over two columns: its order is the database's
      std::sort(got.begin(), got.end());
      std::sort(want.begin(), want.end());
    }
    EXPECT_EQ(got, want) << c.query << " " << c.limit << " " << c.status;
  }

  const std::vector<PatientSummary> provisional = w.d.registry.search("PROV-12");
  EXPECT_EQ(provisional.size(), 50u);
  for (const PatientSummary& s : provisional) EXPECT_TRUE(s.hospitalNumber.starts_with("PROV-123456-"));
}

TEST(PatientSearchTest, ARecordFoundTwiceKeepsItsFirstPlace) {
  SearchWorld& w = SearchWorld::get();
  // The phone finds Musa Zainab and Ojo Femi (her number as his second);
  // the names step finds the 30 Musas of the crowd and her again, last by name.
  const std::vector<std::string> got = namesOf(w.d.registry.search("Musa 0803 123 4567"));
  ASSERT_EQ(got.size(), 32u);
  EXPECT_EQ((std::set<std::string>{got[0], got[1]}), (std::set<std::string>{"Musa Zainab", "Ojo Femi"}));
  EXPECT_EQ(std::count(got.begin(), got.end(), "Musa Zainab"), 1);
}

// The names step answers what a plain reading of every row would, whether
// its words are rare (read through their grams), common and early in the
// order (found among the first names), or common and late (600 Zulus, who
// sort last), one or two letters long, or longer. 3,000 rows written
// straight into the table, with their search rows.
TEST(PatientSearchTest, NamesAnswerAsAPlainReadingOfEveryRow) {
  RegistryDevice d;
  const char* const surnames[] = {"Bello", "Eze", "Musa", "Yusuf", "Lawal", "Garba", "Uche", "Nwosu", "Tijani", "Zulu"};
  const char* const given[] = {"Tunde", "Femi", "Sola", "Bisi", "Kemi", "Lola", "Wale", "Segun", "Titi", "Qudus"};
  d.engine.db->transaction([&] {
    for (int i = 0; i < 3000; ++i) {
      const std::string surname = i % 5 == 0 ? "Zulu" : surnames[i % 9];
      const std::string other = given[i / 9 % 10];
      const std::string id = "P-" + std::to_string(10000 + i);
      d.engine.db->prepare(
            "INSERT INTO patients (patient_id, hospital_number, surname, other_names, surname_key, name_key, "
            "date_of_birth, sex, address, phone, status, registered_at_device, registered_at, updated_at) "
            "VALUES (?, ?, ?, ?, ?, ?, '1990-01-01', 'male', 'x', '+2348030000000', 'active', 'D', "
            "'2026-03-01T00:00:00.000Z', '2026-03-01T00:00:00.000Z')")
          .bindAll(id, "N/" + std::to_string(i), surname, other, normaliseName(surname),
                   normaliseName(surname + " " + other))
          .run();
      reindexPatientForSearch(*d.engine.db, std::nullopt, id);
    }
  });
  for (const std::string query : {"a", "q", "qudus", "zz", "zulu", "zul tunde", "ul", "ba", "bel", "tunde bello",
                                  "uche sola", "e", "nobody here"}) {
    const std::vector<std::string> words = nameTokens(query);
    for (const std::int64_t limit : {5, 50, 700}) {
      std::string where;
      for (std::size_t i = 0; i < words.size(); ++i) where += " AND instr(name_key, ?" + std::to_string(i + 2) + ") > 0";
      Statement s = d.engine.db->prepareOnce("SELECT patient_id FROM patients WHERE 1" + where +
                                             " ORDER BY surname_key, name_key, rowid LIMIT ?1");
      s.bind(1, limit);
      for (std::size_t i = 0; i < words.size(); ++i) s.bind(static_cast<int>(i + 2), words[i]);
      std::vector<std::string> want;
      while (s.step()) want.push_back(s.text(0));
      std::vector<std::string> got;
      for (const PatientSummary& p : d.registry.search(query, limit)) got.push_back(p.patientId);
      EXPECT_EQ(got, want) << query << " " << limit;
    }
  }
}

TEST(PatientSearchTest, AfterARebuildTheSameAnswers) {
  RegistryDevice d;
  test::registerCrowd(d, 40);
  RegistrationForm f = validForm("Obi", "Adaeze");
  f.phone = "0803 124 0001";
  d.registry.registerPatient(f, kClerk, {.hospitalNumber = "OLD240001"});
  const auto before = namesOf(d.registry.search("240001"));
  ASSERT_EQ(before, std::vector<std::string>{"OLD240001"});
  d.engine.db->exec("DELETE FROM projection_cursors WHERE projector = 'patients'");
  // The clinical record shares the patients' allergy rows, so it is rebuilt with them.
  ASSERT_EQ(d.engine.runner->rebuild(), 2);
  EXPECT_EQ(namesOf(d.registry.search("240001")), before);
  EXPECT_EQ(d.registry.search("adae").size(), 1u);
}

}  // namespace
}  // namespace morvanta
