/*
 * Turns a SigningStatement into its JSON text and reads such text back under strict checks.
 * Encoding writes the current format and checks no limits. Both readers share decodeFormat, which
 * bounds size and nesting before parsing, then checks the member set, the types and finally the
 * values, giving up at the first mismatch. The digest crosses the text boundary through toHex and
 * digestFromHex, which are inverses. Nothing here keeps state between calls.
 */
#include "agent/identity/signing_statement.hpp"

#include <nlohmann/json.hpp>

namespace vantorel::agent::identity {
namespace {

constexpr int statementFormat = 2;
constexpr int sizelessFormat = 1;
// The statement is two levels deep; anything deeper is refused before the JSON
// parser builds it.
constexpr int maxNesting = 4;

bool hasControlCharacter(std::string_view text) {
  for (const char c : text) {
    // Plain char may be signed: without the cast, UTF-8 bytes from 0x80 up would be negative and
    // count as control characters.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      return true;
    }
  }
  return false;
}

// Tracks only bracket depth, in one pass without recursion. Brackets inside strings don't count,
// and an escaped quote doesn't end a string. Balance isn't checked here; the parser rejects stray
// closers. With a limit of 4, "[[[[" passes and a fifth "[" fails.
bool nestingWithin(std::string_view bytes, int limit) {
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  for (const char c : bytes) {
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '{' || c == '[') {
      if (++depth > limit) {
        return false;
      }
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return true;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  // Upper-case digits fall through to -1, so a digest has just one accepted spelling.
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  return -1;
}

}  // namespace

std::string toHex(const Sha256Digest& digest) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(digest.size() * 2);
  for (const std::uint8_t byte : digest) {
    hex += digits[byte >> 4];
    hex += digits[byte & 0x0f];
  }
  return hex;
}

std::optional<Sha256Digest> digestFromHex(std::string_view hex) {
  Sha256Digest digest{};
  // The exact length keeps the index 2 * i + 1 below within the text.
  if (hex.size() != digest.size() * 2) {
    return std::nullopt;
  }
  for (std::size_t i = 0; i < digest.size(); ++i) {
    const int high = hexValue(hex[2 * i]);
    const int low = hexValue(hex[2 * i + 1]);
    if (high < 0 || low < 0) {
      return std::nullopt;
    }
    // The first digit is the high half: "a7" gives 10 * 16 + 7 = 167.
    digest[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return digest;
}

// Throws nlohmann's type_error when a text is not valid UTF-8, because the strict handler neither
// replaces nor drops bad bytes.
std::string encodeStatement(const SigningStatement& statement) {
  // Starts as an object, not the default null, so that a statement without entitlements is written
  // as {} and passes the reader's is_object check.
  nlohmann::json entitlements = nlohmann::json::object();
  for (const auto& [key, value] : statement.entitlements) {
    entitlements[key] = value;
  }
  const nlohmann::json document = {
      {"format", statementFormat},
      {"identifier", statement.identifier},
      {"executableSha256", toHex(statement.executableSha256)},
      {"executableSize", statement.executableSize},
      {"entitlements", std::move(entitlements)},
  };
  // nlohmann's object keeps its members sorted, so the text is canonical.
  return document.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
}

namespace {

// The statement in `bytes` as written in `format`: format 1 has no "executableSize".
std::optional<SigningStatement> decodeFormat(std::string_view bytes, int format) {
  // Size comes first, so that the nesting scan and the parser only ever see bounded input.
  if (bytes.size() > maxStatementSize || !nestingWithin(bytes, maxNesting)) {
    return std::nullopt;
  }
  // With exceptions off, malformed text gives a discarded value, which the is_object check below
  // turns away.
  const nlohmann::json document = nlohmann::json::parse(bytes, nullptr, false);
  const bool sized = format != sizelessFormat;
  // The exact count, together with finding each expected name below, rules out unknown members.
  if (!document.is_object() || document.size() != (sized ? 5U : 4U)) {
    return std::nullopt;
  }
  const auto member = document.find("format");
  const auto identifier = document.find("identifier");
  const auto digest = document.find("executableSha256");
  // Without a size member this is just end(); it must not be dereferenced unless `sized` holds.
  const auto size = sized ? document.find("executableSize") : document.end();
  const auto entitlements = document.find("entitlements");
  if (member == document.end() || identifier == document.end() || digest == document.end() ||
      (sized && size == document.end()) || entitlements == document.end()) {
    return std::nullopt;
  }
  // Types are settled before any value is read, since get_ref on a wrong type throws. A format
  // written as 2.0 is a float and is refused.
  if (!member->is_number_integer() || member->get<std::int64_t>() != format ||
      !identifier->is_string() || !digest->is_string() || !entitlements->is_object()) {
    return std::nullopt;
  }

  SigningStatement statement;
  if (sized) {
    // A negative or fractional JSON number is no size.
    if (!size->is_number_unsigned() || size->get<std::uint64_t>() > maxStatedExecutableSize) {
      return std::nullopt;
    }
    statement.executableSize = size->get<std::uint64_t>();
  }
  statement.identifier = identifier->get<std::string>();
  if (statement.identifier.empty() || statement.identifier.size() > maxIdentifierLength ||
      hasControlCharacter(statement.identifier)) {
    return std::nullopt;
  }
  const auto parsedDigest = digestFromHex(digest->get_ref<const std::string&>());
  if (!parsedDigest) {
    return std::nullopt;
  }
  statement.executableSha256 = *parsedDigest;

  if (entitlements->size() > maxEntitlements) {
    return std::nullopt;
  }
  for (const auto& [key, value] : entitlements->items()) {
    if (key.empty() || key.size() > maxEntitlementKeyLength || hasControlCharacter(key) ||
        !value.is_string()) {
      return std::nullopt;
    }
    const auto& text = value.get_ref<const std::string&>();
    // An empty value is allowed, unlike an empty key.
    if (text.size() > maxEntitlementValueLength || hasControlCharacter(text)) {
      return std::nullopt;
    }
    statement.entitlements.emplace(key, text);
  }
  return statement;
}

}  // namespace

std::optional<SigningStatement> decodeStatement(std::string_view bytes) {
  return decodeFormat(bytes, statementFormat);
}

// Yields only a yes or no, because the decoded statement would carry a size of 0 that nobody
// stated.
bool isFormatOneStatement(std::string_view bytes) {
  return decodeFormat(bytes, sizelessFormat).has_value();
}

}  // namespace vantorel::agent::identity
