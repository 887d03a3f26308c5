/*
 * Renders small templates against JSON contexts and compares the exact output of both engines. The
 * html and escpos helpers parse a source and render it in one step; html returns text, while
 * escpos returns the printer bytes together with the mirror, a plain-text picture of the page. The
 * first tests cover scopes, escaping and formatters, largely through HTML. The later ones cover
 * command bytes, the layout of the mirror and the replacement of control characters in values.
 */
#include "printing/template.h"

#include <gtest/gtest.h>

#include "printing/barcodes.h"

namespace morvanta {
namespace {

// The offset is in minutes: 60 moves a UTC time one hour ahead.
std::string html(const std::string& source, const Json& context, int offset = 0) {
  return TemplateRenderer(48, offset).renderHtml(Template::parse(source, TemplateEngine::Html), context);
}

EscPosRender escpos(const std::string& source, const Json& context, int columns = 48) {
  return TemplateRenderer(columns).renderEscPos(Template::parse(source, TemplateEngine::EscPos), context);
}

// Copies chars one for one with no code page conversion, so it suits expected output that is plain
// ASCII.
Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

TEST(TemplateRender, ScopesEachAndIf) {
  const Json context = Json::parse(R"({
    "name": "Ade", "hidden": "outer", "items": ["x", "y"],
    "rows": [{"label": "a", "hidden": null}, {"label": "b", "this": "mine"}],
    "blank": " ", "zero": 0, "zerof": 0.0, "none": [], "empty": {}, "zero_text": "0", "no": "no",
    "map": {"a": 1}
  })");
  // Names are looked up from the inner scope outwards. The first row has no "this" key, so
  // {{this}} prints the row itself as escaped JSON; the second row's own "this" wins and prints
  // "mine". Blank text, 0, 0.0, [] and {} count as false, but the strings "0" and "no" count as
  // true. {{#each}} over an object takes the else branch. In the nested loops {{@index}} belongs
  // to the nearest {{#each}}: the first row prints 0 and 1 from items, then its own 0.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"{{missing}}|{{#if missing}}y{{else}}n{{/if}}|{{#each missing}}y{{else}}n{{/each}}", "|n|n"},
      {"{{#each items}}{{@index}}{{@number}}{{this}} {{/each}}", "01x 12y "},
      {"{{#each rows}}[{{label}}{{hidden}}{{this}}]{{/each}}", "[a{&quot;label&quot;:&quot;a&quot;,&quot;hidden&quot;:null}][boutermine]"},
      {"{{#each map}}y{{else}}n{{/each}}", "n"},
      {"{{#if blank}}y{{else}}n{{/if}}{{#if zero}}y{{else}}n{{/if}}{{#if zerof}}y{{else}}n{{/if}}"
       "{{#if none}}y{{else}}n{{/if}}{{#if empty}}y{{else}}n{{/if}}",
       "nnnnn"},
      {"{{#if zero_text}}y{{else}}n{{/if}}{{#if no}}y{{else}}n{{/if}}{{#if name}}y{{/if}}", "yyy"},
      {"{{#each rows}}{{#each items}}{{@index}}{{/each}}{{@index}}|{{/each}}", "010|011|"},
      {"<b>{{name}}</b>", "<b>Ade</b>"},
  };
  for (const auto& [source, out] : cases) EXPECT_EQ(html(source, context), out) << source;
  // A null in the inner scope hides the outer value.
  EXPECT_EQ(html("{{#each rows}}{{hidden}};{{/each}}", context), ";outer;");
}

TEST(TemplateRender, HtmlEscaping) {
  const Json context = {{"v", "a & b <i>\"it's\"</i>"}};
  // Only the value is escaped; the template's own markup passes through. The apostrophe is left
  // alone.
  EXPECT_EQ(html("<p class=\"x\">{{v}}</p>", context), "<p class=\"x\">a &amp; b &lt;i&gt;&quot;it's&quot;&lt;/i&gt;</p>");
  // Text that is already escaped gets escaped again, so a value must go through this only once.
  EXPECT_EQ(HtmlOutput::escapeHtml("&lt;"), "&amp;lt;");
}

