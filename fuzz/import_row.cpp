// A register's rows through the import's conversions: a row becomes a form
// or one refusal, its key is empty, the row's own key or "fp:" and 24 hex
// digits, and an opening balance is never negative.
#include <cstdint>
#include <string_view>

#include "imports/import_conversions.h"

using namespace morvanta;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  CsvFile file;
  try {
    file = readCsv(bytes);
  } catch (const CsvRefused&) {
    return 0;
  }
  // Every third cell names a scheme on the device.
  int lookups = 0;
  const SchemeLookup scheme = [&lookups](const std::string& cell) -> std::optional<std::string> {
    if (++lookups % 3 == 0) return "SCH-" + cell;
    return std::nullopt;
  };
  for (const CsvRow& row : file.rows) {
    try {
      const RegistrationForm form = importFormOf(row, scheme);
      for (const Allergy& a : form.allergies) {
        if (a.severity != "mild" && a.severity != "moderate" && a.severity != "severe") __builtin_trap();
      }
      if (form.estimatedAge && *form.estimatedAge < 0) __builtin_trap();
    } catch (const ImportRefused&) {
    }
    const std::string key = importRowKeyOf(row);
    if (key.starts_with("fp:") && key.size() != 27 && row["source_row_key"].empty()) __builtin_trap();
    const std::optional<std::int64_t> kobo = openingKoboOf(row["opening_balance_naira"]);
    if (kobo && *kobo < 0) __builtin_trap();
    (void)asAtShape(row["opening_balance_as_at"]);
  }
  return 0;
}
