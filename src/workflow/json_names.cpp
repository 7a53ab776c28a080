/*
 * Carries file names through JSON, whose text must be UTF-8, without losing a byte. put_name
 * writes readable text plus, for a name that is not UTF-8, its bytes as hex, and get_name takes
 * the hex first. read_format and without_c1_controls stand apart: one checks a document's version,
 * the other rewrites finished JSON text.
 */
#include "workflow/json_names.h"

#include "system/hex_text.h"
#include "system/paths.h"

namespace {

using Json = nlohmann::ordered_json;

std::string hex_of(const std::string& bytes) {
  std::string hex;
  for (unsigned char byte : bytes) hex += hex_digits(byte);
  return hex;
}

// Takes lower-case digits only, two to a byte: "c3a9" gives C3 A9, while "C3" or "c3a" fails. A
// bad digit leaves the bytes before it in the output.
bool bytes_of_hex(const std::string& hex, std::string& bytes) {
  auto value = [](char digit) {
    if (digit >= '0' && digit <= '9') return digit - '0';
    if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
    return -1;
  };
  if (hex.size() % 2 != 0) return false;
  bytes.clear();
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    int high = value(hex[i]), low = value(hex[i + 1]);
    if (high < 0 || low < 0) return false;
    bytes.push_back(static_cast<char>(high << 4 | low));
  }
  return true;
}

}  // namespace

std::string without_c1_controls(const std::string& json_text) {
  std::string text;
  text.reserve(json_text.size());
  for (std::size_t i = 0; i < json_text.size(); ++i) {
    unsigned char next = i + 1 < json_text.size() ? static_cast<unsigned char>(json_text[i + 1]) : 0;
    // Outside strings JSON is ASCII: a raw 0xC2 lead byte is inside one.
    if (static_cast<unsigned char>(json_text[i]) == 0xC2 && next >= 0x80 && next <= 0x9F) {
      text += "\\u00" + hex_digits(next);
      ++i;
    } else {
      text += json_text[i];
    }
  }
  return text;
}

void put_name(Json& object, const std::string& key, const std::string& name) {
  std::string replaced = Json(name).dump(-1, ' ', false, Json::error_handler_t::replace);
  object[key] = Json::parse(replaced);
  if (!is_utf8(name)) object[key + "_hex"] = hex_of(name);
}

bool get_name(const Json& object, const std::string& key, std::string& name) {
  auto hex = object.find(key + "_hex");
  // Malformed hex fails outright: the text beside it may hold replacements and would name another
  // file.
  if (hex != object.end()) return hex->is_string() && bytes_of_hex(hex->get<std::string>(), name);
  auto text = object.find(key);
  if (text == object.end() || !text->is_string()) return false;
  name = text->get<std::string>();
  return true;
}

Refusal read_format(const Json& document, int newest, int& format) {
  format = 1;
  auto found = document.find("format");
  if (found == document.end()) return {};
  std::string known = "formats 1 to " + std::to_string(newest);
  if (!found->is_number_unsigned())
    return Refusal::because("gives a format that is no version number (this cmp-pack reads " +
                            known + ")");
  std::uint64_t version = found->get<std::uint64_t>();
  // Compared at 64 bits, so a huge number cannot wrap into range in the cast to int below.
  if (version < 1 || version > static_cast<std::uint64_t>(newest))
    return Refusal::because("gives format " + std::to_string(version) +
                            ", which this cmp-pack does not read (it reads " + known + ")");
  format = static_cast<int>(version);
  return {};
}
