/*
 * Makes the inputs of the tests and takes their outputs apart again. Generated pictures become
 * entries and entries an archive, which extract_bytes runs through the extraction in this process,
 * with BmpFileHooks writing the pictures as BMP files. Other helpers read palettes and pixel rows
 * back from such files, or build BMP files by hand as input. Programs under test and the schema
 * check are run through the shell by run_shell. Helpers such as read_file report a failure to the
 * running test and still return, so the caller goes on with what it got.
 */
#include "test_support.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "decoders/extract_archive.h"
#include "encoders/archive_writer.h"
#include "encoders/entries.h"
#include "image/write_bmp.h"
#include "system/fatal.h"
#include "system/regular_files.h"

namespace fs = std::filesystem;

ScratchDir::ScratchDir() {
  std::string pattern = (fs::temp_directory_path() / "cmp2bmp-test-XXXXXX").string();
  // mkdtemp replaces the X's in the string itself, so it needs a writable buffer and pattern
  // afterwards holds the real name.
  char* made = mkdtemp(pattern.data());
  if (made == nullptr) ADD_FAILURE() << "cannot make a scratch folder";
  path = pattern;
}

ScratchDir::~ScratchDir() {
  // With an error code remove_all does not throw for a file it cannot remove, which in a
  // destructor would end the whole test program.
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

std::string tool_command(const std::string& built, const char* variable) {
  const char* chosen = std::getenv(variable);
  const char* launcher = std::getenv("CMP2BMP_E2E_LAUNCHER");
  // The launcher counts only when the variable named a tool; the native build runs without it. It
  // stays unquoted, so it may be several words, while the tool's path is quoted to survive spaces.
  std::string command = chosen != nullptr && launcher != nullptr ? std::string(launcher) + " " : "";
  return command + "'" + (chosen != nullptr ? chosen : built) + "'";
}

std::string as_written(const std::string& text) {
  // Being set is enough, even to an empty value.
  if (std::getenv("CMP2BMP_E2E_CRLF") == nullptr) return text;
  std::string converted;
  for (char c : text) converted += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return converted;
}

Bytes read_file(const std::string& path) {
  Bytes bytes;
  if (Refusal refused = read_regular_file(path, MaxArchiveBytes, "a file of a test", bytes))
    ADD_FAILURE() << path << ": " << refused.why();
  return bytes;
}

void write_file(const std::string& path, const Bytes& bytes) {
  if (save_file(path, bytes)) ADD_FAILURE() << "cannot write " << path;
}

bool file_exists(const std::string& path) {
  std::error_code error;
  // The link itself is looked at, so a dangling link exists; a missing path gives false without
  // throwing.
  return fs::exists(fs::symlink_status(path, error));
}

std::vector<std::string> list_folder(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(path))
    names.push_back(entry.path().filename().string());
  // A folder is listed in no fixed order, and tests compare the result with fixed lists.
  std::sort(names.begin(), names.end());
  return names;
}

IndexedPicture make_picture(std::int32_t width, std::int32_t height, std::int32_t colours,
                            std::uint32_t seed) {
  IndexedPicture picture;
  picture.width = width;
  picture.height = height;
  // Up to 16 colours fit 4 bits; 17 already take 8.
  picture.bits = colours <= 16 ? 4 : 8;
  for (std::int32_t i = 0; i < colours; ++i) {
    // Unsigned arithmetic wraps by definition, so a seed gives the same palette everywhere; the
    // mask keeps the 15 bits of a colour. Seed 1 and i = 0 give 40503 & 0x7FFF = 7735.
    picture.palette.push_back(static_cast<Colour15>((i * 2654435761u + seed * 40503u) & 0x7FFF));
  }
  std::uint32_t noise = seed;
  for (std::int32_t y = 0; y < height; ++y) {
    for (std::int32_t x = 0; x < width; ++x) {
      // One step per pixel, used or not. Bits 16 to 19 decide, about once in 16, whether the top
      // byte is added; the lowest bits of such a generator repeat too soon to serve.
      noise = noise * 1103515245u + 12345u;
      // Smooth areas with edges and a little noise: what artwork looks like to a compressor.
      std::uint32_t value = (x / 7 + y / 5) + ((noise >> 16) % 16 == 0 ? noise >> 24 : 0);
      // The remainder keeps every index inside the palette; colours must therefore not be 0.
      picture.pixels.push_back(
          static_cast<std::uint8_t>(value % static_cast<std::uint32_t>(colours)));
    }
  }
  return picture;
}

Bytes make_archive(const std::vector<Bytes>& entries) {
  Bytes archive;
  std::string error = build_archive(entries, archive).why();
  EXPECT_EQ(error, "");
  return archive;
}

