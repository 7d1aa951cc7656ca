/*
 * Finds the program's installed tree from the running executable and reads resources and
 * Info.plist strings out of it. mainBundle works out the prefix once, while pathForResource and
 * infoString go to the disk on every call, so a changed file shows up at the next lookup.
 * infoString only loads the file and leaves the parsing to infoStringFromXml.
 * isInstalledInApplications compares text alone and takes the home folder as an argument, which
 * homeDirectory can supply.
 */
#include "bundle/bundle.hpp"

#include <plist/plist.h>
#include <pwd.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>

#include "bundle/linux/executable_path.hpp"

namespace vantorel::bundle {

namespace {

// The folder the program's resources live in, below the prefix.
constexpr std::string_view resourceFolder = "share/vantorel-sensors";

// Freeing the root node frees the whole tree below it, so only roots belong in a PlistPtr.
struct PlistFree {
  void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<std::remove_pointer_t<plist_t>, PlistFree>;

std::filesystem::path bundleOfExecutable() {
  const std::optional<std::filesystem::path> exe = linux_backend::executablePath();
  if (!exe || !exe->has_parent_path()) {
    // Without /proc the program cannot know where it lives; the current folder is the
    // least surprising stand-in and holds no resources, so lookups simply find nothing.
    return std::filesystem::path(".");
  }
  // The first step drops the file name and the second the folder: "/usr/bin/vantorel-sensors"
  // becomes "/usr/bin", then "/usr".
  return exe->parent_path().parent_path();
}

}  // namespace

Bundle::Bundle(std::filesystem::path prefix) : prefix_(std::move(prefix)) {}

std::filesystem::path Bundle::resourcePath() const {
  return prefix_ / resourceFolder;
}

std::optional<std::filesystem::path> Bundle::pathForResource(std::string_view name,
                                                             std::string_view type) const {
  std::string fileName(name);
  if (!type.empty()) {
    fileName.append(".").append(type);
  }
  // A name is one path component: no climbing out of the resource folder.
  if (fileName.empty() || fileName.find('/') != std::string::npos || fileName == "." ||
      fileName == "..") {
    return std::nullopt;
  }
  std::filesystem::path candidate = resourcePath() / fileName;
  // With an error code, a check that fails (say, for lack of permission) counts as "not there"
  // instead of throwing.
  std::error_code error;
  if (!std::filesystem::exists(candidate, error)) {
    return std::nullopt;
  }
  return candidate;
}

std::optional<std::string> Bundle::infoString(std::string_view key) const {
  std::ifstream in(resourcePath() / "Info.plist", std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  const std::string xml{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) {
    return std::nullopt;
  }
  return infoStringFromXml(xml, key);
}

const Bundle& mainBundle() {
  static const Bundle bundle(bundleOfExecutable());
  return bundle;
}

std::optional<std::string> infoStringFromXml(std::string_view xml, std::string_view key) {
  // plist_from_xml takes a 32-bit length; a larger size would be cut down by the cast below.
  if (xml.empty() || xml.size() > std::numeric_limits<std::uint32_t>::max()) {
    return std::nullopt;
  }
  plist_t raw = nullptr;
  plist_from_xml(xml.data(), static_cast<std::uint32_t>(xml.size()), &raw);
  // Owned before the checks, so that the early returns below free the tree too.
  const PlistPtr root(raw);
  if (!root || plist_get_node_type(root.get()) != PLIST_DICT) {
    return std::nullopt;
  }
  const std::string keyText(key);
  // The item still belongs to the root's tree and must not be freed by itself.
  plist_t item = plist_dict_get_item(root.get(), keyText.c_str());
  if (item == nullptr || plist_get_node_type(item) != PLIST_STRING) {
    return std::nullopt;
  }
  char* value = nullptr;
  plist_get_string_val(item, &value);
  if (value == nullptr) {
    return std::nullopt;
  }
  std::string result(value);
  std::free(value);  // NOLINT(cppcoreguidelines-no-malloc): libplist hands out malloc'd text
  return result;
}

bool isInstalledInApplications(std::string_view bundlePath, std::string_view homeDirectory) {
  std::string path(bundlePath);
  if (path.empty()) {
    return false;
  }
  // The added slash makes "/usr" match "/usr/", while "/usrdata" becomes "/usrdata/" and does not.
  if (path.back() != '/') {
    path.push_back('/');
  }
  const auto startsWith = [&path](std::string_view prefix) {
    return path.compare(0, prefix.size(), prefix) == 0 && path.size() >= prefix.size();
  };
  if (startsWith("/usr/") || startsWith("/opt/")) {
    return true;
  }
  std::string home(homeDirectory);
  // "/home/ada//" becomes "/home/ada"; a lone "/" is kept for the tests below.
  while (home.size() > 1 && home.back() == '/') {
    home.pop_back();
  }
  // A relative or missing home names no folder; "/" would make "/.local/" the user's.
  if (home.empty() || home.front() != '/') {
    return false;
  }
  // Emptied so that the prefix reads "/.local/" and not "//.local/", which the plain text test
  // would not match.
  if (home == "/") {
    home.clear();
  }
  return startsWith(home + "/.local/");
}

std::string homeDirectory() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    return home;
  }
  std::array<char, 4096> buffer{};
  passwd entry{};
  passwd* found = nullptr;
  // A result of 0 with a null `found` means there is no such user. The strings of the entry lie in
  // `buffer`, so the folder has to be copied out before returning.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr) {
    return found->pw_dir;
  }
  return {};
}

}  // namespace vantorel::bundle
