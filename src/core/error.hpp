// Failures as values: an error is a message with a chain of context messages above it, and
// an optional kind and operating-system code that callers may inspect.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace core {

// What kind of failure an error is, where a caller needs to tell them apart (a damaged file
// against a missing one). Most errors are `other`.
enum class ErrorKind : std::uint8_t {
    other,
    not_found,
    permission_denied,
    invalid_data,
    already_exists,
    unsupported,
};

class Error {
  public:
    explicit Error(std::string message, ErrorKind kind = ErrorKind::other);

    // A failed Windows call: the system's text for the code followed by "(os error N)",
    // under the call's name as context, so the log can find "os error N".
    static Error windows(std::string_view call, std::uint32_t code);
    // A failed COM or DirectX call: the system's text followed by "(0xXXXXXXXX)", under the
    // call's name as context. The code is kept as data too.
    static Error hresult(std::string_view call, std::int32_t hr);
    // An error from the C++ library (std::error_code), carrying "os error N" when it came
    // from the system.
    static Error from_code(const std::error_code& code);

    // Adds a context message above the chain. Returns the error itself for chaining.
    Error& context(std::string message) &;
    Error&& context(std::string message) &&;
    template <typename... Args>
    Error&& context(fmt::format_string<Args...> format, Args&&... args) && {
        return std::move(*this).context(fmt::format(format, std::forward<Args>(args)...));
    }
    template <typename... Args>
    Error& context(fmt::format_string<Args...> format, Args&&... args) & {
        return context(fmt::format(format, std::forward<Args>(args)...));
    }

    // The outermost message (the last context added, or the message itself).
    const std::string& message() const { return chain_.back(); }
    // The innermost message, the one the error was made with.
    const std::string& root() const { return chain_.front(); }
    // Every message from the outermost to the innermost joined by ": ".
    std::string text() const;
    // The debug form: the outermost message, then "Caused by:" and each cause on a line.
    std::string debug() const;

    ErrorKind kind() const { return kind_; }
    // The operating-system error code, when the error came from one.
    std::optional<std::uint32_t> os_code() const { return os_code_; }
    // The HRESULT, when the error came from a failed COM or DirectX call. Like the OS code it
    // stays with the error under every context added above it, so callers never need to
    // search the text for it.
    std::optional<std::uint32_t> hresult() const { return hresult_; }

  private:
    std::vector<std::string> chain_;  // innermost first
    ErrorKind kind_ = ErrorKind::other;
    std::optional<std::uint32_t> os_code_;
    std::optional<std::uint32_t> hresult_;
};

template <typename T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

// Shorthand for returning a failure: `return core::fail("no swap chain");`
inline std::unexpected<Error> fail(Error error) { return std::unexpected<Error>(std::move(error)); }
inline std::unexpected<Error> fail(std::string message, ErrorKind kind = ErrorKind::other) {
    return std::unexpected<Error>(Error(std::move(message), kind));
}

// The system's message for a Windows error code, without a trailing period or line break
// handling beyond trimming; implemented per build.
std::string system_message(std::uint32_t code);

}  // namespace core
