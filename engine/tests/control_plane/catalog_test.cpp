/*
 * Checks how catalogue events become rows and how the control plane reads them back: services,
 * tariffs, drugs, stores, suppliers, laboratory tests, imaging studies and outside providers. A
 * test sends events through the fixture, then compares whole rows, sorted lists or a dump of the
 * table. An upsert replaces the entire row, so a key left out returns to its default instead of
 * keeping the earlier value. Flags tolerate odd values, whereas amounts and counts of the wrong
 * type get the event refused. The last test replays the log and expects identical tables.
 */
#include <gtest/gtest.h>

#include "control_plane_fixture.h"
#include "core/errors.h"
#include "core/json.h"

namespace morvanta {
namespace {

using namespace std::chrono;

struct CatalogTest : test::ControlPlaneTest {
  // A refused event is still stored: the log keeps it and only the projector turns it away, which
  // is why one stored event and one refusal are expected together.
  void refused(const std::string& type, Json payload) {
    ReceiveOutcome out = send(type, std::move(payload));
    EXPECT_EQ(out.stored, 1);
    EXPECT_EQ(out.refusals.size(), 1u) << type;
  }
};

// The hour lets a test show that the time of day does not change which date applies.
sys_time<microseconds> on(year_month_day d, hours h = hours(0)) { return sys_days{d} + h; }

// --- Services and tariffs ---

TEST_F(CatalogTest, ServiceUpsertReplacesEveryColumn) {
  // The number 1 counts as true for a flag, just as true itself does.
  send("catalog.service_upserted", {{"service_id", "S-1"}, {"code", "CON"}, {"name", "Consultation"},
                                    {"department", "GOPD"}, {"module", "consultation"}, {"pay_before_service", 1},
                                    {"active", false}});
  EXPECT_EQ(*cp.service("S-1"), (CatalogService{"S-1", "CON", "Consultation", "GOPD", "consultation", true, false,
                                                "2026-03-04T05:06:07.080Z"}));
  EXPECT_TRUE(cp.services().empty());  // retired, yet still found by id

  // Left out: department and module cleared, the flags back to their defaults.
  send("catalog.service_upserted", {{"name", "Consultation"}, {"pay_before_service", "1"}}, "S-1");
  // The text "1" is neither a number nor a boolean, so pay_before_service falls back to false;
  // active is absent and falls back to true. The id comes from the event's aggregate id, as the
  // payload has no service_id.
  EXPECT_EQ(*cp.service("S-1"), (CatalogService{"S-1", "", "Consultation", std::nullopt, std::nullopt, false, true,
                                                "2026-03-04T05:06:07.080Z"}));
  send("catalog.service_upserted", {{"name", "antenatal"}, {"pay_before_service", 0}}, "S-2");
  send("catalog.service_upserted", {{"name", "X-ray"}}, "S-3");
  // Names sort by byte, so capitals come before small letters and "X-ray" stands ahead of
  // "antenatal".
  EXPECT_EQ(names(cp.services(), [](auto& s) { return s.name; }), "Consultation,X-ray,antenatal");
  EXPECT_EQ(cp.service("S-9"), std::nullopt);
}

TEST_F(CatalogTest, SchedulesDefaultToSelfPayAndSortByName) {
  send("catalog.tariff_schedule_upserted", {{"name", "NHIA"}, {"kind", "nhia"}}, "T-2");
  send("catalog.tariff_schedule_upserted", {{"name", "Cash"}}, "T-1");
  EXPECT_EQ(cp.tariffSchedule("T-1")->kind, "self_pay");
  // NHIA was sent first, so Cash leading the list shows that arrival does not decide the order.
  EXPECT_EQ(names(cp.tariffSchedules(), [](auto& s) { return s.scheduleId; }), "T-1,T-2");
  EXPECT_EQ(cp.tariffSchedule("T-3"), std::nullopt);
}

TEST_F(CatalogTest, TariffInForceIsTheLatestOnOrBeforeTheDay) {
  // Neither the service nor the schedule has arrived: the prices are kept all the same.
  send("catalog.tariff_published",
       {{"schedule_id", "T-1"}, {"service_id", "S-1"}, {"price_kobo", 150000}, {"effective_from", "2026-06-01"}});
  // Sent after the June price though it starts earlier, so the lookup has to go by effective_from
  // and not by arrival.
  send("catalog.tariff_published",
       {{"schedule_id", "T-1"}, {"service_id", "S-1"}, {"price_kobo", 100000}, {"effective_from", "2026-01-01"}});
  send("catalog.tariff_published",
       {{"schedule_id", "T-2"}, {"service_id", "S-1"}, {"price_kobo", 0}, {"effective_from", "2025-01-01"}});

  // The starting day itself counts: 31 May at 23:00 still costs 100000 and 1 June at midnight
  // costs 150000. Before the first start there is no price, and the latest price runs on with no
  // end, hence 150000 in 2030.
  const struct {
    sys_time<microseconds> day;
    std::optional<std::int64_t> price;
  } cases[] = {
      {on(2025y / December / 31, hours(23)), std::nullopt},
      {on(2026y / January / 1), 100000},
      {on(2026y / May / 31, hours(23)), 100000},
      {on(2026y / June / 1), 150000},
      {on(2030y / March / 3), 150000},
  };
  for (const auto& c : cases) EXPECT_EQ(cp.priceFor("S-1", "T-1", c.day), c.price) << ControlPlane::isoDate(c.day);
  EXPECT_EQ(*cp.tariffFor("S-1", "T-1", on(2026y / June / 2)),
            (Tariff{"T-1", "S-1", 150000, "2026-06-01", "2026-03-04T05:06:07.080Z"}));
  EXPECT_EQ(cp.priceFor("S-1", "T-2", on(2026y / June / 2)), 0);  // a price of nothing is still a price
  EXPECT_EQ(cp.priceFor("S-1", "T-3", on(2026y / June / 2)), std::nullopt);
  EXPECT_EQ(cp.priceFor("S-2", "T-1", on(2026y / June / 2)), std::nullopt);
}

// Signed events carry no fractions (canonical JSON refuses doubles), so the
// truncation of amounts and counts is the reader's, tested with the readers.
TEST_F(CatalogTest, TariffPublicationReadsItsMembers) {
  // A null date leaves the key out altogether, which is how the absent case below is made.
  auto price = [&](Json from, Json kobo) {
    Json p = {{"schedule_id", "T-1"}, {"service_id", "S-1"}, {"price_kobo", kobo}};
    if (!from.is_null()) p["effective_from"] = from;
    send("catalog.tariff_published", p);
  };
  // Only the date part is kept, so this is stored under 2026-07-01.
  price("2026-07-01T10:00:00.000Z", 1);
  price("2026-7-1", 2);             // too short: the event's own date
  price(20260701, 3);               // not a text: the event's own date
  price(nullptr, 2500);             // absent: the event's own date
  price("2026-08-01", 150000);
  price("2026-08-01", 140000);      // the same day again replaces its price
  // Six publications leave three rows, because schedule, service and starting day together
  // identify a price. Prices 2, 3 and 2500 all fell back to the event's date, 2026-03-04, and
  // replaced one another until 2500 remained.
  EXPECT_EQ(dump("tariffs"),
            "T-1|S-1|1|2026-07-01|2026-03-04T05:06:07.080Z|\n"
            "T-1|S-1|2500|2026-03-04|2026-03-04T05:06:07.080Z|\n"
            "T-1|S-1|140000|2026-08-01|2026-03-04T05:06:07.080Z|\n");

  // No default exists for these members: a missing schedule, service or price refuses the event,
  // and so does a price sent as text. A made-up price of zero would otherwise be charged as a real
  // one.
  for (Json bad : {parseJson(R"({"service_id":"S-1","price_kobo":1})"),
                   parseJson(R"({"schedule_id":"T-1","price_kobo":1})"),
                   parseJson(R"({"schedule_id":"T-1","service_id":"S-1"})"),
                   parseJson(R"({"schedule_id":"T-1","service_id":"S-1","price_kobo":"100"})")}) {
    refused("catalog.tariff_published", bad);
  }
  EXPECT_EQ(device.scalar("SELECT COUNT(*) FROM tariffs"), 3);
}

// --- Drugs, stores and suppliers ---

TEST_F(CatalogTest, DrugUpsertReadsEachKey) {
  send("catalog.drug_upserted", {{"drug_id", "D-1"}, {"service_id", "S-7"}, {"generic_name", "Paracetamol"},
                                 {"brand_name", "Pain-Away 2"}, {"strength", "500 mg"}, {"form", "tablet"},
                                 {"route", "oral"}, {"unit", "tab"}, {"pack_size", 12}, {"controlled", 1},
                                 {"allergy_class", "analgesic"}, {"default_dose", "1g"}, {"reorder_level", 100}});
  // The search text joins generic name, strength, form and brand in that order, in small letters
  // and with punctuation turned into spaces: "Pain-Away 2" becomes "pain away 2".
  EXPECT_EQ(*cp.drug("D-1"),
            (CatalogDrug{"D-1", "S-7", "Paracetamol", "Pain-Away 2", "500 mg", "tablet", "oral", "tab", 12, true,
                         "analgesic", "1g", 100, true, "paracetamol 500 mg tablet pain away 2",
                         "2026-03-04T05:06:07.080Z"}));

  // No form: stored as "other" but left out of the search text.
  send("catalog.drug_upserted", {{"generic_name", "Gauze"}, {"brand_name", "Soft"}, {"active", "false"}}, "D-2");
  // The text "false" is not a boolean, so the drug stays active. The unit defaults to "unit" and
  // the reorder level to 0, while a pack size left out stays empty.
  EXPECT_EQ(*cp.drug("D-2"), (CatalogDrug{"D-2", "", "Gauze", "Soft", std::nullopt, "other", std::nullopt, "unit",
                                          std::nullopt, false, std::nullopt, std::nullopt, 0, true, "gauze soft",
                                          "2026-03-04T05:06:07.080Z"}));
  // Null for a count reads as absent and is accepted, and the number 0 does switch the flag off.
  send("catalog.drug_upserted", {{"generic_name", "Gauze"}, {"pack_size", nullptr}, {"active", 0}}, "D-2");
  EXPECT_FALSE(cp.drug("D-2")->active);
  EXPECT_EQ(cp.drug("D-2")->packSize, std::nullopt);

  // Counts are stricter than flags: a text or a list here refuses the whole event instead of
  // taking the default.
  refused("catalog.drug_upserted", {{"generic_name", "X"}, {"pack_size", "10"}});
  refused("catalog.drug_upserted", {{"generic_name", "X"}, {"reorder_level", {1}}});
  EXPECT_EQ(device.scalar("SELECT COUNT(*) FROM drugs"), 2);
}

TEST(CatalogDrugLabel, Forms) {
  auto drug = [](std::string generic, std::optional<std::string> strength, std::string form) {
    CatalogDrug d;
    d.genericName = std::move(generic);
    d.strength = std::move(strength);
    d.form = std::move(form);
    return d;
  };
  // The known forms get a bare "s", whatever their spelling, so "suppository" gives
  // "suppositorys". "consumable" and "other" are left out, and a form not known exactly as
  // written, such as "Tablet" or "bottle", is shown unchanged. Blank parts are skipped and the
  // rest joined by one space.
  const struct {
    CatalogDrug drug;
    std::string label;
  } cases[] = {
      {drug("Paracetamol", "500 mg", "tablet"), "Paracetamol 500 mg tablets"},
      {drug("Amoxicillin", "250 mg", "capsule"), "Amoxicillin 250 mg capsules"},
      {drug("ORS", std::nullopt, "sachet"), "ORS sachets"},
      {drug("Glycerin", std::nullopt, "suppository"), "Glycerin suppositorys"},
      {drug("Clotrimazole", std::nullopt, "pessary"), "Clotrimazole pessarys"},
      {drug("Gauze", "10 cm", "consumable"), "Gauze 10 cm"},
      {drug("Gauze", std::nullopt, "other"), "Gauze"},
      {drug("Paracetamol", "500 mg", "Tablet"), "Paracetamol 500 mg Tablet"},
      {drug("Syrup", "5 ml", "bottle"), "Syrup 5 ml bottle"},
      {drug("   ", std::nullopt, "tablet"), "tablets"},
      {drug("", " ", "other"), ""},
      {drug(" Iron", " 200 mg ", "tablet"), " Iron  200 mg  tablets"},  // kept parts are not trimmed
  };
  for (const auto& c : cases) EXPECT_EQ(ControlPlane::drugLabel(c.drug), c.label) << c.drug.genericName;
}

TEST_F(CatalogTest, DrugSearchMatchesEveryTokenAnywhere) {
  send("catalog.drug_upserted", {{"generic_name", "Paracetamol"}, {"strength", "500 mg"}, {"form", "tablet"},
                                 {"brand_name", "Pain-Away 2"}}, "D-P500");
  send("catalog.drug_upserted", {{"generic_name", "Paracetamol"}, {"strength", "125 mg/5 ml"}, {"form", "syrup"}},
       "D-P125");
  // The accented letter splits the word, so the search text reads "parac tamol 1 g". That is why
  // "cetam" below does not find this drug.
  send("catalog.drug_upserted", {{"generic_name", "Paracétamol"}, {"strength", "1 g"}}, "D-ACC");
  send("catalog.drug_upserted", {{"generic_name", "Paracetamol"}, {"strength", "500 mg"}, {"active", false}},
       "D-OFF");
  send("catalog.drug_upserted", {{"generic_name", "Metronidazole"}, {"strength", "500 mg"}}, "D-M");
  send("catalog.drug_upserted", {{"generic_name", "Paracetamol"}}, "D-PNONE");  // no strength sorts first

  auto ids = [&](const std::string& q) { return names(cp.searchDrugs(q), [](auto& d) { return d.drugId; }); };
  // Every token has to match: the 125 mg syrup has "para" but no "500", and D-OFF has both but is
  // inactive.
  EXPECT_EQ(ids("para 500"), "D-P500");
  EXPECT_EQ(ids("500"), "D-M,D-P500");
  EXPECT_EQ(ids("cetam"), "D-PNONE,D-P125,D-P500");  // from the middle of a word
  // Case, punctuation and the order of the words make no difference.
  EXPECT_EQ(ids("AWAY, pain!"), "D-P500");
  // "parac" and "tamol" on both sides: the accented name is found, and so is the plain one.
  EXPECT_EQ(ids("Paracétamol"), "D-PNONE,D-P125,D-P500,D-ACC");
  EXPECT_EQ(ids("nothing"), "");
  // The percent sign is dropped with other punctuation before matching, so it cannot act as a
  // wildcard; the query is simply "para".
  EXPECT_EQ(ids("para%"), "D-PNONE,D-P125,D-P500,D-ACC");

  // The same rows, in the same order, as the plain LIKE filter over the table.
  for (const std::string q : {"para 500", "500", "cetam", "Paracétamol", "g", "mg 5", "zz"}) {
    std::string where = "active = 1";
    std::vector<std::string> patterns;
    // Walks the tokens between spaces. For "para 500" the first pass takes positions 0 to 4, the
    // next starts at 5, finds no further space and takes "500" up to the size, 8; then 9 ends the
    // loop.
    for (std::size_t at = 0, end; at < normaliseSearch(q).size(); at = end + 1) {
      std::string n = normaliseSearch(q);
      end = std::min(n.find(' ', at), n.size());
      patterns.push_back("%" + n.substr(at, end - at) + "%");
      where += " AND search LIKE ?";
    }
    // The sorting and the limit are part of the comparison: ids are joined in row order, so the
    // right drugs in another order would fail too.
    Statement s = device.db->prepare("SELECT drug_id FROM drugs WHERE " + where +
                                     " ORDER BY generic_name, strength LIMIT 20");
    // SQLite numbers its parameters from 1.
    for (std::size_t i = 0; i < patterns.size(); ++i) s.bind(static_cast<int>(i + 1), patterns[i]);
    std::string expected;
    while (s.step()) expected += (expected.empty() ? "" : ",") + s.text(0);
    EXPECT_EQ(ids(q), expected) << q;
  }

  // No tokens: the first 20 active drugs in list order.
  for (int i = 0; i < 20; ++i) send("catalog.drug_upserted", {{"generic_name", "Zinc"}}, "Z-" + std::to_string(i));
  // Each of these has nothing left after normalising, so no filter remains beyond the active flag.
  for (const char* q : {"", "%", "_%_ -- %%"}) {
    auto found = cp.searchDrugs(q);
    ASSERT_EQ(found.size(), 20u) << q;
    EXPECT_EQ(found.front().drugId, "D-M");
    // Four drugs stand before it: metronidazole and the three plain paracetamols. The accented
    // letter starts with a byte above any plain letter, which puts it after them. The 15 remaining
    // places go to zinc.
    EXPECT_EQ(found[4].drugId, "D-ACC");  // "Paracé..." after "Paracetamol" in byte order
    EXPECT_EQ(found.back().genericName, "Zinc");
  }
  // The full list has no limit of 20: five active drugs from above and 20 of zinc make 25, and
  // asking for inactive ones as well adds D-OFF.
  EXPECT_EQ(cp.drugs().size(), 25u);
  EXPECT_EQ(cp.drugs(false).size(), 26u);
  EXPECT_FALSE(cp.drug("D-OFF")->active);
}

TEST_F(CatalogTest, StoresAndSuppliers) {
  send("catalog.store_upserted", {{"name", "Main store"}, {"kind", "main"}}, "ST-1");
  send("catalog.store_upserted", {{"facility_id", "FAC-2"}, {"name", "Dispensary"}, {"active", 0}}, "ST-2");
  // With no facility_id the store still belongs to FAC-1 and not to an empty facility; ST-2, which
  // names its own, keeps FAC-2 and gets the default kind "other".
  EXPECT_EQ(*cp.store("ST-1"), (Store{"ST-1", "FAC-1", "Main store", "main", true, "2026-03-04T05:06:07.080Z"}));
  EXPECT_EQ(*cp.store("ST-2"), (Store{"ST-2", "FAC-2", "Dispensary", "other", false, "2026-03-04T05:06:07.080Z"}));
  EXPECT_EQ(names(cp.stores(), [](auto& s) { return s.storeId; }), "ST-1");

  send("catalog.supplier_upserted", {{"supplier_id", "SU-1"}, {"name", "emzor"}, {"phone", 803},
                                     {"email", "a@b.ng"}, {"address", "Ikeja"}});
  send("catalog.supplier_upserted", {{"name", "Fidson"}}, "SU-2");
  // A number sent as the phone is kept as its text.
  EXPECT_EQ(cp.supplier("SU-1")->phone, "803");
  EXPECT_EQ(names(cp.suppliers(), [](auto& s) { return s.name; }), "Fidson,emzor");
  // Only name and active are sent, so the phone, email and address stored before are cleared. The
  // supplier leaves the list but can still be looked up by id.
  send("catalog.supplier_upserted", {{"name", "Emzor"}, {"active", false}}, "SU-1");
  EXPECT_EQ(*cp.supplier("SU-1"), (Supplier{"SU-1", "Emzor", std::nullopt, std::nullopt, std::nullopt, false,
                                            "2026-03-04T05:06:07.080Z"}));
  EXPECT_EQ(names(cp.suppliers(), [](auto& s) { return s.name; }), "Fidson");
  EXPECT_EQ(cp.store("ST-9"), std::nullopt);
  EXPECT_EQ(cp.supplier("SU-9"), std::nullopt);
}

// --- Laboratory tests, imaging studies and outside providers ---

TEST_F(CatalogTest, LabTestUpsertReadsEachKey) {
  send("catalog.lab_test_upserted",
       {{"test_id", "L-1"}, {"service_id", "S-FBC"}, {"code", "FBC"}, {"name", "Full Blood Count"},
        {"department", "haematology"}, {"specimen", "blood"}, {"container", "EDTA"}, {"turnaround_hours", 36},
        {"components", parseJson(R"([1, {"component_id": "hb", "name": "Haemoglobin"}])")}, {"reviewed", true}},
       "L-1", "2026-05-01T00:00:00.000Z");
  CatalogLabTest t = *cp.labTest("L-1");
  // The components are stored as the text of the whole list, the stray 1 included.
  EXPECT_EQ(t, (CatalogLabTest{"L-1", "S-FBC", "FBC", "Full Blood Count", "haematology", "blood", "EDTA", 36,
                               R"([1,{"component_id":"hb","name":"Haemoglobin"}])", true, true,
                               "fbc full blood count", "2026-05-01T00:00:00.000Z"}));
  auto components = ControlPlane::componentsOf(t);
  // Reading them back skips entries that are not objects, so of the two stored only the
  // haemoglobin one comes out.
  ASSERT_EQ(components.size(), 1u);
  EXPECT_EQ(components[0].componentId, "hb");
  EXPECT_EQ(cp.labTestByService("S-FBC")->testId, "L-1");

  // An older event still overwrites; what it leaves out goes back to its default.
  send("catalog.lab_test_upserted", {{"active", "false"}}, "L-1", "2026-04-01T00:00:00.000Z");
  EXPECT_EQ(*cp.labTest("L-1"), (CatalogLabTest{"L-1", std::nullopt, "", "", "other", "other", std::nullopt,
                                                std::nullopt, "[]", false, true, "", "2026-04-01T00:00:00.000Z"}));
  // The overwritten row no longer names a service, so the lookup by service must stop finding it.
  EXPECT_EQ(cp.labTestByService("S-FBC"), std::nullopt);

  // Anything other than a list is stored as "[]". That includes the text "[1]", which is not
  // parsed to see whether it holds a list.
  for (Json components : {parseJson(R"({"a":1})"), Json("[1]"), Json(nullptr)}) {
    send("catalog.lab_test_upserted", {{"components", components}, {"active", 0}}, "L-2");
    EXPECT_EQ(cp.labTest("L-2")->components, "[]") << components.dump();
    EXPECT_TRUE(ControlPlane::componentsOf(*cp.labTest("L-2")).empty());
  }
  EXPECT_FALSE(cp.labTest("L-2")->active);  // still found by id

  refused("catalog.lab_test_upserted", {{"turnaround_hours", "36"}});
  EXPECT_EQ(cp.labTest("AGG-1"), std::nullopt);
}

// Rows are built by hand here, since the projector stores "[]" for whatever is not a list. Text
// that cannot be parsed throws a FormatError, valid JSON that is not a list gives no components,
// and a member of the wrong type throws a TypeError.
TEST(CatalogComponents, BrokenOrOddText) {
  CatalogLabTest t;
  t.components = "[{";
  EXPECT_THROW(ControlPlane::componentsOf(t), FormatError);
  t.components = R"({"component_id":"hb"})";
  EXPECT_TRUE(ControlPlane::componentsOf(t).empty());
  t.components = R"([{"name": 5}])";
  EXPECT_THROW(ControlPlane::componentsOf(t), TypeError);
}

TEST_F(CatalogTest, ImagingStudies) {
  send("catalog.imaging_study_upserted", {{"service_id", "S-CXR"}, {"code", "CXR"}, {"name", "Chest X-ray"},
                                          {"modality", "xray"}, {"body_part", "Chest (PA)"}, {"outsourced", true},
                                          {"turnaround_hours", 2}, {"preparation", "none"}},
       "I-1");
  send("catalog.imaging_study_upserted", {{"code", "USS"}, {"name", "Abdominal scan"}, {"active", false}}, "I-2");
  // The search text takes code, name and body part, with the hyphen and the brackets turned into
  // spaces; the modality is not in it.
  EXPECT_EQ(*cp.imagingStudy("I-1"),
            (CatalogImagingStudy{"I-1", "S-CXR", "CXR", "Chest X-ray", "xray", "Chest (PA)", "none", true, 2, true,
                                 "cxr chest x ray chest pa", "2026-03-04T05:06:07.080Z"}));
  EXPECT_EQ(*cp.imagingStudy("I-2"),
            (CatalogImagingStudy{"I-2", std::nullopt, "USS", "Abdominal scan", "other", std::nullopt, std::nullopt,
                                 false, std::nullopt, false, "uss abdominal scan", "2026-03-04T05:06:07.080Z"}));
  EXPECT_EQ(cp.imagingStudyByService("S-CXR")->studyId, "I-1");
  EXPECT_EQ(cp.imagingStudyByService("S-USS"), std::nullopt);
  // A boolean is no number for a count, though a flag does accept the number 1 as true.
  refused("catalog.imaging_study_upserted", {{"turnaround_hours", true}});
}

// A provider is found by comparing the kind with whole entries of its services list, capitals
// included, so "Lab" and "lab" are different kinds. X-4 offers "lab" but is inactive and so is not
// listed.
TEST_F(CatalogTest, OutsideProvidersMatchTheKindExactly) {
  send("catalog.external_provider_upserted", {{"name", "Synlab"}, {"services", {"lab", "imaging"}}}, "X-1");
  send("catalog.external_provider_upserted", {{"name", "Afriglobal"}, {"services", {"imaging"}}, {"phone", 1}},
       "X-2");
  send("catalog.external_provider_upserted", {{"name", "Capital"}, {"services", {"Lab"}}}, "X-3");
  send("catalog.external_provider_upserted", {{"name", "Atlas"}, {"services", {"lab"}}, {"active", false}}, "X-4");
  send("catalog.external_provider_upserted", {{"name", "Bare"}, {"services", "lab"}}, "X-5");

  auto ids = [&](const char* kind) { return names(cp.externalProviders(kind), [](auto& p) { return p.providerId; }); };
  EXPECT_EQ(ids("lab"), "X-1");
  EXPECT_EQ(ids("imaging"), "X-2,X-1");
  EXPECT_EQ(ids("Lab"), "X-3");
  EXPECT_EQ(ids("pharmacy"), "");
  EXPECT_EQ(*cp.externalProvider("X-4"), (ExternalProvider{"X-4", "Atlas", R"(["lab"])", std::nullopt, std::nullopt,
                                                           std::nullopt, false, "2026-03-04T05:06:07.080Z"}));
  // The services came as plain text and not as a list, so none are stored and "lab" does not find
  // this provider.
  EXPECT_EQ(cp.externalProvider("X-5")->services, "[]");
  EXPECT_EQ(cp.externalProvider("X-2")->phone, "1");
  EXPECT_EQ(cp.externalProvider("X-9"), std::nullopt);
}

// --- Rebuild ---

TEST_F(CatalogTest, RebuildGivesTheSameCatalogues) {
  // Starting at 10 keeps the minute at two digits without padding. The twelve events below use 10
  // to 21; past 59 the times would no longer be valid.
  int minute = 10;
  auto at = [&] { return "2026-03-04T06:" + std::to_string(minute++) + ":00.000Z"; };
  send("catalog.service_upserted", {{"name", "Consultation"}, {"department", "GOPD"}}, "S-1", at());
  // The repeats make order matter. This one drops the department, the second tariff moves the
  // price from 5 to 7 and the second supplier event clears the phone. Replayed the wrong way
  // round, the old values would come back.
  send("catalog.service_upserted", {{"name", "Consultation"}}, "S-1", at());
  send("catalog.tariff_schedule_upserted", {{"name", "Cash"}}, "T-1", at());
  send("catalog.tariff_published", {{"schedule_id", "T-1"}, {"service_id", "S-1"}, {"price_kobo", 5}}, "t", at());
  send("catalog.tariff_published", {{"schedule_id", "T-1"}, {"service_id", "S-1"}, {"price_kobo", 7}}, "t", at());
  send("catalog.drug_upserted", {{"generic_name", "Paracetamol"}, {"strength", "500 mg"}}, "D-1", at());
  send("catalog.store_upserted", {{"name", "Main"}}, "ST-1", at());
  send("catalog.supplier_upserted", {{"name", "Emzor"}, {"phone", "080"}}, "SU-1", at());
  send("catalog.supplier_upserted", {{"name", "Emzor"}}, "SU-1", at());
  send("catalog.lab_test_upserted", {{"code", "FBC"}, {"components", parseJson(R"([{"name":"Hb"}])")}}, "L-1", at());
  send("catalog.imaging_study_upserted", {{"code", "CXR"}}, "I-1", at());
  send("catalog.external_provider_upserted", {{"name", "Synlab"}, {"services", {"lab"}}}, "X-1", at());

  const std::vector<std::string> tables = {"services", "tariff_schedules", "tariffs", "drugs", "stores",
                                           "suppliers", "lab_tests", "external_providers", "imaging_studies"};
  std::map<std::string, std::string> before;
  for (const auto& t : tables) {
    before[t] = dump(t);
    // Without this, a table that was never filled would match itself after the rebuild and prove
    // nothing.
    EXPECT_NE(before[t], "") << t;
  }
  // Changing the recorded version makes the control plane's tables count as out of date, so the
  // rebuild has work to do; the 1 expected next is that single projector.
  device.db->exec("UPDATE projection_cursors SET version = 9 WHERE projector = 'control_plane'");
  EXPECT_EQ(device.runner->rebuild(), 1);
  for (const auto& t : tables) EXPECT_EQ(dump(t), before[t]) << t;
}

}  // namespace
}  // namespace morvanta