TEST(TemplateRender, Naira) {
  // Amounts are in hundredths, so 123456789 prints as 1,234,567.89. A string counts as an amount
  // when, once trimmed, it is a whole number with at most one sign; "12.50" and "+-3" come back
  // unchanged. Fractions round with halves away from zero: 99.5 becomes 100 and prints 1.00, and
  // -0.5 becomes -1 and prints -0.01.
  const std::vector<std::pair<Json, std::string>> cases = {
      {0, "\u20a60.00"},          {5, "\u20a60.05"},         {123456789, "\u20a61,234,567.89"},
      {-250000, "-\u20a62,500.00"}, {" -7 ", "-\u20a60.07"},  {"1250", "\u20a612.50"},
      {"12.50", "12.50"},         {nullptr, ""},             {99.5, "\u20a61.00"},
      {-0.5, "-\u20a60.01"},      {true, "true"},            {"+3", "\u20a60.03"},
      {"+-3", "+-3"},
  };
  for (const auto& [value, out] : cases) EXPECT_EQ(TemplateRenderer::formatNaira(value), out) << value.dump();
  // The formatters run left to right. The formatted amount is 9 characters, so 9 spaces fill the
  // width of 18; the naira sign counts as one character although it takes three bytes in UTF-8.
  EXPECT_EQ(html("[{{amount | naira | right:18}}]", {{"amount", 150000}}), "[         \u20a61,500.00]");
}

TEST(TemplateRender, DatesAndClocksAtTheFacilityOffset) {
  struct Case {
    std::string value;
    int offset;
    std::string date, clock, datetime;
  };
  // A time with a zone is converted to the offset before the date is taken, so 23:30Z at offset 60
  // becomes 12:30 AM on the next day. A date without a time gives an empty clock. Text that is not
  // a real date, 30 February included, comes back unchanged from the three formatters.
  const std::vector<Case> cases = {
      {"2026-03-05", 0, "5 Mar 2026", "", "5 Mar 2026"},
      {"20260305", 0, "5 Mar 2026", "", "5 Mar 2026"},
      {"2026-03-05T14:07:09.000Z", 0, "5 Mar 2026", "2:07 PM", "5 Mar 2026, 2:07 PM"},
      {"2026-03-05T14:07:09.000Z", 60, "5 Mar 2026", "3:07 PM", "5 Mar 2026, 3:07 PM"},
      {"2026-03-05T23:30:00.000Z", 60, "6 Mar 2026", "12:30 AM", "6 Mar 2026, 12:30 AM"},
      {"2026-03-06T00:30:00+01:00", 0, "5 Mar 2026", "11:30 PM", "5 Mar 2026, 11:30 PM"},
      {"2026-12-31T23:59:00Z", 60, "1 Jan 2027", "12:59 AM", "1 Jan 2027, 12:59 AM"},
      {"2026-03-05 09:30", 60, "5 Mar 2026", "9:30 AM", "5 Mar 2026, 9:30 AM"},  // no zone: as written
      {"2026-03-05T0930", 0, "5 Mar 2026", "9:30 AM", "5 Mar 2026, 9:30 AM"},
      {"2026-03-05T12:00:00Z", 0, "5 Mar 2026", "12:00 PM", "5 Mar 2026, 12:00 PM"},  // noon, as the screens write it
      {"yesterday", 60, "yesterday", "yesterday", "yesterday"},
      {"2026-02-30", 0, "2026-02-30", "2026-02-30", "2026-02-30"},
  };
  for (const Case& c : cases) {
    const Json context = {{"t", c.value}};
    EXPECT_EQ(html("{{t|date}}", context, c.offset), c.date) << c.value << " @" << c.offset;
    EXPECT_EQ(html("{{t|clock}}", context, c.offset), c.clock) << c.value << " @" << c.offset;
    EXPECT_EQ(html("{{t|datetime}}", context, c.offset), c.datetime) << c.value << " @" << c.offset;
  }
}

TEST(TemplateRender, WidthsAndCase) {
  // When the text is too long, left keeps its start and right keeps its end. An odd spare space
  // goes to the right of centred text: "ab" in 5 gets one space before and two after. A missing
  // value is still padded to the width.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"{{v|left:5}}", "abc  "},   {"{{v|left:2}}", "ab"},     {"{{v|right:5}}", "  abc"},
      {"{{v|right:2}}", "bc"},     {"{{w|centre:6}}", "  ab  "}, {"{{w|centre:5}}", " ab  "},
      {"{{v|left:-3}}", ""},       {"{{v|upper}}", "ABC"},     {"{{n|lower}}", "\u00e9lod\u00ece"},
      {"{{n|upper}}", "\u00c9LOD\u00ccE"}, {"{{missing|left:3}}", "   "},
  };
  const Json context = {{"v", "abc"}, {"w", "ab"}, {"n", "\u00c9LOD\u00cce"}};
  for (const auto& [source, out] : cases) EXPECT_EQ(html(source, context), out) << source;
}

