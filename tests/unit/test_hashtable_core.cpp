// The core every hash table kind shares: the probe walk and the lookup and
// insertion walks over the bucket flags.
#include "runtime/hashtable_core.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace zot;
using hashtable::kNoBucket;
using hashtable::Probe;

TEST(HashTableProbe, CoversEveryBucketThenComesBackHome) {
  for (u32 buckets : {4u, 8u, 16u, 1024u, 1u << 16}) {
    for (u32 hash : {0u, 1u, 0x9E3779B9u, 0xFFFFFFFFu}) {
      Probe p(hash, buckets);
      const u32 home = hash & (buckets - 1);
      ASSERT_EQ(p.bucket(), home);
      std::vector<bool> seen(buckets, false);
      u32 steps = 0;
      bool more = true;
      for (; more && steps < buckets; steps++) {
        ASSERT_FALSE(seen[p.bucket()]) << buckets << " buckets, hash " << hash << ", step " << steps;
        seen[p.bucket()] = true;
        more = p.next();
      }
      ASSERT_TRUE(more) << buckets << " buckets, hash " << hash;
      while (p.next()) steps++;
      EXPECT_EQ(steps + 1, 2 * buckets - 1) << buckets << " buckets, hash " << hash;
      EXPECT_EQ(p.bucket(), home);
    }
  }
}

// Eight buckets walked from home 5: 5, 6, 0, 3, 7, 4, 2, 1.
constexpr u32 kWalk[8] = {5, 6, 0, 3, 7, 4, 2, 1};

// Flags for states along the walk: L live, D deleted, anything else empty.
std::vector<u32> flags_along_walk(const std::string& states) {
  std::vector<u32> f(1, 0xAAAAAAAAu);
  for (u32 k = 0; k < states.size(); k++) {
    if (states[k] == 'L') hashtable::set_live(f.data(), kWalk[k]);
    if (states[k] == 'D') hashtable::set_deleted(f.data(), kWalk[k]);
  }
  return f;
}

TEST(HashTableProbe, LookupAndInsertionWalks) {
  struct Case {
    const char* states;  // along the walk
    i32 hit;             // walk step whose live bucket holds the key, -1: none
    u32 site;            // the insertion walk's bucket
    bool found;
    u32 lookup;          // the lookup walk's bucket
    u32 free;            // the first bucket holding no live key
    u32 never_deleting;  // the insertion walk's bucket, deleted ones not reused
  };
  const Case cases[] = {
      {"", -1, 5, false, kNoBucket, 5, 5},
      {"LL", -1, 0, false, kNoBucket, 0, 0},
      // A deleted bucket is passed, and taken by an absent key...
      {"LDL", -1, 6, false, kNoBucket, 6, 3},
      // ... the last of them met.
      {"DDL", -1, 6, false, kNoBucket, 5, 3},
      {"LDLL", 3, 3, true, 3, 6, 3},
      // The lookup ends at an empty bucket even when the key lies beyond it.
      {"LLELL", 4, 0, false, kNoBucket, 0, 0},
      // No empty bucket: the walk goes back home.
      {"LLLLLLLD", -1, 1, false, kNoBucket, 1, kNoBucket},
      {"LLLLLLLL", 6, 2, true, 2, kNoBucket, 2},
  };
  for (const Case& c : cases) {
    std::vector<u32> f = flags_along_walk(c.states);
    // Only live buckets are asked about.
    auto hit = [&](u32 b) {
      EXPECT_TRUE(hashtable::is_live(f.data(), b)) << c.states << ": asked of bucket " << b;
      return c.hit >= 0 && b == kWalk[c.hit];
    };
    auto flags = [&] { return f.data(); };
    const hashtable::Site site = hashtable::probe_site(5, 8, flags, hit);
    EXPECT_EQ(site.bucket, c.site) << c.states;
    EXPECT_EQ(site.found, c.found) << c.states;
    EXPECT_EQ(hashtable::probe_find(5, 8, flags, hit), c.lookup) << c.states;
    if (c.never_deleting != kNoBucket) {
      EXPECT_EQ(hashtable::probe_site<false>(5, 8, flags, hit).bucket, c.never_deleting) << c.states;
    }
    if (c.free != kNoBucket) {
      EXPECT_EQ(hashtable::first_free(f.data(), 5, 8), c.free) << c.states;
    }
  }
}

}  // namespace
