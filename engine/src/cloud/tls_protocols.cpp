/*
 * Switches off SSL 2 and 3 and TLS 1.0 and 1.1, adding to options already set.
 */
#include "cloud/tls_protocols.h"

#include <boost/asio/ssl/context.hpp>

namespace morvanta {

void allowOnlyTls12AndLater(boost::asio::ssl::context& tls) {
  using context = boost::asio::ssl::context;
  tls.set_options(context::no_sslv2 | context::no_sslv3 | context::no_tlsv1 | context::no_tlsv1_1);
}

}  // namespace morvanta
