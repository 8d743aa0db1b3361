/*
 * Splits a command string into arguments using shell-like quoting, and joins arguments back into
 * one single-quoted /bin/sh line. The two functions share no state, and shell_line does not
 * produce the quoting that split reads back.
 */
#include "natives/command_line.h"

namespace zot::command_line {

std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> args;
  std::string word;
  bool in_word = false;
  for (std::size_t i = 0; i < text.size(); i++) {
    char c = text[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      if (in_word) args.push_back(word);
      word.clear();
      in_word = false;
      continue;
    }
    // This is set before the quote branches, so a quoted empty part such as "" still counts as a
    // word and yields an empty argument.
    in_word = true;
    // A backslash as the last character fails the bounds test and is kept literally through the
    // final else.
    if (c == '\\' && i + 1 < text.size()) {
      word += text[++i];
    } else if (c == '\'') {
      while (++i < text.size() && text[i] != '\'') word += text[i];
    } else if (c == '"') {
      while (++i < text.size() && text[i] != '"') {
        if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == '"' || text[i + 1] == '\\')) i++;
        word += text[i];
      }
    } else {
      word += c;
    }
  }
  if (in_word) args.push_back(word);
  return args;
}

std::string shell_line(const std::vector<std::string>& args) {
  std::string line;
  for (const auto& a : args) {
    if (!line.empty()) line += ' ';
    line += '\'';
    for (char c : a) {
      // The quote ends the single-quoted span, adds an escaped quote and reopens the span, so it's
      // becomes 'it'\''s'.
      if (c == '\'') line += "'\\''";
      else line += c;
    }
    line += '\'';
  }
  return line;
}

}  // namespace zot::command_line
