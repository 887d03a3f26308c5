#pragma once

// What the documents screen decides, as plain rules: toolkit-free, so they
// are tested without a screen.
#include <string>

#include "governance/library_service.h"

namespace morvanta::inline documents {

// The label of a document's category; the category itself when it has none.
std::string documentCategoryLabel(const std::string& category);
// Category, version, the day it takes effect and any expiry, joined by " · ".
std::string documentDetails(const LibraryVersion& version);
// Whether the entry waits in "For you to read".
inline bool waitsToBeRead(const LibraryEntry& e) { return e.mustRead && !e.readAt; }
// The file name of a document's copy: the id itself when it is a plain name
// (letters, digits, "_" and "-", at most 100), else its SHA-256 in hex, so
// that an id from the portal never reaches outside the folder.
std::string documentCopyName(const std::string& documentId);

}  // namespace morvanta::documents
