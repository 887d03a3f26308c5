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

}  // namespace morvanta::devcloud
