/*
 * Builds the default HTML texts of ten clinical documents and hands one out by its document type.
 * Each document function glues an opening, a body of tables and paragraphs, and a footer into one
 * string. The opening starts the html and body elements and the footer closes them, so an opening
 * must come first and the footer of the same page size last. Nothing is filled in here: the
 * double-brace placeholders, conditions and loops stay in the text as written, for a template
 * engine to resolve later. The sole lasting state is the table in clinicalTemplate, built on its
 * first call and only read after that.
 */
#include "printing/clinical_templates.h"

#include <initializer_list>
#include <map>
#include <string>

namespace morvanta::inline printing {
namespace {

// Copies the pieces in order with nothing put between them, so line breaks and spaces have to be
// inside the pieces. Nothing is escaped either, which is why the texts spell special characters as
// entities. The pieces are views, often into temporary strings made by the other helpers in the
// same call. Those temporaries live until the full expression ends, and by then the result holds
// its own copy. Keeping the list in a variable for later use would leave those views dangling.
std::string joined(std::initializer_list<std::string_view> pieces) {
  // Grows as needed; an empty list gives an empty string.
  std::string out;
  for (std::string_view piece : pieces) out += piece;
  return out;
}

// The letterhead's right-hand cell: a label over the document's own values.
std::string rightCell(std::string_view width, std::string_view label, std::string_view values) {
  // The label gets its own paragraph here, but the values follow it as they are, so callers must
  // pass finished markup such as one or two paragraphs. The width goes in as plain digits: "150"
  // becomes the cell's width attribute.
  return joined({R"(<td width=")", width, R"(" class="right"><p class="small muted right">)", label, "</p>", values,
                 "</td>\n"});
}

// The head, the letterhead (with the NHIA number where the document shows
// it), the rule and the document's heading.
std::string a4Opening(std::string_view title, bool nhia, std::string_view rightCell, std::string_view heading) {
  // The parameter rightCell hides the function of the same name in here, so the caller builds the
  // cell first and passes the result. The logo and the NHIA line are each wrapped in a template
  // condition and vanish when the facility has no value for them. The nhia flag is a separate
  // choice made earlier, while the text is being put together: with false the NHIA line isn't in
  // the template at all, whatever the facility's data holds.
  return joined({"<html><head><title>", title, "</title></head>\n", R"(<body class="a4">
<table><tr>
<td width="70">{{#if facility.logo}}<img src="facility.logo" width="60"/>{{/if}}</td>
<td><h1>{{ facility.name }}</h1><p class="small muted">{{ facility.letterhead }}</p>)",
                 nhia ? R"({{#if facility.nhia_number}}<p class="small muted">NHIA {{ facility.nhia_number }}</p>{{/if}})"
                      : "",
                 "</td>\n", rightCell, "</tr></table>\n<hr/>\n<h2>", heading, "</h2>\n"});
}

// Ends the body and html elements that a4Opening started, so nothing may follow it. The page
// number element is what sets it apart from the A5 footer, along with the rule above the line.
constexpr std::string_view kStandardFooter =
    R"(<footer><hr/><p class="small muted">{{ facility.name }} &#183; Printed by {{ printed.by }} on {{ printed.at | datetime }} &#183; <pagenumber/></p></footer>
</body></html>
)";

// The comma sits inside the age condition, so a patient without an age gets the sex alone and no
// trailing comma. This is the default for patientRows; the referral letter and the medical report
// pass the longer form.
constexpr std::string_view kSexAndAge = "{{ patient.sex }}{{#if patient.age}}, {{ patient.age }}{{/if}}";
// A letter's longer cell, which names the day of birth too.
constexpr std::string_view kSexAgeAndBirth =
    "{{ patient.sex }}{{#if patient.age}}, {{ patient.age }}{{/if}}"
    "{{#if patient.date_of_birth}} (born {{ patient.date_of_birth | date }}){{/if}}";

// The lined table of who the document is about; `further` rows follow.
std::string patientRows(std::string_view labelWidth, std::string_view further,
                        std::string_view sexAndAge = kSexAndAge) {
  // The further text lands inside the table, so it must be whole table rows, or empty as the
  // prescription passes it. The label width is set on the first row's cell only, and the rows
  // below share that column. The patient's name is in a heading cell, unlike the values under it.
  return joined({R"(<table class="lines">
<tr><th width=")",
                 labelWidth, R"(">Patient</th><th>{{ patient.name }}</th></tr>
<tr><td>Hospital number</td><td class="mono">{{ patient.hospital_number }}</td></tr>
<tr><td>Sex and age</td><td>)",
                 sexAndAge, "</td></tr>\n", further, "</table>\n"});
}

// A lined table of label and value rows, its label column 170 wide; a value
// class, when given, goes on the value's cell.
struct Row {
  // Goes into the cell unescaped, as does the value, so both may hold markup, entities and
  // placeholders.
  std::string_view label;
  std::string_view value;
  // Rows written with two strings leave this empty, and the value's cell then gets no class
  // attribute at all.
  std::string_view valueClass = {};
};
// Unlike patientRows, this has no condition around a row: a label is printed even when its value
// turns out empty. A caller that wants a row to disappear has to build the table another way.
std::string labelledRows(std::initializer_list<Row> rows) {
  // Each call opens a table of its own, so a document can use several with headings between them,
  // and the fixed label width keeps their columns in line. An empty list gives a table without
  // rows.
  std::string out = "<table class=\"lines\">\n";
  // Marks the row that carries the label width; one row is enough to set the column.
  bool first = true;
  for (const Row& r : rows) {
    // The class attribute is made of three pieces, its start, the name and the closing quote, and
    // the first and last must depend on the same test or the quotes no longer pair up. For the
    // second row of the operation note, label "Hospital number" with class "mono", the label cell
    // has no attributes and the value cell reads class="mono". For its first row, "Patient", the
    // label cell has width="170" and the value cell is plain.
    out += joined({"<tr><td", first ? R"( width="170")" : "", ">", r.label, "</td><td",
                   r.valueClass.empty() ? "" : R"( class=")", r.valueClass, r.valueClass.empty() ? "" : "\"", ">",
                   r.value, "</td></tr>\n"});
    // Cleared after the first row, so the width is written once per table.
    first = false;
  }
  // Closes the table, so the result is a complete block that can be placed anywhere in the body.
  return out + "</table>\n";
}

