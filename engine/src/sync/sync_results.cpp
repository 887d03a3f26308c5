#include "sync/sync_results.h"

#include <cmath>

#include "core/errors.h"

namespace morvanta {
namespace {

const Json* member(const Json& object, const char* name) {
  auto it = object.find(name);
  return it == object.end() || it->is_null() ? nullptr : &*it;
}

const Json& objectMember(const Json& object, const char* name, const Json& empty) {
  const Json* value = member(object, name);
  if (value == nullptr) return empty;
  if (!value->is_object()) throw TypeError(std::string(name) + " is not an object");
  return *value;
}

const Json& arrayMember(const Json& object, const char* name, const Json& empty) {
  const Json* value = member(object, name);
  if (value == nullptr) return empty;
  if (!value->is_array()) throw TypeError(std::string(name) + " is not a list");
  return *value;
}

const std::string& requiredText(const Json& object, const char* name) {
  const Json* value = object.is_object() ? member(object, name) : nullptr;
  if (value == nullptr || !value->is_string()) throw TypeError(std::string(name) + " is not a text");
  return value->get_ref<const std::string&>();
}

// Device id to a whole number; a fraction is cut.
std::map<std::string, std::int64_t> counts(const Json& answer, const char* name) {
  static const Json kEmpty = Json::object();
  std::map<std::string, std::int64_t> out;
  for (const auto& [key, value] : objectMember(answer, name, kEmpty).items()) {
    if (value.is_number_integer()) {
      out[key] = value.get<std::int64_t>();
    } else if (value.is_number_float() && std::isfinite(value.get<double>())) {
      out[key] = static_cast<std::int64_t>(std::trunc(value.get<double>()));
    } else {
      throw TypeError(std::string(name) + " holds a value that is not a number");
    }
  }
  return out;
}

}  // namespace

PullResult PullResult::fromJson(const Json& answer) {
  static const Json kEmptyObject = Json::object();
  static const Json kEmptyList = Json::array();
  if (!answer.is_object()) throw TypeError("a pull answer is not an object");
  PullResult result;
  for (const Json& event : arrayMember(answer, "events", kEmptyList)) {
    result.events.push_back(EventEnvelope::fromJson(event));
  }
  for (const auto& [eventId, time] : objectMember(answer, "restamps", kEmptyObject).items()) {
    if (!time.is_string()) throw TypeError("restamps holds a time that is not a text");
    result.restamps[eventId] = time.get<std::string>();
  }
  result.cursors = counts(answer, "cursors");
  result.watermarks = counts(answer, "watermarks");
  for (const auto& [deviceId, certificate] : objectMember(answer, "certificates", kEmptyObject).items()) {
    // Also for a certificate without a "type": it is not one.
    auto type = certificate.is_object() ? certificate.find("type") : certificate.end();
    if (!certificate.is_object() || type == certificate.end() || *type != DeviceCertificate::kType) {
      throw FormatError("not a device_certificate");
    }
    result.certificates.insert_or_assign(deviceId, DeviceCertificate(certificate));
  }
  const Json* more = member(answer, "more");
  result.more = more != nullptr && more->is_boolean() && more->get<bool>();
  return result;
}

PushResult PushResult::fromJson(const Json& answer) {
  static const Json kEmptyList = Json::array();
  if (!answer.is_object()) throw TypeError("a push answer is not an object");
  PushResult result;
  for (const Json& entry : arrayMember(answer, "accepted", kEmptyList)) {
    result.accepted.emplace_back(requiredText(entry, "event_id"), requiredText(entry, "server_time"));
  }
  for (const Json& entry : arrayMember(answer, "rejected", kEmptyList)) {
    result.rejected.emplace_back(requiredText(entry, "event_id"), requiredText(entry, "error"));
  }
  result.watermarks = counts(answer, "watermarks");
  return result;
}

}  // namespace morvanta
