// The client's version, as --version prints it and the results files record it.
#pragma once

#include <string_view>

namespace tevclient {

inline constexpr std::string_view client_version = "2.0.0";

}  // namespace tevclient
