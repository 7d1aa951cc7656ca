/*
 * Pins down how text made of [group] headers and key=value lines is read, edited and turned into
 * booleans, with plain strings and no files on disk. Lookup and edit are checked on their own and
 * then against each other: the edited text is read back through the lookup, so both must agree on
 * the format.
 */
#include "app/key_file.hpp"

#include <gtest/gtest.h>

namespace vantorel::app {
namespace {

TEST(KeyFileValueTest, FindsTheKeyInItsGroup) {
  // `flag` stands in two groups with different values, so a lookup that ignored the group would be
  // caught.
  const std::string text =
      "# settings\n"
      "[Other]\n"
      "flag=other\n"
      "\n"
      "[Defaults]\n"
      "  flag = true  \n"
      "not an entry\n"
      "repeated=1\n"
      "repeated=2\n"
      "empty=\n";
  const struct {
    const char* group;
    const char* key;
    // Absent means no such entry, which is not the same as an empty value: `empty=` gives "",
    // `missing` gives nothing.
    std::optional<std::string> expected;
  } cases[] = {
      {"Defaults", "flag", "true"},   {"Other", "flag", "other"},  {"Defaults", "repeated", "2"},
      {"Defaults", "empty", ""},      {"Defaults", "missing", {}}, {"Missing", "flag", {}},
      {"Defaults", "# settings", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.group) + "/" + c.key);
    EXPECT_EQ(keyFileValue(text, c.group, c.key), c.expected);
  }
}

TEST(WithKeyFileValueTest, ChangesOneKeyAndKeepsTheRest) {
  const struct {
    const char* name;
    const char* before;
    // Compared as a whole, so that lines the edit should leave alone count too. For repeats, k=1,
    // x=0, k=2 becomes k=v, x=0: the first entry takes the value, the later one goes.
    const char* after;
  } cases[] = {
      {"empty file", "", "[Defaults]\nk=v\n"},
      {"replaces in place", "[Defaults]\na=1\nk=old\nb=2\n", "[Defaults]\na=1\nk=v\nb=2\n"},
      {"drops repeats", "[Defaults]\nk=1\nx=0\nk=2\n", "[Defaults]\nk=v\nx=0\n"},
      {"appends to its group before the next", "[Defaults]\na=1\n\n[Other]\nk=keep\n",
       "[Defaults]\na=1\nk=v\n\n[Other]\nk=keep\n"},
      {"adds the group after the others", "# mine\n[Other]\nk=keep\n",
       "# mine\n[Other]\nk=keep\n\n[Defaults]\nk=v\n"},
      {"keeps comments and unknown lines", "[Defaults]\n# why\nodd line\nk=1\n",
       "[Defaults]\n# why\nodd line\nk=v\n"},
      {"no final newline", "[Defaults]\nk=1", "[Defaults]\nk=v\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string after = withKeyFileValue(c.before, "Defaults", "k", "v");
    EXPECT_EQ(after, c.after);
    EXPECT_EQ(keyFileValue(after, "Defaults", "k"), "v");
  }
}

TEST(ParseKeyFileBooleanTest, TrueFalseOneZeroOnly) {
  EXPECT_EQ(parseKeyFileBoolean("true"), true);
  EXPECT_EQ(parseKeyFileBoolean("1"), true);
  EXPECT_EQ(parseKeyFileBoolean("false"), false);
  EXPECT_EQ(parseKeyFileBoolean("0"), false);
  // Matching is exact and case-sensitive, and other text gives no value instead of false.
  EXPECT_EQ(parseKeyFileBoolean("yes"), std::nullopt);
  EXPECT_EQ(parseKeyFileBoolean("TRUE"), std::nullopt);
  EXPECT_EQ(parseKeyFileBoolean(""), std::nullopt);
}

}  // namespace
}  // namespace vantorel::app
