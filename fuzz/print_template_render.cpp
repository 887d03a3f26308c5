// A template and a context from the input (template, a NUL byte, then JSON):
// parsing raises only TemplateError, and rendering only BarcodeRefused (HTML).
#include <cstdint>
#include <string>
#include <string_view>

#include "core/errors.h"
#include "core/json.h"
#include "printing/barcodes.h"
#include "printing/template.h"

using namespace morvanta;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  const std::string_view source = input.substr(0, split);
  const std::string_view rest = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
  Json context;
  try {
    context = parseJson(rest);
  } catch (const FormatError&) {
    // Not JSON: the bytes become the values of the names templates use most.
    context = Json::object();
    for (const char* key : {"a", "name", "amount", "items", "this", "date"}) context[key] = std::string(rest);
    context["items"] = Json::array({std::string(rest), Json::object({{"a", std::string(rest)}}), 7, nullptr});
  }
  for (const TemplateEngine engine : {TemplateEngine::Html, TemplateEngine::EscPos}) {
    Template tmpl;
    try {
      tmpl = Template::parse(source, engine);
    } catch (const TemplateError&) {
      continue;
    }
    const TemplateRenderer renderer(32, 60);
    if (engine == TemplateEngine::Html) {
      try {
        renderer.renderHtml(tmpl, context);
      } catch (const BarcodeRefused&) {
      }
    } else {
      renderer.renderEscPos(tmpl, context);
    }
  }
  return 0;
}
