#pragma once

#include <map>
#include <stdexcept>
#include <string>

namespace morvanta {

// Misuse by a caller: a value that can never be right.
class ArgumentError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// An operation called when the object is not in a state that allows it.
class StateError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// The writer a service was given. A service made for reads alone (a
// screen's read on the background connection) has none, and a write on it
// raises.
template <class T>
T& writerOrRaise(T* writer) {
  if (writer == nullptr) throw StateError("This copy of the service only reads.");
  return *writer;
}

// Broken data: a text or document that does not have the shape it must have.
class FormatError : public std::runtime_error {
 public:
  explicit FormatError(const std::string& message, std::string source = {})
      : std::runtime_error(message), source_(std::move(source)) {}
  // The offending input, where there is one to show.
  const std::string& source() const noexcept { return source_; }

 private:
  std::string source_;
};

// A value of the wrong kind where a document or row requires another
// (a number where a text must be, a member that is missing).
class TypeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A request the user can fix: one sentence for the user and a short message per
// form field. Each area derives its own (BillingRefused, RegistryRefused, ...).
class Refused : public std::runtime_error {
 public:
  explicit Refused(const std::string& message, std::map<std::string, std::string> fields = {})
      : std::runtime_error(message), fields_(std::move(fields)) {}
  const std::map<std::string, std::string>& fields() const noexcept { return fields_; }

 private:
  std::map<std::string, std::string> fields_;
};

}  // namespace morvanta
