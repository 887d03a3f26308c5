#pragma once

#include <memory>
#include <optional>
#include <utility>

namespace morvanta {

// A value or none, like std::optional, but kept on the heap: none costs a
// pointer rather than the value's whole size. For a large row that most of
// many small records go without. Copies copy the value.
template <class T>
class Held {
 public:
  Held() = default;
  // Implicit, as std::optional's.
  Held(std::nullopt_t) {}
  Held(T value) : value_(std::make_unique<T>(std::move(value))) {}
  Held(const Held& other) : value_(other.value_ ? std::make_unique<T>(*other.value_) : nullptr) {}
  Held(Held&&) noexcept = default;
  Held& operator=(const Held& other) {
    if (this != &other) value_ = other.value_ ? std::make_unique<T>(*other.value_) : nullptr;
    return *this;
  }
  Held& operator=(Held&&) noexcept = default;
  Held& operator=(std::nullopt_t) {
    value_.reset();
    return *this;
  }
  ~Held() = default;

  // With no arguments the value is default-initialised, not zeroed first:
  // it is about to be filled in.
  template <class... Args>
  T& emplace(Args&&... args) {
    if constexpr (sizeof...(Args) == 0) {
      value_ = std::make_unique_for_overwrite<T>();
    } else {
      value_ = std::make_unique<T>(std::forward<Args>(args)...);
    }
    return *value_;
  }
  void reset() { value_.reset(); }

  bool has_value() const { return value_ != nullptr; }
  explicit operator bool() const { return value_ != nullptr; }
  const T& operator*() const { return *value_; }
  T& operator*() { return *value_; }
  const T* operator->() const { return value_.get(); }
  T* operator->() { return value_.get(); }
  const T& value() const {
    if (!value_) throw std::bad_optional_access();
    return *value_;
  }

  friend bool operator==(const Held& a, const Held& b) { return a.value_ ? b.value_ && *a.value_ == *b.value_ : !b.value_; }
  friend bool operator==(const Held& a, std::nullopt_t) { return !a.value_; }

 private:
  std::unique_ptr<T> value_;
};

}  // namespace morvanta
