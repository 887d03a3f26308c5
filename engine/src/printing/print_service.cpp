/*
 * Turns a document model into a print in two steps: rendering picks a template and yields either
 * ESC/POS bytes with a plain-text mirror or laid-out pages, and send hands the result to the
 * back-end for the printer's kind. Around these, print chooses the printer, marks copies and
 * records the print, while testPrint does none of the marking or recording. Parsed templates are
 * kept between calls in parsed_, by document type. The two forms can cross over: a page printer
 * gets an ESC/POS document laid out from its mirror, and a thermal printer gets a page document as
 * plain text.
 */
#include "printing/print_service.h"

// GCC 12 sees a moved block of the page tree as maybe uninitialised when it
// is put into the tree's list; it is not.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <algorithm>
#include <limits>

#include "core/text.h"
#include "printing/barcodes.h"
#include "printing/default_templates.h"
#include "printing/document_tree.h"
#include "printing/escpos.h"
#include "printing/layout.h"

namespace morvanta::inline printing {
namespace {

constexpr std::string_view kRecordedTypes[] = {
    "receipt_thermal", "receipt_a4",       "invoice",    "prescription",           "lab_report",
    "radiology_report", "referral_letter", "discharge_summary", "medical_report", "sick_leave_certificate",
    "birth_notification", "death_certificate", "operation_note"};

// Marked as not returning so that callers can go on to use the optional they have just tested.
[[noreturn]] void refuse(const std::string& message) { throw PrintRefused(message); }

// The decoder answers malformed bytes with the replacement character, which may also stand in the
// text properly. Its own three-byte encoding tells the two apart, so a template that really
// contains that character still counts as valid.
bool validUtf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const DecodedCodePoint d = decodeUtf8At(text, pos);
    if (d.codePoint == kReplacementCharacter && text.substr(pos, d.length) != "\xEF\xBF\xBD") return false;
    pos += d.length;
  }
  return true;
}

}  // namespace

std::string templateText(const Bytes& bytes) {
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (validUtf8(text)) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    return std::string(text);
  }
  // Each byte becomes the code point of the same number, so this path cannot fail. Byte 0xE9
  // becomes U+00E9, which takes two bytes in UTF-8; no byte value needs more, hence twice the size
  // reserved.
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) appendUtf8(out, b);
  return out;
}

// A type not named here goes to the document printer, "receipt_a4" among them, so a new thermal or
// label type has to be added to these lists.
PrinterRole PrintService::roleFor(std::string_view type) {
  if (type == "receipt_thermal" || type == "queue_ticket" || type == "test_page_thermal") return PrinterRole::Receipt;
  if (type == "specimen_label" || type == "batch_label" || type == "wristband") return PrinterRole::Label;
  return PrinterRole::Document;
}

std::optional<std::string_view> PrintService::pageFormOf(std::string_view type) {
  if (type == "receipt_thermal") return "receipt_a4";
  return std::nullopt;
}

std::string PrintService::settingKey(PrinterRole role) { return "printers." + roleName(role); }

bool PrintService::recorded(std::string_view type) {
  return std::find(std::begin(kRecordedTypes), std::end(kRecordedTypes), type) != std::end(kRecordedTypes);
}

// No setting, an empty one, text that is not JSON and JSON without a usable name all read as no
// printer. Parsing is told not to throw, so a damaged setting leads to the same message as an
// unset one.
std::optional<PrinterConfig> PrintService::printerFor(PrinterRole role) {
  const std::optional<std::string> value = db_.setting(settingKey(role));
  if (!value || value->empty()) return std::nullopt;
  const Json json = Json::parse(*value, nullptr, false);
  if (json.is_discarded()) return std::nullopt;
  return PrinterConfig::fromJson(json);
}

std::map<PrinterRole, std::optional<PrinterConfig>> PrintService::printers() {
  std::map<PrinterRole, std::optional<PrinterConfig>> out;
  for (PrinterRole role : kPrinterRoles) out[role] = printerFor(role);
  return out;
}

void PrintService::setPrinter(PrinterRole role, const std::optional<PrinterConfig>& printer) {
  // Clearing a printer stores an empty text and keeps the key; printerFor reads that as none.
  db_.putSetting(settingKey(role), printer ? printer->toJson().dump() : std::string(),
                 formatTime(clock_.correctedNow()));
}

