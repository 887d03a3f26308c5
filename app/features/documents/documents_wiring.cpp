#include "features/documents/documents_wiring.h"

#include "features/documents/documents_screen.h"
#include "features/documents/engine_documents_model.h"
#include "features/shell/app_shell.h"

namespace morvanta::inline documents {

DocumentsArea::~DocumentsArea() = default;

std::unique_ptr<AppArea> wireDocuments(const WindowParts& parts) { return std::make_unique<DocumentsArea>(parts); }

void DocumentsArea::addScreens(ScreenRegistry& screens) {
  screens.add(ModuleId::documents, [this](const ShellRoute&, AppShell& shell) {
    return new DocumentsScreen(parts_.model, model(), shell.pageParent());
  });
}

}  // namespace morvanta::documents
