// Reporting an unexpected internal failure caught inside the engine.
#include "engine/panic.hpp"

#include <iostream>

#include "core/error.hpp"
#include "log/log.hpp"

namespace engine {

// Rethrows the stored exception to learn its type, since an `exception_ptr` gives no direct access
// to what it holds. `report_panic` supplies its own wording when no text comes back.
std::optional<std::string> failure_message(std::exception_ptr failure) {
    if (!failure) return std::nullopt;
    try {
        std::rethrow_exception(failure);
    } catch (const core::Error& error) {
        return error.text();
    } catch (const std::exception& exception) {
        return std::string(exception.what());
    } catch (const std::string& text) {
        return text;
    } catch (const char* text) {
        // Building a string from a null pointer is undefined, so a null falls through to the empty
        // result.
        if (text != nullptr) return std::string(text);
    } catch (...) {
    }
    return std::nullopt;
}

void report_panic(std::exception_ptr failure) {
    const auto message = failure_message(failure);
    logs::error("panic", message.value_or("a panic with no message"));
    // A stream set to throw must not raise a second failure while the first is being reported.
    try {
        std::cerr << "unexpected internal failure: " << message.value_or("no message") << std::endl;
    } catch (...) {
    }
}

}  // namespace engine
