/*
 * Checks the runtime's hash tables against simple models: sizing to a load bound, growth and
 * clean-up, the murmur hashes and the hash of each value type, and every table kind. The kinds are
 * hash! blocks with chains of equal values, map! key/value pairs, symbol and word tables,
 * node-keyed entries, value sets and the int-map. Most tables index cells of a block series by
 * position, so the tests edit the block and the table in the order a datatype would, then compare
 * lookups with standard containers. The fixture starts the runtime and symbols once per suite and
 * puts payload_compare into each empty compare slot these types need.
 */
#include "runtime/hashtable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/actions.h"
#include "runtime/services.h"
#include "runtime/symbol.h"
#include "runtime/unicode.h"
#include "tests/unit/runtime_fixture.h"

namespace {

using namespace zot;
using hashtable::Node;

// Equality for the types these tests use, for as long as their datatypes have
// not registered a compare slot: numbers by value (strict needs one type),
// words by canonical symbol (strict: same type and spelling), others by payload.
i32 payload_compare(const Cell* a, const Cell* b, i32 op) {
  // Returns 0 for equal and a nonzero sign otherwise, the same convention as the compare actions.
  // Integers and floats compare as doubles, so 1 and 1.0 are equal unless strict equality asks for
  // one type.
  auto numeric = [](const Cell* c) { return c->is(T_INTEGER) || c->is(T_FLOAT); };
  auto wordish = [](const Cell* c) { return c->type() >= T_WORD && c->type() <= T_ISSUE; };
  if (numeric(a) && numeric(b)) {
    if (op == actions::kStrictEqual && a->type() != b->type()) return 1;
    double x = a->is(T_INTEGER) ? a->int_value() : a->float_value();
    double y = b->is(T_INTEGER) ? b->int_value() : b->float_value();
    return x < y ? -1 : x > y ? 1 : 0;
  }
  // Words of every kind compare by the canonical symbol their spelling resolves to, so map-key and
  // MAP-KEY are equal. Strict equality needs the same word type and the very same symbol.
  if (wordish(a) && wordish(b)) {
    if (op == actions::kStrictEqual) return a->type() == b->type() && a->w2 == b->w2 ? 0 : 1;
    return symbol::resolve(a->w2) == symbol::resolve(b->w2) ? 0 : 1;
  }
  // Values of other types differ in type are not comparable at all. Values of the same type are
  // equal only when all three payload words match.
  if (a->type() != b->type()) return actions::kNotComparable;
  return a->w1 == b->w1 && a->w2 == b->w2 && a->w3 == b->w3 ? 0 : 1;
}

class HashTable : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    test::ensure_runtime();
    symbol::init();
    for (u32 t : {T_INTEGER, T_FLOAT, T_CHAR, T_NONE, T_WORD, T_SET_WORD, T_LIT_WORD, T_GET_WORD, T_REFINEMENT,
                  T_ISSUE}) {
      // The action table is indexed from zero by action number minus one. Only empty slots are
      // filled, so a datatype that has registered its own compare keeps it.
      auto& slot = actions::g_table[t][actions::kCompare - 1];
      if (!slot) slot = actions::erase<actions::kCompare>(&payload_compare);
    }
  }
};

Cell* at(Node block, u32 p) { return mem::series_of(block)->cells() + p; }
// A block's length in cells, from the bytes its series uses.
u32 length(Node block) { return mem::series_of(block)->bytes_used() / sizeof(Cell); }
Cell int_cell(i32 v) {
  Cell c;
  set_integer(&c, v);
  return c;
}
Cell* append(Node block, const Cell& c) {
  Cell* slot = mem::alloc_tail_cell(block);
  *slot = c;
  return slot;
}
Cell block_of(Node block) {
  Cell c;
  make_cell(&c, T_BLOCK, 0, block, 0);
  return c;
}
i32 pos(Node t, const Cell* c) {
  // Turns a found cell into its position in the table's own block, or -1 for no match, so results
  // compare with model positions.
  return c ? i32(c - at(Node(hashtable::record(t)->block), 0)) : -1;
}
Node table_over(Node block, int kind) {
  Cell src = block_of(block);
  // Building over a source block indexes the block's existing cells at once, for 4 asked entries
  // or more.
  return hashtable::init(4, &src, kind, 0);
}

// ---------------------------------------------------------------------------
// Sizing

TEST_F(HashTable, SizingFollowsLoadFactor) {
  struct Case {
    u32 asked;
    int kind;
    i32 buckets;
    i32 upper;
  };
  const Case cases[] = {
      {0, hashtable::kHash, 8, 6},         {3, hashtable::kMap, 8, 6},
      {4, hashtable::kHash, 8, 6},         {8, hashtable::kHash, 16, 12},
      {8, hashtable::kNodeKeyed, 16, 12},  {1000, hashtable::kMap, 2048, 1576},
      {1000, hashtable::kHash, 2048, 1576}, {3999, hashtable::kSymbols, 8192, 6307},
      {4000, hashtable::kSymbols, 16384, 12615},
  };
  // Bucket counts are powers of two, eight at least, and the bound on occupied buckets is 77% of
  // the buckets rounded down. For example, 8 gives 6, 2048 gives 1576 and 16384 gives 12615. Empty
  // tables start with size 0 and the kind they were asked for.
  for (const Case& c : cases) {
    Node t = hashtable::init(c.asked, nullptr, c.kind, 1);
    const hashtable::Table* r = hashtable::record(t);
    EXPECT_EQ(r->buckets, c.buckets) << "asked " << c.asked << " kind " << c.kind;
    EXPECT_EQ(r->upper, c.upper) << "asked " << c.asked << " kind " << c.kind;
    EXPECT_EQ(r->size, 0);
    EXPECT_EQ(r->kind, c.kind);
  }
  Node keyed = hashtable::init(8, nullptr, hashtable::kOwnership, 3);
  // Entries are cells of 16 bytes, one key cell plus the asked value cells: three values make 64
  // bytes. The stamp is set at creation and compared with the global node-move count later.
  EXPECT_EQ(hashtable::record(keyed)->entry_bytes, 64);  // four cells per entry
  EXPECT_NE(hashtable::record(keyed)->stamp, 0);

  hashtable::IntMap* m = hashtable::int_map_new(20000);
  // The int-map follows the same rule: 20000 entries need 32768 buckets, bound 25231.
  EXPECT_EQ(m->buckets, 32768);
  EXPECT_EQ(m->upper, 25231);
  hashtable::int_map_free(m);

  const std::pair<u32, u32> pow2[] = {{1, 1}, {2, 2}, {3, 4}, {5, 8}, {1024, 1024}, {1025, 2048}, {10389, 16384}};
  for (auto [n, p] : pow2) EXPECT_EQ(hashtable::round_up_pow2(n), p) << n;
}

