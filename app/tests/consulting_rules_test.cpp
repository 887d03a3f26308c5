/*
 * Checks the functions that turn consulting records into display text, read stored JSON and edit
 * lists of diagnoses, with values built in place and no widgets. Many tests run a table of inputs
 * and expected results through one function and print the input on failure, so a new case is
 * usually one more row. Malformed input appears beside good input because these functions are
 * expected to return something empty or plain when the stored text cannot be used.
 */
#include <gtest/gtest.h>

#include "features/consulting/consulting_rules.h"

namespace morvanta {
namespace {

// Sets just the two fields that the summaries read here. The detail is the raw JSON text, so
// broken text can be passed in as well.
ClinicalOrder order(const std::string& kind, const std::string& detail) {
  ClinicalOrder o;
  o.kind = kind;
  o.detail = detail;
  return o;
}

TEST(ConsultingRules, CouncilNumberSuffix) {
  // Prefix, case, punctuation and blanks are dropped and the number is put into one form. "MDCN/"
  // has no number left, so it gives no bracket at all. The suffix starts with its own space, so it
  // can follow a name directly.
  const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
      {"MDCN/12345", " (MDCN 12345)"}, {"mdcn: 12345", " (MDCN 12345)"}, {"12345", " (MDCN 12345)"},
      {" MDCN - 777 ", " (MDCN 777)"}, {"", ""},                         {"MDCN/", ""},
      {std::nullopt, ""},
  };
  for (const auto& [number, suffix] : cases) EXPECT_EQ(mdcnSuffix(number), suffix) << number.value_or("(none)");
}

TEST(ConsultingRules, ReadingsShowInTheirDisplayUnits) {
  EXPECT_EQ(temperatureText(372), "37.2");
  // A whole degree keeps its decimal: 370 tenths reads "37.0", not "37".
  EXPECT_EQ(temperatureText(370), "37.0");
  EXPECT_EQ(weightText(70500), "70.5");
  EXPECT_EQ(weightText(70460), "70.5");  // to the nearest tenth of a kilogram
  // 3049 g is 3.049 kg, just under the halfway point of 3.05, so it rounds down.
  EXPECT_EQ(weightText(3049), "3.0");
  EXPECT_EQ(heightText(1755), "176");    // the half centimetre rounds up
  EXPECT_EQ(heightText(1754), "175");
  // A reading that was not taken gives empty text, not a zero.
  EXPECT_EQ(temperatureText(std::nullopt), "");

  Vital v;
  v.systolic = 120;
  EXPECT_EQ(bpText(v), "");  // only with both readings
  v.diastolic = 80;
  EXPECT_EQ(bpText(v), "120/80");

  v.source = "triage";
  v.category = "urgent";
  EXPECT_EQ(vitalSourceText(v), "Triage (urgent)");
  // Without a category the brackets go too, so no "Triage ()" is left over.
  v.category.clear();
  EXPECT_EQ(vitalSourceText(v), "Triage");
  v.source = "consultation";
  EXPECT_EQ(vitalSourceText(v), "Consultation");
}

TEST(ConsultingRules, LatestReadingsKeepTheNewestFive) {
  std::vector<Vital> seven(7);
  // The ids run from E0, the oldest, to E6, the newest. Keeping five drops E0 and E1 and leaves
  // the rest in their order.
  for (int i = 0; i < 7; ++i) seven[i].eventId = "E" + std::to_string(i);
  const std::vector<Vital> five = latestReadings(seven);
  ASSERT_EQ(five.size(), 5U);
  EXPECT_EQ(five.front().eventId, "E2");
  EXPECT_EQ(five.back().eventId, "E6");
  EXPECT_EQ(latestReadings(std::vector<Vital>(3)).size(), 3U);
}

TEST(ConsultingRules, OrderSummariesByKind) {
  // Parts that are missing or empty are skipped together with their separator, as with the
  // follow-up whose reason is blank. "dressing" is not a kind with a layout of its own, so its
  // fields are listed by key. An array or text that is not JSON then comes out as "{}".
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"prescription",
       R"({"drug":"Amoxicillin","dose":"500 mg","frequency":"tds","duration_days":5,"quantity":10})",
       "Amoxicillin \u00B7 500 mg \u00B7 tds \u00B7 5 days \u00B7 qty 10"},
      {"prescription", R"({"drug":"Zinc","route":"oral"})", "Zinc \u00B7 oral"},
      {"lab", R"({"notes":"Fasting"})", "Fasting"},
      {"imaging", "", ""},
      {"referral", R"({"to":"LUTH","reason":"Surgery"})", "To LUTH: Surgery"},
      {"follow_up", R"({"on":"2026-04-01","reason":""})", "On 2026-04-01"},
      {"follow_up", R"({"on":"2026-04-01","reason":"BP"})", "On 2026-04-01: BP"},
      {"admission", R"({"reason":"Sepsis"})", "Sepsis"},
      {"admission", R"({"ward":"Ward 3","reason":"Sepsis"})", "Ward 3 \u00B7 Sepsis"},
      {"nursing", R"({"instruction":"Tepid sponge"})", "Tepid sponge"},
      {"dressing", R"({"site":"left leg","days":3})", "{site: left leg, days: 3}"},
      {"dressing", "[1,2]", "{}"},
      {"dressing", "not json", "{}"},
  };
  for (const auto& [kind, detail, summary] : cases) EXPECT_EQ(orderSummary(order(kind, detail)), summary) << detail;
  EXPECT_EQ(orderKindLabel("dressing"), "dressing");
  EXPECT_EQ(orderKindLabel("follow_up"), "Follow-up appointment");
  EXPECT_TRUE(hasAllergyOverride(order("prescription", R"({"drug":"x","allergy_override":{"reason":"r"}})")));
  // A detail that is a JSON array has no fields to look in, and the answer is simply no.
  EXPECT_FALSE(hasAllergyOverride(order("prescription", "[]")));
}

