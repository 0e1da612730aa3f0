// The one-byte enumerations that the settings name and that detection, painting, filters and
// the settings window share, each with its names in declaration order (also the file's text).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace vision::parts {

enum class Part : std::uint8_t {
    Chest,
    Groin,
    MaleGenitals,
    Buttocks,
    Anus,
    FaceFemale,
    FaceMale,
    Face,  // older name; loading replaces it with FaceFemale and FaceMale
    MaleChest,
    Belly,
    Feet,
    Armpits,
    Eyes,
    Mouth,
};
inline constexpr std::array<std::string_view, 14> part_names{
    "Chest", "Groin",     "MaleGenitals", "Buttocks", "Anus",    "FaceFemale", "FaceMale",
    "Face",  "MaleChest", "Belly",        "Feet",     "Armpits", "Eyes",       "Mouth",
};

}  // namespace vision::parts

namespace canvas {

enum class Style : std::uint8_t {
    Pixelate,
    Black,
    Scanlines,
    Static,
    Hazard,
    BrandBlock,
    Glitch,
    SignalLoss,
    Crt,
    Thermal,
    Frosted,
    Posterize,
    Ascii,
};
inline constexpr std::array<std::string_view, 13> style_names{
    "Pixelate",   "Black", "Scanlines", "Static",  "Hazard",    "BrandBlock", "Glitch",
    "SignalLoss", "Crt",   "Thermal",   "Frosted", "Posterize", "Ascii",
};

enum class Border : std::uint8_t { None, Solid, Hazard, TornPaper, Rainbow, GlitchFrame };
inline constexpr std::array<std::string_view, 6> border_names{
    "None", "Solid", "Hazard", "TornPaper", "Rainbow", "GlitchFrame",
};

enum class RingStyle : std::uint8_t { Orbit, Viewfinder };
inline constexpr std::array<std::string_view, 2> ring_style_names{"Orbit", "Viewfinder"};

enum class TextEffect : std::uint8_t { Plain, Glitch, Ticker, Watermark, Decode };
inline constexpr std::array<std::string_view, 5> text_effect_names{
    "Plain", "Glitch", "Ticker", "Watermark", "Decode",
};

enum class RingEffect : std::uint8_t { Plain, Rainbow, Neon, Wave };
inline constexpr std::array<std::string_view, 4> ring_effect_names{"Plain", "Rainbow", "Neon",
                                                                   "Wave"};

}  // namespace canvas

namespace shape {

enum class Shape : std::uint8_t { Box, Circle };
inline constexpr std::array<std::string_view, 2> shape_names{"Box", "Circle"};

}  // namespace shape

namespace settings {

enum class Speed : std::uint8_t { Low, Medium, High };
inline constexpr std::array<std::string_view, 3> speed_names{"Low", "Medium", "High"};

enum class RainbowPattern : std::uint8_t { Whole, Wave, Rings };
inline constexpr std::array<std::string_view, 3> rainbow_pattern_names{"Whole", "Wave", "Rings"};

// The names table of each enumeration, so that code can go between names and values
// without knowing which enumeration it holds.
template <typename E>
struct EnumNames;
template <>
struct EnumNames<vision::parts::Part> {
    static constexpr std::span<const std::string_view> names = vision::parts::part_names;
};
template <>
struct EnumNames<canvas::Style> {
    static constexpr std::span<const std::string_view> names = canvas::style_names;
};
template <>
struct EnumNames<canvas::Border> {
    static constexpr std::span<const std::string_view> names = canvas::border_names;
};
template <>
struct EnumNames<canvas::RingStyle> {
    static constexpr std::span<const std::string_view> names = canvas::ring_style_names;
};
template <>
struct EnumNames<canvas::TextEffect> {
    static constexpr std::span<const std::string_view> names = canvas::text_effect_names;
};
template <>
struct EnumNames<canvas::RingEffect> {
    static constexpr std::span<const std::string_view> names = canvas::ring_effect_names;
};
template <>
struct EnumNames<shape::Shape> {
    static constexpr std::span<const std::string_view> names = shape::shape_names;
};
template <>
struct EnumNames<Speed> {
    static constexpr std::span<const std::string_view> names = speed_names;
};
template <>
struct EnumNames<RainbowPattern> {
    static constexpr std::span<const std::string_view> names = rainbow_pattern_names;
};

// The number of values of an enumeration.
template <typename E>
inline constexpr std::size_t enum_count = EnumNames<E>::names.size();

// The name of a value; empty for a byte that is none of the values.
template <typename E>
constexpr std::string_view enum_name(E value) {
    const auto index = static_cast<std::size_t>(value);
    return index < enum_count<E> ? EnumNames<E>::names[index] : std::string_view{};
}

// The value of an exact name (case included), or nothing.
template <typename E>
constexpr std::optional<E> enum_from_name(std::string_view name) {
    for (std::size_t i = 0; i < enum_count<E>; ++i) {
        if (EnumNames<E>::names[i] == name) return static_cast<E>(i);
    }
    return std::nullopt;
}

}  // namespace settings
