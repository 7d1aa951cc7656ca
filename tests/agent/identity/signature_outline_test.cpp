/*
 * Checks that certificates and revocation lists in a DER signature are counted from element
 * headers, and that malformed input gives no outline. The helpers nest elements from the inside
 * out, so each length is taken from content that is already complete. The contents are filler
 * text, which a reader that tried to parse the certificates could not accept.
 */
#include "agent/identity/signature_outline.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantorel::agent::identity {
namespace {

// One DER element with a definite length.
std::string element(unsigned char tag, const std::string& content) {
  std::string out(1, static_cast<char>(tag));
  const std::size_t n = content.size();
  // Lengths below 128 fit in one byte. Longer ones start with 0x80 plus the number of length
  // bytes: 300 bytes of content give 82 01 2c.
  if (n < 0x80) {
    out += static_cast<char>(n);
  } else if (n < 0x100) {
    out += "\x81";
    out += static_cast<char>(n);
  } else if (n < 0x10000) {
    out += "\x82";
    out += static_cast<char>(n >> 8);
    out += static_cast<char>(n & 0xff);
  } else {
    // The case of four hundred certificates needs this branch: 400 elements of 304 bytes make
    // 121,600, written 83 01 db 00. Content of 16 MiB or more would lose its high bits here.
    out += "\x83";
    out += static_cast<char>(n >> 16);
    out += static_cast<char>((n >> 8) & 0xff);
    out += static_cast<char>(n & 0xff);
  }
  return out + content;
}

std::string repeated(const std::string& one, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) {
    out += one;
  }
  return out;
}

// A SignedData of the given certificate and revocation list fields (empty: left out).
std::string signedData(const std::string& certificates, const std::string& lists) {
  // The optional fields must sit between these three and the signer set, because a reader tells
  // them apart by tag and position.
  std::string fields = element(0x02, "\x01") + element(0x31, "") + element(0x30, "");
  fields += certificates;
  fields += lists;
  fields += element(0x31, element(0x30, "signer"));
  return element(0x30, element(0x06, "\x2a\x86\x48\x86\xf7\x0d\x01\x07\x02") +
                           element(0xa0, element(0x30, fields)));
}

TEST(SignatureOutline, CountsCarriedCertificatesAndListsFromTheHeadersAlone) {
  const std::string certificate = element(0x30, std::string(300, 'c'));
  const std::string list = element(0x30, std::string(20, 'l'));
  struct Case {
    const char* name;
    std::string der;
    std::size_t certificates;
    std::size_t lists;
  };
  const Case cases[] = {
      {"none", signedData("", ""), 0, 0},
      {"one", signedData(element(0xa0, certificate), ""), 1, 0},
      {"four hundred", signedData(element(0xa0, repeated(certificate, 400)), ""), 400, 0},
      {"with lists",
       signedData(element(0xa0, repeated(certificate, 2)), element(0xa1, repeated(list, 3))), 2, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto outline = outlineSignedData(c.der);
    ASSERT_TRUE(outline);
    EXPECT_EQ(outline->certificates, c.certificates);
    EXPECT_EQ(outline->revocationLists, c.lists);
  }
}

TEST(SignatureOutline, AnythingElseHasNoOutline) {
  const std::string good = signedData(element(0xa0, element(0x30, "c")), "");
  std::string indefinite = good;
  // The whole of good is short, so byte 1 is its entire outer length (0x25, 37 bytes). 0x80 there
  // means an indefinite length, which DER forbids.
  indefinite[1] = '\x80';
  // The length beyond the input claims 4,294,967,295 bytes with none following, so adding it to an
  // offset must not wrap round and pass a bounds check.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"empty", ""},
      {"cut short", good.substr(0, good.size() - 1)},
      {"trailing bytes", good + "x"},
      {"indefinite length", indefinite},
      {"not a sequence", "\x04\x01x"},
      {"length beyond the input", "\x30\x84\xff\xff\xff\xff"},
      {"high tag number", "\x1f\x81\x01\x00"},
      {"no signer set",
       element(0x30, element(0x06, "x") +
                         element(0xa0, element(0x30, element(0x02, "\x01") + element(0x31, "") +
                                                         element(0x30, ""))))},
  };
  for (const auto& [name, der] : cases) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(outlineSignedData(der));
  }
}

}  // namespace
}  // namespace vantorel::agent::identity
