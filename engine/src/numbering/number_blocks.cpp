/*
 * Hands out numbers from blocks kept in the database, where a block's next_value is the first
 * number not yet passed and moves only forward. reserve takes one number and subAllocate a whole
 * run; both walk the blocks from blocksWithRoom, step over values found in used_numbers, and store
 * the new next_value before returning, so what one has taken is out of the other's reach.
 * recordUsed feeds used_numbers with hand-typed card numbers. defaultFormat turns a value into
 * text, and valueOf reads the card form back into its value.
 */
#include "numbering/number_blocks.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>

#include "clock/clock.h"
#include "core/errors.h"

namespace morvanta::inline numbering {
namespace {

// The most one block may add to a headroom sum, 2,147,483,648, so that a few enormous blocks
// cannot overflow the 64-bit totals.
constexpr std::int64_t kShareCap = std::int64_t{1} << 31;

// `head`, then n's digits led by zeros up to `width`, built in place: the
// missing-number report formats one for each number it lists.
std::string withPadded(std::string_view head, std::int64_t n, std::size_t width) {
  // The longest 64-bit value takes 20 characters with its sign, so to_chars always has room here
  // and its result needs no error check.
  char digits[24];
  const std::size_t length = static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, n).ptr - digits);
  std::string out;
  out.reserve(head.size() + std::max(length, width));
  out.append(head);
  // The width is a minimum, not a limit: 42 at width 5 gives 00042, while 123456 at width 5 is
  // printed whole.
  if (length < width) out.append(width - length, '0');
  out.append(digits, length);
  return out;
}

std::string padded(std::int64_t n, std::size_t width) { return withPadded({}, n, width); }

// Flooring to whole days gives the UTC date, so the year changes at midnight UTC and not at local
// midnight.
int yearOf(Instant t) {
  return static_cast<int>(std::chrono::year_month_day{std::chrono::floor<std::chrono::days>(t)}.year());
}

// Drops the first two characters of a longer year: 2026 becomes "26". Card numbers are written and
// read back through this same function, so the two sides agree.
std::string twoDigitYear(int year) {
  std::string text = std::to_string(year);
  return text.size() > 2 ? text.substr(2) : text;
}

}  // namespace

NumberBlockStore::NumberBlockStore(EngineDatabase& db, UlidGenerator ids, std::string deviceId, std::string prefix,
                                   TimeFunction correctedNow)
    : db_(db),
      ids_(std::move(ids)),
      deviceId_(std::move(deviceId)),
      prefix_(std::move(prefix)),
      correctedNow_(std::move(correctedNow)) {}

std::string NumberBlockStore::now() const { return formatTime(correctedNow_()); }

std::string NumberBlockStore::defaultFormat(std::string_view series, std::int64_t value) const {
  // Only cards carry the year: the other series skip the clock, which the
  // missing-number report would otherwise read once for every gap it lists.
  if (series == "card") return prefix_ + "/" + twoDigitYear(yearOf(correctedNow_())) + "/" + padded(value, 5);
  // The receipt and admission forms have their own branches; with the general rule below,
  // admission and accession would both get the letter A and produce the same text for the same
  // value.
  if (series == "receipt") return withPadded(prefix_ + "-R-", value, 6);
  if (series == "admission") return withPadded(prefix_ + "-ADM-", value, 6);
  // Any other series is marked by its first letter in upper case, so ticket 42 ends in
  // "-T-000042". The cast to unsigned char is needed because toupper is undefined for negative
  // char values.
  std::string letter = series.empty() ? "" : std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(series[0]))));
  return prefix_ + "-" + letter + "-" + padded(value, 6);
}

bool NumberBlockStore::isUsed(std::string_view series, std::int64_t value) {
  Statement s = db_.prepare("SELECT 1 FROM used_numbers WHERE series = ? AND value = ?");
  s.bindAll(series, value);
  return s.step();
}

// Room counts both ends: a block ending at 100 with next_value 100 still has one number. The rows
// are copied into a vector so that callers can update number_blocks while they loop, with no query
// left open on it.
std::vector<NumberBlockStore::OpenBlock> NumberBlockStore::blocksWithRoom(std::string_view series,
                                                                          std::int64_t room) {
  std::vector<OpenBlock> blocks;
  Statement s = db_.prepare(
      "SELECT id, block_end, next_value FROM number_blocks WHERE series = ? AND block_end - next_value + 1 >= ? "
      "ORDER BY block_start");
  s.bindAll(series, room);
  while (s.step()) blocks.push_back({s.text(0), s.int64(1), s.int64(2)});
  return blocks;
}

