// Shared by the View backend's tests: a string sink in place of the
// terminal, and test names made of case names.
#pragma once

#include <cctype>
#include <string>

#include "view/tty.h"

namespace zot::view_test {

// The bytes written since the last clear, and how many writes brought them.
inline std::string g_sink;
inline int g_writes = 0;

inline void string_sink(const char* bytes, std::size_t n) {
  g_sink.append(bytes, n);
  g_writes++;
}

// The backend writes into the sink, with every terminal mode forgotten, for
// the scope's life.
struct SinkScope {
  SinkScope() {
    view::tty::reset_state();
    view::tty::set_writer(string_sink);
    g_sink.clear();
    g_writes = 0;
  }
  ~SinkScope() {
    view::tty::set_writer(nullptr);
    view::tty::reset_state();
  }
  SinkScope(const SinkScope&) = delete;
  SinkScope& operator=(const SinkScope&) = delete;
};

// A case name as a test name: letters and digits, "_" for the rest.
inline std::string test_name(std::string name) {
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

}  // namespace zot::view_test
