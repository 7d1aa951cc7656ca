/*
 * Turns requirement text into a tree in two passes. The tokenizer cuts the whole text into tokens
 * first; a recursive-descent parser then walks them through one shared position, with parseOr
 * calling parseAnd, parseAnd calling parsePrimary, and parsePrimary calling parseOr again for
 * parentheses. Both passes report trouble by throwing ParseError, which parseRequirement catches
 * and turns into a message with a byte offset.
 */
#include "agent/identity/requirement_parser.hpp"

#include <utility>
#include <vector>

namespace vantorel::agent::identity {
namespace {

enum class TokenKind {
  word,
  string,
  openParen,
  closeParen,
  openBracket,
  closeBracket,
  equals,
  end
};

struct Token {
  TokenKind kind = TokenKind::end;
  std::string text;  // the word, or the unescaped string
  // Byte position of the token's first character, for a string its opening quote; the end token
  // holds the text's length.
  std::size_t offset = 0;
};

struct ParseError {
  std::size_t offset;
  std::string message;
};

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The dot belongs to words, so field.1.2.840 arrives as one token and the parser splits off the
// prefix itself.
bool isWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '-';
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// Splits the whole text up front; the token list ends with one `end` token.
std::vector<Token> tokenize(std::string_view text) {
  std::vector<Token> tokens;
  std::size_t i = 0;
  while (true) {
    while (i < text.size() && isSpace(text[i])) {
      ++i;
    }
    if (i == text.size()) {
      tokens.push_back({TokenKind::end, {}, i});
      return tokens;
    }
    const std::size_t start = i;
    const char c = text[i];
    const auto single = [&](TokenKind kind) {
      tokens.push_back({kind, std::string(1, c), start});
      ++i;
    };
    switch (c) {
      case '(':
        single(TokenKind::openParen);
        continue;
      case ')':
        single(TokenKind::closeParen);
        continue;
      case '[':
        single(TokenKind::openBracket);
        continue;
      case ']':
        single(TokenKind::closeBracket);
        continue;
      case '=':
        single(TokenKind::equals);
        continue;
      default:
        break;
    }
    if (c == '"') {
      std::string value;
      ++i;
      bool closed = false;
      while (i < text.size()) {
        const char d = text[i++];
        if (d == '"') {
          closed = true;
          break;
        }
        if (d == '\\') {
          // A backslash as the last byte has nothing to escape; closed is still false, so the
          // string is reported as unterminated.
          if (i == text.size()) {
            break;
          }
          // The escaped byte is taken as it is: \" gives a quote, and \n gives the letter n, not a
          // newline.
          value += text[i++];
          continue;
        }
        value += d;
      }
      if (!closed) {
        throw ParseError{start, "unterminated string"};
      }
      tokens.push_back({TokenKind::string, std::move(value), start});
      continue;
    }
    if (isWordChar(c)) {
      while (i < text.size() && isWordChar(text[i])) {
        ++i;
      }
      tokens.push_back({TokenKind::word, std::string(text.substr(start, i - start)), start});
      continue;
    }
    throw ParseError{start, "unexpected character"};
  }
}

// Dotted decimal object identifier with at least two arcs and no leading zeros.
bool isOid(std::string_view text) {
  std::size_t arcs = 0;
  std::size_t i = 0;
  while (true) {
    const std::size_t start = i;
    while (i < text.size() && isDigit(text[i])) {
      ++i;
    }
    const std::size_t length = i - start;
    // An empty arc fails here, which covers empty text, a leading or doubled dot and a trailing
    // one: 1. comes round again with nothing left. A lone 0 passes, 01 does not.
    if (length == 0 || (length > 1 && text[start] == '0')) {
      return false;
    }
    ++arcs;
    if (i == text.size()) {
      return arcs >= 2;
    }
    if (text[i] != '.') {
      return false;
    }
    ++i;
  }
}

class Parser {
 public:
  explicit Parser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

  Requirement parseAll() {
    Requirement requirement = parseOr(0);
    // parseOr stops at the first token it cannot use, so leftovers such as a stray closing
    // parenthesis or a second requirement without a joining word are caught here.
    if (peek().kind != TokenKind::end) {
      fail("expected \"and\", \"or\" or the end of the text");
    }
    return requirement;
  }

 private:
  const Token& peek() const { return tokens_[position_]; }

  const Token& next() {
    const Token& token = tokens_[position_];
    // The end token is never stepped over, so position_ stays inside tokens_ and peek works
    // however early the text stops.
    if (token.kind != TokenKind::end) {
      ++position_;
    }
    return token;
  }

