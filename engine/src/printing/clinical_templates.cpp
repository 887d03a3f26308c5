#include "printing/clinical_templates.h"

#include <initializer_list>
#include <string>

namespace morvanta {
namespace {

std::string joined(std::initializer_list<std::string_view> pieces) {
  std::string out;
  for (std::string_view piece : pieces) out += piece;
  return out;
}

// The letterhead's right-hand cell: a label over the document's own values.
std::string rightCell(std::string_view width, std::string_view label, std::string_view values) {
  return joined({R"(<td width=")", width, R"(" class="right"><p class="small muted right">)", label, "</p>", values,
                 "</td>\n"});
}

// The head, the letterhead (with the NHIA number where the document shows
// it), the rule and the document's heading.
std::string a4Opening(std::string_view title, bool nhia, std::string_view rightCell, std::string_view heading) {
  return joined({"<html><head><title>", title, "</title></head>\n", R"(<body class="a4">
<table><tr>
<td width="70">{{#if facility.logo}}<img src="facility.logo" width="60"/>{{/if}}</td>
<td><h1>{{ facility.name }}</h1><p class="small muted">{{ facility.letterhead }}</p>)",
                 nhia ? R"({{#if facility.nhia_number}}<p class="small muted">NHIA {{ facility.nhia_number }}</p>{{/if}})"
                      : "",
                 "</td>\n", rightCell, "</tr></table>\n<hr/>\n<h2>", heading, "</h2>\n"});
}

constexpr std::string_view kStandardFooter =
    R"(<footer><hr/><p class="small muted">{{ facility.name }} &#183; Printed by {{ printed.by }} on {{ printed.at | datetime }} &#183; <pagenumber/></p></footer>
</body></html>
)";

// The lined table of who the document is about; `further` rows follow.
std::string patientRows(std::string_view labelWidth, std::string_view further) {
  return joined({R"(<table class="lines">
<tr><th width=")",
                 labelWidth, R"(">Patient</th><th>{{ patient.name }}</th></tr>
<tr><td>Hospital number</td><td class="mono">{{ patient.hospital_number }}</td></tr>
<tr><td>Sex and age</td><td>{{ patient.sex }}{{#if patient.age}}, {{ patient.age }}{{/if}}</td></tr>
)",
                 further, "</table>\n"});
}

std::string signatureBlock(std::string_view signerClass, std::string_view signer) {
  return joined({"<p>&#160;</p>\n<hr/>\n", signerClass.empty() ? "<p>" : R"(<p class=")", signerClass,
                 signerClass.empty() ? "" : R"(">)", signer, "</p>\n"});
}

constexpr std::string_view kAccessionValues =
    R"(<p class="bold mono right">{{ report.accession }}</p><p class="small right">{{ report.date | datetime }}</p>)";

std::string labReport() {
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

}  // namespace

std::optional<DefaultTemplate> clinicalTemplate(std::string_view documentType) {
  // Put together once; the texts live as long as the program.
  static const std::string lab = labReport();
  static const std::string radiology = radiologyReport();
  if (documentType == "lab_report") return DefaultTemplate{TemplateEngine::Html, lab};
  if (documentType == "radiology_report") return DefaultTemplate{TemplateEngine::Html, radiology};
  return std::nullopt;
}

}  // namespace morvanta
