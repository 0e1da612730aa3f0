// The window's UI Automation provider (Windows build only): serves the last published pass of
// the accessibility record as a tree under the window, to any reader on any thread.
#pragma once

#include <memory>
#include <string>

#include "core/win.hpp"
#include "gui/access.hpp"

#include <uiautomationcore.h>

namespace gui {

// The control patterns that carry states (MinGW's headers lack them), declared with their
// interface ids and methods in the order of their vtables.
inline constexpr GUID toggle_iid = {0x56d00bd0, 0xc4f4, 0x433c, {0xa8, 0x36, 0x1a, 0x52, 0xa5, 0x7e, 0x08, 0x92}};
inline constexpr GUID selection_item_iid = {0x2acad808, 0xb2d4, 0x452d, {0xa4, 0x07, 0x91, 0xff, 0x1a, 0xd1, 0x67, 0xb2}};
inline constexpr GUID range_value_iid = {0x36dc7aef, 0x33e6, 0x4691, {0xaf, 0xe1, 0x2b, 0xe7, 0x27, 0x4b, 0x3d, 0x33}};
inline constexpr GUID value_iid = {0xc7935180, 0x6fb3, 0x4201, {0xb1, 0x74, 0x7d, 0xf7, 0x3a, 0xdb, 0xf6, 0x4a}};
inline constexpr GUID invoke_iid = {0x54fcb24b, 0xe18e, 0x47a2, {0xb4, 0xd3, 0xec, 0xcb, 0xe7, 0x75, 0x99, 0xa2}};

struct InvokePattern : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke() = 0;
};

struct TogglePattern : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Toggle() = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ToggleState(int* state) = 0;
};
struct SelectionItemPattern : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Select() = 0;
    virtual HRESULT STDMETHODCALLTYPE AddToSelection() = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveFromSelection() = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsSelected(BOOL* selected) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_SelectionContainer(IRawElementProviderSimple** container) = 0;
};
struct RangeValuePattern : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetValue(double value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Value(double* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsReadOnly(BOOL* read_only) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Maximum(double* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Minimum(double* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_LargeChange(double* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_SmallChange(double* value) = 0;
};

struct ValuePattern : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetValue(LPCWSTR value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Value(BSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsReadOnly(BOOL* read_only) = 0;
};

// One object can serve both patterns, whose read-only answers differ (a slider's range can be
// set, the value text it shows cannot): each pattern's get_IsReadOnly goes to its own name.
struct RangeValueReadOnly : RangeValuePattern {
    HRESULT STDMETHODCALLTYPE get_IsReadOnly(BOOL* read_only) final { return range_read_only(read_only); }
    virtual HRESULT range_read_only(BOOL* read_only) = 0;
};
struct ValueReadOnly : ValuePattern {
    HRESULT STDMETHODCALLTYPE get_IsReadOnly(BOOL* read_only) final { return value_read_only(read_only); }
    virtual HRESULT value_read_only(BOOL* read_only) = 0;
};

// Event ids the window raises.
inline constexpr EVENTID focus_changed_event = 20005;  // UIA_AutomationFocusChangedEventId
inline constexpr EVENTID notification_event = 20035;   // UIA_NotificationEventId

// Where the window's UI Automation events go: UI Automation itself unless a test puts a
// recorder here (Wine's client cannot listen for them). Called on the window's thread; the
// element is valid for the call (AddRef it to keep it).
class EventSink {
  public:
    virtual ~EventSink() = default;
    virtual void raise(IRawElementProviderSimple* element, EVENTID event) = 0;
    virtual void raise_property(IRawElementProviderSimple* element, PROPERTYID property, const VARIANT& before,
                                const VARIANT& after) = 0;
    // A notice appeared (a notification event, Windows 10 1709 and later).
    virtual void notify(IRawElementProviderSimple* element, const std::wstring& text) = 0;
};

class AccessServer {
  public:
    explicit AccessServer(const access::Record& record);
    // Tells UI Automation the window's tree is gone; providers a reader still holds answer
    // "element not available" from then on.
    ~AccessServer();
    AccessServer(const AccessServer&) = delete;
    AccessServer& operator=(const AccessServer&) = delete;

    // Answers WM_GETOBJECT for the window's UI Automation root. False for other requests
    // (and when UI Automation is not there), which go to the default handling.
    bool serve(HWND hwnd, WPARAM wparam, LPARAM lparam, LRESULT& result);
    // The window is being destroyed (WM_DESTROY): the same as the destructor, once.
    void detach();
    // A new root element over the record for the window `hwnd`, for readers inside the
    // program; the caller releases it. (Under Wine the flat client functions read names,
    // roles and the tree, but not the control patterns; tests read those here.)
    IRawElementProviderSimple* root(HWND hwnd);
    // The window's pixels per point, by which the controls' rectangles become pixels.
    void set_scale(float pixels_per_point);
    // Raises the events of what changed since the pass last announced (window's thread, after
    // each pass): the focus moving, a switch turning, a slider's value or an entry's text, and
    // a notice appearing.
    void announce();
    // Sends the events to `sink` instead of UI Automation (null: to UI Automation again).
    void set_event_sink(EventSink* sink) { sink_ = sink; }

    struct Source;

  private:
    std::shared_ptr<Source> source_;
    HWND hwnd_ = nullptr;
    void* root_ = nullptr;  // the root provider, held while the window lives
    EventSink* sink_ = nullptr;
    std::shared_ptr<const access::Tree> announced_;
};

}  // namespace gui
