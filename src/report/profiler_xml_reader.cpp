/*
 * Turns the XML of a property list into section records in one pass, without building a tree of
 * the document. readProfilerSections feeds slices to expat, whose callbacks drive a SectionReader:
 * start picks a destination for each element and pushes a frame, characters gathers text, and end
 * pops the frame and writes the value. A key's end tag leaves the member it names in the parent
 * frame, where the start tag of the next value finds it. Values nobody reads are still checked for
 * structure. A refusal stops the parser, and the whole result is then absent.
 */
#include "report/profiler_xml_reader.hpp"

#include <expat.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <system_error>

#include "report/markup_attributes.hpp"
#include "report/profiler_text.hpp"

namespace vantorel::report {
namespace {

// Both <true/> and <false/> become boolean, because no handler reads the value of one.
enum class Element : std::uint8_t {
  plist,
  array,
  dict,
  key,
  string,
  integer,
  real,
  boolean,
  date,
  data
};

// Branches on the length first, so a name is compared with five candidates at most. Names are
// case-sensitive, and an empty result makes start refuse the document.
std::optional<Element> elementNamed(std::string_view name) {
  switch (name.size()) {
    case 3:
      if (name == "key") {
        return Element::key;
      }
      break;
    case 4:
      if (name == "dict") {
        return Element::dict;
      }
      if (name == "true") {
        return Element::boolean;
      }
      if (name == "real") {
        return Element::real;
      }
      if (name == "date") {
        return Element::date;
      }
      if (name == "data") {
        return Element::data;
      }
      break;
    case 5:
      if (name == "array") {
        return Element::array;
      }
      if (name == "plist") {
        return Element::plist;
      }
      if (name == "false") {
        return Element::boolean;
      }
      break;
    case 6:
      if (name == "string") {
        return Element::string;
      }
      break;
    case 7:
      if (name == "integer") {
        return Element::integer;
      }
      break;
    default:
      break;
  }
  return std::nullopt;
}

bool isContainer(Element element) {
  return element == Element::plist || element == Element::array || element == Element::dict;
}

// What an open element is to the handlers; each level says what its frame's target is.
enum class Level : std::uint8_t {
  ignored,        // a value nobody reads, and everything inside it
  plist,          // the <plist> element
  root,           // the root array; sections go to the reader's list
  section,        // ProfilerSection
  sectionItems,   // std::vector<std::unique_ptr<EntryMembers>>
  entry,          // std::unique_ptr<EntryMembers>, made on its first member
  displayList,    // std::vector<DisplayMembers>
  display,        // DisplayMembers
  driveList,      // std::vector<DriveMembers>
  drive,          // DriveMembers
  interfaceList,  // std::vector<InterfaceMembers>
  interface,      // InterfaceMembers
  batteryHealth,  // BatteryHealthMembers
  key,            // a dictionary key; its text names the parent's next member
  text,           // std::optional<std::string> being collected
  number,         // std::optional<std::int64_t> being collected
};

// The value none stands for a key that is not in the tables or that sits in an ignored dictionary;
// startMember skips the value after it.
enum class Member : std::uint8_t {
  none,
  dataType,
  items,
  machineName,
  machineModel,
  modelNumber,
  chipType,
  activationLockStatus,
  deviceType,
  cores,
  displays,
  drives,
  interfaces,
  batteryHealthInfo,
  displayType,
  connectionType,
  name,
  pixels,
  sizeInBytes,
  deviceModel,
  smartStatus,
  detachable,
  removableMedia,
  supportedModes,
  health,
};

struct KeyName {
  std::string_view key;
  Member member;
};

// Each level has its own table because a key can change its meaning with the level: "_items" is
// the entry list in a section but the drive list in an entry.
constexpr KeyName sectionKeys[] = {{"_dataType", Member::dataType}, {"_items", Member::items}};
constexpr KeyName entryKeys[] = {
    {"machine_name", Member::machineName},
    {"machine_model", Member::machineModel},
    {"model_number", Member::modelNumber},
    {"chip_type", Member::chipType},
    {"activation_lock_status", Member::activationLockStatus},
    {"sppci_device_type", Member::deviceType},
    {"sppci_cores", Member::cores},
    {"spdisplays_ndrvs", Member::displays},
    {"_items", Member::drives},
    {"spairport_airport_interfaces", Member::interfaces},
    {"sppower_battery_health_info", Member::batteryHealthInfo},
};
constexpr KeyName displayKeys[] = {
    {"spdisplays_display_type", Member::displayType},
    {"spdisplays_connection_type", Member::connectionType},
    {"_name", Member::name},
    {"_spdisplays_pixels", Member::pixels},
};
constexpr KeyName driveKeys[] = {
    {"size_in_bytes", Member::sizeInBytes},
    {"device_model", Member::deviceModel},
    {"_name", Member::name},
    {"smart_status", Member::smartStatus},
    {"detachable_drive", Member::detachable},
    {"removable_media", Member::removableMedia},
};
constexpr KeyName interfaceKeys[] = {{"spairport_supported_phymodes", Member::supportedModes}};
constexpr KeyName batteryHealthKeys[] = {{"sppower_battery_health", Member::health}};

// No key that is looked for is longer; a longer key text is not collected further.
constexpr std::size_t longestKey = 32;

template <std::size_t N>
Member find(const KeyName (&names)[N], std::string_view key) {
  for (const KeyName& name : names) {
    if (name.key == key) {
      return name.member;
    }
  }
  return Member::none;
}

// The comparison is exact, without trimming: a key written with a leading space names nothing, and
// its value is skipped.
Member memberNamed(Level dictionary, std::string_view key) {
  switch (dictionary) {
    case Level::section:
      return find(sectionKeys, key);
    case Level::entry:
      return find(entryKeys, key);
    case Level::display:
      return find(displayKeys, key);
    case Level::drive:
      return find(driveKeys, key);
    case Level::interface:
      return find(interfaceKeys, key);
    case Level::batteryHealth:
      return find(batteryHealthKeys, key);
    default:
      return Member::none;
  }
}

bool isXmlSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::string_view trimXmlSpace(std::string_view text) {
  while (!text.empty() && isXmlSpace(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && isXmlSpace(text.back())) {
    text.remove_suffix(1);
  }
  return text;
}

// An <integer>: decimal, or hexadecimal after "0x", with an optional sign; absent when
// it is anything else or does not fit in 64 signed bits.
std::optional<std::int64_t> integerValue(std::string_view text) {
  text = trimXmlSpace(text);
  std::string_view digits = text;
  const bool negative = digits.starts_with('-');
  if (negative || digits.starts_with('+')) {
    digits.remove_prefix(1);
  }
  // The sign is looked past just to find the prefix. A decimal text is handed on with its sign,
  // which parseDecimalInteger reads itself.
  if (!digits.starts_with("0x") && !digits.starts_with("0X")) {
    return parseDecimalInteger(text);
  }
  digits.remove_prefix(2);
  std::uint64_t magnitude = 0;
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, 16);
  // "0x" alone has no digits, "0x1G" stops before the end, and more than 64 bits gives an error
  // code; all three are absent.
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
    return std::nullopt;
  }
  constexpr std::uint64_t largest = INT64_MAX;
  // The negative side reaches one further: "-0x8000000000000000" has the magnitude 2^63, which
  // equals largest + 1 and passes, while the same digits without the sign are absent.
  if (magnitude > largest + (negative ? 1 : 0)) {
    return std::nullopt;
  }
  // Negated as an unsigned number, because 2^63 has no positive form in 64 signed bits. For that
  // magnitude ~magnitude + 1 is 2^63 again, which converts to INT64_MIN.
  return negative ? static_cast<std::int64_t>(~magnitude + 1)
                  : static_cast<std::int64_t>(magnitude);
}

// A <real> counts as an integer only when it is a whole number in range.
std::optional<std::int64_t> realValue(std::string_view text) {
  text = trimXmlSpace(text);
  // std::from_chars accepts a minus sign but not a plus sign, so the plus is removed here.
  if (text.starts_with('+')) {
    text.remove_prefix(1);
  }
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  constexpr double limit = 9223372036854775808.0;  // 2^63, exact in a double
  // "1e3" gives 1000, while "2.5" and "inf" are absent. The upper bound is exclusive because 2^63
  // does not fit but -2^63 does, and the test must precede the cast, which is undefined for a
  // value out of range.
  if (std::isfinite(value) && std::trunc(value) == value && value >= -limit && value < limit) {
    return static_cast<std::int64_t>(value);
  }
  return std::nullopt;
}

// XML forbids the C0 controls other than tab and line breaks, but the profiler's writer
// lets them through in texts, and trimming knows some of them (U+000B, U+000C). Each is
// handed to expat as the private-use character U+E000 + its code and turned back where
// a text is kept.
bool isRawControl(unsigned char c) {
  return c != 0 && c < 0x20 && c != '\t' && c != '\n' && c != '\r';
}

std::size_t countRawControls(std::string_view bytes) {
  return static_cast<std::size_t>(std::count_if(bytes.begin(), bytes.end(), [](char c) {
    return isRawControl(static_cast<unsigned char>(c));
  }));
}

void escapeRawControls(std::string_view bytes, std::string& out) {
  out.clear();
  // Each control character grows from one byte to three, hence two extra bytes apiece.
  out.reserve(bytes.size() + 2 * countRawControls(bytes));
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (isRawControl(byte)) {
      out += "\xEE\x80";
      // A code below 0x20 fits in the low bits of a UTF-8 continuation byte: 0x0B becomes EE 80
      // 8B, which is U+E00B.
      out.push_back(static_cast<char>(0x80 | byte));
    } else {
      out.push_back(c);
    }
  }
}

