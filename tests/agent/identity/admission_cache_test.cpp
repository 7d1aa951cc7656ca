/*
 * Checks a bounded cache that has a protected part and a probation part. The first constructor
 * argument is the total size, the second how many entries may be protected. The tests fill caches
 * past their bound and use find() to see which entries are left; a successful find() also makes an
 * entry the most recent, so the order of these calls matters.
 */
#include "agent/identity/admission_cache.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vantorel::agent::identity {
namespace {

TEST(AdmissionCache, ForgetsTheLeastRecentlyUsedOneAtATime) {
  AdmissionCache<int, std::string> cache(3, 0);
  cache.insert(1, "one");
  cache.insert(2, "two");
  cache.insert(3, "three");
  ASSERT_NE(cache.find(1), nullptr);  // now the most recent
  cache.insert(4, "four");
  EXPECT_EQ(cache.size(), 3U);
  EXPECT_EQ(cache.find(2), nullptr) << "the least recently used went";
  EXPECT_EQ(*cache.find(1), "one");
  EXPECT_NE(cache.find(3), nullptr);
  cache.insert(3, "again");
  EXPECT_EQ(*cache.find(3), "again");
  EXPECT_EQ(cache.size(), 3U);
}

TEST(AdmissionCache, OneOffEntriesNeverPushOutProtectedOnes) {
  AdmissionCache<int, int> cache(4, 2);
  cache.insert(1, 1);
  cache.insert(2, 2);
  cache.protect(1);
  cache.protect(2);
  // The two protected entries leave two places for strangers, so only the latest two, 198 and 199,
  // remain.
  for (int stranger = 100; stranger < 200; ++stranger) {
    cache.insert(stranger, stranger);
    EXPECT_LE(cache.size(), 4U);
  }
  EXPECT_TRUE(cache.isProtected(1));
  EXPECT_TRUE(cache.isProtected(2));
  EXPECT_NE(cache.find(199), nullptr);
  EXPECT_NE(cache.find(198), nullptr);
  EXPECT_EQ(cache.find(197), nullptr);

  // A third protected entry hands the oldest protected one back to probation, where
  // it is the newest and so not the next to go.
  cache.insert(3, 3);
  cache.protect(3);
  EXPECT_FALSE(cache.isProtected(1));
  EXPECT_TRUE(cache.isProtected(3));
  // Probation holds 1 and 198 at this point, so 198 goes. The find(1) below makes 1 newer than 5,
  // so 6 then pushes out 5, and 7 pushes out 1.
  cache.insert(5, 5);
  EXPECT_NE(cache.find(1), nullptr);
  cache.insert(6, 6);
  cache.insert(7, 7);
  EXPECT_EQ(cache.find(1), nullptr) << "gone at last, once newer one-offs came";
  EXPECT_NE(cache.find(2), nullptr);
  EXPECT_NE(cache.find(3), nullptr);
}

TEST(AdmissionCache, WithoutProbationRoomTheOldestProtectedGoes) {
  AdmissionCache<int, int> cache(2, 2);
  cache.insert(1, 1);
  cache.protect(1);
  cache.insert(2, 2);
  cache.protect(2);
  // Both places are protected, so the new entry can only get in at the cost of 1, which was
  // protected first.
  cache.insert(3, 3);
  EXPECT_EQ(cache.size(), 2U);
  EXPECT_EQ(cache.find(1), nullptr);
  EXPECT_NE(cache.find(3), nullptr);

  AdmissionCache<int, int> none(0, 0);
  none.insert(1, 1);
  EXPECT_EQ(none.size(), 0U);
}

}  // namespace
}  // namespace vantorel::agent::identity
