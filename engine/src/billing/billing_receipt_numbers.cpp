// Receipt-number continuity: the missing-number report over the device's
// receipt blocks, and the real numbers given to provisional receipts once a
// block has arrived.
#include <algorithm>
#include <cstdint>
#include <unordered_map>

#include "billing/billing_projector.h"
#include "billing/billing_receipt_numbers.h"
#include "billing/billing_service.h"

namespace morvanta::inline billing {
namespace {

struct Block {
  std::int64_t start = 0;
  std::int64_t end = 0;
  std::int64_t next = 0;
  std::string issuedBy;
};

struct SubBlock {
  std::int64_t start = 0;
  std::int64_t end = 0;
  std::string issuedTo;
};

std::vector<Block> receiptBlocks(EngineDatabase& db) {
  Statement s = db.prepare(
      "SELECT block_start, block_end, next_value, issued_by FROM number_blocks WHERE series = 'receipt' "
      "ORDER BY block_start, block_end");
  std::vector<Block> out;
  while (s.step()) out.push_back({s.int64(0), s.int64(1), s.int64(2), s.text(3)});
  return out;
}

std::vector<SubBlock> receiptSubBlocks(EngineDatabase& db) {
  Statement s = db.prepare(
      "SELECT block_start, block_end, issued_to FROM number_sub_blocks WHERE series = 'receipt' "
      "ORDER BY block_start, block_end, issued_at, id");
  std::vector<SubBlock> out;
  while (s.step()) out.push_back({s.int64(0), s.int64(1), s.text(2)});
  return out;
}

}  // namespace

std::optional<std::int64_t> BillingService::valueOf(std::string_view receiptNumber) {
  const auto digitAt = [&](std::size_t i) { return receiptNumber[i] >= '0' && receiptNumber[i] <= '9'; };
  // One pass from the end, each digit worth ten times the one after it: up
  // to 18 digits cannot overflow, and a receipt's number has far fewer.
  std::size_t digits = receiptNumber.size();
  std::int64_t value = 0, place = 1;
  while (digits > 0 && digitAt(digits - 1) && receiptNumber.size() - digits < 18) {
    value += (receiptNumber[digits - 1] - '0') * place;
    place *= 10;
    --digits;
  }
  if (digits > 0 && digitAt(digits - 1)) {
    // More digits than that: read again from the first, each step checked.
    while (digits > 0 && digitAt(digits - 1)) --digits;
    value = 0;
    for (std::size_t i = digits; i < receiptNumber.size(); ++i) {
      if (__builtin_mul_overflow(value, 10, &value) || __builtin_add_overflow(value, receiptNumber[i] - '0', &value)) {
        return std::nullopt;
      }
    }
  }
  if (digits == receiptNumber.size() || digits == 0 || receiptNumber[digits - 1] != '-') return std::nullopt;
  return value;
}

MissingNumberReport BillingService::missingNumbers() {
  // One read transaction: the listed rows, the numbers and the neighbours of
  // the gaps are read by three statements, and each on its own would lock
  // the file anew.
  return db_.transaction([&] {
    MissingNumberReport report;
    const std::vector<Block> blocks = receiptBlocks(db_);
    const std::vector<SubBlock> subBlocks = receiptSubBlocks(db_);

    // The provisional and voided receipts are listed, so they are read whole,
    // first, from the index that holds them alone. Every receipt then takes
    // part through its number, read in one pass as the number and the row;
    // of the rest only the neighbours of a gap are read again.
    std::vector<std::int64_t> provisionalRows;  // kept out of the numbers
    {
      Statement s = db_.prepare(std::string("SELECT rowid, provisional = 1, ") + Receipt::kColumns +
                                " FROM receipts WHERE (provisional = 1 OR status = 'voided') AND issued_at <> ''");
      while (s.step()) {
        Receipt r = Receipt::read(s, 2);
        if (s.int64(1) != 0) {
          provisionalRows.push_back(s.int64(0));
          report.provisional.push_back(std::move(r));
        } else {
          std::string eventId = r.voidedEventId.value_or(r.issuedEventId);
          report.voids.push_back({std::move(r), std::move(eventId)});
        }
      }
      std::sort(provisionalRows.begin(), provisionalRows.end());
    }

    struct Taken {
      std::int64_t number = 0;
      std::int64_t row = 0;
      bool operator<(const Taken& o) const { return number != o.number ? number < o.number : row < o.row; }
    };
    // Room for a receipt per number the blocks have handed out, which is
    // what a device holds as a rule: the vector is large, and grown step by
    // step it would be moved and mapped in several times over.
    std::vector<Taken> taken;
    std::size_t numbersUsed = 0;
    for (const Block& block : blocks) {
      const std::int64_t last = std::min(block.end, block.next - 1);
      if (last >= block.start) numbersUsed += static_cast<std::size_t>(last - block.start + 1);
    }
    taken.reserve(numbersUsed);
    {
      // From the index of numbers alone. The state of each is not read: it
      // would cost more than the number itself.
      Statement s = db_.prepare("SELECT rowid, receipt_number FROM receipts WHERE issued_at <> ''");
      while (s.step()) {
        const std::int64_t row = s.int64(0);
        if (!provisionalRows.empty() && std::binary_search(provisionalRows.begin(), provisionalRows.end(), row)) {
          continue;
        }
        if (const std::optional<std::int64_t> n = valueOf(s.textView(1))) taken.push_back({*n, row});
      }
    }
    // Sorted once: the gaps are the runs between neighbours. Numbers of one
    // width come from the index in order already, and the check costs less
    // than a sort of what is sorted.
    if (!std::is_sorted(taken.begin(), taken.end())) std::sort(taken.begin(), taken.end());

    // The number and event of the receipt shown for the used number at `at`:
    // where several hold it, the last issued (then the highest id).
    struct Shown {
      std::string number;
      std::string issuedEventId;
    };
    Statement neighbour =
        db_.prepare("SELECT receipt_number, issued_event_id, issued_at, receipt_id FROM receipts WHERE rowid = ?");
    const auto shownAt = [&](std::vector<Taken>::const_iterator at) {
      Shown shown;
      std::string bestAt, bestId;
      bool any = false;
      for (auto k = at; k != taken.end() && k->number == at->number; ++k) {
        neighbour.bind(1, k->row);
        if (neighbour.step()) {
          const std::string_view issuedAt = neighbour.textView(2), receiptId = neighbour.textView(3);
          if (!any || issuedAt > bestAt || (issuedAt == bestAt && receiptId >= bestId)) {
            any = true;
            bestAt = issuedAt;
            bestId = receiptId;
            shown = {neighbour.text(0), neighbour.text(1)};
          }
        }
        neighbour.reset();
      }
      return shown;
    };

    // Room for every unused number of the blocks at once: the report can list
    // thousands, and each is a large record.
    const auto firstAtLeast = [&](std::int64_t n) {
      return std::lower_bound(taken.begin(), taken.end(), Taken{n, INT64_MIN});
    };
    std::size_t room = 0;
    for (const Block& block : blocks) {
      const std::int64_t last = std::min(block.end, block.next - 1);
      if (last < block.start) continue;
      std::size_t distinct = 0;
      for (auto k = firstAtLeast(block.start); k != taken.end() && k->number <= last; ++k) {
        if (k == taken.begin() || std::prev(k)->number != k->number) ++distinct;
      }
      room += static_cast<std::size_t>(last - block.start + 1) - distinct;
    }
    report.gaps.reserve(room);

    for (const Block& block : blocks) {
      std::vector<const SubBlock*> inside;
      for (const SubBlock& sub : subBlocks) {
        if (sub.start >= block.start && sub.end <= block.end) inside.push_back(&sub);
      }
      const std::int64_t last = std::min(block.end, block.next - 1);
      if (last < block.start) continue;
      std::size_t firstLive = 0;  // sub-blocks before it end below every number still to come
      auto below = taken.cend();  // the nearest used number below the run, within the block
      auto it = firstAtLeast(block.start);
      for (std::int64_t runStart = block.start; runStart <= last;) {
        // The run of unused numbers from runStart up to the next used one (or the end).
        const bool usedAhead = it != taken.end() && it->number <= block.end;
        const std::int64_t runEnd = usedAhead && it->number <= last ? it->number - 1 : last;
        if (runStart <= runEnd) {
          const std::optional<Shown> before = below != taken.cend() ? std::optional(shownAt(below)) : std::nullopt;
          const std::optional<Shown> after = usedAhead ? std::optional(shownAt(it)) : std::nullopt;
          for (std::int64_t n = runStart; n <= runEnd; ++n) {
            while (firstLive < inside.size() && inside[firstLive]->end < n) ++firstLive;
            const SubBlock* covering =
                firstLive < inside.size() && inside[firstLive]->start <= n ? inside[firstLive] : nullptr;
            // The device holding the sub-block has not passed n yet.
            if (covering && (!usedAhead || it->number > covering->end)) continue;
            MissingNumber& gap = report.gaps.emplace_back();
            gap.number = n;
            gap.formatted = numberBlocks_.defaultFormat("receipt", n);
            gap.blockStart = block.start;
            gap.blockEnd = block.end;
            if (covering) gap.issuedTo = covering->issuedTo;
            if (before) {
              gap.beforeNumber = before->number;
              gap.beforeEventId = before->issuedEventId;
            }
            if (after) {
              gap.afterNumber = after->number;
              gap.afterEventId = after->issuedEventId;
            }
          }
        }
        if (runEnd == last) break;
        // Past the used numbers that follow the run, one after another.
        runStart = it->number;
        while (it != taken.end() && it->number == runStart && runStart <= last) {
          below = it;
          while (it != taken.end() && it->number == below->number) ++it;
          ++runStart;
        }
      }
    }

    // In the order the list shows: voids by number, provisional receipts by
    // time, each then as issued.
    const auto issuedBefore = [](const Receipt& a, const Receipt& b) {
      return a.issuedAt != b.issuedAt ? a.issuedAt < b.issuedAt : a.receiptId < b.receiptId;
    };
    // The listed rows come by number from their index, so the voids are
    // sorted already unless two share a number; a sort would move every one.
    const auto voidBefore = [&](const VoidedNumber& a, const VoidedNumber& b) {
      if (a.receipt.receiptNumber != b.receipt.receiptNumber) return a.receipt.receiptNumber < b.receipt.receiptNumber;
      return issuedBefore(a.receipt, b.receipt);
    };
    if (!std::is_sorted(report.voids.begin(), report.voids.end(), voidBefore)) {
      std::sort(report.voids.begin(), report.voids.end(), voidBefore);
    }
    std::sort(report.provisional.begin(), report.provisional.end(), issuedBefore);

    std::unordered_map<std::int64_t, std::string> handedOut;
    for (const SubBlock& sub : subBlocks) handedOut[sub.start] = sub.issuedTo;
    for (const Block& block : blocks) {
      auto handed = handedOut.find(block.start);
      report.blocks.push_back({block.start, block.end, block.next, block.issuedBy,
                               handed == handedOut.end() ? std::string() : handed->second});
    }
    report.checkedAt = now_();
    return report;
  });
}

std::int64_t BillingService::provisionalReceiptCount() {
  // The listed receipts' index holds these; its condition, repeated, lets
  // the count read that index alone rather than every receipt.
  Statement s = db_.prepare("SELECT COUNT(*) FROM receipts WHERE (provisional = 1 OR status = 'voided') "
                            "AND provisional = 1 AND issued_at <> ''");
  return s.step() ? s.int64(0) : 0;
}

int BillingService::backfillProvisional(const Actor& actor) {
  std::vector<Receipt> waiting;
  {
    Statement s = db_.prepare(std::string("SELECT ") + Receipt::kColumns +
                              " FROM receipts WHERE provisional = 1 AND issued_at_device = ? AND issued_at <> '' "
                              "ORDER BY issued_at, receipt_id");
    s.bind(1, deviceId_);
    while (s.step()) waiting.push_back(Receipt::read(s));
  }
  int numbered = 0;
  for (const Receipt& r : waiting) {
    if (numberBlocks_.headroom("receipt").remaining == 0) break;
    db_.transaction([&] {
      Reserved number = numberBlocks_.reserve("receipt");
      // Said also when blocks have room left but every number in it is taken:
      // callers and other devices know the refusal by this sentence.
      if (number.provisional) throw BillingRefused("No receipt block on this device yet.");
      NewEvent e;
      e.eventType = "receipt.provisional_backfilled";
      e.aggregateType = "receipt";
      e.aggregateId = r.receiptId;
      e.correlationId = r.visitId;
      e.idempotencyKey = "receipt.provisional_backfilled:" + r.receiptId;
      e.payload = Json{{"receipt_id", r.receiptId}, {"provisional_number", r.receiptNumber},
                       {"receipt_number", number.number}};
      events_.append({e}, actor);
    });
    ++numbered;
  }
  return numbered;
}

void BillingProjector::provisionalBackfilled(EngineDatabase& db, const EventEnvelope& e) {
  const Json& p = e.payload();
  const std::string receiptId = id(e, "receipt_id");
  ensureReceipt(db, receiptId);
  db.prepare(
        "UPDATE receipts SET receipt_number = ?, provisional = 0, provisional_number = ?, backfilled_event_id = ? "
        "WHERE receipt_id = ?")
      .bindAll(string(p, "receipt_number").value_or(""), string(p, "provisional_number"), e.eventId(), receiptId)
      .run();
}

}  // namespace morvanta::billing
