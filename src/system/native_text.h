// Text and paths as the system takes them. Inside both tools every path, name
// and message is UTF-8, on every platform. On Windows each one becomes UTF-16
// where it meets the system (the wide calls: arguments, files, folders,
// listings, the console), so that any name Windows can hold is taken and
// made as it is; elsewhere the bytes pass as they are. The ANSI code page
// serves two things alone: the bytes that picture names are cut from, as
// cmp2bmp has always made them, and what cmp2bmp writes into a file or pipe.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "system/refusal.h"

// The program's arguments, its own name first, as UTF-8: on Windows read from
// the wide command line, split by the C runtime's rules (wildcards left as
// typed); elsewhere argv as it is.
std::vector<std::string> program_arguments(int argc, char** argv);

// A path for std::filesystem, and one of its paths as text: UTF-16 from and to
// UTF-8 on Windows, the bytes as they are elsewhere.
std::filesystem::path native_path(const std::string& path);
std::string path_text(const std::filesystem::path& path);

// folder and name joined as std::filesystem joins them (name empty: the folder
// with a closing separator).
std::string joined_path(const std::string& folder, const std::string& name);

// std::fopen and std::remove for a UTF-8 path.
std::FILE* open_file(const std::string& path, const char* mode);
int remove_file(const char* path);

// The bytes a name has in the ANSI code page, which picture names are made
// from (on POSIX the name itself). Refused when the code page has no bytes
// for one of its characters, saying so.
Refusal ansi_bytes(const std::string& name, std::string& bytes);

// Back from those bytes to UTF-8.
std::string from_ansi_bytes(const std::string& bytes);

// How many of those bytes the character at pos takes: the double-byte
// characters of the ANSI code page on Windows, UTF-8's elsewhere.
std::size_t ansi_character_length(const std::string& bytes, std::size_t pos);

// Writes text to stream and returns how many of its bytes went (all or none
// on a console). A Windows console is given it through the wide console API,
// so that it shows whatever the console's code page; into a file or pipe the
// bytes go as they are, or, once ansi_when_redirected() was called, in the
// ANSI code page (a character it lacks as '?').
std::size_t write_text(std::FILE* stream, const std::string& text);

// What cmp2bmp writes into files and pipes is in the ANSI code page, as the
// names it has always printed were.
void ansi_when_redirected();

#ifdef _WIN32
// Writes bytes of a text in a code page of their own, as write_text does:
// to a console as the characters they are in it, elsewhere as they are.
std::size_t write_code_page_text(std::FILE* stream, const std::string& bytes, unsigned code_page);

// UTF-8 to UTF-16 and back; a sequence that is no UTF-8 becomes U+FFFD, as a
// lone surrogate does the other way.
std::wstring wide_text(const std::string& text);
std::string utf8_text(const std::wstring& text);
#endif
