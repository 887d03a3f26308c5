#include "widgets/department_dialog.h"

namespace morvanta {

void DepartmentDialog::showError(const std::optional<DepartmentError>& error) {
  showMessages(error ? error->general() : std::nullopt,
               [&](const std::string& key) { return error ? error->field(key) : std::nullopt; });
}

}  // namespace morvanta
