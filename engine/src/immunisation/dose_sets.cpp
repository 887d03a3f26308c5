#include "immunisation/dose_sets.h"

#include <charconv>
#include <optional>

#include "core/errors.h"
#include "db/row_fields.h"

namespace morvanta {
namespace {

// A field is "-" for a null, else its length in digits, ":", and its bytes:
// any text, however it reads, comes back byte for byte.
void appendField(std::string& out, std::string_view text) {
  if (text.data() == nullptr) {
    out += '-';
    return;
  }
  out += std::to_string(text.size());
  out += ':';
  out += text;
}

constexpr const char* kSetOrder = " ORDER BY patient_id, given_at, dose_id";

// Appends the dose `s` stands on, its columns those of
// `ImmunisationDose::kColumns` from `first`.
void appendDose(std::string& out, const Statement& s, int first) {
  for (int c = 0; c < static_cast<int>(kDoseFields); ++c) appendField(out, s.textView(first + c));
}

void putSet(Database& db, std::string_view patientId, const std::string& packed) {
  db.prepare(
        "INSERT INTO immunisation_dose_sets (patient_id, packed) VALUES (?, ?) "
        "ON CONFLICT (patient_id) DO UPDATE SET packed = excluded.packed")
      .bindAll(patientId, packed)
      .run();
}

void readInto(std::string& to, std::string_view field) { to.assign(field); }
void readInto(std::optional<std::string>& to, std::string_view field) { assignText(to, field); }

}  // namespace

void keepDoseSet(Database& db, const std::string& patientId) {
  Statement s = db.prepare(std::string("SELECT ") + ImmunisationDose::kColumns +
                           " FROM immunisation_doses WHERE patient_id = ?" + kSetOrder);
  s.bind(1, patientId);
  std::string packed;
  while (s.step()) appendDose(packed, s, 0);
  if (packed.empty()) {
    db.prepare("DELETE FROM immunisation_dose_sets WHERE patient_id = ?").bind(1, patientId).run();
    return;
  }
  putSet(db, patientId, packed);
}

void keepEveryDoseSet(Database& db) {
  db.exec("DELETE FROM immunisation_dose_sets");
  Statement s = db.prepare(std::string("SELECT ") + ImmunisationDose::kColumns + " FROM immunisation_doses" +
                           kSetOrder);
  std::string patient, packed;
  while (s.step()) {
    const std::string_view id = s.textView(1);
    if (packed.empty() || id != patient) {
      if (!packed.empty()) putSet(db, patient, packed);
      packed.clear();
      patient.assign(id);
    }
    appendDose(packed, s, 0);
  }
  if (!packed.empty()) putSet(db, patient, packed);
}

bool nextPackedDose(std::string_view& in, PackedDose& out) {
  if (in.empty()) return false;
  for (std::string_view& field : out) {
    if (in.empty()) throw FormatError("a dose set ends inside a dose", "");
    if (in.front() == '-') {
      field = std::string_view();
      in.remove_prefix(1);
      continue;
    }
    std::size_t length = 0;
    const auto [end, error] = std::from_chars(in.data(), in.data() + in.size(), length);
    const std::size_t digits = static_cast<std::size_t>(end - in.data());
    if (error != std::errc() || digits == 0 || digits >= in.size() || *end != ':' ||
        length > in.size() - digits - 1) {
      throw FormatError("a dose set that does not read", "");
    }
    field = in.substr(digits + 1, length);
    in.remove_prefix(digits + 1 + length);
  }
  return true;
}

void readPackedDose(ImmunisationDose& row, const PackedDose& f) {
  readInto(row.doseId, f[0]);
  readInto(row.patientId, f[1]);
  readInto(row.itemId, f[2]);
  readInto(row.vaccineCode, f[3]);
  readInto(row.vaccineName, f[4]);
  readInto(row.doseLabel, f[5]);
  readInto(row.givenAt, f[6]);
  readInto(row.issueId, f[7]);
  readInto(row.batchId, f[8]);
  readInto(row.drugId, f[9]);
  readInto(row.batchNumber, f[10]);
  readInto(row.expiresOn, f[11]);
  readInto(row.route, f[12]);
  readInto(row.site, f[13]);
  readInto(row.visitId, f[14]);
  readInto(row.chargeId, f[15]);
  readInto(row.pregnancyId, f[16]);
  readInto(row.note, f[17]);
  readInto(row.givenBy, f[18]);
}

}  // namespace morvanta