namespace {

void print_countdown(ExtractState&, std::int32_t index, std::int32_t count) {
  // Counts down to 0: of three pictures the first prints 2. The carriage return lets the next
  // number overwrite this one, and without a newline the output needs the flush.
  std::printf("%3d\r", count - index - 1);
  std::fflush(stdout);
}

void print_completed(ExtractState&) {
  std::fputs("\ncompleted!\n", stdout);
}

void write_picture_file(ExtractState& state, const std::string& name, std::int32_t colours) {
  // The state's own buffer is used for each picture, so its contents last only until the next one.
  encode_bmp(state, colours, state.picture_file);
  write_file(state.program_directory + name + ".BMP", state.picture_file);
}

void end_the_run(ExtractState&, const char* format, const std::string& path,
                 const std::string& reason) {
  fatal(format, path, reason);
}

}  // namespace

const RunHooks BmpFileHooks{write_picture_file, print_countdown, print_completed, end_the_run};

TestState::TestState(const std::string& program_directory) {
  EXPECT_TRUE(allocate_buffers(state));
  state.program_directory = program_directory;
  state.hooks = &BmpFileHooks;
}

std::string extract_bytes(ExtractState& state, const Bytes& archive, const std::string& base_name) {
  std::FILE* file = std::tmpfile();
  std::fwrite(archive.data(), 1, archive.size(), file);
  // Back to the start, where the extraction begins to read; C also requires a repositioning
  // between writing a stream and reading it.
  std::rewind(file);
  state.archive_stream = file;
  testing::internal::CaptureStdout();
  extract_archive(state, base_name);
  std::string printed = testing::internal::GetCapturedStdout();
  std::fclose(file);
  // The stream is closed, so the pointer must not stay behind. The rest of the state is left, and
  // the same state can run another archive.
  state.archive_stream = nullptr;
  return printed;
}

std::uint32_t le16_at(const Bytes& bytes, std::size_t pos) {
  // at() throws past the end, so a file cut short fails the test instead of giving stray bytes.
  return static_cast<std::uint32_t>(bytes.at(pos) | bytes.at(pos + 1) << 8);
}

std::uint32_t le32_at(const Bytes& bytes, std::size_t pos) {
  return le16_at(bytes, pos) | le16_at(bytes, pos + 2) << 16;
}

Bytes palette_probe() {
  Bytes entry(32 + 4 + 8 + 8, 0);
  entry[0] = 'S', entry[1] = 'C', entry[2] = 'B', entry[3] = '8';
  entry[36 + 4] = 1;  // 8 pixels wide
  entry[36 + 5] = 1;  // 1 high
  return entry;
}

std::vector<std::uint32_t> file_palette(const Bytes& bmp) {
  std::vector<std::uint32_t> palette;
  // The count at 46 is taken as it stands, so a file that stores 0 for a full palette yields no
  // entries. The entries begin after the 14 and 40 bytes of the two headers.
  for (std::size_t i = 0; i < le32_at(bmp, 46); ++i) palette.push_back(le32_at(bmp, 54 + 4 * i));
  return palette;
}

std::vector<std::uint32_t> expected_palette(const IndexedPicture& picture) {
  std::vector<std::uint32_t> palette;
  for (std::size_t i = 0; i < 256; ++i) {
    palette.push_back(bgr0_from_colour15(i < picture.palette.size() ? picture.palette[i] : 0));
  }
  return palette;
}

Bytes file_pixels(const Bytes& bmp) {
  std::uint32_t width = le32_at(bmp, 18), height = le32_at(bmp, 22), colours = le32_at(bmp, 46);
  // Below 256 colours two pixels share a byte and stay packed in the result. Rows are padded to
  // four bytes: 10 bytes take a stride of 12.
  std::uint32_t row_bytes = colours == 256 ? width : width / 2, stride = (row_bytes + 3) / 4 * 4;
  Bytes pixels;
  // Rows are stored bottom first, so the last one is read first. Testing before the decrement ends
  // the loop at row 0 without an unsigned wrap.
  for (std::uint32_t row = height; row-- > 0;) {
    auto at = bmp.begin() + static_cast<long>(le32_at(bmp, 10) + row * stride);
    pixels.insert(pixels.end(), at, at + row_bytes);
  }
  return pixels;
}

Bytes archive_of_copies(const Bytes& entry, std::int32_t count) {
  Bytes archive = make_archive({entry});
  // The count is stored high byte first: 300 becomes 1, 44.
  archive[8] = static_cast<std::uint8_t>(count >> 8), archive[9] = static_cast<std::uint8_t>(count);
  // The first 4-byte record is copied over the bytes after it and the archive does not grow, so
  // count must be small enough for the table to end before the entry's data.
  for (std::int32_t i = 1; i < count; ++i)
    std::copy_n(archive.begin() + 16, 4, archive.begin() + 16 + 4 * i);
  return archive;
}

Bytes plain_entry(std::int32_t width, std::int32_t height, std::uint32_t seed) {
  Bytes entry;
  EXPECT_EQ(make_plain_entry(make_picture(width, height, 256, seed), entry).why(), "");
  return entry;
}

// Checked: a case that writes past its file fails instead of reaching other memory.
void put_le(Bytes& bytes, std::size_t at, std::uint32_t value, int count) {
  for (int i = 0; i < count; ++i)
    bytes.at(at + static_cast<std::size_t>(i)) = static_cast<std::uint8_t>(value >> (8 * i));
}