// Growth comes with the put that finds the occupied buckets at the bound: a
// table of 8 buckets (bound 6) keeps them through 6 keys and grows with the
// 7th, every key still found; one whose buckets are mostly deleted is cleaned
// at the same count instead.
TEST_F(HashTable, GrowthComesWithThePutAtTheBound) {
  enum Table { kHashKeys, kMapKeys, kSymbolNames, kContextWords, kNodeKeys };
  struct Case {
    Table table;
    int kind;
    i32 grown;
  };
  const Case cases[] = {
      {kHashKeys, hashtable::kHash, 16},       {kMapKeys, hashtable::kMap, 16},
      {kSymbolNames, hashtable::kSymbols, 256}, {kContextWords, hashtable::kSymbols, 256},
      {kNodeKeys, hashtable::kNodeKeyed, 16},
  };
  auto name = [](u32 i) { return "grow-" + std::to_string(i); };
  for (const Case& c : cases) {
    Node block = mem::alloc_cells(4);
    Cell src = block_of(block);
    // Node-keyed tables and word tables keep their own storage, so only the block-backed kinds get
    // a source block.
    Node t = hashtable::init(4, c.table == kNodeKeys || c.table == kContextWords ? nullptr : &src, c.kind, 1);
    auto add = [&](u32 i) {
      switch (c.table) {
        case kHashKeys:
          hashtable::put_key(t, append(block, int_cell(i32(i))));
          break;
        case kMapKeys: {
          Cell key = int_cell(i32(i));
          // The map path probes before the pair is appended, then records where the key landed
          // with map_place. The key sits at 2*i because each pair takes two cells.
          const hashtable::MapSlot slot = hashtable::map_probe(t, &key, actions::kStrictEqual);
          append(block, key);
          append(block, int_cell(0));
          hashtable::map_place(t, slot, 2 * i);
          break;
        }
        case kSymbolNames:
          // Interning a new name appends it and returns its symbol number, counting from 1, which
          // found() checks as i + 1.
          hashtable::intern_symbol(t, reinterpret_cast<const u8*>(name(i).data()), u32(name(i).size()), false);
          break;
        case kContextWords:
          // A nonzero context asks for a missing word to be added. Context 0 only looks the word
          // up, and found() uses that to read back index i.
          hashtable::find_word_index(t, symbol::make(name(i).c_str()), false, 0x4444, nullptr);
          break;
        case kNodeKeys:
          hashtable::put_int(t, i + 1);
          break;
      }
    };
    auto found = [&](u32 i) {
      Cell key = int_cell(i32(i));
      switch (c.table) {
        case kHashKeys:
          return pos(t, hashtable::find_key(t, &key, 0, 1, actions::kEqual, false, false)) == i32(i);
        case kMapKeys:
          return hashtable::map_probe(t, &key, actions::kStrictEqual).position == i32(2 * i);
        case kSymbolNames:
          return hashtable::intern_symbol(t, reinterpret_cast<const u8*>(name(i).data()), u32(name(i).size()),
                                          false) == i + 1;
        case kContextWords:
          return hashtable::find_word_index(t, symbol::make(name(i).c_str()), false, 0, nullptr) == i32(i);
        case kNodeKeys:
          return hashtable::get_int(t, i + 1) != nullptr;
      }
      return false;
    };
    ASSERT_EQ(hashtable::record(t)->buckets, 8) << "case " << c.table;
    ASSERT_EQ(hashtable::record(t)->upper, 6) << "case " << c.table;
    for (u32 i = 0; i < 6; i++) add(i);
    // Six keys reach the bound of 6 exactly, yet the table has not grown: the check comes with the
    // next put.
    EXPECT_EQ(hashtable::record(t)->occupied, 6) << "case " << c.table;
    EXPECT_EQ(hashtable::record(t)->buckets, 8) << "case " << c.table;
    add(6);
    // Most kinds double to 16 buckets, while both symbol-table cases jump to 256, and all seven
    // keys must still be found afterwards.
    EXPECT_EQ(hashtable::record(t)->buckets, c.grown) << "case " << c.table;
    EXPECT_EQ(hashtable::record(t)->size, 7) << "case " << c.table;
    for (u32 i = 0; i < 7; i++) EXPECT_TRUE(found(i)) << "case " << c.table << ", key " << i;
  }

  // Deleted buckets count as occupied: the bound is met, and the table is
  // cleaned at its bucket count.
  Node keyed = hashtable::init(4, nullptr, hashtable::kNodeKeyed, 1);
  hashtable::IntMap* m = hashtable::int_map_new(4);
  for (u32 k = 1; k <= 6; k++) {
    hashtable::put_int(keyed, k);
    hashtable::int_map_put(m, k, k);
  }
  for (u32 k = 1; k <= 5; k++) {
    hashtable::delete_int(keyed, k);
    hashtable::int_map_delete(m, k);
  }
  // Here the bound is met by five deleted buckets and one live one. The put of 100 cleans the
  // table at 8 buckets instead of growing it, leaving occupied at 2 (keys 6 and 100).
  hashtable::put_int(keyed, 100);
  hashtable::int_map_put(m, 100, 100);
  const hashtable::Table* r = hashtable::record(keyed);
  EXPECT_EQ(r->buckets, 8);
  EXPECT_EQ(r->occupied, 2);
  // Cleaning also rebuilds the entry block, so only the two live entries' bytes remain.
  EXPECT_EQ(mem::series_of(Node(r->block))->bytes_used(), 2 * r->entry_bytes);  // compacted
  EXPECT_NE(hashtable::get_int(keyed, 6), nullptr);
  EXPECT_EQ(m->buckets, 8);
  EXPECT_EQ(m->occupied, 2);
  EXPECT_NE(hashtable::int_map_get(m, 6), nullptr);
  hashtable::int_map_free(m);
}

// ---------------------------------------------------------------------------
// Hashing

TEST_F(HashTable, MurmurMatchesReferenceVectors) {
  struct Case {
    std::string text;
    u32 seed;
    u32 hash;
  };
  const Case cases[] = {
      {"", 0, 0},
      {"", 1, 0x514E28B7u},
      {"", 0xFFFFFFFFu, 0x81F16F39u},
      {std::string("\0\0\0\0", 4), 0, 0x2362F9DEu},
      {"a", 0x9747B28Cu, 0x7FA09EA6u},
      {"aa", 0x9747B28Cu, 0x5D211726u},
      {"aaa", 0x9747B28Cu, 0x283E0130u},
      {"aaaa", 0x9747B28Cu, 0x5A97808Au},
      {"abcd", 0x9747B28Cu, 0xF0478627u},
      {"Hello, world!", 0x9747B28Cu, 0x24884CBAu},
      {"The quick brown fox jumps over the lazy dog", 0x9747B28Cu, 0x2FA826CDu},
  };
  // These vectors pin murmur3_32 to the standard 32-bit MurmurHash3 results, including the seeded
  // empty input and the four zero bytes.
  for (const Case& c : cases) {
    EXPECT_EQ(hashtable::murmur3_32(c.text.data(), u32(c.text.size()), c.seed), c.hash) << c.text;
  }
}

TEST_F(HashTable, LoweredMurmurLowersOnlyAsciiLetters) {
  const std::pair<std::string, std::string> cases[] = {
      {"A", "a"},
      {"Ab", "ab"},
      {"ABC", "abc"},
      {"HeLLo World_[@]`{", "hello world_[@]`{"},
      {"\xC3\x89t\xC3\xA9", "\xC3\x89t\xC3\xA9"},  // non-ASCII bytes stay
      {"MIXED-case-NAME?", "mixed-case-name?"},
  };
  for (const auto& [text, lowered] : cases) {
    // Only the ASCII letters A to Z are lowered before hashing. Bytes above 0x7F pass as they are.
    EXPECT_EQ(hashtable::murmur_hash_lower(reinterpret_cast<const u8*>(text.data()), u32(text.size())),
              hashtable::murmur_hash(lowered.data(), u32(lowered.size())))
        << text;
  }
  // These two-byte inputs differ only in a byte above 0x7F, so no folding brings them together.
  EXPECT_NE(hashtable::murmur_hash_lower(reinterpret_cast<const u8*>("\xC3\x89"), 2),
            hashtable::murmur_hash_lower(reinterpret_cast<const u8*>("\xC3\xA9"), 2));
}

// Text laid out in the given unit.
std::vector<u8> encode(const std::u32string& text, u32 unit) {
  std::vector<u8> out;
  for (char32_t cp : text) {
    // Each code point is written little-endian in unit bytes. A one-byte unit keeps only the low
    // byte, which is why each case names the narrowest unit that holds its text.
    for (u32 b = 0; b < unit; b++) out.push_back(u8(u32(cp) >> (8 * b)));
  }
  return out;
}

TEST_F(HashTable, TextHashIsFoldedUtf32InEveryUnit) {
  struct Case {
    std::u32string text;
    std::u32string upper;
    u32 narrowest;
  };
  const Case cases[] = {
      {U"", U"", 1},
      {U"Hello", U"HELLO", 1},
      {U"caf\u00E9", U"CAF\u00C9", 1},
      {U"\u03C9mega", U"\u03A9MEGA", 2},
      {U"x\U0001F600y", U"X\U0001F600Y", 4},
  };
  for (const Case& c : cases) {
    std::vector<u8> utf32 = encode(c.upper, 4);
    // The folded hash of a text, in any unit width, is the murmur of its upper-cased UTF-32. The
    // final flag set to true skips folding and hashes the exact UTF-32.
    u32 folded = hashtable::murmur_hash(utf32.data(), u32(utf32.size()));
    for (u32 unit : {1u, 2u, 4u}) {
      // Omega needs two-byte units and the emoji four, so narrower widths are skipped for those
      // cases.
      if (unit < c.narrowest) continue;
      std::vector<u8> lower = encode(c.text, unit);
      std::vector<u8> upper = encode(c.upper, unit);
      u32 n = u32(c.text.size());
      EXPECT_EQ(hashtable::hash_text(lower.data(), unit, n, false), folded) << "unit " << unit;
      EXPECT_EQ(hashtable::hash_text(upper.data(), unit, n, false), folded) << "unit " << unit;
      std::vector<u8> exact = encode(c.text, 4);
      EXPECT_EQ(hashtable::hash_text(lower.data(), unit, n, true),
                hashtable::murmur_hash(exact.data(), u32(exact.size())));
    }
  }
}

