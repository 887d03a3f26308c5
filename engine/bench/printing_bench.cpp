// A 20-item thermal receipt parsed and rendered, as the print service does for
// every print, the largest QR symbol the HTML documents draw, a ten-page A4
// table read, laid out and drawn to PDF, and the built-in receipt and
// statement rendered as the print service renders them.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>

#include "printing/barcodes.h"
#include "printing/default_templates.h"
#include "printing/layout.h"
#include "printing/page_renderer.h"
#include "printing/template.h"

namespace morvanta {
namespace {

// Everything between R"( and )" is template text, line breaks included, so an indent or a C++
// comment added in here would become part of what is parsed.
constexpr const char* kReceipt = R"({{@init}}
{{#centre}}
{{#bold}}{{facility.name | upper}}{{/bold}}
{{facility.address}}
{{/centre}}
{{@rule}}
Receipt: {{receipt.number}}
Date:    {{receipt.issued_at | datetime}}
Patient: {{patient.name}} ({{patient.hospital_number}})
{{@rule}}
{{#each items}}
{{@number | right:2}}. {{description | left:26}}{{amount | naira | right:16}}
{{else}}
No items
{{/each}}
{{@rule}}
{{#bold}}TOTAL{{total | naira | right:39}}{{/bold}}
{{#if change}}Change{{change | naira | right:38}}{{/if}}
Cashier: {{cashier.name}}
{{#centre}}
{{receipt.number | code128}}
{{/centre}}
{{@feed:3}}
{{@cut}}
)";

// Keys such as "facility.name" are flat keys with a dot in them, not nested objects. The figures
// agree: item i costs 150000 + i * 2500, so twenty items add up to 3000000 + 2500 * 190 = 3475000,
// the total given below. A change to the count or the prices needs a new total.
Json receiptContext() {
  Json items = Json::array();
  for (int i = 0; i < 20; ++i) {
    items.push_back({{"description", "Laboratory test " + std::to_string(i + 1)}, {"amount", 150000 + i * 2500}});
  }
  return {{"facility.name", "Morvanta General Hospital"},
          {"facility.address", "12 Hospital Road, Ikeja"},
          {"receipt.number", "RCT-2026-000123"},
          {"receipt.issued_at", "2026-03-05T14:07:09.000Z"},
          {"patient.name", "Okafor, Ngozi"},
          {"patient.hospital_number", "MV-000123"},
          {"items", std::move(items)},
          {"total", 3475000},
          {"change", 25000},
          {"cashier.name", "Amina Bello"}};
}

// Context and renderer are built before the loop and stay out of the timing. Parsing is inside it,
// so each pass pays for reading the template as well as for filling it.
void BM_ReceiptParseAndRender(benchmark::State& state) {
  const Json context = receiptContext();
  const TemplateRenderer renderer(48, 60);
  for (auto _ : state) {
    const Template tmpl = Template::parse(kReceipt, TemplateEngine::EscPos);
    benchmark::DoNotOptimize(renderer.renderEscPos(tmpl, context));
  }
}
// With aggregates only, the five repetitions are reported as figures such as their mean and median
// instead of as five separate rows.
BENCHMARK(BM_ReceiptParseAndRender)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_QrVersion6(benchmark::State& state) {
  // The parentheses ask for 106 copies of the letter; braces would make a string of two
  // characters.
  const std::string text(106, 'M');
  for (auto _ : state) benchmark::DoNotOptimize(QrCode::encode(text));
}
BENCHMARK(BM_QrVersion6)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// A file that cannot be opened gives nullopt, while one that opens but is empty gives a present,
// empty Bytes. The stream buffer iterators copy raw bytes and skip no white space.
std::optional<Bytes> fontFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The three slots are filled by position, so the order of the paths matters. A font that is not
// installed leaves its slot empty instead of stopping the benchmark.
PdfFontSet installedFonts() {
  return PdfFontSet{fontFile("/usr/share/fonts/opentype/inter/Inter-Regular.otf"),
                    fontFile("/usr/local/share/fonts/plus-jakarta-sans/PlusJakartaSans_700Bold.ttf"),
                    fontFile("/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Regular.ttf")};
}

// Builds one header row and then `rows` body rows, numbered from 1. Entity 8358 is the naira sign
// and 183 the middle dot.
std::string tableDocument(int rows) {
  std::string html =
      "<html><head><title>Statement</title></head><body><h1>Statement of account</h1>"
      "<table class='lines'><tr><th width='20%'>Date</th><th>Description</th><th class='right'>Amount</th></tr>";
  for (int i = 0; i < rows; ++i) {
    html += "<tr><td>5 Mar 2026</td><td>Laboratory test " + std::to_string(i + 1) +
            "</td><td class='right'>&#8358;1,500.00</td></tr>";
  }
  return html + "</table><footer><p class='small muted'>Morvanta General &#183; <pagenumber/></p></footer></body></html>";
}

// The row count is found by laying the document out: it starts at 300 and grows by five until
// paginate returns at least ten pages, so it follows the measurer's fonts. That search and the
// building of the final HTML happen before the timed loop.
void BM_TenPageA4TableToPdf(benchmark::State& state) {
  const PdfMeasurer measurer(installedFonts());
  const auto images = std::make_shared<const PrintImages>();
  // As many rows as fill ten pages.
  int rows = 300;
  while (PrintLayout(measurer, images).paginate(DocumentTree::parse(tableDocument(rows))).size() < 10) rows += 5;
  const std::string html = tableDocument(rows);
  for (auto _ : state) {
    // The HTML is parsed and laid out anew in each pass, and renderPdf is given the same measurer
    // that the layout used.
    const std::vector<PrintPage> pages = PrintLayout(measurer, images).paginate(DocumentTree::parse(html));
    benchmark::DoNotOptimize(renderPdf(pages, measurer));
  }
}
BENCHMARK(BM_TenPageA4TableToPdf)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The values that the receipt and the statement have in common. It returns a new object, so each
// benchmark can add its own keys to its copy.
Json facility() {
  return {{"facility.name", "Morvanta General Hospital"}, {"facility.short_name", "Morvanta"},
          {"facility.letterhead", "12 Hospital Road \u00B7 Ikeja"}, {"facility.motto", "Care close to home"},
          {"facility.nhia_number", "NHIA-0042"}, {"printed.by", "Amina Bello"},
          {"printed.at", "2026-03-05T13:07:09.000Z"}, {"patient.name", "Ngozi Okafor"},
          {"patient.hospital_number", "MVH/26/00123"}, {"patient.phone", "+2348030000000"}};
}

void BM_BuiltInReceiptToEscPos(benchmark::State& state) {
  Json context = facility();
  Json items = Json::array();
  for (int i = 0; i < 20; ++i) {
    items.push_back({{"description", "Laboratory test " + std::to_string(i + 1)}, {"quantity", 1},
                     {"charge_amount", 150000}, {"amount", 150000}});
  }
  // update adds these keys to the common ones and would replace any of the same name. The receipt
  // amount matches the items: 20 * 150000 = 3000000.
  context.update(Json{{"receipt.number", "MVH-R-000123"}, {"receipt.issued_at", "2026-03-05T13:07:09.000Z"},
                      {"receipt.method", "Cash"}, {"receipt.amount", 3000000}, {"receipt.unallocated", 0},
                      {"receipt.cashier", "Amina Bello"}, {"account.outstanding", 0}, {"items", items}});
  // The name has to be that of a built-in template, because the result is dereferenced at once.
  // The copy also carries the engine that parse is given below.
  const DefaultTemplate d = *defaultTemplate("receipt_thermal");
  const TemplateRenderer renderer(48, 60);
  for (auto _ : state) {
    const Template tmpl = Template::parse(d.text, d.engine);
    benchmark::DoNotOptimize(renderer.renderEscPos(tmpl, context));
  }
}
BENCHMARK(BM_BuiltInReceiptToEscPos)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_BuiltInStatement200EntriesToPdf(benchmark::State& state) {
  const PdfMeasurer measurer(installedFonts());
  const auto images = std::make_shared<const PrintImages>();
  Json context = facility();
  Json entries = Json::array();
  for (int i = 0; i < 200; ++i) {
    // Even entries are charges and odd ones receipts. Entry 0 debits 500000 and entry 1 credits
    // 500000, so 100 of each make 50000000 charged and 50000000 paid, which are the totals set
    // below, with a closing balance of 0.
    entries.push_back({{"at", "2026-03-04T09:00:00.000Z"}, {"kind", i % 2 ? "receipt" : "charge"},
                       {"description", "Consultation " + std::to_string(i + 1)}, {"reference", i % 2 ? "MVH-R-1" : ""},
                       {"debit", i % 2 ? 0 : 500000}, {"credit", i % 2 ? 500000 : 0}, {"balance", 0}});
  }
  context.update(Json{{"statement.as_at", "2026-03-05T13:07:09.000Z"}, {"statement.balance", 0},
                      {"statement.charges", 50000000}, {"statement.paid", 50000000}, {"statement.discounts", 0},
                      {"statement.credit", 0}, {"entries", entries}});
  const DefaultTemplate d = *defaultTemplate("statement_of_account");
  const TemplateRenderer renderer(48, 60);
  for (auto _ : state) {
    const Template tmpl = Template::parse(d.text, d.engine);
    // Unlike the thermal receipt, the filled template is HTML here, so it still has to go through
    // the document parser, the paginator and the PDF writer, all inside the timing.
    const DocumentTree tree = DocumentTree::parse(renderer.renderHtml(tmpl, context));
    const std::vector<PrintPage> pages = PrintLayout(measurer, images).paginate(tree);
    benchmark::DoNotOptimize(renderPdf(pages, measurer));
  }
}
BENCHMARK(BM_BuiltInStatement200EntriesToPdf)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace morvanta
