/*
 * Turns the platform's JSON answers into typed records and rejects a wrong shape with TypeError
 * while reading. The helpers all go through member, which treats an absent key and a JSON null
 * alike: the required readers throw for it, the optional ones give none, and both throw for a
 * value of the wrong type. Some helpers return pointers or references into the JSON they were
 * given, so that JSON must outlive the result.
 */
#include "cloud/cloud_records.h"

#include "core/errors.h"

namespace morvanta {
namespace {

// The member, or null when it is absent or JSON null.
const Json* member(const Json& object, const char* name) {
  // find on an array or a text gives end(), so without this check a wrongly shaped answer would
  // read as an object with nothing in it.
  if (!object.is_object()) throw TypeError("an answer is not an object");
  auto it = object.find(name);
  return it == object.end() || it->is_null() ? nullptr : &*it;
}

const std::string& requiredText(const Json& object, const char* name) {
  const Json* value = member(object, name);
  if (value == nullptr || !value->is_string()) throw TypeError(std::string("\"") + name + "\" is not a text");
  return value->get_ref<const std::string&>();
}

std::optional<std::string> optionalText(const Json& object, const char* name) {
  const Json* value = member(object, name);
  if (value == nullptr) return std::nullopt;
  if (!value->is_string()) throw TypeError(std::string("\"") + name + "\" is not a text");
  return value->get<std::string>();
}

const Json& requiredObject(const Json& object, const char* name) {
  const Json* value = member(object, name);
  if (value == nullptr || !value->is_object()) throw TypeError(std::string("\"") + name + "\" is not an object");
  return *value;
}

const Json* optionalObject(const Json& object, const char* name) {
  const Json* value = member(object, name);
  if (value != nullptr && !value->is_object()) throw TypeError(std::string("\"") + name + "\" is not an object");
  return value;
}

// Takes integers only: 5 passes, while 5.0 and "5" raise TypeError.
std::int64_t requiredWhole(const Json& object, const char* name) {
  const Json* value = member(object, name);
  if (value == nullptr || !value->is_number_integer()) {
    throw TypeError(std::string("\"") + name + "\" is not a whole number");
  }
  return value->get<std::int64_t>();
}

// Document is any type that can be built from a Json. Absent and null give none; a present object
// goes to the constructor, whose exceptions pass on.
template <class Document>
std::optional<Document> optionalDocument(const Json& answer, const char* name) {
  const Json* value = optionalObject(answer, name);
  if (value == nullptr) return std::nullopt;
  return Document(*value);
}

}  // namespace

// The reference is dropped: the call is there for its check, made before the answer is moved, so
// that facility() finds its member later.
Bootstrap Bootstrap::fromJson(Json answer) {
  requiredObject(answer, "facility");
  return Bootstrap{std::move(answer)};
}

// "status" must be a text for the answer to count, but only the device id is kept.
EnrolResult EnrolResult::fromJson(const Json& answer) {
  requiredText(answer, "status");
  return EnrolResult{requiredText(answer, "device_id")};
}

// The checks read json_ because the parameter is already moved from. commandId() and type() hand
// out references into json_ and rely on these checks; payload_ is a separate copy so that
// payload() has an object to refer to even when the key is absent.
DeviceCommand::DeviceCommand(Json json) : json_(std::move(json)) {
  requiredText(json_, "command_id");
  requiredText(json_, "type");
  const Json* payload = optionalObject(json_, "payload");
  payload_ = payload != nullptr ? *payload : Json::object();
}

DeviceStatus DeviceStatus::fromJson(const Json& answer) {
  DeviceStatus status;
  status.status = requiredText(answer, "status");
  status.role = optionalText(answer, "role");
  // Taken only when it is an object; anything else means none.
  if (const Json* certificate = member(answer, "certificate"); certificate != nullptr && certificate->is_object()) {
    status.certificate.emplace(*certificate);
  }
  // An absent list leaves capabilitySet unset, while [] sets it to an empty vector; the two stay
  // distinguishable.
  if (const Json* names = member(answer, "capability_set")) {
    if (!names->is_array()) throw TypeError("\"capability_set\" is not a list");
    std::vector<std::string> list;
    for (const Json& name : *names) {
      if (!name.is_string()) throw TypeError("\"capability_set\" holds a name that is not a text");
      list.push_back(name.get<std::string>());
    }
    status.capabilitySet = std::move(list);
  }
  optionalText(answer, "capability_hash");  // checked, not kept: the lease carries the hash that counts
  status.lease = optionalDocument<Lease>(answer, "lease");
  status.hubDelegation = optionalDocument<HubDelegation>(answer, "hub_delegation");
  // As with the certificate, a value that is not an object means none. Once it is an object,
  // though, a missing "ca_root_pem" or "cert_pem" fails the whole status.
  if (const Json* tls = member(answer, "tls"); tls != nullptr && tls->is_object()) {
    status.tls = TlsMaterial{requiredText(*tls, "ca_root_pem"), requiredText(*tls, "cert_pem"),
                             optionalText(*tls, "key_pem")};
  }
  if (const Json* commands = member(answer, "commands")) {
    if (!commands->is_array()) throw TypeError("\"commands\" is not a list");
    // Each element goes through DeviceCommand's constructor, so one malformed command throws and
    // no status is returned at all.
    for (const Json& command : *commands) status.commands.emplace_back(command);
  }
  return status;
}

// The lease is the point of the answer and must be there; the hub delegation may be absent.
LeaseRenewal LeaseRenewal::fromJson(const Json& answer) {
  return LeaseRenewal{Lease(requiredObject(answer, "lease")),
                      optionalDocument<HubDelegation>(answer, "hub_delegation")};
}

// With the default "cloud", a block from 1 to 100 without "issued_by" comes back as 1, 100,
// "cloud"; an "issued_by" that is present but not a text still throws.
IssuedBlock issuedBlockFromAnswer(const Json& answer, const std::string& defaultIssuer) {
  const Json& block = requiredObject(answer, "block");
  IssuedBlock issued;
  issued.series = requiredText(block, "series");
  issued.blockStart = requiredWhole(block, "block_start");
  issued.blockEnd = requiredWhole(block, "block_end");
  issued.issuedBy = optionalText(block, "issued_by").value_or(defaultIssuer);
  return issued;
}

}  // namespace morvanta