  [[noreturn]] void fail(const std::string& message) const {
    // The offset is that of the token not yet consumed, so a check has to fail before it calls
    // next. For the text anchor apple, the end token sits at 12, the length of the text.
    throw ParseError{peek().offset, message};
  }

  bool peekWord(std::string_view word) const {
    return peek().kind == TokenKind::word && peek().text == word;
  }

  void expectWord(std::string_view word) {
    if (!peekWord(word)) {
      fail("expected \"" + std::string(word) + "\"");
    }
    next();
  }

  void expect(TokenKind kind, std::string_view shown) {
    if (peek().kind != kind) {
      fail("expected " + std::string(shown));
    }
    next();
  }

  std::string expectString() {
    if (peek().kind != TokenKind::string) {
      fail("expected a quoted string");
    }
    return next().text;
  }

  // Each operand is a whole parseAnd, so a or b and c becomes AnyOf{a, AllOf{b, c}}.
  Requirement parseOr(std::size_t depth) {
    std::vector<Requirement> terms;
    terms.push_back(parseAnd(depth));
    while (peekWord("or")) {
      next();
      terms.push_back(parseAnd(depth));
    }
    // A lone term is returned unwrapped, which keeps the rule that an AnyOf has at least two
    // terms.
    if (terms.size() == 1) {
      return std::move(terms.front());
    }
    return Requirement{AnyOf{std::move(terms)}};
  }

  Requirement parseAnd(std::size_t depth) {
    std::vector<Requirement> terms;
    terms.push_back(parsePrimary(depth));
    while (peekWord("and")) {
      next();
      terms.push_back(parsePrimary(depth));
    }
    if (terms.size() == 1) {
      return std::move(terms.front());
    }
    return Requirement{AllOf{std::move(terms)}};
  }

  Requirement parsePrimary(std::size_t depth) {
    if (peek().kind == TokenKind::openParen) {
      // Only parentheses deepen the recursion; chains of and / or loop at the same depth. The
      // outermost pair is met at depth 0, so with a limit of 32 the thirty-second nested pair
      // passes and the thirty-third fails.
      if (depth >= maxRequirementDepth) {
        fail("parentheses nested too deeply");
      }
      next();
      Requirement inner = parseOr(depth + 1);
      expect(TokenKind::closeParen, "\")\"");
      return inner;
    }
    if (peekWord("anchor")) {
      next();
      expectWord("apple");
      expectWord("generic");
      return Requirement{AnchorGeneric{}};
    }
    if (peekWord("identifier")) {
      next();
      if (peek().kind == TokenKind::equals) {
        next();
      }
      return Requirement{IdentifierIs{expectString()}};
    }
    if (peekWord("certificate")) {
      next();
      expectWord("leaf");
      expect(TokenKind::openBracket, "\"[\"");
      constexpr std::string_view fieldPrefix = "field.";
      // substr throws when its start lies past the end, so the prefix test has to come before it.
      if (peek().kind != TokenKind::word || !peek().text.starts_with(fieldPrefix) ||
          !isOid(std::string_view(peek().text).substr(fieldPrefix.size()))) {
        fail("expected \"field.\" and an object identifier");
      }
      std::string oid = next().text.substr(fieldPrefix.size());
      expect(TokenKind::closeBracket, "\"]\"");
      expectWord("exists");
      return Requirement{LeafFieldExists{std::move(oid)}};
    }
    if (peekWord("entitlement")) {
      next();
      expect(TokenKind::openBracket, "\"[\"");
      std::string key = expectString();
      expect(TokenKind::closeBracket, "\"]\"");
      expect(TokenKind::equals, "\"=\"");
      std::string value = expectString();
      return Requirement{EntitlementIs{std::move(key), std::move(value)}};
    }
    fail(peek().kind == TokenKind::end ? "unexpected end of the text" : "expected a requirement");
  }

  std::vector<Token> tokens_;
  std::size_t position_ = 0;
};

}  // namespace

ParsedRequirement parseRequirement(std::string_view text) {
  // Checked before tokenizing, so an oversized text costs no tokens; exactly 65536 bytes still
  // passes.
  if (text.size() > maxRequirementLength) {
    return {std::nullopt,
            "the text is longer than " + std::to_string(maxRequirementLength) + " bytes"};
  }
  try {
    Parser parser(tokenize(text));
    return {parser.parseAll(), {}};
  } catch (const ParseError& error) {
    return {std::nullopt, "at offset " + std::to_string(error.offset) + ": " + error.message};
  }
}

}  // namespace vantorel::agent::identity
