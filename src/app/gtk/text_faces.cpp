/*
 * Reads the font size, weight and features that a style sheet gives to one class. faceOfClass()
 * walks the rules in order, keeps those whose selector list names the class, and lets each write
 * its declarations onto the same face, so a later rule overrides an earlier one. The value readers
 * accept a small part of CSS and report the rest as absent. One such value in a matching rule
 * makes the whole answer absent rather than partly right.
 */
#include "app/gtk/text_faces.hpp"

#include <glib.h>

#include <cerrno>
#include <cmath>
#include <optional>
#include <string>

namespace vantorel::app::gtk {

namespace {

std::string_view trimmed(std::string_view text) {
  constexpr std::string_view space = " \t\r\n";
  const auto first = text.find_first_not_of(space);
  if (first == std::string_view::npos) {
    return {};
  }
  return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// A comment that is never closed swallows the rest of the text.
std::string withoutComments(std::string_view rules) {
  std::string result;
  result.reserve(rules.size());
  while (!rules.empty()) {
    const auto start = rules.find("/*");
    result += rules.substr(0, start);
    if (start == std::string_view::npos) {
      break;
    }
    const auto end = rules.find("*/", start + 2);
    rules = end == std::string_view::npos ? std::string_view{} : rules.substr(end + 2);
  }
  return result;
}

// A plain decimal number, "600", "0.923", "-1", "6e2": no sign in front, no hexadecimal,
// no infinity. Read with GLib's reader, which ignores the locale as CSS must; the C++
// library's reader of doubles would be the only code of its stretch of libstdc++ that the
// window's process runs, and that stretch would stay resident for it.
std::optional<double> number(std::string_view text) {
  constexpr std::string_view numberCharacters = "0123456789.eE+-";
  if (text.empty() || text.front() == '+' ||
      text.find_first_not_of(numberCharacters) != std::string_view::npos) {
    return std::nullopt;
  }
  const std::string terminated(text);
  char* end = nullptr;
  const double value = g_ascii_strtod(terminated.c_str(), &end);
  // The whole text must have been read: "1.2.3" passes the character test, but reading stops after
  // "1.2".
  if (end != terminated.c_str() + terminated.size() || errno == ERANGE || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

// Sizes in other units are absent, since only a trailing "rem" is accepted: "0.923rem" gives
// 0.923, "12px" nothing.
std::optional<double> remSize(std::string_view value) {
  if (!value.ends_with("rem")) {
    return std::nullopt;
  }
  return number(trimmed(value.substr(0, value.size() - 3)));
}

std::optional<int> weightOf(std::string_view value) {
  if (value == "normal") {
    return 400;
  }
  if (value == "bold") {
    return 700;
  }
  const auto weight = number(value);
  if (!weight || *weight < 1 || *weight > 1000) {
    return std::nullopt;
  }
  // A fraction is cut off, so 450.7 becomes 450.
  return static_cast<int>(*weight);
}

// `"tnum"`, `"tnum" 0`, `"ss01" on, "liga" off` as the toolkit hands them to Pango: each
// tag with its value, "tnum 1, liga 0".
std::optional<std::string> featuresOf(std::string_view value) {
  if (value == "normal") {
    // An empty list is a value of its own, unlike an absent one: it clears features set by an
    // earlier rule.
    return std::string();
  }
  std::string features;
  while (!value.empty()) {
    const auto comma = value.find(',');
    const std::string_view item = trimmed(value.substr(0, comma));
    value = comma == std::string_view::npos ? std::string_view{} : value.substr(comma + 1);
    // A tag is exactly four characters between matching quotes, at positions 0 and 5, so a shorter
    // item cannot hold one. The size is tested first to keep the indexing in range.
    if (item.size() < 6 || (item[0] != '"' && item[0] != '\'') || item[5] != item[0]) {
      return std::nullopt;
    }
    const std::string_view tag = item.substr(1, 4);
    const std::string_view setting = trimmed(item.substr(6));
    std::string level;
    if (setting.empty() || setting == "on") {
      level = "1";
    } else if (setting == "off") {
      level = "0";
    } else if (const auto parsed = number(setting); parsed && *parsed >= 0) {
      level = std::to_string(static_cast<int>(*parsed));
    } else {
      return std::nullopt;
    }
    if (!features.empty()) {
      features += ", ";
    }
    features.append(tag).append(" ").append(level);
  }
  return features;
}

enum class FontReading { none, applied, unresolved };

// Puts what one rule's declarations set of the font onto `face`: `none` when they set no
// font property, `unresolved` when they set one this reading cannot resolve.
FontReading applyFontDeclarations(std::string_view declarations, TextFace& face) {
  FontReading reading = FontReading::none;
  // Takes one declaration at a time: "color: red; font-size: 0.923rem" passes over the colour and
  // sets rem to 0.923. An unresolved value returns at once and may leave earlier changes on the
  // face, which faceOfClass() then discards.
  while (!declarations.empty()) {
    const auto semicolon = declarations.find(';');
    const std::string_view declaration = declarations.substr(0, semicolon);
    declarations = semicolon == std::string_view::npos ? std::string_view{}
                                                       : declarations.substr(semicolon + 1);
    const auto colon = declaration.find(':');
    if (colon == std::string_view::npos) {
      continue;
    }
    const std::string_view property = trimmed(declaration.substr(0, colon));
    const std::string_view value = trimmed(declaration.substr(colon + 1));
    if (property == "font-size") {
      const auto rem = remSize(value);
      if (!rem) {
        return FontReading::unresolved;
      }
      face.rem = *rem;
      reading = FontReading::applied;
    } else if (property == "font-weight") {
      const auto weight = weightOf(value);
      if (!weight) {
        return FontReading::unresolved;
      }
      face.weight = *weight;
      reading = FontReading::applied;
    } else if (property == "font-feature-settings") {
      auto features = featuresOf(value);
      if (!features) {
        return FontReading::unresolved;
      }
      face.features = std::move(*features);
      reading = FontReading::applied;
    }
  }
  return reading;
}

// Calls `use(selectors, declarations)` for each rule of `rules`, comments left out.
template <typename Use>
void forEachRule(std::string_view rules, Use use) {
  // Comments go first so that a brace inside one is not taken for the start or end of a rule. The
  // views passed to the callback point into this string and are valid only during the call.
  const std::string text = withoutComments(rules);
  std::string_view rest = text;
  while (true) {
    const auto open = rest.find('{');
    const auto close = rest.find('}', open);
    if (open == std::string_view::npos || close == std::string_view::npos) {
      break;
    }
    use(rest.substr(0, open), rest.substr(open + 1, close - open - 1));
    rest = rest.substr(close + 1);
  }
}

// Matches a selector that is the class alone: for "title", the list ".body, .title" matches, while
// ".title:hover" and "box .title" do not.
bool selectsClass(std::string_view selectors, std::string_view cssClass) {
  while (true) {
    const auto comma = selectors.find(',');
    const std::string_view selector = trimmed(selectors.substr(0, comma));
    if (selector.size() == cssClass.size() + 1 && selector[0] == '.' &&
        selector.substr(1) == cssClass) {
      return true;
    }
    if (comma == std::string_view::npos) {
      return false;
    }
    selectors.remove_prefix(comma + 1);
  }
}

}  // namespace

std::optional<TextFace> faceOfClass(std::string_view rules, std::string_view cssClass) {
  TextFace face;
  bool resolved = true;
  forEachRule(rules, [&](std::string_view selectors, std::string_view declarations) {
    // Once a value could not be resolved, the remaining rules are passed over, so a later rule
    // cannot turn the result back into a success.
    if (resolved && selectsClass(selectors, cssClass)) {
      resolved = applyFontDeclarations(declarations, face) != FontReading::unresolved;
    }
  });
  // A class that no rule names yields the default face, not an absent one.
  return resolved ? std::optional(face) : std::nullopt;
}

}  // namespace vantorel::app::gtk
