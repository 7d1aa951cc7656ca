#include "app/linux/key_file_defaults.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "app/key_file.hpp"

namespace vantorel::app::linux_backend {

namespace {

constexpr std::string_view defaultsGroup = "Defaults";

// A file a user would plausibly keep settings in is small; anything larger is not ours.
constexpr std::size_t maximumFileSize = 1 << 20;

std::string errnoText(int error) {
  return std::system_category().message(error);
}

struct ReadResult {
  std::string text;
  int error = 0;  // 0, or the errno that stopped the read; ENOENT for a missing file
};

ReadResult readWhole(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    return {{}, errno};
  }
  ReadResult result;
  std::vector<char> buffer(4096);
  for (;;) {
    const ssize_t count = ::read(fd, buffer.data(), buffer.size());
    if (count < 0) {
      if (errno == EINTR) {
        continue;
      }
      result.error = errno;
      break;
    }
    if (count == 0) {
      break;
    }
    result.text.append(buffer.data(), static_cast<std::size_t>(count));
    if (result.text.size() > maximumFileSize) {
      result.error = EFBIG;
      break;
    }
  }
  ::close(fd);
  return result;
}

bool writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t count = ::write(fd, data.data(), data.size());
    if (count < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(count));
  }
  return true;
}

// Creates `folder` and its missing parents; new folders get mode 0700 as the XDG
// base-directory rules ask.
std::optional<int> makeFolders(const std::filesystem::path& folder) {
  std::filesystem::path partial;
  for (const auto& part : folder) {
    partial /= part;
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
      return errno;
    }
  }
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) {
    return errno;
  }
  if (!S_ISDIR(info.st_mode)) {
    return ENOTDIR;
  }
  return std::nullopt;
}

}  // namespace

KeyFileDefaults::KeyFileDefaults(std::filesystem::path file) : file_(std::move(file)) {}

bool KeyFileDefaults::boolForKey(std::string_view key) {
  const std::optional<std::string> value = stringForKey(key);
  return value && parseKeyFileBoolean(*value).value_or(false);
}

std::optional<std::string> KeyFileDefaults::setBool(std::string_view key, bool value) {
  return setString(key, value ? "true" : "false");
}

std::optional<std::string> KeyFileDefaults::stringForKey(std::string_view key) {
  if (file_.empty()) {
    return std::nullopt;
  }
  const ReadResult read = readWhole(file_);
  if (read.error != 0) {
    return std::nullopt;
  }
  return keyFileValue(read.text, defaultsGroup, key);
}

std::optional<std::string> KeyFileDefaults::setString(std::string_view key,
                                                      std::string_view value) {
  if (value.find_first_of("\n\r") != std::string_view::npos) {
    // A line break would end the value early and start a line of its own.
    return "Cannot save settings: the value of " + std::string(key) + " holds a line break";
  }
  if (file_.empty()) {
    return "Cannot save settings: no home folder is known";
  }
  const std::string where = file_.string();
  ReadResult current = readWhole(file_);
  if (current.error == ENOENT || current.error == ENOTDIR) {
    current = {};  // nothing stored yet; a folder in the way fails below, clearly
  } else if (current.error != 0) {
    // Rewriting a file we could not read would throw its other contents away.
    return "Cannot read " + where + ": " + errnoText(current.error);
  }
  const std::string text = withKeyFileValue(current.text, defaultsGroup, key, value);

  const std::filesystem::path folder = file_.parent_path();
  if (!folder.empty()) {
    if (const auto error = makeFolders(folder)) {
      return "Cannot create " + folder.string() + ": " + errnoText(*error);
    }
  }
  std::string temporary = where + ".XXXXXX";
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    return "Cannot save " + where + ": " + errnoText(errno);
  }
  const bool written = writeAll(fd, text) && ::fsync(fd) == 0;
  const int writeError = errno;
  if (::close(fd) != 0 || !written) {
    const int error = written ? errno : writeError;
    ::unlink(temporary.c_str());
    return "Cannot save " + where + ": " + errnoText(error);
  }
  if (::rename(temporary.c_str(), file_.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    return "Cannot save " + where + ": " + errnoText(error);
  }
  // Make the rename itself durable; failing here leaves the new file in place already.
  if (!folder.empty()) {
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
      ::fsync(folderFd);
      ::close(folderFd);
    }
  }
  return std::nullopt;
}

}  // namespace vantorel::app::linux_backend
