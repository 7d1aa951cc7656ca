/*
 * Finds the folders that may hold trust anchors, opens them under an ownership rule and reads
 * their `*.pem` files. programTrustFolders() pairs each path with its rule, openTrustFolder()
 * turns a pair into a checked descriptor, and readAnchorFiles() works from that descriptor and the
 * same rule, so the path is not resolved again after the check. A missing folder gives neither a
 * descriptor nor a problem, while a refused one gives a problem text, which lets a caller stay
 * silent about the first and report the second.
 */
#include "agent/identity/linux/trust_folder.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "agent/identity/bounded_file.hpp"

namespace vantorel::agent::identity::linux_backend {
namespace {

OpenedTrustFolder notTrusted(const std::filesystem::path& folder, const std::string& why) {
  return {platform::UniqueFd(), folder.string() + ": " + why + "; not trusted"};
}

// Only ENOENT counts as absent. A folder that exists but cannot be entered (EACCES, say) is
// reported as a problem instead of passing for one that was never installed.
bool isMissing(int error) {
  return error == ENOENT;
}

// Walks `folder` from / with one openat per component, never following a symbolic
// link, and checks each folder on the way as root's alone.
OpenedTrustFolder openRootOwned(const std::filesystem::path& folder) {
  const AnchorOwnership rootOnly{true, 0};
  if (!folder.is_absolute()) {
    return notTrusted(folder, "not an absolute path");
  }
  platform::UniqueFd current(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!current) {
    return notTrusted("/", std::string("cannot be opened: ") + std::strerror(errno));
  }
  std::filesystem::path walked = "/";
  std::vector<std::filesystem::path> components;
  for (const auto& component : folder.relative_path()) {
    if (component.empty()) {
      continue;
    }
    // A ".." would step back out of folders already checked, so such paths are refused outright
    // instead of being normalised.
    if (component == "." || component == "..") {
      return notTrusted(folder, "not a plain path");
    }
    components.push_back(component);
  }
  // Each round checks the folder already open in `current` and only then opens the next one
  // relative to it. For /etc/vantorel-sensors/trust that makes four checks (/, /etc,
  // /etc/vantorel-sensors, trust) and three openat calls; the round with i == 3 checks the trust
  // folder itself and leaves the loop.
  for (std::size_t i = 0;; ++i) {
    const bool last = i == components.size();
    struct stat info {};
    if (::fstat(current.get(), &info) != 0 || !S_ISDIR(info.st_mode)) {
      return notTrusted(walked, "not a folder");
    }
    // Above the trust folder, root's sticky folders are safe: no one else can move or
    // replace the root-owned folder below.
    const bool rootsSticky = !last && info.st_uid == 0 && (info.st_mode & S_ISVTX) != 0;
    // A root-owned /tmp with mode 1777 passes here as a folder on the way, but as the trust folder
    // itself it would have to meet the full rule.
    if (!rootsSticky) {
      if (const auto why = untrustedOwnership(info.st_uid, info.st_mode, rootOnly)) {
        return notTrusted(walked, *why);
      }
    }
    if (last) {
      break;
    }
    const auto& name = components[i];
    // Folders on the way are needed only as starting points, so O_PATH is enough and asks for no
    // read permission on them. The last one must be listed later, which takes O_RDONLY.
    const int flags =
        (i + 1 == components.size() ? O_RDONLY : O_PATH) | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    platform::UniqueFd next(::openat(current.get(), name.c_str(), flags));
    walked /= name;
    if (!next) {
      const int error = errno;
      if (isMissing(error)) {
        return {};
      }
      struct stat link {};
      // O_DIRECTORY with O_NOFOLLOW fails on a link much as it does on a plain file, so this
      // second look only chooses the message; the folder is refused either way.
      if (::fstatat(current.get(), name.c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISLNK(link.st_mode)) {
        return notTrusted(walked, "a symbolic link, not followed where root owns the prefix");
      }
      return notTrusted(walked, std::string("cannot be opened: ") + std::strerror(error));
    }
    current = std::move(next);
  }
  return {std::move(current), {}};
}

}  // namespace

std::filesystem::path defaultTrustFolder() {
  std::error_code error;
  // The error_code overload keeps an unreadable link from throwing; the caller gets an empty path.
  // An executable at /opt/v/bin/agent gives /opt/v/share/vantorel-sensors/trust.
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || executable.empty()) {
    return {};
  }
  return executable.parent_path().parent_path() / "share" / "vantorel-sensors" / "trust";
}

std::vector<TrustFolder> programTrustFolders() {
  std::vector<TrustFolder> folders;
  if (auto bundled = defaultTrustFolder(); !bundled.empty()) {
    // <prefix>/share/vantorel-sensors/trust
    const auto prefix = bundled.parent_path().parent_path().parent_path();
    struct stat info {};
    // A prefix that cannot be looked at is taken for root's: the stricter rule.
    const uid_t owner = ::stat(prefix.c_str(), &info) == 0 ? info.st_uid : 0;
    folders.push_back({std::move(bundled), ownershipForPrefix(owner, ::geteuid())});
  }
  folders.push_back({"/etc/vantorel-sensors/trust", AnchorOwnership{true, 0}});
  return folders;
}

OpenedTrustFolder openTrustFolder(const std::filesystem::path& folder,
                                  const std::optional<AnchorOwnership>& ownership) {
  if (ownership && ownership->rootOnly) {
    return openRootOwned(folder);
  }
  platform::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) {
    const int error = errno;
    // Without a rule every failure to open counts as missing, so no problem is ever reported for
    // such a folder.
    if (isMissing(error) || !ownership) {
      return {};
    }
    return notTrusted(folder, std::string("cannot be opened: ") + std::strerror(error));
  }
  if (ownership) {
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
      return notTrusted(folder, "cannot be looked at");
    }
    if (const auto why = untrustedOwnership(info.st_uid, info.st_mode, *ownership)) {
      return notTrusted(folder, *why);
    }
  }
  return {std::move(fd), {}};
}

