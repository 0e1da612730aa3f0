// The window's UI Automation provider read in-process, as UI Automation itself reads it for a
// reader (Windows only). Wine's client functions read names, types and focus across processes
// but no control pattern or text property, so those are read here, on any thread but the
// window's.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/strings.hpp"
#include "core/win.hpp"
#include "gui/access_win.hpp"

#include <ole2.h>
#include <uiautomationclient.h>
#include <uiautomationcore.h>

namespace testing_support {

// A property of a provider element as the window serves it: a text ("" when it has none), or
// a whole number or flag (-1 when it has none).
inline std::string provider_text(IRawElementProviderFragment* element, PROPERTYID property) {
    void* simple = nullptr;
    if (FAILED(element->QueryInterface(__uuidof(IRawElementProviderSimple), &simple))) return {};
    VARIANT v;
    VariantInit(&v);
    static_cast<IRawElementProviderSimple*>(simple)->GetPropertyValue(property, &v);
    static_cast<IRawElementProviderSimple*>(simple)->Release();
    std::string text = v.vt == VT_BSTR ? core::narrow(v.bstrVal) : std::string();
    VariantClear(&v);
    return text;
}
inline int provider_number(IRawElementProviderFragment* element, PROPERTYID property) {
    void* simple = nullptr;
    if (FAILED(element->QueryInterface(__uuidof(IRawElementProviderSimple), &simple))) return -1;
    VARIANT v;
    VariantInit(&v);
    static_cast<IRawElementProviderSimple*>(simple)->GetPropertyValue(property, &v);
    static_cast<IRawElementProviderSimple*>(simple)->Release();
    const int n = v.vt == VT_I4 ? v.lVal : v.vt == VT_BOOL ? (v.boolVal ? 1 : 0) : -1;
    VariantClear(&v);
    return n;
}
inline std::string provider_name(IRawElementProviderFragment* element) {
    return provider_text(element, UIA_NamePropertyId);
}

// The root of the window's tree as a fragment (the caller releases it).
inline IRawElementProviderFragment* provider_root(gui::AccessServer& access, HWND hwnd) {
    IRawElementProviderSimple* root = access.root(hwnd);
    void* fragment = nullptr;
    root->QueryInterface(__uuidof(IRawElementProviderFragment), &fragment);
    root->Release();
    return static_cast<IRawElementProviderFragment*>(fragment);
}

// The window's top-level element for which `match` is true (the caller releases it), or null.
template <typename Match>
IRawElementProviderFragment* provider_find(gui::AccessServer& access, HWND hwnd, const Match& match) {
    IRawElementProviderFragment* root = provider_root(access, hwnd);
    IRawElementProviderFragment* n = nullptr;
    root->Navigate(NavigateDirection_FirstChild, &n);
    root->Release();
    while (n != nullptr) {
        if (match(n)) return n;
        IRawElementProviderFragment* next = nullptr;
        n->Navigate(NavigateDirection_NextSibling, &next);
        n->Release();
        n = next;
    }
    return nullptr;
}
inline IRawElementProviderFragment* provider_named(gui::AccessServer& access, HWND hwnd, std::string_view name) {
    return provider_find(access, hwnd, [&](IRawElementProviderFragment* n) { return provider_name(n) == name; });
}

// The names of the window's top-level elements in the order the window serves them.
inline std::vector<std::string> provider_names(gui::AccessServer& access, HWND hwnd) {
    std::vector<std::string> names;
    provider_find(access, hwnd, [&](IRawElementProviderFragment* n) {
        names.push_back(provider_name(n));
        return false;
    });
    return names;
}

// Names one to a line, for a failure's message.
inline std::string joined(const std::vector<std::string>& names) {
    std::string s;
    for (const std::string& n : names) s += "  " + n + "\n";
    return s;
}

// The name of the element the window says has the keyboard focus, or "" when none has.
inline std::string provider_focus(gui::AccessServer& access, HWND hwnd) {
    IRawElementProviderFragment* root = provider_root(access, hwnd);
    void* as_root = nullptr;
    root->QueryInterface(__uuidof(IRawElementProviderFragmentRoot), &as_root);
    root->Release();
    if (as_root == nullptr) return {};
    IRawElementProviderFragment* focus = nullptr;
    static_cast<IRawElementProviderFragmentRoot*>(as_root)->GetFocus(&focus);
    static_cast<IRawElementProviderFragmentRoot*>(as_root)->Release();
    if (focus == nullptr) return {};
    std::string name = provider_name(focus);
    focus->Release();
    return name;
}

}  // namespace testing_support
