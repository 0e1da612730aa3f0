// Builds a JSON document from the library's parser events. The stock parser keeps the last of
// two equal keys without a word; this builder refuses them, except in the objects its caller
// lets keep the later value.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace core {

class JsonBuilder {
  public:
    using Json = nlohmann::json;
    // Whether an object opened as the value of `key`, with `depth` containers open around it,
    // keeps the later of two equal keys. Without it, every object refuses them.
    using Replaces = std::function<bool(std::size_t depth, const std::string& key)>;

    explicit JsonBuilder(Replaces replaces = {}) : replaces_(std::move(replaces)) {}

    bool null() { return put(Json(nullptr)); }
    bool boolean(bool value) { return put(Json(value)); }
    bool number_integer(Json::number_integer_t value) { return put(Json(value)); }
    bool number_unsigned(Json::number_unsigned_t value) { return put(Json(value)); }
    bool number_float(Json::number_float_t value, const std::string&) { return put(Json(value)); }
    bool string(std::string& value) { return put(Json(std::move(value))); }
    bool binary(Json::binary_t&) { return refuse("binary values are not JSON text"); }
    bool start_object(std::size_t);
    bool key(std::string& name);
    bool end_object();
    bool start_array(std::size_t);
    bool end_array();
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error);

    Json& root() { return root_; }
    const std::optional<std::string>& error() const { return error_; }

  private:
    struct Frame {
        Json* json;     // an object or array still open
        bool replaces;  // a repeated key replaces the earlier value
    };

    Json* place(Json value);
    bool put(Json value) {
        place(std::move(value));
        return true;
    }
    bool refuse(std::string message) {
        error_ = std::move(message);
        return false;
    }

    Replaces replaces_;
    Json root_;
    std::vector<Frame> stack_;
    std::string key_;
    std::optional<std::string> error_;
};

}  // namespace core
