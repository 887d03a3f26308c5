/*
 * Parses an upcaster document into two maps, the latest version per event type and the steps per
 * type and version, and runs those steps over payloads. fromJson refuses a malformed outline,
 * while the members inside a step are checked only when apply reaches it. current goes through
 * upcastIfBehind, which has payloadAt call apply for one version after another. The maps are
 * filled in fromJson and only read afterwards.
 */
#include "events/upcasters.h"

#include <charconv>
#include <limits>
#include <vector>

#include "core/errors.h"

namespace morvanta {
namespace {

// The document built into this release: every type is at version 1.
constexpr const char* kBuiltIn = R"({"latest":{},"upcasters":{}})";

// Unsigned values above INT64_MAX are refused, since reading them as a signed 64-bit integer would
// change their value.
bool isInteger(const Json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>() <= std::uint64_t{std::numeric_limits<std::int64_t>::max()};
  return v.is_number_integer();
}

// Gives at least one part, which lets callers use back(): "a.b" gives "a" and "b", and an empty
// path gives one empty part. At the last part dot is npos, and substr clips the oversized length
// to the end of the text.
std::vector<std::string> splitPath(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = path.find('.', start);
    parts.push_back(path.substr(start, dot - start));
    if (dot == std::string::npos) return parts;
    start = dot + 1;
  }
}

const std::string& textMember(const Json& step, const char* name) {
  auto it = step.find(name);
  if (it == step.end() || !it->is_string()) throw TypeError(std::string("upcaster step member ") + name + " is not a text");
  return it->get_ref<const std::string&>();
}

// The object that holds the last part of the path, or null when a part on the
// way is not an object.
Json* parentOf(Json& root, const std::vector<std::string>& parts) {
  Json* node = &root;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    auto it = node->find(parts[i]);
    if (it == node->end() || !it->is_object()) return nullptr;
    node = &*it;
  }
  return node;
}

// The same, storing a new empty object wherever a part is missing or is not one.
Json& makeParentOf(Json& root, const std::vector<std::string>& parts) {
  Json* node = &root;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    Json& next = (*node)[parts[i]];
    if (!next.is_object()) next = Json::object();
    node = &next;
  }
  return *node;
}

}  // namespace

Upcasters Upcasters::fromJson(const Json& document) {
  if (!document.is_object()) throw TypeError("an upcaster document is a JSON object");
  Upcasters u;
  if (auto latest = document.find("latest"); latest != document.end()) {
    if (!latest->is_object()) throw TypeError("\"latest\" is not an object");
    for (auto it = latest->begin(); it != latest->end(); ++it) {
      if (!isInteger(it.value())) throw TypeError("a latest version is not an integer");
      u.latest_[it.key()] = it.value().get<std::int64_t>();
    }
  }
  if (auto ups = document.find("upcasters"); ups != document.end()) {
    if (!ups->is_object()) throw TypeError("\"upcasters\" is not an object");
    for (auto type = ups->begin(); type != ups->end(); ++type) {
      if (!type.value().is_object()) throw TypeError("an upcaster entry is not an object");
      auto& byVersion = u.steps_[type.key()];
      for (auto v = type.value().begin(); v != type.value().end(); ++v) {
        const std::string& key = v.key();
        std::int64_t version = 0;
        auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), version);
        // from_chars stops without an error at the first character that is not a digit, so "2x" is
        // caught only by checking that the whole key was read.
        if (ec != std::errc() || end != key.data() + key.size() || key.empty()) {
          throw FormatError("an upcaster version is not an integer", key);
        }
        if (!v.value().is_array()) throw TypeError("upcaster steps are not a list");
        for (const auto& step : v.value()) {
          if (!step.is_object()) throw TypeError("an upcaster step is not an object");
        }
        byVersion[version] = v.value();
      }
    }
  }
  return u;
}

const Upcasters& Upcasters::builtIn() {
  static const Upcasters kBuiltInUpcasters = fromJson(Json::parse(kBuiltIn));
  return kBuiltInUpcasters;
}

std::int64_t Upcasters::latestVersion(std::string_view eventType) const {
  auto it = latest_.find(eventType);
  return it == latest_.end() ? 1 : it->second;
}

Json Upcasters::payloadAt(std::string_view eventType, std::int64_t version, const Json& payload) const {
  Json p = payload;
  const std::int64_t latest = latestVersion(eventType);
  auto type = steps_.find(eventType);
  // With a latest version of 3, a payload at version 1 takes the steps under 1 and then those
  // under 2. A version without steps passes it on as it is, and a payload at or past the latest
  // comes back unchanged.
  for (; version < latest; ++version) {
    if (type == steps_.end()) continue;
    auto steps = type->second.find(version);
    if (steps != type->second.end()) p = apply(p, steps->second);
  }
  return p;
}

Json Upcasters::apply(const Json& payload, const Json& steps) {
  Json p = payload;  // a deep copy
  for (const Json& step : steps) {
    auto opIt = step.find("op");
    // A missing or non-text op matches none of the branches and ends in the ArgumentError, which
    // shows its JSON form.
    std::string op = opIt == step.end() ? "null" : (opIt->is_string() ? opIt->get<std::string>() : opIt->dump());
    if (op == "rename") {
      auto from = splitPath(textMember(step, "from"));
      Json* parent = parentOf(p, from);
      if (parent == nullptr || !parent->contains(from.back())) continue;
      auto to = splitPath(textMember(step, "to"));
      // The value is taken out and its old member erased before the target is built, since the
      // paths may overlap: renaming "a" to "a.b" in {"a":5} gives {"a":{"b":5}}, while erasing
      // last would delete the new object.
      Json value = std::move((*parent)[from.back()]);
      parent->erase(from.back());
      makeParentOf(p, to)[to.back()] = std::move(value);
    } else if (op == "default") {
      auto field = splitPath(textMember(step, "field"));
      Json& parent = makeParentOf(p, field);
      // A member that holds null counts as present and keeps its null.
      if (parent.contains(field.back())) continue;
      auto value = step.find("value");
      parent[field.back()] = value == step.end() ? Json(nullptr) : *value;
    } else if (op == "remove") {
      auto field = splitPath(textMember(step, "field"));
      if (Json* parent = parentOf(p, field)) parent->erase(field.back());
    } else if (op == "map") {
      auto field = splitPath(textMember(step, "field"));
      auto values = step.find("values");
      if (values == step.end() || !values->is_object()) throw TypeError("upcaster step member values is not an object");
      Json* parent = parentOf(p, field);
      if (parent == nullptr) continue;
      auto member = parent->find(field.back());
      if (member == parent->end() || !member->is_string()) continue;
      auto replacement = values->find(member->get<std::string>());
      // A text with no entry in values stays as it is, so a map step need list only the values
      // that change.
      if (replacement != values->end()) *member = *replacement;
    } else {
      throw ArgumentError("Unknown upcaster step " + op);
    }
  }
  return p;
}

std::optional<EventEnvelope> Upcasters::upcastIfBehind(const EventEnvelope& envelope) const {
  const std::int64_t latest = latestVersion(envelope.eventType());
  // An envelope at a higher version than this document knows also stops here and keeps its payload
  // and version.
  if (envelope.schemaVersion() >= latest) return std::nullopt;
  return envelope.upcastTo(latest, payloadAt(envelope.eventType(), envelope.schemaVersion(), envelope.payload()));
}

EventEnvelope Upcasters::current(const EventEnvelope& envelope) const {
  if (auto up = upcastIfBehind(envelope)) return std::move(*up);
  return envelope;
}

}  // namespace morvanta