// Works in place: three bytes shrink to one, so the write position cannot overtake the read
// position.
void restoreRawControls(std::string& text) {
  if (text.find("\xEE\x80") == std::string::npos) {
    return;
  }
  std::size_t out = 0;
  for (std::size_t in = 0; in < text.size();) {
    const auto last = in + 2 < text.size() ? static_cast<unsigned char>(text[in + 2]) : 0;
    // Third bytes 0x80 to 0x9F pass the mask, and isRawControl then rejects those for NUL, tab and
    // the line breaks: EE 80 8B turns back into 0x0B, while EE 80 89 stays U+E009.
    if (last != 0 && text[in] == '\xEE' && text[in + 1] == '\x80' && (last & 0xE0) == 0x80 &&
        isRawControl(last & 0x1F)) {
      text[out++] = static_cast<char>(last & 0x1F);
      in += 3;
    } else {
      text[out++] = text[in++];
    }
  }
  text.resize(out);
}

// One open element on the reader's stack. The frame does not own its target, which points into the
// records being built, and the level is the only thing that tells the target's type.
struct Frame {
  Element element;
  Level level;
  // Dictionaries: a key has been read and waits for its value, which goes to `member`.
  bool keyPending = false;
  Member member = Member::none;
  // Lists: every element so far has been a dictionary.
  bool onlyDictionaries = true;
  // Texts: trimmed as cleanText does, or kept as written.
  bool trim = true;
  void* target = nullptr;
};

