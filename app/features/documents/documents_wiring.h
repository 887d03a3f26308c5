#pragma once

// The documents module's part of the window: its model, made when first
// needed, and its screen.
#include <memory>

#include "features/shell/app_area.h"

namespace morvanta::inline documents {

class EngineDocumentsModel;

class DocumentsArea final : public LazyModelArea<EngineDocumentsModel> {
 public:
  using LazyModelArea::LazyModelArea;
  ~DocumentsArea() override;
  void addScreens(ScreenRegistry& screens) override;
};

std::unique_ptr<AppArea> wireDocuments(const WindowParts& parts);

}  // namespace morvanta::documents