TEST(ConsultingRules, WhatADepartmentWouldStillTakeBack) {
  // In these rows an order can be taken back until the department has acted on it: a lab test
  // until the specimen is collected, imaging until it is performed, a prescription until part of
  // it is given. An admission cannot be taken back in any of the three states listed.
  const std::vector<std::tuple<std::string, std::string, std::string, bool>> cases = {
      {"lab", "requested", "Waiting for a specimen", true},
      {"lab", "recollect", "Needs a new specimen", true},
      {"lab", "collected", "Specimen collected", false},
      {"lab", "released", "Released", false},
      {"imaging", "requested", "To be booked or done", true},
      {"imaging", "scheduled", "Booked", true},
      {"imaging", "performed", "Done, to be reported", false},
      {"prescription", "issued", "To price", true},
      {"prescription", "priced", "Priced", true},
      {"prescription", "partly_dispensed", "Part given", false},
      {"prescription", "dispensed", "Given", false},
      {"admission", "open", "Admitted", false},
      {"admission", "discharged", "Discharged", false},
      {"admission", "cleared", "Cleared", false},
  };
  for (const auto& [kind, status, label, cancellable] : cases) {
    const OrderProgress p = orderProgress(kind, "FBC", status);
    EXPECT_EQ(p.label, label) << kind << " " << status;
    EXPECT_EQ(p.cancellable, cancellable) << kind << " " << status;
  }
  // The department's name of what was ordered leads the summary.
  const OrderProgress lab = orderProgress("lab", "Full blood count", "released");
  // The progress is passed by pointer and may be null. With it the department's name comes first;
  // without it, and with no detail, the summary is empty.
  EXPECT_EQ(orderSummary(order("lab", R"({"notes":"Fasting"})"), &lab), "Full blood count \u00B7 Fasting");
  EXPECT_EQ(orderSummary(order("lab", ""), nullptr), "");
}

TEST(ConsultingRules, SummaryTagTexts) {
  PatientAllergy a;
  a.substance = "Penicillin";
  a.severity = "severe";
  EXPECT_EQ(allergyTagText(a), "Penicillin (severe)");
  a.reaction = "rash";
  EXPECT_EQ(allergyTagText(a), "Penicillin (severe, rash)");
  PatientMedication m;
  m.medication = "Metformin";
  EXPECT_EQ(medicationTagText(m), "Metformin");
  m.frequency = "twice daily";
  EXPECT_EQ(medicationTagText(m), "Metformin twice daily");
  // The dose is set last but shown before the frequency, so the order of the parts is fixed by the
  // function.
  m.dose = "500 mg";
  EXPECT_EQ(medicationTagText(m), "Metformin 500 mg twice daily");
}

TEST(ConsultingRules, StoredListsReadLeniently) {
  EXPECT_TRUE(diagnosesFromText("").empty());
  EXPECT_TRUE(diagnosesFromText("{\"icd10_code\":\"B54\"}").empty());
  EXPECT_TRUE(diagnosesFromText("[not json").empty());
  // The stray 7 is skipped and the entries around it survive. The I10 entry has no "primary" field
  // and reads as not primary.
  const std::vector<Diagnosis> d =
      diagnosesFromText(R"([{"icd10_code":"B54","term":"Malaria","primary":true},7,{"icd10_code":"I10","term":"HT"}])");
  ASSERT_EQ(d.size(), 2U);
  EXPECT_EQ(diagnosisTagText(d[0]), "B54 Malaria (primary)");
  EXPECT_EQ(diagnosisTagText(d[1]), "I10 HT");

  // Here a number in the list is kept as text, unlike the diagnosis list, where it is dropped.
  EXPECT_EQ(synonymsOf(R"(["malaria","fever",3])"), (std::vector<std::string>{"malaria", "fever", "3"}));
  EXPECT_TRUE(synonymsOf("").empty());
  EXPECT_TRUE(synonymsOf(R"({"a":1})").empty());
  EXPECT_TRUE(synonymsOf("malaria").empty());
}