// The cast is unchecked: T must be the type that Level lists for this frame, so a push with a
// target has to keep that pairing.
template <class T>
T& targetOf(const Frame& frame) {
  return *static_cast<T*>(frame.target);
}

// Swapping with an empty vector gives up the storage as well, where clear() would keep the
// capacity.
template <class T>
void release(std::vector<T>& list) {
  std::vector<T>().swap(list);
}

// Serves a single parse: nothing resets failed_ or rootSeen_, and take moves the sections out.
// Expat holds its address as user data, so it must stay in place while the parser runs.
class SectionReader {
 public:
  explicit SectionReader(XML_Parser parser) : parser_(parser) {
    // start refuses an element once maxPlistDepth frames are open, so the stack does not outgrow
    // this reservation, and a reference to a parent frame stays valid across push.
    frames_.reserve(maxPlistDepth + 1);
  }

  std::uint64_t events() const { return events_; }
  // An empty <plist> is well-formed XML without a root value, so the absence of a failure is not
  // enough.
  bool complete() const { return rootSeen_ && !failed_; }
  std::vector<ProfilerSection> take() { return std::move(sections_); }

  static void XMLCALL onStart(void* self, const XML_Char* name, const XML_Char** /*attributes*/) {
    static_cast<SectionReader*>(self)->start(name);
  }
  static void XMLCALL onEnd(void* self, const XML_Char* /*name*/) {
    static_cast<SectionReader*>(self)->end();
  }
  static void XMLCALL onText(void* self, const XML_Char* text, int length) {
    static_cast<SectionReader*>(self)->characters(
        std::string_view(text, static_cast<std::size_t>(length)));
  }
  // Entity declarations of the document's own, and references to entities that only an
  // external document type would define: a property list has neither.
  static void XMLCALL onEntityDeclaration(void* self, const XML_Char*, int, const XML_Char*, int,
                                          const XML_Char*, const XML_Char*, const XML_Char*,
                                          const XML_Char*) {
    static_cast<SectionReader*>(self)->refuse();
  }
  static void XMLCALL onSkippedEntity(void* self, const XML_Char*, int) {
    static_cast<SectionReader*>(self)->refuse();
  }
  static void XMLCALL onDoctype(void* self, const XML_Char*, const XML_Char*, const XML_Char*,
                                int hasInternalSubset) {
    if (hasInternalSubset != 0) {
      static_cast<SectionReader*>(self)->refuse();
    }
  }

