// The report of an unexpected internal failure.
#include "log/panic.hpp"

#include <iostream>
#include <thread>
#include <utility>

#include "core/error.hpp"

namespace logs {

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
        if (text != nullptr) return std::string(text);
    } catch (...) {
    }
    return std::nullopt;
}

void report_panic_to(Log& log, std::ostream& out, std::exception_ptr failure) {
    const auto message = failure_message(failure);
    // The log's write lock lets a thread that already holds it through, so a failure raised
    // inside a write or a trim still gets its line.
    log.error("panic", message.value_or("a panic with no message"), std::nullopt);
    try {
        if (message) {
            out << "unexpected internal failure: " << *message << std::endl;
        } else {
            out << "unexpected internal failure with no message" << std::endl;
        }
    } catch (...) {
    }
}

void report_panic(std::exception_ptr failure) { report_panic_to(Log::process(), std::cerr, failure); }

std::function<void()> guarded(std::function<void()> body) {
    return [body = std::move(body)] {
        try {
            body();
        } catch (...) {
            report_panic();
        }
    };
}

void start_detached(std::function<void()> body) { std::thread(guarded(std::move(body))).detach(); }

}  // namespace logs
