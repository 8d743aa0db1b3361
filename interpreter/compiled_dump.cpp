// The text of a compiled form, for ZOT_DUMP_FORMS: its blocks, its nodes,
// its flat code and its checks, each by its name in instructions.inc.
#include <cinttypes>
#include <cstdio>
#include <string>

#include "interpreter/compiled_form.h"
#include "runtime/symbol.h"

namespace zot::interp::compiled {

bool g_dump_forms = false;

namespace {

// A table of the names of one of instructions.inc's lists.
#define ZOT_NAME(name, ...) #name,
// ZOT_NAME turns each entry's first argument into a string, so each table holds the names in the
// list's order and an op's number indexes its name.
#define ZOT_NAMES(table, list) constexpr const char* table[] = {list(ZOT_NAME)};
ZOT_NAMES(kNodeNames, ZOT_NODES)
ZOT_NAMES(kFlatBefore, ZOT_FLAT_BEFORE_NUMBERS)
ZOT_NAMES(kFlatAfter, ZOT_FLAT_AFTER_NUMBERS)
ZOT_NAMES(kNumberNames, ZOT_NUMBER_OPS)
ZOT_NAMES(kOperandNames, ZOT_OPERANDS)
ZOT_NAMES(kGuardNames, ZOT_GUARDS)
#undef ZOT_NAMES
#undef ZOT_NAME
static_assert(sizeof kNodeNames / sizeof *kNodeNames == kNodeKinds);

// A line longer than 255 characters is cut short by snprintf and the shortened text is still
// appended.
void put(std::string& out, const char* format, auto... args) {
  char line[256];
  std::snprintf(line, sizeof line, format, args...);
  out += line;
}

// A word's spelling, or the cell's type.
std::string cell_text(const Cell& c) {
  // Words give their spelling, integers their decimal value, and any other cell only its type
  // number.
  if (is_any_word(c.type())) return symbol::name_text(c.word_symbol());
  if (c.is(T_INTEGER)) return std::to_string(c.int_value());
  return "<type " + std::to_string(u32(c.type())) + ">";
}

}  // namespace

// Numbers past the table give "?" rather than reading beyond it.
std::string node_name(u32 op) { return op < kNodeKinds ? kNodeNames[op] : "?"; }

// Flat ops fall in three runs: those before fAdd, then a run encoding a number op and an operand
// together, then those after fLastNumber.
std::string flat_name(u32 op) {
  if (op < fAdd) return kFlatBefore[op];
  if (op <= fLastNumber) {
    // Number op and operand are packed as operand * kNumberOps + number op. For example, op = fAdd
    // + kNumberOps + 2 gives k = kNumberOps + 2, which names kNumberNames[2] with
    // kOperandNames[1].
    const u32 k = op - fAdd;
    return std::string(kNumberNames[k % kNumberOps]) + "." + kOperandNames[k / kNumberOps];
  }
  const u32 after = op - fLastNumber - 1;
  return after < sizeof kFlatAfter / sizeof *kFlatAfter ? kFlatAfter[after] : "?";
}

std::string guard_name(u32 kind) { return kind < kGuardKinds ? kGuardNames[kind] : "?"; }

std::string dump(const Form& f) {
  std::string out;
  put(out, "form: %zu nodes, %zu blocks, %zu flat, %zu checks%s\n", f.nodes.size(), f.blocks.size(),
      f.flat.size(), f.guards.size(), f.ctx ? ", a function's body" : "");
  for (std::size_t i = 0; i < f.blocks.size(); i++) {
    const Block& b = f.blocks[i];
    put(out, "block %zu: node %u start %u end %u, roots", i, b.node, b.start, b.end);
    // A block's roots are the nroots entries of f.roots starting at b.root.
    for (u32 r = 0; r < b.nroots; r++) put(out, " %u", f.roots[b.root + r]);
    if (b.single_pure) out += ", one pure expression";
    if (b.simple) out += ", simple";
    if (b.pure_body) out += ", pure body";
    if (b.code != kNoCode) put(out, ", code %u", b.code);
    if (b.lead_code != kNoCode) put(out, ", lead %u code %u", u32(b.lead), b.lead_code);
    if (b.switch_lead() != kNoCode) put(out, ", switch after lead %u code %u", u32(b.lead), b.switch_lead());
    put(out, ", need %u", u32(b.need));
    out += "\n";
  }
  for (std::size_t i = 0; i < f.nodes.size(); i++) {
    const Node& n = f.nodes[i];
    put(out, "node %zu: %s %u..%u", i, node_name(n.op).c_str(), n.pos, n.end);
    if (n.nkids) {
      out += " kids";
      // A node's children are the nkids entries of f.kids starting at n.kid.
      for (u32 k = 0; k < n.nkids; k++) put(out, " %u", f.kids[n.kid + k]);
    }
    if (is_any_word(n.cell.type())) {
      out += ' ';
      out += cell_text(n.cell);
    }
    // The kLoneCode bit is masked off so the printed number is the code index alone, with the flag
    // shown as "lone".
    if (n.code != kNoCode) put(out, n.code & kLoneCode ? " code %u lone" : " code %u", n.code & ~kLoneCode);
    out += "\n";
  }
  for (std::size_t i = 0; i < f.flat.size(); i++) {
    const Flat& c = f.flat[i];
    put(out, "flat %zu: %s a %u b %u node %u", i, flat_name(c.op).c_str(), c.a, c.b, c.node);
    if (c.pad) put(out, " pad %u", c.pad);
    out += "\n";
  }
  for (std::size_t i = 0; i < f.guards.size(); i++) {
    const Guard& g = f.guards[i];
    // b is widened to u64 so it matches the PRIu64 format whatever its own width.
    put(out, "check %zu: %s a %u b %" PRIu64 "\n", i, guard_name(g.kind).c_str(), g.a, u64(g.b));
  }
  return out;
}

// dump has already ended each line with a newline, so the text goes to stderr unchanged.
void dump_made(const Form& f) {
  const std::string text = dump(f);
  std::fwrite(text.data(), 1, text.size(), stderr);
}

}  // namespace zot::interp::compiled
