// The clinical and statutory documents printed from real records, as a
// person reads them on paper, and the prints the service records.
#include <regex>

#include "clinical_documents_kit.h"
#include "printing/page_renderer.h"

namespace morvanta::test {
namespace {

// Fills the fixture with one linked set of records, so each document can be asked for by a single
// id: V-1, P-1, K-1, BN-1 or DC-1.
struct ClinicalPrintTest : ClinicalDocumentsTest {
  // One of every record the documents print, on patient P-1's visit V-1.
  void SetUp() override {
    // Has to run first: the records below rely on its clock, diagnosis terms and doctors.
    ClinicalDocumentsTest::SetUp();
    // The allergies are printed in this order with their severity, which the prescription's
    // expected line depends on.
    clinical.recordAllergy("P-1", kClinician, {"Penicillin", "mild"});
    clinical.recordAllergy("P-1", kClinician, {"Sulfa", "severe"});
    // The diagnosis texts are left empty, so a term such as "Unspecified malaria" in print can
    // only have come from the catalogue.
    note("V-1", {{"B54", "", true}, {"J06.9", "", false}, {"I10", "", false}},
         NoteSections{"Fever", "", "", "Malaria", "Rest"});
    // The drug name is made of markup characters, which must reach the paper unchanged and neither
    // vanish nor turn into entities.
    prescribe("V-1", {{"drug", "<b>&"}, {"dose", "1 g"}});
    // The name holds a real ESC byte followed by 'p', which a receipt printer would take as the
    // command that opens the cash drawer. The hex escape ends before the 'p', as that is no hex
    // digit.
    prescribe("V-1", {{"drug", "Para\x1Bpcetamol"}});
    clinical.raiseOrder("V-1", kClinician, {"referral", "routine", {{"to", "LUTH Cardiology"}, {"reason", "BP"}}});

    m.fromPortal("catalog.theatre_upserted", "TH-1", {{"theatre_id", "TH-1"}, {"name", "Main theatre"}});
    // The operation note is signed by this surgeon, whose number "MDCN/55501" is printed as "MDCN
    // 55501".
    portalStaff(m, "U-SURG", "Dr Ife Adeyemi", {}, "MDCN/55501");
    record("theatre.case_booked", "theatre", "K-1",
           {{"case_id", "K-1"}, {"patient_id", "P-1"}, {"visit_id", "V-1"}, {"procedure_id", "PR-1"},
            {"procedure_name", "Hernia repair"}, {"side", "left"}, {"urgency", "elective"}, {"theatre_id", "TH-1"},
            {"scheduled_for", "2026-03-05T09:00:00.000Z"}, {"surgeon_id", "U-SURG"}, {"anaesthesia_planned", "local"},
            {"consents_required", Json::array()}, {"booked_by", "U-DOC"}});
    // Written to the same aggregate as the booking, K-1. The note gives the blood loss and
    // findings, while the printed procedure, side and urgency come from the booking.
    record("theatre.operation_noted", "theatre", "K-1",
           {{"note_id", "ON-1"}, {"case_id", "K-1"}, {"surgeon_id", "U-SURG"}, {"assistants", Json::array()},
            {"anaesthesia_given", "local"}, {"procedure_performed", "Mesh repair"}, {"findings", "Indirect sac"},
            {"blood_loss_ml", 20}, {"post_op_instructions", "Walk tomorrow"}, {"ended_at", "2026-03-05T10:55:00.000Z"},
            {"extra_charge_ids", Json::array()}},
           Actor{"U-SURG", "surgeon"});

    // Mother and baby need rows in the patients table because the delivery and the notification
    // carry only their ids, and the printed form shows names.
    person("P-MUM", "Eze", "Chiamaka", "1994-06-10", "female", "MVH/26/00050");
    person("P-BABY", "Eze", "Baby", "2026-03-04", "male", "MVH/26/00052");
    // One entry in babies is what makes the form say "Single"; its weight and the mode "svd"
    // become "3200 g" and "Normal delivery".
    record("maternity.delivered", "pregnancy", "PG-1",
           {{"delivery_id", "DL-1"}, {"pregnancy_id", "PG-1"}, {"patient_id", "P-MUM"},
            {"delivered_at", "2026-03-04T22:15:00.000Z"}, {"mode", "svd"},
            {"babies", {{{"baby_patient_id", "P-BABY"}, {"weight_g", 3200}}}}, {"blood_loss_ml", 300},
            {"perineum", "intact"}, {"attended_by", {"U-MID"}}, {"recorded_by", "U-MID"}},
           Actor{"U-MID", "midwife"});
    // Names the delivery by DL-1 and repeats none of its facts, so the form has to follow that
    // link to find the mother and the weight.
    record("register.birth_notified", "register", "BN-1",
           {{"notification_id", "BN-1"}, {"delivery_id", "DL-1"}, {"baby_patient_id", "P-BABY"},
            {"informant_name", "Obinna Eze"}, {"informant_relationship", "father"}, {"notified_by", "U-DOC"}});
    // Line b is stored before line a, so a certificate that kept the stored order would print the
    // causes the wrong way round.
    record("register.death_certified", "register", "DC-1",
           {{"certificate_id", "DC-1"}, {"patient_id", "P-1"}, {"died_at", "2026-03-05T09:30:00.000Z"},
            {"place", "emergency"}, {"manner", "natural"}, {"pregnancy", "no"},
            {"causes", {{{"line", "b"}, {"term", "Pneumonia"}}, {{"line", "a"}, {"term", "Septic shock"}}}},
            {"certified_by", "U-DOC"}});
  }
  // No report runs on a device yet: a result as the report model makes it.
  static ReportResult takings() {
    // Money is in hundredths, so 900000 must print as 9,000.00. The row and the total hold the
    // same amount, which lets the test look for each line by its own label.
    ReportResult r;
    r.name = "daily-takings";
    r.title = "Daily takings";
    r.period = "5 Mar 2026";
    const ReportColumn method{"method", "Method", ReportColumnType::text};
    const ReportColumn amount{"amount", "Amount", ReportColumnType::money};
    r.figures = {ReportFigure{"taken", "Taken", 900000, ReportColumnType::money, {}, "9 receipts"}};
    r.tables = {ReportTable{"methods", "By method", {method, amount},
                            {ReportRow{"cash", {ReportCell{std::string("Cash"), {}}, ReportCell{std::int64_t{900000}, {}}}}},
                            std::vector<ReportCell>{ReportCell{std::string("Total"), {}}, ReportCell{std::int64_t{900000}, {}}},
                            "Nothing taken."}};
    return r;
  }
  // The document's first page as PDF text; the page as a PNG for a person to look at.
  std::string printedText(const DocumentModel& model) {
    const RenderedDocument page = service.render(model, 48);
    EXPECT_FALSE(page.pages.empty()) << model.documentType;
    // EXPECT_FALSE does not stop the function, and an ASSERT cannot be used in one that returns a
    // value, so this return keeps front() off an empty list.
    if (page.pages.empty()) return "";
    std::filesystem::create_directories("printed");
    // The picture shows the first page alone, while the PDF below is made from all the pages, so
    // expected text may stand on a later one.
    const Bytes png = renderPng(page.pages.front(), measurer, 144);
    // The stream is a temporary that closes at the end of the statement. The file is named by
    // document type, so a later run replaces it.
    std::ofstream("printed/" + model.documentType + "_model.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    return pdfText(renderPdf(page.pages, measurer), m.dir.path() / (model.documentType + ".pdf"));
  }
};

TEST_F(ClinicalPrintTest, EveryDocumentPrintsToPdfWithItsPatientAndSigner) {
  // The name in who is looked for as plain text, but finds holds regular expressions: brackets in
  // the expected text need escaping, and " +" allows for the gaps between columns.
  const struct {
    DocumentModel model;
    const char* who;
    std::vector<std::string> finds;
  } documents[] = {
      {docs.prescription("V-1", "U-CASH"), "Ada Okafor",
       {"MDCN 12345", "Allergies: Penicillin \\(mild\\), Sulfa \\(severe\\)",
        "Diagnoses: B54 Unspecified malaria; J06.9 Acute upper respiratory infection; I10", "<b>& 1 g"}},
      // No end of the visit, so no "Discharged" row.
      {docs.dischargeSummary("V-1", "U-CASH"), "Ada Okafor", {"MDCN 12345", "Admitted +4 Mar 2026", "Clinical summary"}},
      {docs.referralLetter("V-1", "U-CASH"), "Ada Okafor",
       {"MDCN 12345", "To: LUTH Cardiology", "born 1 Jan 1990", "Thank you for seeing this patient."}},
      {docs.medicalReport("P-1", "U-CASH"), "Ada Okafor", {"MDCN 12345", "Visits", "Malaria"}},
      {docs.operationNote("K-1", "U-CASH"), "Ada Okafor", {"MDCN 55501", "Hernia repair, left \u00B7 Elective", "20 ml"}},
      {docs.birthNotification("BN-1", "U-CASH"), "Baby Eze", {"Chiamaka Eze", "Single", "3200 g", "Normal delivery"}},
      // Causes stored b, a print a first.
      {docs.deathCertificate("DC-1", "U-CASH"), "Ada Okafor",
       {"I \\(a\\) +Septic shock", "I \\(b\\) +Pneumonia", "Dr Chika Obi \\(MDCN 12345\\) \u00B7 5 Mar 2026"}},
      {docs.report(takings(), "U-CASH"), "", {"Daily takings", "Cash +N?.*9,000.00", "Total +N?.*9,000.00", "9 receipts"}}};
  for (const auto& d : documents) {
    const std::string text = printedText(d.model);
    // The report has no patient and leaves who empty; an empty string is found in any text, so
    // this check passes for it.
    EXPECT_NE(text.find(d.who), std::string::npos) << d.model.documentType << "\n" << text;
    for (const std::string& find : d.finds) {
      EXPECT_TRUE(std::regex_search(text, std::regex(find))) << d.model.documentType << ": " << find << "\n" << text;
    }
    // The visit is still open, so the word must not appear anywhere in the summary; the table can
    // only say what must be there, hence this separate check.
    if (d.model.documentType == "discharge_summary") {
      EXPECT_EQ(text.find("Discharged"), std::string::npos) << text;
    }
  }
}

TEST_F(ClinicalPrintTest, PrintsAreRecordedByTheirSubjectAndNoValueBecomesACommand) {
  setPrinter(PrinterRole::Document, PrinterKind::Windows, "Office laser");
  print(docs.prescription("V-1", "U-CASH"));
  print(docs.deathCertificate("DC-1", "U-CASH"));
  print(docs.report(takings(), "U-CASH"));
  // A prescription is recorded under its visit, but the death certificate under the patient, P-1,
  // and not under the certificate id it was asked for by.
  EXPECT_EQ(m.scalar("SELECT COUNT(*) FROM print_jobs WHERE document_type = 'prescription' AND subject_type = 'visit' "
                     "AND subject_id = 'V-1'"),
            1);
  EXPECT_EQ(m.scalar("SELECT COUNT(*) FROM print_jobs WHERE document_type = 'death_certificate' AND subject_type = "
                     "'patient' AND subject_id = 'P-1'"),
            1);
  EXPECT_EQ(printed(), 2);

  // Only a receipt printer: the prescription's text goes to it, its ESC as "?".
  service.setPrinter(PrinterRole::Document, std::nullopt);
  // Must exist before the receipt printer is set, because that printer is configured with its
  // address. With no document printer left, the prescription has to fall back to it.
  FakeThermalPrinter thermal(io);
  setPrinter(PrinterRole::Receipt, PrinterKind::EscPosNetwork, thermal.address());
  print(docs.prescription("V-1", "U-CASH"), &thermal);
  // Built from the byte range, so zero bytes among the printer commands do not cut the text short.
  const std::string received(thermal.received.begin(), thermal.received.end());
  EXPECT_NE(received.find("Para?pcetamol"), std::string::npos) << received;
  // Looks for ESC followed by 'p' and not for ESC alone, since the printer's own layout commands
  // may begin with that byte.
  EXPECT_EQ(received.find("\x1Bp"), std::string::npos);
  EXPECT_NE(received.find("<b>& 1 g"), std::string::npos) << received;
}

}  // namespace
}  // namespace morvanta::test
