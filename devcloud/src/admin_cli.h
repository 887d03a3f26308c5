#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace morvanta::devcloud {

// The morvanta_devcloud command line, without the program name. Returns the
// exit status: 0 done, 1 refused, 2 a usage error.
int runDevcloud(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace morvanta::devcloud
