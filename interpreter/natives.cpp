/*
 * Builds the interpreter's callable words at start-up. Each definition is source text of the form
 * "name [spec]": it is scanned into a word and a spec block, turned into an action! or native!
 * carrying its slot or index, and bound to the word through context::set. init first gives
 * any-type! and any-block! values, then defines the actions from kActionSpecs by slot, then calls
 * the registration functions of the other native groups in a fixed order. Natives defined through
 * define_native also get their entry function and text stored in the tables that natives.h
 * declares, at the same index their function value carries.
 */
#include "interpreter/natives.h"

#include <string>

#include "datatypes/block.h"
#include "datatypes/context.h"
#include "datatypes/function.h"
#include "datatypes/typeset.h"
#include "interpreter/lexer.h"
#include "runtime/errors.h"
#include "runtime/stack.h"
#include "runtime/symbol.h"

namespace zot::natives {

// Index 0 is never written by set, so it stays null; exists() reads a null entry as no native at
// that index.
EntryFn g_table[kTableSize + 1];
// Holds the whole definition text given to define_native (for example "name [spec]"), not just the
// name.
const char* g_names[kTableSize + 1];

void set(u32 index, const char* name, EntryFn fn) {
  // Indexes outside 1 to kTableSize are dropped without a word: set(0, ...) or set(121, ...)
  // leaves both tables as they were.
  if (index >= 1 && index <= kTableSize) {
    g_table[index] = fn;
    g_names[index] = name;
  }
}

namespace {

// The specs of the actions, in slot order, as source text.
const char* const kActionSpecs[63] = {
    nullptr,
    "make [\"Returns a new value of a datatype (or of an example value's type) made from a spec\" "
    "type [any-type!] spec [any-type!]]",
    "random [\"Returns a random value up to the given one, or shuffles a series\" value /seed /secure /only]",
    "reflect [\"Returns a property of a value, such as its spec, body, words or values\" value field [word!]]",
    "to [\"Converts a value to a datatype (or to an example value's type)\" type [any-type!] spec [any-type!]]",
    "form [\"Returns a value as plain text, for people to read\" value [any-type!] /part limit [integer!]]",
    "mold [\"Returns a value as source text that loads back as the same value\" "
    "value [any-type!] /only /all /flat /part limit [integer!]]",
    nullptr,
    nullptr,
    nullptr,
    "absolute [\"Returns the absolute value\" value]",
    "add [\"Returns the sum of two values\" value1 value2]",
    "divide [\"Returns the first value divided by the second\" value1 value2]",
    "multiply [\"Returns the product of two values\" value1 value2]",
    "negate [\"Returns the value with its sign changed\" number]",
    "power [\"Returns the number raised to the exponent\" number exponent]",
    "remainder [\"Returns the remainder of the first value divided by the second\" value1 value2]",
    "round [\"Rounds a number to a whole number, or to a multiple of the /to scale; halves away from zero\" "
    "n /to scale /even /down /half-down /floor /ceiling /half-ceiling]",
    "subtract [\"Returns the second value subtracted from the first\" value1 value2]",
    "even? [\"Returns true if the number is even\" number]",
    "odd? [\"Returns true if the number is odd\" number]",
    "and~ [\"Returns the first value ANDed with the second\" value1 value2]",
    "complement [\"Returns the complement of a value: each bit inverted, or the opposite logic value\" value]",
    "or~ [\"Returns the first value ORed with the second\" value1 value2]",
    "xor~ [\"Returns the first value exclusive-ORed with the second\" value1 value2]",
    "append [\"Inserts a value at the tail of a series and returns the series at its head\" "
    "series value [any-type!] /part length /only /dup count [integer!]]",
    "at [\"Returns the series at the given index, counted from its current one\" series index [integer! pair!]]",
    "back [\"Returns the series one value back\" series]",
    "change [\"Changes the values at the index of a series and returns the series after the change\" "
    "series value [any-type!] /part range /only /dup count [integer!]]",
    "clear [\"Removes the values from the index to the tail and returns the series\" series]",
    "copy [\"Returns a copy of a value (of a series from its index)\" value /part length /deep /types kind]",
    "find [\"Returns the series at the place where a value is found, or none\" "
    "series value [any-type!] /part length /only /case /same /any /with wild [string!] /skip size "
    "[integer!] /last /reverse /tail /match]",
    "head [\"Returns the series at its head\" series]",
    "head? [\"Returns true if the series is at its head\" series]",
    "index? [\"Returns the index of the series' position, counting from 1\" series]",
    "insert [\"Inserts a value at the index of a series and returns the series after the insertion\" "
    "series value [any-type!] /part length /only /dup count [integer!]]",
    "length? [\"Returns the number of values from the series' index to its tail\" series]",
    "move [\"Moves values from one series position to another\" origin target /part length [integer!]]",
    "next [\"Returns the series one value further\" series]",
    "pick [\"Returns the value at the given position of a series, or the given part of a value\" series index]",
    "poke [\"Replaces the value at the given position of a series and returns the new value\" "
    "series index value [any-type!]]",
    "put [\"Replaces the value after a key in a series or map, or adds the key and value\" "
    "series key value [any-type!] /case]",
    "remove [\"Removes the value at the index (or /part of them) and returns the series at the index\" "
    "series /part length /key key-arg]",
    "reverse [\"Reverses the order of the values from the index, in place\" series /part length /skip size [integer!]]",
    "select [\"Returns the value that follows a value found in a series, or none\" "
    "series value [any-type!] /part length /only /case /same /any /with wild [string!] /skip size "
    "[integer!] /last /reverse]",
    "sort [\"Sorts a series in place and returns it\" "
    "series /case /skip size [integer!] /compare comparator /part length /all /reverse /stable]",
    "skip [\"Returns the series moved forward or back by the given offset\" series offset [integer! pair!]]",
    "swap [\"Swaps the first values of two series and returns the first series\" series1 series2]",
    "tail [\"Returns the series at its tail, after its last value\" series]",
    "tail? [\"Returns true if the series is at its tail\" series]",
    "take [\"Removes the value at the index (or /part of them) and returns it\" series /part length /deep /last]",
    "trim [\"Removes white space from the ends of a text, or none values from a block, in place\" "
    "series /head /tail /auto /lines /all /with str]",
    "create [\"Asks a port's scheme to create its resource\" port]",
    "close [\"Closes a port\" port]",
    "delete [\"Deletes a file or an empty directory\" file]",
    "modify [\"Changes a property of a series, object or port, named by the field word\" "
    "target field value [any-type!] /case]",
    "open [\"Opens a port\" port /new /read /write /seek /allow access]",
    "open? [\"Returns true if the port is open\" port]",
    "query [\"Returns information about a file or port, such as a file's modification date\" target]",
    "read [\"Reads from a file, directory, URL or port\" "
    "source /part length /seek index /binary /lines /info /as encoding]",
    "rename [\"Renames a file\" from to]",
    "update [\"Asks a port's scheme to update the port\" port]",
    "write [\"Writes data to a file, URL or port\" "
    "destination data /binary /lines /info /append /part length /seek index /allow access /as "
    "encoding]",
};

// Scans "name [spec]" into its word and spec block.
void scan_definition(const char* text, Cell* name, Cell* spec) {
  // The scan's result block; only its first two cells are read.
  Rooted out;
  // lexer::scan is handed the text's bytes and its length, which std::string measures without the
  // terminating zero.
  std::string copy(text);
  // For "add [...]" the result holds two cells: cell 0 the word add, cell 1 the spec block that
  // follows it.
  lexer::scan(&out, reinterpret_cast<const u8*>(copy.data()), u32(copy.size()), lexer::Options{});
  *name = *block::cell_at(&out, 0);
  *spec = *block::cell_at(&out, 1);
}

// type is T_ACTION or T_NATIVE; index is the slot or table index that make_native records in the
// new function value.
void define(u32 type, const char* text, u32 index) {
  Rooted name, spec;
  scan_definition(text, &name, &spec);
  Rooted v = function::make_native(type, &spec, index);
  // Binds the word to the new function. For actions this is the only step, since their entries
  // live in g_action_entries, not g_table.
  context::set(&name, &v);
}

// The typesets that the natives' own specs name, so that they can be called
// before the library defines its typesets (it redefines these two as well).
void define_spec_typesets() {
  Cell all;
  // All three 32-bit words of the cell set to ~0u turn on every type bit: any value passes a
  // parameter typed any-type!.
  make_cell(&all, T_TYPESET, ~0u, ~0u, ~0u);
  Cell w = word::load("any-type!");
  context::set(&w, &all);
  Cell blocks;
  // The block typeset starts empty and gains seven types, one bit each, below.
  typeset::clear(&blocks);
  for (u32 t : {T_BLOCK, T_PAREN, T_PATH, T_LIT_PATH, T_SET_PATH, T_GET_PATH, T_HASH}) runtime::typeset_add(&blocks, t);
  // The same cell w is reloaded for the second word, as context::set has already taken the first
  // binding.
  w = word::load("any-block!");
  context::set(&w, &blocks);
}

}  // namespace

// The registration functions of the other native groups; each is defined in the file named beside
// it.
void register_control();  // control.cpp
void register_values();   // values.cpp
void register_transcode();  // transcode.cpp
void register_set_natives();  // set_natives.cpp
void register_text_natives();  // text_natives.cpp
void register_parse();      // parse_native.cpp
void register_context_natives();  // context_natives.cpp
void register_print_natives();  // print_natives.cpp
void register_math_natives();  // math_natives.cpp
void register_checksum_native();  // checksum_native.cpp
void register_compress_natives();  // compress_natives.cpp
void register_system_natives();  // system_natives.cpp
void register_call_native();  // call_native.cpp
void register_memory();     // memory.cpp

void init() {
  // Runs before any spec is scanned into a function, so that specs naming any-type! or any-block!
  // find values for those words.
  define_spec_typesets();
  // s runs from 1 to 62 and serves both as the index into kActionSpecs and as the action's slot.
  // The null entries at 0, 7, 8 and 9 are skipped, so those slots get no word here.
  for (u32 s = 1; s <= 62; s++)
    if (kActionSpecs[s]) define(T_ACTION, kActionSpecs[s], s);
  // The native groups are registered after all the actions, one after another in this fixed order.
  register_control();
  register_values();
  register_transcode();
  register_set_natives();
  register_text_natives();
  register_parse();
  register_context_natives();
  register_print_natives();
  register_math_natives();
  register_checksum_native();
  register_compress_natives();
  register_system_natives();
  register_call_native();
  register_memory();
}

// Defines the native at index from its "name [spec]" text.
void define_native(u32 index, const char* text, EntryFn fn) {
  // Same scanning as define; here the text is also kept for g_names.
  Rooted name, spec;
  scan_definition(text, &name, &spec);
  set(index, text, fn);
  // The native! records index, which is how the evaluator finds g_table[index] when the word is
  // called.
  Rooted v = function::make_native(T_NATIVE, &spec, index);
  context::set(&name, &v);
}

}  // namespace zot::natives
