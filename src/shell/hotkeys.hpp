// Whether the tray thread could register the two global hotkeys; the settings window's pages
// say so instead of promising a shortcut that another program holds.
#pragma once

#include <atomic>

namespace shell {

inline std::atomic<bool> HOTKEY_OK{false};       // Ctrl+Alt+B: censoring on or off
inline std::atomic<bool> REVERSE_OFF_OK{false};  // Ctrl+Alt+0: reverse mode off

}  // namespace shell
