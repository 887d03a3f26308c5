/*
 * Fills the patients table and its search index for benchmarks. One generator drives the choice of
 * names, phones and birth dates, while ids, hospital numbers and registration times follow from
 * the loop counter. Each row is inserted first and then indexed, all in one transaction opened
 * here.
 */
#pragma once

// Registered patients written straight into the table with their search
// rows, for the benchmarks that look among many: 40 surnames, 30 given names
// (a third with a second), random phones and dates of birth from a fixed seed.
#include <cstdio>
#include <optional>
#include <string>

#include "db/engine_database.h"
#include "registry/name_matching.h"
#include "registry/patient_search_index.h"

namespace morvanta::bench {

inline void insertPatients(EngineDatabase& db, int count) {
  // The draws below repeat the list lengths as 40 and 30, so a changed list needs its draw changed
  // too.
  static const char* const kSurnames[] = {
      "Adebayo", "Okafor",  "Bello",   "Eze",     "Musa",    "Ibrahim", "Okonkwo", "Adeyemi", "Nwosu",   "Abubakar",
      "Ogunleye", "Chukwu", "Yusuf",   "Lawal",   "Garba",   "Danjuma", "Olawale", "Umeh",    "Obi",     "Afolabi",
      "Balogun", "Nnamdi",  "Okoro",   "Usman",   "Aliyu",   "Ekwueme", "Adewale", "Onyeka",  "Salisu",  "Ojo",
      "Akande",  "Ibe",     "Mohammed", "Oladipo", "Uzor",   "Ayodele", "Sani",    "Anyanwu", "Bakare",  "Idowu"};
  static const char* const kGiven[] = {"Ngozi", "Chidi",  "Amaka",  "Tunde",  "Femi",    "Aisha",  "Musa",   "Ada",
                                "Emeka", "Bisi",   "Kemi",   "Sola",   "Uche",    "Zainab", "Ibrahim", "Fatima",
                                "Tayo",  "Bola",   "Yemi",   "Chika",  "Segun",   "Hauwa",  "Obinna", "Ifeoma",
                                "Dayo",  "Kunle",  "Nkechi", "Halima", "Ebuka",   "Funmi"};
  std::uint64_t seed = 42;
  auto next = [&seed](std::uint64_t n) {
    // Unsigned overflow wraps, giving arithmetic modulo 2^64. The low bits of such a generator
    // repeat soonest, so the top 31 are used, which still covers the largest range asked for,
    // 1000000000.
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return (seed >> 33) % n;
  };
  db.transaction([&] {
    Statement insert = db.prepare(
        "INSERT INTO patients (patient_id, hospital_number, surname, other_names, surname_key, name_key, "
        "date_of_birth, sex, address, phone, phone_alternate, status, registered_at_device, registered_at, "
        "updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, 'female', '12 Allen Avenue', ?, ?, 'active', 'D', ?, ?)");
    char number[32], phone[32], dob[16], at[32];
    for (int i = 0; i < count; ++i) {
      const std::string surname = kSurnames[next(40)];
      const std::string other = std::string(kGiven[next(30)]) + (next(3) == 0 ? std::string(" ") + kGiven[next(30)] : "");
      // Numbers stay unique by moving to the next prefix every 20000: i = 19999 gives MVH/20/20000
      // and i = 20000 gives MVH/21/00001.
      std::snprintf(number, sizeof number, "MVH/%02d/%05d", 20 + i / 20000, i % 20000 + 1);
      std::snprintf(phone, sizeof phone, "+2348%09llu", static_cast<unsigned long long>(next(1000000000)));
      // Days stop at 28, so every month drawn makes a valid date.
      std::snprintf(dob, sizeof dob, "%04d-%02d-%02d", 1940 + static_cast<int>(next(80)),
                    1 + static_cast<int>(next(12)), 1 + static_cast<int>(next(28)));
      // One second per patient: i = 86400 gives 2026-03-02T00:00:00.
      std::snprintf(at, sizeof at, "2026-03-%02dT%02d:%02d:%02d.000Z", 1 + i / 86400 % 28, i / 3600 % 24,
                    i / 60 % 60, i % 60);
      const std::string id = "P-" + std::to_string(i);
      // Every tenth patient repeats the phone as the alternate; the rest store NULL.
      insert.bindAll(id, number, surname, other, normaliseName(surname), normaliseName(surname + " " + other), dob,
                     phone, i % 10 == 0 ? std::optional<std::string>(phone) : std::nullopt, at, at);
      insert.run();
      // SQLite refuses new bindings on a stepped statement until it is reset.
      insert.reset();
      reindexPatientForSearch(db, std::nullopt, id);
    }
  });
}

}  // namespace morvanta::bench
