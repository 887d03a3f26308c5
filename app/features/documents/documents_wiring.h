#pragma once

// The documents module's part of the window: its model, made when first
// needed, and its screen.
#include <memory>

#include "features/shell/screen_registry.h"

namespace morvanta {

class EngineDocumentsModel;

class DocumentsArea final : public LazyModelArea<EngineDocumentsModel> {
 public:
  using LazyModelArea::LazyModelArea;
  ~DocumentsArea() override;
};

std::unique_ptr<DocumentsArea> wireDocuments(const WindowParts& parts, ScreenRegistry& screens);

}  // namespace morvanta
