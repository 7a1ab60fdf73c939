// Header names and values, in the order they were sent: the form in which
// the window port hands over a request's headers and a call keeps them.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace vorn {

using Headers = std::vector<std::pair<std::string, std::string>>;

}  // namespace vorn
