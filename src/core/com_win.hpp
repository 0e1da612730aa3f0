// An owner for COM interface pointers (DXGI, Direct3D 11, the shader compiler's blobs):
// releases the interface when dropped. Windows files only.
#pragma once

#include "core/handle.hpp"
#include "core/win.hpp"

namespace core {

template <typename T>
void release_com(T* object) {
    object->Release();
}

// A COM interface that is released when its owner is dropped.
template <typename T>
class Com : public Unique<T*, &release_com<T>> {
  public:
    using Unique<T*, &release_com<T>>::Unique;
    T* operator->() const { return this->get(); }
};

// The owner's slot as the untyped out-parameter of QueryInterface and the creating calls.
template <typename T>
void** out_slot(Com<T>& owner) {
    return reinterpret_cast<void**>(owner.out());
}

}  // namespace core
