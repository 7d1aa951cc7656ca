/*
 * Builds the desktop entry that starts a program at login, names the folder for it, and reads an
 * entry's text to tell whether it is switched off. Writing escapes the program in two passes,
 * first as a quoted argument and then as a key file string; the second must come last because it
 * doubles the backslashes the first one adds. Only texts and paths are handled here, no files.
 */
#include "menubar/autostart_entry.hpp"

namespace vantorel::menubar {

namespace {

// Characters that make an Exec argument need quotes.
constexpr std::string_view reservedCharacters = " \t\"'\\><~|&;$*?#()`";
// Characters escaped with a backslash inside a quoted Exec argument.
constexpr std::string_view quotedEscapes = "\"`$\\";

std::string_view trimmed(std::string_view text) {
  // Stripping "\r" as well makes an entry with CRLF line ends read the same as one without.
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) {
    return {};
  }
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

}  // namespace

std::optional<std::filesystem::path> autostartFolder(std::string_view xdgConfigHome,
                                                     std::string_view home) {
  if (!xdgConfigHome.empty() && xdgConfigHome.front() == '/') {
    return std::filesystem::path(xdgConfigHome) / "autostart";
  }
  if (!home.empty() && home.front() == '/') {
    return std::filesystem::path(home) / ".config" / "autostart";
  }
  return std::nullopt;
}

std::optional<std::string> desktopExecArgument(std::string_view program) {
  std::string argument;
  // Every character in quotedEscapes is also reserved, so a path that needs a backslash is always
  // quoted. A "%" alone does not call for quotes.
  const bool quoted = program.find_first_of(reservedCharacters) != std::string_view::npos;
  if (quoted) {
    argument += '"';
  }
  for (const char c : program) {
    // Where char is signed, the bytes of UTF-8 letters are negative; without the cast they would
    // be refused as control characters.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      return std::nullopt;
    }
    if (c == '%') {
      argument += "%%";  // a lone % would start a field code
      continue;
    }
    if (quoted && quotedEscapes.find(c) != std::string_view::npos) {
      argument += '\\';
    }
    argument += c;
  }
  if (quoted) {
    argument += '"';
  }
  // The Exec value is a string of the key file, whose own escape doubles every backslash.
  std::string value;
  for (const char c : argument) {
    // A program /opt/a$b is "/opt/a\$b" in quotes after the first pass and "/opt/a\\$b" after this
    // one; a backslash in the path itself ends up as four.
    if (c == '\\') {
      value += '\\';
    }
    value += c;
  }
  return value;
}

std::optional<std::string> autostartEntryText(std::string_view program, std::string_view name) {
  const auto exec = desktopExecArgument(program);
  if (!exec) {
    return std::nullopt;
  }
  std::string cleanName;
  // A line break would end the Name line and let the rest of the name be read as further keys.
  for (const char c : name) {
    cleanName += (c == '\n' || c == '\r') ? ' ' : c;
  }
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=" +
         cleanName +
         "\n"
         "Exec=" +
         *exec +
         "\n"
         "Icon=com.dostrevel.vantorel.sensors\n"
         "Terminal=false\n"
         "NoDisplay=true\n"
         "X-GNOME-Autostart-enabled=true\n";
}

bool autostartEntryEnabled(std::string_view text) {
  bool inEntryGroup = false;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = trimmed(text.substr(0, end));
    // A last line without a newline empties the text, which ends the loop.
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (line.empty() || line.front() == '#') {
      continue;
    }
    if (line.front() == '[') {
      // Any other group header switches matching off again, so the same keys in another group have
      // no effect.
      inEntryGroup = line == "[Desktop Entry]";
      continue;
    }
    const auto equals = line.find('=');
    if (!inEntryGroup || equals == std::string_view::npos) {
      continue;
    }
    const std::string_view key = trimmed(line.substr(0, equals));
    const std::string_view value = trimmed(line.substr(equals + 1));
    if ((key == "Hidden" && value == "true") ||
        (key == "X-GNOME-Autostart-enabled" && value == "false")) {
      return false;
    }
  }
  // Only an explicit switch-off counts, so an empty text is reported as enabled.
  return true;
}

}  // namespace vantorel::menubar
