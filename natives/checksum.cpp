// The checksum native: CRC-32, Adler-32 and the Internet checksum as
// integers, digests and HMAC as binaries.
#include <cstring>
#include <string>

#include "datatypes/binary.h"
#include "datatypes/context.h"
#include "datatypes/file.h"
#include "datatypes/file_io.h"
#include "natives/registry.h"
#include "natives/os_text.h"
#include "natives/support.h"
#include "platform/crypto.h"
#include "platform/files.h"
#include "runtime/checksum.h"
#include "runtime/digest.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/print.h"
#include "runtime/stack.h"
#include "runtime/symbol.h"

namespace zot::natives {

namespace {

// The method words; digests carry their method index (2..6).
enum DigestMethod : int { kTcp = 0, kCrc32 = 1, kAdler32 = 7, kHash = 8 };
struct MethodName {
  const char* name;
  int method;
};
// The order of this table is the order of g_method_symbols.
const MethodName kDigestMethods[] = {{"tcp", kTcp},         {"crc32", kCrc32},   {"md5", 2},
                               {"sha1", 3},           {"sha256", 4},       {"sha384", 5},
                               {"sha512", 6},         {"adler32", kAdler32}, {"hash", kHash}};
// Filled by register_checksum, one symbol per row of kDigestMethods.
u32 g_method_symbols[sizeof kDigestMethods / sizeof kDigestMethods[0]];

int digest_method_of(const Cell* word) {
  // Method words are compared by resolved symbol, so any spelling that resolves to the same symbol
  // as a table name matches. An unknown word raises script/invalid-arg.
  u32 canon = symbol::resolve(word->word_symbol());
  for (std::size_t i = 0; i < sizeof kDigestMethods / sizeof kDigestMethods[0]; i++)
    if (symbol::resolve(g_method_symbols[i]) == canon) return kDigestMethods[i].method;
  raise_error(Err::ScriptInvalidArg, word);
}

// The error names the with refinement word together with the value that does not fit it.
ZOT_NORETURN void bad_with(const Cell* what) {
  Cell with = word::load("with");
  raise_error(Err::ScriptInvalidRefineArg, &with, what);
}

// The bytes to check: a file's content, text as UTF-8, a binary from its index.
std::string data_of(const Cell* data) {
  if (data->is(T_FILE)) {
    std::string path, content;
    if (!simple_io::os_path(data, &path)) raise_error(Err::AccessCannotOpen, data);
    // The read is capped at mem::kMaxSeriesBytes; a larger file raises the out-of-memory error
    // instead of cannot-open.
    switch (platform::read_file(path.c_str(), mem::kMaxSeriesBytes, &content)) {
      case platform::ReadResult::kOk: return content;
      case platform::ReadResult::kFailed: raise_error(Err::AccessCannotOpen, data);
      case platform::ReadResult::kTooBig: raise_no_memory();
    }
  }
  // A string or binary has its bytes taken by os_text::of; any other type raises
  // script/invalid-arg.
  if (data->is(T_STRING) || data->is(T_BINARY)) return os_text::of(data);
  raise_error(Err::ScriptInvalidArg, data);
}

const u8* bytes(const std::string& s) { return reinterpret_cast<const u8*>(s.data()); }

// refs: /with spec
void n_checksum(const i32* refs) {
  // A negative position means /with was not given.
  const Cell* spec = refs[0] >= 0 ? base() + refs[0] : nullptr;
  // The method word is checked before any data is read, so an unknown method fails without opening
  // a file.
  const int method = digest_method_of(base() + 1);
  const std::string data = data_of(base());
  i32 sum = 0;
  switch (method) {
    case kTcp:
    case kCrc32:
    case kAdler32:
      // The three integer sums take no /with argument.
      if (spec) bad_with(base() + 1);
      sum = method == kTcp     ? i32(checksum::tcp(bytes(data), data.size()))
            : method == kCrc32 ? i32(checksum::crc32(bytes(data), data.size()))
                               : i32(checksum::adler32(bytes(data), data.size()));
      set_integer(base(), sum);
      stack::g_top = base() + 1;
      return;
    case kHash:
      // The hash method needs /with, and only with an integer.
      if (!spec) bad_with(base() + 1);
      if (!spec->is(T_INTEGER)) bad_with(spec);
      {
        static const char kNotYet[] = "** /hash support not yet implemented; algorithm TBD.\n";
        runtime::print_text(kNotYet, sizeof kNotYet - 1);
      }
      set_integer(base(), 0);
      stack::g_top = base() + 1;
      return;
    // The digest methods 2 to 6 leave the switch and are handled below.
    default:
      break;
  }
  u8 out[digest::kMaxSize];
  u32 n;
  // The crypto library is checked only when a digest or HMAC will actually be computed. An integer
  // or other /with value raises its error further on without that check.
  const bool digested = !spec || spec->is(T_STRING) || spec->is(T_BINARY);
  // When a library is missing, its name is reported through cannot-open-library.
  if (const char* soname = digested ? platform::missing_crypto_library() : nullptr)
    file::cannot_open_library(soname);
  if (!spec) {
    n = digest::compute(method, bytes(data), data.size(), out);
  } else if (spec->is(T_STRING) || spec->is(T_BINARY)) {
    std::string key = os_text::of(spec);
    // A string or binary key gives an HMAC of the data under the chosen digest method.
    n = digest::hmac(method, bytes(data), data.size(), bytes(key), key.size(), out);
  } else if (spec->is(T_INTEGER)) {
    bad_with(spec);  // the integer form belongs to the hash method
  } else {
    raise_error(Err::ScriptInvalidArg, spec);
  }
  // The first n bytes of out become a new binary, which is set as the result, with the stack cut
  // back to the single result cell.
  Cell* r = binary::push_bytes(out, n);
  stack::set_result(r);
  stack::g_top = base() + 1;
}

}  // namespace

void register_checksum() {
  // This must run before n_checksum is called, since digest_method_of compares against these
  // symbols.
  for (std::size_t i = 0; i < sizeof kDigestMethods / sizeof kDigestMethods[0]; i++) {
    const char* name = kDigestMethods[i].name;
    g_method_symbols[i] = symbol::make_from_bytes(reinterpret_cast<const u8*>(name), u32(std::strlen(name)));
  }
  define_native(kChecksum, n_checksum);
}

}  // namespace zot::natives
