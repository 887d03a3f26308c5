#include "features/documents/documents_wiring.h"

#include "features/documents/engine_documents_model.h"
#include "features/documents/documents_screen.h"

namespace morvanta {

DocumentsArea::~DocumentsArea() = default;

std::unique_ptr<DocumentsArea> wireDocuments(const WindowParts& parts, ScreenRegistry& screens) {
  auto area = std::make_unique<DocumentsArea>(parts.host);
  screens.add(ModuleId::documents, [parts, documents = area.get()](const ShellRoute&, AppShell&) {
    return new DocumentsScreen(parts.model, documents->model());
  });
  return area;
}

}  // namespace morvanta