TEST(ConsultingRules, ChosenDiagnosesKeepExactlyOnePrimary) {
  const Icd10Code malaria{"B54", "Unspecified malaria", "", {}, true, ""};
  const Icd10Code ht{"I10", "Essential (primary) hypertension", "", {}, true, ""};
  const Icd10Code uri{"J06.9", "URTI", "", {}, true, ""};
  // Each of these functions returns a new list, so the result has to be assigned back to take
  // effect.
  std::vector<Diagnosis> list = withDiagnosis({}, malaria);
  ASSERT_EQ(list.size(), 1U);
  EXPECT_TRUE(list[0].primary);  // the first one added
  list = withDiagnosis(withDiagnosis(list, ht), uri);
  EXPECT_TRUE(list[0].primary);
  EXPECT_FALSE(list[1].primary);
  EXPECT_EQ(withDiagnosis(list, ht), list);  // a code already chosen changes nothing

  list = withPrimary(list, "I10");
  EXPECT_FALSE(list[0].primary);
  EXPECT_TRUE(list[1].primary);
  EXPECT_EQ(withPrimary(list, "I10"), list);  // clicking the primary again keeps it

  list = withoutDiagnosis(list, "I10");  // the primary goes: the first remaining takes it
  ASSERT_EQ(list.size(), 2U);
  EXPECT_EQ(list[0].code, "B54");
  EXPECT_TRUE(list[0].primary);
  EXPECT_FALSE(list[1].primary);
  // Removing B54 leaves J06.9 as the sole diagnosis, and removing that one gives an empty list
  // with no primary to pass on.
  list = withoutDiagnosis(withoutDiagnosis(list, "B54"), "J06.9");
  EXPECT_TRUE(list.empty());
}

TEST(ConsultingRules, AmendmentStartsFromTheCurrentVersion) {
  NoteWithHistory n;
  n.note.presentingComplaint = "Fever";
  n.note.plan = "Paracetamol";
  n.note.freeText = "first";
  // This id decides which version is current, so the plan of A1 must not appear in the result.
  n.note.latestAmendmentId = "A2";
  NoteAmendment a1;
  a1.amendmentId = "A1";
  a1.plan = "Old plan";
  NoteAmendment a2;
  a2.amendmentId = "A2";
  a2.presentingComplaint = "Fever and chills";
  a2.plan = "Artemether";
  n.amendments = {a1, a2};
  const std::map<std::string, std::string> s = currentSections(n);
  EXPECT_EQ(s.at("presenting_complaint"), "Fever and chills");
  EXPECT_EQ(s.at("plan"), "Artemether");
  EXPECT_EQ(s.at("free_text"), "first");  // absent in the amendment: the note's own
}

TEST(ConsultingRules, OrderDetailAndOfferedServices) {
  // Text is trimmed and number fields must be entirely numeric: " 10 " becomes 10, while "5 days"
  // becomes null and is not cut down to 5.
  const Json d = orderDetail("prescription", {{"drug", " Zinc "}, {"duration_days", "5 days"}, {"quantity", " 10 "}});
  EXPECT_EQ(d["drug"], "Zinc");
  EXPECT_TRUE(d["duration_days"].is_null());
  EXPECT_EQ(d["quantity"], 10);
  EXPECT_TRUE(orderDetail("prescription", {{"quantity", "ten"}})["quantity"].is_null());
  // A kind without known fields gives an empty object, so the notes typed for it are not carried
  // over.
  EXPECT_EQ(orderDetail("dressing", {{"notes", "x"}}), Json::object());

  CatalogService fbc{"S1", "LAB-FBC", "Full blood count", "lab", "lab", false, true, ""};
  CatalogService xray{"S2", "XR-CHEST", "Chest X-ray", "radiology", "radiology", false, true, ""};
  EXPECT_EQ(servicesFor("lab", {fbc, xray}), std::vector<CatalogService>{fbc});
  EXPECT_EQ(servicesFor("procedure", {fbc, xray}), (std::vector<CatalogService>{fbc, xray}));  // none has the module
  // Nursing is offered no services, and it does not fall back to the whole list as a procedure
  // does.
  EXPECT_TRUE(servicesFor("nursing", {fbc}).empty());
}

}  // namespace
}  // namespace morvanta
