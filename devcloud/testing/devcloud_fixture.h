#pragma once

#include <sstream>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "admin_cli.h"
#include "cloud/cloud_settings.h"
#include "dev_cloud.h"
#include "temp_dir.h"

namespace morvanta::test {

// The devcloud in a temporary data folder, served on a free port of
// 127.0.0.1 from the test's own io_context.
class DevCloudFixture {
 public:
  DevCloudFixture() : cloud(dir / "devcloud"), server(io.get_executor(), cloud, 0) {}

  // What a device needs to reach it: its origin and its CA as extra anchor.
  CloudSettings settings() const {
    CloudSettings s = CloudSettings::fromUrl(server.origin());
    s.extraAnchor = cloud.caFile();
    return s;
  }

  // Runs the admin command line on the same data folder; its output.
  std::string admin(std::vector<std::string> args, int expectedStatus = 0) {
    args.push_back("--data");
    args.push_back((dir / "devcloud").string());
    std::ostringstream out, err;
    int status = devcloud::runDevcloud(args, out, err);
    if (status != expectedStatus) {
      throw std::runtime_error("devcloud exited " + std::to_string(status) + ": " + err.str());
    }
    return status == 0 ? out.str() : err.str();
  }

  // Declared first: destroyed last, after everything that runs on it.
  boost::asio::io_context io;
  TempDir dir;
  devcloud::DevCloud cloud;
  devcloud::DevCloudServer server;
};

}  // namespace morvanta::test
