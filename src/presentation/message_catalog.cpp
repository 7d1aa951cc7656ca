/*
 * Reads a compiled gettext catalog into a map from message id to text. read() loads the whole file
 * and hands it to parse(), which settles the byte order from the magic before it reads another
 * field, then walks the two string tables in step, pairing entries of the same index. Reader
 * checks the bounds and answers absent instead of reading past the end; one absent answer makes
 * the whole parse absent. Keys and texts are copied, so the input bytes need not outlive parse().
 */
#include "presentation/message_catalog.hpp"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <iterator>

namespace vantorel::presentation {

namespace {

constexpr std::uint32_t magic = 0x950412de;
constexpr std::size_t headerSize = 20;

// Holds only a view, so the bytes must outlive it. Until detectByteOrder() has run, words are read
// as little-endian.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}

  // Reads the u32 at `offset` in the file's byte order; absent past the end.
  std::optional<std::uint32_t> word(std::size_t offset) const {
    // Checking the offset first keeps the subtraction from wrapping below zero.
    if (offset > bytes_.size() || bytes_.size() - offset < 4) {
      return std::nullopt;
    }
    const auto byte = [&](std::size_t i) {
      return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes_[offset + i]));
    };
    return bigEndian_ ? (byte(0) << 24U) | (byte(1) << 16U) | (byte(2) << 8U) | byte(3)
                      : byte(0) | (byte(1) << 8U) | (byte(2) << 16U) | (byte(3) << 24U);
  }

  // Tries little-endian first. The bytes 95 04 12 de then read as 0xde120495, which does not
  // match, and the second try, as big-endian, gives the magic. After a false result the reader
  // stays big-endian.
  bool detectByteOrder() {
    const auto little = word(0);
    if (!little) {
      return false;
    }
    if (*little == magic) {
      return true;
    }
    bigEndian_ = true;
    return word(0) == magic;
  }

  // String `index` of the table at `table`: its bytes without the terminating NUL.
  std::optional<std::string_view> string(std::uint32_t table, std::uint32_t index) const {
    // An entry is 8 bytes, the length and then the offset: for a table at 28, entry 2 has them at
    // 44 and 48.
    const std::size_t entry =
        static_cast<std::size_t>(table) + 8U * static_cast<std::size_t>(index);
    const auto length = word(entry);
    const auto offset = word(entry + 4);
    // The extra 1 makes room for the NUL, so the byte tested last lies within the bytes. NULs
    // inside the string are accepted, since plural forms are separated by them.
    if (!length || !offset || *offset > bytes_.size() ||
        bytes_.size() - *offset < static_cast<std::size_t>(*length) + 1 ||
        bytes_[*offset + *length] != '\0') {
      return std::nullopt;
    }
    return bytes_.substr(*offset, *length);
  }

 private:
  std::string_view bytes_;
  bool bigEndian_ = false;
};

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The header's "Content-Type: text/plain; charset=X" line: UTF-8, or ASCII which is a
// part of it, or none at all (no header, or a template's "charset=CHARSET").
bool charsetIsUtf8(std::string_view header) {
  const std::string text = lower(header);
  const auto at = text.find("charset=");
  if (at == std::string::npos) {
    return true;
  }
  // When nothing ends the name, the count is still larger than what is left, and substr stops at
  // the end of the text.
  const std::string charset = text.substr(at + 8, text.find_first_of(" ;\n", at + 8) - (at + 8));
  return charset.empty() || charset == "utf-8" || charset == "utf8" || charset == "ascii" ||
         charset == "us-ascii" || charset == "charset";
}

// The first of the NUL-separated parts: the singular id, the first plural form.
std::string_view firstPart(std::string_view text) {
  return text.substr(0, text.find('\0'));
}

}  // namespace

std::optional<std::string_view> MessageCatalog::find(std::string_view key) const {
  const auto found = texts_.find(std::string(key));
  if (found == texts_.end()) {
    return std::nullopt;
  }
  // The view points into the catalog's own string, so it must not be used after the catalog is
  // gone.
  return found->second;
}

std::optional<MessageCatalog> MessageCatalog::parse(std::string_view bytes) {
  if (bytes.size() < headerSize) {
    return std::nullopt;
  }
  Reader reader(bytes);
  if (!reader.detectByteOrder()) {
    return std::nullopt;
  }
  const auto revision = reader.word(4);
  const auto count = reader.word(8);
  const auto originals = reader.word(12);
  const auto translations = reader.word(16);
  // The major revision is the upper 16 bits; the minor one is ignored.
  if (!revision || (*revision >> 16U) > 1 || !count || !originals || !translations) {
    return std::nullopt;
  }
  MessageCatalog catalog;
  // The count is not checked beforehand: one that is too large ends the parse at the first entry
  // outside the bytes.
  for (std::uint32_t index = 0; index < *count; ++index) {
    const auto original = reader.string(*originals, index);
    const auto translation = reader.string(*translations, index);
    if (!original || !translation) {
      return std::nullopt;
    }
    const std::string_view key = firstPart(*original);
    if (key.empty()) {
      if (!charsetIsUtf8(*translation)) {
        return std::nullopt;
      }
      continue;
    }
    // A plural entry "file\0files" with "Datei\0Dateien" is stored as "file" to "Datei". For a
    // repeated key emplace keeps the first text.
    catalog.texts_.emplace(std::string(key), std::string(firstPart(*translation)));
  }
  return catalog;
}

std::optional<MessageCatalog> MessageCatalog::read(const std::filesystem::path& file) {
  std::ifstream stream(file, std::ios::binary);
  if (!stream) {
    return std::nullopt;
  }
  const std::string bytes((std::istreambuf_iterator<char>(stream)),
                          std::istreambuf_iterator<char>());
  if (stream.bad()) {
    return std::nullopt;
  }
  return parse(bytes);
}

}  // namespace vantorel::presentation