bool PrintService::ticketOnSend() {
  const Json settings = controlPlane_.settings();
  const auto found = settings.find("print_queue_ticket");
  // The ticket is on unless the setting is an explicit false: a missing key or a value such as
  // "no" or 0 leaves it on.
  return found == settings.end() || !found->is_boolean() || found->get<bool>();
}

std::optional<ChosenTemplate> PrintService::templateFor(std::string_view type) {
  // A published template counts only if its blob can be read here. Without a blob store, or with
  // the blob absent from it, the built-in default prints instead, and its empty version tells the
  // two cases apart.
  if (const std::optional<PrintTemplate> published = controlPlane_.printTemplate(type); published && blobs_ != nullptr) {
    if (const std::optional<Bytes> bytes = blobs_->read(published->templateBlob)) {
      return ChosenTemplate{templateEngineOf(published->engine), templateText(*bytes), published->version};
    }
  }
  if (const std::optional<DefaultTemplate> fallback = defaultTemplate(type)) {
    return ChosenTemplate{fallback->engine, std::string(fallback->text), std::nullopt};
  }
  return std::nullopt;
}

// The reference points into parsed_ and stays good until the same type is parsed again with
// another text or engine. Entries of other types do not disturb it, since a map keeps its nodes in
// place.
const Template& PrintService::parsed(const std::string& type, const ChosenTemplate& chosen) {
  if (const auto found = parsed_.find(type);
      found != parsed_.end() && found->second.engine == chosen.engine && found->second.source == chosen.source) {
    return found->second.tmpl;
  }
  // Parsed outside the map first, so a template that fails leaves the entry already kept for this
  // type untouched.
  std::optional<Template> tmpl;
  try {
    tmpl = Template::parse(chosen.source, chosen.engine);
  } catch (const TemplateError& e) {
    refuse("The " + type + " template cannot be used: " + e.what() +
           ". The portal can publish a corrected one; until then nothing prints for this document.");
  }
  ParsedTemplate& kept = parsed_[type];
  kept = ParsedTemplate{chosen.engine, chosen.source, std::move(*tmpl)};
  return kept.tmpl;
}

RenderedDocument PrintService::render(const DocumentModel& model, std::int64_t columns) {
  const std::string& type = model.documentType;
  const std::optional<ChosenTemplate> chosen = templateFor(type);
  if (!chosen) refuse("No template for " + type + " on this device. Publish one in the portal under Settings, Templates.");
  const Template& tmpl = parsed(type, *chosen);
  // The stored count reaches the renderer as it is, held inside an int.
  const int width = static_cast<int>(std::clamp<std::int64_t>(columns, std::numeric_limits<int>::min(),
                                                              std::numeric_limits<int>::max()));
  const TemplateRenderer renderer(width, models_.utcOffsetMinutes());
  RenderedDocument out;
  out.engine = chosen->engine;
  // ESC/POS is finished here: the mirror is what a preview or a page printer can show of the
  // bytes, and pages stays empty, which send uses to tell that it must lay the mirror out.
  if (chosen->engine == TemplateEngine::EscPos) {
    EscPosRender r = renderer.renderEscPos(tmpl, model.fields);
    out.title = model.title;
    out.bytes = std::move(r.bytes);
    out.text = std::move(r.mirror);
    out.barcodes = std::move(r.barcodes);
    return out;
  }
  const std::string html = renderer.renderHtml(tmpl, model.fields);
  std::optional<DocumentTree> tree;
  try {
    tree = DocumentTree::parse(html);
  } catch (const FormatError& e) {
    refuse("The " + type + " template produced something this device cannot lay out: " + e.what());
  }
  // The title the template sets wins; the model's title serves when the template gives none.
  out.title = tree->title.empty() ? model.title : tree->title;
  out.pages = PrintLayout(measurer_, model.images).paginate(*tree);
  out.text = tree->plainText();
  return out;
}