// Takes the lowest free number of the lowest block that has one, and falls back to a provisional
// number only after trying them all.
Reserved NumberBlockStore::reserve(std::string_view series) {
  for (const OpenBlock& b : blocksWithRoom(series, 1)) {
    std::int64_t candidate = b.next;
    while (candidate <= b.end && isUsed(series, candidate)) ++candidate;
    // The new position is saved even when the block yields nothing. With a block at 4 to 10 where
    // 4 and 5 are used, 6 is issued and 7 stored; if all were used, 11 is stored and later calls
    // no longer select the block.
    const std::int64_t next = candidate <= b.end ? candidate + 1 : b.end + 1;
    db_.prepare("UPDATE number_blocks SET next_value = ? WHERE id = ?").bindAll(next, b.id).run();
    if (candidate <= b.end) return Reserved{false, defaultFormat(series, candidate)};
  }
  return Reserved{true, provisional()};
}

std::string NumberBlockStore::provisional() {
  // The counter is kept with the data, inside the caller's transaction, so a
  // provisional number is never handed out twice, not even after a restart.
  std::int64_t counter = 0;
  if (auto stored = db_.setting(kProvisionalSetting)) {
    std::from_chars(stored->data(), stored->data() + stored->size(), counter);
  }
  // The counter holds the last number given, so with no setting stored yet the first provisional
  // number ends in "-0001".
  ++counter;
  db_.putSetting(kProvisionalSetting, std::to_string(counter), now());
  // Only the last six characters of the device id go into the number; a shorter id is used whole.
  std::string tail = deviceId_.size() > 6 ? deviceId_.substr(deviceId_.size() - 6) : deviceId_;
  return "PROV-" + tail + "-" + padded(counter, 4);
}

// The number is noted as used whether or not a block of this device contains it. OR IGNORE lets a
// row that conflicts with an existing one be skipped instead of failing the call.
bool NumberBlockStore::recordUsed(std::int64_t value) {
  db_.prepare("INSERT OR IGNORE INTO used_numbers (series, value, note, recorded_at) VALUES ('card', ?, 'import', ?)")
      .bindAll(value, now())
      .run();
  Statement s = db_.prepare(
      "SELECT id, next_value FROM number_blocks WHERE series = 'card' AND block_start <= ? AND block_end >= ? LIMIT 1");
  s.bindAll(value, value);
  // A value below next_value has already been passed, so the block stays where it is; moving it
  // back could issue numbers twice.
  if (!s.step() || value < s.int64(1)) return false;
  // The id is copied out before the reset, which ends the read ahead of the update to the same
  // table.
  std::string id = s.text(0);
  s.reset();
  // The block jumps to just after the value: with next_value 5 and a typed 20 it goes to 21, and 5
  // to 19 are not issued from it.
  db_.prepare("UPDATE number_blocks SET next_value = ? WHERE id = ?").bindAll(value + 1, id).run();
  return true;
}

std::optional<std::int64_t> NumberBlockStore::valueOf(std::string_view text) const {
  return valueOf(text, yearOf(correctedNow_()) - 60);
}

std::optional<std::int64_t> NumberBlockStore::thisYearsValueOf(std::string_view text) const {
  return valueOf(text, yearOf(correctedNow_()));
}

// Trims and upper-cases the text, then tries the card heading of each year from the current one
// back to oldestYear. With prefix ABC in 2026, " abc/26/00042 " gives 42. No match gives nullopt.
std::optional<std::int64_t> NumberBlockStore::valueOf(std::string_view text, int oldestYear) const {
  std::size_t first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string_view::npos) return std::nullopt;
  std::size_t last = text.find_last_not_of(" \t\r\n\f\v");
  std::string upper(text.substr(first, last - first + 1));
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  const int year = yearOf(correctedNow_());
  // The public valueOf spans 61 years, fewer than 100, so no two years tried share the same two
  // digits and the match is unambiguous.
  for (int y = year; y >= oldestYear; --y) {
    std::string head = prefix_ + "/" + twoDigitYear(y) + "/";
    if (upper.rfind(head, 0) != 0) continue;
    std::string_view rest = std::string_view(upper).substr(head.size());
    if (rest.empty()) continue;
    std::int64_t n = 0;
    auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), n);
    // The digits must run to the very end and fit 64 bits: "00042A", a negative number and an
    // overlong one are all rejected.
    if (ec == std::errc() && end == rest.data() + rest.size() && n >= 0) return n;
  }
  return std::nullopt;
}

