#pragma once

#include <filesystem>
#include <optional>

#include "history/store_files.hpp"

namespace vantorel::history::linux_backend {

// The store's file and folder on a local file system, private to the user.
class PrivateStoreFiles final : public StoreFiles {
 public:
  std::optional<StoreError> prepare(const std::filesystem::path& file) override;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> identity(
      const std::filesystem::path& file) override;
  std::variant<std::filesystem::path, StoreError> moveAside(const std::filesystem::path& file,
                                                            Clock::time_point now) override;
};

// The user's history file, from XDG_STATE_HOME and the home folder; absent when neither
// names a folder.
std::optional<std::filesystem::path> defaultHistoryFile();

}  // namespace vantorel::history::linux_backend