RenderedDocument PrintService::renderFor(const DocumentModel& model, const std::optional<PrinterConfig>& printer) {
  if (printer && printer->kind == PrinterKind::Windows) {
    if (const std::optional<std::string_view> page = pageFormOf(model.documentType)) {
      // Only the type changes, on a copy: the receipt's fields go to the "receipt_a4" template as
      // they are. The caller's model keeps "receipt_thermal", the type under which print looks up
      // and records the print.
      DocumentModel onPage = model;
      onPage.documentType = std::string(*page);
      return render(onPage, printer->columns);
    }
  }
  // Without a printer there is no stored width, so 48 columns are taken, the same as the default
  // in PrinterConfig.
  return render(model, printer ? printer->columns : 48);
}

namespace {

// Printer dots to points, at the 203 dpi of the usual thermal printer.
double dotsToPoints(int dots) { return std::max(dots, 1) * 72.0 / 203; }

// The symbol as the page layout draws it, through the same drawing the page
// templates' barcodes take; nothing for a text the symbol cannot carry.
std::optional<PrintBlock> barcodeBlock(const PrintedBarcode& barcode, PrintAlign align) {
  std::string svg;
  try {
    svg = barcode.qr ? BarcodeSvg::qr(QrCode::encode(barcode.text), dotsToPoints(barcode.size))
                     : BarcodeSvg::code128(Code128::encode(barcode.text), dotsToPoints(barcode.size));
  } catch (const BarcodeRefused&) {
    return std::nullopt;
  }
  DocumentTree tree = DocumentTree::parse("<body>" + svg + "</body>");
  if (tree.blocks.empty()) return std::nullopt;
  // The body holds nothing but the drawing, so the first block is taken to be the SVG one;
  // std::get raises if it is another kind.
  std::get<PrintSvgBlock>(tree.blocks.front().value).align = align;
  return std::move(tree.blocks.front());
}

PrintBlock mirrorLine(std::string text) {
  PrintParagraph p;
  PrintRun run;
  run.text = std::move(text);
  run.mono = true;
  p.runs.push_back(std::move(run));
  p.small = true;
  p.mono = true;
  return PrintBlock{std::move(p)};
}

}  // namespace

std::vector<PrintPage> PrintService::thermalPages(const RenderedDocument& document, const DocumentModel& model) const {
  DocumentTree tree;
  tree.kind = PrintPageKind::Thermal;
  tree.title = document.title;
  std::size_t nextBarcode = 0;
  std::size_t start = 0;
  for (;;) {
    // The last line has no newline, and the minimum turns npos into the end of the text. "AB\nC"
    // gives 0 to 2, then 3 to 4 and stops; "AB\n" gives "AB" and then an empty line.
    const std::size_t end = std::min(document.text.find('\n', start), document.text.size());
    std::string line = document.text.substr(start, end - start);
    // A barcode's stand-in text becomes the symbol itself, centred where the
    // printer would have centred it; the rest of its line stays text.
    const PrintedBarcode* barcode = nextBarcode < document.barcodes.size() ? &document.barcodes[nextBarcode] : nullptr;
    const std::size_t at = barcode != nullptr && !barcode->mirror.empty() ? line.find(barcode->mirror) : std::string::npos;
    std::optional<PrintBlock> symbol;
    if (at != std::string::npos) {
      // Counted even when the symbol is then refused: the line stays as text and the search moves
      // on to the next barcode.
      ++nextBarcode;
      symbol = barcodeBlock(*barcode, at > 0 ? PrintAlign::Centre : PrintAlign::Left);
    }
    if (symbol) {
      const std::string before = line.substr(0, at);
      const std::string after = line.substr(at + barcode->mirror.size());
      if (!isBlank(before)) tree.blocks.push_back(mirrorLine(before));
      tree.blocks.push_back(std::move(*symbol));
      if (!isBlank(after)) tree.blocks.push_back(mirrorLine(after));
    } else {
      tree.blocks.push_back(mirrorLine(std::move(line)));
    }
    if (end >= document.text.size()) break;
    start = end + 1;
  }
  return PrintLayout(measurer_, model.images).paginate(tree);
}

