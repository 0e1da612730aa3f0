// The strict parse: the library's event parser with a builder that refuses repeated keys.
#include "update/offer/strict_json.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace update {
namespace {

using Json = nlohmann::json;

class Builder {
  public:
    bool null() { return put(Json(nullptr)); }
    bool boolean(bool value) { return put(Json(value)); }
    bool number_integer(Json::number_integer_t value) { return put(Json(value)); }
    bool number_unsigned(Json::number_unsigned_t value) { return put(Json(value)); }
    bool number_float(Json::number_float_t value, const std::string&) { return put(Json(value)); }
    bool string(std::string& value) { return put(Json(std::move(value))); }
    bool binary(Json::binary_t&) { return refuse("binary values are not JSON text"); }
    bool start_object(std::size_t) {
        open_.push_back(place(Json::object()));
        return true;
    }
    bool key(std::string& name) {
        if (open_.back()->contains(name)) return refuse(fmt::format("the key \"{}\" occurs twice", name));
        key_ = std::move(name);
        return true;
    }
    bool end_object() {
        open_.pop_back();
        return true;
    }
    bool start_array(std::size_t) {
        open_.push_back(place(Json::array()));
        return true;
    }
    bool end_array() {
        open_.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
        if (!error_) error_ = error.what();
        return false;
    }

    Json root;
    std::optional<std::string> error_;

  private:
    // Only open containers are held by address, and nothing is added to a container while a
    // child of it is open, so the addresses stay valid.
    Json* place(Json value) {
        if (open_.empty()) {
            root = std::move(value);
            return &root;
        }
        Json& parent = *open_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        Json& slot = parent[key_];
        slot = std::move(value);
        return &slot;
    }
    bool put(Json value) {
        place(std::move(value));
        return true;
    }
    bool refuse(std::string message) {
        error_ = std::move(message);
        return false;
    }

    std::vector<Json*> open_;
    std::string key_;
};

}  // namespace

core::Result<nlohmann::json> parse_strict(std::string_view text) {
    Builder builder;
    // The parser itself insists on one value followed by nothing but white space.
    const bool parsed = Json::sax_parse(text, &builder, Json::input_format_t::json, true, false);
    if (!parsed) {
        return core::fail(builder.error_.value_or("the text is not JSON"), core::ErrorKind::invalid_data);
    }
    return std::move(builder.root);
}

}  // namespace update
