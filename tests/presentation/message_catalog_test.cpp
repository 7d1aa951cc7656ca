/*
 * Builds small .mo catalogs in memory and checks what the parser accepts and what lookups then
 * return. One builder writes a well-formed file in either byte order, and most damaged samples are
 * copies of a good file with a single field changed, so that each refusal has one cause. Refused
 * bytes and a file that cannot be found both give an empty result instead of a catalog.
 */
#include "presentation/message_catalog.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vantorel::presentation {
namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// Overwrites four bytes that must already exist. Little-endian shifts run 0, 8, 16, 24, so
// 0x950412de is stored as de 12 04 95; big-endian runs the other way.
void putWord(std::string& out, std::size_t at, std::uint32_t value, bool bigEndian) {
  for (int i = 0; i < 4; ++i) {
    const int shift = bigEndian ? 24 - 8 * i : 8 * i;
    out[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> shift) & 0xFFU);
  }
}

// A .mo file laid out as msgfmt lays it out: header, the two tables, then the strings.
std::string moFile(const Entries& entries, bool bigEndian = false) {
  const auto count = static_cast<std::uint32_t>(entries.size());
  // The header is seven 32-bit words, and each table entry is two, a length and an offset. With
  // two entries the originals start at 28, the translations at 44 and the strings at 60.
  const std::uint32_t originals = 28;
  const std::uint32_t translations = originals + 8 * count;
  std::string out(translations + 8 * count, '\0');
  // The words not written stay zero: revision 0 and no hash table.
  putWord(out, 0, 0x950412de, bigEndian);
  putWord(out, 8, count, bigEndian);
  putWord(out, 12, originals, bigEndian);
  putWord(out, 16, translations, bigEndian);
  const auto addString = [&](std::uint32_t table, std::uint32_t index, const std::string& text) {
    putWord(out, table + 8 * index, static_cast<std::uint32_t>(text.size()), bigEndian);
    // The offset is the current end of the file, so it must be stored before the text is appended.
    // The length leaves out the NUL.
    putWord(out, table + 8 * index + 4, static_cast<std::uint32_t>(out.size()), bigEndian);
    out += text;
    out += '\0';
  };
  for (std::uint32_t i = 0; i < count; ++i) {
    addString(originals, i, entries[i].first);
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    addString(translations, i, entries[i].second);
  }
  return out;
}

const std::string utf8Header = "Content-Type: text/plain; charset=UTF-8\n";

TEST(MessageCatalogTest, ReadsEitherByteOrder) {
  // The explicit lengths 8 and 9 keep the inner NUL, which separates singular from plural; a plain
  // literal would end there.
  const Entries entries = {{"", utf8Header},
                           {"sensors.close", "Schlie\u00DFen"},
                           {"sensors.same", "sensors.same"},
                           {std::string("one\0many", 8), std::string("ein\0viele", 9)}};
  for (const bool bigEndian : {false, true}) {
    SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
    const auto catalog = MessageCatalog::parse(moFile(entries, bigEndian));
    ASSERT_TRUE(catalog.has_value());
    EXPECT_EQ(catalog->size(), 3U);  // the header is no text
    EXPECT_EQ(catalog->find("sensors.close"), "Schlie\u00DFen");
    // Found, not missing, though it equals its key.
    EXPECT_EQ(catalog->find("sensors.same"), "sensors.same");
    // A plural entry answers for its singular id with its first form.
    EXPECT_EQ(catalog->find("one"), "ein");
    EXPECT_EQ(catalog->find("many"), std::nullopt);
    EXPECT_EQ(catalog->find(""), std::nullopt);
    EXPECT_EQ(catalog->find("sensors.none"), std::nullopt);
  }
}

TEST(MessageCatalogTest, RefusesDamagedOrForeignFiles) {
  const std::string good = moFile({{"", utf8Header}, {"k", "v"}});
  std::string badMagic = good;
  badMagic[0] = 'x';
  std::string badRevision = good;
  // The upper 16 bits hold the major revision, here 2.
  putWord(badRevision, 4, 0x20000, false);
  std::string tableOutside = good;
  putWord(tableOutside, 16, 1U << 30U, false);
  std::string stringOutside = good;
  putWord(stringOutside, 28 + 8 + 4, 1U << 30U, false);  // offset of the original "k"
  std::string lengthOverflow = good;
  // "k" lies at offset 61, and 61 + 0xFFFFFFFF wraps to 60 in 32 bits, which is inside the file. A
  // bounds check done in 32 bits would let it through.
  putWord(lengthOverflow, 28 + 8, 0xFFFFFFFFU, false);  // length of the original "k"
  std::string noTerminator = good;
  // The last byte is the NUL that ends "v".
  noTerminator.back() = 'x';
  std::string hugeCount = good;
  // At 8 bytes per entry, the table size for this count does not fit in 32 bits either.
  putWord(hugeCount, 8, 0x7FFFFFFFU, false);
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"shorter than a header", good.substr(0, 19)},
      {"wrong magic", badMagic},
      {"unknown major revision", badRevision},
      {"table outside the file", tableOutside},
      {"string outside the file", stringOutside},
      {"length running past the end", lengthOverflow},
      {"last string without its NUL", noTerminator},
      {"more entries than the file holds", hugeCount},
      {"Latin-1 catalog",
       moFile({{"", "Content-Type: text/plain; charset=ISO-8859-1\n"}, {"k", "v"}})},
  };
  // If the unchanged file were refused too, the cases below would pass without showing anything.
  ASSERT_TRUE(MessageCatalog::parse(good).has_value());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MessageCatalog::parse(c.bytes), std::nullopt);
  }
}

TEST(MessageCatalogTest, AsciiOrNoCharsetIsTakenAsUtf8) {
  // ASCII is a subset of UTF-8, CHARSET is the placeholder gettext leaves in an unfilled header,
  // and the last header names no charset.
  for (const char* header : {"Content-Type: text/plain; charset=ASCII\n",
                             "Content-Type: text/plain; charset=CHARSET\n", "Project: x\n"}) {
    SCOPED_TRACE(header);
    const auto catalog = MessageCatalog::parse(moFile({{"", header}, {"k", "v"}}));
    ASSERT_TRUE(catalog.has_value());
    EXPECT_EQ(catalog->find("k"), "v");
  }
}

TEST(MessageCatalogTest, AMissingFileIsNoCatalog) {
  EXPECT_EQ(MessageCatalog::read("/nonexistent/vantorel/Localizable.mo"), std::nullopt);
}

}  // namespace
}  // namespace vantorel::presentation
