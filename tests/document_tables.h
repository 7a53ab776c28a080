// The tables of a Markdown document, for tests that hold a document's numbers
// and names to the code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct DocumentTable {
  std::vector<std::string> header;             // the cells of its first line
  std::vector<std::vector<std::string>> rows;  // the cells of each row after the rule
};

// Every table of the document at path, in order: runs of lines that begin
// with '|', the second of them the rule; cells trimmed of spaces.
std::vector<DocumentTable> document_tables(const std::string& path);

// The name a cell holds between backticks, or "" when it holds none.
std::string backticked_name(const std::string& cell);

// A cell's number: decimal with or without thousands commas, or 0x hexadecimal;
// false when the cell is no number.
bool cell_number(const std::string& cell, std::int64_t& value);
