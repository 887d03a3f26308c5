#include "immunisation/dose_sets.h"

#include <charconv>
#include <cstdint>
#include <optional>

#include "core/errors.h"
#include "db/row_fields.h"

namespace morvanta::inline immunisation {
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

// What one kind of set is made of: the rows' columns from their table, the
// patient id second, each patient's rows in the set's order. An integer
// column is kept as the number the table reads it as.
struct SetKind {
  std::string table;
  std::string rows;  // the select of every row, without its order
  std::string order;
  std::size_t fields;
  std::uint32_t integers;  // a bit for each integer column
};

const SetKind& doses() {
  static const SetKind kind{"immunisation_dose_sets",
                            ImmunisationDose::table().select(),
                            " ORDER BY patient_id, given_at, dose_id", kDoseFields, 0};
  return kind;
}

// Weight, length, arm, head and oedema.
const SetKind& growth() {
  static const SetKind kind{"immunisation_growth_sets",
                            GrowthMeasurement::table().select(),
                            " ORDER BY patient_id, measured_at, measurement_id", kGrowthFields,
                            (1u << 3) | (1u << 4) | (1u << 6) | (1u << 7) | (1u << 8)};
  return kind;
}

// Appends the row `s` stands on.
void appendRow(std::string& out, const Statement& s, const SetKind& kind) {
  for (std::size_t c = 0; c < kind.fields; ++c) {
    const int column = static_cast<int>(c);
    if ((kind.integers >> c & 1u) != 0 && !s.isNull(column)) {
      appendField(out, std::to_string(s.int64(column)));
    } else {
      appendField(out, s.textView(column));
    }
  }
}

void putSet(Database& db, const SetKind& kind, std::string_view patientId, const std::string& packed) {
  // The table is one of the kinds above, never input.
  db.prepare("INSERT INTO " + kind.table +
             " (patient_id, packed) VALUES (?, ?) ON CONFLICT (patient_id) DO UPDATE SET packed = excluded.packed")
      .bindAll(patientId, packed)
      .run();
}

void keepSet(Database& db, const SetKind& kind, const std::string& patientId) {
  Statement s = db.prepare(kind.rows + " WHERE patient_id = ?" + kind.order);
  s.bind(1, patientId);
  std::string packed;
  while (s.step()) appendRow(packed, s, kind);
  if (packed.empty()) {
    db.prepare("DELETE FROM " + kind.table + " WHERE patient_id = ?").bind(1, patientId).run();
    return;
  }
  putSet(db, kind, patientId, packed);
}

void keepEverySet(Database& db, const SetKind& kind) {
  db.exec("DELETE FROM " + kind.table);
  Statement s = db.prepare(kind.rows + kind.order);
  std::string patient, packed;
  while (s.step()) {
    const std::string_view id = s.textView(1);
    if (packed.empty() || id != patient) {
      if (!packed.empty()) putSet(db, kind, patient, packed);
      packed.clear();
      patient.assign(id);
    }
    appendRow(packed, s, kind);
  }
  if (!packed.empty()) putSet(db, kind, patient, packed);
}

void readInto(std::string& to, std::string_view field) { to.assign(field); }
void readInto(std::optional<std::string>& to, std::string_view field) { assignText(to, field); }
void readInto(std::optional<std::int64_t>& to, std::string_view field) {
  if (field.data() == nullptr) {
    to.reset();
    return;
  }
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
  if (error != std::errc() || end != field.data() + field.size()) throw FormatError("a set's number that does not read");
  to = value;
}
void readInto(std::optional<bool>& to, std::string_view field) {
  std::optional<std::int64_t> number;
  readInto(number, field);
  to = number ? std::optional<bool>(*number != 0) : std::nullopt;
}

}  // namespace

void keepDoseSet(Database& db, const std::string& patientId) { keepSet(db, doses(), patientId); }
void keepGrowthSet(Database& db, const std::string& patientId) { keepSet(db, growth(), patientId); }
void keepEveryDoseSet(Database& db) { keepEverySet(db, doses()); }
void keepEveryGrowthSet(Database& db) { keepEverySet(db, growth()); }

bool nextPacked(std::string_view& in, std::span<std::string_view> out) {
  if (in.empty()) return false;
  // Every dose of a clinic's candidates passes here: the lengths are read
  // digit by digit rather than through a general number parser.
  const char* at = in.data();
  const char* const end = at + in.size();
  constexpr std::size_t kMostBeforeDigit = (static_cast<std::size_t>(-1) - 9) / 10;
  for (std::string_view& field : out) {
    if (at == end) throw FormatError("a set ends inside a row", "");
    if (*at == '-') {
      field = std::string_view();
      ++at;
      continue;
    }
    const char* const digits = at;
    std::size_t length = 0;
    for (; at != end && static_cast<unsigned char>(*at - '0') < 10; ++at) {
      if (length > kMostBeforeDigit) throw FormatError("a set that does not read", "");
      length = length * 10 + static_cast<std::size_t>(*at - '0');
    }
    if (at == digits || at == end || *at != ':' || length > static_cast<std::size_t>(end - at - 1)) {
      throw FormatError("a set that does not read", "");
    }
    ++at;
    field = std::string_view(at, length);
    at += length;
  }
  in = std::string_view(at, static_cast<std::size_t>(end - at));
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

void readPackedGrowth(GrowthMeasurement& row, const PackedGrowth& f) {
  readInto(row.measurementId, f[0]);
  readInto(row.patientId, f[1]);
  readInto(row.measuredAt, f[2]);
  readInto(row.weightG, f[3]);
  readInto(row.lengthMm, f[4]);
  readInto(row.lengthPosition, f[5]);
  readInto(row.muacMm, f[6]);
  readInto(row.headMm, f[7]);
  readInto(row.oedema, f[8]);
  readInto(row.visitId, f[9]);
  readInto(row.measuredBy, f[10]);
}

}  // namespace morvanta::immunisation
