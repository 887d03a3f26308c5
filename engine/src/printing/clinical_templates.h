#pragma once

// The built-in page templates of clinical documents, put together from one
// A4 frame, one set of patient rows and one signature block.

#include <optional>
#include <string_view>

#include "printing/default_templates.h"

namespace morvanta::inline printing {

// Nothing for a type that is not a clinical document.
std::optional<DefaultTemplate> clinicalTemplate(std::string_view documentType);

}  // namespace morvanta::printing