 private:
  // Stopping with XML_FALSE cannot be resumed and makes XML_Parse return an error, which is how a
  // refusal reaches readProfilerSections. Expat may still deliver some callbacks afterwards, so
  // the handlers test failed_ themselves.
  void refuse() {
    if (!failed_) {
      failed_ = true;
      XML_StopParser(parser_, XML_FALSE);
    }
  }

  // The count only grows: memory given back by release or by a repeated key is not subtracted.
  void retain(std::size_t bytes) {
    retained_ += bytes;
    if (retained_ > maxRetainedBytes) {
      refuse();
    }
  }

  void push(Element element, Level level, void* target = nullptr) {
    frames_.push_back(Frame{.element = element, .level = level, .target = target});
  }

  // One buffer serves all collected values, since nothing nests in a text or a number and a key is
  // closed before its value opens.
  void collect(Element element, Level level, void* target, bool trim = true) {
    push(element, level, target);
    frames_.back().trim = trim;
    text_.clear();
    collecting_ = true;
  }

  void start(const XML_Char* name) {
    ++events_;
    if (failed_) {
      return;
    }
    if (++elements_ > maxPlistElements || frames_.size() >= maxPlistDepth) {
      refuse();
      return;
    }
    const auto element = elementNamed(name);
    if (!element) {
      refuse();
      return;
    }
    if (frames_.empty()) {
      if (*element == Element::plist) {
        push(Element::plist, Level::plist);
      } else {
        startRoot(*element);
      }
      return;
    }
    Frame& parent = frames_.back();
    // Nothing nests in a text, a number or the like, and a <plist> only at the top.
    if (!isContainer(parent.element) || *element == Element::plist) {
      refuse();
      return;
    }
    if (parent.element == Element::plist) {
      if (rootSeen_) {
        push(*element, Level::ignored);
      } else {
        startRoot(*element);
      }
    } else if (parent.element == Element::array) {
      startListElement(*element == Element::key ? Element::string : *element, parent);
    } else {
      startMember(*element, parent);
    }
  }

  // Runs at most once per document: for the document element itself, or for the first child of
  // <plist>, after which rootSeen_ sends later children to the ignored level.
  void startRoot(Element element) {
    rootSeen_ = true;
    if (element != Element::array) {
      // Anything else gives the report without facts; no need to read on.
      refuse();
      return;
    }
    push(Element::array, Level::root);
  }

  // The default covers ignored arrays, so everything inside them is ignored too.
  static Level elementLevel(Level list) {
    switch (list) {
      case Level::root:
        return Level::section;
      case Level::sectionItems:
        return Level::entry;
      case Level::displayList:
        return Level::display;
      case Level::driveList:
        return Level::drive;
      case Level::interfaceList:
        return Level::interface;
      default:
        return Level::ignored;
    }
  }

  // Called while the list is the innermost open element, so no frame points at what is freed here.
  // The root needs no case, because a mixed root refuses the document.
  static void dropElements(Frame& list) {
    switch (list.level) {
      case Level::sectionItems:
        release(targetOf<std::vector<std::unique_ptr<EntryMembers>>>(list));
        break;
      case Level::displayList:
        release(targetOf<std::vector<DisplayMembers>>(list));
        break;
      case Level::driveList:
        release(targetOf<std::vector<DriveMembers>>(list));
        break;
      case Level::interfaceList:
        release(targetOf<std::vector<InterfaceMembers>>(list));
        break;
      default:
        break;
    }
  }

  template <class T>
  void appendTo(Frame& list, Level level) {
    auto& elements = targetOf<std::vector<T>>(list);
    // Growing the vector may move its elements, but the earlier ones are closed and no open frame
    // points at them. The address for the new frame has to be taken after this step.
    elements.emplace_back();
    retain(sizeof(T));
    push(Element::dict, level, &elements.back());
  }

