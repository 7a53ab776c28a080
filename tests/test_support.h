// Helpers shared by the tests: scratch folders, files, pictures and archives.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "decoders/run_hooks.h"
#include "format/extract_state.h"
#include "image/bmp_reader.h"

// A fresh folder under the system's temporary folder, removed with its contents
// when the object goes.
struct ScratchDir {
  std::string path;  // without a closing '/'
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  std::string operator/(const std::string& name) const { return path + "/" + name; }
};

// The shell words that start a tool under test: the native build given, or
// the executable the variable names (a Windows build) under the launcher that
// CMP2BMP_E2E_LAUNCHER names, such as wine.
std::string tool_command(const std::string& built, const char* variable);
// Text as the tool under test writes it to a file or a pipe: with CR LF when
// CMP2BMP_E2E_CRLF is set, as a Windows build writes it.
std::string as_written(const std::string& text);

// A shell command's exit status (-1 when it did not exit) and its standard
// output; the command sends standard error there with 2>&1 when it is wanted.
struct CommandRun {
  int status;
  std::string output;
};
CommandRun run_shell(const std::string& command);

// What the JSON document text does not meet of docs/schemas/SCHEMA.json
// ("list", "status", "manifest" or "disc"), a line per fault, as
// python3-jsonschema finds it; empty when the document meets its schema.
std::string schema_faults(const std::string& text, const std::string& schema);
// The same of a work folder unpack made: its manifest.json, or its disc.json
// and the manifest.json of each folder in it.
std::string work_folder_faults(const std::string& folder);

// An edit of a BMP file, as in an editor: its first pixel's index taken from
// the first other pixel that differs, so it stays among the entry's colours.
void edit_first_pixel(const std::string& path);

Bytes read_file(const std::string& path);
void write_file(const std::string& path, const Bytes& bytes);
bool file_exists(const std::string& path);
std::vector<std::string> list_folder(const std::string& path);  // sorted names

// A picture of smooth bands, edges and a little noise, drawn from `colours`
// palette entries; seed varies both.
IndexedPicture make_picture(std::int32_t width, std::int32_t height, std::int32_t colours,
                            std::uint32_t seed = 1);

// The archive built from these entries; fails the test when they do not fit.
Bytes make_archive(const std::vector<Bytes>& entries);

// A plain picture entry of make_picture's 256-colour picture.
Bytes plain_entry(std::int32_t width, std::int32_t height, std::uint32_t seed = 1);

// An archive of count entries that all name one picture's sectors.
Bytes archive_of_copies(const Bytes& entry, std::int32_t count);

// A run as cmp2bmp's goes, one thing at a time on this thread: each picture
// encoded and written at once into the program directory (a file that cannot
// be written fails the test), the countdown and "completed!" printed, a
// failure ending the process.
extern const RunHooks BmpFileHooks;

// An ExtractState with its buffers, the given program directory (with its
// '/') and BmpFileHooks.
struct TestState {
  ExtractState state;
  explicit TestState(const std::string& program_directory = "");
};

// Runs extract_archive on archive bytes held in a temporary file; returns what
// it printed.
std::string extract_bytes(ExtractState& state, const Bytes& archive, const std::string& base_name);

// An SCB8 entry of one 8 x 1 picture and no palette words: its file shows the
// current palette.
Bytes palette_probe();

// The palette of a written file as its 4-byte entries.
std::vector<std::uint32_t> file_palette(const Bytes& bmp);

// The 256 output entries of a picture's palette, zeros past its end.
std::vector<std::uint32_t> expected_palette(const IndexedPicture& picture);

// The pixel rows of a written file, top row first, pads dropped.
Bytes file_pixels(const Bytes& bmp);

// Little-endian fields of a written BMP file.
std::uint32_t le16_at(const Bytes& bytes, std::size_t pos);
std::uint32_t le32_at(const Bytes& bytes, std::size_t pos);

// count little-endian bytes of value at `at`; checked, so that a case that
// writes past its file fails instead of reaching other memory.
void put_le(Bytes& bytes, std::size_t at, std::uint32_t value, int count);

// A BMP file as other programs write them: 4 or 8 bits, `colours` palette
// entries (0 for the full count), bottom-up unless top_down.
Bytes bmp_file(std::int32_t width, std::int32_t height, int bits, std::uint32_t colours,
               bool top_down, const std::function<int(int, int)>& index);

// Whether the tests run in a build under AddressSanitizer, which reserves
// terabytes of address space for itself: no address-space limit fits it.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool UnderAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool UnderAddressSanitizer = true;
#else
constexpr bool UnderAddressSanitizer = false;
#endif
#else
constexpr bool UnderAddressSanitizer = false;
#endif
