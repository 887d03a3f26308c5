// Receipt-number continuity: the missing-number report over the device's
// receipt blocks, and the real numbers given to provisional receipts once a
// block has arrived.
#include <algorithm>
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
  MissingNumberReport report;
  const std::vector<Block> blocks = receiptBlocks(db_);
  const std::vector<SubBlock> subBlocks = receiptSubBlocks(db_);

  // Every receipt takes part through its number; only the provisional and
  // voided ones are listed, so only those are read whole.
  struct Used {
    std::string number;
    std::string issuedEventId;
  };
  std::vector<Used> users;
  std::unordered_map<std::int64_t, std::size_t> userOf;  // the last one read wins
  {
    Statement s = db_.prepare(std::string("SELECT ") + Receipt::kColumns +
                              ", provisional = 1 OR status = 'voided' FROM receipts WHERE issued_at <> '' "
                              "ORDER BY issued_at, receipt_id");
    const int whole = 22;
    while (s.step()) {
      if (s.int64(whole) != 0) {
        Receipt r = Receipt::read(s);
        if (r.provisional) {
          report.provisional.push_back(std::move(r));
          continue;
        }
        report.voids.push_back({r, r.voidedEventId.value_or(r.issuedEventId)});
      }
      std::string number = s.text(1);
      if (std::optional<std::int64_t> n = valueOf(number)) {
        userOf[*n] = users.size();
        users.push_back({std::move(number), s.text(15)});
      }
    }
  }
  // The used numbers sorted once, so that neighbours and look-aheads are
  // binary searches.
  std::vector<std::int64_t> used;
  used.reserve(userOf.size());
  for (const auto& [n, _] : userOf) used.push_back(n);
  std::sort(used.begin(), used.end());

  for (const Block& block : blocks) {
    std::vector<const SubBlock*> inside;
    for (const SubBlock& sub : subBlocks) {
      if (sub.start >= block.start && sub.end <= block.end) inside.push_back(&sub);
    }
    const std::int64_t last = std::min(block.end, block.next - 1);
    if (last < block.start) continue;
    // The lowest used number of the block, then of each step; runs between
    // two used numbers are the candidates.
    auto below = used.end();  // the nearest used number below the run, within the block
    auto it = std::lower_bound(used.begin(), used.end(), block.start);
    std::size_t firstLive = 0;  // sub-blocks before it end below every number still to come
    std::int64_t n = block.start;
    while (n <= last) {
      if (it != used.end() && *it == n) {
        below = it++;
        ++n;
        continue;
      }
      // The run of unused numbers from n up to the next used one (or the end).
      const std::int64_t runEnd = it != used.end() && *it <= last ? *it - 1 : last;
      const auto above = it != used.end() && *it <= block.end ? it : used.end();
      for (; n <= runEnd; ++n) {
        while (firstLive < inside.size() && inside[firstLive]->end < n) ++firstLive;
        const SubBlock* covering =
            firstLive < inside.size() && inside[firstLive]->start <= n ? inside[firstLive] : nullptr;
        // The device holding the sub-block has not passed n yet.
        if (covering && (above == used.end() || *above > covering->end)) continue;
        MissingNumber gap{n, numberBlocks_.defaultFormat("receipt", n), block.start, block.end,
                          covering ? covering->issuedTo : std::string(), std::nullopt, std::nullopt, std::nullopt,
                          std::nullopt};
        if (below != used.end()) {
          const Used& u = users[userOf.at(*below)];
          gap.beforeNumber = u.number;
          gap.beforeEventId = u.issuedEventId;
        }
        if (above != used.end()) {
          const Used& u = users[userOf.at(*above)];
          gap.afterNumber = u.number;
          gap.afterEventId = u.issuedEventId;
        }
        report.gaps.push_back(std::move(gap));
      }
    }
  }

  std::stable_sort(report.voids.begin(), report.voids.end(), [](const VoidedNumber& a, const VoidedNumber& b) {
    return a.receipt.receiptNumber < b.receipt.receiptNumber;
  });
  std::stable_sort(report.provisional.begin(), report.provisional.end(),
                   [](const Receipt& a, const Receipt& b) { return a.issuedAt < b.issuedAt; });

  std::unordered_map<std::int64_t, std::string> handedOut;
  for (const SubBlock& sub : subBlocks) handedOut[sub.start] = sub.issuedTo;
  for (const Block& block : blocks) {
    auto handed = handedOut.find(block.start);
    report.blocks.push_back({block.start, block.end, block.next, block.issuedBy,
                             handed == handedOut.end() ? std::string() : handed->second});
  }
  report.checkedAt = now_();
  return report;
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
