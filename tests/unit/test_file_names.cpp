// Names from the OS as text: a byte outside a well-formed UTF-8 sequence is
// kept as an escape character, so that the text turns back into the same
// bytes for the OS, while valid UTF-8 comes through as it is.
#include <random>
#include <string>
#include <vector>

#include "datatypes/file_io.h"
#include "datatypes/string.h"
#include "runtime/unicode.h"
#include "tests/unit/runtime_fixture.h"

namespace zot {
namespace {

std::vector<u32> chars_of(const Cell* text) {
  Cell t = *text;
  std::vector<u32> out;
  for (i32 i = 0; i < string::length_at(&t); i++) out.push_back(string::char_at(&t, string::index_of(&t) + i));
  return out;
}

TEST(FileNames, EachBadByteIsOneEscape) {
  test::ensure_runtime();
  struct Case {
    std::string bytes;
    std::vector<u32> chars;
  } cases[] = {
      {"", {}},
      {"plain.txt", {'p', 'l', 'a', 'i', 'n', '.', 't', 'x', 't'}},
      {"a\xFF" "b", {'a', 0xDCFF, 'b'}},
      {"\xC3(", {0xDCC3, '('}},                                // a lead byte before ASCII
      {"x\xE2\x82", {'x', 0xDCE2, 0xDC82}},                    // a sequence cut at the end
      {"\xC0\xAF", {0xDCC0, 0xDCAF}},                          // an overlong form
      {"\xED\xA0\x80", {0xDCED, 0xDCA0, 0xDC80}},              // an encoded surrogate
      {"\xF4\x90\x80\x80", {0xDCF4, 0xDC90, 0xDC80, 0xDC80}},  // above U+10FFFF
      {"\xC3\xA9\xFF", {0xE9, 0xDCFF}},
      {"\xEF\xBB\xBFx", {0xFEFF, 'x'}},  // a leading byte-order mark is part of the name
      {"\xF0\x9D\x84\x9E", {0x1D11E}},
  };
  for (const Case& c : cases) {
    Cell name;
    simple_io::from_os_bytes(&name, c.bytes.data(), c.bytes.size(), T_FILE);
    EXPECT_TRUE(name.is(T_FILE));
    EXPECT_EQ(chars_of(&name), c.chars) << c.bytes;
    EXPECT_EQ(simple_io::os_bytes(&name), c.bytes);
  }
}

TEST(FileNames, AnyBytesComeBackAsTheyWere) {
  test::ensure_runtime();
  // Bytes drawn mostly from those that make or break UTF-8 sequences.
  const u8 kinds[] = {'a', '/', 0x7F, 0x80, 0x9F, 0xA0, 0xBF, 0xC0, 0xC2, 0xDF,
                      0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF, 0xBB, 0x8F, 0x90};
  std::mt19937 rng(20261212);
  for (int round = 0; round < 20000; round++) {
    std::string bytes(rng() % 12, '\0');
    for (char& b : bytes) b = char(rng() % 4 == 0 ? u8(rng() % 256) : kinds[rng() % sizeof kinds]);
    for (char& b : bytes)
      if (b == 0) b = 'z';
    Cell name;
    simple_io::from_os_bytes(&name, bytes.data(), bytes.size(), T_STRING);
    ASSERT_EQ(simple_io::os_bytes(&name), bytes);
    std::string path;
    ASSERT_TRUE(simple_io::os_path(&name, &path));
    // Valid UTF-8 holds no escape: its text is what the UTF-8 says.
    bool valid = true;
    for (const u8 *p = reinterpret_cast<const u8*>(bytes.data()), *end = p + bytes.size(); p < end && valid;) {
      i32 cp;
      p = unicode::decode_utf8_char(p, end, cp);
      valid = cp >= 0;
    }
    for (u32 c : chars_of(&name)) ASSERT_EQ(simple_io::is_byte_escape(c), !valid && c >= 0xDC80 && c <= 0xDCFF);
    if (valid) {
      Cell plain;
      string::make_from_utf8(&plain, bytes.data(), bytes.size());
      if (bytes.compare(0, 3, "\xEF\xBB\xBF") != 0) {
        ASSERT_EQ(chars_of(&name), chars_of(&plain));
      }
    }
  }
}

TEST(FileNames, OtherSurrogatesAndNul) {
  test::ensure_runtime();
  // A surrogate outside the escapes has no bytes of its own: U+FFFD, as in
  // any text that leaves as UTF-8; a NUL makes no path.
  Cell text;
  string::make_from_utf8(&text, "a", 1);
  string::append_char(string::buffer_of(&text), 0xDC41);
  string::append_char(string::buffer_of(&text), 0xDCFF);
  EXPECT_EQ(simple_io::os_bytes(&text), "a\xEF\xBF\xBD\xFF");
  string::append_char(string::buffer_of(&text), 0);
  std::string path;
  EXPECT_FALSE(simple_io::os_path(&text, &path));
}

}  // namespace
}  // namespace zot
