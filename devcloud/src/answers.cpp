/*
 * Builds the JSON answers the routes send and reads the bodies they receive; a body of the wrong
 * shape leaves as a thrown Refusal.
 */
#include "answers.h"

#include <openssl/rand.h>

#include <boost/beast/http.hpp>

#include "core/errors.h"
#include "core/json.h"

namespace morvanta::devcloud {

namespace http = boost::beast::http;

HttpResponse answer(http::status status, const Json& body, const std::string& nowHttpDate) {
  HttpResponse response(status, 11);
  response.set(http::field::date, nowHttpDate);
  response.set(http::field::server, "morvanta-devcloud");
  // A 204 carries no content, so the body passed in is ignored.
  if (status != http::status::no_content) {
    response.set(http::field::content_type, "application/json");
    response.body() = dumpJson(body);
  }
  return response;
}

Bytes randomBytes(std::size_t count) {
  Bytes bytes(count);
  if (RAND_bytes(bytes.data(), static_cast<int>(count)) != 1) throw std::runtime_error("no random bytes");
  return bytes;
}

Json parseBody(const HttpRequest& request) {
  if (request.body().empty()) return Json::object();
  try {
    Json body = parseJson(request.body());
    // Valid JSON that is no object, such as an array, falls through to the same refusal as
    // malformed text.
    if (body.is_object()) return body;
  } catch (const FormatError&) {
  }
  throw Refusal{http::status::bad_request, "bad_request", "The request body is not a JSON object."};
}

// The pointer leads into the object, so it holds while that object lives unchanged.
const std::string* textMember(const Json& object, const char* name) {
  auto it = object.find(name);
  return it != object.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

}  // namespace morvanta::devcloud
