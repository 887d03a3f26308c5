/*
 * Plain structs that carry library rows between the database and the code. Each one's table() ties
 * its members to columns, so a new member needs its column there too.
 */
#pragma once

// Rows of the three library tables. Only the library projector writes them.
#include <cstdint>
#include <optional>
#include <string>

#include "db/table_rows.h"

namespace morvanta::inline governance {

struct LibraryVersion {
  std::string documentId;
  std::int64_t version = 1;
  std::string title;
  std::string category;
  std::optional<std::string> summary;
  // Empty when the publication named no file.
  std::string blobSha256;
  std::string fileName;
  std::int64_t sizeBytes = 0;
  std::string audience;
  std::string roleIds;  // a JSON array of texts
  // Empty when the publication gave no date, whereas a missing expiry is null.
  std::string effectiveOn;
  std::optional<std::string> expiresOn;
  std::optional<std::string> subjectUserId;
  std::string publishedAt;
  bool operator==(const LibraryVersion&) const = default;
  static const rows::Table<LibraryVersion>& table();
};

// One per document, not per version: its presence takes the whole document out of the listing.
struct LibraryWithdrawal {
  std::string documentId;
  std::string reason;
  std::string withdrawnAt;
  bool operator==(const LibraryWithdrawal&) const = default;
  static const rows::Table<LibraryWithdrawal>& table();
};

struct LibraryRead {
  std::string eventId;
  std::string documentId;
  std::int64_t version = 1;
  std::string userId;
  std::string readAt;
  bool operator==(const LibraryRead&) const = default;
  static const rows::Table<LibraryRead>& table();
};

}  // namespace morvanta::governance
