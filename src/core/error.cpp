// Error chains and their text forms.
#include "core/error.hpp"

#include <system_error>

namespace core {

Error::Error(std::string message, ErrorKind kind) : kind_(kind) {
    chain_.push_back(std::move(message));
}

Error Error::windows(std::string_view call, std::uint32_t code) {
    // The code is written into the innermost message, so contexts added later leave it in the
    // text. Codes not listed below keep the kind `other`.
    Error error(fmt::format("{} (os error {})", system_message(code), code));
    error.os_code_ = code;
    switch (code) {
        case 2:  // ERROR_FILE_NOT_FOUND
        case 3:  // ERROR_PATH_NOT_FOUND
            error.kind_ = ErrorKind::not_found;
            break;
        case 5:  // ERROR_ACCESS_DENIED
        case 32:  // ERROR_SHARING_VIOLATION
            error.kind_ = ErrorKind::permission_denied;
            break;
        case 80:   // ERROR_FILE_EXISTS
        case 183:  // ERROR_ALREADY_EXISTS
            error.kind_ = ErrorKind::already_exists;
            break;
        default:
            break;
    }
    if (!call.empty()) error.context(std::string(call));
    return error;
}

Error Error::hresult(std::string_view call, std::int32_t hr) {
    // The unsigned view gives the usual hexadecimal form: -2147024891 prints as 0x80070005. Only
    // hresult_ is set here; os_code_ stays empty and the kind stays `other`.
    const auto code = static_cast<std::uint32_t>(hr);
    Error error(fmt::format("{} (0x{:08X})", system_message(code), code));
    error.hresult_ = code;
    if (!call.empty()) error.context(std::string(call));
    return error;
}

Error Error::from_code(const std::error_code& code) {
    // On Windows the system category holds Windows codes, so windows() picks the text and kind;
    // the empty call name adds no context. In other builds this block does nothing and the code
    // goes on below.
    if (code.category() == std::system_category()) {
#ifdef _WIN32
        return windows({}, static_cast<std::uint32_t>(code.value()));
#endif
    }
    ErrorKind kind = ErrorKind::other;
    // Comparing with std::errc matches by meaning, so codes of the generic and the system category
    // both work.
    if (code == std::errc::no_such_file_or_directory) kind = ErrorKind::not_found;
    else if (code == std::errc::permission_denied) kind = ErrorKind::permission_denied;
    else if (code == std::errc::file_exists) kind = ErrorKind::already_exists;
    Error error(fmt::format("{} (os error {})", code.message(), code.value()), kind);
    error.os_code_ = static_cast<std::uint32_t>(code.value());
    return error;
}

Error& Error::context(std::string message) & {
    chain_.push_back(std::move(message));
    return *this;
}

// For temporaries: hands the same error on as an rvalue, so a chain of calls can end in a return
// or in fail() without copying.
Error&& Error::context(std::string message) && {
    chain_.push_back(std::move(message));
    return std::move(*this);
}

std::string Error::text() const {
    std::string out;
    // The chain is stored innermost first, so it is walked backwards: "denied" with the context
    // "open" gives "open: denied".
    for (auto it = chain_.rbegin(); it != chain_.rend(); ++it) {
        if (!out.empty()) out += ": ";
        out += *it;
    }
    return out;
}

std::string Error::debug() const {
    std::string out = chain_.back();
    if (chain_.size() > 1) {
        out += "\n\nCaused by:";
        // Starts one past the outermost message, which is already written.
        for (auto it = chain_.rbegin() + 1; it != chain_.rend(); ++it) {
            out += "\n    ";
            out += *it;
        }
    }
    return out;
}

}  // namespace core
