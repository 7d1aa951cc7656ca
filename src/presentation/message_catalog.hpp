#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vantorel::presentation {

// The texts of one compiled gettext catalog (a .mo file, as msgfmt writes it): message id
// to its translation. Only the plain lookup the string tables need: for an entry with a
// plural form the key is its singular id and the text its first form; entries with a
// context ("ctxt\x04id") keep that composite key; the header (the empty id) is dropped.
class MessageCatalog {
 public:
  // The translation of `key`, or absent when the catalog has no entry for it. An entry
  // whose translation equals its key is found like any other.
  std::optional<std::string_view> find(std::string_view key) const;

  std::size_t size() const { return texts_.size(); }

  // Reads a catalog from the bytes of a .mo file:
  //   u32 magic 0x950412de (in the file's byte order, which may be either)
  //   u32 revision (major 0 or 1), u32 N, u32 originals offset, u32 translations offset
  //   then at each offset N pairs of (u32 length, u32 offset) of NUL-terminated strings.
  // Absent for anything else: a wrong magic or revision, a table or string outside the
  // bytes, a string without its NUL, or a header naming a charset other than UTF-8 or
  // ASCII (texts are handed out as UTF-8, never converted).
  static std::optional<MessageCatalog> parse(std::string_view bytes);

  // parse() of the file's contents; absent also when it cannot be read.
  static std::optional<MessageCatalog> read(const std::filesystem::path& file);

 private:
  std::unordered_map<std::string, std::string> texts_;
};

}  // namespace vantorel::presentation
