// Wards and beds, procedures and theatres, HMO schemes.
#include "control_plane/control_plane.h"
#include "control_plane/control_plane_rows.h"
#include "control_plane/staff_text.h"
#include "core/errors.h"

namespace morvanta::inline control_plane {
namespace {

using control_plane_rows::all;
using control_plane_rows::byKey;

// The row functions below read columns by position, so a change to a column list needs the same
// change in its function. The space at the end matters as well, because the WHERE or ORDER BY text
// is joined straight on.
constexpr const char* kWardColumns =
    "SELECT ward_id, code, name, kind, bed_service_id, deposit_kobo, review_hours, active, updated_at FROM wards ";
constexpr const char* kBedColumns = "SELECT bed_id, ward_id, label, position, in_use FROM ward_beds ";
constexpr const char* kProcedureColumns =
    "SELECT procedure_id, code, name, service_id, category, needs_anaesthetist, default_consumables, active, "
    "updated_at FROM procedures ";
constexpr const char* kTheatreColumns = "SELECT theatre_id, name, kind, store_id, active, updated_at FROM theatres ";
constexpr const char* kSchemeColumns =
    "SELECT scheme_id, name, code, tariff_schedule_id, active, detail, updated_at FROM hmo_schemes ";

// bed_service_id, at index 4, is read with optText because the column may be null; the others are
// declared not null or are flags, which become bools by comparing with 0.
CatalogWard wardRow(const Statement& s) {
  return {s.text(0), s.text(1),       s.text(2), s.text(3), s.optText(4), s.int64(5), s.int64(6), s.int64(7) != 0,
          s.text(8)};
}
CatalogBed bedRow(const Statement& s) { return {s.text(0), s.text(1), s.text(2), s.int64(3), s.int64(4) != 0}; }
// default_consumables is handed on as the stored text, '[]' by default, and is not parsed here.
CatalogProcedure procedureRow(const Statement& s) {
  return {s.text(0), s.text(1), s.text(2),       s.optText(3), s.text(4), s.int64(5) != 0, s.text(6),
          s.int64(7) != 0, s.text(8)};
}
CatalogTheatre theatreRow(const Statement& s) {
  return {s.text(0), s.text(1), s.text(2), s.optText(3), s.int64(4) != 0, s.text(5)};
}
HmoScheme schemeRow(const Statement& s) {
  return {s.text(0), s.text(1), s.optText(2), s.optText(3), s.int64(4) != 0, s.text(5), s.text(6)};
}

}  // namespace

// Looks by key alone, so an inactive ward is still found, though wards() leaves it out. Records
// that refer to a retired ward can therefore still show it.
std::optional<CatalogWard> ControlPlane::ward(std::string_view wardId) {
  return byKey(db_, kWardColumns, "WHERE ward_id = ?", wardId, wardRow);
}

std::vector<CatalogWard> ControlPlane::wards() {
  return all(db_.prepare(std::string(kWardColumns) + "WHERE active = 1 ORDER BY name"), wardRow);
}

std::optional<CatalogBed> ControlPlane::bed(std::string_view bedId) {
  return byKey(db_, kBedColumns, "WHERE bed_id = ?", bedId, bedRow);
}

// Beds that share a position, such as the default 0, fall back to label order. Beds not in use are
// listed too, so the caller has to look at that flag.
std::vector<CatalogBed> ControlPlane::bedsOf(std::string_view wardId) {
  Statement s = db_.prepare(std::string(kBedColumns) + "WHERE ward_id = ? ORDER BY position, label");
  s.bind(1, wardId);
  return all(std::move(s), bedRow);
}

std::optional<CatalogProcedure> ControlPlane::procedure(std::string_view procedureId) {
  return byKey(db_, kProcedureColumns, "WHERE procedure_id = ?", procedureId, procedureRow);
}

std::vector<CatalogProcedure> ControlPlane::procedures() {
  return all(db_.prepare(std::string(kProcedureColumns) + "WHERE active = 1 ORDER BY category, name"), procedureRow);
}

// The service is not this table's key, so LIMIT 1 holds the answer to one row even when several
// procedures name the same service. Inactive procedures are not excluded.
std::optional<CatalogProcedure> ControlPlane::procedureForService(std::string_view serviceId) {
  return byKey(db_, kProcedureColumns, "WHERE service_id = ? LIMIT 1", serviceId, procedureRow);
}

std::optional<CatalogTheatre> ControlPlane::theatre(std::string_view theatreId) {
  return byKey(db_, kTheatreColumns, "WHERE theatre_id = ?", theatreId, theatreRow);
}

std::vector<CatalogTheatre> ControlPlane::theatres() {
  return all(db_.prepare(std::string(kTheatreColumns) + "WHERE active = 1 ORDER BY kind, name"), theatreRow);
}

// Unlike the lists of wards, procedures and theatres, this one keeps inactive schemes; callers
// that want current ones must test the flag.
std::vector<HmoScheme> ControlPlane::hmoSchemes() {
  return all(db_.prepare(std::string(kSchemeColumns) + "ORDER BY name"), schemeRow);
}

std::optional<HmoScheme> ControlPlane::hmoScheme(std::string_view schemeId) {
  return byKey(db_, kSchemeColumns, "WHERE scheme_id = ?", schemeId, schemeRow);
}

// Stored names are not trimmed: one kept with spaces around it is never found here.
std::optional<HmoScheme> ControlPlane::hmoSchemeByName(std::string_view name) {
  const std::string wanted = staff_text::trimmed(name);
  // A name of blanks alone ends here, before a query is made.
  if (wanted.empty()) return std::nullopt;
  // Two rows are enough to tell a single match from a duplicate, so no more are asked for.
  Statement s = db_.prepare(std::string(kSchemeColumns) + "WHERE name = ? LIMIT 2");
  s.bind(1, wanted);
  if (!s.step()) return std::nullopt;
  // The row is read out before the next step, which moves the statement off it.
  HmoScheme found = schemeRow(s);
  // The key is scheme_id, so two schemes may bear one name; raising avoids picking one of them
  // silently.
  if (s.step()) throw StateError("more than one HMO scheme where at most one was expected");
  return found;
}

}  // namespace morvanta::control_plane
