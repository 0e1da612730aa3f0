#include "core/json_builder.hpp"

#include <fmt/format.h>

#include <utility>

namespace core {

bool JsonBuilder::start_object(std::size_t) {
    const bool replaces = replaces_ && replaces_(stack_.size(), key_);
    Json* object = place(Json::object());
    stack_.push_back({object, replaces});
    return true;
}

bool JsonBuilder::key(std::string& name) {
    const Frame& frame = stack_.back();
    if (!frame.replaces && frame.json->contains(name)) {
        return refuse(fmt::format("the key \"{}\" occurs twice in one object", name));
    }
    key_ = std::move(name);
    return true;
}

bool JsonBuilder::end_object() {
    stack_.pop_back();
    return true;
}

bool JsonBuilder::start_array(std::size_t) {
    Json* array = place(Json::array());
    stack_.push_back({array, false});
    return true;
}

bool JsonBuilder::end_array() {
    stack_.pop_back();
    return true;
}

bool JsonBuilder::parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
    if (!error_) error_ = error.what();
    return false;
}

// Stores a value where the parser stands and returns where it went. Only the open containers
// are held by address, and nothing is added to them while a child is open.
JsonBuilder::Json* JsonBuilder::place(Json value) {
    if (stack_.empty()) {
        root_ = std::move(value);
        return &root_;
    }
    Json& parent = *stack_.back().json;
    if (parent.is_array()) {
        parent.push_back(std::move(value));
        return &parent.back();
    }
    Json& slot = parent[key_];
    slot = std::move(value);
    return &slot;
}

}  // namespace core
