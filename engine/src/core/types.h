#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace morvanta {

// Member order is kept, and integers stay apart from doubles.
using Json = nlohmann::ordered_json;
using Bytes = std::vector<std::uint8_t>;
using Instant = std::chrono::sys_time<std::chrono::microseconds>;
using Fields = std::map<std::string, std::string>;

}  // namespace morvanta
