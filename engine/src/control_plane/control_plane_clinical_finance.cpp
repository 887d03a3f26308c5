// Diagnoses and disease surveillance, the immunisation schedule, maternity
// services and petty cash.
#include <algorithm>
#include <set>

#include "control_plane/control_plane.h"
#include "control_plane/control_plane_rows.h"

namespace morvanta::inline control_plane {
namespace {

using control_plane_rows::all;
using control_plane_rows::byKey;
using control_plane_rows::one;

constexpr std::size_t kSearchLimit = 50;

constexpr const char* kIcd10Columns = "SELECT code, term, synonyms, chapter, active, search FROM icd10 ";
constexpr const char* kConditionColumns =
    "SELECT condition_id, code, name, icd10_codes, reporting, active, updated_at FROM notifiable_conditions ";
constexpr const char* kScheduleItemColumns =
    "SELECT item_id, vaccine_code, vaccine_name, dose_label, \"group\", due_age_days, until_age_days, sex, route, "
    "site, drug_id, service_id, position, active, updated_at FROM immunisation_schedule_items ";

Icd10Code icd10Row(const Statement& s) {
  return {s.text(0), s.text(1), s.text(2), s.optText(3), s.int64(4) != 0, s.text(5)};
}
NotifiableConditionRow conditionRow(const Statement& s) {
  return {s.text(0), s.text(1), s.text(2), s.text(3), s.text(4), s.int64(5) != 0, s.text(6)};
}
IdsrOfficerRow officerRow(const Statement& s) {
  return {s.text(0), s.optText(1), s.optText(2), s.optText(3), s.text(4)};
}
ScheduleItem scheduleItemRow(const Statement& s) {
  return {s.text(0),      s.text(1),      s.text(2),     s.text(3),     s.text(4),
          s.optInt64(5),  s.optInt64(6),  s.text(7),     s.text(8),     s.optText(9),
          s.optText(10),  s.optText(11),  s.int64(12),   s.int64(13) != 0, s.text(14)};
}
ApprovalRuleRow approvalRuleRow(const Statement& s) { return {s.text(0), s.int64(1), s.text(2), s.text(3)}; }
MaternityServicesRow maternityRow(const Statement& s) {
  return {s.text(0), s.optText(1), s.optText(2), s.optText(3), s.optText(4), s.text(5), s.text(6)};
}
PettyCashSettingsRow pettyCashRow(const Statement& s) {
  return {s.text(0), s.optText(1), s.int64(2), s.int64(3) != 0, s.text(4)};
}

// The length of the white space, Unicode's as well as ASCII's, at the front
// (or the back) of the text; 0 when there is none.
std::size_t blankAt(std::string_view s, bool front) {
  static constexpr std::string_view kWide[] = {"\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002",
                                               "\u2003", "\u2004", "\u2005", "\u2006", "\u2007", "\u2008",
                                               "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F",
                                               "\u3000", "\uFEFF"};
  if (s.empty()) return 0;
  const char c = front ? s.front() : s.back();
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  for (auto w : kWide) {
    if (front ? s.starts_with(w) : s.ends_with(w)) return w.size();
  }
  return 0;
}

std::string_view trimmedQuery(std::string_view s) {
  while (std::size_t n = blankAt(s, true)) s.remove_prefix(n);
  while (std::size_t n = blankAt(s, false)) s.remove_suffix(n);
  return s;
}

// The least text above every text that starts with the prefix, in byte
// order; none when there is no such text.
std::optional<std::string> pastPrefix(std::string prefix) {
  while (!prefix.empty()) {
    auto last = static_cast<unsigned char>(prefix.back());
    if (last < 0xFF) {
      prefix.back() = static_cast<char>(last + 1);
      return prefix;
    }
    prefix.pop_back();
  }
  return std::nullopt;
}

}  // namespace

std::string icd10CodeKey(std::string_view code) {
  std::string out(code);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string ControlPlane::escapeLike(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c != '%' && c != '_') out += c;
  }
  return out;
}

