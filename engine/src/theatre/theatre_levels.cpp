// The theatre stores' levels, kept by the theatre projector in one row per
// store and batch. A stock line counts when it is an object with a batch id
// that is not empty; its quantity is read as SQLite casts it (2.9 counts 2,
// none 0). Every line has a sort key, one text ordered as (supplies before
// uses, time, id, place in its list): the ids never hold a control
// character and every time is written at one length. The key of a batch's
// first line is kept with its level, so that a line that comes later in
// that order is known not to change the description.
#include <map>
#include <set>
#include <string>
#include <utility>

#include "core/errors.h"
#include "theatre/theatre_projector.h"

namespace morvanta {
namespace {

// The columns of a stock line `j` of json_each: batch id, drug id, batch
// number, expiry, quantity.
constexpr const char* kLevelLineColumns =
    "CAST(j.value ->> '$.batch_id' AS TEXT) AS batch_id, "
    "COALESCE(CAST(j.value ->> '$.drug_id' AS TEXT), '') AS drug_id, "
    "COALESCE(CAST(j.value ->> '$.batch_number' AS TEXT), '') AS batch_number, "
    "COALESCE(CAST(j.value ->> '$.expires_on' AS TEXT), '') AS expires_on, "
    "COALESCE(CAST(j.value ->> '$.quantity' AS INTEGER), 0) AS quantity";

// A line's sort key from its source, time and id.
std::string levelKeyOf(const std::string& source, const std::string& at, const std::string& id) {
  return source + " || " + at + " || " + id + " || char(1) || (1000000000 + j.key)";
}

struct LevelSource {
  const char* digit;  // the key's first character
  const char* table;
  const char* idColumn;
  const char* atColumn;
  const char* sign;
};
constexpr LevelSource kLevelSources[] = {
    {"0", "theatre_supplies", "event_id", "moved_at", "CASE WHEN r.direction = 'in' THEN 1 ELSE -1 END"},
    {"1", "theatre_consumables", "usage_id", "used_at", "-1"},
};

const LevelSource& levelSource(TheatreProjector::StockSource s) { return kLevelSources[static_cast<int>(s)]; }

// Every object line of the source's rows `r` that `where` keeps, with its
// store, sign and key.
std::string levelLinesOf(const LevelSource& s, const char* where) {
  return std::string("SELECT r.store_id, ") + kLevelLineColumns + ", " + s.sign + " AS sign, " +
         levelKeyOf(std::string("'") + s.digit + "'", std::string("r.") + s.atColumn,
                    std::string("r.") + s.idColumn) +
         " AS first_line FROM " + s.table + " r, json_each(r.lines) j WHERE j.type = 'object'" + where;
}

std::int64_t checkedLevel(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) throw FormatError("a theatre store's level overflows 64 bits");
  return sum;
}

std::int64_t signedLevel(std::int64_t quantity, int sign) {
  std::int64_t out = 0;
  if (__builtin_mul_overflow(quantity, sign, &out)) throw FormatError("a theatre store's level overflows 64 bits");
  return out;
}

struct LevelLine {
  std::string drugId;
  std::string batchNumber;
  std::string expiresOn;
  std::string key;
};

// What one row's lines do to a batch: the quantity and lines they add, the
// keys of the lines taken away, and the first line added.
struct LevelMove {
  std::int64_t quantity = 0;
  std::int64_t lines = 0;
  std::set<std::string> keysGone;
  std::optional<LevelLine> first;
};

using LevelMoves = std::map<std::pair<std::string, std::string>, LevelMove>;

void addRowLines(EngineDatabase& db, const TheatreProjector::StockRow& row, int direction, LevelMoves& moves) {
  const LevelSource& source = levelSource(row.source);
  Statement s = db.prepare(std::string("SELECT * FROM (SELECT ") + kLevelLineColumns + ", " +
                           levelKeyOf("?1", "?2", "?3") +
                           " FROM json_each(?4) j WHERE j.type = 'object') WHERE batch_id <> ''");
  s.bindAll(std::string(source.digit), row.at, row.id, row.lines);
  while (s.step()) {
    LevelMove& m = moves[{row.storeId, s.text(0)}];
    const std::int64_t moved = signedLevel(s.int64(4), row.sign * direction);
    LevelLine line{s.text(1), s.text(2), s.text(3), s.text(5)};
    m.quantity = checkedLevel(m.quantity, moved);
    if (direction > 0) {
      ++m.lines;
      if (!m.first || line.key < m.first->key) m.first = std::move(line);
    } else {
      --m.lines;
      m.keysGone.insert(std::move(line.key));
    }
  }
}

// The batch's first line among the store's rows: a supply's when there is
// one, else a use's.
std::optional<LevelLine> firstLevelLine(EngineDatabase& db, const std::string& storeId, const std::string& batchId) {
  for (const LevelSource& source : kLevelSources) {
    Statement s = db.prepare("SELECT drug_id, batch_number, expires_on, MIN(first_line) FROM (" +
                             levelLinesOf(source, " AND r.store_id = ?1") + ") WHERE batch_id = ?2");
    s.bindAll(storeId, batchId);
    if (s.step() && !s.isNull(3)) return LevelLine{s.text(0), s.text(1), s.text(2), s.text(3)};
  }
  return std::nullopt;
}

}  // namespace

