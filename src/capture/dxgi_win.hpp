// Owners for COM interfaces and the DXGI pieces that the display listing and the duplicator
// both need: the factory, and the text and rectangle of an output's description.
#pragma once

#include <cstddef>
#include <string>

#include "capture/monitor.hpp"
#include "core/error.hpp"
#include "core/handle.hpp"
#include "core/win.hpp"

#include <dxgi1_2.h>

namespace capture {

template <typename T>
void release_com(T* object) {
    object->Release();
}

// A COM interface that is released when its owner is dropped.
template <typename T>
class Com : public core::Unique<T*, &release_com<T>> {
  public:
    using core::Unique<T*, &release_com<T>>::Unique;
    T* operator->() const { return this->get(); }
};

// The owner's slot as the untyped out-parameter of QueryInterface and the creating calls.
template <typename T>
void** out_slot(Com<T>& owner) {
    return reinterpret_cast<void**>(owner.out());
}

// A fixed array of UTF-16 units as UTF-8, up to its first NUL or its end, with invalid
// UTF-16 replaced by U+FFFD.
std::string decode_units(const wchar_t* units, std::size_t capacity);

template <std::size_t N>
std::string decode_units(const wchar_t (&units)[N]) {
    return decode_units(units, N);
}

Rect rect_of(const RECT& rect);

core::Result<Com<IDXGIFactory1>> create_factory();

}  // namespace capture
