#pragma once

#include <string>

#include <boost/beast/http/status.hpp>

#include "core/types.h"
#include "https_server.h"

namespace morvanta::devcloud {

// An error answer: the status, the code and the sentence. Thrown by a route,
// answered as {"error", "message", "server_time"}.
struct Refusal {
  boost::beast::http::status status;
  std::string error;
  std::string message;
};

// A JSON answer with the platform's Date header (none for 204).
HttpResponse answer(boost::beast::http::status status, const Json& body, const std::string& nowHttpDate);

// The request's JSON object body ({} when empty); Refusal "bad_request" otherwise.
Json parseBody(const HttpRequest& request);
// The text member, or null when it is absent or not a text.
const std::string* textMember(const Json& object, const char* name);
Bytes randomBytes(std::size_t count);

}  // namespace morvanta::devcloud