TEST(TemplateRender, BarcodeFormatters) {
  const Json context = {{"number", "RCT-1"}, {"empty", ""}, {"bad", "\u20a6"}};
  EXPECT_EQ(html("{{number|code128:50}}", context), BarcodeSvg::code128(Code128::encode("RCT-1"), 50));
  EXPECT_EQ(html("{{number|qr}}", context), BarcodeSvg::qr(QrCode::encode("RCT-1"), 2.5));
  EXPECT_EQ(html("[{{empty|qr}}{{missing|code128}}]", context), "[]");
  // The HTML engine throws on text that Code 128 cannot carry, whereas empty or missing values
  // draw nothing.
  EXPECT_THROW(html("{{bad|code128}}", context), BarcodeRefused);

  // The line breaks between tags are ordinary text and reach the printer after each symbol. The
  // empty QR adds neither bytes nor a mirror line, so the expected output stops after the second
  // break.
  const EscPosRender r = escpos("{{number|code128}}\n{{number|qr:4}}\n{{empty|qr}}", context);
  Bytes expected = EscPos::code128("RCT-1", 60);
  expected.push_back('\n');
  const Bytes qr = EscPos::qr("RCT-1", 4);
  expected.insert(expected.end(), qr.begin(), qr.end());
  expected.push_back('\n');
  EXPECT_EQ(r.bytes, expected);
  EXPECT_EQ(r.mirror, "[|||| RCT-1]\n[QR RCT-1]\n");
  // Over 253 bytes the printer's command cannot carry the text: nothing is sent or shown.
  const EscPosRender tooLong = escpos("[{{v|code128}}]", {{"v", std::string(254, '7')}});
  EXPECT_EQ(tooLong.bytes, bytesOf("[]"));
  EXPECT_EQ(tooLong.mirror, "[]\n");
}

TEST(EscPosRender, StyleAndDirectiveBytes) {
  struct Case {
    std::string source;
    Bytes bytes;
  };
  // A style block writes its on bytes at the opening tag and its off bytes at the closing tag,
  // even with nothing inside. The feed count must fit in one byte, so 300 is sent as 255 and -2 as
  // 0. Characters absent from PC437 are replaced: the naira sign by N, the euro by a question
  // mark, and an ellipsis by three dots.
  const std::vector<Case> cases = {
      {"{{#centre}}{{/centre}}", {0x1B, 0x61, 0x01, 0x1B, 0x61, 0x00}},
      {"{{#right}}{{/right}}", {0x1B, 0x61, 0x02, 0x1B, 0x61, 0x00}},
      {"{{#bold}}{{/bold}}", {0x1B, 0x45, 0x01, 0x1B, 0x45, 0x00}},
      {"{{#double}}{{/double}}", {0x1D, 0x21, 0x11, 0x1D, 0x21, 0x00}},
      {"{{@init}}", {0x1B, 0x40, 0x1B, 0x74, 0x00}},  // reset, then PC437
      {"{{@cut}}", {0x1D, 0x56, 0x42, 0x00}},
      {"{{@feed:3}}", {0x1B, 0x64, 0x03}},
      {"{{@feed:300}}", {0x1B, 0x64, 0xFF}},
      {"{{@feed:-2}}", {0x1B, 0x64, 0x00}},
      {"{{@drawer}}", {0x1B, 0x70, 0x00, 0x19, 0xFA}},
      {"{{@rule}}", bytesOf("--------\n")},
      {"\u20a61,000.00 \u00e9\u20ac", {'N', '1', ',', '0', '0', '0', '.', '0', '0', ' ', 0x82, '?'}},
      // In PC437 the middle dot is 0xFA; 0xB7 would print a box corner.
      {"a \u00b7 b", {'a', ' ', 0xFA, ' ', 'b'}},
      {"\u2212\u2013\u201cOK\u201d\u2026 \u00a3\u00b0", {'-', '-', '"', 'O', 'K', '"', '.', '.', '.', ' ', 0x9C, 0xF8}},
  };
  // Eight columns, to match the eight dashes of the {{@rule}} row.
  for (const Case& c : cases) EXPECT_EQ(escpos(c.source, Json::object(), 8).bytes, c.bytes) << c.source;
  EXPECT_EQ(EscPos::feed(1000), (Bytes{27, 100, 255}));
  EXPECT_EQ(EscPos::encodeText("\U0001F600"), Bytes{'?'});
  // The mirror reads each byte as the page prints it.
  EXPECT_EQ(escpos("Okafor \u00b7 \u20a6500 \u00e9", {}).mirror, "Okafor \u00b7 N500 \u00e9\n");
}