BlockHeadroom NumberBlockStore::headroom(std::string_view series) {
  BlockHeadroom h;
  Statement s = db_.prepare("SELECT block_start, block_end, next_value FROM number_blocks WHERE series = ?");
  s.bind(1, series);
  while (s.step()) {
    const std::int64_t start = s.int64(0), end = s.int64(1), next = s.int64(2);
    // The clamp also keeps a block from counting below zero. A block of 1 to 100 with next_value
    // 41 adds 100 to the total and 60 to what remains.
    h.total += std::clamp<std::int64_t>(end - start + 1, 0, kShareCap);
    h.remaining += std::clamp<std::int64_t>(end - next + 1, 0, kShareCap);
  }
  return h;
}

// Adds a block whose first number is the next to be issued. Blocks of one series may not share a
// number, since each keeps its own next_value and both would issue it.
void NumberBlockStore::addBlock(std::string_view series, std::int64_t blockStart, std::int64_t blockEnd,
                                std::string_view issuedBy) {
  if (blockEnd < blockStart) throw ArgumentError("block end before start");
  {
    // Two ranges overlap when each starts no later than the other ends. Beside an existing 1-100,
    // a new 100-200 is refused and 101-200 is accepted.
    Statement s = db_.prepare(
        "SELECT block_start, block_end FROM number_blocks WHERE series = ? AND block_end >= ? AND block_start <= ? "
        "ORDER BY block_start LIMIT 1");
    s.bindAll(series, blockStart, blockEnd);
    if (s.step()) {
      throw StateError("block " + std::to_string(blockStart) + "-" + std::to_string(blockEnd) + " overlaps " +
                       std::to_string(s.int64(0)) + "-" + std::to_string(s.int64(1)) + " in " + std::string(series));
    }
  }
  db_.prepare(
         "INSERT INTO number_blocks (id, series, block_start, block_end, next_value, issued_by, issued_at) "
         "VALUES (?, ?, ?, ?, ?, ?, ?)")
      .bindAll(ids_.next(), series, blockStart, blockEnd, blockStart, issuedBy, now())
      .run();
}

// Cuts a run from the first block with enough room and moves that block past it, in one
// transaction, so the run is never recorded without being taken from the block. Gives nullopt when
// the size is below 1 or no block can serve it.
std::optional<IssuedBlock> NumberBlockStore::subAllocate(std::string_view series, std::int64_t size,
                                                         std::string_view issuedBy, std::string_view issuedTo) {
  if (size < 1) return std::nullopt;
  return db_.transaction([&]() -> std::optional<IssuedBlock> {
    for (const OpenBlock& b : blocksWithRoom(series, size)) {
      // Never hand out a number typed in by hand: start past used numbers and
      // end the run before the next one (the run is then shorter than asked).
      std::int64_t start = b.next;
      while (start <= b.end && isUsed(series, start)) ++start;
      // Everything left in this block was typed in by hand, so the next one is tried.
      if (start > b.end) continue;
      std::int64_t end = std::min(start + size - 1, b.end);
      Statement u = db_.prepare("SELECT MIN(value) FROM used_numbers WHERE series = ? AND value > ? AND value <= ?");
      u.bindAll(series, start, end);
      // MIN yields a row even when nothing matches, hence the null test. For 20 numbers from 10
      // with 10, 11 and 25 used, start is 12, end is first 31 and then 24, and the block moves on
      // to 25.
      if (u.step() && !u.isNull(0)) end = u.int64(0) - 1;
      u.reset();
      db_.prepare("UPDATE number_blocks SET next_value = ? WHERE id = ?").bindAll(end + 1, b.id).run();
      db_.prepare(
             "INSERT INTO number_sub_blocks (id, series, block_start, block_end, issued_to, issued_at) "
             "VALUES (?, ?, ?, ?, ?, ?)")
          .bindAll(ids_.next(), series, start, end, issuedTo, now())
          .run();
      return IssuedBlock{std::string(series), start, end, std::string(issuedBy)};
    }
    return std::nullopt;
  });
}

}  // namespace morvanta::numbering
