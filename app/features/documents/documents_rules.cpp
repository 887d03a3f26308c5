/*
 * Turns library data into the label, the details line and the file name that the documents feature
 * uses.
 */
#include "features/documents/documents_rules.h"

#include <algorithm>
#include <map>

#include "core/format.h"
#include "crypto/sha256.h"

namespace morvanta::inline documents {

std::string documentCategoryLabel(const std::string& category) {
  static const std::map<std::string, std::string> labels = {
      {"policy", "Policy"},   {"sop", "SOP"},         {"minutes", "Minutes"},         {"circular", "Circular"},
      {"licence", "Licence"}, {"certificate", "Certificate"}, {"other", "Other"},
  };
  const auto found = labels.find(category);
  return found == labels.end() ? category : found->second;
}

std::string documentDetails(const LibraryVersion& v) {
  std::string line = documentCategoryLabel(v.category) + " · version " + std::to_string(v.version) +
                     " · in effect from " + (v.effectiveOn.empty() ? std::string() : formatDateOnly(v.effectiveOn));
  // Only a set expiry adds this part, while an empty start date above keeps its words and leaves
  // the date blank.
  if (v.expiresOn) line += " · expires " + formatDateOnly(*v.expiresOn);
  return line;
}

std::string documentCopyName(const std::string& documentId) {
  // "ward-3_plan" becomes "ward-3_plan.pdf", while "a/b" or an empty id becomes 64 hex digits and
  // ".pdf".
  const bool plain = !documentId.empty() && documentId.size() <= 100 &&
                     std::all_of(documentId.begin(), documentId.end(), [](char c) {
                       // Plain ASCII ranges do not depend on the locale, and the bytes of accented
                       // letters fail them.
                       return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
                              c == '-';
                     });
  return (plain ? documentId : sha256Hex(std::string_view(documentId))) + ".pdf";
}

}  // namespace morvanta::documents