TEST_F(HashTable, ValueHashFollowsTheTypeTable) {
  using hashtable::hash_int;
  using hashtable::hash_value;
  using hashtable::murmur_hash;
  auto cell = [](u32 header, u32 w1, u32 w2, u32 w3) {
    Cell c;
    make_cell(&c, header, w1, w2, w3);
    return c;
  };
  struct Case {
    Cell c;
    u32 expected;
  };
  const u32 p[3] = {0x11111111u, 0x22222222u, 0x33333333u};
  std::vector<Case> cases = {
      {cell(T_INTEGER, 9, 42, 9), hash_int(42)},
      {cell(T_CHAR, 0, 'x', 0), hash_int('x')},
      {cell(T_FLOAT, 9, p[1], p[2]), murmur_hash(&p[1], 8)},
      {cell(T_PAIR, 9, p[1], p[2]), murmur_hash(&p[1], 8)},
      {cell(T_POINT2D, p[0], p[1], 9), murmur_hash(&p[0], 8)},
      {cell(T_POINT3D, p[0], p[1], p[2]), murmur_hash(&p[0], 12)},
      {cell(T_DATE, p[0], p[1], p[2]), murmur_hash(&p[0], 12)},
      {cell(T_NONE, 1, 2, 3), 0xFFFFFFFFu},
      {cell(T_UNSET, 1, 2, 3), 0xFFFFFFFEu},
      {cell(T_TUPLE | (3u << 19), p[0], p[1], p[2]), murmur_hash(&p[0], 3)},
      {cell(T_OBJECT, 7, 8, 9), hash_int(7)},
      {cell(T_LOGIC, 1, 0, 0), hash_int(1)},
      {cell(T_NATIVE, 7, 8, 9), hash_int(9)},
      {cell(T_MAP, 7, 8, 9), hash_int(8)},
      {cell(T_BLOCK, p[0], p[1], 9), murmur_hash(&p[0], 8)},
      {cell(T_HASH, p[0], p[1], 5), murmur_hash(&p[0], 8)},
      {cell(T_BITSET, 1, 2, 3), 0},
  };
  // The table fixes which payload words feed each type's hash. Integer and char! use hash_int of
  // the second word. float! and pair! hash the last two words' 8 bytes, and the point and date
  // types hash from the first word. A tuple hashes as many bytes as the length in the header bits
  // from 19 (three here). Several series types hash one word as an int, none and unset hash to
  // fixed constants, and bitset! hashes to 0.
  for (const Case& c : cases) EXPECT_EQ(hash_value(&c.c, false), c.expected) << "type " << u32(c.c.type());

  // money!: only the sign bit of the header counts.
  Cell m1 = cell(T_MONEY | 0x4000u | 0x00100000u, p[0], p[1], p[2]);
  Cell m2 = cell(T_MONEY | 0x4000u, p[0], p[1], p[2]);
  Cell m3 = cell(T_MONEY, p[0], p[1], p[2]);
  EXPECT_EQ(hash_value(&m1, false), hash_value(&m2, false));
  EXPECT_NE(hash_value(&m2, false), hash_value(&m3, false));

  // Words hash their canonical symbol, whatever the word type.
  u32 lower = symbol::make("hash-word");
  u32 upper = symbol::make("HASH-Word");
  Cell w1 = cell(T_WORD, 0, lower, 0);
  Cell w2 = cell(T_SET_WORD, 3, upper, 7);
  // Both word types hash hash_int of the canonical symbol, here that of hash-word, so spellings
  // that differ in case meet in one bucket.
  EXPECT_EQ(hash_value(&w1, false), hash_int(lower));
  EXPECT_EQ(hash_value(&w2, false), hash_int(lower));
  // The symbol's own value for the upper spelling hashes as the lower-case text "hash-word", all 9
  // bytes.
  EXPECT_EQ(hash_value(symbol::get(upper), false),
            hashtable::murmur_hash("hash-word", 9));

  // binary!: the bytes from the index.
  Node bytes = mem::alloc_bytes(8);
  std::memcpy(mem::alloc_tail_bytes(bytes, 5), "abcde", 5);
  Cell bin = cell(T_BINARY, 2, bytes, 0);
  // Hashing starts at the cell's index: from 2, "abcde" hashes as "cde". An index past the tail
  // hashes as the empty input.
  EXPECT_EQ(hash_value(&bin, false), murmur_hash("cde", 3));
  Cell past = cell(T_BINARY, 9, bytes, 0);
  EXPECT_EQ(hash_value(&past, false), murmur_hash("", 0));

  // string!: code points from the index, case-folded unless asked not to.
  Node text = mem::alloc_units(8, 2);
  std::vector<u8> units = encode(U"xxAb\u00E9", 2);
  std::memcpy(mem::alloc_tail_bytes(text, u32(units.size())), units.data(), units.size());
  Cell str = cell(T_STRING, 2, text, 0);
  std::vector<u8> folded = encode(U"AB\u00C9", 1);
  EXPECT_EQ(hash_value(&str, false), hashtable::hash_text(folded.data(), 1, 3, false));
  EXPECT_NE(hash_value(&str, true), hash_value(&str, false));
}

TEST_F(HashTable, AddressKeyedTypes) {
  std::set<u32> keyed = {T_BLOCK, T_PAREN, T_NATIVE, T_ACTION, T_OP,    T_FUNCTION, T_PATH, T_LIT_PATH, T_SET_PATH,
                         T_GET_PATH, T_OBJECT, T_ERROR, T_HASH, T_MAP, T_PORT, T_IMAGE, T_EVENT};
  for (u32 t = 1; t <= u32(kTypeCount); t++) {
    Cell c;
    make_cell(&c, t, 0, 0, 0);
    // Every type id from 1 to kTypeCount is checked, so exactly the listed types are address-keyed
    // and no other.
    EXPECT_EQ(hashtable::address_keyed(&c), keyed.count(t) == 1) << "type " << t;
  }
}

// ---------------------------------------------------------------------------
// hash! (kind 0)

// Expected find_key answer over a block whose live positions are known.
i32 expected_find(Node block, const std::vector<bool>& live, i32 v, i32 start, i32 skip, bool last,
                  bool reverse) {
  // A model of find_key's answer. reverse implies last and looks only before start, counting the
  // distance back from start - 1. last alone looks from start but still measures alignment from
  // start - 1, so with start 0 and skip 2 only positions 1, 3, 5 and so on qualify. Plain search
  // measures from start. Among the aligned matches, last keeps the highest position and the others
  // the lowest.
  if (reverse) last = true;
  i32 best = -1;
  for (u32 p = 0; p < live.size(); p++) {
    if (!live[p] || at(block, p)->int_value() != v) continue;
    i32 ip = i32(p);
    i64 d;
    if (reverse) {
      if (ip >= start) continue;
      d = i64(start) - 1 - ip;
    } else if (last) {
      if (ip < start) continue;
      d = i64(start) - 1 - ip;
    } else {
      if (ip < start) continue;
      d = i64(ip) - start;
    }
    // The distance can be negative, so the remainder is brought back into 0 to skip - 1 before
    // testing alignment.
    if (((d % skip) + skip) % skip != 0) continue;
    if (best < 0 || (last ? ip > best : ip < best)) best = ip;
  }
  return best;
}

