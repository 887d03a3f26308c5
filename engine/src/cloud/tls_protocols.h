#pragma once

namespace boost::asio::ssl {
class context;
}

namespace morvanta {

// TLS 1.2 and later only: the floor every TLS context of the project keeps,
// the cloud client's and the devcloud's server alike.
void allowOnlyTls12AndLater(boost::asio::ssl::context& tls);

}  // namespace morvanta
