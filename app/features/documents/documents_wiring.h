#pragma once

// The documents module's part of the window: its model, made when first
// needed, and its screen.
#include <memory>

#include "features/shell/screen_registry.h"

namespace morvanta {

class EngineDocumentsModel;

class DocumentsArea final : public AppArea {
 public:
  explicit DocumentsArea(EngineHost& host);
  ~DocumentsArea() override;
  EngineDocumentsModel& model();

 private:
  EngineHost& host_;
  std::unique_ptr<EngineDocumentsModel> model_;
};

std::unique_ptr<DocumentsArea> wireDocuments(const WindowParts& parts, ScreenRegistry& screens);

}  // namespace morvanta