TEST_F(HashTable, HashBlockMatchesMultisetModel) {
  std::mt19937 rng(1234);
  Node block = mem::alloc_cells(4);
  Node t = table_over(block, hashtable::kHash);
  std::vector<bool> live;
  std::multiset<i32> values;
  bool nones = false;
  for (int step = 0; step < 20000; step++) {
    u32 op = rng() % 10;
    if (op < 5 || live.empty()) {
      i32 v = i32(rng() % 300);
      Cell* c = append(block, int_cell(v));
      // The cell is appended first, and put_key is given its address in the block. It returns that
      // same cell, whose position is the new tail.
      EXPECT_EQ(hashtable::put_key(t, c), at(block, length(block) - 1));
      live.push_back(true);
      values.insert(v);
    } else if (op < 7) {
      u32 p = rng() % live.size();
      if (!live[p]) continue;
      // As a hash! change does: the old key leaves the index, the new value
      // (none here) enters it, so that a rebuild over the block agrees.
      values.erase(values.find(at(block, p)->int_value()));
      hashtable::delete_key(t, at(block, p));
      set_none(at(block, p));
      hashtable::put_key(t, at(block, p));
      live[p] = false;
      nones = true;
    } else {
      i32 v = i32(rng() % 300);
      // start may equal the block length, and then forward searches must find nothing.
      i32 start = i32(rng() % (live.size() + 1));
      i32 skip = i32(1 + rng() % 3);
      bool last = rng() % 3 == 0, reverse = rng() % 4 == 0;
      Cell key = int_cell(v);
      Cell* got = hashtable::find_key(t, &key, start, skip, actions::kEqual, last, reverse);
      ASSERT_EQ(pos(t, got), expected_find(block, live, v, start, skip, last, reverse))
          << "step " << step << " v " << v << " start " << start << " skip " << skip << " last " << last
          << " reverse " << reverse << " got value " << (got ? got->int_value() : -1)
          << " live " << (got ? int(live[pos(t, got)]) : -1);
    }
  }
  std::set<i32> distinct(values.begin(), values.end());
  // size counts chains, not cells: one for each distinct value still present, plus one for the
  // none chain once any position was cleared.
  EXPECT_EQ(hashtable::record(t)->size, i32(distinct.size()) + (nones ? 1 : 0));
  EXPECT_GT(hashtable::record(t)->buckets, 8);
  // Deleting every position empties the table.
  for (u32 p = 0; p < live.size(); p++) hashtable::delete_key(t, at(block, p));
  EXPECT_EQ(hashtable::record(t)->size, 0);
  Cell key = int_cell(1);
  EXPECT_EQ(hashtable::find_key(t, &key, 0, 1, actions::kEqual, false, false), nullptr);
}

TEST_F(HashTable, HashBlockChainsEqualValuesOfOneTypeOnly) {
  Node block = mem::alloc_cells(4);
  append(block, int_cell(1));
  Cell f;
  set_float(&f, 1.0);
  append(block, f);
  append(block, int_cell(1));
  Node t = table_over(block, hashtable::kHash);
  // Chains hold values of one type only. The integers 1 share a chain, but 1.0 gets a bucket of
  // its own, and a kEqual search for 1 never returns position 1.
  EXPECT_EQ(hashtable::record(t)->size, 2);  // one chain for the integers, one bucket for the float
  Cell one = int_cell(1);
  EXPECT_EQ(pos(t, hashtable::find_key(t, &one, 0, 1, actions::kEqual, false, false)), 0);
  EXPECT_EQ(pos(t, hashtable::find_key(t, &one, 1, 1, actions::kEqual, false, false)), 2);
  EXPECT_EQ(pos(t, hashtable::find_key(t, &one, 0, 1, actions::kEqual, true, false)), 2);
  EXPECT_EQ(pos(t, hashtable::find_key(t, &f, 0, 1, actions::kStrictEqual, false, false)), 1);
  // Deleting one position of a chain leaves the rest findable, and size drops only when the
  // chain's last position goes.
  hashtable::delete_key(t, at(block, 0));
  EXPECT_EQ(pos(t, hashtable::find_key(t, &one, 0, 1, actions::kEqual, false, false)), 2);
  EXPECT_EQ(hashtable::record(t)->size, 2);
  hashtable::delete_key(t, at(block, 2));
  EXPECT_EQ(hashtable::find_key(t, &one, 0, 1, actions::kEqual, false, false), nullptr);
  EXPECT_EQ(hashtable::record(t)->size, 1);
  hashtable::delete_key(t, at(block, 2));  // again: nothing left to remove
  EXPECT_EQ(hashtable::record(t)->size, 1);
}

// All positions of v found by walking find_key forward.
std::vector<i32> found_positions(Node t, i32 v) {
  std::vector<i32> out;
  Cell key = int_cell(v);
  i32 start = 0;
  // Each later search restarts one past the last hit, so the walk lists every match in order.
  while (Cell* c = hashtable::find_key(t, &key, start, 1, actions::kEqual, false, false)) {
    out.push_back(pos(t, c));
    start = out.back() + 1;
  }
  return out;
}

void expect_indexes_block(Node t, Node block, i32 values, const char* what) {
  std::set<i32> distinct;
  for (i32 v = 0; v < values; v++) {
    std::vector<i32> expected;
    for (u32 p = 0; p < length(block); p++) {
      if (at(block, p)->int_value() == v) expected.push_back(i32(p));
    }
    if (!expected.empty()) distinct.insert(v);
    // Every value's positions must equal a plain scan of the block, and size must equal the number
    // of distinct values present, so stale or missing positions both fail.
    ASSERT_EQ(found_positions(t, v), expected) << what << ", value " << v;
  }
  EXPECT_EQ(hashtable::record(t)->size, i32(distinct.size())) << what;
}

TEST_F(HashTable, HashBlockEditsRenumberPositions) {
  std::mt19937 rng(99);
  const i32 kValues = 15;
  Node block = mem::alloc_cells(8);
  for (int i = 0; i < 60; i++) append(block, int_cell(i32(rng() % kValues)));
  Node t = table_over(block, hashtable::kHash);
  expect_indexes_block(t, block, kValues, "initial");
  for (int step = 0; step < 300; step++) {
    u32 len = length(block);
    u32 op = rng() % 3;
    if (op == 0 || len < 10) {
      // insert k cells at p
      u32 p = rng() % (len + 1), k = 1 + rng() % 4;
      for (u32 i = 0; i < k; i++) mem::alloc_tail_cell(block);
      Cell* base = at(block, 0);
      // Cells from p up are moved k places toward the tail before the new values are written.
      // shift_indexes then renumbers the len - p old positions by +k, so the new cells are not yet
      // indexed.
      std::memmove(base + p + k, base + p, (len - p) * sizeof(Cell));
      for (u32 i = 0; i < k; i++) base[p + i] = int_cell(i32(rng() % kValues));
      hashtable::shift_indexes(t, i32(k), p, len - p, true);
      // A put that rebuilds the table has indexed the rest too.
      for (u32 i = 0; i < k; i++) {
        int status = 0;
        // Status 2 reports that the put rebuilt the table from the block, which already covered
        // the remaining new cells. Putting them again would index them twice.
        hashtable::put_key_status(t, at(block, p + i), &status);
        if (status == 2) break;
      }
    } else if (op == 1) {
      // remove k cells at p
      u32 p = rng() % len, k = std::min<u32>(1 + rng() % 4, len - p);
      // The table is told before the cells move: the len - p - k positions after the gap shift by
      // -k to close it. The removed positions must vanish from the index too, since no other call
      // reports them.
      hashtable::shift_indexes(t, -i32(k), p + k, len - p - k, true);
      Cell* base = at(block, 0);
      std::memmove(base + p, base + p + k, (len - p - k) * sizeof(Cell));
      // The series is shortened directly by moving its tail back k cells.
      mem::series_of(block)->tail -= k * sizeof(Cell);
    } else {
      // move count cells from start to target
      u32 count = 1 + rng() % 5;
      if (count >= len) continue;
      u32 start = rng() % (len - count + 1);
      u32 target = rng() % len;
      if (target >= start && target < start + count) continue;
      // In move_indexes(t, target, start, count), when start < target the moved cells end at
      // target: with start 2, count 3 and target 7, cells 2 to 4 land at 5 to 7. Otherwise they
      // start at target. The rotations mirror this.
      hashtable::move_indexes(t, target, start, count);
      Cell* base = at(block, 0);
      if (start < target) {
        std::rotate(base + start, base + start + count, base + target + 1);
      } else {
        std::rotate(base + target, base + start, base + start + count);
      }
    }
    expect_indexes_block(t, block, kValues, ("step " + std::to_string(step)).c_str());
    // Stops at the first fatal mismatch, so one bad step does not flood the output.
    if (HasFatalFailure()) return;
  }
}

