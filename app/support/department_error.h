#pragma once

// A department's refusal as its dialogs show it: one sentence and the form
// fields it names. Free of the toolkit, so the plain rules can read it.

#include <map>
#include <optional>
#include <string>

namespace morvanta {

struct DepartmentError {
  std::string message;
  std::map<std::string, std::string> fields;  // form-field key to a short text, never shown

  // The sentence when the refusal names no field.
  std::optional<std::string> general() const {
    if (!fields.empty()) return std::nullopt;
    return message;
  }
  // The whole sentence when the refusal names the field.
  std::optional<std::string> field(const std::string& key) const {
    if (!fields.contains(key)) return std::nullopt;
    return message;
  }
  bool operator==(const DepartmentError&) const = default;
};

}  // namespace morvanta