Bytes bmp_file(std::int32_t width, std::int32_t height, int bits, std::uint32_t colours,
               bool top_down, const std::function<int(int, int)>& index) {
  // Zero stands for the full 16 or 256 entries; the header field still gets the 0.
  std::uint32_t entries = colours == 0 ? 1u << bits : colours;
  // Rounds a row up to whole 32-bit words: 5 pixels at 4 bits take 4 bytes, at 8 bits 8.
  std::uint32_t stride = static_cast<std::uint32_t>((width * bits + 31) / 32 * 4);
  std::uint32_t offset = 54 + 4 * entries;
  Bytes file(offset + stride * static_cast<std::uint32_t>(height), 0);
  file[0] = 'B', file[1] = 'M';
  put_le(file, 2, static_cast<std::uint32_t>(file.size()), 4);
  put_le(file, 10, offset, 4);
  put_le(file, 14, 40, 4);
  put_le(file, 18, static_cast<std::uint32_t>(width), 4);
  // A negative height is how a BMP file says that its top row comes first.
  put_le(file, 22, static_cast<std::uint32_t>(top_down ? -height : height), 4);
  put_le(file, 26, 1, 2);
  put_le(file, 28, static_cast<std::uint32_t>(bits), 2);
  put_le(file, 46, colours, 4);
  for (std::uint32_t i = 0; i < entries; ++i) {
    file[54 + 4 * i] = static_cast<std::uint8_t>(i * 8 + 7);           // blue
    // Green alone differs for every index up to 255, so no two entries are the same colour even
    // where blue repeats after 32.
    file[54 + 4 * i + 1] = static_cast<std::uint8_t>(255 - i);         // green
    file[54 + 4 * i + 2] = static_cast<std::uint8_t>((i * 37) & 255);  // red
  }
  for (int y = 0; y < height; ++y) {
    std::size_t row = offset + stride * static_cast<std::uint32_t>(top_down ? y : height - 1 - y);
    for (int x = 0; x < width; ++x) {
      int v = index(x, y);
      if (bits == 8)
        file[row + static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(v);
      else
        file[row + static_cast<std::size_t>(x / 2)] |=
            static_cast<std::uint8_t>(x % 2 == 0 ? v << 4 : v);
    }
  }
  return file;
}

CommandRun run_shell(const std::string& command) {
  CommandRun run{-1, ""};
  std::FILE* pipe = popen(command.c_str(), "r");
  // c is an int so that a byte 0xFF is not taken for EOF. Reading to the end before pclose keeps
  // the command from blocking on a full pipe.
  for (int c; (c = std::fgetc(pipe)) != EOF;) run.output.push_back(static_cast<char>(c));
  int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

namespace {

// The faults of the files against docs/schemas/SCHEMA.json, in one run of the check.
std::string file_faults(const std::vector<std::string>& files, const std::string& schema) {
  if (files.empty()) return "";
  std::string command = std::string(JSON_SCHEMA_CHECK) + " '" + schema + "'";
  for (const std::string& file : files) command += " '" + file + "'";
  CommandRun check = run_shell(command + " 2>&1");
  if (check.status == 0) return "";
  // An empty result means no faults, so a check that fails silently must still return some text.
  return check.output.empty() ? "the schema check ended with " + std::to_string(check.status)
                              : check.output;
}

}  // namespace

std::string schema_faults(const std::string& text, const std::string& schema) {
  static int checked = 0;
  // The process id and the counter keep parallel test programs, and calls within one, from sharing
  // a file.
  std::string file = (std::filesystem::temp_directory_path() /
                      ("cmp-pack-document-" + std::to_string(getpid()) + "-" +
                       std::to_string(++checked) + ".json"))
                         .string();
  write_file(file, Bytes(text.begin(), text.end()));
  std::string faults = file_faults({file}, schema);
  std::filesystem::remove(file);
  return faults;
}

std::string work_folder_faults(const std::string& folder) {
  namespace fs = std::filesystem;
  if (!fs::exists(folder + "/disc.json")) return file_faults({folder + "/manifest.json"}, "manifest");
  std::vector<std::string> manifests;
  for (const std::string& name : list_folder(folder)) {
    if (fs::is_regular_file(folder + "/" + name + "/manifest.json"))
      manifests.push_back(folder + "/" + name + "/manifest.json");
  }
  // Reported here because file_faults returns an empty text for an empty list, and a disc without
  // manifests would pass.
  if (manifests.empty()) return "no manifest.json in the folders of " + folder;
  return file_faults({folder + "/disc.json"}, "disc") + file_faults(manifests, "manifest");
}

void edit_first_pixel(const std::string& path) {
  Bytes bmp = read_file(path);
  // The offset at 10 leads to the first stored byte, which in a bottom-up file belongs to the
  // bottom row. With 4-bit pixels a byte holds two of them, and both may change.
  std::size_t at = le32_at(bmp, 10), other = at + 1;
  while (other < bmp.size() && bmp[other] == bmp[at]) ++other;
  // On failure this leaves the function before the write, so the file stays as it was.
  ASSERT_LT(other, bmp.size()) << path << ": every pixel alike";
  bmp[at] = bmp[other];
  write_file(path, bmp);
}
