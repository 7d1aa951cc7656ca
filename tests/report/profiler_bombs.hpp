#pragma once

// Profiler outputs under the output cap that used to blow up the parser.

#include <cstddef>
#include <cstdint>
#include <string>

namespace vantorel::report::testing {

// A 400-byte binary property list of arrays that each refer to the next one 14 times:
// decoded into a tree, 14^21 nodes.
inline std::string sharedReferencesBplist() {
  constexpr int depth = 21;
  constexpr int references = 14;
  std::string out = "bplist00";
  std::string offsets;
  for (int i = 0; i <= depth; ++i) {
    // Offsets of two bytes each, big-endian.
    offsets.push_back(static_cast<char>(out.size() >> 8));
    offsets.push_back(static_cast<char>(out.size() & 0xFF));
    if (i == depth) {
      out.push_back('\x09');  // true
    } else {
      out.push_back(static_cast<char>(0xA0 | references));  // an array
      out.append(references, static_cast<char>(i + 1));
    }
  }
  const std::size_t tableOffset = out.size();
  out += offsets;
  out.append(6, '\0');
  out.push_back('\x02');  // offset size
  out.push_back('\x01');  // reference size
  for (const std::uint64_t value :
       {std::uint64_t{depth + 1}, std::uint64_t{0}, std::uint64_t{tableOffset}}) {
    for (int shift = 56; shift >= 0; shift -= 8) {
      out.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
  }
  return out;
}

// `count` nested arrays: 2 000 000 of them are 30 MB of XML.
inline std::string nestedArrays(std::size_t count) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n";
  out.reserve(out.size() + count * 15 + 16);
  for (std::size_t i = 0; i < count; ++i) {
    out += "<array>";
  }
  for (std::size_t i = 0; i < count; ++i) {
    out += "</array>";
  }
  return out + "\n</plist>\n";
}

// A root array of `bytes` worth of <true/> elements: 60 MiB of them.
inline std::string trueValues(std::size_t bytes) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<array>";
  out.reserve(bytes + 128);
  while (out.size() < bytes) {
    out += "<true/>";
  }
  return out + "</array>\n</plist>\n";
}

}  // namespace vantorel::report::testing
