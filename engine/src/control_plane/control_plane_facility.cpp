// Facility settings, branding and print templates.
#include "control_plane/control_plane.h"
#include "core/json.h"

namespace morvanta::inline control_plane {

// The table is read for one fixed id. Both documents are returned as stored JSON text; settings
// and branding parse them.
std::optional<FacilitySetting> ControlPlane::facility() {
  Statement s = db_.prepare("SELECT id, settings, branding, updated_at FROM facility_settings WHERE id = 'facility'");
  if (!s.step()) return std::nullopt;
  return FacilitySetting{s.text(0), s.text(1), s.text(2), s.text(3)};
}

// Always yields an object, so callers can look up keys without checking the type first: empty
// text, or JSON such as [1, 2], becomes {}.
Json ControlPlane::map(std::string_view text) {
  if (text.empty()) return Json::object();
  Json value = parseJson(text);
  return value.is_object() ? value : Json::object();
}

// The row is read again on each call, so nothing goes stale. A missing row and an empty document
// look the same to the caller.
Json ControlPlane::settings() {
  auto row = facility();
  return row ? map(row->settings) : Json::object();
}

Json ControlPlane::branding() {
  auto row = facility();
  return row ? map(row->branding) : Json::object();
}

std::optional<PrintTemplate> ControlPlane::printTemplate(std::string_view documentType) {
  Statement s = db_.prepare(
      "SELECT document_type, template_blob, version, engine, published_at FROM templates WHERE document_type = ?");
  s.bind(1, documentType);
  if (!s.step()) return std::nullopt;
  return PrintTemplate{s.text(0), s.text(1), s.int64(2), s.text(3), s.text(4)};
}

std::vector<std::string> ControlPlane::printTemplateTypes() {
  // The order is by rowid, not alphabetical.
  Statement s = db_.prepare("SELECT document_type FROM templates ORDER BY rowid");
  std::vector<std::string> out;
  while (s.step()) out.push_back(s.text(0));
  return out;
}

}  // namespace morvanta::control_plane
