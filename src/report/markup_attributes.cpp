#include "report/markup_attributes.hpp"

namespace vantorel::report {
namespace {

// Where the construct that opens at `at` ends (just past its terminator), or npos.
std::size_t pastTerminator(std::string_view xml, std::size_t at, std::string_view opening,
                           std::string_view terminator) {
  const std::size_t end = xml.find(terminator, at + opening.size());
  return end == std::string_view::npos ? end : end + terminator.size();
}

}  // namespace

std::size_t countMarkupAttributes(std::string_view xml, std::size_t limit) {
  struct Skipped {
    std::string_view opening;
    std::string_view terminator;
  };
  static constexpr Skipped skipped[] = {{"<!--", "-->"}, {"<![CDATA[", "]]>"}, {"<?", "?>"}};

  std::size_t count = 0;
  std::size_t pos = 0;
  while (pos < xml.size()) {
    const std::size_t open = xml.find('<', pos);
    if (open == std::string_view::npos) {
      break;
    }
    const std::string_view rest = xml.substr(open);
    bool wasSkipped = false;
    for (const Skipped& s : skipped) {
      if (rest.starts_with(s.opening)) {
        pos = pastTerminator(xml, open, s.opening, s.terminator);
        wasSkipped = true;
        break;
      }
    }
    if (wasSkipped) {
      if (pos == std::string_view::npos) {
        return count;
      }
      continue;
    }
    // A tag or a declaration, up to the first '>' outside a quoted value. A '<' there
    // opens the next one (the declarations of a document type's internal subset).
    std::size_t i = open + 1;
    while (i < xml.size() && xml[i] != '>' && xml[i] != '<') {
      const char c = xml[i];
      if (c == '"' || c == '\'') {
        const std::size_t close = xml.find(c, i + 1);
        if (close == std::string_view::npos) {
          return count;
        }
        i = close + 1;
        continue;
      }
      if (c == '=' && ++count > limit) {
        return count;
      }
      ++i;
    }
    pos = i < xml.size() && xml[i] == '>' ? i + 1 : i;
  }
  return count;
}

}  // namespace vantorel::report
