#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace vantorel::sensors::linux_backend::testing {

// The committed fixture machine `name` (a folder standing for "/").
inline std::filesystem::path fixtureMachine(const std::string& name) {
  return std::filesystem::path(VANTOREL_FIXTURES_DIR) / "sysfs" / name;
}

// A private copy of a fixture machine (symlinks kept as links) that a test may change;
// removed again at the end of the test.
class ScratchTree {
 public:
  explicit ScratchTree(const std::string& machine = "") {
    std::string pattern = (std::filesystem::temp_directory_path() / "vantorel-sysfs-XXXXXX");
    if (::mkdtemp(pattern.data()) == nullptr) {
      ADD_FAILURE() << "mkdtemp failed";
    }
    root_ = pattern;
    if (!machine.empty()) {
      std::filesystem::copy(
          fixtureMachine(machine), root_,
          std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks);
    }
  }
  ~ScratchTree() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  ScratchTree(const ScratchTree&) = delete;
  ScratchTree& operator=(const ScratchTree&) = delete;

  const std::filesystem::path& root() const { return root_; }

  // Writes `text` to `relative` under the root, making folders as needed.
  void write(const std::string& relative, const std::string& text) const {
    const auto path = root_ / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
  }

  void link(const std::string& relative, const std::string& target) const {
    const auto path = root_ / relative;
    std::filesystem::create_directories(path.parent_path());
    std::filesystem::create_symlink(target, path);
  }

  void remove(const std::string& relative) const { std::filesystem::remove_all(root_ / relative); }

 private:
  std::filesystem::path root_;
};

}  // namespace vantorel::sensors::linux_backend::testing
