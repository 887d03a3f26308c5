// A 20-item thermal receipt parsed and rendered, as the print service does for
// every print, and the largest QR symbol the HTML documents draw.
#include <benchmark/benchmark.h>

#include "printing/barcodes.h"
#include "printing/template.h"

namespace morvanta {
namespace {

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

void BM_ReceiptParseAndRender(benchmark::State& state) {
  const Json context = receiptContext();
  const TemplateRenderer renderer(48, 60);
  for (auto _ : state) {
    const Template tmpl = Template::parse(kReceipt, TemplateEngine::EscPos);
    benchmark::DoNotOptimize(renderer.renderEscPos(tmpl, context));
  }
}
BENCHMARK(BM_ReceiptParseAndRender)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_QrVersion6(benchmark::State& state) {
  const std::string text(106, 'M');
  for (auto _ : state) benchmark::DoNotOptimize(QrCode::encode(text));
}
BENCHMARK(BM_QrVersion6)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace morvanta
