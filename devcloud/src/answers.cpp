#include "answers.h"

#include <boost/beast/http.hpp>

#include "core/json.h"

namespace morvanta::devcloud {

namespace http = boost::beast::http;

HttpResponse answer(http::status status, const Json& body, const std::string& nowHttpDate) {
  HttpResponse response(status, 11);
  response.set(http::field::date, nowHttpDate);
  response.set(http::field::server, "morvanta-devcloud");
  if (status != http::status::no_content) {
    response.set(http::field::content_type, "application/json");
    response.body() = dumpJson(body);
  }
  return response;
}

}  // namespace morvanta::devcloud
