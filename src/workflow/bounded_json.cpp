/*
 * Reads JSON in two passes over the same text. The first sends parser events to ShapeCheck, which
 * only counts, and a callback that returns false ends it at once. The flags it leaves tell
 * refusal() which sentence to give. Only a text that passed is parsed again, this time into a
 * document.
 */
#include "workflow/bounded_json.h"

namespace {

using Json = nlohmann::ordered_json;

// Walks the text once, building nothing, and stops at the first value past a bound.
class ShapeCheck : public nlohmann::json_sax<Json> {
 public:
  explicit ShapeCheck(const JsonBounds& bounds) : bounds_(bounds) {}

  bool null() override { return value(); }
  bool boolean(bool) override { return value(); }
  bool number_integer(number_integer_t) override { return value(); }
  bool number_unsigned(number_unsigned_t) override { return value(); }
  bool number_float(number_float_t, const string_t&) override { return value(); }
  bool string(string_t&) override { return value(); }
  bool binary(binary_t&) override { return value(); }
  bool start_object(std::size_t) override { return open(); }
  // Not counted, since the value that follows is: {"a":1} makes two values, the object and the
  // number.
  bool key(string_t&) override { return true; }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    malformed_ = true;
    return false;
  }

  Refusal refusal() const {
    std::string what = bounds_.what;
    if (too_deep_)
      return Refusal::because("nests arrays and objects more than " +
                              std::to_string(bounds_.depth) +
                              " deep, deeper than any JSON document of " + what);
    if (too_many_)
      return Refusal::because("holds more than " + std::to_string(bounds_.values) +
                              " values, more than any JSON document of " + what);
    if (malformed_) return Refusal::because("is no JSON document of " + what);
    return {};
  }

 private:
  bool value() {
    too_many_ = ++values_ > bounds_.values;
    return !too_many_;
  }
  bool open() {
    // Tested before the array or object is counted as a value, so one past both bounds is refused
    // for its depth. With a depth of 8, eight opening brackets in a row pass and the ninth stops
    // the pass.
    too_deep_ = ++depth_ > bounds_.depth;
    return !too_deep_ && value();
  }
  bool close() {
    --depth_;
    return true;
  }

  JsonBounds bounds_;
  int depth_ = 0;
  std::int64_t values_ = 0;
  bool too_deep_ = false, too_many_ = false, malformed_ = false;
};

}  // namespace

Refusal parse_bounded_json(const std::string& text, const JsonBounds& bounds, Json& document) {
  ShapeCheck check(bounds);
  bool whole = Json::sax_parse(text, &check);
  if (Refusal refused = check.refusal()) return refused;
  if (!whole) return Refusal::because("is no JSON document of " + std::string(bounds.what));
  // The false turns exceptions off: a failure gives a discarded value, tested next. A text refused
  // by its shape never gets here, and leaves document as it was.
  document = Json::parse(text, nullptr, false);
  if (document.is_discarded())
    return Refusal::because("is no JSON document of " + std::string(bounds.what));
  return {};
}