TEST_F(HashTable, HashBlockRemoveRangeRehashAndCopy) {
  Node block = mem::alloc_cells(8);
  for (i32 i = 0; i < 40; i++) append(block, int_cell(i % 7));
  Node t = table_over(block, hashtable::kHash);
  expect_indexes_block(t, block, 7, "built");

  // A copy over a copied block shares nothing with the original.
  Node block2 = mem::copy_series(mem::series_of(block));
  Node t2 = hashtable::copy(t, block2);
  // remove_range only drops indexes and leaves the copied block as it is. Position 3 disappears
  // from t2, while 10, 17 and the rest keep their numbers, and the original table is untouched.
  hashtable::remove_range(t2, 0, 10);
  expect_indexes_block(t, block, 7, "original after copy edit");
  EXPECT_EQ(found_positions(t2, 3), (std::vector<i32>{10, 17, 24, 31, 38}));

  // rehash gives the same answers as incremental indexing.
  hashtable::rehash(t, length(block));
  expect_indexes_block(t, block, 7, "rehashed");

  // A range past the tail is clipped, and one covering the whole block resets size and occupied to
  // zero.
  hashtable::remove_range(t, 5, 1000);  // clipped to the tail
  EXPECT_EQ(found_positions(t, 3), (std::vector<i32>{3}));
  hashtable::remove_range(t, 0, length(block));  // everything: the table resets
  EXPECT_EQ(hashtable::record(t)->size, 0);
  EXPECT_EQ(hashtable::record(t)->occupied, 0);
  EXPECT_TRUE(found_positions(t, 0).empty());

  // clear empties the table's block too, and the table then indexes fresh appends from position 0.
  hashtable::clear(t2);
  EXPECT_EQ(length(block2), 0u);
  EXPECT_EQ(hashtable::record(t2)->size, 0);
  Cell* c = append(block2, int_cell(3));
  hashtable::put_key(t2, c);
  EXPECT_EQ(found_positions(t2, 3), (std::vector<i32>{0}));
}

// ---------------------------------------------------------------------------
// map! (kind 1)

Cell* map_find(Node t, i32 k) {
  Cell key = int_cell(k);
  // Map lookups use strict equality, so 1 and 1.0 are separate keys.
  return hashtable::find_key(t, &key, 0, 1, actions::kStrictEqual, false, false);
}

TEST_F(HashTable, MapMatchesUnorderedMapModel) {
  std::mt19937 rng(7);
  Node block = mem::alloc_cells(4);
  Node t = table_over(block, hashtable::kMap);
  std::unordered_map<i32, i32> model;
  for (int step = 0; step < 20000; step++) {
    i32 k = i32(rng() % 1500);
    u32 op = rng() % 10;
    Cell* found = map_find(t, k);
    // Writes follow the map datatype: overwrite the value of a found key, else append a key/value
    // pair and put its key cell.
    if (op < 5) {
      i32 v = i32(rng());
      if (found) {
        // As the map datatype does: a void value comes back to life.
        if (found[1].header == 0) hashtable::record(t)->size++;
        set_integer(found + 1, v);
      } else {
        append(block, int_cell(k));
        append(block, int_cell(v));
        hashtable::put_key(t, at(block, length(block) - 2));
      }
      model[k] = v;
    } else if (op < 7) {
      // A delete leaves the pair in place with a void value, so presence below means found with a
      // nonzero value header.
      if (found) hashtable::delete_key(t, found);
      model.erase(k);
    } else {
      auto it = model.find(k);
      bool present = found && found[1].header != 0;
      ASSERT_EQ(present, it != model.end()) << "step " << step << " key " << k;
      if (present) {
        ASSERT_EQ(found[1].int_value(), it->second);
      }
    }
  }
  EXPECT_EQ(hashtable::record(t)->size, i32(model.size()));
  EXPECT_GT(hashtable::record(t)->buckets, 1024);
  for (auto [k, v] : model) {
    Cell* found = map_find(t, k);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found[1].int_value(), v);
  }
}

// The one-probe path of the map datatype: map_probe answers what find_key
// answers, and a key placed where it said is found by both, through growth.
TEST_F(HashTable, MapProbeAndPlaceMatchFindKey) {
  std::mt19937 rng(11);
  Node block = mem::alloc_cells(4);
  Node t = table_over(block, hashtable::kMap);
  const u32 words[] = {symbol::make("probe-a"), symbol::make("probe-b"), symbol::make("PROBE-A")};
  // Integers, floats of the same numbers (another key) and words.
  auto key_of = [&](u32 n) {
    Cell k;
    if (n % 3 == 0) {
      set_integer(&k, i32(n / 3) - 200);
    } else if (n % 3 == 1) {
      make_cell(&k, T_FLOAT, 0, 0, 0);
      k.set_float(double(i32(n / 3) - 200));
    } else {
      make_cell(&k, T_WORD, 0, words[(n / 3) % 3], 0);
    }
    return k;
  };
  std::map<u32, i32> placed;  // key number -> block position
  for (int step = 0; step < 6000; step++) {
    const u32 n = rng() % 1800;
    Cell key = key_of(n);
    for (i32 op : {actions::kEqual, actions::kStrictEqual}) {
      const hashtable::MapSlot slot = hashtable::map_probe(t, &key, op);
      const i32 expected = pos(t, hashtable::find_key(t, &key, 0, 1, op, false, false));
      // map_probe must give the same position as find_key for both equality kinds, whether or not
      // the key is present.
      ASSERT_EQ(slot.position, expected) << "step " << step << " key " << n;
    }
    const hashtable::MapSlot slot = hashtable::map_probe(t, &key, actions::kStrictEqual);
    if (slot.position >= 0) continue;
    // Word keys are stored as set-words. The table still finds them from the plain word key, as
    // the final check shows.
    if (key.is(T_WORD)) set_type(&key, T_SET_WORD);
    const u32 at_pos = length(block);
    append(block, key);
    append(block, int_cell(step));
    hashtable::map_place(t, slot, at_pos);
    placed[n] = i32(at_pos);
  }
  // Word keys differ only in case once: the strict probe keeps both spellings.
  EXPECT_EQ(hashtable::record(t)->size, i32(length(block) / 2));
  EXPECT_GT(hashtable::record(t)->buckets, 1024);
  for (auto [n, p] : placed) {
    Cell key = key_of(n);
    EXPECT_EQ(hashtable::map_probe(t, &key, actions::kStrictEqual).position, p) << "key " << n;
  }
}

TEST_F(HashTable, MapDeleteLeavesVoidPairAndLiveBucket) {
  Node block = mem::alloc_cells(8);
  for (i32 k : {1, 2, 3}) {
    append(block, int_cell(k));
    append(block, int_cell(k * 10));
  }
  Node t = table_over(block, hashtable::kMap);
  ASSERT_EQ(hashtable::record(t)->size, 3);
  i32 occupied = hashtable::record(t)->occupied;
  // Deleting a map key lowers size but keeps its bucket occupied and its two cells in the block.
  Cell* two = map_find(t, 2);
  hashtable::delete_key(t, two);
  EXPECT_EQ(hashtable::record(t)->size, 2);
  EXPECT_EQ(hashtable::record(t)->occupied, occupied);
  EXPECT_EQ(length(block), 6u);
  two = map_find(t, 2);
  ASSERT_NE(two, nullptr);  // the key still answers, with a void value
  EXPECT_EQ(two[1].header, 0u);
  hashtable::delete_key(t, two);  // removing it again changes nothing
  EXPECT_EQ(hashtable::record(t)->size, 2);
}

// Counts how often indexing calls the map_key service hook.
i32 g_key_hook_calls = 0;
void count_key(Cell*) { g_key_hook_calls++; }

TEST_F(HashTable, MapIndexingDropsRepeatedKeys) {
  Node block = mem::alloc_cells(8);
  for (auto [k, v] : std::vector<std::pair<i32, i32>>{{1, 10}, {2, 20}, {1, 30}, {3, 40}, {2, 50}}) {
    append(block, int_cell(k));
    append(block, int_cell(v));
  }
  g_key_hook_calls = 0;
  // The hook is swapped in only while the table is built, and restored at once, so other tests see
  // the hook they started with.
  auto saved = g_services.map_key;
  g_services.map_key = &count_key;
  Node t = table_over(block, hashtable::kMap);
  g_services.map_key = saved;
  // Repeated keys are dropped while indexing: the later value moves into the first pair of that
  // key, and the block shrinks from ten cells to six. The hook runs once for each key that is
  // kept.
  EXPECT_EQ(g_key_hook_calls, 3);
  ASSERT_EQ(length(block), 6u);
  const i32 expected[] = {1, 30, 2, 50, 3, 40};
  for (u32 i = 0; i < 6; i++) EXPECT_EQ(at(block, i)->int_value(), expected[i]) << i;
  EXPECT_EQ(hashtable::record(t)->size, 3);
}

