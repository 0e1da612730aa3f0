// The one geometry every module speaks: rectangles by their edges and a float point, plain
// values. Nothing here normalises: an inverted rectangle stays as given and counts as empty.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstdint>

namespace core {

// A rectangle by its edges. For pixel rectangles left and top are inclusive, right and
// bottom exclusive; float rectangles are continuous.
template <class T>
struct Rect {
    T left{};
    T top{};
    T right{};
    T bottom{};

    constexpr T width() const { return right - left; }
    constexpr T height() const { return bottom - top; }
    constexpr bool empty() const { return right <= left || bottom <= top; }
    friend constexpr bool operator==(const Rect&, const Rect&) = default;
};

using RectI = Rect<std::int32_t>;  // pixels
using RectF = Rect<float>;         // pixels with fractions

struct PointF {
    float x = 0.0f;
    float y = 0.0f;

    friend constexpr bool operator==(const PointF&, const PointF&) = default;
};

// The overlap of `a` and `b`: the inner edges of the two, inverted when they do not meet.
template <class T>
constexpr Rect<T> intersection(const Rect<T>& a, const Rect<T>& b) {
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
            std::min(a.bottom, b.bottom)};
}

// The pixel count of an integer rectangle, in 64 bits so that no edges overflow it; an
// inverted side counts as 0.
template <std::integral T>
constexpr std::int64_t area(const Rect<T>& r) {
    return std::max<std::int64_t>(std::int64_t{r.right} - r.left, 0) *
           std::max<std::int64_t>(std::int64_t{r.bottom} - r.top, 0);
}

}  // namespace core
