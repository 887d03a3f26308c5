/*
 * Checks how the theatre store's stock is added up from supply and usage rows, and how recording
 * consumables draws on that stock. The first test writes rows directly and sums them; the others
 * stock a store, book a case and call the service, comparing either the batches taken or the exact
 * refusal. Levels and takings are flattened to text, so one comparison covers content and order
 * together.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/money.h"
#include "theatre/theatre_projector.h"
#include "theatre_service_kit.h"

namespace morvanta {
namespace {

using test::TheatreDevice;
using test::theatreRefusal;

// The quantity is passed as JSON so that a test can give a fraction as well as a whole number.
Json stock(const std::string& batch, const std::string& drug, const std::string& number, const std::string& expires,
           Json quantity) {
  return {{"batch_id", batch}, {"drug_id", drug}, {"batch_number", number}, {"expires_on", expires},
          {"quantity", std::move(quantity)}};
}

// One entry per batch in the order given, such as "B-MAR|D-SUT|S-1|2026-03-31:3"; no levels give
// an empty string.
std::string levelsText(const std::vector<StoreBatch>& levels) {
  std::string out;
  for (const StoreBatch& b : levels) {
    out += (out.empty() ? "" : " ") + b.batchId + "|" + b.drugId + "|" + b.batchNumber + "|" + b.expiresOn + ":" +
           std::to_string(b.quantity);
  }
  return out;
}

// Rows written out of time order: the description comes from the first
// line by time and id, supplies before uses, whatever order the rows lie in.
TEST(TheatreStoreLevels, SumsEveryMovementOfTheStore) {
  TheatreDevice d;
  // Only the first line counts, and its 2.9 is cut to 2. The line without a batch id, the one with
  // a blank id and the one that is not an object are skipped, or their hundreds would show in the
  // total.
  d.supplyRow("E-2", "in",
              Json::array({stock("B-X", "D-SUT", "late", "2026-09-01", 2.9), Json{{"drug_id", "D-SUT"}, {"quantity", 100}},
                           stock("", "D-SUT", "blank", "2026-09-01", 100), "not a line"}),
              "2026-03-04T08:00:00.000Z");
  d.supplyRow("E-3", "in", Json::array({stock("B-X", "D-SUT", "tie", "2026-09-01", 1)}), "2026-03-04T07:00:00.000Z");
  // Same time as E-3, so the lower id decides: B-X takes its number and expiry from this line,
  // though E-3 was written before it.
  d.supplyRow("E-1", "in", Json::array({stock("B-X", "D-SUT", "first", "2026-05-01", 4)}), "2026-03-04T07:00:00.000Z");
  d.supplyRow("E-4", "out", Json::array({stock("B-X", "D-SUT", "out", "2026-01-01", 1)}), "2026-03-04T09:00:00.000Z");
  // A write-off takes away like an out, leaving 3 of B9's 4. Its later description is ignored,
  // because E-6 described the batch at 06:00.
  d.supplyRow("E-5", "written_off", Json::array({stock("B9", "D-GAU", "B9-later", "2099-01-01", 1)}),
              "2026-03-04T09:00:00.000Z");
  d.supplyRow("E-6", "in", Json::array({stock("B10", "D-GAU", "B10", "2026-04-30", 6), stock("B9", "D-GAU", "B9", "2026-04-30", 4)}),
              "2026-03-04T06:00:00.000Z");
  // Another store's movement, earlier and far larger than the rest. It must change neither the
  // quantity nor the description of B-X here.
  d.supplyRow("E-7", "in", Json::array({stock("B-X", "D-SUT", "elsewhere", "2026-01-01", 1000)}),
              "2026-03-04T05:00:00.000Z", "ST-MAIN");
  // Used at 01:00, before any supply, yet its description of B-X is not taken. B-Z has no supply
  // and its line names no drug, so it ends at -3 with empty fields.
  d.m.db->prepare(
         "INSERT INTO theatre_consumables (usage_id, case_id, patient_id, store_id, lines, used_by, used_at) "
         "VALUES ('U-1', 'C-1', 'P-1', 'ST-TH', ?, 'U-SCRUB', '2026-03-04T01:00:00.000Z')")
      .bind(1, Json::array({stock("B-X", "D-SUT", "used", "2026-01-01", 1), Json{{"batch_id", "B-Z"}, {"quantity", 3}}})
                   .dump())
      .run();
  // The rows went straight into the tables, so the levels have to be summed by hand before they
  // are read.
  TheatreProjector::sumStoreLevels(*d.m.db);
  // 2 (of 2.9) + 1 + 4 - 1 out - 1 used; a batch only ever used stands below zero.
  EXPECT_EQ(levelsText(d.theatre.storeLevels("ST-TH")),
            "B-Z|||:-3 B10|D-GAU|B10|2026-04-30:6 B9|D-GAU|B9|2026-04-30:3 B-X|D-SUT|first|2026-05-01:5");
  EXPECT_EQ(levelsText(d.theatre.storeLevels("ST-NONE")), "");
}

// The theatre store: sutures of March and June, an expired batch and one
// below zero; gauze B9 and B10 of one expiry and one expiring today; a mesh.
void stockStore(TheatreDevice& d) {
  d.stockedTheatre();
  d.supplyRow("E-1", "in",
              Json::array({stock("B-JUN", "D-SUT", "S-2", "2026-06-30", 10), stock("B-MAR", "D-SUT", "S-1", "2026-03-31", 5),
                           stock("B-OLD", "D-SUT", "S-0", "2026-03-03", 50), stock("B-NEG", "D-SUT", "S-9", "2026-05-01", 1),
                           stock("B9", "D-GAU", "B9", "2026-04-30", 3), stock("B10", "D-GAU", "B10", "2026-04-30", 3),
                           stock("B-TODAY", "D-GAU", "G-T", "2026-03-04", 1),
                           stock("B-MESH", "D-MESH", "M-1", "2027-01-01", 4)}),
              "2026-03-01T08:00:00.000Z");
  // One came in and three go out, so B-NEG stands at -2. It is skipped when batches are chosen and
  // does not reduce the total: sutures in date are 5 + 10 = 15, with the expired 50 left out.
  d.supplyRow("E-2", "out", Json::array({stock("B-NEG", "D-SUT", "S-9", "2026-05-01", 3)}), "2026-03-02T08:00:00.000Z");
}

// What a call took, batch by batch; "!" marks an implant.
std::string takes(const EventEnvelope& e) {
  std::string out;
  for (const Json& l : e.payload()["lines"]) {
    out += (out.empty() ? "" : " ") + l["batch_id"].get<std::string>() + ":" +
           std::to_string(l["quantity"].get<std::int64_t>()) + (l["implant"].get<bool>() ? "!" : "");
  }
  return out;
}

TEST(TheatreConsumables, FirstExpiryFirstOrTheBatchChosen) {
  // Needed only to reach the implant flag, which comes after the batch in a line.
  const std::optional<std::string> none;
  const auto batch = [](const char* id) { return std::optional<std::string>(id); };
  struct Case {
    std::vector<ConsumableLine> lines;
    std::string outcome;  // the batches taken, or the refusal
  };
  // Seven sutures empty March's 5 and take 2 from June. Two lines of 4 share one running stock:
  // the second finds 1 left in March and takes 3 from June. Gauze expiring today is still usable
  // and goes first. A chosen batch is never topped up from another: after the first 2 of B9's 3,
  // the second line finds only 1. An implant must name its batch, while the same mesh as an
  // ordinary line need not.
  const std::vector<Case> cases = {
      {{{"D-SUT", 7}}, "B-MAR:5 B-JUN:2"},
      {{{"D-SUT", 4}, {"D-SUT", 4}}, "B-MAR:4 B-MAR:1 B-JUN:3"},
      {{{"D-GAU", 5}}, "B-TODAY:1 B10:3 B9:1"},
      {{{"D-SUT", 16}},
       "The theatre store holds 15 of Suture in date. Ask the pharmacy to move more into it, then sync. "
       "[lines: At most 15.]"},
      {{{"D-SUT", 1, batch("B-OLD")}}, "Batch S-0 of Suture expired on 2026-03-03. Do not use it. [lines: Expired.]"},
      {{{"D-GAU", 1, batch("B-TODAY")}}, "B-TODAY:1"},
      {{{"D-SUT", 1, batch("B-NEG")}}, "The theatre store holds -2 of batch S-9 of Suture. [lines: Too many.]"},
      {{{"D-GAU", 2, batch("B9")}, {"D-GAU", 2, batch("B9")}},
       "The theatre store holds 1 of batch B9 of Gauze. [lines: Too many.]"},
      {{{"D-SUT", 1, batch("B9")}}, "That batch of Suture is not in the theatre store. [lines: Not here.]"},
      {{{"D-MESH", 1, none, true}}, "Choose the batch of the implant, Mesh, as on its pack. [lines: Choose the batch.]"},
      {{{"D-MESH", 1, batch("B-MESH"), true}, {"D-MESH", 1}}, "B-MESH:1! B-MESH:1"},
      {{{"D-SUT", 1}, {"D-GAU", 0}}, "Give a quantity of one or more for each line. [lines: At least 1.]"},
      {{}, "Give a quantity of one or more for each line. [lines: At least 1.]"},
      {{{"D-SUT", kMaxUnits + 1}}, std::string(kUnitsTooLarge) + " [lines: " + kUnitsTooLargeHint + "]"},
      {{{"D-SUT", 1}, {"D-GONE", 1}}, "That item is not in the formulary on this machine yet. Sync, then try again."},
  };
  for (const Case& c : cases) {
    // A fresh device for each case, since a successful one uses up stock.
    TheatreDevice d;
    stockStore(d);
    const std::string id = d.book(d.request());
    const std::int64_t before = d.m.store->count();
    std::string outcome;
    try {
      outcome = takes(d.theatre.useConsumables(id, test::kScrubNurse, c.lines));
    } catch (const TheatreRefused&) {
      // Called again to get the message as text. The unchanged event count shows that neither
      // attempt recorded anything, even when the first line was good and a later one failed.
      outcome = theatreRefusal([&] { d.theatre.useConsumables(id, test::kScrubNurse, c.lines); });
      EXPECT_EQ(d.m.store->count(), before) << c.outcome;
    }
    EXPECT_EQ(outcome, c.outcome);
  }
}

TEST(TheatreConsumables, TheCaseAndItsTheatreMustTakeThem) {
  TheatreDevice d;
  stockStore(d);
  const std::string id = d.book(d.request());
  const std::vector<ConsumableLine> lines = {{"D-SUT", 2}};
  const auto use = [&](const std::string& caseId, const Actor& actor) {
    return theatreRefusal([&] { d.theatre.useConsumables(caseId, actor, lines); });
  };
  // The surgeon is known here but lacks the nursing permission, and the message names the key that
  // is missing.
  EXPECT_EQ(use(id, Actor{"U-SURG", "surgeon"}), "Dr Eze cannot record consumables (theatre.nursing.record).");
  EXPECT_EQ(use("C-NONE", test::kScrubNurse), "That case is not on this machine yet. Sync, then try again.");

  const EventEnvelope e = d.theatre.useConsumables(id, test::kScrubNurse, lines);
  const Json p = e.payload();
  std::vector<std::string> keys;
  for (const auto& [key, value] : p.items()) keys.push_back(key);
  // Keys come in the order they were written, not alphabetically: usage_id stands before case_id.
  // The dumped line below relies on the same order.
  EXPECT_EQ(keys, (std::vector<std::string>{"usage_id", "case_id", "patient_id", "store_id", "lines", "used_by"}));
  EXPECT_EQ(Json::array({p["patient_id"], p["store_id"], p["used_by"]}), Json::array({"P-1", "ST-TH", "U-SCRUB"}));
  EXPECT_EQ(p["lines"][0].dump(),
            R"({"batch_id":"B-MAR","drug_id":"D-SUT","batch_number":"S-1","expires_on":"2026-03-31",)"
            R"("quantity":2,"implant":false})");
  // Third by expiry, after the expired B-OLD and B-TODAY. Its 5 less the 2 just used leaves 3, so
  // the level is already up to date when the call returns.
  EXPECT_EQ(levelsText({d.theatre.storeLevels("ST-TH").at(2)}), "B-MAR|D-SUT|S-1|2026-03-31:3");
  EXPECT_EQ(d.theatre.caseItem(id)->used(), (DrugQuantities{{"D-SUT", 2}}));

  // The note closes the list, however good the lines.
  d.note(id);
  EXPECT_EQ(use(id, test::kScrubNurse),
            "The operation note is signed. What was used is recorded before it, so it is charged once.");

  // A theatre that names no store, or one not on this machine.
  const std::string other = d.book(d.request("PR-LIPOMA"));
  // This update leaves out the store, and the theatre then has none, rather than keeping the one
  // it had.
  d.m.fromPortal("catalog.theatre_upserted", "TH-1",
                 {{"theatre_id", "TH-1"}, {"name", "Main theatre"}, {"kind", "theatre"}, {"active", true}});
  EXPECT_EQ(use(other, test::kScrubNurse),
            "Main theatre has no store for its supplies. Ask the administrator to name one under Setup, Theatre.");
  // With the row gone there is no name to show, so the message falls back to a general
  // description.
  d.m.db->exec("DELETE FROM theatres WHERE theatre_id = 'TH-1'");
  EXPECT_EQ(use(other, test::kScrubNurse),
            "A theatre not on this machine yet has no store for its supplies. Ask the administrator to name one under "
            "Setup, Theatre.");
}

}  // namespace
}  // namespace morvanta
