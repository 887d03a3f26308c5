/*
 * Checks the template parser by turning its tree into a short string and comparing that with an
 * expected one, and by comparing the full text of the errors it throws. The parsed helper runs
 * Template::parse and hands the nodes to shape, which walks them recursively. Line numbers are
 * part of both comparisons, so a change in how lines are counted shows up even when the tree is
 * otherwise right. The last test covers the lookup from engine word to TemplateEngine.
 */
#include "printing/template.h"

#include <gtest/gtest.h>

namespace morvanta {
namespace {

using Engine = TemplateEngine;

// A compact picture of a parsed tree: T(line:"text"), V(line:path|f:arg),
// S(line:kind path)[children]/[else], D(line:name:arg).
std::string shape(const std::vector<TemplateNode>& nodes) {
  // Nodes end with a space, so expected strings carry one before a closing bracket and at the end.
  std::string out;
  for (const TemplateNode& n : nodes) {
    const std::string line = std::to_string(n.line);
    if (const auto* t = std::get_if<TextNode>(&n.node)) {
      out += "T" + line + "\"" + t->text + "\" ";
    } else if (const auto* v = std::get_if<VarNode>(&n.node)) {
      out += "V" + line + ":" + v->path;
      // The colon appears only when the formatter has an argument, which keeps "naira" and
      // "naira:3" apart in the expected strings.
      for (const FormatterCall& f : v->formatters) out += "|" + f.name + (f.argument ? ":" + *f.argument : "");
      out += " ";
    } else if (const auto* s = std::get_if<SectionNode>(&n.node)) {
      out += "S" + line + ":" + s->kind + (s->path.empty() ? "" : " " + s->path) + "[" + shape(s->children) + "]";
      // An else branch with no nodes prints nothing, so it looks the same as a block without
      // {{else}}.
      if (!s->elseChildren.empty()) out += "/[" + shape(s->elseChildren) + "]";
      out += " ";
    } else {
      // DirectiveNode is taken to be the only alternative left. std::get throws
      // std::bad_variant_access if another node type reaches this branch, so a new type needs its
      // own case above.
      const auto& d = std::get<DirectiveNode>(n.node);
      out += "D" + line + ":" + d.name + (d.argument ? ":" + *d.argument : "") + " ";
    }
  }
  return out;
}

// Parses for ESC/POS unless told otherwise, because the style blocks and directives in the tree
// cases are refused by the HTML engine.
std::string parsed(const std::string& source, Engine engine = Engine::EscPos) {
  return shape(Template::parse(source, engine).nodes);
}

TEST(TemplateParse, TreesAndStandaloneLines) {
  struct Case {
    const char* name;
    std::string source;
    std::string tree;
  };
  const std::vector<Case> cases = {
      {"empty", "", ""},
      {"no tags", "Hello\nworld", "T1\"Hello\nworld\" "},
      {"unclosed braces are text", "a {{b\n}", "T1\"a {{b\n}\" "},
      {"tag over two lines", "x\n{{#if\n paid}}y{{/if}}", "T1\"x\n\" S2:if paid[T3\"y\" ] "},
      {"standalone lines leave nothing",
       "Head\n  {{#if paid}}\t\nPaid\n{{/if}}\nTail", "T1\"Head\n\" S2:if paid[T3\"Paid\n\" ] T5\"Tail\" "},
      {"standalone with CRLF", "Head\r\n {{#if paid}} \r\nPaid\r\n{{/if}}\r\nTail",
       "T1\"Head\r\n\" S2:if paid[T3\"Paid\r\n\" ] T5\"Tail\" "},
      {"standalone on the last line", "a\n  {{@cut}}", "T1\"a\n\" D2:cut "},
      {"two tags on one line are ordinary", "{{#bold}}{{#double}}X\n{{/double}}{{/bold}}\nY",
       "S1:bold[S1:double[T1\"X\n\" ] ] T2\"\nY\" "},
      {"comment on its own line", "a\n{{! note }}\nb", "T1\"a\n\" T3\"b\" "},
      {"comment inline", "a{{!x}}b", "T1\"a\" T1\"b\" "},
      {"@index is a variable and keeps its line", "{{#each items}}\n{{@index}}\n{{/each}}",
       "S1:each items[V2:@index T2\"\n\" ] "},
      {"else branches", "{{#if a}}\nyes\n{{else}}\nno\n{{/if}}\n", "S1:if a[T2\"yes\n\" ]/[T4\"no\n\" ] "},
      {"formatter chain", "{{ amount | naira | right:18 }}", "V1:amount|naira|right:18 "},
      {"arguments trimmed, naira argument accepted", "{{x|left : 5|naira:3}}", "V1:x|left:5|naira:3 "},
      {"directives", "{{@init}}{{@feed: -2}}{{@rule}}{{@drawer}}", "D1:init D1:feed:-2 D1:rule D1:drawer "},
      {"tag trimmed of Unicode white space", "{{\u00a0this\u2003}}", "V1:this "},
      {"paths", "{{patient.hospital_number}}{{this}}{{a1_b.c}}", "V1:patient.hospital_number V1:this V1:a1_b.c "},
      {"negative width passes", "{{x|left:-3}}", "V1:x|left:-3 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parsed(c.source), c.tree);
  }
}

// Rows pair a faulty source with the whole what() text. A few sources need a particular engine:
// {{@cut}} is refused on HTML with a message of its own, while {{@beep}} is unknown to both
// engines.
TEST(TemplateParse, EveryErrorWithItsLine) {
  struct Case {
    std::string source;
    Engine engine;
    std::string text;  // message and line
  };
  const Engine E = Engine::EscPos, H = Engine::Html;
  // Some rows mark limits that are easy to miss. A width of 99999999999 gives the same error as no
  // width. A mismatched closing tag reports two lines, that of the open block and its own. U+FEFF
  // inside a tag is not trimmed, unlike the no-break space in the tree cases, so it ends up in the
  // refused field name.
  const std::vector<Case> cases = {
      {"a\n{{ }}", E, "An empty {{ }} tag (line 2)"},
      {"{{}}", E, "An empty {{ }} tag (line 1)"},
      {"{{#if a}}{{else}}{{else}}{{/if}}", E, "A second {{else}} in one block (line 1)"},
      {"{{else}}", E, "{{else}} outside {{#if}} or {{#each}} (line 1)"},
      {"{{#bold}}\n{{else}}\n{{/bold}}", E, "{{else}} outside {{#if}} or {{#each}} (line 2)"},
      {"{{#if}}", E, "{{#if}} needs one field (line 1)"},
      {"{{#each a b}}", E, "{{#each}} needs one field (line 1)"},
      {"{{#loop a}}", E, "Unknown block {{#loop}} (line 1)"},
      {"{{#}}", E, "Unknown block {{#}} (line 1)"},
      {"{{#bold}}{{/bold}}", H, "{{#bold}} is an ESC/POS style block; on the HTML engine use HTML for layout (line 1)"},
      {"{{#bold x}}", E, "{{#bold}} takes no field (line 1)"},
      {"{{/if}}", E, "{{/if}} closes nothing (line 1)"},
      {"a\nb\nc\n{{#each items}}\n\n\n\n\n{{/if}}", E, "{{/if}} closes {{#each items}} opened on line 4 (line 9)"},
      {"{{#centre}}\n{{/bold}}", E, "{{/bold}} closes {{#centre }} opened on line 1 (line 2)"},
      {"1\n2\n3\n4\n5\n6\n{{#each rows}}", E, "{{#each rows}} is never closed (line 7)"},
      {"{{{a}}}", E, "\"{a\" is not a field name (letters, digits, _ and dots) (line 1)"},  // the shortest tag
      {"{{Name}}", E, "\"Name\" is not a field name (letters, digits, _ and dots) (line 1)"},
      {"{{a..b}}", E, "\"a..b\" is not a field name (letters, digits, _ and dots) (line 1)"},
      {"{{1a}}", E, "\"1a\" is not a field name (letters, digits, _ and dots) (line 1)"},
      {"{{#if Paid}}", E, "\"Paid\" is not a field name (letters, digits, _ and dots) (line 1)"},
      {"{{a|}}", E, "An empty formatter after | (line 1)"},
      {"{{a|shout}}", E, "Unknown formatter \"shout\" (line 1)"},
      {"{{a|left}}", E, "left:n needs a width (line 1)"},
      {"{{a|centre:wide}}", E, "centre:n needs a width (line 1)"},
      {"{{a|right:99999999999}}", E, "right:n needs a width (line 1)"},
      {"{{a|qr:big}}", E, "qr:n takes a size in modules (line 1)"},
      {"{{a|code128|upper}}", E, "Nothing can follow code128 in a chain (line 1)"},
      {"{{@feed}}", E, "{{@feed:n}} needs a number of lines (line 1)"},
      {"{{@feed:1.5}}", E, "{{@feed:n}} needs a number of lines (line 1)"},
      {"{{@cut:now}}", E, "{{@cut}} takes no argument (line 1)"},
      {"{{@beep}}", E, "Unknown directive {{@beep}} (line 1)"},
      {"{{@beep}}", H, "Unknown directive {{@beep}} (line 1)"},
      {"{{@cut}}", H, "{{@cut}} is an ESC/POS directive; the HTML engine has none (line 1)"},
      {"\ufeff{{\ufeffa}}", E, "\"\ufeffa\" is not a field name (letters, digits, _ and dots) (line 1)"},
  };
  for (const Case& c : cases) {
    try {
      Template::parse(c.source, c.engine);
      // Reached only when parse accepts the source; without it a row that stopped failing would
      // pass unnoticed.
      ADD_FAILURE() << "parsed: " << c.source;
    } catch (const TemplateError& e) {
      EXPECT_EQ(std::string(e.what()), c.text) << c.source;
    }
  }
  // Nesting is bounded: the tree is walked recursively.
  std::string deep;
  for (int i = 0; i < 257; ++i) deep += "{{#if a}}\n";
  try {
    Template::parse(deep, E);
    ADD_FAILURE();
  } catch (const TemplateError& e) {
    EXPECT_EQ(std::string(e.what()), "{{#if a}} nests blocks more than 256 deep (line 257)");
  }
  std::string allowed;
  // Wraps from the inside out, giving 256 properly closed levels, the deepest nesting that must
  // still parse.
  for (int i = 0; i < 256; ++i) allowed = "{{#bold}}" + allowed + "{{/bold}}";
  EXPECT_NO_THROW(Template::parse(allowed, E));
  // The first fault ends the parse.
  try {
    Template::parse("{{a|}}\n{{/if}}", E);
  } catch (const TemplateError& e) {
    EXPECT_EQ(e.message(), "An empty formatter after |");
    EXPECT_EQ(e.line(), 1);
  }
}

TEST(TemplateParse, EngineWords) {
  EXPECT_EQ(templateEngineOf("html"), TemplateEngine::Html);
  EXPECT_EQ(templateEngineOf("escpos"), TemplateEngine::EscPos);
  try {
    templateEngineOf("pdf");
    ADD_FAILURE();
  } catch (const TemplateError& e) {
    EXPECT_EQ(std::string(e.what()), "Unknown template engine \"pdf\"; use html or escpos.");
    // No template is being parsed here, so the error has no line and what() ends without a line
    // suffix.
    EXPECT_EQ(e.line(), std::nullopt);
  }
}

}  // namespace
}  // namespace morvanta
