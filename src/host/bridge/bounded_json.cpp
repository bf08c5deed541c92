/*
 * Parses JSON text into a value and gives up as soon as its objects and arrays nest too deeply.
 * parse_bounded feeds the text through a BoundedBuilder, which counts levels and forwards the
 * accepted events to the library's builder. That builder fills the value in place, and the flag
 * and reason left behind tell which refusal to report.
 */
#include "host/bridge/bounded_json.hpp"

#include <string>
#include <utility>

#include "host/bridge/service.hpp"

namespace kinlume::bridge {
namespace {

using nlohmann::json;

// nlohmann's own document builder, with a depth count in front of it. A `false` from any
// event ends the parse at once, so a deep text costs no more than its first levels.
class BoundedBuilder final : public nlohmann::json_sax<json> {
 public:
  // `out` is filled by reference and must outlive the builder. The `false` turns exceptions off,
  // so a syntax error ends the parse with a false result instead of a throw.
  BoundedBuilder(json& out, std::size_t max_depth) : dom_(out, false), max_depth_(max_depth) {}

  bool too_deep() const { return too_deep_; }
  std::string take_reason() { return std::move(reason_); }

  bool null() override { return dom_.null(); }
  bool boolean(bool value) override { return dom_.boolean(value); }
  bool number_integer(number_integer_t value) override { return dom_.number_integer(value); }
  bool number_unsigned(number_unsigned_t value) override { return dom_.number_unsigned(value); }
  bool number_float(number_float_t value, const string_t& text) override {
    return dom_.number_float(value, text);
  }
  bool string(string_t& value) override { return dom_.string(value); }
  bool binary(binary_t& value) override { return dom_.binary(value); }
  bool start_object(std::size_t elements) override {
    return enter() && dom_.start_object(elements);
  }
  bool key(string_t& value) override { return dom_.key(value); }
  bool end_object() override {
    // Cannot drop below zero: a refused container ends the parse, so each end event pairs with a
    // counted start.
    --depth_;
    return dom_.end_object();
  }
  bool start_array(std::size_t elements) override { return enter() && dom_.start_array(elements); }
  bool end_array() override {
    --depth_;
    return dom_.end_array();
  }
  bool parse_error(std::size_t position, const std::string& last_token,
                   const nlohmann::detail::exception& error) override {
    // Kept here because the library's builder, with exceptions off, does not pass the error text
    // on.
    reason_ = json_reason(error);
    return dom_.parse_error(position, last_token, error);
  }

 private:
  bool enter() {
    // With a limit of 2, "[[1]]" is read and "[[[" stops at the third bracket, before the
    // library's builder sees it.
    if (++depth_ <= max_depth_) return true;
    too_deep_ = true;
    return false;
  }

  nlohmann::detail::json_sax_dom_parser<json> dom_;
  std::size_t max_depth_;
  std::size_t depth_ = 0;
  bool too_deep_ = false;
  std::string reason_;
};

}  // namespace

BoundedJson parse_bounded(std::string_view text, std::size_t max_depth) {
  json value;
  BoundedBuilder builder(value, max_depth);
  // Strict reading also refuses text after the value, as in "1 2".
  const bool read = json::sax_parse(text, &builder, nlohmann::detail::input_format_t::json,
                                    /*strict=*/true, /*ignore_comments=*/false);
  // Tested before `read`, which is false for this case too; otherwise a deep text would be
  // reported as Malformed with an empty reason.
  if (builder.too_deep()) return {std::nullopt, JsonRefusal::TooDeep, {}};
  if (!read) return {std::nullopt, JsonRefusal::Malformed, builder.take_reason()};
  // The refusal is only a filler on success; callers tell success by `value` being set.
  return {std::move(value), JsonRefusal::Malformed, {}};
}

}  // namespace kinlume::bridge
