// The system's own text for a Windows error code.
#include "core/error.hpp"
#include "core/strings.hpp"
#include "core/win.hpp"

namespace core {

std::string system_message(std::uint32_t code) {
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER the call stores a pointer to its own allocation in `buffer`, hence the
    // cast and the LocalFree below. IGNORE_INSERTS leaves placeholders such as %1 alone, as no
    // arguments are given.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text;
    if (length != 0 && buffer != nullptr) {
        text = narrow(std::wstring_view(buffer, length));
    }
    if (buffer != nullptr) LocalFree(buffer);
    // System messages usually end in a line break, which would split the text callers append to.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
    }
    if (text.empty()) text = "Unknown error";
    return text;
}

}  // namespace core
