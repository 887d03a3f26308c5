/*
 * Turns the "queue_departments" setting into a list, passing over an unusable item without giving
 * up the rest.
 */
#include "visits/queue_department.h"

#include "core/text.h"

namespace morvanta::inline visits {

std::vector<QueueDepartment> QueueDepartment::fromSettings(const Json& settings) {
  std::vector<QueueDepartment> out;
  if (!settings.is_object()) return out;
  auto list = settings.find("queue_departments");
  if (list == settings.end() || !list->is_array()) return out;
  for (const Json& item : *list) {
    if (!item.is_object()) continue;
    auto code = item.find("code");
    if (code == item.end() || !code->is_string()) continue;
    const std::string trimmed = trimWhiteSpace(code->get<std::string>());
    if (trimmed.empty()) continue;
    // A code " opd " becomes "OPD" here.
    QueueDepartment d{upperCase(trimmed), {}};
    auto name = item.find("name");
    if (name != item.end() && name->is_string()) d.name = trimWhiteSpace(name->get<std::string>());
    // Tested after the trim, so a name that is missing, not text or only blanks ends up as the
    // code.
    if (d.name.empty()) d.name = d.code;
    out.push_back(std::move(d));
  }
  return out;
}

}  // namespace morvanta::visits
