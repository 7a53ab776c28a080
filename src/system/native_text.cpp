/*
 * Converts between the program's UTF-8 text and what the system takes, with one set of definitions
 * for Windows and a plainer one for elsewhere. On Windows the conversions rest on to_code_page and
 * from_code_page, with UTF-16 as the step between UTF-8 and the ANSI code page. Output first asks
 * whether the stream is a console: if so, the text goes through the wide console call, otherwise
 * through the stream as bytes. ansi_when_redirected affects only later write_text calls, so it has
 * to come before the output it is meant for.
 */
#include "system/native_text.h"

#ifdef _WIN32
#include <windows.h>
// After windows.h.
#include <io.h>
#endif

#include <algorithm>
#include <atomic>

#include "format/name_codes.h"

namespace {

// Atomic, so that setting it needs no lock against a thread that is inside write_text.
std::atomic<bool> redirected_in_ansi{false};

}  // namespace

void ansi_when_redirected() {
  redirected_in_ansi.store(true);
}

std::string joined_path(const std::string& folder, const std::string& name) {
  return path_text(native_path(folder) / native_path(name));
}

#ifdef _WIN32

namespace {

// The C runtime's split of the wide command line (msvcrt).
struct StartupInfo {
  int new_mode;
};
extern "C" int __wgetmainargs(int* count, wchar_t*** words, wchar_t*** environment, int wildcards,
                              StartupInfo* startup);

// An ANSI code page of UTF-8 (a choice of newer Windows) holds every
// character, and takes neither the flag nor the default's report.
bool ansi_is_utf8() {
  return GetACP() == CP_UTF8;
}

std::string to_code_page(const std::wstring& text, UINT code_page, bool* lacking) {
  if (text.empty()) return {};
  int size = static_cast<int>(text.size());
  bool utf8 = code_page == CP_UTF8 || (code_page == CP_ACP && ansi_is_utf8());
  // Without this flag the system may put a similar character in place of one the code page lacks
  // and not report it, and lacking would stay false.
  DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
  BOOL defaulted = FALSE;
  BOOL* used = utf8 ? nullptr : &defaulted;
  // This call only measures. The size is passed explicitly, so no terminator is counted and a null
  // inside the text is converted like any other character.
  int length = WideCharToMultiByte(code_page, flags, text.data(), size, nullptr, 0, nullptr, used);
  std::string bytes(static_cast<std::size_t>(std::max(length, 0)), '\0');
  if (length > 0)
    WideCharToMultiByte(code_page, flags, text.data(), size, &bytes[0], length, nullptr, used);
  if (lacking != nullptr) *lacking = defaulted != FALSE || (length == 0 && size > 0);
  return bytes;
}

std::wstring from_code_page(const std::string& text, UINT code_page) {
  if (text.empty()) return {};
  int size = static_cast<int>(text.size());
  int length = MultiByteToWideChar(code_page, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(std::max(length, 0)), L'\0');
  if (length > 0) MultiByteToWideChar(code_page, 0, text.data(), size, &wide[0], length);
  return wide;
}

// The console behind a stream, or null when it goes to a file or pipe.
HANDLE console_of(std::FILE* stream) {
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode = 0;
  // GetConsoleMode fails on a handle that is no console, which is what tells a file or pipe apart
  // here.
  if (handle == INVALID_HANDLE_VALUE || GetConsoleMode(handle, &mode) == 0) return nullptr;
  return handle;
}

// In pieces the console takes at once, none ending inside a surrogate pair.
bool write_console(HANDLE console, const std::wstring& text) {
  constexpr std::size_t Piece = 8192;
  for (std::size_t done = 0; done < text.size();) {
    std::size_t step = std::min(Piece, text.size() - done);
    // A full piece that would end in a high surrogate is cut to 8191 units, and the pair opens the
    // next piece.
    if (step == Piece && IS_HIGH_SURROGATE(text[done + step - 1])) --step;
    DWORD wrote = 0;
    if (!WriteConsoleW(console, text.data() + done, static_cast<DWORD>(step), &wrote, nullptr) ||
        wrote == 0)
      return false;
    // A short write is carried on from where it stopped; a write of nothing counts as failure
    // above, since the loop would otherwise never end.
    done += wrote;
  }
  return true;
}

}  // namespace

std::wstring wide_text(const std::string& text) {
  return from_code_page(text, CP_UTF8);
}

std::string utf8_text(const std::wstring& text) {
  return to_code_page(text, CP_UTF8, nullptr);
}

