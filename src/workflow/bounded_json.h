// JSON documents of a received folder, parsed only once their shape is known
// to fit in bounded memory: a parsed value costs tens of bytes however few
// bytes of text it takes ("[" nests, "{}," is three bytes).
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "system/refusal.h"

struct JsonBounds {
  int depth = 0;              // arrays and objects inside one another, the document's own counted
  std::int64_t values = 0;    // every value: arrays, objects, strings, numbers, ...
  const char* what = "";      // whose document it is: "an unpacked folder"
};

// Parses text into document when it is JSON within bounds; refused with why
// not, before any value is built.
Refusal parse_bounded_json(const std::string& text, const JsonBounds& bounds,
                           nlohmann::ordered_json& document);