AnchorFiles readAnchorFiles(int folderFd, const std::optional<AnchorOwnership>& ownership,
                            std::size_t maxFiles, std::size_t maxSize) {
  AnchorFiles result;
  // The listing goes through a descriptor of its own; the folder's stays open.
  const int listingFd = ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
  if (listingFd < 0) {
    return result;
  }
  // On success the stream owns `listingFd` and closedir() closes it; on failure it still has to be
  // closed by hand. The duplicate shares its read position with `folderFd`, hence the rewind
  // before listing, without which a second call could find nothing.
  DIR* listing = ::fdopendir(listingFd);
  if (listing == nullptr) {
    ::close(listingFd);
    return result;
  }
  ::rewinddir(listing);
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (name.size() > 4 && name.ends_with(".pem")) {
      names.push_back(name);
    }
  }
  ::closedir(listing);
  // Sorted before the cut, so which files are dropped depends on their names and not on the order
  // in which the file system lists them.
  std::sort(names.begin(), names.end());
  if (names.size() > maxFiles) {
    result.truncated = true;
    names.resize(maxFiles);
  }
  const int follow = ownership ? O_NOFOLLOW : 0;
  for (const auto& name : names) {
    AnchorFile file{name, std::nullopt, {}};
    // O_NONBLOCK keeps a FIFO named like an anchor from blocking the open until a writer appears;
    // the S_ISREG test below then rejects it.
    const platform::UniqueFd fd(
        ::openat(folderFd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | follow));
    struct stat info {};
    if (!fd) {
      file.problem = errno == ELOOP ? "a symbolic link, not followed; not trusted"
                                    : "not a readable regular file of at most " +
                                          std::to_string(maxSize) + " bytes";
    } else if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
      file.problem = "not a readable regular file of at most " + std::to_string(maxSize) + " bytes";
    } else if (const auto why = ownership
                                    ? untrustedOwnership(info.st_uid, info.st_mode, *ownership)
                                    : std::nullopt) {
      file.problem = *why + "; not trusted";
    } else if (auto text = readRegularFile(fd.get(), maxSize)) {
      file.text = std::move(*text);
    } else {
      file.problem = "not a readable regular file of at most " + std::to_string(maxSize) + " bytes";
    }
    // Failed files are added too, with `problem` set and no text, so one bad file neither hides
    // the others nor goes unreported.
    result.files.push_back(std::move(file));
  }
  return result;
}

}  // namespace vantorel::agent::identity::linux_backend