TEST(EscPosRender, MirrorAlignmentFeedAndCut) {
  // Padding comes from the 48 columns: (48 - 5) / 2 gives 21 spaces for centre, and 48 - 5 gives
  // 43 for right.
  EXPECT_EQ(escpos("{{#centre}}TOTAL\n{{/centre}}", {}).mirror, std::string(21, ' ') + "TOTAL\n");
  EXPECT_EQ(escpos("{{#right}}TOTAL\n{{/right}}", {}).mirror, std::string(43, ' ') + "TOTAL\n");
  EXPECT_EQ(escpos("{{@rule}}", {}, 32).mirror, std::string(32, '-') + "\n");
  // Feed does not flush the pending line; cut does, and leaves an empty line.
  EXPECT_EQ(escpos("ab{{@feed:2}}cd\nef{{@cut}}gh", {}).mirror, "\n\nabcd\nef\n\ngh\n");
  EXPECT_EQ(escpos("{{@cut}}", {}).mirror, "\n\n");
  const EscPosRender fed = escpos("{{@feed:300}}{{@feed:-2}}", {});
  // The mirror shows the 300 lines asked for although the printer command is limited to 255; a
  // negative feed adds none.
  EXPECT_EQ(fed.mirror, std::string(300, '\n'));
  EXPECT_EQ(escpos("Line\r\nPending", {}).mirror, "Line\nPending\n");
  EXPECT_EQ(escpos("caf\u00e9 \u20a6", {}).mirror, "caf\u00e9 N\n");
  // A huge feed moves the printer 255 lines and the mirror a bounded stretch.
  EXPECT_EQ(escpos("{{@feed:2000000000}}", {}).mirror.size(), 10000u);
}

TEST(EscPosRender, ControlCharactersInValuesCannotBecomeCommands) {
  // The NUL needs the count constructor, because a string built from the literal "\0" would be
  // empty.
  const std::vector<std::string> controls = {"\x1b", "\x1d", "\x10", "\x1c", "\u0085", "\x7f", std::string(1, '\0')};
  for (const std::string& c : controls) {
    const Json context = {{"v", "a" + c + "p"}};
    const EscPosRender r = escpos("{{v}}", context);
    // One question mark replaces one character, not one byte: U+0085 is two bytes in UTF-8 and
    // still gives a single mark. The casts print the first byte as a number, as the raw control
    // would be unreadable in a failure message.
    EXPECT_EQ(r.bytes, bytesOf("a?p")) << static_cast<int>(static_cast<unsigned char>(c[0]));
    EXPECT_EQ(r.mirror, "a?p\n");
  }
  // Line feed, carriage return and tab in a value stay; so do controls in the template's own text.
  EXPECT_EQ(escpos("{{v}}", {{"v", "a\tb\r\nc"}}).bytes, bytesOf("a\tb\r\nc"));
  // (A character above ASCII is text, sent in the printer's code page: the
  // pulse time here is one of ASCII's bytes.)
  const std::string drawerCommand("\x1b\x70\x00\x19\x78", 5);
  // The same five bytes come out untouched from the template and disarmed from the value, where
  // ESC, NUL and 0x19 become question marks.
  EXPECT_EQ(escpos(drawerCommand + "{{v}}", {{"v", drawerCommand}}).bytes,
            (Bytes{0x1B, 0x70, 0x00, 0x19, 0x78, '?', 'p', '?', '?', 0x78}));
  // Through a formatter too.
  EXPECT_EQ(escpos("{{v|upper}}", {{"v", drawerCommand}}).bytes, (Bytes{'?', 'P', '?', '?', 'X'}));
  EXPECT_EQ(escpos("{{v|qr}}", {{"v", "x\x1by"}}).mirror, "[QR x?y]\n");
}

}  // namespace
}  // namespace morvanta
