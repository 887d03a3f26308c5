// The laboratory report, the specimen label and the radiology report, from
// records the laboratory and radiology services made, and as they print.
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>

#include "department_kit.h"
#include "lab/lab_service.h"
#include "pdf_text.h"
#include "print_fixture.h"
#include "printing/page_renderer.h"
#include "radiology/radiology_service.h"
#include "zbar_decode.h"

namespace morvanta::test {
namespace {

// The ids must match the staff that SetUp() registers, since the reports look up the printed names
// and council numbers by them. The second value is the role.
const Actor kCollector{"U-LAB", "lab_assistant"};
const Actor kScientist{"U-SCI", "lab_scientist"};
const Actor kPathologist{"U-PATH", "pathologist"};
const Actor kRadiographer{"U-RAD", "radiographer"};
const Actor kRadiologist{"U-RADIOLOGIST", "radiologist"};

// Builds one numeric component with a single reference range. The bounds are text, and the report
// prints them as given: "3.5" and "5.0" become "3.5 - 5.0", with the last zero kept.
Json numeric(const char* id, const char* name, const char* low, const char* high, Json extra = Json::object()) {
  Json c{{"component_id", id},
         {"name", name},
         {"result_type", "numeric"},
         {"unit", "mmol/L"},
         {"ranges", Json::array({{{"low", low}, {"high", high}}})}};
  // Keys in extra are added or replace the ones above, which is how a critical limit gets in. The
  // default is an empty object because update() does not accept null.
  c.update(extra);
  return c;
}

// Puts real laboratory and radiology services on the base fixture's database, so the documents are
// built from records those services wrote. The helpers follow the life of a test: catalogue(),
// requested(), collected(), released(). A test can stop between any two of them to see what a
// half-finished request prints.
struct DepartmentDocumentsTest : PrintTest {
  // The service asks for the time through the lambda on each call, so moving m.clock in a test
  // moves the times it records.
  LabService lab{*m.db, m.controlPlane, LabService::Writers{*m.store, m.numbers, m.ledger, &blobs},
                 [this] { return m.clock.correctedNow(); }, 60};
  RadiologyService radiology{*m.db, m.controlPlane, RadiologyService::Writers{*m.store, m.numbers, m.ledger, &blobs},
                             [this] { return m.clock.correctedNow(); }};
  // Declared after the two services it points to, so it is built after them and destroyed before
  // them. The base fixture's own models object, used in one test below, stands for a device
  // without these services.
  DocumentModels docs{m.controlPlane, m.billing, registry, m.clock, "DEV-A", &blobs, nullptr, &lab, &radiology};

  void SetUp() override {
    PrintTest::SetUp();
    // The times the tests expect are counted from here: collection at 10:00, release at 10:05, a
    // correction half an hour later at 10:35.
    m.clock.set(parseTime("2026-03-04T10:00:00.000Z"));
    m.role("R-LAB", {"laboratory.*"});
    m.role("R-RAD", {"radiology.*"});
    portalStaff(m, kCollector.userId, "Ngozi Eze", {"R-LAB"});
    // The blanks around this number are there to be trimmed: it prints as "MLSCN/0042", slash
    // kept.
    portalStaff(m, kScientist.userId, "Tunde Ade", {"R-LAB"}, "  MLSCN/0042  ");
    // An MDCN number is brought to one form: "mdcn: 12345" prints as "MDCN 12345", and the
    // radiologist's "MDCN/0042" as "MDCN 0042".
    portalStaff(m, kPathologist.userId, "Dr Bello", {"R-LAB"}, "mdcn: 12345");
    portalStaff(m, "U-DOC", "Dr Chika Obi", {});
    portalStaff(m, kRadiographer.userId, "Emeka Nwosu", {"R-RAD"});
    portalStaff(m, kRadiologist.userId, "Dr Funmi Ade", {"R-RAD"}, "MDCN/0042");
    portalProvider(m, "EP-1", "Lagos Reference Lab", "lab");
    // One component for each flag; the coded one carries a unit it never prints.
    catalogue("T-CHEM", "Chemistry panel", true,
              {numeric("NA", "Sodium", "135", "145", {{"critical_low", "120"}}),
               numeric("K", "Potassium", "3.5", "5.0", {{"critical_high", "6.5"}}),
               numeric("GLU", "Glucose", "3.9", "5.5"), numeric("UREA", "Urea", "2.5", "7.1"),
               numeric("CREA", "Creatinine", "60", "110"),
               {{"component_id", "APP"},
                {"name", "Appearance"},
                {"result_type", "coded"},
                {"unit", "n/a"},
                {"codes", {"clear", "cloudy"}},
                {"normal_codes", {"clear"}}}});
    // Not reviewed, so its range prints with a star and the report adds a note to explain it. The
    // chemistry panel above is reviewed and has neither.
    catalogue("T-LIP", "Lipid profile", false, {numeric("CHOL", "Cholesterol", "0", "5.2")});
  }

