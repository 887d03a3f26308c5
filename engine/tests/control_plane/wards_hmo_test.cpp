/*
 * Sends catalog events for wards, beds, procedures, theatres, HMO schemes and enrollees, and
 * checks the table rows they become on the device and what the read methods of cp return from
 * those rows. A row takes its id from the payload key when that is given, and otherwise from the
 * aggregate id passed to send as its third argument. An upsert replaces the row whole, so keys
 * left out fall back to their defaults, while beds that a ward event does not list are kept.
 * Within a test the sends build on the rows left by earlier ones, so their order matters.
 */
#include <gtest/gtest.h>

#include "control_plane_fixture.h"
#include "core/errors.h"
#include "core/json.h"

namespace morvanta {
namespace {

// Three times an hour apart, all later than kPortalTime, which is the time that events sent
// without one end up with.
constexpr const char* kT1 = "2026-03-05T10:00:00.000Z";
constexpr const char* kT2 = "2026-03-05T11:00:00.000Z";
constexpr const char* kT3 = "2026-03-05T12:00:00.000Z";
constexpr const char* kPortalTime = "2026-03-04T05:06:07.080Z";  // the portal's corrected clock

struct WardsHmoTest : test::ControlPlaneTest {
  // Joins the bed ids in the order bedsOf returns them, so one string comparison checks both
  // membership and order. A ward without beds gives an empty string.
  std::string beds(const std::string& wardId) {
    return names(cp.bedsOf(wardId), [](const CatalogBed& b) { return b.bedId; });
  }
  // The event is stored, its projection refused and nothing it wrote kept.
  void failsWhole(const std::string& type, Json payload) {
    // One event stored together with one refusal means that receiving worked and only the
    // projection failed. The tables are not looked at here, so the calling test has to count the
    // rows itself.
    ReceiveOutcome out = send(type, payload, "W-BAD");
    EXPECT_EQ(out.stored, 1) << payload.dump();
    EXPECT_EQ(out.refusals.size(), 1u) << payload.dump();
  }
};

// --- Wards and beds ---

TEST_F(WardsHmoTest, WardUpsertWritesEveryColumn) {
  // The aggregate id differs from ward_id on purpose: the row must land under W-1, which shows
  // that the payload's id wins.
  send("catalog.ward_upserted",
       {{"ward_id", "W-1"}, {"code", "MW"}, {"name", "Male Ward"}, {"kind", "male"}, {"bed_service_id", "S-BED"},
        {"deposit_kobo", 5000000}, {"review_hours", 12}, {"active", 0}, {"beds", {{{"bed_id", "B-1"}}}}},
       "AGG-1", kT2);
  EXPECT_EQ(*cp.ward("W-1"), (CatalogWard{"W-1", "MW", "Male Ward", "male", "S-BED", 5000000, 12, false, kT2}));

  // Older, without beds and most keys: every column back to its default, and
  // the beds stay as the earlier event left them.
  send("catalog.ward_upserted", {{"name", "Male Ward"}, {"code", 7}}, "W-1", kT1);
  // The second event carries kT1, earlier than the stored kT2, and is still applied, because wards
  // have no time guard. The numeric code 7 becomes the text "7", and review_hours goes from 12
  // back to its default of 24.
  EXPECT_EQ(*cp.ward("W-1"), (CatalogWard{"W-1", "7", "Male Ward", "general", std::nullopt, 0, 24, true, kT1}));
  EXPECT_EQ(*cp.bed("B-1"), (CatalogBed{"B-1", "W-1", "", 0, true}));
  EXPECT_EQ(cp.ward("W-9"), std::nullopt);
  EXPECT_EQ(cp.bed("B-9"), std::nullopt);
}

TEST_F(WardsHmoTest, BedsLeftOutKeepTheirRows) {
  send("catalog.ward_upserted",
       {{"name", "Female"}, {"beds", {{{"bed_id", "A"}, {"label", "Bed 1"}}, {{"bed_id", "B"}, {"label", "Bed 2"}}}}},
       "W-1");
  send("catalog.ward_upserted",
       {{"name", "Female"}, {"beds", {{{"bed_id", "B"}, {"label", "Bed 2"}}, {{"bed_id", "C"}, {"label", "Bed 3"}}}}},
       "W-1");
  // The fourth column is the position, counted from 0 in the list that last named the bed. B moves
  // from 1 to 0 with the second event and C takes 1, while A keeps the 0 it got from the first.
  EXPECT_EQ(dump("ward_beds"),
            "A|W-1|Bed 1|0|1|\n"
            "B|W-1|Bed 2|0|1|\n"
            "C|W-1|Bed 3|1|1|\n");
  EXPECT_EQ(beds("W-1"), "A,B,C");  // the tie at position 0 broken by label

  // A bed listed by another ward moves there; the ward projected last holds it.
  send("catalog.ward_upserted", {{"name", "Annex"}, {"beds", {{{"bed_id", "C"}, {"label", "Annex 1"}}}}}, "W-2");
  EXPECT_EQ(beds("W-1"), "A,B");
  EXPECT_EQ(*cp.bed("C"), (CatalogBed{"C", "W-2", "Annex 1", 0, true}));
  EXPECT_EQ(beds("W-3"), "");

  // Within a position the label decides, not the order the beds arrived in.
  send("catalog.ward_upserted", {{"name", "Female"}, {"beds", {{{"bed_id", "D"}, {"label", "Bed 0"}}}}}, "W-1");
  // D, A and B now all stand at position 0, so "Bed 0", "Bed 1" and "Bed 2" settle the order
  // although D arrived last. C is absent because it moved to W-2.
  EXPECT_EQ(beds("W-1"), "D,A,B");
}

TEST_F(WardsHmoTest, BedEntriesWithoutATextIdAreSkipped) {
  // A bed id must be a JSON string: 7 is skipped here, although a numeric ward code is turned into
  // text. Skipped entries use up no position, so b1, the sixth entry of the array, is stored at 0.
  // Its null label becomes an empty text instead of causing a refusal.
  send("catalog.ward_upserted",
       {{"beds", parseJson(R"(["b0", {"label": "No id"}, {"bed_id": 7, "label": "Seven"}, null,
                               {"bed_id": null}, {"bed_id": "b1", "label": null}])")}},
       "W-1");
  EXPECT_EQ(dump("ward_beds"), "b1|W-1||0|1|\n");
}

// in_use is read more strictly than active: a 0 leaves a bed in use, whereas an active of 0
// switches a ward, procedure, theatre, scheme or enrollee off.
TEST_F(WardsHmoTest, OnlyTheBooleanFalseTakesABedOutOfUse) {
  send("catalog.ward_upserted", {{"beds", parseJson(R"([{"bed_id": "zero", "in_use": 0},
                                                         {"bed_id": "no", "in_use": "no"},
                                                         {"bed_id": "null", "in_use": null},
                                                         {"bed_id": "absent"},
                                                         {"bed_id": "false", "in_use": false},
                                                         {"bed_id": "true", "in_use": true}])")}},
       "W-1");
  std::string inUse;
  for (const auto& b : cp.bedsOf("W-1")) inUse += b.bedId + "=" + (b.inUse ? "1 " : "0 ");
  EXPECT_EQ(inUse, "zero=1 no=1 null=1 absent=1 false=0 true=1 ");  // out of use, still listed
}

TEST_F(WardsHmoTest, MistypedWardEventsWriteNothing) {
  // The last payload has a valid bed A before the faulty B. The counts of 0 below therefore also
  // prove that rows written before the error are rolled back, not just that bad input is caught
  // early.
  for (const char* payload : {R"({"deposit_kobo": "1500"})", R"({"review_hours": true})", R"({"beds": "A"})",
                              R"({"beds": {"bed_id": "A"}})", R"({"beds": [{"bed_id": "A", "label": 5}]})",
                              R"({"beds": [{"bed_id": "A"}, {"bed_id": "B", "label": ["x"]}]})"}) {
    failsWhole("catalog.ward_upserted", parseJson(payload));
  }
  EXPECT_EQ(device.scalar("SELECT COUNT(*) FROM wards"), 0);
  EXPECT_EQ(device.scalar("SELECT COUNT(*) FROM ward_beds"), 0);
}

// Signed events cannot carry fractions, so the amount is fed to the projector
// as the envelope's reader would give it from a received event.
TEST_F(WardsHmoTest, FractionalAmountsAreTruncated) {
  NewEvent e;
  e.eventType = "catalog.ward_upserted";
  e.aggregateType = "catalog";
  e.aggregateId = "W-1";
  e.payload = Json::object();
  // An event with an empty payload is appended first to obtain a complete envelope, and the
  // payload is then swapped in its JSON form. The projector is called directly, so this test
  // bypasses the receiving path that send uses.
  Json j = portal.store->append({e}, test::kPortalAdmin).front().toJson();
  j["payload"] = parseJson(R"({"deposit_kobo": 1500.75, "review_hours": 47.9})");
  const EventEnvelope envelope = EventEnvelope::fromJson(j);
  device.db->transaction([&] { ControlPlaneProjector().apply(*device.db, envelope); });
  EXPECT_EQ(cp.ward("W-1")->depositKobo, 1500);
  // 47.9 gives 47, where rounding would give 48, so this value tells truncation apart from
  // rounding.
  EXPECT_EQ(cp.ward("W-1")->reviewHours, 47);
}

TEST_F(WardsHmoTest, BedsOfWalksTheWardIndex) {
  // The fourth column of SQLite's EXPLAIN QUERY PLAN, index 3, holds the readable detail. A plan
  // can have several rows, so they are joined before the search. Only the lookup by ward_id is
  // checked, not how the rows are sorted.
  Statement plan = device.db->prepareOnce(
      "EXPLAIN QUERY PLAN SELECT bed_id FROM ward_beds WHERE ward_id = ? ORDER BY position, label");
  std::string details;
  while (plan.step()) details += plan.text(3) + "; ";
  EXPECT_NE(details.find("USING INDEX ix_ward_beds_ward (ward_id=?)"), std::string::npos) << details;
}

// --- Procedures and theatres ---

TEST_F(WardsHmoTest, ProcedureUpsertReadsEachKey) {
  send("catalog.procedure_upserted",
       {{"procedure_id", "P-1"}, {"code", "APP"}, {"name", "Appendicectomy"}, {"service_id", "S-APP"},
        {"category", "major"}, {"needs_anaesthetist", 0},
        {"default_consumables", parseJson(R"([{"drug_id": "D-1", "quantity": 2}, "gauze"])")}});
  // The consumables are kept as compact JSON text, with the bare string "gauze" left in beside the
  // object: the elements of the array are not checked.
  EXPECT_EQ(*cp.procedure("P-1"),
            (CatalogProcedure{"P-1", "APP", "Appendicectomy", "S-APP", "major", false,
                              R"([{"drug_id":"D-1","quantity":2},"gauze"])", true, kPortalTime}));
  EXPECT_EQ(cp.procedureForService("S-APP")->procedureId, "P-1");

  // The null case stands for a missing key, since the loop then leaves default_consumables out. A
  // string or an object is not refused but stored as "[]", unlike a ward's beds, where a value
  // that is not an array fails the event.
  for (Json consumables : {Json(nullptr), Json("gauze"), parseJson(R"({"a": 1})")}) {
    Json p = {{"name", "Suturing"}, {"active", false}};
    if (!consumables.is_null()) p["default_consumables"] = consumables;
    // These sends give no time, so they share kPortalTime with the row already stored. They take
    // effect because the guard on procedures skips only events that are strictly older.
    send("catalog.procedure_upserted", p, "P-1");
    EXPECT_EQ(*cp.procedure("P-1"), (CatalogProcedure{"P-1", "", "Suturing", std::nullopt, "major", true, "[]",
                                                      false, kPortalTime}))
        << consumables.dump();
  }
  // The later events carry no service_id, so the link to S-APP is cleared and the lookup finds
  // nothing.
  EXPECT_EQ(cp.procedureForService("S-APP"), std::nullopt);
  EXPECT_EQ(cp.procedure("P-9"), std::nullopt);
}

TEST_F(WardsHmoTest, TheatreUpsertReadsEachKey) {
  send("catalog.theatre_upserted", {{"theatre_id", "TH-1"}, {"name", "Theatre 1"}, {"store_id", "ST-TH"}});
  EXPECT_EQ(*cp.theatre("TH-1"), (CatalogTheatre{"TH-1", "Theatre 1", "theatre", "ST-TH", true, kPortalTime}));
  // Leaving store_id out clears the ST-TH stored before, so the sender has to repeat it to keep
  // it.
  send("catalog.theatre_upserted", {{"name", "Minor room"}, {"kind", "treatment_room"}, {"active", 0}}, "TH-1");
  EXPECT_EQ(*cp.theatre("TH-1"),
            (CatalogTheatre{"TH-1", "Minor room", "treatment_room", std::nullopt, false, kPortalTime}));
  EXPECT_EQ(cp.theatre("TH-9"), std::nullopt);
}

// Unlike wards, an event older than the stored row is skipped; one of the same
// time of record is applied again.
TEST_F(WardsHmoTest, ProcedureAndTheatreEventsOlderThanTheRowAreSkipped) {
  const struct {
    const char* type;
    const char* table;
    const char* key;
  } cases[] = {{"catalog.procedure_upserted", "procedures", "procedure_id"},
               {"catalog.theatre_upserted", "theatres", "theatre_id"}};
  for (const auto& c : cases) {
    // Reads name and time in one string, so a skipped event is seen to leave both untouched. It
    // queries the table directly so that the same check serves procedures and theatres.
    auto stored = [&] {
      Statement s = device.db->prepareOnce(std::string("SELECT name || '@' || updated_at FROM ") + c.table +
                                           " WHERE " + c.key + " = 'X-1'");
      return s.step() ? s.text(0) : std::string();
    };
    send(c.type, {{"name", "second"}}, "X-1", kT2);
    send(c.type, {{"name", "first"}}, "X-1", kT1);
    EXPECT_EQ(stored(), std::string("second@") + kT2) << c.type;
    // The same kT2 with a new name must win. A guard that also skipped equal times would leave
    // "second" in place.
    send(c.type, {{"name", "second again"}}, "X-1", kT2);
    EXPECT_EQ(stored(), std::string("second again@") + kT2) << c.type;
    send(c.type, {{"name", "third"}}, "X-1", kT3);
    EXPECT_EQ(stored(), std::string("third@") + kT3) << c.type;
  }
}

TEST_F(WardsHmoTest, ListsHoldActiveRowsInTheirOrder) {
  send("catalog.ward_upserted", {{"name", "Paediatric"}}, "W-P");
  send("catalog.ward_upserted", {{"name", "Female"}}, "W-F");
  send("catalog.ward_upserted", {{"name", "amenity"}}, "W-A");
  send("catalog.ward_upserted", {{"name", "Closed"}, {"active", false}}, "W-C");
  // Names sort by byte value, so the lower-case "amenity" comes after "Paediatric". The closed
  // ward is left out of the list but can still be read by id.
  EXPECT_EQ(names(cp.wards(), [](const CatalogWard& w) { return w.wardId; }), "W-F,W-P,W-A");
  EXPECT_FALSE(cp.ward("W-C")->active);

  send("catalog.procedure_upserted", {{"name", "Incision"}, {"category", "minor"}}, "P-I");
  send("catalog.procedure_upserted", {{"name", "Laparotomy"}}, "P-L");
  send("catalog.procedure_upserted", {{"name", "Caesarean"}, {"category", "major"}}, "P-C");
  send("catalog.procedure_upserted", {{"name", "Circumcision"}, {"category", "minor"}}, "P-X");
  send("catalog.procedure_upserted", {{"name", "Amputation"}, {"active", 0}}, "P-A");
  // Major procedures come before minor ones, and names decide within each category. Laparotomy was
  // sent without a category and stands among the major ones, which is the default.
  EXPECT_EQ(names(cp.procedures(), [](const CatalogProcedure& p) { return p.procedureId; }), "P-C,P-L,P-X,P-I");
  EXPECT_FALSE(cp.procedure("P-A")->active);

  send("catalog.theatre_upserted", {{"name", "Room B"}, {"kind", "treatment_room"}}, "R-B");
  send("catalog.theatre_upserted", {{"name", "Theatre 2"}}, "T-2");
  send("catalog.theatre_upserted", {{"name", "Room A"}, {"kind", "treatment_room"}}, "R-A");
  send("catalog.theatre_upserted", {{"name", "Theatre 1"}, {"active", false}}, "T-1");
  // Theatres come before treatment rooms, then names decide: T-2 leads although "Room A" sorts
  // before "Theatre 2".
  EXPECT_EQ(names(cp.theatres(), [](const CatalogTheatre& t) { return t.theatreId; }), "T-2,R-A,R-B");
  EXPECT_FALSE(cp.theatre("T-1")->active);
}

// --- HMO schemes and enrollees ---

TEST_F(WardsHmoTest, SchemeScheduleFallsBackToScheduleId) {
  // tariff_schedule_id wins when it holds a value, but an explicit null counts as missing and lets
  // schedule_id through. Numbers become text, and with neither usable the column is empty.
  const struct {
    const char* payload;
    std::optional<std::string> schedule;
  } cases[] = {
      {R"({"schedule_id": "T-OLD"})", "T-OLD"},
      {R"({"tariff_schedule_id": "T-NEW", "schedule_id": "T-OLD"})", "T-NEW"},
      {R"({"tariff_schedule_id": null, "schedule_id": "T-OLD"})", "T-OLD"},
      {R"({"tariff_schedule_id": 12})", "12"},
      {R"({"schedule_id": null})", std::nullopt},
  };
  for (const auto& c : cases) {
    send("catalog.hmo_scheme_upserted", parseJson(c.payload), "H-1");
    EXPECT_EQ(cp.hmoScheme("H-1")->tariffScheduleId, c.schedule) << c.payload;
  }
}

TEST_F(WardsHmoTest, SchemeDetailIsTheWholeLatestPayload) {
  send("catalog.hmo_scheme_upserted",
       {{"scheme_id", "H-1"}, {"name", "Gold Plan"}, {"code", "GP"}, {"requires_preauth", true}, {"copay_pct", 10}});
  // detail keeps the payload's key order, so this comparison depends on the order in which the
  // keys are written above. Keys without a column of their own, such as copay_pct, can be read
  // only from there.
  EXPECT_EQ(*cp.hmoScheme("H-1"),
            (HmoScheme{"H-1", "Gold Plan", "GP", std::nullopt, true,
                       R"({"scheme_id":"H-1","name":"Gold Plan","code":"GP","requires_preauth":true,"copay_pct":10})",
                       kPortalTime}));
  EXPECT_EQ(parseJson(cp.hmoScheme("H-1")->detail)["requires_preauth"], Json(true));

  send("catalog.hmo_scheme_upserted", {{"name", "Gold Plan"}, {"active", 0}}, "H-1");
  // detail is replaced, not merged: requires_preauth and copay_pct from the first event are gone.
  EXPECT_EQ(*cp.hmoScheme("H-1"),
            (HmoScheme{"H-1", "Gold Plan", std::nullopt, std::nullopt, false, R"({"name":"Gold Plan","active":0})",
                       kPortalTime}));
  EXPECT_EQ(cp.hmoScheme("H-9"), std::nullopt);
}

TEST_F(WardsHmoTest, SchemesByNameMatchTheTrimmedNameExactly) {
  EXPECT_TRUE(cp.hmoSchemes().empty());
  send("catalog.hmo_scheme_upserted", {{"name", "Gold Plan"}}, "H-GOLD");
  send("catalog.hmo_scheme_upserted", {{"name", "gold plan"}}, "H-LOWER");
  send("catalog.hmo_scheme_upserted", {{"name", " Silver "}}, "H-SILVER");
  send("catalog.hmo_scheme_upserted", {{"name", "Bronze"}, {"active", false}}, "H-BRONZE");
  // Unlike the ward, procedure and theatre lists, this one includes inactive schemes: Bronze is
  // there. " Silver " comes first because its leading space is stored and sorts before letters.
  EXPECT_EQ(names(cp.hmoSchemes(), [](const HmoScheme& h) { return h.schemeId; }),
            "H-SILVER,H-BRONZE,H-GOLD,H-LOWER");

  // Only the name asked for is trimmed, not the stored one. " Silver " is therefore looked up as
  // "Silver", which does not equal the stored text with its spaces, and neither spelling finds the
  // scheme. Case must match as well.
  const struct {
    const char* name;
    std::optional<std::string> id;
  } cases[] = {
      {"  Gold Plan ", "H-GOLD"}, {"gold plan", "H-LOWER"}, {"GOLD PLAN", std::nullopt},
      {"Bronze", "H-BRONZE"},     {" Silver ", std::nullopt}, {"Silver", std::nullopt},
      {"\tBronze\n", "H-BRONZE"},
  };
  for (const auto& c : cases) {
    auto found = cp.hmoSchemeByName(c.name);
    EXPECT_EQ(found ? std::optional(found->schemeId) : std::nullopt, c.id) << '"' << c.name << '"';
  }

  // A blank name is answered without a read: with the table gone it is still none.
  device.db->exec("ALTER TABLE hmo_schemes RENAME TO hmo_schemes_away");
  for (const char* blank : {"", "   ", "\t\n"}) EXPECT_EQ(cp.hmoSchemeByName(blank), std::nullopt) << blank;
  // The counterpart of the blank names: a real name does reach the renamed table and throws, which
  // shows that the blank answers above came without a query.
  EXPECT_ANY_THROW(cp.hmoSchemeByName("Gold Plan"));
  // The table needs its name back before the next send, which writes to it.
  device.db->exec("ALTER TABLE hmo_schemes_away RENAME TO hmo_schemes");

  // Two schemes of one name: no guessing between them, yet each is found by id.
  send("catalog.hmo_scheme_upserted", {{"name", "Gold Plan"}, {"code", "GP2"}}, "H-GOLD2");
  // An ambiguous name throws, while an unknown one returns nothing, so callers must handle the two
  // cases separately.
  EXPECT_THROW(cp.hmoSchemeByName("Gold Plan"), StateError);
  EXPECT_EQ(cp.hmoScheme("H-GOLD")->name, "Gold Plan");
  EXPECT_EQ(cp.hmoScheme("H-GOLD2")->code, "GP2");
  EXPECT_EQ(cp.hmoSchemeByName("gold plan")->schemeId, "H-LOWER");
}

TEST_F(WardsHmoTest, EnrolleeUpsertStoresTextsAsGiven) {
  // The scheme does not exist, and valid_to is both an impossible date and earlier than
  // valid_from, yet the event is accepted. The one text that changes is hospital_number, which is
  // put in upper case: "ab/0042" becomes "AB/0042".
  send("catalog.hmo_enrollee_upserted",
       {{"enrollee_id", "E-1"}, {"scheme_id", "H-NOT-YET"}, {"enrollee_number", "NHIS/778"},
        {"patient_name", "Ada Obi"}, {"patient_phone", "0803 000 1111"}, {"hospital_number", "ab/0042"},
        {"valid_from", "2026-01-01"}, {"valid_to", "2020-02-30"}, {"active", 0}});
  send("catalog.hmo_enrollee_upserted", {{"hospital_number", 42}, {"enrollee_number", 778}, {"active", "no"}},
       "E-2");
  send("catalog.hmo_enrollee_upserted", {{"enrollee_number", "X"}, {"active", true}}, "E-3");
  // A missing scheme_id or enrollee_number is stored as an empty text, while the other missing
  // texts become NULL. The active value "no" leaves E-2 at 1, since it is neither false nor 0.
  EXPECT_EQ(dump("hmo_enrollees"),
            std::string("E-1|H-NOT-YET|NHIS/778|Ada Obi|0803 000 1111|AB/0042|2026-01-01|2020-02-30|0|") +
                kPortalTime + "|\n" + "E-2||778|<null>|<null>|42|<null>|<null>|1|" + kPortalTime + "|\n" +
                "E-3||X|<null>|<null>|<null>|<null>|<null>|1|" + kPortalTime + "|\n");

  // A later event replaces the row whole: what it leaves out is cleared.
  send("catalog.hmo_enrollee_upserted", {{"scheme_id", "H-1"}}, "E-1", kT1);
  EXPECT_EQ(device.scalar("SELECT COUNT(*) FROM hmo_enrollees WHERE enrollee_id = 'E-1' AND scheme_id = 'H-1' "
                          "AND enrollee_number = '' AND patient_name IS NULL AND hospital_number IS NULL "
                          "AND valid_to IS NULL AND active = 1 AND updated_at = '" + std::string(kT1) + "'"),
            1);
}

// --- Rebuild ---

TEST_F(WardsHmoTest, RebuildGivesTheSameRows) {
  // Procedure and theatre events arrive out of order (their guard makes the
  // order irrelevant); ward events arrive in the order of their times, as the
  // replay reads them.
  send("catalog.ward_upserted",
       {{"name", "Female"}, {"beds", {{{"bed_id", "A"}, {"label", "Bed 1"}}, {{"bed_id", "B"}, {"label", "Bed 2"}}}}},
       "W-1", "2026-03-05T08:00:00.000Z");
  // B is listed again without a label and moves to position 0 with an empty one, C arrives out of
  // use, and A keeps its earlier row until the Annex event takes it over.
  send("catalog.ward_upserted",
       {{"name", "Female"}, {"deposit_kobo", 100}, {"beds", {{{"bed_id", "B"}}, {{"bed_id", "C"}, {"in_use", false}}}}},
       "W-1", "2026-03-05T08:01:00.000Z");
  // This move makes the replay order matter: if the first W-1 event were applied after this one, A
  // would go back to W-1 and the dumps would differ.
  send("catalog.ward_upserted", {{"name", "Annex"}, {"beds", {{{"bed_id", "A"}, {"label", "Annex 1"}}}}}, "W-2",
       "2026-03-05T08:02:00.000Z");
  send("catalog.procedure_upserted", {{"name", "Laparotomy"}, {"default_consumables", {"gauze"}}}, "P-1", kT2);
  // Skipped on arrival because kT2 is already stored. A replay in time order applies it first and
  // then overwrites it, so both ways end with "Laparotomy".
  send("catalog.procedure_upserted", {{"name", "Old name"}}, "P-1", kT1);
  send("catalog.procedure_upserted", {{"name", "Incision"}, {"category", "minor"}}, "P-2", kT1);
  send("catalog.theatre_upserted", {{"name", "Theatre 1"}, {"store_id", "ST-1"}}, "TH-1", kT3);
  send("catalog.theatre_upserted", {{"name", "Old room"}}, "TH-1", kT2);
  send("catalog.hmo_scheme_upserted", {{"name", "Gold"}, {"schedule_id", "T-1"}}, "H-1", kT1);
  // The second event omits schedule_id, so T-1 must be cleared again by the rebuild. The same goes
  // for the enrollee number in the events for E-1.
  send("catalog.hmo_scheme_upserted", {{"name", "Gold"}, {"code", "G"}}, "H-1", kT2);
  send("catalog.hmo_enrollee_upserted", {{"scheme_id", "H-1"}, {"enrollee_number", "1"}}, "E-1", kT1);
  send("catalog.hmo_enrollee_upserted", {{"scheme_id", "H-1"}, {"hospital_number", "pt/1"}}, "E-1", kT2);

  const std::vector<std::string> tables = {"wards", "ward_beds", "procedures", "theatres", "hmo_schemes",
                                           "hmo_enrollees"};
  std::map<std::string, std::string> before;
  for (const auto& t : tables) {
    before[t] = dump(t);
    // Two empty dumps would also compare equal, so each table must hold rows before the rebuild
    // for the comparison to mean something.
    EXPECT_NE(before[t], "") << t;
  }
  EXPECT_EQ(cp.procedure("P-1")->name, "Laparotomy");
  // The cursor's version is changed by hand so that it no longer agrees with the projector when
  // rebuild runs.
  device.db->exec("UPDATE projection_cursors SET version = 9 WHERE projector = 'control_plane'");
  EXPECT_EQ(device.runner->rebuild(), 1);
  for (const auto& t : tables) EXPECT_EQ(dump(t), before[t]) << t;
}

}  // namespace
}  // namespace morvanta