TEST_F(HashTable, MapWordKeysAreSetWordsAndFindNextVisitsCaseVariants) {
  u32 lower = symbol::make("map-key");
  u32 upper = symbol::make("MAP-KEY");
  u32 other = symbol::make("other-key");
  Node block = mem::alloc_cells(8);
  Cell k;
  make_cell(&k, T_SET_WORD, 0, lower, 0);
  append(block, k);
  append(block, int_cell(1));
  make_cell(&k, T_SET_WORD, 0, upper, 0);
  append(block, k);
  append(block, int_cell(2));
  make_cell(&k, T_SET_WORD, 0, other, 0);
  append(block, k);
  append(block, int_cell(3));
  Node t = table_over(block, hashtable::kMap);
  EXPECT_EQ(hashtable::record(t)->size, 3);  // strict equality keeps both spellings

  for (u32 type : {T_WORD, T_LIT_WORD, T_GET_WORD, T_SET_WORD}) {
    Cell key;
    make_cell(&key, type, 0, upper, 0);
    // A key of any word type finds the set-word stored under the same spelling, and the caller's
    // key keeps its type.
    Cell* found = hashtable::find_key(t, &key, 0, 1, actions::kStrictEqual, false, false);
    ASSERT_NE(found, nullptr) << "type " << type;
    EXPECT_EQ(found[1].int_value(), 2);
    EXPECT_EQ(key.type(), type);  // the caller's key is left alone
  }

  Cell key;
  make_cell(&key, T_SET_WORD, 0, symbol::make("Map-Key"), 0);
  std::set<i32> seen;
  i32 bucket = -1, first = 0, step = 0;
  while (Cell* c = hashtable::find_next(t, &key, &bucket, &first, &step)) seen.insert(c[1].int_value());
  EXPECT_EQ(seen, (std::set<i32>{1, 2}));
  EXPECT_EQ(hashtable::find_next(t, &key, &bucket, &first, &step), nullptr);
}

// ---------------------------------------------------------------------------
// Symbol and word tables (kind 2)

TEST_F(HashTable, SymbolTableGrowsSixteenfold) {
  Node block = mem::alloc_cells(4);
  Cell src = block_of(block);
  Node t = hashtable::init(4, &src, hashtable::kSymbols, 1);
  ASSERT_EQ(hashtable::record(t)->buckets, 8);
  std::vector<std::string> names;
  for (char c = '0'; c < '7'; c++) names.push_back(std::string("n") + c);
  for (u32 i = 0; i < names.size(); i++) {
    auto* text = reinterpret_cast<const u8*>(names[i].data());
    // Symbols are numbered from 1 in order of interning.
    EXPECT_EQ(hashtable::intern_symbol(t, text, u32(names[i].size()), false), i + 1);
  }
  EXPECT_EQ(hashtable::record(t)->buckets, 256);  // 16 x 9, rounded up
  for (u32 i = 0; i < names.size(); i++) {
    auto* text = reinterpret_cast<const u8*>(names[i].data());
    // Interning a known name returns its number without appending it again, so the block holds
    // exactly seven names.
    EXPECT_EQ(hashtable::intern_symbol(t, text, u32(names[i].size()), false), i + 1);
  }
  EXPECT_EQ(length(block), 7u);
}

TEST_F(HashTable, WordTableMatchesModel) {
  // Hashed from the start, and a few words' table that takes buckets as it grows.
  for (bool few : {false, true}) {
    SCOPED_TRACE(few ? "few words first" : "hashed");
    const Node kContext = 0x4321;
    // init_words(2) starts without buckets, while init with kSymbols hashes from the start. Both
    // must answer alike.
    Node t = few ? hashtable::init_words(2) : hashtable::init(4, nullptr, hashtable::kSymbols, 1);
    std::unordered_map<u32, i32> exact;    // symbol -> index
    std::map<u32, std::set<i32>> family;  // canonical -> indexes
    std::mt19937 rng(5);
    std::vector<u32> symbols;
    for (int i = 0; i < 400; i++) {
      // Names from 250 on differ only in the case of their first letter, so they are case variants
      // of earlier names and share a canonical symbol.
      std::string name = "wt-" + std::to_string(i % 250);
      if (i >= 250) name[0] = 'W';
      symbols.push_back(symbol::make(name.c_str()));
    }
    for (int step = 0; step < 3000; step++) {
      u32 s = symbols[rng() % symbols.size()];
      bool add = rng() % 2 == 0;
      i32 out = -7;
      // A nonzero context adds a missing word: the call returns -1 and writes the new index to
      // out. For a known word it returns the index and writes it to out as well.
      i32 r = hashtable::find_word_index(t, s, false, add ? kContext : 0, &out);
      auto it = exact.find(s);
      if (it != exact.end()) {
        ASSERT_EQ(r, it->second);
        if (add) {
          ASSERT_EQ(out, it->second);
        }
      } else if (add) {
        ASSERT_EQ(r, -1);
        i32 index = i32(exact.size());
        ASSERT_EQ(out, index);
        Node words = Node(hashtable::record(t)->block);
        // A new entry is a word cell: context in the first word, symbol in the second and its own
        // index in the third.
        const Cell* w = at(words, u32(index));
        EXPECT_TRUE(w->is(T_WORD));
        EXPECT_EQ(w->w1, kContext);
        EXPECT_EQ(w->w2, s);
        EXPECT_EQ(w->w3, u32(index));
        exact[s] = index;
        family[symbol::resolve(s)].insert(index);
      } else {
        ASSERT_EQ(r, -1);
      }
      // By alias: any word of the case family answers.
      i32 a = hashtable::find_word_index(t, s, true, 0, nullptr);
      auto fam = family.find(symbol::resolve(s));
      if (fam == family.end()) {
        ASSERT_EQ(a, -1);
      } else {
        ASSERT_EQ(fam->second.count(a), 1u);
      }
    }
    EXPECT_EQ(hashtable::record(t)->size, i32(exact.size()));
    EXPECT_GT(hashtable::record(t)->buckets, 8);
  }
}

TEST_F(HashTable, WordTableOfAFewWordsIsScannedUntilItGrows) {
  const Node kContext = 0x999;
  Node t = hashtable::init_words(1);
  std::vector<u32> syms;
  for (u32 i = 0; i <= hashtable::kFewWords; i++) syms.push_back(symbol::make(("few-" + std::to_string(i)).c_str()));
  const u32 upper = symbol::make("FEW-3");
  auto all_found = [&](Node table, u32 count) {
    for (u32 i = 0; i < count; i++) {
      EXPECT_EQ(hashtable::find_word_index(table, syms[i], false, 0, nullptr), i32(i));
      EXPECT_EQ(hashtable::find_word_index(table, syms[i], true, 0, nullptr), i32(i));
    }
    // A case variant: found by alias only.
    EXPECT_EQ(hashtable::find_word_index(table, upper, false, 0, nullptr), -1);
    EXPECT_EQ(hashtable::find_word_index(table, upper, true, 0, nullptr), 3);
  };
  for (u32 i = 0; i < hashtable::kFewWords; i++) {
    i32 out = -7;
    EXPECT_EQ(hashtable::find_word_index(t, syms[i], false, kContext, &out), -1);
    EXPECT_EQ(out, i32(i));
    EXPECT_EQ(hashtable::find_word_index(t, syms[i], true, kContext, &out), i32(i));
  }
  i32 out = -7;
  // With aliasing on, adding FEW-3 finds few-3 at index 3 and adds nothing, so out reports 3.
  EXPECT_EQ(hashtable::find_word_index(t, upper, true, kContext, &out), 3);  // no second spelling added
  EXPECT_EQ(out, 3);
  // Zero buckets: up to kFewWords words, the table is searched by scanning its word list.
  EXPECT_EQ(hashtable::record(t)->buckets, 0);
  all_found(t, hashtable::kFewWords);

  // A copy is scanned too, over its own word list.
  Cell context;
  make_cell(&context, T_CONTEXT, t, 0, 0);
  // Building a word table from a context cell copies that context's table over its own word list.
  Node c = hashtable::init(hashtable::kFewWords, &context, hashtable::kSymbols, 2);
  EXPECT_EQ(hashtable::record(c)->buckets, 0);
  EXPECT_NE(hashtable::record(c)->block, hashtable::record(t)->block);
  all_found(c, hashtable::kFewWords);

  // One word more: buckets, every word where it was; the copy stays as it was.
  EXPECT_EQ(hashtable::find_word_index(t, syms.back(), false, kContext, &out), -1);
  EXPECT_EQ(out, i32(hashtable::kFewWords));
  EXPECT_GT(hashtable::record(t)->buckets, 8);
  EXPECT_EQ(hashtable::record(t)->size, i32(hashtable::kFewWords + 1));
  all_found(t, hashtable::kFewWords + 1);
  EXPECT_EQ(hashtable::find_word_index(c, syms.back(), false, 0, nullptr), -1);
  EXPECT_EQ(length(Node(hashtable::record(c)->block)), hashtable::kFewWords);
}

