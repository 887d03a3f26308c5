// Receipt-number continuity: the missing-number report over the device's
// receipt blocks, and the real numbers given to provisional receipts once a
// block has arrived.
#include <algorithm>
#include <cstdint>
#include <unordered_map>

#include "billing/billing_projector.h"
#include "billing/billing_receipt_numbers.h"
#include "billing/billing_service.h"

namespace morvanta {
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
  std::size_t digits = receiptNumber.size();
  while (digits > 0 && receiptNumber[digits - 1] >= '0' && receiptNumber[digits - 1] <= '9') --digits;
  if (digits == receiptNumber.size() || digits == 0 || receiptNumber[digits - 1] != '-') return std::nullopt;
  std::int64_t value = 0;
  for (std::size_t i = digits; i < receiptNumber.size(); ++i) {
    if (__builtin_mul_overflow(value, 10, &value) || __builtin_add_overflow(value, receiptNumber[i] - '0', &value)) {
      return std::nullopt;
    }
  }
  return value;
}

MissingNumberReport BillingService::missingNumbers() {
  // One read transaction: the rows found by the first pass are read again by
  // their row ids, and each statement on its own would lock the file anew.
  return db_.transaction([&] {
    MissingNumberReport report;
    const std::vector<Block> blocks = receiptBlocks(db_);
    const std::vector<SubBlock> subBlocks = receiptSubBlocks(db_);

    // Every receipt takes part through its number, read in one pass as the
    // number and the row alone; the provisional and voided ones are listed, so
    // only those are read whole, and of the rest only the neighbours of a gap.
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
    std::vector<std::int64_t> listed;
    std::size_t provisionalCount = 0;
    {
      // From the index of numbers and states alone.
      // Both states in one column: each column read costs as much as the
      // index step that finds the row.
      Statement s = db_.prepare(
          "SELECT rowid, receipt_number, (provisional = 1) * 2 + (status = 'voided') FROM receipts "
          "WHERE issued_at <> ''");
      while (s.step()) {
        const std::int64_t row = s.int64(0);
        const std::int64_t state = s.int64(2);
        const bool provisional = (state & 2) != 0;
        if (state != 0) listed.push_back(row);
        if (provisional) {
          ++provisionalCount;
          continue;
        }
        if (const std::optional<std::int64_t> n = valueOf(s.textView(1))) taken.push_back({*n, row});
      }
    }
    report.provisional.reserve(provisionalCount);
    report.voids.reserve(listed.size() - provisionalCount);
    {
      // One statement for every listed row, bound anew for each.
      Statement whole = db_.prepare(std::string("SELECT ") + Receipt::kColumns + " FROM receipts WHERE rowid = ?");
      for (const std::int64_t row : listed) {
        whole.bind(1, row);
        if (whole.step()) {
          Receipt r = Receipt::read(whole);
          if (r.provisional) {
            report.provisional.push_back(std::move(r));
          } else {
            std::string eventId = r.voidedEventId.value_or(r.issuedEventId);
            report.voids.push_back({std::move(r), std::move(eventId)});
          }
        }
        whole.reset();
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
            MissingNumber gap{n, numberBlocks_.defaultFormat("receipt", n), block.start, block.end,
                              covering ? covering->issuedTo : std::string(), std::nullopt, std::nullopt, std::nullopt,
                              std::nullopt};
            if (before) {
              gap.beforeNumber = before->number;
              gap.beforeEventId = before->issuedEventId;
            }
            if (after) {
              gap.afterNumber = after->number;
              gap.afterEventId = after->issuedEventId;
            }
            report.gaps.push_back(std::move(gap));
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
    std::sort(report.voids.begin(), report.voids.end(), [&](const VoidedNumber& a, const VoidedNumber& b) {
      if (a.receipt.receiptNumber != b.receipt.receiptNumber) return a.receipt.receiptNumber < b.receipt.receiptNumber;
      return issuedBefore(a.receipt, b.receipt);
    });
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

}  // namespace morvanta