std::vector<std::string> program_arguments(int argc, char** argv) {
  int count = 0;
  wchar_t** words = nullptr;
  wchar_t** environment = nullptr;
  StartupInfo startup = {0};
  if (__wgetmainargs(&count, &words, &environment, 0, &startup) != 0 || words == nullptr)
    return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(utf8_text(words[i]));
  return arguments;
}

std::filesystem::path native_path(const std::string& path) {
  return std::filesystem::path(wide_text(path));
}

std::string path_text(const std::filesystem::path& path) {
  return utf8_text(path.native());
}

std::FILE* open_file(const std::string& path, const char* mode) {
  return _wfopen(wide_text(path).c_str(), wide_text(mode).c_str());
}

// Without allocating where it can: it runs as the process ends, out of memory too.
int remove_file(const char* path) {
  wchar_t wide[4096];
  // The length of -1 makes the call convert the terminator too, so wide is a complete string. A
  // path that doesn't fit gives 0 and takes the allocating way below.
  int length = MultiByteToWideChar(CP_UTF8, 0, path, -1, wide, sizeof wide / sizeof wide[0]);
  if (length > 0) return _wremove(wide);
  return _wremove(wide_text(path).c_str());
}

Refusal ansi_bytes(const std::string& name, std::string& bytes) {
  std::wstring wide = wide_text(name);
  // Nothing out of a name that isn't empty means the conversion failed; an empty name is no
  // failure and gives empty bytes.
  bool lacking = wide.empty() && !name.empty();
  if (!lacking) bytes = to_code_page(wide, CP_ACP, &lacking);
  if (!lacking) return {};
  // to_code_page has filled in a default character for each one lacking, so the result is thrown
  // away with the refusal.
  bytes.clear();
  return Refusal::because("the ANSI code page (" + std::to_string(GetACP()) +
                          ") cannot hold its name, which its pictures' names are made from");
}

std::string from_ansi_bytes(const std::string& bytes) {
  return utf8_text(from_code_page(bytes, CP_ACP));
}

std::size_t ansi_character_length(const std::string& bytes, std::size_t pos) {
  if (ansi_is_utf8()) return utf8_character_length(bytes, pos);
  // A lead byte that ends the text counts as one byte, so a caller stepping by this length never
  // passes the end. pos must be below the size.
  bool lead = IsDBCSLeadByte(static_cast<unsigned char>(bytes[pos])) != 0;
  return lead && pos + 1 < bytes.size() ? 2 : 1;
}

std::size_t write_code_page_text(std::FILE* stream, const std::string& bytes, unsigned code_page) {
  if (HANDLE console = console_of(stream)) {
    std::fflush(stream);  // what the stream holds goes first
    return write_console(console, from_code_page(bytes, code_page)) ? bytes.size() : 0;
  }
  return std::fwrite(bytes.data(), 1, bytes.size(), stream);
}

std::size_t write_text(std::FILE* stream, const std::string& text) {
  if (console_of(stream) != nullptr || !redirected_in_ansi.load())
    return write_code_page_text(stream, text, CP_UTF8);
  // The converted text can differ in length from the UTF-8: an é takes two bytes there and one in
  // code page 1252. Success is therefore judged by the converted length but reported as
  // text.size(), which callers can compare with what they passed.
  std::string bytes = to_code_page(wide_text(text), CP_ACP, nullptr);
  return std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size() ? text.size() : 0;
}

#else

std::vector<std::string> program_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

std::filesystem::path native_path(const std::string& path) {
  return std::filesystem::path(path);
}

std::string path_text(const std::filesystem::path& path) {
  return path.native();
}

std::FILE* open_file(const std::string& path, const char* mode) {
  return std::fopen(path.c_str(), mode);
}

int remove_file(const char* path) {
  return std::remove(path);
}

// Cannot refuse here, as the name's own bytes are the result.
Refusal ansi_bytes(const std::string& name, std::string& bytes) {
  bytes = name;
  return {};
}

std::string from_ansi_bytes(const std::string& bytes) {
  return bytes;
}

std::size_t ansi_character_length(const std::string& bytes, std::size_t pos) {
  return utf8_character_length(bytes, pos);
}

// The setting made by ansi_when_redirected is not read here, so it changes nothing outside
// Windows.
std::size_t write_text(std::FILE* stream, const std::string& text) {
  return std::fwrite(text.data(), 1, text.size(), stream);
}

#endif
