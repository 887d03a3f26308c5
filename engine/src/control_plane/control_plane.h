#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/types.h"
#include "db/engine_database.h"

namespace morvanta {

struct StaffUser {
  std::string userId;
  std::string name;
  std::string email;
  std::optional<std::string> phone;
  std::optional<std::string> mdcnNumber;
  std::string status;
  std::string facilityIds;  // JSON list
  std::string roleIds;      // JSON list, in the portal's order
  std::string updatedAt;
  bool operator==(const StaffUser&) const = default;
};

struct StaffCredential {
  std::string userId;
  std::string passwordHash;
  std::optional<std::string> previousPasswordHash;
  std::optional<std::string> previousValidUntil;
  std::optional<std::string> pinHash;
  std::string changedAt;
  std::int64_t pinFailures = 0;
  std::optional<std::string> pinLockedUntil;
  bool operator==(const StaffCredential&) const = default;
};

struct StaffRole {
  std::string roleId;
  std::string name;
  std::string permissions;  // JSON list
  bool isSystem = false;
  bool retired = false;
  bool operator==(const StaffRole&) const = default;
};

struct FacilitySetting {
  std::string id;  // always "facility"
  std::string settings;
  std::string branding;
  std::string updatedAt;
  bool operator==(const FacilitySetting&) const = default;
};

struct PrintTemplate {
  std::string documentType;
  std::string templateBlob;
  std::int64_t version = 0;
  std::string engine;
  std::string publishedAt;
  bool operator==(const PrintTemplate&) const = default;
};

// Runs of "0"-"9" and "a"-"z" of the lower-cased text, joined by single
// spaces; every other character separates.
std::string normaliseSearch(std::string_view text);

// Read-only lookups over the control-plane tables. Keeps nothing in memory:
// every answer is read afresh. Absent rows are none, empty results empty.
class ControlPlane {
 public:
  explicit ControlPlane(EngineDatabase& db) : db_(db) {}

  // A JSON list column as texts; "" is an empty list, text that is not JSON raises FormatError.
  static std::vector<std::string> list(std::string_view text);
  // "YYYY-MM-DD" of the value's own calendar fields, with no zone conversion.
  static std::string isoDate(std::chrono::sys_time<std::chrono::microseconds> at);
  static std::string isoDate(std::chrono::local_time<std::chrono::microseconds> at);

  // --- Staff ---
  std::optional<StaffUser> user(std::string_view userId);
  std::optional<StaffUser> userByEmail(std::string_view address);
  std::optional<StaffCredential> credentials(std::string_view userId);
  std::vector<std::string> roleIdsOf(const StaffUser& user) const;
  std::vector<StaffRole> rolesOf(const StaffUser& user);
  // Each key once, in the order it first occurs.
  std::vector<std::string> permissionsOf(const StaffUser& user);
  std::map<std::string, std::string> namesByUserId();
  static std::optional<std::string> councilNumber(const std::optional<std::string>& text);

  // --- Facility ---
  Json settings();
  Json branding();
  // Exact, case-sensitive match on the document type.
  std::optional<PrintTemplate> printTemplate(std::string_view documentType);

 private:
  std::optional<FacilitySetting> facility();
  static Json map(std::string_view text);

  EngineDatabase& db_;
};

}  // namespace morvanta