std::optional<Icd10Code> ControlPlane::icd10(std::string_view code) {
  return byKey(db_, kIcd10Columns, "WHERE code = ?", icd10CodeKey(code), icd10Row);
}

std::vector<Icd10Code> ControlPlane::searchIcd10(std::string_view query) {
  const std::string_view q = trimmedQuery(query);
  if (q.empty()) return {};

  // Code stage: the codes that start with the prefix, as LIKE 'prefix%' once
  // the typed wildcards are gone. Codes are stored upper-cased and so is the
  // prefix, so that match is a range of the key, which walks the key's index
  // in code order. (A LIKE with a bound pattern would have SQLite prepare the
  // statement anew at every call.)
  std::string prefix = escapeLike(icd10CodeKey(q));
  std::erase(prefix, ' ');
  const std::optional<std::string> past = pastPrefix(prefix);
  Statement codes = db_.prepare(std::string(kIcd10Columns) +
                                (past ? "WHERE code >= ? AND code < ? " : "WHERE code >= ? ") +
                                "AND active = 1 ORDER BY code LIMIT 50");
  codes.bind(1, prefix);
  if (past) codes.bind(2, *past);
  std::vector<Icd10Code> found = all(std::move(codes), icd10Row);

  const std::vector<std::string> words = searchWords(q);
  if (found.size() == kSearchLimit || words.empty()) return found;

  // Word stage: every word somewhere in the search text. The pattern is an
  // expression rather than a bound parameter, so the statement stays prepared.
  // Words hold only "0"-"9" and "a"-"z": they bring no wildcard of their own.
  std::string where = "WHERE active = 1";
  for (std::size_t i = 0; i < words.size(); ++i) where += " AND search LIKE '%' || ? || '%'";
  // Equal terms go by code, so that the fiftieth row is always the same one.
  Statement matches = db_.prepare(std::string(kIcd10Columns) + where + " ORDER BY term, code LIMIT 50");
  for (std::size_t i = 0; i < words.size(); ++i) matches.bind(static_cast<int>(i + 1), words[i]);
  std::set<std::string> seen;
  for (const auto& row : found) seen.insert(row.code);
  for (auto& row : all(std::move(matches), icd10Row)) {
    if (found.size() == kSearchLimit) break;
    if (!seen.contains(row.code)) found.push_back(std::move(row));
  }
  return found;
}

std::vector<NotifiableConditionRow> ControlPlane::notifiableConditions() {
  return all(db_.prepare(std::string(kConditionColumns) + "WHERE active = 1 ORDER BY code, condition_id"),
             conditionRow);
}

std::optional<IdsrOfficerRow> ControlPlane::idsrOfficer() {
  return one(db_.prepare("SELECT id, name, phone, email, updated_at FROM idsr_officers WHERE id = 'idsr'"),
             officerRow);
}

std::vector<ScheduleItem> ControlPlane::immunisationSchedule(bool includeInactive) {
  return all(db_.prepare(std::string(kScheduleItemColumns) + (includeInactive ? "" : "WHERE active = 1 ") +
                         "ORDER BY position, vaccine_code, item_id"),
             scheduleItemRow);
}

std::optional<MaternityServicesRow> ControlPlane::maternityServices() {
  return one(db_.prepare("SELECT id, anc_service_id, svd_service_id, assisted_service_id, caesarean_service_id, "
                         "contact_weeks, updated_at FROM maternity_services WHERE id = 'maternity'"),
             maternityRow);
}

std::optional<PettyCashSettingsRow> ControlPlane::pettyCash() {
  return one(db_.prepare("SELECT id, custodian_user_id, imprest_kobo, active, updated_at FROM petty_cash_settings "
                         "WHERE id = 'petty_cash'"),
             pettyCashRow);
}

std::optional<ApprovalRuleRow> ControlPlane::approvalRule(std::string_view requestType) {
  return byKey(db_, "SELECT request_type, sla_hours, levels, updated_at FROM approval_rules ", "WHERE request_type = ?",
               requestType, approvalRuleRow);
}

}  // namespace morvanta::control_plane
