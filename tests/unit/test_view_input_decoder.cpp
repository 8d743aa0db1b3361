// Terminal input bytes to decoded keys, pointer reports and cursor reports,
// read by read: sequences split across reads, garbage, and a handler that
// takes the buffer over.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/unit/view_sink.h"
#include "view/input_decoder.h"

namespace zot::view {
namespace {

// Renders one decoded input as short text so a whole pass compares as a single string. Pointer
// lines show the wheel direction only from the sign of delta, as +1 or -1, and show "alt+ctrl"
// only when both bits are set. For example, "\x1b[<0;3;4M" comes out as "ptr 1 2,3".
std::string describe(const DecodedInput& in) {
  // snprintf is bounded by sizeof buf, so longer text is cut at 96 bytes instead of running past
  // the array.
  char buf[96];
  switch (in.kind) {
    case DecodedInput::kKey:
      std::snprintf(buf, sizeof buf, "key %d%s%s", in.code, (in.flags & kFlagSpecial) ? " special" : "",
                    (in.flags & kFlagShift) ? " shift" : "");
      break;
    case DecodedInput::kPointer:
      // %g prints coordinates in short form, which is why very large reported positions appear as
      // "1e+07" in the huge-parameter case.
      std::snprintf(buf, sizeof buf, "ptr %d %g,%g%s%s%s%s", in.type, double(in.x), double(in.y),
                    in.delta != 0 ? (in.delta > 0 ? " +1" : " -1") : "", (in.flags & kFlagDown) ? " down" : "",
                    (in.flags & kFlagShift) ? " shift" : "",
                    (in.flags & (kFlagAlt | kFlagControl)) == (kFlagAlt | kFlagControl) ? " alt+ctrl" : "");
      break;
    case DecodedInput::kCursorReport:
      std::snprintf(buf, sizeof buf, "report %g,%g", double(in.x), double(in.y));
      break;
  }
  return buf;
}

// Decode callback: the context is the vector of strings that run passes in, and each input is
// appended in the order decode reports it.
void collect(void* context, const DecodedInput& in) {
  auto* out = static_cast<std::vector<std::string>*>(context);
  out->push_back(describe(in));
}

// Each read is appended and decoded in its own pass; "|" marks the end of a pass.
std::string run(InputDecoder& d, const std::vector<std::string>& reads) {
  std::vector<std::string> out;
  for (const std::string& r : reads) {
    // The bytes of each read are added to whatever an earlier pass left unfinished, so a sequence
    // split across reads is completed here.
    d.append(reinterpret_cast<const u8*>(r.data()), r.size());
    // Decode reports only complete inputs and keeps partial ones. For example, "\xe2\x82" then
    // "\xac!" gives "| key 8364 key 33 |".
    d.decode(collect, &out);
    // The marker is pushed even when a pass reported nothing, so empty passes stay visible in the
    // expected strings.
    out.push_back("|");
  }
  std::string joined;
  // Joins with single spaces and adds no leading space before the first entry.
  for (const std::string& s : out) joined += (joined.empty() ? "" : " ") + s;
  return joined;
}

// One table row: the test name, the reads fed one append-and-decode pass each, and the joined
// output expected.
struct Case {
  const char* name;
  std::vector<std::string> reads;
  const char* expected;
};

// Cursor reports come in as row;column counted from 1 and come out as zero-based x,y, so
// "\x1b[5;10R" gives "report 9,4". A lone Esc at the end of a read waits, and it is reported as
// key 27 only on the next pass, here an empty read.
const Case kCases[] = {
    {"text and controls", {"a\x08\n\t\x7f"}, "key 97 key 127 key 13 key 9 key 127 |"},
    {"nul sends nothing", {std::string("\0x", 2)}, "key 120 |"},
    {"utf-8", {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"}, "key 233 key 8364 key 128512 |"},
    {"utf-8 split", {"\xe2\x82", "\xac!"}, "| key 8364 key 33 |"},
    {"invalid utf-8 dropped", {"\xff" "a\xc0\xaf" "b\xe2(c"}, "key 97 key 98 key 40 key 99 |"},
    {"stray continuation", {"\x80\xbfz"}, "key 122 |"},
    {"lone esc", {"\x1b"}, "key 27 |"},
    {"esc at the end waits", {"x\x1b", ""}, "key 120 | key 27 |"},
    {"esc then sequence next read", {"x\x1b", "[A"}, "key 120 | key -20 special |"},
    {"arrows and keys",
     {"\x1b[A\x1b[B\x1b[C\x1b[D\x1b[F\x1b[H"},
     "key -20 special key -21 special key -22 special key -23 special key -24 special key -25 special |"},
    {"back-tab", {"\x1b[Z"}, "key 9 shift |"},
    {"tilde keys",
     {"\x1b[3~\x1b[5~\x1b[6~\x1b[15~\x1b[17~\x1b[24~"},
     "key -27 special key -28 special key -29 special key -35 special key -36 special key -42 special |"},
    {"modifier after the number ignored", {"\x1b[15;2~\x1b[3;5~"}, "key -35 special key -27 special |"},
    {"every tilde key",
     {"\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~"},
     "key -37 special key -38 special key -39 special key -40 special key -41 special |"},
    {"unlisted sequences send nothing", {"\x1b[2~\x1b[1;5A\x1b[99~\x1b[?1c\x1b[0~\x1bOZ"}, "|"},
    {"ss3 function keys", {"\x1bOP\x1bOQ\x1bOR\x1bOS\x1bOA"}, "key -31 special key -32 special key -33 special key -34 special |"},
    // Terminals send Home and End in any of these forms.
    {"home in every form", {"\x1b[H\x1b[1~\x1b[7~\x1bOH\x1b[1;2~"}, "key -25 special key -25 special key -25 special key -25 special key -25 special |"},
    {"end in every form", {"\x1b[F\x1b[4~\x1b[8~\x1bOF\x1b[4;5~"}, "key -24 special key -24 special key -24 special key -24 special key -24 special |"},
    {"ss3 home split", {"\x1bO", "H"}, "| key -25 special |"},
    {"ss3 split", {"\x1bO", "Q"}, "| key -32 special |"},
    {"alt with a key sends nothing", {"\x1bx" "y"}, "key 121 |"},
    {"csi split everywhere", {"\x1b[", "1", "5", "~"}, "| | | key -35 special |"},
    {"esc aborts a sequence", {"\x1b[12\x1b[B"}, "key -21 special |"},
    {"osc and dcs skipped", {"\x1b]0;title\x1b\\a\x1bPqdata\x1b\\b"}, "key 97 key 98 |"},
    {"osc split", {"\x1b]0;ti", "tle\x1b", "\\z"}, "| | key 122 |"},
    {"cursor report", {"\x1b[5;10R"}, "report 9,4 |"},
    {"mouse press release", {"\x1b[<0;3;4M\x1b[<0;3;4m"}, "ptr 1 2,3 ptr 2 2,3 |"},
    {"middle and right", {"\x1b[<1;1;1M\x1b[<1;1;1m\x1b[<2;1;1M\x1b[<2;1;1m"}, "ptr 3 0,0 ptr 4 0,0 ptr 5 0,0 ptr 6 0,0 |"},
    {"drag is a move with down", {"\x1b[<0;1;1M\x1b[<32;2;1M\x1b[<0;2;1m"}, "ptr 1 0,0 ptr 12 1,0 down ptr 2 1,0 |"},
    {"move", {"\x1b[<35;7;2M"}, "ptr 12 6,1 |"},
    {"wheel", {"\x1b[<64;1;1M\x1b[<65;1;1M"}, "ptr 11 0,0 +1 ptr 11 0,0 -1 |"},
    {"modifiers", {"\x1b[<4;1;1M\x1b[<24;1;1m"}, "ptr 1 0,0 shift ptr 2 0,0 alt+ctrl |"},
    {"modifiers on moves and the wheel", {"\x1b[<39;2;2M\x1b[<92;1;1M\x1b[<68;1;1M"}, "ptr 12 1,1 shift ptr 11 0,0 +1 shift alt+ctrl ptr 11 0,0 +1 shift |"},
    // An Esc read together with what follows it is a key of its own when an
    // escape sequence follows: Esc pressed twice, or just before a report.
    {"esc esc is two escs", {"\x1b\x1b", ""}, "key 27 | key 27 |"},
    {"esc before a key sequence", {"\x1b\x1b[A\x1b\x1bOP\x1b\x1b[15;2~"},
     "key 27 key -20 special key 27 key -31 special key 27 key -35 special |"},
    {"esc before a cursor report", {"\x1b\x1b[5;10R"}, "key 27 report 9,4 |"},
    {"esc before a mouse report", {"\x1b\x1b[<0;3;4M"}, "key 27 ptr 1 2,3 |"},
    // Esc keys typed in a row, then a key: each is a key (not Esc, then Alt
    // with the key), in one read or across two.
    {"esc esc then a key", {"\x1b\x1bx"}, "key 27 key 27 key 120 |"},
    {"esc esc esc then a key", {"\x1b\x1b\x1by"}, "key 27 key 27 key 27 key 121 |"},
    {"esc esc, then a key next read", {"\x1b\x1b", "y"}, "key 27 | key 27 key 121 |"},
    {"esc waiting, then a sequence", {"x\x1b", "\x1b[B"}, "key 120 | key 27 key -21 special |"},
    {"esc before an unfinished sequence", {"\x1b\x1b[5;1", "0R"}, "key 27 | report 9,4 |"},
    {"other buttons ignored", {"\x1b[<66;1;1M\x1b[<67;1;1M"}, "|"},
    {"mouse needs three parameters", {"\x1b[<0;1M\x1b[<0;1;1;1M"}, "|"},
    {"mouse split", {"\x1b[<0;1", "2;7M"}, "| ptr 1 11,6 |"},
    {"more than four parameters", {"\x1b[2;2;3;4;5;6~x"}, "key 120 |"},
    {"huge parameter", {"\x1b[99999999999999999999;3R\x1b[<0;99999999999;99999999999M"}, "report 2,1e+07 ptr 1 1e+07,0 |"},
};

class DecoderCases : public ::testing::TestWithParam<Case> {};

TEST_P(DecoderCases, Decodes) {
  InputDecoder d;
  EXPECT_EQ(run(d, GetParam().reads), GetParam().expected);
  // Every case must end with no bytes held, so each case's last read completes or resolves
  // whatever was waiting.
  EXPECT_EQ(d.pending(), 0u);
}

// Each instantiated test is named from its case's name through view_test::test_name.
INSTANTIATE_TEST_SUITE_P(View, DecoderCases, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return view_test::test_name(info.param.name); });

TEST(ViewInputDecoder, PointerRowsCountFromTheReportedOrigin) {
  InputDecoder d;
  // The report at row 20, column 1 sets the origin to 19,0. Pointer row 22 is 21 counted from
  // zero, and 21 minus 19 gives 2; column 5 gives 4.
  EXPECT_EQ(run(d, {"\x1b[20;1R\x1b[<0;5;22M"}), "report 0,19 ptr 1 4,2 |");
  EXPECT_EQ(d.origin_row, 19);
  EXPECT_EQ(d.origin_column, 0);
}

TEST(ViewInputDecoder, AnUnfinishedSequenceKeepsItsBytes) {
  InputDecoder d;
  // "\x1b[<0;1" is six bytes of an unfinished mouse report, and it stays pending after the two
  // letters are decoded.
  EXPECT_EQ(run(d, {"ab\x1b[<0;1"}), "key 97 key 98 |");
  EXPECT_TRUE(d.incomplete());
  EXPECT_EQ(d.pending(), 6u);
}

TEST(ViewInputDecoder, AnEndlessStringIsDroppedPastTheLimit) {
  InputDecoder d;
  // The two-byte introducer plus kMaxPending bytes of body exceed the limit, so the decoder drops
  // the string instead of waiting for its terminator. The next read's "k" is then a plain key.
  std::string endless = "\x1b]" + std::string(InputDecoder::kMaxPending, 'x');
  EXPECT_EQ(run(d, {endless, "k"}), "| key 107 |");
  EXPECT_EQ(d.pending(), 0u);
}

TEST(ViewInputDecoder, ReserveAndCommitAppendWhatWasRead) {
  InputDecoder d;
  d.append(reinterpret_cast<const u8*>("a"), 1);
  // reserve gives writable room after the pending "a", and commit(2) counts the two bytes written
  // there as appended. An empty read then decodes all three.
  u8* room = d.reserve(16);
  room[0] = 'b';
  room[1] = 'c';
  d.commit(2);
  EXPECT_EQ(run(d, {""}), "key 97 key 98 key 99 |");
}

// A handler that runs a nested loop: it empties the buffer, or decodes it
// itself, and the outer run must not touch the bytes again.
struct Nested {
  // decoder is the one the handler re-enters, seen collects outer and inner descriptions, and
  // clear chooses whether the handler replaces the buffer before decoding it.
  InputDecoder* decoder;
  std::vector<std::string> seen;
  bool clear;
};

void nested_inner(void* context, const DecodedInput& in) {
  static_cast<Nested*>(context)->seen.push_back("inner " + describe(in));
}

void nested_outer(void* context, const DecodedInput& in) {
  auto* n = static_cast<Nested*>(context);
  n->seen.push_back(describe(in));
  // Only the 'a' key makes the handler take the buffer over; other inputs are just recorded.
  if (in.code != 'a') return;
  if (n->clear) {
    n->decoder->clear();
    // The new contents are "z" and an unfinished ESC [, so the inner pass reports z and leaves two
    // bytes pending.
    n->decoder->append(reinterpret_cast<const u8*>("z\x1b["), 3);
  }
  // Decode is entered again from inside its own callback. The outer call must not decode the same
  // bytes a second time, so b, the arrow and c appear only as inner keys, and not at all once the
  // buffer is replaced.
  n->decoder->decode(nested_inner, n);
}

TEST(ViewInputDecoder, AHandlerMayTakeTheBufferOver) {
  // Both variants run in one test, each with a fresh decoder and record.
  for (bool clear : {false, true}) {
    InputDecoder d;
    Nested n{&d, {}, clear};
    d.append(reinterpret_cast<const u8*>("ab\x1b[Ac"), 6);
    d.decode(nested_outer, &n);
    std::string seen;
    for (const std::string& s : n.seen) seen += s + ";";
    if (clear) {
      EXPECT_EQ(seen, "key 97;inner key 122;");
      EXPECT_EQ(d.pending(), 2u);  // the nested run's unfinished ESC [
    } else {
      EXPECT_EQ(seen, "key 97;inner key 98;inner key -20 special;inner key 99;");
      EXPECT_EQ(d.pending(), 0u);
    }
  }
}

}  // namespace
}  // namespace zot::view