  void startListElement(Element element, Frame& list) {
    const Level level = elementLevel(list.level);
    // Once a list has proved mixed, later dictionaries are skipped as well; otherwise they would
    // refill the list that was emptied.
    if (level == Level::ignored || !list.onlyDictionaries) {
      push(element, Level::ignored);
      return;
    }
    if (element != Element::dict) {
      if (list.level == Level::root) {
        // A root that is not a list of dictionaries gives the report without facts.
        refuse();
        return;
      }
      // All or nothing: one element of another kind and the list counts as empty.
      list.onlyDictionaries = false;
      dropElements(list);
      push(element, Level::ignored);
      return;
    }
    switch (list.level) {
      case Level::root:
        sections_.emplace_back();
        retain(sizeof(ProfilerSection));
        push(Element::dict, Level::section, &sections_.back());
        break;
      case Level::sectionItems:
        appendTo<std::unique_ptr<EntryMembers>>(list, level);
        break;
      case Level::displayList:
        appendTo<DisplayMembers>(list, level);
        break;
      case Level::driveList:
        appendTo<DriveMembers>(list, level);
        break;
      default:
        appendTo<InterfaceMembers>(list, level);
        break;
    }
  }

  void startText(Element element, std::optional<std::string>& field, bool trim = true) {
    // Clearing first lets the last of several equal keys win, even when its value has another
    // type: a string followed by an integer under the same key leaves the field absent.
    field.reset();
    if (element == Element::string) {
      collect(element, Level::text, &field, trim);
    } else {
      push(element, Level::ignored);
    }
  }

  template <class T>
  void startList(Element element, std::vector<T>& field, Level level) {
    // A value that is not an array leaves the list empty, just as a missing key does.
    release(field);
    push(element, element == Element::array ? level : Level::ignored,
         element == Element::array ? &field : nullptr);
  }

  void startMember(Element element, Frame& dictionary) {
    if (element == Element::key) {
      if (dictionary.keyPending) {
        refuse();
        return;
      }
      push(Element::key, Level::key);
      text_.clear();
      // In an ignored dictionary the key's text is not needed, but its frame is still pushed, so
      // the alternation of key and value is enforced there too.
      collecting_ = dictionary.level != Level::ignored;
      return;
    }
    if (!dictionary.keyPending) {
      refuse();
      return;
    }
    dictionary.keyPending = false;
    const Member member = dictionary.level == Level::ignored ? Member::none : dictionary.member;
    if (member == Member::none) {
      push(element, Level::ignored);
      return;
    }
    switch (dictionary.level) {
      case Level::section:
        startSectionMember(element, targetOf<ProfilerSection>(dictionary), member);
        break;
      case Level::entry: {
        auto& entry = targetOf<std::unique_ptr<EntryMembers>>(dictionary);
        // A dictionary without any key from entryKeys therefore stays a null pointer in the list,
        // and code that walks the entries must expect that.
        if (!entry) {
          entry = std::make_unique<EntryMembers>();
          retain(sizeof(EntryMembers));
        }
        startEntryMember(element, *entry, member);
        break;
      }
      case Level::display:
        startDisplayMember(element, targetOf<DisplayMembers>(dictionary), member);
        break;
      case Level::drive:
        startDriveMember(element, targetOf<DriveMembers>(dictionary), member);
        break;
      case Level::interface:
        // interfaceKeys has a single name, so the member is not examined; a second name there
        // would need a choice here. The same holds for batteryHealthKeys below.
        startText(element, targetOf<InterfaceMembers>(dictionary).supportedModes);
        break;
      case Level::batteryHealth:
        startText(element, targetOf<BatteryHealthMembers>(dictionary).health);
        break;
      default:
        push(element, Level::ignored);
        break;
    }
  }

  void startSectionMember(Element element, ProfilerSection& section, Member member) {
    if (member == Member::dataType) {
      // Compared as written, without trimming.
      startText(element, section.dataType, false);
    } else {
      startList(element, section.entries, Level::sectionItems);
    }
  }

