/*
 * Checks the built-in print templates by parsing each one and comparing its output with a golden
 * file. The names in kTypes drive both tests, and contextFor() builds the JSON a template reads by
 * laying the type's own keys over common(), with consultation() in between for the clinical
 * letters. rendered() then looks the template up, parses it and takes one of two paths: a thermal
 * template gives the renderer's text mirror, the others pass through HTML, a document tree and
 * page layout to a title, a page count and plain text. Dates and names are fixed, so a golden does
 * not depend on the day of the run.
 */
#include "printing/default_templates.h"

#include <gtest/gtest.h>


#include "printing/document_tree.h"
#include <filesystem>
#include <fstream>

#include "golden.h"
#include "print_fonts_fixture.h"
#include "printing/page_renderer.h"
#include "printing/layout.h"

namespace morvanta {
namespace {

namespace fs = std::filesystem;

// Both tests loop over this list, so a new template is compared with a golden only once its name
// is here. It needs a branch in contextFor() too: a name without one gets the common keys alone,
// and nothing there reports it.
const char* const kTypes[] = {"batch_label",        "birth_notification", "cash_up_sheet",   "death_certificate",
                              "discharge_summary",  "lab_report",         "medical_report",  "operation_note",
                              "patient_card",       "prescription",       "queue_list",      "queue_ticket",
                              "radiology_report",   "receipt_a4",         "receipt_thermal", "referral_letter",
                              "report",             "sick_leave_certificate", "specimen_label", "statement_of_account",
                              "test_page",          "test_page_thermal",  "wristband"};

// The consultation's keys the letters share.
Json consultation() {
  // Keys are flat strings with a dot in them, not nested objects. The summary values are finished
  // sentences, while diagnoses and sections are lists of objects that a template can loop over.
  return {{"patient.date_of_birth", "1989-11-02"},
          {"clinician.name", "Dr Chika Obi"},
          {"clinician.mdcn", "12345"},
          {"summary.allergies", "Penicillin (mild), Sulfa (severe)"},
          {"summary.medications", "Amlodipine 5 mg"},
          {"summary.problems", "I10 Essential hypertension"},
          {"summary.vitals", "BP 140/90, pulse 88, temperature 37.1 C, weight 72.5 kg"},
          {"diagnoses", {{{"code", "B54"}, {"term", "Unspecified malaria"}}, {{"code", "I10"}, {"term", "Essential hypertension"}},
                         {{"code", "J06.9"}, {"term", "Acute upper respiratory infection"}}}},
          {"sections", {{{"heading", "Presenting complaint"}, {"text", "Fever for three days"}},
                        {{"heading", "Amended"}, {"text", "2026-03-05: Blood pressure missed"}}}}};
}

// Every context starts from these keys. A null logo keeps the key present with no picture behind
// it. The address comes twice, as one line joined by a middle dot and as a list of lines. The age
// agrees with the birth date in consultation(): born 1989-11-02, the patient is 36 on 2026-03-05.
Json common() {
  return {{"facility.name", "Morvanta General Hospital"},
          {"facility.short_name", "Morvanta"},
          {"facility.motto", "Care close to home"},
          {"facility.nhia_number", "NHIA-0042"},
          {"facility.letterhead", "12 Hospital Road \u00B7 Ikeja"},
          {"facility.letterhead_lines", {"12 Hospital Road", "Ikeja"}},
          {"facility.logo", nullptr},
          {"printed.by", "Amina Bello"},
          {"printed.at", "2026-03-05T13:07:09.000Z"},
          {"printed.device", "DEV-A"},
          {"patient.name", "Ngozi Okafor"},
          {"patient.hospital_number", "MVH/26/00123"},
          {"patient.sex", "female"},
          {"patient.age", "36 years"},
          {"patient.blood_group", "O+"},
          {"patient.genotype", "AA"},
          {"patient.phone", "+2348030000000"},
          {"patient.address", "4 Allen Avenue, Ikeja"},
          {"patient.registered_on", "2026-03-01"}};
}

// One context a template, as its document model fills it.
Json contextFor(const std::string& type) {
  // update() adds new keys and replaces those already there, so the order of the calls decides
  // which value wins. It works on top-level keys: a list given twice would be replaced whole, not
  // joined.
  Json c = common();
  if (type == "receipt_thermal" || type == "receipt_a4") {
    // The thermal and the A4 receipt share one context, so their goldens differ through template
    // and engine alone. The sums agree: items of 500000 and 250000 make 750000, and the 50000 left
    // unallocated brings the receipt to 800000. Provisional and voided are both true, which puts
    // both states on one receipt.
    c.update(Json{{"receipt.number", "MVH-R-000123"},   {"receipt.provisional", true},
                  {"receipt.voided", true},              {"receipt.void_reason", "Wrong patient"},
                  {"receipt.issued_at", "2026-03-05T13:07:09.000Z"},
                  {"receipt.method", "Cash"},            {"receipt.reference", "POS 1188"},
                  {"receipt.amount", 800000},            {"receipt.unallocated", 50000},
                  {"receipt.cashier", "Amina Bello"},    {"account.outstanding", 125000},
                  {"account.credit", 50000},
                  {"items",
                   {{{"description", "Consultation (general outpatient clinic)"}, {"quantity", 1},
                     {"charge_amount", 500000}, {"amount", 500000}},
                    {{"description", "Full blood count"}, {"quantity", 1}, {"charge_amount", 250000},
                     {"amount", 250000}}}}});
  } else if (type == "queue_ticket") {
    // Position counts the patient in and ahead does not, so third in the queue has two ahead.
    c.update(Json{{"ticket.department", "General outpatients"}, {"ticket.number", "GOPD-014"},
                  {"ticket.entered_at", "2026-03-05T08:15:00.000Z"}, {"ticket.position", 3}, {"ticket.ahead", 2}});
  } else if (type == "specimen_label") {
    c.update(Json{{"specimen.type", "Blood (EDTA)"}, {"specimen.tests", "FBC, ESR"},
                  {"specimen.collected_at", "2026-03-05T09:40:00.000Z"}, {"specimen.accession", "LAB-26-000321"}});
  } else if (type == "wristband") {
    c.update(Json{{"visit.type", "Inpatient"}, {"visit.department", "Female medical ward"},
                  {"visit.opened_at", "2026-03-05T10:00:00.000Z"}});
  } else if (type == "batch_label") {
    c.update(Json{{"batch.drug", "Paracetamol"}, {"batch.strength", "500 mg"}, {"batch.number", "PCM-2409"},
                  {"batch.expiry", "2027-09-30"}, {"batch.quantity", 1000}, {"batch.supplier", "Emzor"}});
  } else if (type == "test_page_thermal" || type == "test_page") {
    // As with the receipts, one context serves the thermal and the page version.
    c.update(Json{{"test.printer", "Front desk"}, {"test.kind", "receipt printer, escpos_network"},
                  {"test.device_id", "DEV-A"}, {"test.at", "2026-03-05T13:07:09.000Z"}, {"test.sample_amount", 250000}});
  } else if (type == "statement_of_account") {
    // The heading adds up: charges of 875000 less 750000 paid and no discounts leave 125000. The
    // entries carry their own running balance, 500000 after the charge and then -250000 after a
    // payment of 750000, so a negative amount is printed as well. An empty reference stands beside
    // a filled one.
    c.update(Json{{"statement.as_at", "2026-03-05T13:07:09.000Z"}, {"statement.balance", 125000},
                  {"statement.charges", 875000}, {"statement.paid", 750000}, {"statement.discounts", 0},
                  {"statement.credit", 0},
                  {"entries",
                   {{{"at", "2026-03-04T09:00:00.000Z"}, {"kind", "charge"}, {"description", "Consultation"},
                     {"reference", ""}, {"debit", 500000}, {"credit", 0}, {"balance", 500000}},
                    {{"at", "2026-03-04T09:30:00.000Z"}, {"kind", "receipt"}, {"description", "Payment"},
                     {"reference", "MVH-R-000120"}, {"debit", 0}, {"credit", 750000}, {"balance", -250000}}}}});
  } else if (type == "cash_up_sheet") {
    // Amounts are whole numbers in hundredths of the naira: the variance of -10000 is the "Short
    // by 100" of the session's note. Expected is the float of 10000 plus 900000 cash less 500000
    // lodged, which is 410000; 400000 declared leaves -10000. The open session has null for its
    // closing time, declared sum and variance. Lodgements uses Json::array() because bare braces
    // would make a null, not an empty list.
    c.update(Json{{"cashup.day", "2026-03-05"}, {"cashup.title", "Cash-up for 5 Mar 2026"},
                  {"cashup.receipts", 1250000}, {"cashup.cash_receipts", 900000}, {"cashup.voided", 50000},
                  {"cashup.refunds", 0}, {"cashup.deposits", 100000}, {"cashup.lodged", 500000},
                  {"cashup.expected", 410000}, {"cashup.declared", 400000}, {"cashup.variance", -10000},
                  {"methods", {{{"method", "Cash"}, {"count", 9}, {"amount", 900000}}}},
                  {"sessions",
                   {{{"cashier", "Amina Bello"}, {"notes", "Short by 100"}, {"opened_at", "2026-03-05T07:00:00.000Z"},
                     {"closed_at", nullptr}, {"float", 10000}, {"expected", 410000}, {"declared", nullptr},
                     {"variance", nullptr}}}},
                  {"voids", {{{"number", "MVH-R-000119"}, {"amount", 50000}, {"reason", "Wrong patient"},
                              {"authorised_by", "Bola Ade"}}}},
                  {"lodgements", Json::array()},
                  {"receipts", {{{"number", "MVH-R-000120"}, {"at", "2026-03-05T09:30:00.000Z"},
                                 {"patient", "Ngozi Okafor"}, {"cashier", "Amina Bello"}, {"method", "Cash"},
                                 {"amount", 750000}, {"status", ""}}}}});
  } else if (type == "queue_list") {
    // The wait is finished text, while position and the two counts are numbers. The one entry is
    // the one waiting, so count and waiting are both 1.
    c.update(Json{{"queue.day", "2026-03-05"}, {"queue.department", "General outpatients"}, {"queue.count", 1},
                  {"queue.waiting", 1},
                  {"entries", {{{"ticket", "GOPD-014"}, {"patient", "Ngozi Okafor"}, {"hospital_number", "MVH/26/00123"},
                                {"department", "GOPD"}, {"priority", "normal"}, {"status", "waiting"},
                                {"entered_at", "2026-03-05T08:15:00.000Z"}, {"position", 1}, {"wait", "12 min"}}}}});
  } else if (type == "report") {
    // Values here are text already formatted, "N9,000.00" and not 900000. The two lists of a table
    // differ in shape: each row is an object holding its cells, while totals is the list of cells
    // itself. The right flag is repeated on columns, row cells and totals, so each must be set for
    // a column to line up.
    c.update(Json{{"report.period", "March 2026"}, {"report.title", "Daily takings"},
                  {"report.description", "Receipts by payment method."},
                  {"figures", {{{"label", "Receipts"}, {"value", "N12,500.00"}, {"note", "9 receipts"}}}},
                  {"tables", {{{"title", "By method"}, {"empty", "Nothing taken."},
                               {"columns", {{{"label", "Method"}, {"right", false}}, {{"label", "Amount"}, {"right", true}}}},
                               {"rows", {{{"cells", {{{"value", "Cash"}, {"right", false}},
                                                     {{"value", "N9,000.00"}, {"right", true}}}}}}},
                               {"totals", {{{"value", "Total"}, {"right", false}}, {{"value", "N9,000.00"}, {"right", true}}}}}}},
                  {"notes", {{{"text", "Figures are as at the time of printing."}}}}});
  } else if (type == "lab_report") {
    // No specimen and nothing released: the rows and the table's else print alone.
    c.update(Json{{"report.date", "2026-03-05T13:07:09.000Z"}, {"report.accession", ""},
                  {"report.requested_by", "Dr Chika Obi \u00B7 Lipid profile"},
                  {"report.reported_by", "Verified by Dr Bello (MDCN 12345)"}, {"report.specimen", ""},
                  {"report.collected_at", ""}, {"report.findings", "Fasting sample"},
                  {"report.conclusion", "This corrects an earlier result: Wrong patient"},
                  {"results", Json::array()}});
  } else if (type == "radiology_report") {
    // Requester, examination and reporter each arrive as one joined string. The correction sits in
    // brackets after the conclusion, within the same key, so a template needs no separate case for
    // an amended report.
    c.update(Json{{"report.date", "2026-03-05T13:07:09.000Z"}, {"report.accession", "RAD-26-000014"},
                  {"report.requested_by", "Dr Chika Obi \u00B7 Cough for three weeks"},
                  {"report.examination", "Chest X-ray, done 2026-03-05, by Emeka Nwosu"},
                  {"report.findings", "Clear lung fields."},
                  {"report.conclusion", "Normal chest (This corrects an earlier report: Side recorded wrongly)"},
                  {"report.reported_by", "Reported by Dr Funmi Ade (MDCN 0042) \u00B7 done at Lagos Imaging"}});
  } else if (type == "patient_card") {
    // The photo is set to null explicitly, like the facility's logo, so the card is rendered with
    // the key present and no picture.
    c["patient.photo"] = nullptr;
  } else if (type == "prescription") {
    // Two allergies joined by commas, three diagnoses by semicolons, and every line of a full item.
    c.update(consultation());
    // The second item has a drug name and empty strings for everything else. It shows what a line
    // prints when its optional parts are blank, next to a first item that has them all.
    c.update(Json{{"prescription.date", "2026-03-05"},
                  {"allergies", {{{"substance", "Penicillin"}, {"severity", "mild"}}, {{"substance", "Sulfa"}, {"severity", "severe"}}}},
                  {"items", {{{"drug", "Artemether"}, {"dose", "80 mg"}, {"frequency", "bd"}, {"route", "oral"},
                              {"duration", "3 days"}, {"quantity", "6"}, {"instructions", "After food"},
                              {"override", "Sulfa - No alternative"}},
                             {{"drug", "Paracetamol"}, {"dose", ""}, {"frequency", ""}, {"route", ""}, {"duration", ""},
                              {"quantity", ""}, {"instructions", ""}, {"override", ""}}}}});
  } else if (type == "sick_leave_certificate") {
    c.update(consultation());
    // Both end dates count as days off: from the 5th to the 7th is 3 days. The diagnosis is the
    // certificate's own wording and is separate from the coded diagnoses that consultation()
    // brings.
    c.update(Json{{"certificate.date", "2026-03-05"}, {"visit.date", "2026-03-04"},
                  {"certificate.diagnosis", "Malaria"}, {"certificate.days", 3}, {"certificate.from", "2026-03-05"},
                  {"certificate.to", "2026-03-07"}, {"certificate.remarks", ""}});
  } else if (type == "discharge_summary") {
    // No end of the visit: no "Discharged" row.
    c.update(consultation());
    // The second follow-up has a date and an empty reason, so the list is rendered with and
    // without one.
    c.update(Json{{"letter.date", "2026-03-05"}, {"visit.type", "Outpatient"}, {"visit.department", "GOPD"},
                  {"visit.opened_on", "2026-03-04"}, {"visit.ended_on", ""}, {"visit.outcome", "open"},
                  {"medications", {{{"drug", "Artemether"}, {"dose", "80 mg"}, {"frequency", "bd"}, {"duration", "3 days"}}}},
                  {"follow_ups", {{{"on", "2026-03-19"}, {"reason", "BP check"}}, {{"on", "2026-04-02"}, {"reason", ""}}}}});
  } else if (type == "referral_letter") {
    c.update(consultation());
    c.update(Json{{"letter.date", "2026-03-05"}, {"letter.to", "LUTH Cardiology"}, {"letter.reason", "Resistant BP"},
                  {"visit.date", "2026-03-04"}, {"visit.department", "GOPD"}});
  } else if (type == "medical_report") {
    c.update(consultation());
    // The first visit fills every field. The second has a type with an underscore, "walk_in", and
    // empty text for department, diagnoses, assessment and plan.
    c.update(Json{{"report.date", "2026-03-05"},
                  {"problems", {{{"code", "I10"}, {"term", "Essential hypertension"}, {"noted_on", "2026-03-04"}, {"status", "active"}}}},
                  {"visits", {{{"date", "2026-03-04"}, {"type", "Outpatient"}, {"department", "GOPD"},
                               {"diagnoses", "B54 Unspecified malaria; I10 Essential hypertension"},
                               {"assessment", "Malaria; HTN"}, {"plan", "Add amlodipine"}},
                              {{"date", "2026-02-11"}, {"type", "walk_in"}, {"department", ""}, {"diagnoses", ""},
                               {"assessment", ""}, {"plan", ""}}}}});
  } else if (type == "operation_note") {
    // Quantities and blood loss are text, so "0 ml" is a recorded value and not a blank. The first
    // consumable is an implant with batch and expiry; the second has neither and carries a
    // sentence in place of a name.
    c.update(Json{{"operation.procedure", "Hernia repair"}, {"operation.side", "both sides"}, {"operation.urgency", "Urgent"},
                  {"operation.performed", "Bilateral mesh repair"}, {"operation.theatre", "Main theatre"},
                  {"operation.date", "2026-03-05T09:20:00.000Z"}, {"operation.started_at", "2026-03-05T09:20:00.000Z"},
                  {"operation.ended_at", "2026-03-05T10:55:00.000Z"},
                  {"operation.anaesthesia", "Combined spinal-epidural"}, {"team.surgeon", "Dr Ife Adeyemi"},
                  {"team.assistants", "Dr Obi, Nurse Eze"}, {"team.anaesthetist", "None"},
                  {"note.findings", "Indirect sacs on both sides."}, {"note.blood_loss", "0 ml"},
                  {"note.specimens", "None"}, {"note.complications", "None"}, {"note.instructions", "Walk tomorrow."},
                  {"note.date", "2026-03-05"},
                  {"consumables", {{{"name", "Prolene mesh 15 cm"}, {"batch", "M-22"}, {"expires", "2028-01-31"},
                                    {"quantity", "2"}, {"implant", "implant"}},
                                   {{"name", "An item not on this device"}, {"batch", ""}, {"expires", ""},
                                    {"quantity", "1"}, {"implant", ""}}}},
                  {"surgeon.name", "Dr Ife Adeyemi"}, {"surgeon.mdcn", "55501"}});
  } else if (type == "birth_notification") {
    // The weight and the kind of birth are finished text, unit and order included. The father's
    // occupation and the informant's phone are empty strings, not absent keys.
    c.update(Json{{"notification.date", "2026-03-05"}, {"notification.by", "Bisi Records"},
                  {"child.name", "Chidi Emeka Eze"}, {"child.hospital_number", "MVH/26/00052"}, {"child.sex", "male"},
                  {"child.born_at", "2026-03-04T22:15:00.000Z"}, {"child.weight", "2650 g"},
                  {"birth.place", "Morvanta General Hospital"}, {"birth.type", "Multiple, the second of 2"},
                  {"birth.mode", "Caesarean section"}, {"mother.name", "Chiamaka Eze"},
                  {"mother.hospital_number", "MVH/26/00050"}, {"mother.age", "31 years"},
                  {"mother.address", "4 Allen Avenue, Ikeja"}, {"mother.state_of_origin", "Lagos"},
                  {"mother.nationality", "Nigerian"}, {"father.name", "Obinna Eze"}, {"father.occupation", ""},
                  {"informant.name", "Obinna Eze"}, {"informant.relationship", "father"}, {"informant.phone", ""},
                  {"certificate.number", "NPC-2"}, {"certificate.issued_on", "2026-03-07"}});
  } else if (type == "death_certificate") {
    // Without causes the cause table prints its header row alone.
    c.update(Json{{"patient.date_of_birth", "1950-02-01"}, {"death.at", "2026-03-05T23:20:00.000Z"},
                  {"death.place", "On a ward"}, {"death.manner", "Pending investigation"},
                  {"death.pregnancy", "Not applicable"}, {"causes", Json::array()},
                  {"certificate.mccd_number", "MCCD-0091"}, {"certificate.date", "2026-03-06"},
                  {"certifier.name", "Dr Chika Obi"}, {"certifier.mdcn", ""}});
  }
  return c;
}

// What a template prints, as a person reading the golden file sees it.
std::string rendered(const std::string& type, int columns) {
  // The result is dereferenced without a check, so the type must be one defaultTemplate() knows;
  // the names in kTypes are.
  const DefaultTemplate d = *defaultTemplate(type);
  const Template tmpl = Template::parse(d.text, d.engine);
  const TemplateRenderer renderer(columns, 60);
  // A thermal template ends here with the text mirror of its printer bytes, so its golden has no
  // title or page count, and no PNG is written for it.
  if (d.engine == TemplateEngine::EscPos) return renderer.renderEscPos(tmpl, contextFor(type)).mirror;
  // Built at the first template that is not thermal, then shared by the later calls.
  static const PdfMeasurer measurer(test::installedFontSet());
  const DocumentTree tree = DocumentTree::parse(renderer.renderHtml(tmpl, contextFor(type)));
  const std::vector<PrintPage> laid = PrintLayout(measurer, nullptr).paginate(tree);
  // The count goes into the golden text, so a template that spills onto another page fails the
  // comparison even when its words are unchanged. front() below needs at least one page.
  const std::size_t pages = laid.size();
  // The first page under the build folder, for a person to look at.
  const Bytes png = renderPng(laid.front(), measurer, 144);
  // The folder is relative to the working directory. Opening a file does not create its folder, so
  // this comes first; it does nothing when the folder exists.
  fs::create_directories("printed");
  // Binary mode keeps the PNG bytes as they are; text mode on Windows would widen each newline
  // byte. The stream is not checked, so a picture that cannot be written does not fail the test.
  std::ofstream("printed/" + type + ".png", std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  return "title: " + tree.title + "\npages: " + std::to_string(pages) + "\n" + tree.plainText();
}

// Three rules hold for every template text: it ends with a newline, uses printable ASCII and
// newlines only, and parses with its own engine. The thermal ones have a fixed line count besides,
// so adding a line to one means changing its number here.
TEST(DefaultTemplatesTest, EveryTemplateIsPlainAsciiAndParses) {
  const struct {
    const char* type;
    std::size_t lines;  // of a thermal template
  } thermal[] = {{"receipt_thermal", 53}, {"queue_ticket", 24}, {"specimen_label", 14},
                 {"wristband", 14},       {"batch_label", 14},  {"test_page_thermal", 18}};
  for (const auto& t : thermal) {
    // The view is used after the statement that fetched it, so the template text has to outlive
    // the result defaultTemplate() returns.
    const std::string_view text = defaultTemplate(t.type)->text;
    // Newlines are counted, not lines. The two agree because the text must end with a newline, as
    // checked below.
    EXPECT_EQ(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')), t.lines) << t.type;
    EXPECT_EQ(defaultTemplate(t.type)->engine, TemplateEngine::EscPos);
  }
  for (const char* type : kTypes) {
    const DefaultTemplate d = *defaultTemplate(type);
    EXPECT_EQ(d.text.back(), '\n') << type;
    // Tabs and carriage returns fail as well. A byte of 0x80 or above fails whether char is signed
    // or not: it is either negative and below 0x20, or above 0x7E.
    EXPECT_TRUE(std::all_of(d.text.begin(), d.text.end(), [](char c) {
      return c == '\n' || (c >= 0x20 && c < 0x7F);
    })) << type;
    EXPECT_NO_THROW(Template::parse(d.text, d.engine)) << type;
  }
  EXPECT_EQ(defaultTemplate("lab_report")->engine, TemplateEngine::Html);
  // An unknown name gives an empty result, and so does a known name in capitals: the lookup is
  // case-sensitive.
  EXPECT_FALSE(defaultTemplate("birth_register"));
  EXPECT_FALSE(defaultTemplate("RECEIPT_THERMAL"));
}

TEST(DefaultTemplatesTest, GoldenRendersFromFixtureContexts) {
  // 48 columns matter to the thermal templates; the golden takes the name of the type.
  for (const char* type : kTypes) test::expectGolden(type, rendered(type, 48));
  // The narrow receipt has a golden name of its own, so the 32-column layout is compared apart
  // from the 48-column one.
  test::expectGolden("receipt_thermal_32", rendered("receipt_thermal", 32));
}

}  // namespace
}  // namespace morvanta
