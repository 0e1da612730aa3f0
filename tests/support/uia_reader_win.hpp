// A reader of a window's UI Automation tree through the flat client functions, as a screen
// reader is one (Windows only). Under Wine they answer only on another thread than the
// window's.
#pragma once

#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/strings.hpp"
#include "core/win.hpp"

#include <ole2.h>
#include <uiautomationclient.h>
#include <uiautomationcore.h>

namespace testing_support {

// The flat UI Automation client functions, loaded at run time (no import library; the API
// header does not compile as C++). A reader of the window's tree, as a screen reader is one.
struct UiaCondition {
    int type;  // ConditionType_True = 0
};
struct UiaCacheRequest {
    UiaCondition* view;
    int scope;  // TreeScope_Element = 1
    PROPERTYID* properties;
    int property_count;
    PATTERNID* patterns;
    int pattern_count;
    int mode;  // AutomationElementMode_Full = 1
};
using UiaNode = void*;

struct UiaReader {
    HRESULT(WINAPI* from_handle)(HWND, UiaNode*) = nullptr;
    HRESULT(WINAPI* property)(UiaNode, PROPERTYID, VARIANT*) = nullptr;
    HRESULT(WINAPI* navigate)(UiaNode, int, UiaCondition*, UiaCacheRequest*, SAFEARRAY**, BSTR*) = nullptr;
    HRESULT(WINAPI* node_from_variant)(VARIANT*, UiaNode*) = nullptr;
    BOOL(WINAPI* release)(UiaNode) = nullptr;

    UiaReader() {
        HMODULE m = LoadLibraryW(L"uiautomationcore.dll");
        if (m == nullptr) return;
        load(m, "UiaNodeFromHandle", from_handle);
        load(m, "UiaGetPropertyValue", property);
        load(m, "UiaNavigate", navigate);
        load(m, "UiaHUiaNodeFromVariant", node_from_variant);
        load(m, "UiaNodeRelease", release);
    }
    template <typename F>
    static void load(HMODULE m, const char* name, F& f) {
        f = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(m, name)));
    }
    bool ready() const { return from_handle && property && navigate && node_from_variant && release; }

    // The node in `direction` (3 first child, 1 next sibling) of `node`, or null.
    UiaNode go(UiaNode node, int direction) const {
        UiaCondition always{0};
        UiaCacheRequest request{&always, 1, nullptr, 0, nullptr, 0, 1};
        SAFEARRAY* data = nullptr;
        BSTR structure = nullptr;
        if (FAILED(navigate(node, direction, &always, &request, &data, &structure)) || data == nullptr) return nullptr;
        LONG index[2] = {0, 0};
        VARIANT v;
        VariantInit(&v);
        UiaNode found = nullptr;
        if (SUCCEEDED(SafeArrayGetElement(data, index, &v))) node_from_variant(&v, &found);
        VariantClear(&v);
        SafeArrayDestroy(data);
        SysFreeString(structure);
        return found;
    }

    std::string text(UiaNode node, PROPERTYID id) const {
        VARIANT v;
        VariantInit(&v);
        std::string out = "?";
        if (SUCCEEDED(property(node, id, &v)) && v.vt == VT_BSTR) out = core::narrow(v.bstrVal);
        VariantClear(&v);
        return out;
    }
    // An integer, boolean or floating value as a double; NaN when there is none.
    double number(UiaNode node, PROPERTYID id) const {
        VARIANT v;
        VariantInit(&v);
        double out = std::nan("");
        if (SUCCEEDED(property(node, id, &v))) {
            if (v.vt == VT_I4) out = v.lVal;
            if (v.vt == VT_BOOL) out = v.boolVal ? 1 : 0;
            if (v.vt == VT_R8) out = v.dblVal;
        }
        VariantClear(&v);
        return out;
    }
};

// A control of a window's tree as a screen reader reads it.
struct UiaControl {
    std::string name;
    double type = 0;       // the control type id
    bool focused = false;  // holds the keyboard focus
};

// The controls under the window's root, depth first, up to and with the first for which `last`
// is true (every control when none is); none when the tree cannot be read. A reader that stops
// early makes fewer calls into the window.
template <typename Last>
std::vector<UiaControl> uia_controls_until(const UiaReader& reader, HWND window, const Last& last) {
    std::vector<UiaControl> out;
    bool done = false;
    const auto walk = [&](const auto& self, UiaNode parent) -> void {
        for (UiaNode n = reader.go(parent, 3); n != nullptr;) {
            out.push_back({reader.text(n, UIA_NamePropertyId), reader.number(n, UIA_ControlTypePropertyId),
                           reader.number(n, UIA_HasKeyboardFocusPropertyId) == 1});
            done = last(out.back());
            if (!done) self(self, n);
            UiaNode next = done ? nullptr : reader.go(n, 1);
            reader.release(n);
            n = next;
        }
    };
    UiaNode root = nullptr;
    if (!reader.ready() || FAILED(reader.from_handle(window, &root)) || root == nullptr) return out;
    walk(walk, root);
    reader.release(root);
    return out;
}

// Every control under the window's root, depth first; none when the tree cannot be read.
inline std::vector<UiaControl> uia_controls(const UiaReader& reader, HWND window) {
    return uia_controls_until(reader, window, [](const UiaControl&) { return false; });
}

// The first control of that name.
inline std::optional<UiaControl> uia_named(const std::vector<UiaControl>& controls, std::string_view name) {
    for (const UiaControl& c : controls)
        if (c.name == name) return c;
    return std::nullopt;
}

// The control that holds the keyboard focus.
inline std::optional<UiaControl> uia_focused(const std::vector<UiaControl>& controls) {
    for (const UiaControl& c : controls)
        if (c.focused) return c;
    return std::nullopt;
}

// The controls' names, one to a line (the focused one marked), for a failure's message.
inline std::string uia_names(const std::vector<UiaControl>& controls) {
    std::string s;
    for (const UiaControl& c : controls) s += (c.focused ? "\n> " : "\n  ") + c.name;
    return s.empty() ? " (none)" : s;
}

// COM in the multithreaded apartment for the calling thread while this lives.
struct ComThread {
    ComThread() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~ComThread() { CoUninitialize(); }
    ComThread(const ComThread&) = delete;
    ComThread& operator=(const ComThread&) = delete;
};

}  // namespace testing_support