  void startEntryMember(Element element, EntryMembers& entry, Member member) {
    switch (member) {
      case Member::machineName:
        return startText(element, entry.machineName);
      case Member::machineModel:
        return startText(element, entry.machineModel);
      case Member::modelNumber:
        return startText(element, entry.modelNumber);
      case Member::chipType:
        return startText(element, entry.chipType);
      case Member::activationLockStatus:
        return startText(element, entry.activationLockStatus);
      case Member::deviceType:
        return startText(element, entry.deviceType);
      case Member::cores:
        return startText(element, entry.cores);
      case Member::displays:
        return startList(element, entry.displays, Level::displayList);
      case Member::drives:
        return startList(element, entry.drives, Level::driveList);
      case Member::interfaces:
        return startList(element, entry.interfaces, Level::interfaceList);
      default:
        // The battery dictionary is the one member of entryKeys without a case above. A name added
        // to that table without its own case would end up here.
        entry.batteryHealthInfo.reset();
        if (element == Element::dict) {
          push(element, Level::batteryHealth, &entry.batteryHealthInfo.emplace());
        } else {
          push(element, Level::ignored);
        }
        return;
    }
  }

  void startDisplayMember(Element element, DisplayMembers& display, Member member) {
    switch (member) {
      case Member::displayType:
        return startText(element, display.displayType);
      case Member::connectionType:
        return startText(element, display.connectionType);
      case Member::name:
        return startText(element, display.name);
      default:
        return startText(element, display.pixels);
    }
  }

  void startDriveMember(Element element, DriveMembers& drive, Member member) {
    switch (member) {
      case Member::sizeInBytes:
        drive.sizeInBytes.reset();
        // Either number element is accepted. The frame remembers which one it was, and end uses
        // that to choose between integerValue and realValue.
        if (element == Element::integer || element == Element::real) {
          collect(element, Level::number, &drive.sizeInBytes);
        } else {
          push(element, Level::ignored);
        }
        return;
      case Member::deviceModel:
        return startText(element, drive.deviceModel);
      case Member::name:
        return startText(element, drive.name);
      case Member::smartStatus:
        return startText(element, drive.smartStatus);
      case Member::detachable:
        return startText(element, drive.detachable);
      default:
        return startText(element, drive.removableMedia);
    }
  }

  void characters(std::string_view text) {
    ++events_;
    if (failed_ || frames_.empty()) {
      return;
    }
    const Frame& top = frames_.back();
    // Expat may deliver one text in several pieces, so each piece is appended.
    if (collecting_) {
      if (top.level == Level::key) {
        // Keeps at most 33 bytes. The one beyond longestKey makes an overlong key differ from
        // every name in the tables, where a cut at the limit itself could yield a false match.
        text_.append(text.substr(0, longestKey + 1 - std::min(text_.size(), longestKey + 1)));
      } else if (text_.size() + text.size() > maxRetainedBytes) {
        refuse();
      } else {
        text_.append(text);
      }
      return;
    }
    // Between elements only white space may stand.
    if (isContainer(top.element) && !std::all_of(text.begin(), text.end(), isXmlSpace)) {
      refuse();
    }
  }

  // Keeps the collected text in `field`, trimmed in place: the text may be long.
  void store(std::optional<std::string>& field, bool trim) {
    // Must precede the trimming: cleanText strips U+000B and U+000C but would keep their
    // private-use forms.
    restoreRawControls(text_);
    std::size_t begin = 0;
    std::size_t length = text_.size();
    if (trim) {
      const auto clean = cleanText(text_);
      // Nothing but white space: the field stays absent, as startText left it.
      if (!clean) {
        return;
      }
      begin = static_cast<std::size_t>(clean->data() - text_.data());
      length = clean->size();
    }
    // The tail goes first, while begin still counts from the start of the text. For two spaces,
    // "M1" and a line break, begin and length are both 2, so erase(4) and then erase(0, 2) leave
    // "M1".
    text_.erase(begin + length);
    text_.erase(0, begin);
    retain(text_.size());
    field = std::move(text_);
    text_ = std::string();
  }

