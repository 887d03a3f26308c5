#pragma once

#include <memory>
#include <utility>

namespace morvanta {

// A value that many records hold alike, kept once: immutable, and shared
// rather than copied when a record is copied. Compares by value.
template <class T>
class Shared {
 public:
  Shared() : value_(empty()) {}
  // Implicit, as the value itself would be taken.
  Shared(T value) : value_(std::make_shared<const T>(std::move(value))) {}

  const T& operator*() const { return *value_; }
  const T* operator->() const { return value_.get(); }

  friend bool operator==(const Shared& a, const Shared& b) { return a.value_ == b.value_ || *a.value_ == *b.value_; }

 private:
  static const std::shared_ptr<const T>& empty() {
    static const std::shared_ptr<const T> kEmpty = std::make_shared<const T>();
    return kEmpty;
  }

  std::shared_ptr<const T> value_;  // never null
};

}  // namespace morvanta