  // Delivers a catalogue entry as a portal event instead of writing the table. The id doubles as
  // the test's code, and components is taken by value so it can be moved into the event.
  void catalogue(const char* id, const char* name, bool reviewed, Json components) {
    m.fromPortal("catalog.lab_test_upserted", id,
                 {{"test_id", id}, {"service_id", "SVC-FBC"}, {"code", id}, {"name", name}, {"specimen", "serum"},
                  {"components", std::move(components)}, {"reviewed", reviewed}});
  }
  // A free request another device raised.
  void requested(const std::string& id, const std::string& testId, const std::string& test) {
    // The request names its test twice, by id and by printed name. The visit and patient are those
    // of the base fixture, and U-DOC is the doctor whose name appears as requester.
    m.fromPortal("lab.requested", id,
                 {{"request_id", id}, {"visit_id", "V-1"}, {"patient_id", "P-1"}, {"test_id", testId},
                  {"test", test}, {"service_id", nullptr}, {"notes", nullptr}, {"urgency", "routine"},
                  {"charge_id", nullptr}, {"amount_kobo", 0}, {"pay_before", true}, {"covered", false},
                  {"tariff_schedule_id", nullptr}, {"hmo_scheme_id", nullptr}, {"requested_by", "U-DOC"}});
  }
  // Several ids in one call share one specimen. The defaults print as "Blood, Red top"; without a
  // container the kind stands alone.
  CollectedSpecimen collected(const std::vector<std::string>& ids, const std::string& kind = "blood",
                              const std::optional<std::string>& container = "Red top") {
    return lab.collect(ids, kCollector, container, std::nullopt, std::nullopt, kind);
  }
  // Collected, entered by the scientist and released by `verifier`.
  void released(const std::string& id, const std::map<std::string, std::string>& values,
                const Actor& verifier = kPathologist, const std::optional<std::string>& comment = std::nullopt) {
    // The request must have been collected before this. Work is started, a result entered, then
    // verified, each step building on the one before.
    lab.startWork(id, kScientist);
    lab.enterResult(id, kScientist, {}, comment, "analyser", std::nullopt, values);
    // Separates release from collection and entry by five minutes, so a report dated by the wrong
    // event would show the wrong time.
    m.clock.advance(std::chrono::minutes(5));
    lab.verifyAndRelease(id, verifier);
  }
  // Each value is chosen for its flag. Sodium 110 is under the critical 120 (LL) and potassium 7.0
  // over the critical 6.5 (HH). Glucose 3.0 is under 3.9 (L) and urea 9 over 7.1 (H), with no
  // critical limits set. Creatinine 80 lies within 60 to 110 and has none, and "cloudy" is not
  // among the normal codes (A).
  std::string chemistry() {
    requested("R-CHEM", "T-CHEM", "Chemistry panel");
    collected({"R-CHEM"});
    released("R-CHEM", {{"NA", "110"}, {"K", "7.0"}, {"GLU", "3.0"}, {"UREA", "9"}, {"CREA", "80"}, {"APP", "cloudy"}});
    return "R-CHEM";
  }
  // A chest X-ray done late in the evening, reported and released.
  void chestXray(const std::string& id, const Json& extra = Json::object()) {
    // Only the request arrives here. The tests perform, report and release the study themselves,
    // which lets them ask for the report in between.
    Json p{{"request_id", id}, {"visit_id", "V-1"}, {"patient_id", "P-1"}, {"study_id", nullptr},
           {"study", "Chest X-ray"}, {"service_id", nullptr}, {"notes", "Cough for three weeks"},
           {"urgency", "routine"}, {"charge_id", nullptr}, {"amount_kobo", 0}, {"pay_before", true},
           {"covered", false}, {"tariff_schedule_id", nullptr}, {"hmo_scheme_id", nullptr}, {"requested_by", "U-DOC"}};
    p.update(extra);
    m.fromPortal("radiology.requested", id, p);
  }
  // Gives the message of the refusal that f raises. The separate name leaves "refusal" free for a
  // test's own lambda, which could not call the base function by the same bare name.
  std::string refused(const std::function<void()>& f) { return PrintTest::refusal(f); }
  // Goes past the services to set up states of a partly synced device, such as a pointer to a
  // result that is not here.
  void execSql(const std::string& sql) { m.db->exec(sql); }
};

// "csf" and "fluid" have wordings of their own. Any other kind tried here gets a capital first
// letter, so "blood" becomes "Blood"; "Swab" stays as it is and an empty kind stays empty.
TEST(SpecimenKindLabel, AsTheLabelPrintsIt) {
  const std::pair<const char*, const char*> cases[] = {
      {"csf", "CSF"}, {"fluid", "Body fluid"}, {"", ""}, {"blood", "Blood"}, {"urine", "Urine"}, {"Swab", "Swab"}};
  for (const auto& [kind, label] : cases) EXPECT_EQ(DocumentModels::specimenKindLabel(kind), label) << kind;
}

TEST_F(DepartmentDocumentsTest, LabReportFlagsUnitsRangesAndWhoReported) {
  const std::string id = chemistry();
  const DocumentModel report = docs.labReport(id, "U-CASH");
  EXPECT_EQ(report.documentType, "lab_report");
  EXPECT_EQ(report.subjectType, "lab_request");
  EXPECT_EQ(report.subjectId, id);
  EXPECT_EQ(report.title, "Laboratory report");
  const Json& f = report.fields;
  EXPECT_EQ(f["patient.name"], "Ada Okafor");
  EXPECT_EQ(f["report.requested_by"], "Dr Chika Obi \u00B7 Chemistry panel");
  // The person who entered the result is named only when someone else verified it, as here.
  EXPECT_EQ(f["report.reported_by"], "Verified by Dr Bello (MDCN 12345) \u00B7 entered by Tunde Ade");
  EXPECT_EQ(f["report.specimen"], "Blood, Red top");
  EXPECT_FALSE(f["report.accession"].get<std::string>().empty());
  EXPECT_EQ(f["report.collected_at"], "2026-03-04T10:00:00.000Z");
  // The report carries the time of release, five minutes after the collection time above.
  EXPECT_EQ(f["report.date"], "2026-03-04T10:05:00.000Z");
  // Findings stay empty because no comment was entered and the ranges are reviewed; the conclusion
  // is empty because nothing was corrected.
  EXPECT_EQ(f["report.findings"], "");
  EXPECT_EQ(f["report.conclusion"], "");

  const struct {
    const char* test;
    const char* result;
    const char* unit;
    const char* range;
    const char* flag;
  } lines[] = {{"Sodium", "110", "mmol/L", "135 - 145", "LL"},   {"Potassium", "7.0", "mmol/L", "3.5 - 5.0", "HH"},
               {"Glucose", "3.0", "mmol/L", "3.9 - 5.5", "L"},   {"Urea", "9", "mmol/L", "2.5 - 7.1", "H"},
               {"Creatinine", "80", "mmol/L", "60 - 110", ""},   {"Appearance", "cloudy", "", "Normal: clear", "A"}};
  // Stops the test on a different count, since the loop below would otherwise index past the end
  // of the list.
  ASSERT_EQ(f["results"].size(), std::size(lines));
  for (std::size_t i = 0; i < std::size(lines); ++i) {
    // Whole objects are compared, so a missing or an extra key fails too. The coded line has an
    // empty unit although the catalogue gives it "n/a", and its normal codes take the place of a
    // range.
    EXPECT_EQ(f["results"][i], (Json{{"test", lines[i].test},
                                     {"result", lines[i].result},
                                     {"unit", lines[i].unit},
                                     {"range", lines[i].range},
                                     {"flag", lines[i].flag}}))
        << lines[i].test;
  }
}

TEST_F(DepartmentDocumentsTest, UnreviewedRangesOutsideLabAndOneSigner) {
  requested("R-LIP", "T-LIP", "Lipid profile");
  // No container and the kind "csf", so the specimen prints as "CSF" with no comma after it.
  collected({"R-LIP"}, "csf", std::nullopt);
  lab.startWork("R-LIP", kScientist);
  // The method "outsourced" comes with the provider EP-1, whose name ends the reporter's line.
  lab.enterResult("R-LIP", kScientist, {}, "Fasting sample", "outsourced", "EP-1", {{"CHOL", "6.1"}});
  lab.verifyAndRelease("R-LIP", kScientist);
  const Json f = docs.labReport("R-LIP", "U-CASH").fields;
  EXPECT_EQ(f["results"][0]["range"], "0 - 5.2 *");
  // The entered comment comes first and the note about starred ranges follows after a space, both
  // in the one findings field.
  EXPECT_EQ(f["report.findings"], "Fasting sample Ranges marked * are not yet confirmed by the laboratory.");
  // Entered and verified by one scientist: named once, the council number as stored.
  EXPECT_EQ(f["report.reported_by"], "Verified by Tunde Ade (MLSCN/0042) \u00B7 done at Lagos Reference Lab");
  EXPECT_EQ(f["report.specimen"], "CSF");
}

TEST_F(DepartmentDocumentsTest, ACorrectionPrintsTheCorrectedValue) {
  const std::string id = chemistry();
  m.clock.advance(std::chrono::minutes(30));
  // The correction gives every component again. Potassium moves from 7.0 to 4.2, inside 3.5 to
  // 5.0, so its HH flag goes as well.
  lab.amend(id, kPathologist, {}, std::nullopt, "Haemolysed sample",
            {{"NA", "138"}, {"K", "4.2"}, {"GLU", "5.0"}, {"UREA", "5"}, {"CREA", "80"}, {"APP", "clear"}});
  const Json f = docs.labReport(id, "U-CASH").fields;
  EXPECT_EQ(f["results"][1]["result"], "4.2");
  EXPECT_EQ(f["results"][1]["flag"], "");
  EXPECT_EQ(f["report.conclusion"], "This corrects an earlier result: Haemolysed sample");
  // The pathologist made and verified the correction, so the scientist who entered the first
  // result is no longer named.
  EXPECT_EQ(f["report.reported_by"], "Verified by Dr Bello (MDCN 12345)");
  EXPECT_EQ(f["report.date"], "2026-03-04T10:35:00.000Z");
}

// Walks one request through the checks in order: the request itself, its release, the released
// result, then the patient. Each step repairs the earlier cause and leaves the next, so the
// message shows which check was reached.
TEST_F(DepartmentDocumentsTest, OnlyReleasedWorkPrintsAndTheFirstMissingRecordDecides) {
  const auto labRefusal = [&](const std::string& id) { return refused([&] { docs.labReport(id, "U-CASH"); }); };
  EXPECT_EQ(labRefusal("R-NOWHERE"), "That test is not on this device yet. Sync, then try again.");
  // A result that arrived before its request leaves only a placeholder.
  ensureOrder(*m.db, kLabOrders, "R-EARLY", "P-1");
  // The placeholder row has no request details, so it is refused in the same words as an id that
  // is nowhere.
  EXPECT_EQ(labRefusal("R-EARLY"), "That test is not on this device yet. Sync, then try again.");
  requested("R-WAIT", "T-CHEM", "Chemistry panel");
  collected({"R-WAIT"});
  lab.startWork("R-WAIT", kScientist);
  lab.enterResult("R-WAIT", kScientist, {}, std::nullopt, "analyser", std::nullopt, {{"NA", "140"}});
  EXPECT_EQ(labRefusal("R-WAIT"), "Chemistry panel has not been released yet. It prints once it is verified.");
  // Released properly first, so the request passes the release check and the broken pointer below
  // is what stops it.
  lab.verifyAndRelease("R-WAIT", kPathologist);
  // The release pointer names a result that has not synced.
  execSql("UPDATE lab_requests SET released_result_id = 'LR-GONE' WHERE request_id = 'R-WAIT'");
  EXPECT_EQ(labRefusal("R-WAIT"), "The released result is not on this device yet. Sync, then try again.");
  // A patient not here yet is refused after the result was found.
  execSql("UPDATE lab_requests SET released_result_id = result_id, patient_id = 'P-LATER' WHERE request_id = 'R-WAIT'");
  // The statement above points the request back at its own result, so the result is found again
  // and the patient is the only record missing.
  EXPECT_EQ(labRefusal("R-WAIT"), "That patient is not on this device yet. Wait for the registration to sync, then print.");

  // Without the laboratory on the device nothing of it is here.
  EXPECT_EQ(refused([&] { models.labReport("R-WAIT", "U-CASH"); }),
            "That test is not on this device yet. Sync, then try again.");
  EXPECT_EQ(refused([&] { models.specimenLabel("S-1", "U-CASH"); }),
            "That specimen is not on this device yet. Sync, then try again.");
  EXPECT_EQ(refused([&] { models.radiologyReport("X-1", "U-CASH"); }),
            "That study is not on this device yet. Sync, then try again.");
}

// Stored lines that are valid JSON but of the wrong shape are passed over: an object in place of a
// list gives no rows, and a list keeps its objects and drops the number, the string and the null.
// Text that is not JSON raises FormatError instead of printing an empty table.
TEST_F(DepartmentDocumentsTest, StoredLinesThatAreNotAListOfObjects) {
  const std::string id = chemistry();
  const struct {
    const char* lines;
    std::size_t count;
  } cases[] = {{R"({"name": "Sodium"})", 0}, {R"([1, "two", {"name": "Sodium", "value": "140"}, null])", 1}};
  for (const auto& c : cases) {
    // There is no WHERE because chemistry() leaves a single result in this database.
    m.db->prepare("UPDATE lab_results SET lines = ?").bind(1, std::string(c.lines)).run();
    EXPECT_EQ(docs.labReport(id, "U-CASH").fields["results"].size(), c.count) << c.lines;
  }
  execSql("UPDATE lab_results SET lines = 'not json'");
  EXPECT_THROW(docs.labReport(id, "U-CASH"), FormatError);
}

TEST_F(DepartmentDocumentsTest, SpecimenLabelListsTheTestsOnThisDevice) {
  requested("R-A", "T-CHEM", "Chemistry panel");
  requested("R-B", "T-LIP", "Lipid profile");
  // One collection for both requests, so they share a specimen and an accession number.
  const CollectedSpecimen tube = collected({"R-A", "R-B"});
  // A third request shares the tube but has not synced here.
  m.db->prepare("INSERT INTO lab_specimen_requests (specimen_id, request_id) VALUES (?, 'R-ELSEWHERE')")
      .bind(1, tube.specimenId)
      .run();
  const DocumentModel label = docs.specimenLabel(tube.specimenId, "U-CASH");
  EXPECT_EQ(label.documentType, "specimen_label");
  EXPECT_EQ(label.subjectType, "specimen");
  EXPECT_EQ(label.subjectId, tube.specimenId);
  EXPECT_EQ(label.title, "Specimen label");
  EXPECT_EQ(label.fields["specimen.accession"], tube.accessionNumber);
  EXPECT_EQ(label.fields["specimen.type"], "Blood, Red top");
  // Two names, although three requests are linked to the tube: the one that has not synced has no
  // name to print and is left out without an error.
  EXPECT_EQ(label.fields["specimen.tests"], "Chemistry panel, Lipid profile");
  EXPECT_EQ(label.fields["specimen.collected_at"], "2026-03-04T10:00:00.000Z");
  EXPECT_EQ(refused([&] { docs.specimenLabel("S-NOWHERE", "U-CASH"); }),
            "That specimen is not on this device yet. Sync, then try again.");
}

// Asks for the report at each stage, before the study, with a report entered, after release and
// after a correction, and checks that only the released states print.
TEST_F(DepartmentDocumentsTest, RadiologyReportOfAStudyDoneLateInTheEvening) {
  const auto refusal = [&](const std::string& id) { return refused([&] { docs.radiologyReport(id, "U-CASH"); }); };
  EXPECT_EQ(refusal("X-NOWHERE"), "That study is not on this device yet. Sync, then try again.");
  chestXray("X-1");
  EXPECT_EQ(refusal("X-1"), "Chest X-ray has not been released yet. It prints once it is released.");
  // 23:30 UTC is already the next day at the facility.
  m.clock.set(parseTime("2026-03-04T23:30:00.000Z"));
  radiology.perform("X-1", kRadiographer, "PA view", {}, std::nullopt, std::nullopt);
  radiology.enterReport("X-1", kRadiologist, {}, false, "Patchy right upper zone opacity", "Consistent with TB",
                        "manual");
  // Entering a report is not enough; the refusal is the same as before the study was done.
  EXPECT_EQ(refusal("X-1"), "Chest X-ray has not been released yet. It prints once it is released.");
  m.clock.advance(std::chrono::minutes(10));
  radiology.release("X-1", kRadiologist);

  const DocumentModel report = docs.radiologyReport("X-1", "U-CASH");
  EXPECT_EQ(report.documentType, "radiology_report");
  EXPECT_EQ(report.subjectType, "imaging_request");
  EXPECT_EQ(report.title, "Radiology report");
  const Json& f = report.fields;
  EXPECT_FALSE(f["report.accession"].get<std::string>().empty());
  EXPECT_EQ(f["report.requested_by"], "Dr Chika Obi \u00B7 Cough for three weeks");
  // The date inside this sentence is the facility's own day, the 5th, although the study was done
  // on the 4th in UTC.
  EXPECT_EQ(f["report.examination"], "Chest X-ray, done 2026-03-05, by Emeka Nwosu");
  EXPECT_EQ(f["report.findings"], "Patchy right upper zone opacity");
  EXPECT_EQ(f["report.conclusion"], "Consistent with TB");
  EXPECT_EQ(f["report.reported_by"], "Reported by Dr Funmi Ade (MDCN 0042)");
  // The timestamp stays in UTC and so still shows the 4th, ten minutes after the study.
  EXPECT_EQ(f["report.date"], "2026-03-04T23:40:00.000Z");

  m.clock.advance(std::chrono::minutes(10));
  radiology.amend("X-1", kRadiologist, {}, false, "Right upper zone cavity", "Pulmonary TB", "Side recorded wrongly");
  // The correction follows the new conclusion in brackets. The laboratory report differs: there
  // the correction is the whole conclusion.
  EXPECT_EQ(docs.radiologyReport("X-1", "U-CASH").fields["report.conclusion"],
            "Pulmonary TB (This corrects an earlier report: Side recorded wrongly)");

  execSql("UPDATE radiology_requests SET released_report_id = 'RR-GONE' WHERE request_id = 'X-1'");
  EXPECT_EQ(refusal("X-1"), "The released report is not on this device yet. Sync, then try again.");
}

// The first Code 128 command of a thermal job drawn as the printer draws it:
// its module width and height in dots, the text after the code set.
Pixels thermalBarcode(const Bytes& bytes) {
  // The values used when the job sets neither. A width or height command counts only if it comes
  // before the barcode, as on the printer.
  int module = 2, height = 60;
  // Written as i + 2 < size, not i < size - 2, because the size is unsigned and would wrap on a
  // job shorter than two bytes.
  for (std::size_t i = 0; i + 2 < bytes.size(); ++i) {
    // 29 is the GS byte that opens these ESC/POS commands. The next byte picks the command: 119
    // sets the module width, 104 the height, 107 prints a barcode, with 73 for Code 128.
    if (bytes[i] != 29) continue;
    if (bytes[i + 1] == 119) module = bytes[i + 2];
    if (bytes[i + 1] == 104) height = bytes[i + 2];
    if (bytes[i + 1] == 107 && bytes[i + 2] == 73 && i + 3 < bytes.size()) {
      // The length byte counts the two code set bytes as well as the text. For "LAB-26-000321", 13
      // characters, n is 15: the text starts at i + 6 and ends before i + 19.
      const std::size_t n = bytes[i + 3];
      // A length too short for the code set, or one that runs past the end of the job, gives an
      // empty picture, the same answer as a job without a barcode.
      if (n < 2 || i + 4 + n > bytes.size()) return {};
      const std::string text(bytes.begin() + static_cast<std::ptrdiff_t>(i + 6),
                             bytes.begin() + static_cast<std::ptrdiff_t>(i + 4 + n));
      return code128Pixels(Code128::encode(text), module, height);
    }
  }
  return {};
}

TEST_F(DepartmentDocumentsTest, ReportsPrintToPdfAndTheLabelsBarcodeReads) {
  const std::string id = chemistry();
  chestXray("X-1");
  radiology.perform("X-1", kRadiographer, std::nullopt, {}, std::nullopt, std::nullopt);
  radiology.enterReport("X-1", kRadiologist, {}, false, "Clear lung fields", "Normal chest", "manual");
  radiology.release("X-1", kRadiologist);
  std::filesystem::create_directories("printed");

  const DocumentModel labReport = docs.labReport(id, "U-CASH");
  const DocumentModel xray = docs.radiologyReport("X-1", "U-CASH");
  // Pointers to the two models let the loop tell them apart by address further down.
  for (const DocumentModel* model : {&labReport, &xray}) {
    const RenderedDocument page = service.render(*model, 48);
    // The loop takes the first page below, so a wrong count must stop the test here.
    ASSERT_EQ(page.pages.size(), 1u) << model->documentType;
    const Bytes png = renderPng(page.pages.front(), measurer, 144);
    // The first four bytes of the PNG signature. The escape ends after 89 because P is not a hex
    // digit.
    EXPECT_EQ(std::string(png.begin(), png.begin() + 4), "\x89PNG");
    std::ofstream("printed/" + model->documentType + "_model.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    // The PDF is read back as text, so this checks what the file contains and not only the model.
    // It is written to the fixture's temporary folder under a name for each type.
    const std::string text = pdfText(renderPdf(page.pages, measurer), m.dir.path() / (model->documentType + ".pdf"));
    EXPECT_NE(text.find("Ada Okafor"), std::string::npos) << text;
    if (model == &labReport) {
      // " +" allows for however many spaces the text extraction leaves between columns. The lines
      // follow the flags set up in chemistry(); creatinine has no flag, so its pattern ends at the
      // range.
      for (const char* line : {"Sodium +110 +mmol/L +135 - 145 +LL", "Potassium +7.0 +mmol/L +3.5 - 5.0 +HH",
                               "Glucose +3.0 +mmol/L +3.9 - 5.5 +L", "Urea +9 +mmol/L +2.5 - 7.1 +H",
                               "Creatinine +80 +mmol/L +60 - 110", "Appearance +cloudy +Normal: clear +A"}) {
        EXPECT_TRUE(std::regex_search(text, std::regex(line))) << line << "\n" << text;
      }
      EXPECT_NE(text.find("Verified by Dr Bello (MDCN 12345)"), std::string::npos) << text;
    } else {
      EXPECT_NE(text.find("Normal chest"), std::string::npos) << text;
      EXPECT_NE(text.find("Reported by Dr Funmi Ade (MDCN 0042)"), std::string::npos) << text;
    }
  }

  // A printed report is recorded against its request or study.
  setPrinter(PrinterRole::Document, PrinterKind::Windows, "Office laser");
  // The printer for documents is set up just above, before anything is sent to it.
  print(labReport);
  print(xray);
  // Exactly one job, found by type, subject type and id together, so a job stored against another
  // kind of subject would not count.
  EXPECT_EQ(m.scalar("SELECT COUNT(*) FROM print_jobs WHERE document_type = 'lab_report' AND subject_type = "
                     "'lab_request' AND subject_id = '" + id + "'"),
            1);
  EXPECT_EQ(m.scalar("SELECT COUNT(*) FROM print_jobs WHERE document_type = 'radiology_report' AND subject_type = "
                     "'imaging_request' AND subject_id = 'X-1'"),
            1);

  // The label as the thermal printer draws its barcode command.
  const std::string accession = labReport.fields["report.accession"].get<std::string>();
  // The specimen id comes from the request's row, which has one because chemistry() collected it.
  const RenderedDocument label = service.render(docs.specimenLabel(*lab.row(id)->specimenId, "U-CASH"), 48);
  EXPECT_NE(label.text.find("Tests    Chemistry panel"), std::string::npos) << label.text;
  const Pixels printed = thermalBarcode(label.bytes);
  // An empty picture means no usable barcode command was found, and there would be nothing to
  // decode.
  ASSERT_FALSE(printed.empty());
  std::ofstream("printed/specimen_label_barcode.png", std::ios::binary) << pngOf(printed);
  // The accession comes from the laboratory report, so a match shows that the tube's barcode and
  // the printed report carry the same number.
  EXPECT_EQ(zbarDecode(printed, "specimen-label"), accession);
}

}  // namespace
}  // namespace morvanta::test
