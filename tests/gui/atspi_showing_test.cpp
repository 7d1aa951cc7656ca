// The state sets the window adds "showing" to, in GTK's answers over AT-SPI.
#include "app/gtk/atspi_showing.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace vantorel::app::gtk {
namespace {

// Each state is one bit of the set's first 32-bit word, at the position of its AT-SPI state
// number.
constexpr std::uint32_t showing = 1U << 25;
constexpr std::uint32_t visible = 1U << 30;
constexpr std::uint32_t focusable = 1U << 11;

// Copies the words into the variant, so the vector may go at return. Sinking the floating
// reference leaves the caller one to release.
GVariant* stateSet(std::vector<std::uint32_t> words) {
  return g_variant_ref_sink(g_variant_new_fixed_array(G_VARIANT_TYPE_UINT32, words.data(),
                                                      words.size(), sizeof(std::uint32_t)));
}

// The array pointer borrows the variant's memory; the returned vector is a copy that outlives it.
std::vector<std::uint32_t> wordsOf(GVariant* states) {
  gsize count = 0;
  const auto* words =
      static_cast<const std::uint32_t*>(g_variant_get_fixed_array(states, &count, 4));
  return {words, words + count};
}

// An absent expectation stands for a null result, meaning there is nothing to patch. In the first
// case bit 25 joins bits 30 and 11, while the second word stays 7.
TEST(AtSpiShowingTest, AddsShowingOnlyWhereGtkSaysVisible) {
  const struct {
    const char* name;
    std::vector<std::uint32_t> words;
    std::optional<std::vector<std::uint32_t>> expected;
  } cases[] = {
      {"visible",
       {visible | focusable, 7},
       std::vector<std::uint32_t>{visible | focusable | showing, 7}},
      {"not visible", {focusable, 0}, std::nullopt},
      {"already showing", {visible | showing, 0}, std::nullopt},
      {"empty", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GVariant* states = stateSet(c.words);
    GVariant* patched = statesWithShowing(states);
    ASSERT_EQ(patched != nullptr, c.expected.has_value());
    if (patched != nullptr) {
      g_variant_ref_sink(patched);
      EXPECT_EQ(wordsOf(patched), *c.expected);
      g_variant_unref(patched);
    }
    g_variant_unref(states);
  }
  // A variant of another type must be turned down, not read as words.
  GVariant* notStates = g_variant_ref_sink(g_variant_new_string("visible"));
  EXPECT_EQ(statesWithShowing(notStates), nullptr);
  g_variant_unref(notStates);
}

TEST(AtSpiShowingTest, PatchesTheStateSetOfACacheItemAndKeepsTheRest) {
  // This reference is already sunk, so the tuple adds its own and the test still releases this one
  // at the end. The other three members are floating and pass to the tuple.
  GVariant* states = stateSet({visible, 0});
  GVariant* members[] = {g_variant_new("(so)", ":1.5", "/org/a11y/atspi/accessible/7"),
                         g_variant_new_string("Chip, 52°C"), g_variant_new_uint32(31), states};
  GVariant* item = g_variant_ref_sink(g_variant_new_tuple(members, 4));
  GVariant* patched = g_variant_ref_sink(cacheItemWithShowing(item));
  ASSERT_NE(patched, nullptr);
  ASSERT_EQ(g_variant_n_children(patched), 4U);
  // The state set is the fourth member; the three before it must come through equal.
  for (gsize index = 0; index < 3; ++index) {
    GVariant* before = g_variant_get_child_value(item, index);
    GVariant* after = g_variant_get_child_value(patched, index);
    EXPECT_TRUE(g_variant_equal(before, after));
    g_variant_unref(before);
    g_variant_unref(after);
  }
  GVariant* patchedStates = g_variant_get_child_value(patched, 3);
  EXPECT_EQ(wordsOf(patchedStates), (std::vector<std::uint32_t>{visible | showing, 0}));
  g_variant_unref(patchedStates);
  g_variant_unref(patched);
  g_variant_unref(item);
  g_variant_unref(states);
}

}  // namespace
}  // namespace vantorel::app::gtk
