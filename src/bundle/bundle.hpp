#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vantorel::bundle {

// The program's installed tree, the Linux stand-in for an application bundle:
// <prefix>/bin/vantorel-sensors with its resources in <prefix>/share/vantorel-sensors/.
// The build tree has the same shape, so a bundle is found the same way in both.
class Bundle {
 public:
  // A bundle rooted at `prefix` (the folder that holds bin/ and share/).
  explicit Bundle(std::filesystem::path prefix);

  // The prefix itself, e.g. "/usr" or "/home/ada/.local".
  const std::filesystem::path& bundlePath() const { return prefix_; }

  // <prefix>/share/vantorel-sensors: Info.plist, locale/, systemd/, trust/, icons.
  std::filesystem::path resourcePath() const;

  // The resource "<name>.<type>" (or "<name>" when `type` is empty) in the resource
  // folder, when it exists there; a file or a folder alike.
  std::optional<std::filesystem::path> pathForResource(std::string_view name,
                                                       std::string_view type) const;

  // The string value of `key` in the resource folder's Info.plist; absent when the file is
  // missing or unreadable, is no property list, or holds no string under that key.
  std::optional<std::string> infoString(std::string_view key) const;

 private:
  std::filesystem::path prefix_;
};

// The running program's bundle: the parent of the folder that holds the executable
// (/proc/self/exe). Found once, on first use, and kept for the life of the process.
const Bundle& mainBundle();

// The string under `key` in the top-level dictionary of an XML property list;
// absent for anything that is not such a list or holds no string there.
std::optional<std::string> infoStringFromXml(std::string_view xml, std::string_view key);

// True when `bundlePath` lies in one of the folders software is installed into: "/usr/",
// "/opt/", or `homeDirectory` followed by "/.local/". A plain, case-sensitive prefix test
// on the text; the bundle path is taken in folder form (with a trailing "/"), since the
// prefix "/usr" itself is an installed location.
bool isInstalledInApplications(std::string_view bundlePath, std::string_view homeDirectory);

// The user's home directory: $HOME when it is set and absolute, else the password
// database's entry for the real user; empty when neither is known.
std::string homeDirectory();

}  // namespace vantorel::bundle
