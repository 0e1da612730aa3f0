// The strict parse: the library's event parser with a builder that refuses repeated keys.
#include "update/offer/strict_json.hpp"

#include <utility>

#include "core/json_builder.hpp"

namespace update {

using Json = nlohmann::json;

core::Result<nlohmann::json> parse_strict(std::string_view text) {
    core::JsonBuilder builder;
    // The parser itself insists on one value followed by nothing but white space.
    const bool parsed = Json::sax_parse(text, &builder, Json::input_format_t::json, true, false);
    if (!parsed) {
        return core::fail(builder.error().value_or("the text is not JSON"), core::ErrorKind::invalid_data);
    }
    return std::move(builder.root());
}

}  // namespace update
