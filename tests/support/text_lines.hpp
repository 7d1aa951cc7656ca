#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace vantorel::testing {

// A program's output split at its line ends, without them.
inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    result.push_back(line);
  }
  return result;
}

}  // namespace vantorel::testing
