/*
 * Rewrites help text from POSIX shell quoting to cmd quoting, line by line, with each replacement
 * one byte for one byte, so the text keeps its length and its line breaks.
 */
#include "system/help_examples.h"

namespace {

constexpr char ExampleStart[] = "Example: ";
constexpr char QuotedCommandStart[] = "'cmp-pack ";

// One line of help: quotes in examples doubled, their paths with backslashes;
// in prose, a quoted command's quotes only.
std::string cmd_line(std::string line) {
  bool example = line.compare(0, sizeof ExampleStart - 1, ExampleStart) == 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (example && line[i] == '/') line[i] = '\\';
    if (example && line[i] == '\'') line[i] = '"';
  }
  if (example) return line;
  // Each search resumes past the closing quote just replaced, so two quoted commands in one line
  // are both converted; an opening quote with no partner ends the loop and stays as it is.
  for (std::size_t start = line.find(QuotedCommandStart); start != std::string::npos;
       start = line.find(QuotedCommandStart, start)) {
    std::size_t end = line.find('\'', start + 1);
    if (end == std::string::npos) break;
    line[start] = line[end] = '"';
    start = end + 1;
  }
  return line;
}

}  // namespace

std::string cmd_examples(const std::string& help) {
  std::string converted;
  std::size_t start = 0;
  for (std::size_t end; (end = help.find('\n', start)) != std::string::npos; start = end + 1)
    converted += cmd_line(help.substr(start, end - start)) + "\n";
  // What follows the last newline, perhaps nothing, gets no newline added.
  return converted + cmd_line(help.substr(start));
}

std::string shell_examples(const std::string& help) {
#ifdef _WIN32
  return cmd_examples(help);
#else
  return help;
#endif
}
