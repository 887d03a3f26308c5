#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace morvanta {

// Which departments' records a device may hold, fixed by the platform at approval.
enum class Capability : std::uint8_t {
  reception,
  consulting,
  lab,
  radiology,
  pharmacy,
  ward,
  theatre,
  finance,
  admin,
  telemedicine,
};

inline constexpr std::array<Capability, 10> kAllCapabilities = {
    Capability::reception, Capability::consulting, Capability::lab,     Capability::radiology,
    Capability::pharmacy,  Capability::ward,       Capability::theatre, Capability::finance,
    Capability::admin,     Capability::telemedicine,
};

// The name used in documents, the secure store and events.
std::string_view nameOf(Capability capability);
// The label shown to users.
std::string_view labelOf(Capability capability);

// An immutable set of capabilities. Sets are equal when they hold the same
// members, and so when their hashes are.
class CapabilitySet {
 public:
  constexpr CapabilitySet() = default;
  constexpr CapabilitySet(std::initializer_list<Capability> members) {
    for (Capability c : members) bits_ |= bit(c);
  }
  static constexpr CapabilitySet none() { return CapabilitySet(); }

  // Each name must be exactly one of the ten; FormatError "unknown capability"
  // (the name as its source) otherwise. Duplicates collapse.
  template <class Names>
  static CapabilitySet fromNames(const Names& names) {
    CapabilitySet set;
    for (const auto& name : names) set.bits_ |= bit(capabilityNamed(name));
    return set;
  }
  static CapabilitySet fromNames(std::initializer_list<std::string_view> names) {
    return fromNames<std::initializer_list<std::string_view>>(names);
  }

  constexpr bool has(Capability capability) const { return (bits_ & bit(capability)) != 0; }
  constexpr bool hasAnyOf(const CapabilitySet& other) const { return (bits_ & other.bits_) != 0; }
  constexpr bool empty() const { return bits_ == 0; }
  // The members of this set that the other lacks.
  constexpr CapabilitySet difference(const CapabilitySet& other) const {
    return CapabilitySet(static_cast<std::uint16_t>(bits_ & ~other.bits_));
  }

  // Sorted by code unit.
  std::vector<std::string> names() const;
  // Lower-case hex SHA-256 of the sorted names joined by ","; bound into leases.
  std::string hash() const;
  // "CapabilitySet(lab, pharmacy)"
  std::string toString() const;

  constexpr bool operator==(const CapabilitySet& other) const = default;

 private:
  friend struct std::hash<CapabilitySet>;

  constexpr explicit CapabilitySet(std::uint16_t bits) : bits_(bits) {}
  static constexpr std::uint16_t bit(Capability c) {
    return static_cast<std::uint16_t>(1u << static_cast<unsigned>(c));
  }
  static Capability capabilityNamed(std::string_view name);

  std::uint16_t bits_ = 0;
};

// The labels of the set sorted by code unit, as one text for messages:
// "", "Finance", "Finance and Pharmacy", "Finance, Laboratory and Pharmacy".
std::string labelsOf(const CapabilitySet& set);

}  // namespace morvanta

template <>
struct std::hash<morvanta::CapabilitySet> {
  std::size_t operator()(const morvanta::CapabilitySet& set) const { return std::hash<std::uint16_t>{}(set.bits_); }
};
