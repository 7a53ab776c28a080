/*
 * Reads the tables out of a Markdown file and takes names and numbers out of their cells.
 * document_tables() goes through the file once, line by line, and a line that does not begin with
 * a bar ends the table before it. Cells are handed on as text; backticked_name() and cell_number()
 * interpret them on request.
 */
#include "document_tables.h"

#include <fstream>

namespace {

std::string trimmed(const std::string& text) {
  std::size_t first = text.find_first_not_of(' '), last = text.find_last_not_of(' ');
  return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

std::vector<std::string> cells_of(const std::string& line) {
  std::vector<std::string> cells;
  std::size_t start = 1, bar;
  // Starting after the leading bar, a cell counts once its closing bar is found; text after the
  // last bar is dropped.
  while ((bar = line.find('|', start)) != std::string::npos) {
    cells.push_back(trimmed(line.substr(start, bar - start)));
    start = bar + 1;
  }
  return cells;
}

}  // namespace

std::vector<DocumentTable> document_tables(const std::string& path) {
  std::ifstream in(path);
  std::vector<DocumentTable> tables;
  std::string line;
  int line_in_table = 0;  // 0 outside a table
  while (std::getline(in, line)) {
    if (line.empty() || line[0] != '|') {
      line_in_table = 0;
      continue;
    }
    // The header leaves the counter at 1 and the rule at 2, so rows start with the third line.
    if (line_in_table++ == 0) {
      tables.push_back({cells_of(line), {}});
    } else if (line_in_table > 2) {
      tables.back().rows.push_back(cells_of(line));
    }
  }
  return tables;
}

std::string backticked_name(const std::string& cell) {
  std::size_t open = cell.find('`'), close = cell.find('`', open + 1);
  if (open == std::string::npos || close == std::string::npos) return "";
  return cell.substr(open + 1, close - open - 1);
}

bool cell_number(const std::string& cell, std::int64_t& value) {
  std::string digits;
  int base = 10;
  std::string text = cell;
  if (text.rfind("0x", 0) == 0) {
    base = 16;
    text = text.substr(2);
  }
  for (char c : text) {
    if (c == ',' && base == 10) continue;
    bool digit = (c >= '0' && c <= '9') ||
                 (base == 16 && ((c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')));
    if (!digit) return false;
    digits += c;
  }
  if (digits.empty()) return false;
  value = std::stoll(digits, nullptr, base);
  return true;
}
