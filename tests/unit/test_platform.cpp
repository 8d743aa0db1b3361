/*
 * Checks the platform layer and the print helpers against known answers: how a UTC offset in
 * minutes packs into a zone field, the date word and time of day against the C library clock,
 * huge-page memory through allocation, resizing and freeing, the shortest sleep, environment
 * variables and the working directory, and char literals and formatted print entries. Each test
 * stands alone. The environment test puts back the directory it started in and removes its
 * variable before it ends.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

#include "platform/platform.h"
#include "runtime/print.h"

namespace zot {
namespace {

TEST(Platform, ZoneFieldKeepsSignAndQuarterHours) {
  struct Case {
    int minutes;
    // Expected field: 0x40 marks a negative offset, whole hours sit from bit 2 up and the low two
    // bits count quarter hours, so +5:45 (345 minutes) is 5 << 2 | 3 = 23.
    u32 zone;
  };
  const Case cases[] = {
      {0, 0},
      {-300, 0x40 | (5 << 2)},      // -5:00
      {330, (5 << 2) | 2},          // +5:30
      {-30, 0x40 | 2},              // -0:30 keeps its sign
      {-570, 0x40 | (9 << 2) | 2},  // -9:30
      {345, (5 << 2) | 3},          // +5:45
      {-45, 0x40 | 3},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::encode_zone(c.minutes), c.zone) << c.minutes;
}

TEST(Platform, DateWordMatchesTheClock) {
  time_t now = time(nullptr);
  struct tm tm;
  gmtime_r(&now, &tm);
  // The year sits from bit 17 up and the month in bits 12 to 16, while the low seven bits must be
  // zero in the word that date_word(true) returns.
  u32 w = platform::date_word(true);
  EXPECT_EQ(w >> 17, u32(tm.tm_year + 1900));
  EXPECT_EQ((w >> 12) & 31, u32(tm.tm_mon + 1));
  EXPECT_EQ(w & 0x7F, 0u);
  double t = platform::time_of_day(true);
  EXPECT_GE(t, 0.0);
  EXPECT_LT(t, 86400.0);
  // time_of_day(false) must give whole seconds, since the round trip through i64 must not change
  // it.
  EXPECT_EQ(platform::time_of_day(false), double(i64(platform::time_of_day(false))));
}

// Huge-page memory is aligned to 2 MiB and keeps its contents through a
// resize either way; the resized memory is somewhere else.
TEST(Platform, HugeMemoryResizesWithItsContents) {
  constexpr std::size_t kMiB = std::size_t(1) << 20;
  auto* p = static_cast<u8*>(platform::valloc(3 * kMiB, platform::Pages::huge));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % (2 * kMiB), 0u);
  // Each 4 KiB page gets its page number, cut to a byte, so a page that lands in the wrong place
  // after a resize reads as a mismatch.
  for (std::size_t i = 0; i < 3 * kMiB; i += 4096) p[i] = u8(i >> 12);
  auto* q = static_cast<u8*>(platform::vresize(p, 3 * kMiB, 7 * kMiB));
  ASSERT_NE(q, nullptr);
  EXPECT_NE(q, p);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(q) % (2 * kMiB), 0u);
  for (std::size_t i = 0; i < 3 * kMiB; i += 4096) ASSERT_EQ(q[i], u8(i >> 12)) << i;
  // The last byte of the grown tail must read zero.
  EXPECT_EQ(q[7 * kMiB - 1], 0);
  // The shrink goes to a size that is not a whole number of huge pages, and only the bytes below
  // the new size are checked.
  auto* r = static_cast<u8*>(platform::vresize(q, 7 * kMiB, 2 * kMiB + 4096));
  ASSERT_NE(r, nullptr);
  for (std::size_t i = 0; i < 2 * kMiB + 4096; i += 4096) ASSERT_EQ(r[i], u8(i >> 12)) << i;
  // vfree takes the size the memory has after its last resize.
  EXPECT_TRUE(platform::vfree(r, 2 * kMiB + 4096));
}

// Memory of whole huge pages asked for with its pages present is aligned to
// 2 MiB, zeroed and writable throughout.
TEST(Platform, HugePagesPresentAtOnceAreAlignedAndZeroed) {
  constexpr std::size_t kMiB = std::size_t(1) << 20;
  // One and three huge pages.
  for (std::size_t size : {2 * kMiB, 6 * kMiB}) {
    SCOPED_TRACE(size);
    auto* p = static_cast<u8*>(platform::valloc(size, platform::Pages::huge_now));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % (2 * kMiB), 0u);
    for (std::size_t i = 0; i < size; i += 4096) {
      ASSERT_EQ(p[i], 0) << i;
      p[i] = 1;
    }
    // The last byte is written as well, to reach the very end of the final page.
    p[size - 1] = 1;
    EXPECT_TRUE(platform::vfree(p, size));
  }
}

TEST(Platform, SleepTakesAtLeastOneMillisecond) {
  // A zero, a sub-millisecond and a negative request must each still last at least 1 ms.
  for (double s : {0.0, 0.0001, -1.0}) {
    auto t0 = std::chrono::steady_clock::now();
    platform::sleep(s);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1)) << s;
  }
}

TEST(Platform, EnvironmentAndDirectory) {
  std::string v;
  // A value with non-ASCII UTF-8 bytes must come back byte for byte.
  ASSERT_TRUE(platform::set_env("ZOT_TEST_VAR", "caf\xC3\xA9"));
  ASSERT_TRUE(platform::get_env("ZOT_TEST_VAR", &v));
  EXPECT_EQ(v, "caf\xC3\xA9");
  // A null value removes the variable, so the read after it fails.
  ASSERT_TRUE(platform::set_env("ZOT_TEST_VAR", nullptr));
  EXPECT_FALSE(platform::get_env("ZOT_TEST_VAR", &v));
  // A name that holds '=' is refused.
  EXPECT_FALSE(platform::set_env("BAD=NAME", "x"));
  std::string here, there;
  ASSERT_TRUE(platform::current_dir(&here));
  ASSERT_TRUE(platform::set_current_dir("/"));
  ASSERT_TRUE(platform::current_dir(&there));
  EXPECT_EQ(there, "/");
  EXPECT_FALSE(platform::set_current_dir("/no/such/dir/zot"));
  ASSERT_TRUE(platform::set_current_dir(here.c_str()));
}

TEST(Print, CharLiteralsAndSpacedEntries) {
  struct Case {
    u8 c;
    const char* text;
  };
  // Control bytes print in caret form, and a byte above the ASCII range prints as ^( ) around two
  // upper-case hex digits, so 200 gives ^(C8).
  const Case cases[] = {{0, "#\"^@\""}, {9, "#\"^-\""},   {10, "#\"^/\""},     {27, "#\"^]\""},
                        {1, "#\"^A\""}, {'a', "#\"a\""}, {200, "#\"^(C8)\""}, {31, "#\"^_\""}};
  for (const auto& c : cases) EXPECT_EQ(runtime::char_literal(c.c), c.text);
  runtime::PrintEntry e[4];
  e[0].kind = runtime::PrintEntry::kText;
  e[0].text = "a ";
  e[1].kind = runtime::PrintEntry::kInteger;
  e[1].integer = -12;
  e[2].kind = runtime::PrintEntry::kLogic;
  e[2].logic = true;
  e[3].kind = runtime::PrintEntry::kHex;
  e[3].integer = 0xBEEF;
  std::string s;
  runtime::format_entries(&s, e, 4, true);
  // Single spaces separate the entries, with no second space after text that already ends in one,
  // and the hex entry prints eight zero-padded upper-case digits.
  EXPECT_EQ(s, "a -12 true 0000BEEF");
}

}  // namespace
}  // namespace zot
