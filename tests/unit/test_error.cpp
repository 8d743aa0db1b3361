/*
 * Tests error values from end to end: how they are made from codes, strings and spec blocks, which
 * specs are refused, their fields and molded form, the layout of their contexts, and the Where,
 * Near, Stack and Files lines a raised error carries. The eval helper runs source under a try
 * frame and turns a caught error throw into the error value plus its code. It then restores the
 * data and call stack pointers. The form and mold helpers call the type's action into a fresh
 * string. The fixture sets the stack-trace depth to 0 before and after each test and empties
 * system/state/source-files, so one test's settings do not reach the next.
 */
#include <gtest/gtest.h>

#include <string>

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/error.h"
#include "datatypes/object.h"
#include "datatypes/string.h"
#include "interpreter/eval.h"
#include "interpreter/lexer.h"
#include "runtime/actions.h"
#include "runtime/hashtable.h"
#include "runtime/symbol.h"
#include "tests/unit/eval_fixture.h"
#include "tests/unit/runtime_fixture.h"

namespace zot {
namespace {

using test::load;

// The runtime reads the stack-trace depth from the system object. The field
// is written in place: evaluating a set-path would push call frames over
// those an error recorded.
void set_stack_trace_level(int level) {
  Cell code = load("system/state");
  Cell state = interp::do_block(&code);
  // Writes the slot at index 2 of the state object's context, the slot this helper uses for the
  // depth. set_integer stores the value directly, so nothing is evaluated after the lookup.
  set_integer(context::value_at(state.w1, 2), level);
}

struct ErrorTest : ::testing::Test {
  void SetUp() override {
    test::ensure_runtime();
    // Depth 0 leaves the Stack line out of formed errors, which the exact-form tests below rely
    // on.
    set_stack_trace_level(0);
  }
  void TearDown() override {
    set_stack_trace_level(0);
    // Clearing source-files removes the names appended by FilesFromTheSourceFileStack, so later
    // tests do not see them.
    test::run("clear system/state/source-files");
  }
};

// Looks up the form action for v's type and writes into a new string cell made by string::make_at
// with 16, then returns that text as UTF-8.
std::string form(const Cell& v) {
  Cell out;
  string::make_at(&out, 16);
  actions::lookup<actions::kForm>(v.type())(&v, &out, nullptr, 100000);
  return string::to_utf8(&out);
}

// Follows the same path through the mold action. flat = true puts every field of an error on one
// line, while the default puts each field on its own indented line, as FieldsAndMold checks.
std::string mold(const Cell& v, bool flat = false) {
  Cell out;
  string::make_at(&out, 16);
  actions::lookup<actions::kMold>(v.type())(&v, &out, {.flat = flat}, 100000);
  return string::to_utf8(&out);
}

// Evaluates the source: its value, or the error it raised (code to *code).
Cell eval(const std::string& text, int* code = nullptr) {
  Cell v;
  set_unset(&v);
  // The data stack base and top and the call-frame top are saved so that both the normal path and
  // the error path leave the stacks as they were, whatever frames the evaluation pushed.
  Cell* base = stack::g_base;
  Cell* top = stack::g_top;
  stack::Frame* ctop = stack::g_ctop;
  // The try frame is pushed before evaluation and dropped again only on success; on the error
  // path, restoring g_ctop below discards it instead.
  stack::push_try_frame(nullptr);
  int c = -1;
  try {
    Cell src = load(text);
    v = interp::do_block(&src);
    stack::drop_frame();
  } catch (const RuntimeThrow& t) {
    // Throws with any other code are passed on unchanged.
    if (t.code != kThrowError) throw;
    // The pending thrown code is cleared, and the error value is copied from the top of the data
    // stack before the stacks are reset.
    runtime::g_thrown_code = 0;
    v = *stack::top_value();
    // c stays -1 when evaluation finishes normally. So code == -1 means nothing was raised, even
    // when the result is itself an error! built by make error!.
    c = error_cell_code(&v);
  }
  stack::g_base = base;
  stack::g_top = top;
  stack::g_ctop = ctop;
  if (code) *code = c;
  return v;
}

// Turns an error code into category/word for failure messages; 400, for instance, gives
// math/zero-divide. A number that names no error, such as the -1 that eval reports when nothing
// was raised, prints as the number itself.
std::string name_of(int code) {
  Err e = error_from_code(code);
  if (e == Err::Count) return std::to_string(code);
  return std::string(error_category(error_info(e).category).word) + "/" + error_info(e).word;
}

TEST_F(ErrorTest, FormsOfCodes) {
  struct Case {
    int code;
    const char* message;  // the first line
  };
  const Case cases[] = {
      {0, "*** Throw Error: no loop to break"},
      {2, "*** Throw Error: no catch for throw: none"},
      {100, "*** note: cannot load:  none"},
      {200, "*** Syntax Error: none invalid none at none"},
      {300, "*** Script Error: none has no value"},
      {305, "*** Script Error: none does not allow none for its none argument"},
      {310, "*** Script Error: none type is not allowed here"},
      {393, "*** Script Error: ZOTBIN - invalid record at index none"},
      {400, "*** Math Error: attempt to divide by zero"},
      {402, "*** Math Error: positive number required"},
      {500, "*** Access Error: cannot open: none"},
      {800, "*** User Error: none"},
      {900, "*** Internal Error: bad path: none"},
      {913, "*** Internal Error: none is DEPRECATED, please use none instead"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    int code;
    Cell e = eval("make error! " + std::to_string(c.code), &code);
    ASSERT_EQ(code, -1);
    ASSERT_TRUE(e.is(T_ERROR));
    EXPECT_EQ(error_cell_code(&e), c.code);
    EXPECT_EQ(form(e), std::string(c.message) + "\n*** Where: ???\n*** Near : none");
  }
}

// A string spec makes a user error with the string as its message, a two-word block names the
// category and id, and a block of set-words sets fields by name. Near holds the first 40
// characters of the source, so make error! [type: 'script id: 'no-value is cut right there.
TEST_F(ErrorTest, MakeFromOtherSpecs) {
  struct Case {
    const char* source;
    const char* form;
  };
  // When a field is set to a value that names no category or id, forming reports internal
  // invalid-error with that value as its argument.
  const Case cases[] = {
      {"make error! \"boom\"", "*** User Error: boom\n*** Where: ???\n*** Near : make error! \"boom\""},
      {"make error! [math zero-divide]",
       "*** Math Error: attempt to divide by zero\n*** Where: ???\n*** Near : make error! [math zero-divide]"},
      {"make error! [type: 'script id: 'no-value arg1: 'foo]",
       "*** Script Error: foo has no value\n*** Where: ???\n*** Near : make error! [type: 'script id: 'no-value"},
      // Syntax errors show their arguments formed, the others molded.
      {"make error! [type: 'syntax id: 'invalid arg1: \"a\" arg2: \"b\" arg3: \"c\"]",
       "*** Syntax Error: a invalid b at c\n*** Where: ???\n*** Near : make error! [type: 'syntax id: 'invalid "},
      {"make error! [type: 'script id: 'invalid-arg arg1: \"s\" where: 'here]",
       "*** Script Error: invalid argument: \"s\"\n*** Where: here\n*** Near : make error! [type: 'script id: 'invalid-"},
      // A malformed error prints as an internal one.
      {"e: make error! 400 e/type: none e",
       "*** Internal Error: invalid error object field value: none\n*** Where: ???\n*** Near : none"},
      {"e: make error! 400 e/id: 'nothing e",
       "*** Internal Error: invalid error object field value: nothing\n*** Where: ???\n*** Near : none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    int code;
    Cell e = eval(c.source, &code);
    // name_of shows an unexpected code as category/word in the failure message.
    ASSERT_EQ(code, -1) << name_of(code);
    EXPECT_EQ(form(e), c.form);
  }
}

// A code must name an existing id. The script category has 95 ids, so 300 to 394 are valid and 395
// is out of range. In a block spec, unknown category or id words, a non-id word such as code, and
// an id from another category are refused as invalid spec fields.
TEST_F(ErrorTest, MakeRefusesBadSpecs) {
  struct Case {
    const char* source;
    Err error;
  };
  const Case cases[] = {
      {"make error! 1000", Err::ScriptOutOfRange},
      {"make error! -1", Err::ScriptOutOfRange},
      {"make error! 395", Err::ScriptOutOfRange},
      {"make error! 600", Err::ScriptOutOfRange},
      {"make error! [nothing zero-divide]", Err::ScriptInvalidSpecField},
      {"make error! [math nothing]", Err::ScriptInvalidSpecField},
      {"make error! [math code]", Err::ScriptInvalidSpecField},
      {"make error! [math 1]", Err::ScriptInvalidArg},
      {"make error! [type: 'math id: 'no-value]", Err::ScriptInvalidSpecField},
      {"make error! [1 2]", Err::InternalInvalidError},
      {"make error! 1.5", Err::ScriptBadMakeArg},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    int code;
    eval(c.source, &code);
    // Comparing names rather than numbers makes a failing row print both codes as category/word.
    EXPECT_EQ(name_of(code), name_of(error_code(c.error)));
  }
}

// Codes follow catalog order within each category: [script invalid-arg] gives 309, id 9 of
// category 3, and access cannot-open, id 0 of category 5, gives 500. Two errors made from 400
// compare equal, 400 and 401 do not, and an error does not equal the object here.
TEST_F(ErrorTest, FieldsAndMold) {
  struct Case {
    const char* source;
    const char* result;
  };
  const Case cases[] = {
      {"e: make error! 401 reduce [e/code e/type e/id e/arg1]", "[401 math overflow none]"},
      {"e: make error! [script invalid-arg] e/code", "309"},
      {"e: make error! [type: 'access id: 'cannot-open arg1: %f] e/code", "500"},
      {"reflect make error! 400 'words", "[code type id arg1 arg2 arg3 near where stack files]"},
      {"(make error! 400) = make error! 400", "true"},
      {"(make error! 400) = make error! 401", "false"},
      {"(make error! 400) = make object! [a: 1]", "false"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    int code;
    Cell v = eval(c.source, &code);
    ASSERT_EQ(code, -1) << name_of(code);
    EXPECT_EQ(mold(v), c.result);
  }
  Cell e = eval("make error! 400");
  EXPECT_EQ(mold(e, true),
            "make error! [code: 400 type: 'math id: 'zero-divide arg1: none arg2: none arg3: none near: none "
            "where: none stack: none files: none]");
  // Only the first 44 characters are checked: the opening line and the first two fields, each on
  // its own line indented by four spaces.
  EXPECT_EQ(mold(e).substr(0, 44), "make error! [\n    code: 400\n    type: 'math\n");
}

// An error's context holds few enough words for a word table without
// buckets: making, raising, catching or copying an error copies a word list
// and no bucket array, and each copy owns its own list.
TEST_F(ErrorTest, ErrorContextsAreCopiedWithNoBuckets) {
  // (Interned first: interning allocates.)
  const u32 arg3 = symbol::make("arg3");
  const u32 arg3_upper = symbol::make("ARG3");
  const u32 missing = symbol::make("no-such-field");
  // The prototype's context and word list are kept so that each error below can be shown to have
  // its own.
  const mem::Node proto_ctx = error::prototype()->object_context();
  ASSERT_EQ(context::word_count(proto_ctx), u32(error::kFieldCount));
  // The field count must be within kFewWords, so that an error context's table can do without a
  // bucket array.
  ASSERT_LE(u32(error::kFieldCount), hashtable::kFewWords);
  const mem::Node proto_list = mem::Node(hashtable::record(context::table_of(proto_ctx))->block);
  // The sources cover each way an error context is produced: made from a code, raised by an
  // action, caught by try, copied, made from a spec block, and caught and then given a new field
  // value.
  const char* const sources[] = {
      "make error! 400",
      "1 / 0",
      "try [1 / 0]",
      "copy try [1 / 0]",
      "make error! [type: 'script id: 'invalid-arg arg1: 5]",
      "e: try [to integer! \"x\"] e/arg2: 3 e",
  };
  for (const char* source : sources) {
    SCOPED_TRACE(source);
    Cell e = eval(source);
    ASSERT_TRUE(e.is(T_ERROR));
    const mem::Node ctx = e.object_context();
    EXPECT_NE(ctx, proto_ctx);
    EXPECT_EQ(context::word_count(ctx), u32(error::kFieldCount));
    const hashtable::Table* table = hashtable::record(context::table_of(ctx));
    // Zero buckets shows the table has no bucket array, and a word list node other than the
    // prototype's shows the list was copied.
    EXPECT_EQ(table->buckets, 0);
    EXPECT_NE(mem::Node(table->block), proto_list);
    // Every field is found by the scan, in any spelling.
    for (u32 i = 0; i < u32(error::kFieldCount); i++) {
      const u32 sym = context::word_at(ctx, i)->word_symbol();
      EXPECT_EQ(context::find_word(ctx, sym, false), i32(i));
    }
    EXPECT_EQ(context::find_word(ctx, arg3, false), i32(error::kArg3));
    // With the last argument true, the upper-case spelling ARG3 still finds the field, and an
    // interned word with no field gives -1.
    EXPECT_EQ(context::find_word(ctx, arg3_upper, true), i32(error::kArg3));
    EXPECT_EQ(context::find_word(ctx, missing, true), -1);
  }
}

// Where names the function whose call raised the error: / for x / 0, and + for the addition inside
// f. Near shows the source from that expression on.
TEST_F(ErrorTest, RaisedErrorsCarryWhereNearAndArguments) {
  int code;
  Cell e = eval("x: 1 x / 0", &code);
  ASSERT_EQ(code, error_code(Err::MathZeroDivide));
  ASSERT_TRUE(e.is(T_ERROR));
  EXPECT_EQ(form(e), "*** Math Error: attempt to divide by zero\n*** Where: /\n*** Near : x / 0");

  e = eval("f: func [a] [a + undefined-thing] f 1", &code);
  ASSERT_EQ(code, error_code(Err::ScriptNoValue));
  EXPECT_EQ(form(e), "*** Script Error: undefined-thing has no value\n*** Where: +\n*** Near : a + undefined-thing");
  // arg1 holds the word that had no value, and it molds without quotes.
  EXPECT_EQ(mold(*error::field(&e, error::kArg1)), "undefined-thing");

  // The Near line keeps to its budget.
  e = eval("1 / 0 aaaaaaaaaa bbbbbbbbbb cccccccccc dddddddddd eeeeeeeeee", &code);
  // Near keeps 40 characters: 1 / 0 and the words after it, up to the d that is the 40th
  // character.
  std::string text = form(e);
  std::string near = text.substr(text.find("*** Near : ") + 11);
  EXPECT_EQ(near, "1 / 0 aaaaaaaaaa bbbbbbbbbb cccccccccc d");

  // Arguments keep to theirs.
  e = eval("make error! [type: 'script id: 'invalid-arg arg1: append/dup copy \"\" #\"x\" 200]", &code);
  ASSERT_EQ(code, -1);
  text = form(e);
  // The 200-character argument is cut to 80 characters on the message line: a { followed by 79
  // x's.
  EXPECT_EQ(text.substr(0, text.find('\n')), "*** Script Error: invalid argument: {" + std::string(79, 'x'));
}

TEST_F(ErrorTest, StackLineAndTrace) {
  int code;
  // g raises inside f, so from the outside in the call frames are f, then g.
  Cell e = eval("g: func [] [1 / 0] f: func [] [g] f", &code);
  ASSERT_EQ(code, error_code(Err::MathZeroDivide));
  // At depth 0, the fixture's default, the form has no Stack line at all.
  EXPECT_EQ(form(e).find("*** Stack"), std::string::npos);
  set_stack_trace_level(1);
  // At depth 1 the names follow one another outermost first, each with a trailing space. Depth 2
  // is only checked to contain that text.
  EXPECT_EQ(form(e), "*** Math Error: attempt to divide by zero\n*** Where: /\n*** Near : 1 / 0\n*** Stack: f g ");
  set_stack_trace_level(2);
  std::string deep = form(e);
  EXPECT_NE(deep.find("*** Stack: f g "), std::string::npos) << deep;
  set_stack_trace_level(1);
  // fill_stack_trace works on a copy pushed onto the data stack and popped at the end. It stores
  // the frames as the block [f g], after which the Stack line has no trailing space.
  Cell* t = stack::push(&e);
  error::fill_stack_trace(t);
  EXPECT_EQ(mold(*error::field(t, error::kStack)), "[f g]");
  EXPECT_EQ(form(*t).substr(form(*t).find("*** Stack")), "*** Stack: f g");
  stack::pop(1);
}

TEST_F(ErrorTest, StackLineOfADeepRecursionIsCut) {
  int code;
  // h 30 recurses down to h 0, where 1 / 0 raises, giving 31 frames of h.
  Cell e = eval("h: func [n] [either n = 0 [1 / 0] [h n - 1]] h 30", &code);
  ASSERT_EQ(code, error_code(Err::MathZeroDivide));
  set_stack_trace_level(1);
  // Twelve names, each followed by a space, stand for the innermost frames as the form lists them.
  std::string h12;
  for (int i = 0; i < 12; i++) h12 += "h ";
  // The 31 frames of h: the outermost four, "...", the innermost twelve.
  EXPECT_EQ(form(e).substr(form(e).find("*** Stack")), "*** Stack: h h h h ... " + h12);
  Cell* t = stack::push(&e);
  error::fill_stack_trace(t);
  // The error keeps every frame; only its form is cut.
  EXPECT_EQ(block::length_at(error::field(t, error::kStack)), 31);
  // After filling, the cut form ends without a trailing space, so h12 is compared without its last
  // character.
  EXPECT_EQ(form(*t).substr(form(*t).find("*** Stack")), "*** Stack: h h h h ... " + h12.substr(0, h12.size() - 1));
  stack::pop(1);
}

TEST_F(ErrorTest, FilesFromTheSourceFileStack) {
  int code;
  // An empty stack of source files leaves `files` alone.
  Cell e = eval("1 / 0", &code);
  Cell* t = stack::push(&e);
  error::fill_stack_trace(t);
  EXPECT_EQ(mold(*error::field(t, error::kFiles)), "none");
  stack::pop(1);
  // Otherwise the error keeps a copy of it, which later runs do not change.
  test::run("append system/state/source-files %a.zot");
  e = eval("1 / 0", &code);
  t = stack::push(&e);
  error::fill_stack_trace(t);
  test::run("append system/state/source-files %b.zot");
  EXPECT_EQ(mold(*error::field(t, error::kFiles)), "[%a.zot]");
  // Once files is set, the form gains a Files line listing them.
  EXPECT_NE(form(*t).find("\n*** Files: %a.zot"), std::string::npos) << form(*t);
  stack::pop(1);
}

// The catalog holds one object per category, in code order. Each category object starts with its
// base code (c * 100) and its title, then one message per id. So its word count is the id count
// plus 2, and id n sits at slot n + 2.
TEST_F(ErrorTest, CatalogObjects) {
  const Cell* cat = error::catalog();
  ASSERT_TRUE(cat->is(T_OBJECT));
  EXPECT_EQ(context::word_count(cat->w1), u32(kErrCategoryCount));
  for (int c = 0; c < kErrCategoryCount; c++) {
    SCOPED_TRACE(c);
    Cell category = *context::value_at(cat->w1, u32(c));
    ASSERT_TRUE(category.is(T_OBJECT));
    EXPECT_EQ(context::value_at(category.w1, 0)->int_value(), c * 100);
    EXPECT_EQ(string::to_utf8(context::value_at(category.w1, 1)), error_category(c).title);
    EXPECT_EQ(context::word_count(category.w1), error_category(c).count + 2u);
    // Every id has a message: text, a block, or the argument itself.
    for (u32 i = 2; i < context::word_count(category.w1); i++) {
      u32 t = context::value_at(category.w1, i)->type();
      EXPECT_TRUE(t == T_STRING || t == T_BLOCK || t == T_WORD) << i;
    }
  }
  // Script has 95 ids, so its context holds 97 words. Its id 5 (expect-arg) is at slot 7, and
  // math's slot 2 holds id 0, the zero-divide message of code 400.
  EXPECT_EQ(error_category(3).count, 95);
  Cell script = *context::value_at(cat->w1, 3);
  EXPECT_EQ(mold(*context::value_at(script.w1, 2 + 5)), "[:arg1 \"does not allow\" :arg2 \"for its\" :arg3 \"argument\"]");
  Cell math = *context::value_at(cat->w1, 4);
  EXPECT_EQ(mold(*context::value_at(math.w1, 2)), "\"attempt to divide by zero\"");
}

TEST_F(ErrorTest, ArgumentWordNamesTheParameter) {
  // A function called with the wrong type names itself and the parameter.
  int code;
  // f 1 2 passes the integer 2 for b, which is declared [string!]. The expect-arg message
  // therefore quotes the function name, the offending value's type and the parameter name.
  Cell e = eval("f: func [a [integer!] b [string!]] [a] f 1 2", &code);
  ASSERT_EQ(code, error_code(Err::ScriptExpectArg));
  std::string text = form(e);
  EXPECT_EQ(text.substr(0, text.find('\n')), "*** Script Error: f does not allow integer! for its b argument");
}

// Every message the system quotes, formed with sample arguments: syntax
// errors show their arguments formed, the others molded.
TEST_F(ErrorTest, CatalogMessages) {
  struct Case {
    const char* type;
    const char* id;
    const char* args;     // fields of the error's spec block
    const char* message;  // the first line after "*** <title>: "
  };
  const Case cases[] = {
      {"throw", "break", "", "no loop to break"},
      {"throw", "return", "", "return or exit not in function"},
      {"throw", "throw", "arg1: 'x", "no catch for throw: x"},
      {"throw", "continue", "", "no loop to continue"},
      {"throw", "while-cond", "", "BREAK/CONTINUE cannot be used in WHILE condition block"},
      {"note", "no-load", "arg1: %a.zot", "cannot load:  %a.zot"},
      {"syntax", "invalid", "arg1: \"(line 1)\" arg2: integer! arg3: \"1a\"", "(line 1) invalid integer! at 1a"},
      {"syntax", "missing", "arg1: \"(line 2)\" arg2: #\"]\" arg3: \"[a\"", "(line 2) missing ] at [a"},
      {"syntax", "no-header", "arg1: %a.zot", "script is missing a Zot header: a.zot"},
      {"syntax", "no-rs-header", "arg1: %a.zot", "script is missing a Zot/System header: a.zot"},
      {"syntax", "bad-header", "arg1: \"[1]\"", "script header is not valid: [1]"},
      {"syntax", "malconstruct", "arg1: \"(line 1)\" arg2: \"#(foo)\"",
       "(line 1) invalid construction spec at #(foo)"},
      {"syntax", "bad-char", "arg1: \"(line 1)\" arg2: \"}\"", "(line 1) invalid character at }"},
      {"script", "no-value", "arg1: 'foo", "foo has no value"},
      {"script", "need-value", "arg1: quote foo:", "foo: needs a value"},
      {"script", "not-defined", "arg1: 'foo", "foo word is not bound to a context"},
      {"script", "not-in-context", "arg1: 'foo", "context for foo is not available"},
      {"script", "no-arg", "arg1: 'f arg2: 'a", "f is missing its a argument"},
      {"script", "expect-arg", "arg1: 'f arg2: integer! arg3: 'a", "f does not allow integer! for its a argument"},
      {"script", "expect-val", "arg1: integer! arg2: string!", "expected integer! not string!"},
      {"script", "invalid-arg", "arg1: \"s\"", "invalid argument: \"s\""},
      {"script", "invalid-type", "arg1: integer!", "integer! type is not allowed here"},
      {"script", "invalid-type-spec", "arg1: 'foo", "invalid type specifier: foo"},
      {"script", "no-op-arg", "arg1: '+", "+ operator is missing an argument"},
      {"script", "bad-op-spec", "",
       "making an op! requires a function with only 2 arguments and no lit/get-word on left argument"},
      {"script", "invalid-part", "arg1: 3", "invalid /part count: 3"},
      {"script", "bad-func-def", "arg1: [a]", "invalid function definition: [a]"},
      {"script", "bad-func-extern", "arg1: 1", "invalid /extern value: 1"},
      {"script", "no-refine", "arg1: 'f arg2: 'x", "f has no refinement called x"},
      {"script", "bad-refine", "arg1: 1", "invalid refinement value: 1"},
      {"script", "dup-refine", "arg1: 'f/only/only", "duplicate refinement usage in: f/only/only"},
      {"script", "word-first", "arg1: to path! [1 a]", "path must start with a word: 1/a"},
      {"script", "empty-path", "", "cannot evaluate an empty path value"},
      {"script", "bad-path-type", "arg1: 'a/b/c arg2: integer! arg3: 'a/b",
       "a/b returned a integer! value, so a/b/c could not be accessed"},
      {"script", "bad-path-type2", "arg1: 'x arg2: integer!", "path element > x < does not apply to integer! type"},
      {"script", "invalid-path-set", "arg1: 'a/b", "unsupported type in a/b set-path"},
      {"script", "dup-vars", "arg1: 'a", "duplicate variable specified: a"},
      {"script", "past-end", "", "out of range or past end"},
      {"script", "out-of-range", "arg1: 5", "value out of range: 5"},
      {"script", "invalid-chars", "", "contains invalid characters"},
      {"script", "invalid-compare", "arg1: 1 arg2: \"a\"", "cannot compare 1 with \"a\""},
      {"script", "invalid-refine-arg", "arg1: /part arg2: \"x\"", "invalid /part argument: \"x\""},
      {"script", "no-return", "", "block did not return a value"},
      {"script", "protected", "", "protected value or series - cannot modify"},
      {"script", "bad-make-arg", "arg1: integer! arg2: \"x\"", "cannot MAKE integer! from: \"x\""},
      {"script", "bad-to-arg", "arg1: integer! arg2: \"x\"", "cannot MAKE/TO integer! from: \"x\""},
      {"script", "invalid-spec-field", "arg1: 'foo", "invalid foo field in spec block"},
      {"script", "parse-rule", "arg1: [x]", "PARSE - invalid rule or usage of rule: [x]"},
      {"script", "parse-end", "arg1: 'to", "PARSE - unexpected end of rule after: to"},
      {"script", "parse-invalid-ref", "", "PARSE - get-word refers to a different series!"},
      {"script", "parse-block", "arg1: 1", "PARSE - input must be of any-block! type: 1"},
      {"script", "parse-unsupported", "", "PARSE - matching by datatype not supported for any-string! input"},
      {"script", "parse-infinite", "arg1: 'some", "PARSE - infinite recursion at rule: [ some ]"},
      {"script", "parse-stack", "", "PARSE - stack limit reached"},
      {"script", "parse-keep", "", "PARSE - KEEP is used without a wrapping COLLECT"},
      {"script", "parse-into-bad", "", "PARSE - COLLECT INTO/AFTER invalid series! argument"},
      {"script", "parse-into-type", "", "PARSE - COLLECT INTO/AFTER expects a series! of compatible datatype"},
      {"script", "draw-invalid", "arg1: [foo 1]", "DRAW - invalid input at: [foo 1]"},
      {"script", "draw-infinite", "arg1: [x]", "DRAW - infinite recursion at: [x]"},
      {"script", "face-type", "arg1: 'foo", "VIEW - invalid face type: foo"},
      {"script", "not-window", "", "VIEW - expected a window root face"},
      {"script", "bad-window", "", "VIEW - a window face cannot be nested in another window"},
      {"script", "not-linked", "", "VIEW - face not linked to a window"},
      {"script", "not-event-type", "arg1: 'foo", "VIEW - not a valid event type foo"},
      {"script", "invalid-facet-type", "arg1: -1", "VIEW - invalid rate value: -1"},
      {"script", "vid-invalid-syntax", "arg1: [at 1 2]", "VID - invalid syntax at: [at 1 2]"},
      {"script", "rtd-invalid-syntax", "arg1: [x]", "RTD - invalid syntax at: [x]"},
      {"script", "rtd-no-match", "arg1: 'b", "RTD - opening/closing tag not matching for: b"},
      {"script", "react-bad-func", "", "REACT - /LINK option requires a function! as argument"},
      {"script", "react-not-enough", "", "REACT - reactive functions must accept at least 2 arguments"},
      {"script", "react-no-match", "", "REACT - objects block length must match reaction function arg count"},
      {"script", "react-bad-obj", "", "REACT - target can only contain object values"},
      {"script", "react-gctx", "arg1: 'x", "REACT - word x is not a reactor's field"},
      {"script", "lib-invalid-arg", "arg1: 'foo", "ZEDEDI - invalid argument for foo"},
      {"script", "zb-invalid-record", "arg1: 3", "ZOTBIN - invalid record at index 3"},
      {"script", "no-events", "", "VIEW - no event can come: no terminal input and no timer"},
      {"math", "zero-divide", "", "attempt to divide by zero"},
      {"math", "overflow", "", "math or number overflow"},
      {"math", "positive", "", "positive number required"},
      {"access", "cannot-open", "arg1: %a", "cannot open: %a"},
      {"access", "cannot-close", "arg1: %a", "cannot close: %a"},
      {"access", "invalid-utf8", "arg1: #{FF}", "invalid UTF-8 encoding: #{FF}"},
      {"access", "not-open", "arg1: 'p", "port is not open: p"},
      {"access", "no-connect", "arg1: \"h\" arg2: 'refused", "cannot connect: \"h\" reason: refused"},
      {"access", "no-scheme", "arg1: 'x", "missing port scheme: x"},
      {"access", "unknown-scheme", "arg1: 'x", "scheme is unknown: x"},
      {"access", "invalid-spec", "arg1: 1", "invalid spec or options: 1"},
      {"access", "invalid-port", "", "invalid port object (invalid field values)"},
      {"access", "invalid-actor", "", "invalid port actor (must be handle or object)"},
      {"access", "no-port-action", "", "port action not supported"},
      {"access", "no-create", "arg1: %d/", "cannot create: %d/"},
      {"access", "no-codec", "arg1: 'png", "cannot decode or encode (no codec): png"},
      {"access", "bad-media", "", "bad media data (corrupt image, sound, video)"},
      {"access", "invalid-cmd", "arg1: 'x", "invalid port command: x"},
      {"user", "message", "arg1: \"boom\"", "boom"},
      {"internal", "bad-path", "arg1: 'a/b", "bad path: a/b"},
      {"internal", "not-here", "arg1: 'x", "x not supported on your system"},
      {"internal", "no-memory", "", "not enough memory"},
      {"internal", "wrong-mem", "", "failed to release memory"},
      {"internal", "stack-overflow", "", "stack overflow"},
      {"internal", "limit-hit", "arg1: 'x", "internal limit reached: x"},
      {"internal", "too-deep", "", "block or paren series is too deep to process"},
      {"internal", "no-cycle", "", "circular reference not allowed"},
      {"internal", "feature-na", "", "feature not available"},
      {"internal", "not-done", "", "reserved for future use (or not yet implemented)"},
      {"internal", "invalid-error", "arg1: 1", "invalid error object field value: 1"},
      {"internal", "routines", "", "routines require compilation, from OS shell: `zot -r <script.zot>`"},
      {"internal", "zot-system", "", "contains Zot/System code which requires compilation"},
      {"internal", "deprecated", "arg1: 'is arg2: quote relate", "is is DEPRECATED, please use relate instead"},
  };
  for (const auto& c : cases) {
    // Builds text such as make error! [type: 'math id: 'zero-divide ], where rows with no
    // arguments leave a space before the closing bracket.
    std::string source = std::string("make error! [type: '") + c.type + " id: '" + c.id + " " + c.args + "]";
    SCOPED_TRACE(source);
    int code;
    Cell e = eval(source, &code);
    ASSERT_EQ(code, -1) << name_of(code);
    std::string text = form(e);
    // Mapping the made error's code back to an id and comparing its word shows the type and id
    // words resolved to that catalog entry.
    Err id = error_from_code(error_cell_code(&e));
    ASSERT_NE(id, Err::Count);
    EXPECT_STREQ(error_info(id).word, c.id);
    // The expected line is the category title from the catalog followed by the row's message.
    std::string prefix = std::string("*** ") + error_category(error_info(id).category).title + ": ";
    EXPECT_EQ(text.substr(0, text.find('\n')), prefix + c.message);
  }
}

}  // namespace
}  // namespace zot