std::optional<TheatreProjector::StockRow> TheatreProjector::stockRow(EngineDatabase& db, StockSource source,
                                                                    const std::string& id) {
  const LevelSource& s = levelSource(source);
  Statement row = db.prepare(std::string("SELECT r.store_id, r.") + s.atColumn + ", r.lines, " + s.sign + " FROM " +
                             s.table + " r WHERE r." + s.idColumn + " = ?");
  row.bind(1, id);
  if (!row.step()) return std::nullopt;
  return StockRow{source, id, row.text(0), row.text(1), row.text(2), static_cast<int>(row.int64(3))};
}

void TheatreProjector::restock(EngineDatabase& db, const std::optional<StockRow>& before,
                               const std::optional<StockRow>& after) {
  LevelMoves moves;
  if (before) addRowLines(db, *before, -1, moves);
  if (after) addRowLines(db, *after, 1, moves);
  for (auto& [batch, m] : moves) {
    const auto& [storeId, batchId] = batch;
    Statement held =
        db.prepare("SELECT quantity, line_count, first_line FROM theatre_store_levels WHERE store_id = ? AND batch_id = ?");
    held.bindAll(storeId, batchId);
    const bool isHeld = held.step();
    const std::int64_t quantity = checkedLevel(isHeld ? held.int64(0) : 0, m.quantity);
    const std::int64_t lines = (isHeld ? held.int64(1) : 0) + m.lines;
    const std::string heldKey = isHeld ? held.text(2) : std::string();
    held.reset();
    if (lines <= 0) {
      db.prepare("DELETE FROM theatre_store_levels WHERE store_id = ? AND batch_id = ?").bindAll(storeId, batchId).run();
      continue;
    }
    // The line that described the batch went or moved: a line of this row
    // that sorts no later stands in its place; else the store's rows tell.
    std::optional<LevelLine> first;
    if (!isHeld || m.keysGone.contains(heldKey)) {
      first = m.first && (!isHeld || m.first->key <= heldKey) ? m.first : firstLevelLine(db, storeId, batchId);
    } else if (m.first && m.first->key < heldKey) {
      first = m.first;
    }
    if (first) {
      db.prepare(
            "INSERT INTO theatre_store_levels (store_id, batch_id, drug_id, batch_number, expires_on, quantity, line_count, "
            "first_line) VALUES (?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (store_id, batch_id) DO UPDATE SET "
            "drug_id = excluded.drug_id, batch_number = excluded.batch_number, expires_on = excluded.expires_on, "
            "quantity = excluded.quantity, line_count = excluded.line_count, first_line = excluded.first_line")
          .bindAll(storeId, batchId, first->drugId, first->batchNumber, first->expiresOn, quantity, lines, first->key)
          .run();
    } else {
      db.prepare("UPDATE theatre_store_levels SET quantity = ?, line_count = ? WHERE store_id = ? AND batch_id = ?")
          .bindAll(quantity, lines, storeId, batchId)
          .run();
    }
  }
}

// The description's columns are bare beside the only MIN of the query, so
// they come from the first line's row. SQLite's SUM refuses to wrap past 64
// bits, but a product past them turns to a real number: then the sum is
// refused as a moving level would be.
void TheatreProjector::sumStoreLevels(EngineDatabase& db) {
  db.exec("DELETE FROM theatre_store_levels");
  db.exec(
      "INSERT INTO theatre_store_levels (store_id, batch_id, drug_id, batch_number, expires_on, quantity, line_count, "
      "first_line) SELECT store_id, batch_id, drug_id, batch_number, expires_on, SUM(quantity * sign), COUNT(*), "
      "MIN(first_line) FROM (" +
      levelLinesOf(kLevelSources[0], "") + " UNION ALL " + levelLinesOf(kLevelSources[1], "") +
      ") WHERE batch_id <> '' GROUP BY store_id, batch_id");
  Statement wrapped = db.prepare("SELECT 1 FROM theatre_store_levels WHERE typeof(quantity) <> 'integer' LIMIT 1");
  if (wrapped.step()) throw FormatError("a theatre store's level overflows 64 bits");
}

}  // namespace morvanta
