// The style sheet and the script of the results page, embedded so the page needs nothing else.
#pragma once

#include <string_view>

namespace tevclient {

extern const std::string_view results_page_style;
extern const std::string_view results_page_script;

}  // namespace tevclient