// The small page: a narrower letterhead, the document's name under the rule
// and a footer of one line without a page number.
std::string a5Opening(std::string_view title, std::string_view date, std::string_view heading) {
  // The date comes in as a complete placeholder, braces included, and is wrapped in a
  // right-aligned paragraph here; the A4 callers instead hand over a finished cell. The facility's
  // name is a second-level heading and the document's a third-level one, each a step below its A4
  // counterpart.
  return joined({"<html><head><title>", title, "</title></head>\n", R"(<body class="a5">
<table><tr>
<td width="52">{{#if facility.logo}}<img src="facility.logo" width="44"/>{{/if}}</td>
<td><h2>{{ facility.name }}</h2><p class="small muted">{{ facility.letterhead }}</p></td>
)",
                 rightCell("100", "Date", joined({R"(<p class="right">)", date, "</p>"})), "</tr></table>\n<hr/>\n<h3>",
                 heading, "</h3>\n"});
}

// The partner of a5Opening: it closes the body and html elements begun there and has to be the
// last piece.
constexpr std::string_view kA5Footer =
    R"(<footer><p class="small muted">{{ facility.name }} &#183; Printed by {{ printed.by }} on {{ printed.at | datetime }}</p></footer>
</body></html>
)";

// The first three lines have no condition, so their labels are printed even if the value is empty;
// only the vitals line can drop out. The discharge summary, referral letter and medical report
// share this block, and a change here shows in all three.
constexpr std::string_view kClinicalSummary = R"(<h3>Clinical summary</h3>
<p class="small">Allergies: {{ summary.allergies }}</p>
<p class="small">Current medications: {{ summary.medications }}</p>
<p class="small">Active problems: {{ summary.problems }}</p>
{{#if summary.vitals}}<p class="small">Last vitals: {{ summary.vitals }}</p>{{/if}}
)";

// The registration number and its brackets stand or fall together, so a clinician without one is
// printed as a bare name. The operation note and the death certificate write the same pattern out
// again because their signer's data is under surgeon and certifier.
constexpr std::string_view kClinicianSigner =
    "{{ clinician.name }}{{#if clinician.mdcn}} (MDCN {{ clinician.mdcn }}){{/if}}";

// Leaves a blank line to sign on, then a rule, then the signer's text under it. The non-breaking
// space keeps that blank paragraph from being empty. An empty signerClass gives a plain paragraph.
std::string signatureBlock(std::string_view signerClass, std::string_view signer) {
  // Both tests on signerClass must agree: the first picks a complete opening tag or one that stops
  // inside the class attribute, and the second finishes the tag only in the latter case. With
  // "small" the paragraph gets class="small"; with "" it has no attribute.
  return joined({"<p>&#160;</p>\n<hr/>\n", signerClass.empty() ? "<p>" : R"(<p class=")", signerClass,
                 signerClass.empty() ? "" : R"(">)", signer, "</p>\n"});
}

// Two paragraphs for the values part of rightCell, used by both the laboratory and the radiology
// report. The accession number comes first, then the report's date and time.
constexpr std::string_view kAccessionValues =
    R"(<p class="bold mono right">{{ report.accession }}</p><p class="small right">{{ report.date | datetime }}</p>)";

// The date under the letterhead's label of an A4 letter.
std::string dated(std::string_view key) { return joined({R"(<p class="right">{{ )", key, " | date }}</p>"}); }

// The time of collection is nested in the specimen condition, so it can't appear without a
// specimen. Findings and conclusion are optional here, while the radiology report prints both
// headings regardless.
std::string labReport() {
  // The results loop has an else branch, so a report with no results still shows its column
  // headings and one row saying so. That row spans 5 columns, which must match the five headings;
  // adding a column means changing the span, the heading row and the result row together.
  return joined({a4Opening("Laboratory report", true, rightCell("150", "Accession", kAccessionValues),
                           "Laboratory report"),
                 patientRows("140",
                             R"({{#if report.specimen}}<tr><td>Specimen</td><td>{{ report.specimen }}{{#if report.collected_at}}, taken {{ report.collected_at | datetime }}{{/if}}</td></tr>{{/if}}
{{#if report.requested_by}}<tr><td>Requested by</td><td>{{ report.requested_by }}</td></tr>{{/if}}
)"),
                 R"(<table class="lines">
<tr><th>Test</th><th width="110" class="right">Result</th><th width="70">Unit</th><th width="130">Reference range</th><th width="60">Flag</th></tr>
{{#each results}}
<tr><td>{{ test }}</td><td class="right mono">{{ result }}</td><td class="small">{{ unit }}</td><td class="small muted">{{ range }}</td><td class="small bold">{{ flag }}</td></tr>
{{else}}
<tr><td colspan="5"><p class="muted">No result released yet.</p></td></tr>
{{/each}}
</table>
{{#if report.findings}}<p>{{ report.findings }}</p>{{/if}}
{{#if report.conclusion}}<p><strong>Conclusion:</strong> {{ report.conclusion }}</p>{{/if}}
)",
                 signatureBlock("small", "{{ report.reported_by }}"), kStandardFooter});
}

// Shares the accession cell, label width and signature form of the laboratory report, but its body
// is running text under two fixed headings. Those headings stay even when findings or conclusion
// are empty.
std::string radiologyReport() {
  return joined({a4Opening("Radiology report", true, rightCell("150", "Accession", kAccessionValues),
                           "Radiology report"),
                 patientRows("140",
                             R"({{#if report.examination}}<tr><td>Examination</td><td>{{ report.examination }}</td></tr>{{/if}}
{{#if report.requested_by}}<tr><td>Requested by</td><td>{{ report.requested_by }}</td></tr>{{/if}}
)"),
                 R"(<h3>Findings</h3>
<p>{{ report.findings }}</p>
<h3>Conclusion</h3>
<p>{{ report.conclusion }}</p>
)",
                 signatureBlock("small", "{{ report.reported_by }}"), kStandardFooter});
}


// The patient table gets no further rows here, and its label column is narrower than on the A4
// documents, 110 against 130 or 140.
std::string prescription() {
  // In the allergy and diagnosis lists the separator is written before an entry and depends on
  // @index. As long as the index starts at 0 and 0 counts as false, three allergies give two
  // commas, with none before the first. The row for an empty item list spans 2 columns to match
  // the two headings. An allergy override is printed in bold under the drug it belongs to, and
  // only when the item carries one.
  return joined({a5Opening("Prescription", "{{ prescription.date | date }}", "Prescription"), patientRows("110", ""),
                 R"({{#if allergies}}<p class="small bold">Allergies: {{#each allergies}}{{#if @index}}, {{/if}}{{ substance }} ({{ severity }}){{/each}}</p>{{/if}}
{{#if diagnoses}}<p class="small">Diagnoses: {{#each diagnoses}}{{#if @index}}; {{/if}}{{ code }} {{ term }}{{/each}}</p>{{/if}}
<table class="lines">
<tr><th width="24">#</th><th>Drug and directions</th></tr>
{{#each items}}
<tr><td class="mono">{{ @number }}</td><td><p class="bold">{{ drug }}{{#if dose}} {{ dose }}{{/if}}</p><p class="small">{{#if frequency}}{{ frequency }}{{/if}}{{#if route}} &#183; {{ route }}{{/if}}{{#if duration}} &#183; {{ duration }}{{/if}}{{#if quantity}} &#183; {{ quantity }}{{/if}}</p>{{#if instructions}}<p class="small muted">{{ instructions }}</p>{{/if}}{{#if override}}<p class="small bold">Allergy override: {{ override }}</p>{{/if}}</td></tr>
{{else}}
<tr><td colspan="2"><p class="muted">No prescription on this visit.</p></td></tr>
{{/each}}
</table>
)",
                 signatureBlock("small", kClinicianSigner), kA5Footer});
}

// States the patient in a sentence instead of a table, so patientRows isn't used. The page's title
// and its visible heading differ: the first is "Sick leave certificate", the second "Certificate
// of sickness".
std::string sickLeaveCertificate() {
  // Sex is inside the age condition, so the two are printed together or not at all, while the
  // hospital number is there regardless. The number of days and the from and to dates are three
  // separate values. Nothing in the template works one out from the others, so the data must
  // already agree, counting both end dates: from the 3rd to the 5th is 3 days.
  return joined({a5Opening("Sick leave certificate", "{{ certificate.date | date }}", "Certificate of sickness"),
                 R"(<p>This is to certify that <strong>{{ patient.name }}</strong> (hospital number {{ patient.hospital_number }}{{#if patient.age}}, {{ patient.sex }}, {{ patient.age }}{{/if}}) was examined at this facility{{#if visit.date}} on {{ visit.date | date }}{{/if}}.</p>
{{#if certificate.diagnosis}}<p>Diagnosis: {{ certificate.diagnosis }}</p>{{/if}}
<p>The patient is unfit for work or school for <strong>{{ certificate.days }}</strong> day(s), from {{ certificate.from | date }} to {{ certificate.to | date }} inclusive.</p>
{{#if certificate.remarks}}<p>{{ certificate.remarks }}</p>{{/if}}
)",
                 signatureBlock("small", kClinicianSigner), kA5Footer});
}

// One paragraph for each section, with its heading in bold, in the order the data gives them. The
// discharge summary and the referral letter take their free text from this loop, so a new section
// needs a change in the data and none here.
constexpr std::string_view kSections =
    "{{#each sections}}<p><strong>{{ heading }}:</strong> {{ text }}</p>\n{{/each}}\n";

// The outcome in brackets is nested in the discharge row, so it is not shown for a visit that has
// no end date.
std::string dischargeSummary() {
  // Here dated gets a key without braces and adds them itself: "letter.date" becomes a placeholder
  // with the date filter. Diagnoses, medications and follow-ups each have the condition around the
  // heading as well as the list, so an empty one leaves no lone heading behind. That differs from
  // the laboratory report, which keeps its table and says that nothing is there.
  return joined({a4Opening("Discharge summary", true, rightCell("120", "Date", dated("letter.date")), "Discharge summary"),
                 patientRows("130", R"(<tr><td>Visit</td><td>{{ visit.type }}{{#if visit.department}}, {{ visit.department }}{{/if}}</td></tr>
<tr><td>Admitted</td><td>{{ visit.opened_on | date }}</td></tr>
{{#if visit.ended_on}}<tr><td>Discharged</td><td>{{ visit.ended_on | date }}{{#if visit.outcome}} ({{ visit.outcome }}){{/if}}</td></tr>{{/if}}
)"),
                 R"({{#if diagnoses}}<h3>Diagnoses</h3>
<ul>
{{#each diagnoses}}<li>{{ code }} {{ term }}</li>
{{/each}}
</ul>
{{/if}}
)",
                 kSections, R"({{#if medications}}<h3>Medications on discharge</h3>
<table class="lines">
<tr><th>Drug</th><th width="90">Dose</th><th width="110">Frequency</th><th width="90">Duration</th></tr>
{{#each medications}}
<tr><td>{{ drug }}</td><td>{{ dose }}</td><td>{{ frequency }}</td><td>{{ duration }}</td></tr>
{{/each}}
</table>
{{/if}}
{{#if follow_ups}}<h3>Follow-up</h3>
<ul>
{{#each follow_ups}}<li>{{ on | date }}{{#if reason}} &#8212; {{ reason }}{{/if}}</li>
{{/each}}
</ul>
{{/if}}
)",
                 kClinicalSummary, signatureBlock("", kClinicianSigner), kStandardFooter});
}

// The one document with text between the opening and the patient table: the addressee and the
// greeting come first.
std::string referralLetter() {
  // The longer sex and age cell goes in as the third argument of patientRows, in place of the
  // default. The department is nested in the visit date's condition, so it is shown only together
  // with a date. Diagnoses run on in one paragraph with semicolons between them, using the same
  // @index test as the prescription, where the discharge summary has a bulleted list.
  return joined({a4Opening("Referral letter", true, rightCell("120", "Date", dated("letter.date")), "Referral letter"),
                 "<p>To: {{ letter.to }}</p>\n<p>Dear colleague,</p>\n",
                 patientRows("130", R"({{#if patient.phone}}<tr><td>Telephone</td><td>{{ patient.phone }}</td></tr>{{/if}}
{{#if visit.date}}<tr><td>Seen on</td><td>{{ visit.date | date }}{{#if visit.department}}, {{ visit.department }}{{/if}}</td></tr>{{/if}}
)",
                             kSexAgeAndBirth),
                 "{{#if letter.reason}}<p><strong>Reason for referral:</strong> {{ letter.reason }}</p>{{/if}}\n", kSections,
                 R"({{#if diagnoses}}<p><strong>Diagnoses:</strong><br/>
{{#each diagnoses}}{{#if @index}}; {{/if}}{{ code }} {{ term }}{{/each}}</p>{{/if}}
)",
                 kClinicalSummary, "<p>Thank you for seeing this patient.</p>\n", signatureBlock("", kClinicianSigner),
                 kStandardFooter});
}

// The genotype is nested in the blood group's row and is not printed without a blood group. The
// registration date has no condition, so its row is there regardless.
std::string medicalReport() {
  // In the visits table, diagnoses is printed as a single value, so each visit must bring it as
  // ready text; in the prescription, discharge summary and referral letter the same name is a list
  // to loop over. In the date cell the first "date" is the visit's field and the second is the
  // filter applied to it.
  return joined({a4Opening("Medical report", true, rightCell("120", "Date", dated("report.date")), "Medical report"),
                 patientRows("140", R"({{#if patient.address}}<tr><td>Address</td><td>{{ patient.address }}</td></tr>{{/if}}
{{#if patient.phone}}<tr><td>Telephone</td><td>{{ patient.phone }}</td></tr>{{/if}}
{{#if patient.blood_group}}<tr><td>Blood group</td><td>{{ patient.blood_group }}{{#if patient.genotype}}, genotype {{ patient.genotype }}{{/if}}</td></tr>{{/if}}
<tr><td>Registered</td><td>{{ patient.registered_on | date }}</td></tr>
)",
                             kSexAgeAndBirth),
                 kClinicalSummary, R"({{#if problems}}<h3>Problem list</h3>
<table class="lines">
<tr><th width="80">Code</th><th>Problem</th><th width="100">Noted</th><th width="80">Status</th></tr>
{{#each problems}}
<tr><td class="mono">{{ code }}</td><td>{{ term }}</td><td>{{ noted_on | date }}</td><td>{{ status }}</td></tr>
{{/each}}
</table>
{{/if}}
{{#if visits}}<h3>Visits</h3>
<table class="lines">
<tr><th width="90">Date</th><th width="110">Type</th><th>Assessment and plan</th></tr>
{{#each visits}}
<tr><td>{{ date | date }}</td><td>{{ type }}{{#if department}}<br/><small>{{ department }}</small>{{/if}}</td><td>{{#if diagnoses}}<p class="small bold">{{ diagnoses }}</p>{{/if}}{{#if assessment}}<p class="small">{{ assessment }}</p>{{/if}}{{#if plan}}<p class="small muted">Plan: {{ plan }}</p>{{/if}}</td></tr>
{{/each}}
</table>
{{/if}}
)",
                 signatureBlock("", kClinicianSigner), kStandardFooter});
}

// Passes false for the NHIA line, as the birth notification and the death certificate do.
std::string operationNote() {
  // The rows on the operation are unconditional, so an operation without, say, assistants still
  // shows the label. The side is the exception: its comma and value appear only when set. The
  // signature takes its name from surgeon.name, whereas the Surgeon row takes it from
  // team.surgeon, so the data has to supply both. The table of consumables goes away with its
  // heading when the list is empty.
  return joined(
      {a4Opening("Operation note", false,
                 rightCell("130", "Operated on", R"(<p class="right">{{ operation.date | date }}</p>)"),
                 "Operation note"),
       labelledRows({{"Patient", "{{ patient.name }}{{#if patient.age}} ({{ patient.age }}, {{ patient.sex }}){{/if}}"},
                     {"Hospital number", "{{ patient.hospital_number }}", "mono"},
                     {"Operation booked",
                      "{{ operation.procedure }}{{#if operation.side}}, {{ operation.side }}{{/if}} &#183; {{ operation.urgency }}"},
                     {"Operation performed", "{{ operation.performed }}"},
                     {"Theatre", "{{ operation.theatre }}"},
                     {"Started", "{{ operation.started_at | datetime }}"},
                     {"Ended", "{{ operation.ended_at | datetime }}"},
                     {"Surgeon", "{{ team.surgeon }}"},
                     {"Assistants", "{{ team.assistants }}"},
                     {"Anaesthetist", "{{ team.anaesthetist }}"},
                     {"Anaesthesia", "{{ operation.anaesthesia }}"}}),
       "<h3>Findings</h3>\n<p>{{ note.findings }}</p>\n",
       labelledRows({{"Estimated blood loss", "{{ note.blood_loss }}"},
                     {"Specimens", "{{ note.specimens }}"},
                     {"Complications", "{{ note.complications }}"}}),
       R"(<h3>After the operation</h3>
<p>{{ note.instructions }}</p>
{{#if consumables}}<h3>Implants and consumables used</h3>
<table class="lines">
<tr><th>Item</th><th width="120">Batch</th><th width="90">Expires</th><th width="60" class="right">Quantity</th></tr>
{{#each consumables}}
<tr><td>{{ name }}{{#if implant}} (implant){{/if}}</td><td class="mono">{{ batch }}</td><td>{{ expires | date }}</td><td class="right">{{ quantity }}</td></tr>
{{/each}}
</table>
{{/if}}
)",
       signatureBlock("", "{{ surgeon.name }}{{#if surgeon.mdcn}} (MDCN {{ surgeon.mdcn }}){{/if}} &#183; {{ note.date | date }}"),
       kStandardFooter});
}

// Two people sign this form, so it lays out its own table with a rule over each name and a 40-wide
// gap between them, where the other documents use signatureBlock.
std::string birthNotification() {
  // Child, mother, father and informant each get their own labelledRows table under a heading.
  // Empty particulars keep their label, and only the line with the certificate's number can drop
  // out.
  return joined(
      {a4Opening("Notification of birth", false, rightCell("130", "Notified", dated("notification.date")),
                 "Notification of birth"),
       R"(<p class="small muted">For the registrar of births of the National Population Commission.</p>
<h3>The child</h3>
)",
       labelledRows({{"Name", "{{ child.name }}"},
                     {"Hospital number", "{{ child.hospital_number }}", "mono"},
                     {"Sex", "{{ child.sex }}"},
                     {"Born", "{{ child.born_at | datetime }}"},
                     {"Place of birth", "{{ birth.place }}"},
                     {"Type of birth", "{{ birth.type }}"},
                     {"Delivery", "{{ birth.mode }}"},
                     {"Weight at birth", "{{ child.weight }}"}}),
       "<h3>The mother</h3>\n",
       labelledRows({{"Name", "{{ mother.name }}"},
                     {"Hospital number", "{{ mother.hospital_number }}", "mono"},
                     {"Age", "{{ mother.age }}"},
                     {"Address", "{{ mother.address }}"},
                     {"State of origin", "{{ mother.state_of_origin }}"},
                     {"Nationality", "{{ mother.nationality }}"}}),
       "<h3>The father</h3>\n",
       labelledRows({{"Name", "{{ father.name }}"}, {"Occupation", "{{ father.occupation }}"}}),
       "<h3>The informant</h3>\n",
       labelledRows({{"Name", "{{ informant.name }}"},
                     {"Relationship to the child", "{{ informant.relationship }}"},
                     {"Phone", "{{ informant.phone }}"}}),
       R"({{#if certificate.number}}<p class="small">Certificate {{ certificate.number }}, issued {{ certificate.issued_on | date }}.</p>{{/if}}
<p>&#160;</p>
<table><tr>
<td><hr/><p class="small">For the facility: {{ notification.by }}</p></td>
<td width="40"></td>
<td><hr/><p class="small">Informant's signature</p></td>
</tr></table>
)",
       kStandardFooter});
}

// The letterhead's right-hand cell holds the form's number in place of a date; the certificate's
// date is printed beside the certifier's name at the foot.
std::string deathCertificate() {
  // The causes are printed in the order they arrive, with the line label taken from the data too.
  // The note under the table promises the immediate cause first and the underlying cause last, so
  // the data must already be in that order. The pregnancy row has no condition and is therefore
  // printed on each certificate, whatever the patient's sex.
  return joined(
      {a4Opening("Medical certificate of cause of death", false,
                 rightCell("130", "Form", R"(<p class="mono right">{{ certificate.mccd_number }}</p>)"),
                 "Medical certificate of cause of death"),
       labelledRows({{"Name of the deceased", "{{ patient.name }}"},
                     {"Hospital number", "{{ patient.hospital_number }}", "mono"},
                     {"Sex", "{{ patient.sex }}"},
                     {"Date of birth", "{{ patient.date_of_birth | date }}{{#if patient.age}} ({{ patient.age }}){{/if}}"},
                     {"Address", "{{ patient.address }}"},
                     {"Died", "{{ death.at | datetime }}"},
                     {"Place of death", "{{ death.place }}"}}),
       R"(<h3>Cause of death</h3>
<table class="lines">
<tr><th width="60">Line</th><th>Disease or condition</th><th width="80">ICD-10</th><th width="110">Interval from onset to death</th></tr>
{{#each causes}}
<tr><td>{{ line }}</td><td>{{ term }}</td><td class="mono">{{ code }}</td><td>{{ interval }}</td></tr>
{{/each}}
</table>
<p class="small muted">Part I: the immediate cause first, then each condition leading to it, the underlying cause last. Part II: other significant conditions contributing to the death.</p>
)",
       labelledRows({{"Manner of death", "{{ death.manner }}"}, {"Pregnancy", "{{ death.pregnancy }}"}}),
       R"(<p>&#160;</p>
<p>I certify that, to the best of my knowledge and belief, the particulars and the cause of death above are correct.</p>
)",
       signatureBlock("", "{{ certifier.name }}{{#if certifier.mdcn}} (MDCN {{ certifier.mdcn }}){{/if}} &#183; {{ certificate.date | date }}"),
       kStandardFooter});
}

}  // namespace

// The match is exact, including case: "lab_report" is found, "Lab_Report" is not. The first call
// builds all ten texts, whichever type it asks for, and C++ makes sure this happens once even if
// several threads call at the same time. A new document needs its function above and an entry in
// this table, since a type without an entry is reported as having no template.
std::optional<DefaultTemplate> clinicalTemplate(std::string_view documentType) {
  // Put together once; the texts live as long as the program.
  static const std::map<std::string, std::string, std::less<>> kTexts = {
      {"lab_report", labReport()},
      {"radiology_report", radiologyReport()},
      {"prescription", prescription()},
      {"sick_leave_certificate", sickLeaveCertificate()},
      {"discharge_summary", dischargeSummary()},
      {"referral_letter", referralLetter()},
      {"medical_report", medicalReport()},
      {"operation_note", operationNote()},
      {"birth_notification", birthNotification()},
      {"death_certificate", deathCertificate()}};
  // The transparent comparator std::less<> lets the view be compared with the keys directly;
  // without it, find would not accept a string_view.
  const auto found = kTexts.find(documentType);
  // An unknown or empty type is an ordinary result here, not an error, so callers must check the
  // optional before using it.
  if (found == kTexts.end()) return std::nullopt;
  // All ten texts are HTML, so the engine is fixed here and not stored with each entry.
  return DefaultTemplate{TemplateEngine::Html, found->second};
}

}  // namespace morvanta::printing