TEST_F(HashTable, WordTableCopyFromContextSharesNoSeries) {
  const Node kContext = 0x777;
  Node t = hashtable::init(4, nullptr, hashtable::kSymbols, 1);
  std::vector<u32> syms;
  for (const char* name : {"copy-a", "copy-b", "copy-c"}) {
    syms.push_back(symbol::make(name));
    hashtable::find_word_index(t, syms.back(), false, kContext, nullptr);
  }
  Cell context;
  make_cell(&context, T_CONTEXT, t, 0, 0);
  Node c = hashtable::init(3, &context, hashtable::kSymbols, 2);
  const hashtable::Table* a = hashtable::record(t);
  const hashtable::Table* b = hashtable::record(c);
  // The copy owns new series for its word list, keys and flags, so additions to it cannot reach
  // the original.
  EXPECT_NE(a->block, b->block);
  EXPECT_NE(a->keys, b->keys);
  EXPECT_NE(a->flags, b->flags);
  EXPECT_EQ(b->size, 3);
  for (u32 i = 0; i < syms.size(); i++) EXPECT_EQ(hashtable::find_word_index(c, syms[i], false, 0, nullptr), i32(i));
  // Adding to the copy leaves the original alone.
  u32 extra = symbol::make("copy-d");
  EXPECT_EQ(hashtable::find_word_index(c, extra, false, kContext, nullptr), -1);
  EXPECT_EQ(hashtable::find_word_index(c, extra, false, 0, nullptr), 3);
  EXPECT_EQ(hashtable::find_word_index(t, extra, false, 0, nullptr), -1);
  EXPECT_EQ(length(Node(hashtable::record(t)->block)), 3u);
}

// ---------------------------------------------------------------------------
// Node-keyed tables (kinds 3 and 4)

TEST_F(HashTable, NodeKeyedMatchesModel) {
  std::mt19937 rng(11);
  Node t = hashtable::init(4, nullptr, hashtable::kNodeKeyed, 1);
  std::unordered_map<u32, i32> model;
  for (int step = 0; step < 20000; step++) {
    u32 key = 1 + rng() % 700;
    u32 op = rng() % 10;
    if (op < 5) {
      i32 v = i32(rng());
      // put_int returns the first value cell. The key cell before it holds the key in its first
      // word, and both start as unset.
      Cell* c = hashtable::put_int(t, key);
      EXPECT_TRUE(c->is(T_UNSET));
      EXPECT_TRUE(c[-1].is(T_UNSET));
      EXPECT_EQ(c[-1].w1, key);
      set_integer(c, v);
      model[key] = v;
    } else if (op < 7) {
      Cell* c = hashtable::delete_int(t, key);
      ASSERT_EQ(c != nullptr, model.count(key) == 1);
      if (c) {
        // Deleting clears the key cell's header and returns the value cell. Deleting an absent key
        // returns null.
        EXPECT_EQ(c[-1].header, 0u);
      }
      model.erase(key);
    } else {
      Cell* c = hashtable::get_int(t, key);
      auto it = model.find(key);
      ASSERT_EQ(c != nullptr, it != model.end()) << "step " << step;
      if (c) {
        ASSERT_EQ(c->int_value(), it->second);
      }
    }
  }
  EXPECT_EQ(hashtable::record(t)->size, i32(model.size()));
  EXPECT_GT(hashtable::record(t)->buckets, 8);
}

TEST_F(HashTable, NodeKeyedEntriesAreReusedAndCompacted) {
  Node t = hashtable::init(4, nullptr, hashtable::kNodeKeyed, 2);
  const hashtable::Table* r = hashtable::record(t);
  // The table is built with two value cells, so each entry has a key cell and two values, 48
  // bytes.
  u32 mask = u32(r->buckets) - 1;
  Cell* a = hashtable::put_int(t, 100);
  set_integer(a, 5);
  set_integer(a + 1, 6);
  // Putting a key again gives the same entry, headers reset, payload kept.
  Cell* again = hashtable::put_int(t, 100);
  EXPECT_EQ(again, a);
  EXPECT_TRUE(again[0].is(T_UNSET));
  EXPECT_TRUE(again[1].is(T_UNSET));
  EXPECT_EQ(again[0].w2, 5u);
  // A key starting its walk at the deleted key's bucket takes over its storage.
  u32 other = 1001;
  while ((hashtable::hash_int(other) & mask) != (hashtable::hash_int(100) & mask)) other++;
  u32 used = mem::series_of(Node(hashtable::record(t)->block))->bytes_used();
  hashtable::delete_int(t, 100);
  EXPECT_EQ(hashtable::get_int(t, 100), nullptr);
  Cell* b = hashtable::put_int(t, other);
  // That key reuses the deleted entry's storage, so the entry block does not grow. The old payload
  // comes along, as the final w2 check shows.
  EXPECT_EQ(b, a);
  EXPECT_EQ(mem::series_of(Node(hashtable::record(t)->block))->bytes_used(), used);
  EXPECT_EQ(hashtable::delete_int(t, 100), nullptr);  // absent: nothing

  // Growth rebuilds into a compacted block: deleted entries do not survive.
  for (u32 k = 1; k <= 40; k++) set_integer(hashtable::put_int(t, k), i32(k));
  for (u32 k = 1; k <= 40; k += 2) hashtable::delete_int(t, k);
  bool rebuilt = false;
  for (u32 k = 41; k <= 200; k++) {
    i32 buckets = hashtable::record(t)->buckets;
    set_integer(hashtable::put_int(t, k), i32(k));
    r = hashtable::record(t);
    if (!rebuilt && r->buckets != buckets) {
      rebuilt = true;
      // At the first growth, the block is rebuilt from live entries only: size times 48 bytes.
      EXPECT_EQ(mem::series_of(Node(r->block))->bytes_used(), u32(r->size) * 48u) << "key " << k;
    }
  }
  EXPECT_TRUE(rebuilt);
  for (u32 k = 1; k <= 200; k++) {
    Cell* c = hashtable::get_int(t, k);
    bool present = k > 40 || k % 2 == 0;
    ASSERT_EQ(c != nullptr, present) << k;
    if (c) {
      EXPECT_EQ(c->int_value(), i32(k));
    }
  }
  EXPECT_EQ(hashtable::get_int(t, other)->w2, 5u);
}

TEST_F(HashTable, NodeKeyedTableReplacesKeysAfterNodesMove) {
  Node t = hashtable::init(16, nullptr, hashtable::kNodeKeyed, 1);
  for (u32 k = 1; k <= 12; k++) set_integer(hashtable::put_int(t, k * 7), i32(k));
  hashtable::delete_int(t, 14);
  u32 used = mem::series_of(Node(hashtable::record(t)->block))->bytes_used();
  // Scramble the buckets the way stale hashes would look, then let the table notice.
  hashtable::fill(Node(hashtable::record(t)->flags), 0xAA);
  hashtable::g_node_moves++;
  ASSERT_NE(hashtable::get_int(t, 7), nullptr);
  // After re-placing, the stamp reads g_node_moves + 1, size stays 11 (twelve keys less 14), and
  // no entry moves within the block.
  EXPECT_EQ(hashtable::record(t)->stamp, i32(hashtable::g_node_moves + 1));
  EXPECT_EQ(hashtable::record(t)->size, 11);
  EXPECT_EQ(mem::series_of(Node(hashtable::record(t)->block))->bytes_used(), used);  // entries stay put
  for (u32 k = 1; k <= 12; k++) {
    Cell* c = hashtable::get_int(t, k * 7);
    ASSERT_EQ(c != nullptr, k != 2) << k;
    if (c) {
      EXPECT_EQ(c->int_value(), i32(k));
    }
  }
}

TEST_F(HashTable, SweepDropsEntriesOfUnmarkedSeries) {
  for (int kind : {hashtable::kNodeKeyed, hashtable::kOwnership}) {
    Node t = hashtable::init(8, nullptr, kind, 3);
    std::vector<Node> nodes;
    for (int i = 0; i < 6; i++) nodes.push_back(mem::alloc_bytes(16));
    Node owner_alive = mem::alloc_bytes(16), owner_dead = mem::alloc_bytes(16);
    mem::series_of(owner_alive)->flags |= mem::kMark;
    for (int i = 0; i < 6; i++) {
      if (i % 2 == 0) mem::series_of(nodes[i])->flags |= mem::kMark;
      Cell* v = hashtable::put_int(t, nodes[i]);
      // The second value cell's first word names an owner. Only the kOwnership kind checks it, so
      // entry 4, whose key is marked but whose owner is not, survives only in kNodeKeyed.
      v[1].w1 = i == 4 ? owner_dead : owner_alive;
    }
    hashtable::g_collecting = true;
    // With g_collecting set, sweep drops each entry whose key series lacks kMark. Marks are
    // cleared afterwards, so later tests see unmarked series.
    hashtable::sweep(t);
    hashtable::g_collecting = false;
    for (int i = 0; i < 6; i++) {
      bool kept = i % 2 == 0 && !(kind == hashtable::kOwnership && i == 4);
      EXPECT_EQ(hashtable::get_int(t, nodes[i]) != nullptr, kept) << "kind " << kind << " entry " << i;
      mem::series_of(nodes[i])->flags &= ~mem::kMark;
    }
    mem::series_of(owner_alive)->flags &= ~mem::kMark;
    EXPECT_EQ(hashtable::record(t)->size, kind == hashtable::kOwnership ? 2 : 3);
  }
}