  void end() {
    ++events_;
    if (failed_ || frames_.empty()) {
      return;
    }
    // Expat has already matched the end tag with its start tag, so the innermost frame is the one
    // that closes. It is copied because pop_back destroys it.
    const Frame frame = frames_.back();
    frames_.pop_back();
    switch (frame.level) {
      case Level::key: {
        Frame& dictionary = frames_.back();
        restoreRawControls(text_);
        // Read before collecting_ is cleared below: false means that the dictionary is ignored and
        // the key names nothing.
        dictionary.member = collecting_ ? memberNamed(dictionary.level, text_) : Member::none;
        dictionary.keyPending = true;
        collecting_ = false;
        break;
      }
      case Level::text:
        store(targetOf<std::optional<std::string>>(frame), frame.trim);
        collecting_ = false;
        break;
      case Level::number:
        // A number that cannot be read makes the member absent; it does not refuse the document.
        targetOf<std::optional<std::int64_t>>(frame) =
            frame.element == Element::integer ? integerValue(text_) : realValue(text_);
        collecting_ = false;
        break;
      default:
        break;
    }
  }

  XML_Parser parser_;
  std::vector<Frame> frames_;
  std::vector<ProfilerSection> sections_;
  std::string text_;
  // True while characters should append to text_: in a key of a dictionary that is read, in a
  // wanted text or in a number.
  bool collecting_ = false;
  bool rootSeen_ = false;
  bool failed_ = false;
  std::size_t elements_ = 0;
  std::size_t retained_ = 0;
  // Start tags, end tags and pieces of text, counted even after a failure; the feeding loop
  // compares the count to notice a slice without progress.
  std::uint64_t events_ = 0;
};

struct ParserFree {
  void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};

}  // namespace

std::optional<std::vector<ProfilerSection>> readProfilerSections(std::string_view xml) {
  // The profiler is asked for XML; its binary form is not read at all.
  if (xml.starts_with("bplist")) {
    return std::nullopt;
  }
  // The parser keeps every attribute of a tag, and every distinct attribute name for
  // good, before any handler could object.
  if (countMarkupAttributes(xml, maxMarkupAttributes) > maxMarkupAttributes) {
    return std::nullopt;
  }
  // Read as UTF-8 whatever the declaration says, as the profiler writes it.
  const std::unique_ptr<XML_ParserStruct, ParserFree> parser(XML_ParserCreate("UTF-8"));
  if (!parser) {
    return std::nullopt;
  }
  SectionReader reader(parser.get());
  XML_SetUserData(parser.get(), &reader);
  XML_SetElementHandler(parser.get(), SectionReader::onStart, SectionReader::onEnd);
  XML_SetCharacterDataHandler(parser.get(), SectionReader::onText);
  XML_SetEntityDeclHandler(parser.get(), SectionReader::onEntityDeclaration);
  XML_SetSkippedEntityHandler(parser.get(), SectionReader::onSkippedEntity);
  XML_SetStartDoctypeDeclHandler(parser.get(), SectionReader::onDoctype);

  // Fed in slices, so that the parser copies little at a time. A slice that gave no
  // event at all lies inside one long token, which this parser would scan again from
  // its start with every further slice: the rest then goes in at once.
  constexpr std::size_t slice = std::size_t{1} << 20;
  // XML_Parse takes its length as an int. A quarter of INT_MAX leaves room for escaping, which at
  // worst triples the bytes.
  constexpr std::size_t largestFeed = INT_MAX / 4;
  std::size_t pos = 0;
  bool stalled = false;
  std::size_t rawControls = 0;
  std::string escaped;
  for (;;) {
    const std::size_t left = xml.size() - pos;
    // A document of 2.5 MiB normally goes in as 1, 1 and 0.5 MiB, the last one marked final. An
    // empty document makes one final call without bytes, which expat reports as an error.
    const std::size_t size = std::min(stalled ? left : std::min(left, slice), largestFeed);
    const bool last = size == left;
    std::string_view bytes = xml.substr(pos, size);
    // Escaping works on single bytes, so the end of a slice cannot split a control character. The
    // limit applies to the document as a whole, not to each slice.
    if (const std::size_t controls = countRawControls(bytes); controls > 0) {
      rawControls += controls;
      if (rawControls > maxRawControls) {
        return std::nullopt;
      }
      escapeRawControls(bytes, escaped);
      bytes = escaped;
    }
    const std::uint64_t before = reader.events();
    if (XML_Parse(parser.get(), bytes.data(), static_cast<int>(bytes.size()), last ? 1 : 0) !=
        XML_STATUS_OK) {
      return std::nullopt;
    }
    pos += size;
    if (last) {
      break;
    }
    stalled = reader.events() == before;
  }
  if (!reader.complete()) {
    return std::nullopt;
  }
  // An empty root array gives an empty list here, which is distinct from an absent result.
  return reader.take();
}

}  // namespace vantorel::report
