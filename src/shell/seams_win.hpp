// The shell's few Windows calls that a test must see without a person at the screen: the
// message boxes (which would wait for a click), the notification area (which Wine without
// a desktop cannot show) and the token's read (whose answers Wine cannot vary). The program
// leaves them at the system's functions.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "core/error.hpp"

#include "core/win.hpp"

#include <shellapi.h>

namespace shell::detail {

// What the process token says about how raised the process runs.
struct TokenFacts {
    bool ui_access = false;
    bool elevated = false;
    std::uint32_t integrity = 0;  // the integrity level's RID
};

// Reads the process token.
core::Result<TokenFacts> read_token();

// Whether the process counts as raised; a token that could not be read does, and is logged.
bool raised_of(const core::Result<TokenFacts>& read);

}  // namespace shell::detail

namespace shell::seams {

using MessageBoxFn = int(WINAPI*)(HWND, LPCWSTR, LPCWSTR, UINT);
using NotifyIconFn = BOOL(WINAPI*)(DWORD, PNOTIFYICONDATAW);

inline std::atomic<MessageBoxFn> message_box{&MessageBoxW};
inline std::atomic<NotifyIconFn> notify_icon{&Shell_NotifyIconW};
// The token's one read, the first time anyone asks whether the process runs raised.
using TokenReader = core::Result<detail::TokenFacts> (*)();
inline std::atomic<TokenReader> read_token{&detail::read_token};

}  // namespace shell::seams

namespace shell::detail {

// `open_as_user` with the token's state given: the raised path goes through the desktop's own
// Explorer and, when that fails, shows `fallback` in an information box on a thread of its own.
void open_as_user(const std::string& target, std::string fallback, bool raised);

}  // namespace shell::detail