Task<void> PrintService::send(const RenderedDocument& document, const PrinterConfig& printer, const DocumentModel& model) {
  // Called where a back-end pointer is null; it throws, so the lines after each call may use the
  // pointer.
  const auto noQueues = [&] {
    refuse("This device has no print queues, so \"" + printer.name + "\" cannot be reached. Choose a network printer.");
  };
  if (printer.kind == PrinterKind::Windows) {
    if (backends_.pages == nullptr) noQueues();
    // Empty pages mean an ESC/POS document, which is laid out from its mirror for this printer.
    backends_.pages->printPages(document.pages.empty() ? thermalPages(document, model) : document.pages, printer.name,
                                document.title, measurer_);
    co_return;
  }
  Bytes bytes;
  if (document.engine == TemplateEngine::EscPos) {
    bytes = document.bytes;
  } else {
    // The plain text holds the record's values too: none may become a printer command.
    bytes = {27, 64, 27, 116, EscPos::kCodePage};
    const Bytes text = EscPos::encodeText(EscPos::withoutControls(document.text));
    bytes.insert(bytes.end(), text.begin(), text.end());
    const Bytes feed = EscPos::feed(3);
    bytes.insert(bytes.end(), feed.begin(), feed.end());
    bytes.insert(bytes.end(), {29, 86, 66, 0});
  }
  if (bytes.empty()) refuse("Nothing was rendered for this document.");
  if (printer.kind == PrinterKind::EscPosNetwork) {
    co_await backends_.network.printRaw(std::move(bytes), printer.name);
    co_return;
  }
  if (backends_.spooler == nullptr) noQueues();
  co_await backends_.spooler->printRaw(std::move(bytes), printer.name);
}

// The model and the actor are taken by value because the coroutine may be suspended while the
// printer works. send takes references, which stay good since what they refer to lives in this
// coroutine until send is done.
Task<PrintResult> PrintService::print(DocumentModel model, Actor actor) {
  const PrinterRole role = roleFor(model.documentType);
  std::optional<PrinterConfig> printer = printerFor(role);
  // One fallback: a document goes to the receipt printer, a receipt or a label to the document
  // printer. The label printer never stands in for another role.
  if (!printer) printer = printerFor(role == PrinterRole::Document ? PrinterRole::Receipt : PrinterRole::Document);
  if (!printer) refuse("No printer is set up on this device. Choose one under System / Devices, Printers.");
  if (recorded(model.documentType) && !model.subjectId.empty()) {
    // Printed before, on any device: what goes out now is a copy and says so.
    // A record that cannot be read leaves the mark off, never the print.
    try {
      Statement before = db_.prepare(
          "SELECT 1 FROM print_jobs WHERE document_type = ? AND subject_type = ? AND subject_id = ? LIMIT 1");
      before.bindAll(model.documentType, model.subjectType, model.subjectId);
      // Set before rendering, since the template reads the mark from the fields.
      if (before.step()) model.fields["copy"] = true;
    } catch (const std::exception&) {
    }
  }
  PrintResult result{renderFor(model, printer), *printer, std::nullopt};
  // A refusal from here leaves the function, so a print that failed is not recorded and the next
  // attempt is not marked as a copy on its account.
  co_await send(result.document, *printer, model);
  if (recorded(model.documentType) && !model.subjectId.empty()) {
    // The document has printed: a failure to record it is reported beside the
    // result, never as a failed print that the cashier would repeat.
    try {
      billing_.recordPrint(actor, model.documentType, printer->name, model.subjectId, model.subjectType);
    } catch (const std::exception& e) {
      result.recordFailure = e.what();
    }
  }
  co_return result;
}

Task<PrintResult> PrintService::testPrint(PrinterRole role, Actor actor) {
  // No fallback to another role here: the test is of the printer chosen for this role, and another
  // printer's page would prove nothing about it.
  const std::optional<PrinterConfig> printer = printerFor(role);
  if (!printer) refuse("No " + roleName(role) + " printer is set up. Choose one first.");
  const bool thermal = printer->kind != PrinterKind::Windows;
  const DocumentModel model =
      models_.testPage(roleName(role) + " printer, " + kindShown(printer->kind), actor.userId, printer->name, thermal);
  // The test page is already built for the printer's kind, so it is rendered directly with no
  // change to a page form.
  PrintResult result{render(model, printer->columns), *printer, std::nullopt};
  co_await send(result.document, *printer, model);
  co_return result;
}

}  // namespace morvanta::printing
