// Keys as the system's input gives them (SendInput), for the tests that press keys as a person
// does rather than posting messages to one window.
#pragma once

#include <initializer_list>
#include <iterator>
#include <vector>

#include "core/win.hpp"

namespace testing_support {

// One key going down or up, with the scan code a keyboard sends beside its virtual key.
inline INPUT key_input(WORD vk, bool up) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = vk;
    in.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
    in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    return in;
}

// Keys pressed together and released in the opposite order (Shift+Tab, Ctrl+Alt+0).
inline std::vector<INPUT> chord_input(std::initializer_list<WORD> keys) {
    std::vector<INPUT> in;
    for (WORD k : keys) in.push_back(key_input(k, false));
    for (auto k = std::rbegin(keys); k != std::rend(keys); ++k) in.push_back(key_input(*k, true));
    return in;
}

}  // namespace testing_support
