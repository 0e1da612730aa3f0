// The native build's side of loading: dlopen of libonnxruntime.so.1 and the processor count
// from the C++ library.
#include <dlfcn.h>

#include <thread>

#include "vision/session/platform.hpp"
#include "vision/session/runtime.hpp"

namespace vision::session {

std::filesystem::path library_file() { return "libonnxruntime.so.1"; }

unsigned logical_processors() { return std::thread::hardware_concurrency(); }

namespace detail {
void close_module(void* module) { dlclose(module); }
}  // namespace detail

namespace platform {

core::Result<void*> open_module(const std::filesystem::path& file) {
    void* module = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        const char* reason = dlerror();
        return core::fail(reason != nullptr ? reason : "dlopen failed");
    }
    return module;
}

ort::AnyFn find_symbol(void* module, const char* name) {
    // POSIX guarantees that a symbol's address converts to a function pointer.
    return reinterpret_cast<ort::AnyFn>(dlsym(module, name));
}

}  // namespace platform
}  // namespace vision::session
