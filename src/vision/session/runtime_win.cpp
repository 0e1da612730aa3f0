// The Windows side of loading: LoadLibraryW of onnxruntime.dll by its full path, its entry
// point, and the processor count that GetSystemInfo reports.
#include "core/win.hpp"
#include "vision/session/platform.hpp"
#include "vision/session/runtime.hpp"

namespace vision::session {

std::filesystem::path library_file() { return L"onnxruntime.dll"; }

unsigned logical_processors() {
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors;
}

namespace detail {
void close_module(void* module) { FreeLibrary(static_cast<HMODULE>(module)); }
}  // namespace detail

namespace platform {

core::Result<void*> open_module(const std::filesystem::path& file) {
    HMODULE module = LoadLibraryW(file.c_str());
    if (module == nullptr) return core::fail(core::Error::windows("LoadLibraryW", GetLastError()));
    return static_cast<void*>(module);
}

ort::AnyFn find_symbol(void* module, const char* name) {
    return reinterpret_cast<ort::AnyFn>(GetProcAddress(static_cast<HMODULE>(module), name));
}

}  // namespace platform
}  // namespace vision::session
