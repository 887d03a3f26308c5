// Print template texts: parsing raises TemplateError and nothing else, on
// either engine, and a template that parses has every node on a real line.
#include <cstdint>
#include <string_view>
#include <variant>

#include "printing/template.h"

using namespace morvanta;

namespace {

void checkLines(const std::vector<TemplateNode>& nodes, int lines) {
  for (const TemplateNode& n : nodes) {
    if (n.line < 1 || n.line > lines) __builtin_trap();
    if (const auto* s = std::get_if<SectionNode>(&n.node)) {
      checkLines(s->children, lines);
      checkLines(s->elseChildren, lines);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view source(reinterpret_cast<const char*>(data), size);
  int lines = 1;
  for (char c : source) lines += c == '\n';
  for (const TemplateEngine engine : {TemplateEngine::Html, TemplateEngine::EscPos}) {
    try {
      checkLines(Template::parse(source, engine).nodes, lines);
    } catch (const TemplateError& e) {
      if (!e.line() || *e.line() < 1 || *e.line() > lines) __builtin_trap();
    }
  }
  return 0;
}
