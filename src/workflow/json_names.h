// Names as the file system holds them, in JSON documents of a work folder:
// they need not be UTF-8.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "system/refusal.h"

// Under key as text (what is no UTF-8 replaced by U+FFFD) and, when it is no
// UTF-8, its bytes in hexadecimal under key + "_hex", which is what is read back.
void put_name(nlohmann::ordered_json& object, const std::string& key, const std::string& name);
// The name put_name put; false when the object holds none in that form.
bool get_name(const nlohmann::ordered_json& object, const std::string& key, std::string& name);

// The version a document of a work folder gives under "format": 1 when it
// gives none, as the builds before versions wrote it. Refused, naming it,
// when it is no version from 1 to newest, which this build reads.
Refusal read_format(const nlohmann::ordered_json& document, int newest, int& format);

// JSON text with U+0080 to U+009F as \u escapes: read back the same, and no
// C1 control reaches a terminal the document is shown on.
std::string without_c1_controls(const std::string& json_text);

// A document as this tool writes it: indented by two, what is no UTF-8
// replaced by U+FFFD, no C1 control left raw.
template <class Json>
std::string document_text(const Json& document) {
  return without_c1_controls(document.dump(2, ' ', false, Json::error_handler_t::replace));
}
