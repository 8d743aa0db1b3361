// Command lines, child processes through the platform layer, and os-info.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "datatypes/context.h"
#include "interpreter/routines.h"
#include "natives/command_line.h"
#include "platform/process.h"
#include "tests/unit/eval_fixture.h"
#include "tests/unit/runtime_fixture.h"

namespace zot {
namespace {

using Args = std::vector<std::string>;

// A command line and the argument list that split must give for it.
struct SplitCase {
  const char* text;
  Args args;
};

TEST(CommandLine, SplitsLikeShellWords) {
  // The cases pin down the rules: inside double quotes a backslash escapes only a quote or a
  // backslash and is kept before anything else; single quotes keep every byte; outside quotes a
  // backslash escapes the next byte; quoted and bare pieces that touch join into one word; an
  // unclosed quote runs to the end; and a trailing backslash stays.
  const SplitCase cases[] = {
      {"", {}},
      {"   ", {}},
      {"ls", {"ls"}},
      {"  ls   -l\t/tmp \n", {"ls", "-l", "/tmp"}},
      {"echo 'a  b' \"c  d\"", {"echo", "a  b", "c  d"}},
      {R"(say "q\"uote" "back\\slash" "other\n")", {"say", "q\"uote", "back\\slash", "other\\n"}},
      {R"(say 'no \escapes "here"')", {"say", "no \\escapes \"here\""}},
      {R"(a\ b c\"d \\)", {"a b", "c\"d", "\\"}},
      {R"(x "" '' y)", {"x", "", "", "y"}},
      {R"(pre"mid"'post' "a"b)", {"premidpost", "ab"}},
      {"open 'unclosed quote", {"open", "unclosed quote"}},
      {"trailing\\", {"trailing\\"}},
  };
  for (const auto& c : cases) EXPECT_EQ(command_line::split(c.text), c.args) << c.text;
}

TEST(CommandLine, ShellLineGivesTheArgumentsBack) {
  const Args tricky[] = {{"plain"}, {"two words", "it's", "\"q\"", "$HOME", "a\\b", "", "*"}, {"'", "''"}};
  // shell_line must quote each argument so that split gives the same list back, even for empty
  // strings, quotes, $, * and backslashes.
  for (const auto& args : tricky) EXPECT_EQ(command_line::split(command_line::shell_line(args)), args);
}

// With wait set, status is the child's exit code.
platform::ChildResult run(platform::ChildSpec spec) {
  platform::ChildResult r;
  platform::run_child(spec, &r);
  return r;
}

TEST(Process, StatusesOfExitsAndSignals) {
  struct Case {
    const char* script;
    int status;
  } cases[] = {{"exit 0", 0}, {"exit 3", 3}, {"exit 255", 255}, {"kill -9 $$", 137}, {"kill -15 $$", 143}};
  for (const auto& c : cases) {
    platform::ChildSpec spec;
    spec.argv = {"/bin/sh", "-c", c.script};
    EXPECT_EQ(run(spec).status, c.status) << c.script;
  }
  platform::ChildSpec missing;
  missing.argv = {"no-such-program-for-zot-tests"};
  auto r = run(missing);
  // A program that cannot be found gives status -1 with not_found set.
  EXPECT_EQ(r.status, -1);
  EXPECT_TRUE(r.not_found);
}

TEST(Process, PipesAreServedTogether) {
  // The child echoes its input while writing as much to its error stream: a
  // parent that fed all input before reading anything would deadlock.
  std::string input(3 << 20, 'i');
  // Scattered letters mark the input, so a chunk that is lost or out of order shows as a mismatch.
  for (std::size_t k = 0; k < input.size(); k += 4097) input[k] = char('a' + k % 26);
  platform::ChildSpec spec;
  spec.argv = {"/bin/sh", "-c", "tee /dev/stderr"};
  spec.in = spec.out = spec.err = platform::Stream::kPipe;
  spec.in_data = input;
  auto r = run(spec);
  EXPECT_EQ(r.status, 0);
  // Comparing with == inside EXPECT_TRUE keeps a failure from printing two 3 MiB strings.
  EXPECT_TRUE(r.out == input);
  EXPECT_TRUE(r.err == input);
  // A child that reads nothing: the rest of the input is dropped, not a hang or a signal.
  spec.argv = {"/bin/sh", "-c", "echo done"};
  r = run(spec);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "done\n");
}

TEST(Process, FilesForInputAndOutput) {
  char dir[] = "/tmp/zot-process-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string in_path = std::string(dir) + "/in", out_path = std::string(dir) + "/out";
  std::ofstream(in_path) << "from a file\n";
  // The output file starts with a line, and the expected result shows that the child's output is
  // appended after it, not written over it.
  std::ofstream(out_path) << "kept\n";
  platform::ChildSpec spec;
  spec.argv = {"cat"};
  spec.in = platform::Stream::kFile;
  spec.in_path = in_path;
  spec.out = platform::Stream::kFile;
  spec.out_path = out_path;
  EXPECT_EQ(run(spec).status, 0);
  std::ifstream f(out_path);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()), "kept\nfrom a file\n");
  spec.in_path = std::string(dir) + "/missing";
  // An input file that does not exist makes the run fail with status -1.
  EXPECT_EQ(run(spec).status, -1);
  std::remove(in_path.c_str());
  std::remove(out_path.c_str());
  rmdir(dir);
}

TEST(Process, ChildrenNotWaitedForAreReaped) {
  platform::ChildSpec spec;
  spec.argv = {"true"};
  spec.wait = false;
  // With wait cleared, status carries the child's pid.
  int pid = run(spec).status;
  ASSERT_GT(pid, 0);
  // Once it has ended, nothing of it is left to wait for.
  for (int i = 0; i < 200 && access(("/proc/" + std::to_string(pid)).c_str(), F_OK) == 0; i++) usleep(10000);
  EXPECT_NE(access(("/proc/" + std::to_string(pid)).c_str(), F_OK), 0) << "a zombie stays behind";
}

TEST(Process, EnvironmentListsEveryVariable) {
  // The value itself holds '=', so the listing must split each entry at the first '=' only.
  setenv("ZOT_LIST_TEST", "a=b", 1);
  bool found = false;
  for (const auto& [name, value] : platform::environment())
    if (name == "ZOT_LIST_TEST") found = value == "a=b";
  EXPECT_TRUE(found);
  unsetenv("ZOT_LIST_TEST");
}

TEST(Process, OsInfoDescribesTheKernel) {
  test::ensure_runtime();
  Cell spec = test::load("");
  int code = test::error_code_of([&] {
    // The routine leaves its result at the old top, and putting g_top back pops it before os-info
    // is bound to that value as a word.
    Cell* top = stack::g_top;
    routines::push(&spec, nullptr, "os-info");
    Cell r = *top;
    stack::g_top = top;
    Cell w = word::load("os-info");
    context::set(&w, &r);
  });
  // -1 means the block ran with no error.
  ASSERT_EQ(code, -1);
  EXPECT_EQ(test::run("o: os-info o/name"), "\"Linux\"");
  EXPECT_EQ(test::run("type? o/arch"), "word!");
  EXPECT_EQ(test::run("reduce [type? o/version length? o/version type? o/build]"), "[tuple! 3 integer!]");
  platform::OsInfo os = platform::os_info();
  // Keeps the leading run of digits and dots of the kernel release, which is what the form of
  // o/version must equal.
  std::string version = os.release.substr(0, os.release.find_first_not_of("0123456789."));
  EXPECT_EQ(test::run("form o/version"), "\"" + version + "\"");
}

}  // namespace
}  // namespace zot