TEST_F(HashTable, MarkVisitsEverySeriesOfTheTable) {
  static std::set<Node> marked, deep;
  marked.clear();
  deep.clear();
  // The first callback records shallow marks and the second deep ones. A hash! table marks its own
  // series and each chain series, and deep-marks the block it indexes.
  hashtable::MarkFns fns{[](Node n) { marked.insert(n); }, [](Node n) { deep.insert(n); }, nullptr};

  Node block = mem::alloc_cells(4);
  for (i32 v : {1, 1, 2}) append(block, int_cell(v));
  Node t = table_over(block, hashtable::kHash);
  hashtable::mark(t, fns);
  const hashtable::Table* r = hashtable::record(t);
  // The first chain node is read from the head of the chains series.
  Node chain = *reinterpret_cast<u32*>(mem::series_of(Node(r->chains))->head_ptr());
  EXPECT_EQ(marked, (std::set<Node>{t, Node(r->indexes), Node(r->chains), chain, Node(r->flags), Node(r->keys)}));
  EXPECT_EQ(deep, (std::set<Node>{block}));

  marked.clear();
  deep.clear();
  Node keyed = hashtable::init(4, nullptr, hashtable::kNodeKeyed, 1);
  Node cells_key = mem::alloc_cells(2), bytes_key = mem::alloc_bytes(4);
  hashtable::put_int(keyed, cells_key);
  hashtable::put_int(keyed, bytes_key);
  hashtable::mark(keyed, fns);
  r = hashtable::record(keyed);
  // In a node-keyed table, a cell-series key is deep-marked while a byte-series key is only
  // marked. The entry block is deep-marked for its value cells.
  EXPECT_EQ(marked, (std::set<Node>{keyed, Node(r->flags), Node(r->keys), bytes_key}));
  EXPECT_EQ(deep, (std::set<Node>{cells_key, Node(r->block)}));
}

TEST_F(HashTable, DumpListsDeletedThenAliveBuckets) {
  Node t = hashtable::init(4, nullptr, hashtable::kNodeKeyed, 1);
  hashtable::put_int(t, 0x1234);
  hashtable::put_int(t, 0xABCDEF01u);
  hashtable::delete_int(t, 0xABCDEF01u);
  // Deleted buckets are listed before live ones, with the key in eight hex digits. The expected
  // text fixes the exact format.
  EXPECT_EQ(hashtable::dump_text(t), "\n== Deleted keys ==\n ABCDEF01 2\n== Alive keys ==\n 00001234 2\n");

  Node block = mem::alloc_cells(4);
  append(block, int_cell(5));
  Cell f;
  set_float(&f, 2.5);
  append(block, f);
  Node m = table_over(block, hashtable::kMap);
  EXPECT_EQ(hashtable::dump_text(m), "\n== Deleted keys ==\n== Alive keys ==\n11 12\n");
}

// ---------------------------------------------------------------------------
// int-map

// ---------------------------------------------------------------------------
// Value sets

// A value set started small grows and answers as a model of what it holds:
// integers by value, words by spelling under strict equality and by name
// otherwise; entries of one hash (all colliding) are told apart by value.
TEST_F(HashTable, ValueSetMatchesModel) {
  std::mt19937 rng(21);
  const u32 words[] = {symbol::make("set-a"), symbol::make("SET-A"), symbol::make("set-b")};
  auto key_of = [&](u32 n) {
    Cell k;
    if (n % 4) set_integer(&k, i32(n / 4) - 50);
    else make_cell(&k, T_WORD, 0, words[(n / 4) % 3], 0);
    return k;
  };
  for (bool colliding : {false, true}) {
    Node block = mem::alloc_cells(4);
    hashtable::ValueSet set(block, 1);
    // In the colliding pass, every value hashes to 7, so the set must tell entries apart by
    // comparing values, not hashes.
    const auto hash_of = [&](const Cell& c) { return colliding ? 7u : hashtable::hash_value(&c, false); };
    std::set<i32> ints;
    std::set<u32> spellings;
    for (int step = 0; step < 3000; step++) {
      const Cell k = key_of(rng() % 600);
      if (rng() % 2) {
        append(block, k);
        // The set indexes block positions: each value is appended first, then added by its
        // position and hash.
        set.add(length(block) - 1, hash_of(k));
        if (k.is(T_INTEGER)) ints.insert(k.int_value());
        else spellings.insert(k.word_symbol());
        continue;
      }
      const bool strict = rng() % 2;
      bool want;
      if (k.is(T_INTEGER)) {
        want = ints.count(k.int_value()) > 0;
      } else {
        want = spellings.count(k.word_symbol()) > 0;
        // Under strict equality only the same spelling counts. Otherwise any stored spelling with
        // the same canonical symbol does.
        for (u32 w : spellings) want = want || (!strict && symbol::resolve(w) == symbol::resolve(k.word_symbol()));
      }
      ASSERT_EQ(set.has(&k, hash_of(k), strict ? actions::kStrictEqual : actions::kEqual), want)
          << "step " << step << (colliding ? " colliding" : "");
    }
  }
}

TEST_F(HashTable, IntMapMatchesModel) {
  std::mt19937 rng(3);
  hashtable::IntMap* m = hashtable::int_map_new(4);
  std::unordered_map<u32, u32> model;
  for (int step = 0; step < 30000; step++) {
    u32 key = rng() % 2000;
    u32 op = rng() % 10;
    if (op < 5) {
      u32 v = rng();
      // int_map_put returns 1 when the key was already present and 0 for a new key.
      EXPECT_EQ(hashtable::int_map_put(m, key, v), model.count(key) ? 1 : 0);
      model[key] = v;
    } else if (op < 7) {
      hashtable::int_map_delete(m, key);
      model.erase(key);
    } else {
      u32* v = hashtable::int_map_get(m, key);
      auto it = model.find(key);
      ASSERT_EQ(v != nullptr, it != model.end()) << "step " << step;
      if (v) {
        ASSERT_EQ(*v, it->second);
      }
    }
  }
  EXPECT_EQ(hashtable::int_map_count(m), i32(model.size()));
  std::unordered_map<u32, u32> walked;
  // int_map_next walks the live pairs, key at p[0] and value at p[1], starting from null and
  // ending with null.
  for (u32* p = hashtable::int_map_next(m, nullptr); p; p = hashtable::int_map_next(m, p)) walked[p[0]] = p[1];
  EXPECT_EQ(walked, model);

  // Shrinking keeps every key; a count too small to hold them changes nothing.
  for (u32 k = 0; k < 10; k++) {
    hashtable::int_map_put(m, k, k);
    model[k] = k;
  }
  for (u32 k = 0; k < 2000; k++) {
    if (k >= 10) {
      hashtable::int_map_delete(m, k);
      model.erase(k);
    }
  }
  i32 before = m->buckets;
  // Four buckets cannot hold the ten remaining keys, so resizing to 4 returns 0 and leaves the map
  // unchanged. 32 succeeds and keeps every key.
  EXPECT_EQ(hashtable::int_map_resize(m, 4), 0);
  EXPECT_EQ(m->buckets, before);
  hashtable::int_map_resize(m, 32);
  EXPECT_EQ(m->buckets, 32);
  for (auto [k, v] : model) {
    ASSERT_NE(hashtable::int_map_get(m, k), nullptr);
    EXPECT_EQ(*hashtable::int_map_get(m, k), v);
  }
  // After clear nothing is found, and int_map_find reports -1. int_map_free accepts null.
  hashtable::int_map_clear(m);
  EXPECT_EQ(hashtable::int_map_count(m), 0);
  EXPECT_EQ(hashtable::int_map_next(m, nullptr), nullptr);
  EXPECT_EQ(hashtable::int_map_find(m, 3), -1);
  hashtable::int_map_free(m);
  hashtable::int_map_free(nullptr);
}

}  // namespace
