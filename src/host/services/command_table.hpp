#pragma once
// A service that offers a fixed set of commands, each one handler. Most built-in
// services answer at once on the main thread, so handlers usually return their
// answer and `answer` delivers it.
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "host/bridge/service.hpp"

namespace kinlume::services {

using bridge::json;

class CommandTable : public bridge::Service {
 public:
  using Handler = std::function<void(bridge::Invocation&)>;
  using Answering = std::function<Result<json>(bridge::Invocation&)>;

  std::string_view name() const override { return name_; }
  bool handles(std::string_view command) const override;
  void invoke(bridge::Invocation& invocation) override;

 protected:
  explicit CommandTable(std::string name) : name_(std::move(name)) {}
  // A handler that answers by itself (possibly later, from another thread).
  void on(std::string command, Handler handler);
  // A handler whose result (or error text) is the answer.
  void answer_with(std::string command, Answering handler);

 private:
  std::string name_;
  std::map<std::string, Handler, std::less<>> handlers_;
};

// Delivers a result: the value, or the error's text.
void answer(bridge::Invocation& invocation, Result<json> result);

// Reads an integer argument and checks that it fits [min, max]; a fraction, a text or
// a value out of range is an argument error.
Result<long long> read_integer_arg(const bridge::Invocation& invocation, std::string_view key,
                                   long long min, long long max);
Result<std::optional<long long>> read_optional_integer_arg(const bridge::Invocation& invocation,
                                                           std::string_view key, long long min,
                                                           long long max);

}  // namespace kinlume::services
