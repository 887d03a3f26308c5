/*
 * Converts printer roles, kinds and configurations to and from the texts used for settings and
 * messages. kindText and fromJson must agree on the words, or a stored printer comes back as
 * another kind.
 */
#include "printing/print_types.h"

#include "core/text.h"

namespace morvanta::inline printing {

std::string roleName(PrinterRole role) {
  // Without a default, a compiler that checks enum switches can point out a new role; the last one
  // leaves the switch so that every path returns.
  switch (role) {
    case PrinterRole::Receipt:
      return "receipt";
    case PrinterRole::Document:
      return "document";
    case PrinterRole::Label:
      break;
  }
  return "label";
}

std::string kindText(PrinterKind kind) {
  switch (kind) {
    case PrinterKind::EscPosNetwork:
      return "escpos_network";
    case PrinterKind::EscPosSpooler:
      return "escpos_spooler";
    case PrinterKind::Windows:
      break;
  }
  return "windows";
}

std::string kindShown(PrinterKind kind) {
  switch (kind) {
    case PrinterKind::EscPosNetwork:
      return "thermal, network";
    case PrinterKind::EscPosSpooler:
      return "thermal, CUPS RAW";
    case PrinterKind::Windows:
      break;
  }
  return "CUPS, pages";
}

std::string PrinterConfig::label() const {
  return kind == PrinterKind::Windows ? name : name + " (" + kindShown(kind) + ")";
}

Json PrinterConfig::toJson() const {
  Json out = Json::object();
  out["kind"] = kindText(kind);
  out["name"] = name;
  out["columns"] = columns;
  return out;
}

std::optional<PrinterConfig> PrinterConfig::fromJson(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  const auto name = value.find("name");
  if (name == value.end() || name->is_null()) return std::nullopt;
  PrinterConfig config;
  // A name that is not a string is kept as its JSON text, so the number 12 becomes "12". Blank
  // names are refused after trimming.
  config.name = trimWhiteSpace(name->is_string() ? name->get<std::string>() : name->dump());
  if (config.name.empty()) return std::nullopt;
  const auto kind = value.find("kind");
  // An unknown or missing kind leaves the default, Windows.
  if (kind != value.end() && kind->is_string()) {
    const std::string& text = kind->get_ref<const std::string&>();
    if (text == "escpos_network") config.kind = PrinterKind::EscPosNetwork;
    if (text == "escpos_spooler") config.kind = PrinterKind::EscPosSpooler;
  }
  const auto columns = value.find("columns");
  // A fraction or a text keeps the default of 48. An integer is taken unchecked; render narrows it
  // to an int.
  if (columns != value.end() && columns->is_number_integer()) config.columns = columns->get<std::int64_t>();
  return config;
}

}  // namespace morvanta::printing
