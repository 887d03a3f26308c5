#pragma once

// The templates every device carries, so that each document prints before the
// facility publishes one of its own.

#include <optional>
#include <string_view>

#include "printing/template.h"

namespace morvanta::inline printing {

struct DefaultTemplate {
  TemplateEngine engine;
  std::string_view text;  // ASCII, line-feed line ends, ending in a line feed
};

// Nothing for a document type without a built-in template.
std::optional<DefaultTemplate> defaultTemplate(std::string_view documentType);

}  // namespace morvanta::printing
