// The DXGI factory and the decoding of output descriptions.
#include "capture/dxgi_win.hpp"

#include <algorithm>
#include <string_view>

#include "core/strings.hpp"

namespace capture {

// Shared helpers that open a DXGI factory and convert an output description's text and rectangle
// into the program's own types; the text search is bounded by `capacity`, so an array without a
// NUL is used whole.
std::string decode_units(const wchar_t* units, std::size_t capacity) {
    const wchar_t* end = std::find(units, units + capacity, L'\0');
    return core::narrow(std::wstring_view(units, static_cast<std::size_t>(end - units)));
}

Rect rect_of(const RECT& rect) {
    return Rect{static_cast<std::int32_t>(rect.left), static_cast<std::int32_t>(rect.top),
                static_cast<std::int32_t>(rect.right), static_cast<std::int32_t>(rect.bottom)};
}

core::Result<Com<IDXGIFactory1>> create_factory() {
    Com<IDXGIFactory1> factory;
    const HRESULT hr = CreateDXGIFactory1(__uuidof(IDXGIFactory1), out_slot(factory));
    if (FAILED(hr)) return core::fail(core::Error::hresult("CreateDXGIFactory1", hr));
    // Success with an empty pointer becomes an error too, so callers need only check the result.
    if (!factory) return core::fail("no DXGI factory");
    return factory;
}

}  // namespace capture
