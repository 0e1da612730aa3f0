// The filter shader compiled at run time by D3DCompile from d3dcompiler_47.dll, which is
// loaded on first use and kept for the rest of the run.
#include <cstring>
#include <mutex>
#include <string>

#include "core/strings.hpp"
#include "filters/d3d_win.hpp"

#include <d3dcompiler.h>

namespace filters {
namespace {

// Turns shader source into bytecode with a compiler function looked up at run time. compile hands
// the built-in source to compile_source, which gets the function from compiler() and reports a
// failed load, a failed compilation or empty output as an error. The lookup result is kept in this
// struct, which holds either the function or the reason it is missing.
struct Compiler {
    pD3DCompile compile = nullptr;
    std::optional<core::Error> error;  // why it could not be loaded
};

const Compiler& compiler() {
    // A local static is initialised once even when several threads arrive together. A failed load
    // is remembered as well and not tried again.
    static const Compiler loaded = [] {
        Compiler result;
        HMODULE library = LoadLibraryW(L"d3dcompiler_47.dll");
        if (library == nullptr) {
            result.error = core::Error::windows("LoadLibraryW d3dcompiler_47.dll", GetLastError());
            return result;
        }
        const FARPROC address = GetProcAddress(library, "D3DCompile");
        if (address == nullptr) {
            result.error = core::Error::windows("GetProcAddress D3DCompile", GetLastError());
            return result;
        }
        result.compile = reinterpret_cast<pD3DCompile>(reinterpret_cast<void*>(address));
        return result;
    }();
    return loaded;
}

// The returned view points into the blob, so it must be used while the blob is alive. A null blob
// gives an empty view, which covers a failure without messages.
std::string_view blob_text(ID3DBlob* blob) {
    if (blob == nullptr || blob->GetBufferSize() == 0) return {};
    std::string_view text(static_cast<const char*>(blob->GetBufferPointer()), blob->GetBufferSize());
    // The compiler's messages end with a NUL of their own.
    while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
    return text;
}

}  // namespace

core::Result<std::vector<std::uint8_t>> compile_source(std::string_view source, const char* entry,
                                                       const char* target) {
    const Compiler& loaded = compiler();
    // Each path in compiler() that leaves the function null sets the error, so it can be
    // dereferenced here.
    if (loaded.compile == nullptr) return core::fail(*loaded.error);

    Com<ID3DBlob> code;
    Com<ID3DBlob> messages;
    const HRESULT hr = loaded.compile(source.data(), source.size(), shader_name, nullptr, nullptr,
                                      entry, target, 0, 0, code.out(), messages.out());
    if (FAILED(hr)) {
        const std::string result = core::Error::hresult({}, hr).message();
        return core::fail(fmt::format("compiling filter shader: {} {}", result,
                                      core::lossy_utf8(blob_text(messages.get()))));
    }
    if (!code || code->GetBufferSize() == 0) return core::fail("shader compiler returned no code");
    const auto* bytes = static_cast<const std::uint8_t*>(code->GetBufferPointer());
    // The bytes are copied, so the result does not depend on the blob's lifetime.
    return std::vector<std::uint8_t>(bytes, bytes + code->GetBufferSize());
}

core::Result<std::vector<std::uint8_t>> compile(const char* entry, const char* target) {
    return compile_source(shader_source(), entry, target);
}

}  // namespace filters
