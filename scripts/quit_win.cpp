// Asks the running program to quit as the tray's Quit does: posts the quit request to its tray
// window, waiting up to 30 seconds for a copy that is still starting to make that window.
// Ends with 0 once the request was posted, 1 when no running copy was found. run.sh builds it
// and runs it when Ctrl+C is pressed.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "core/win.hpp"
#include "shell/tray.hpp"

int main() {
    using namespace std::chrono_literals;
    const std::wstring window_class(shell::tray_class);
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    for (;;) {
        bool posted = false;
        HWND window = nullptr;
        while ((window = FindWindowExW(nullptr, window, window_class.c_str(), nullptr)) != nullptr) {
            if (PostMessageW(window, shell::msg_quit, 0, 0)) posted = true;
        }
        if (posted) return 0;
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(200ms);
    }
    std::fputs("no running copy of Pixelshroud was found\n", stderr);
    return 1;
}
