// The UI Automation provider tree of the window: one root for the window, one element per
// control of the last published pass, found again by the control's id on every call, so a
// reader always sees the current label and state and a control that went away answers
// "element not available".
//
// uiautomationcore.dll is loaded at run time: MinGW ships no import library for it, and its
// API header does not compile as C++ (a parameter is named `new`), so the few functions used
// are declared here.
#include "gui/access_win.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <string>

#include "core/strings.hpp"

#include <ole2.h>
#include <uiautomationclient.h>
#include <uiautomationcore.h>

namespace gui {

namespace {

// Answers UI Automation's questions about the window and its controls, and turns differences
// between passes into events. `serve` hands out the root element, from which readers navigate to
// the others. An `Element` holds an id and the shared `Source`, and looks its node up in the last
// published tree on each call. Commands go through `Source::request` to the record and wait there
// for a pass. `announce` compares the tree it last announced with the current one and sends each
// change to a sink. `detach` empties the source, after which elements still held by readers find
// no tree.
constexpr LONG root_object_id = -25;  // UiaRootObjectId
constexpr int append_runtime_id = 3;  // UiaAppendRuntimeId
constexpr HRESULT element_not_available = static_cast<HRESULT>(0x80040201);
constexpr HRESULT not_supported = static_cast<HRESULT>(0x80040204);
constexpr PATTERNID toggle_pattern = UIA_TogglePatternId;
constexpr PATTERNID selection_item_pattern = UIA_SelectionItemPatternId;
constexpr PATTERNID range_value_pattern = UIA_RangeValuePatternId;
constexpr PATTERNID value_pattern = UIA_ValuePatternId;
constexpr PATTERNID invoke_pattern = UIA_InvokePatternId;
constexpr HRESULT not_enabled = static_cast<HRESULT>(0x80040200);  // UIA_E_ELEMENTNOTENABLED
constexpr HRESULT invalid_operation = static_cast<HRESULT>(0x80131509);  // UIA_E_INVALIDOPERATION

// Control types.
constexpr int type_button = 50000, type_checkbox = 50002, type_edit = 50004, type_hyperlink = 50005,
              type_radio_button = 50013, type_slider = 50015, type_text = 50020, type_window = 50032;

using ReturnRawElementProvider = LRESULT(WINAPI*)(HWND, WPARAM, LPARAM, IRawElementProviderSimple*);
using HostProviderFromHwnd = HRESULT(WINAPI*)(HWND, IRawElementProviderSimple**);
using RaiseEvent = HRESULT(WINAPI*)(IRawElementProviderSimple*, EVENTID);
using RaisePropertyChanged = HRESULT(WINAPI*)(IRawElementProviderSimple*, PROPERTYID, VARIANT, VARIANT);
using ClientsAreListening = BOOL(WINAPI*)();
using RaiseNotification = HRESULT(WINAPI*)(IRawElementProviderSimple*, int kind, int processing, BSTR text,
                                           BSTR activity);

// Each function can be missing on its own, and its feature goes with it: without `return_provider`
// the window serves no elements, and without `raise_notification` notices are not spoken through
// this route.
struct Uia {
    ReturnRawElementProvider return_provider = nullptr;
    HostProviderFromHwnd host_provider = nullptr;
    RaiseEvent raise_event = nullptr;
    RaisePropertyChanged raise_property = nullptr;
    ClientsAreListening listening = nullptr;
    RaiseNotification raise_notification = nullptr;  // missing before Windows 10 1709 (and under Wine)
};

template <typename F>
void load(HMODULE module, const char* name, F& f) {
    // GetProcAddress gives null for an export the library lacks, so every pointer has to be tested
    // before it is called.
    f = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

const Uia& uia() {
    // Loaded at the first use; the language runs this initialiser once even when several threads
    // arrive together. If the library is missing, all the pointers stay null.
    static const Uia loaded = [] {
        Uia u;
        HMODULE module = LoadLibraryW(L"uiautomationcore.dll");
        if (module == nullptr) return u;
        load(module, "UiaReturnRawElementProvider", u.return_provider);
        load(module, "UiaHostProviderFromHwnd", u.host_provider);
        load(module, "UiaRaiseAutomationEvent", u.raise_event);
        load(module, "UiaRaiseAutomationPropertyChangedEvent", u.raise_property);
        load(module, "UiaClientsAreListening", u.listening);
        load(module, "UiaRaiseNotificationEvent", u.raise_notification);
        return u;
    }();
    return loaded;
}

int control_type(access::Role role) {
    switch (role) {
    case access::Role::button: return type_button;
    case access::Role::colour_button: return type_button;
    case access::Role::link: return type_hyperlink;
    case access::Role::checkbox: return type_checkbox;
    case access::Role::radio_button: return type_radio_button;
    case access::Role::slider: return type_slider;
    case access::Role::text: return type_text;
    case access::Role::edit: return type_edit;
    case access::Role::notice: return type_text;
    }
    return type_text;
}

void set_text(VARIANT* out, const std::wstring& text) {
    // The string is allocated by length, so embedded nulls survive. The variant owns it, and
    // whoever ends up with the variant must clear it.
    out->vt = VT_BSTR;
    out->bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}
void set_int(VARIANT* out, int value) {
    out->vt = VT_I4;
    out->lVal = value;
}
void set_bool(VARIANT* out, bool value) {
    out->vt = VT_BOOL;
    // VARIANT_TRUE is -1, not 1, so a plain conversion from bool would give the wrong value.
    out->boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
}
void set_double(VARIANT* out, double value) {
    out->vt = VT_R8;
    out->dblVal = value;
}

// A slider's value can be set by a reader when it is enabled and its range is known; an
// entry's text when it is enabled.
bool range_writable(const access::State& s) { return s.enabled && s.value && s.range; }
bool text_writable(const access::State& s) { return s.enabled && s.text; }
// The text of the Value pattern: an entry's text, else the value as the control shows it.
const std::optional<std::string>& value_text(const access::State& s) { return s.text ? s.text : s.value_text; }
// A large change of a range without one is its small change.
double large_change(const access::Range& r) { return r.large_step > 0 ? r.large_step : r.step; }
// Texts are read, not focused.
bool is_text(access::Role role) { return role == access::Role::text || role == access::Role::notice; }
// A disabled control takes no focus.
bool focusable(const access::Node& n) { return !is_text(n.role) && n.state.enabled; }
// What a reader invokes: a button, a link, a swatch that opens its editor.
bool invokable(access::Role role) {
    return role == access::Role::button || role == access::Role::link || role == access::Role::colour_button;
}

// UI Automation itself, when a client listens.
class UiaSink final : public EventSink {
  public:
    void raise(IRawElementProviderSimple* element, EVENTID event) override {
        if (listening() && uia().raise_event != nullptr) uia().raise_event(element, event);
    }
    void raise_property(IRawElementProviderSimple* element, PROPERTYID property, const VARIANT& before,
                        const VARIANT& after) override {
        // The variants are passed by value, but a string inside is not duplicated: it stays the
        // property of the caller, who clears it after this returns.
        if (listening() && uia().raise_property != nullptr) uia().raise_property(element, property, before, after);
    }
    void notify(IRawElementProviderSimple* element, const std::wstring& text) override {
        if (!listening() || uia().raise_notification == nullptr) return;
        // With this processing value a reader may pass over older notices that are still waiting
        // when a newer one arrives.
        constexpr int kind_other = 4, important_most_recent = 1;  // NotificationKind, NotificationProcessing
        BSTR said = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        BSTR activity = SysAllocString(L"Pixelshroud.notice");
        uia().raise_notification(element, kind_other, important_most_recent, said, activity);
        // The strings are input arguments, so by COM's rules the caller still owns them after the
        // call.
        SysFreeString(said);
        SysFreeString(activity);
    }

  private:
    // Where the query is missing the answer is yes, so events are raised without knowing whether
    // anyone listens.
    static bool listening() { return uia().listening == nullptr || uia().listening(); }
};

}  // namespace

// What the server shares with its elements. A reader may keep an element longer than the server
// lives, and the shared pointer keeps this alive for it; the record is not kept alive, which is
// why `detach` sets it to null. The mutex covers the other fields, because readers call from
// threads other than the window's.
struct AccessServer::Source {
    std::mutex mutex;
    const access::Record* record = nullptr;  // null once the window is gone
    HWND hwnd = nullptr;
    float scale = 1;

    std::shared_ptr<const access::Tree> tree() {
        // The lock is held across `published`, so `detach` cannot finish while the record is being
        // read. The source's mutex is taken before the record's; taking them the other way round
        // elsewhere could deadlock. The returned tree needs no lock.
        std::lock_guard lock(mutex);
        if (record == nullptr) return nullptr;
        return record->published();
    }
    void request(access::Request r) {
        // The record calls its wake function before its `request` returns, so that function runs
        // under this mutex. It must not call back into anything that locks the source, such as
        // `announce` or `set_scale`, on the same thread. Once the record is gone, requests are
        // dropped.
        std::lock_guard lock(mutex);
        if (record != nullptr) record->request(std::move(r));
    }
    HWND window() {
        std::lock_guard lock(mutex);
        return hwnd;
    }
    float pixels_per_point() {
        std::lock_guard lock(mutex);
        return scale;
    }
};

namespace {

using Source = AccessServer::Source;

// Controls without an id cannot be found again from pass to pass, so they are not served.
const access::Node* find(const access::Tree& tree, std::uint32_t id) {
    // The result points into the tree, so the caller must hold the tree's shared pointer for as
    // long as it uses the node.
    auto it = std::find_if(tree.begin(), tree.end(), [&](const access::Node& n) { return n.id == id; });
    return it == tree.end() ? nullptr : &*it;
}

// One element of the tree. It is also its own pattern object for what its control has: the
// invoking of a button, the toggle state of a checkbox, the selection of a choice, the value
// and range of a slider, the text of an entry. A reader's commands go through the record: the
// control takes them in the window's next pass, as if the user had made the click, the key
// press or the edit.
class Element final : public IRawElementProviderSimple,
                      public IRawElementProviderFragment,
                      public IRawElementProviderFragmentRoot,
                      public InvokePattern,
                      public TogglePattern,
                      public SelectionItemPattern,
                      public RangeValueReadOnly,
                      public ValueReadOnly {
  public:
    // A new element starts with one reference, which belongs to whoever receives it. The methods
    // that hand one out through `out` therefore add none.
    Element(std::shared_ptr<Source> source, std::uint32_t id) : source_(std::move(source)), id_(id) {}

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (out == nullptr) return E_POINTER;
        *out = nullptr;
        // COM tells whether two pointers are the same object by their IUnknown, and this class has
        // several bases that could supply one. Always answering with the same base keeps that
        // comparison true.
        if (riid == __uuidof(IUnknown) || riid == __uuidof(IRawElementProviderSimple))
            *out = static_cast<IRawElementProviderSimple*>(this);
        else if (riid == __uuidof(IRawElementProviderFragment))
            *out = static_cast<IRawElementProviderFragment*>(this);
        else if (riid == __uuidof(IRawElementProviderFragmentRoot) && id_ == 0)
            *out = static_cast<IRawElementProviderFragmentRoot*>(this);
        else if (riid == invoke_iid && has(invoke_pattern))
            *out = static_cast<InvokePattern*>(this);
        else if (riid == toggle_iid && has(toggle_pattern))
            *out = static_cast<TogglePattern*>(this);
        else if (riid == selection_item_iid && has(selection_item_pattern))
            *out = static_cast<SelectionItemPattern*>(this);
        else if (riid == range_value_iid && has(range_value_pattern))
            *out = static_cast<RangeValuePattern*>(this);
        else if (riid == value_iid && has(value_pattern))
            *out = static_cast<ValuePattern*>(this);
        else
            return E_NOINTERFACE;
        // The refusing branch has already returned, so the count rises exactly when a pointer is
        // handed out.
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The result is kept in a local because the member cannot be read after the delete, and
        // because the decrement's own result tells which thread dropped the last reference.
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

    // IRawElementProviderSimple
    HRESULT STDMETHODCALLTYPE get_ProviderOptions(ProviderOptions* out) override {
        if (out == nullptr) return E_POINTER;
        *out = ProviderOptions_ServerSideProvider;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetPatternProvider(PATTERNID pattern, IUnknown** out) override {
        if (out == nullptr) return E_POINTER;
        *out = nullptr;
        // The element itself is the pattern object. The caller then asks it for the pattern's
        // interface, and `QueryInterface` makes the same check again. A pattern the control lacks
        // gives null with S_OK, which means not supported rather than failed.
        if (has(pattern)) {
            *out = static_cast<IRawElementProviderSimple*>(this);
            AddRef();
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetPropertyValue(PROPERTYID property, VARIANT* out) override {
        if (out == nullptr) return E_POINTER;
        // Whatever is not filled in below stays an empty variant, which leaves UI Automation to
        // use the property's default.
        VariantInit(out);
        if (id_ == 0) {
            if (property == UIA_ControlTypePropertyId) set_int(out, type_window);
            return S_OK;  // the host provider gives the window's name
        }
        // One tree is held for the whole call, so the node and its state come from the same pass
        // and stay valid even if the window publishes another meanwhile.
        const auto tree = source_->tree();
        const access::Node* node = tree ? find(*tree, id_) : nullptr;
        if (node == nullptr) return element_not_available;
        const access::State& s = node->state;
        switch (property) {
        case UIA_NamePropertyId: set_text(out, core::widen(node->label)); break;
        case UIA_ControlTypePropertyId: set_int(out, control_type(node->role)); break;
        case UIA_IsEnabledPropertyId: set_bool(out, s.enabled); break;
        case UIA_ToggleToggleStatePropertyId:
            if (s.checked) set_int(out, *s.checked ? 1 : 0);  // ToggleState_On, ToggleState_Off
            break;
        case UIA_SelectionItemIsSelectedPropertyId:
            if (s.selected) set_bool(out, *s.selected);
            break;
        case UIA_HasKeyboardFocusPropertyId: set_bool(out, node->events.focused); break;
        case UIA_IsKeyboardFocusablePropertyId: set_bool(out, focusable(*node)); break;
        case UIA_RangeValueValuePropertyId:
            if (s.value) set_double(out, *s.value);
            break;
        case UIA_RangeValueMinimumPropertyId:
            // The range properties need the value too, in step with `has`, which offers the range
            // pattern by the value.
            if (s.value && s.range) set_double(out, s.range->minimum);
            break;
        case UIA_RangeValueMaximumPropertyId:
            if (s.value && s.range) set_double(out, s.range->maximum);
            break;
        case UIA_RangeValueSmallChangePropertyId:
            if (s.value && s.range) set_double(out, s.range->step);
            break;
        case UIA_RangeValueLargeChangePropertyId:
            if (s.value && s.range) set_double(out, large_change(*s.range));
            break;
        case UIA_RangeValueIsReadOnlyPropertyId:
            // Answered for every control with a value. If the record dropped an invalid range,
            // this is true even for an enabled slider, because `range_writable` needs the range.
            if (s.value) set_bool(out, !range_writable(s));
            break;
        case UIA_ValueValuePropertyId:
            if (const auto& text = value_text(s)) set_text(out, core::widen(*text));
            break;
        case UIA_ValueIsReadOnlyPropertyId:
            // An enabled slider that shows "30%" has value text but no entry text, so this is
            // true; for an enabled entry it is false.
            if (value_text(s)) set_bool(out, !text_writable(s));
            break;
        case UIA_HelpTextPropertyId:
            if (!s.help.empty()) set_text(out, core::widen(s.help));
            break;
        case UIA_LiveSettingPropertyId:
            if (node->role == access::Role::notice) set_int(out, 1);  // Polite
            break;
        default: break;
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_HostRawElementProvider(IRawElementProviderSimple** out) override {
        if (out == nullptr) return E_POINTER;
        *out = nullptr;
        // Just the root stands for a real window; null with S_OK says that a control has no host
        // window of its own.
        if (id_ != 0) return S_OK;
        HWND hwnd = source_->window();
        if (hwnd == nullptr) return element_not_available;
        if (uia().host_provider == nullptr) return E_FAIL;
        return uia().host_provider(hwnd, out);
    }

    // IRawElementProviderFragment
    HRESULT STDMETHODCALLTYPE Navigate(NavigateDirection direction, IRawElementProviderFragment** out) override {
        if (out == nullptr) return E_POINTER;
        *out = nullptr;
        const auto tree = source_->tree();
        if (!tree) return element_not_available;
        // Null stands for the root, which has no node in the tree. The next test tells it apart
        // from a control that has gone.
        const access::Node* self = id_ == 0 ? nullptr : find(*tree, id_);
        if (id_ != 0 && self == nullptr) return element_not_available;
        const auto served = [](const access::Node& n) { return n.id != 0; };
        std::uint32_t found = 0;
        // `found` alone cannot say whether there is a target, since 0 is a valid answer: it is the
        // id of the root, the parent of top-level controls.
        bool any = false;
        // The tree is a flat list, so relations are worked out on each call: children name the
        // element as their parent, and siblings name the same parent, in the order they were
        // noted. With controls 5 and 7 under the window and 6 under 5, the next sibling of 5 skips
        // 6 and is 7, and the previous sibling of 7 is 5. Where there is no neighbour the result
        // is null with S_OK.
        switch (direction) {
        case NavigateDirection_Parent:
            if (self == nullptr) return S_OK;  // the host window is the root's parent
            found = self->parent;
            any = true;
            break;
        case NavigateDirection_FirstChild:
        case NavigateDirection_LastChild: {
            const bool first = direction == NavigateDirection_FirstChild;
            for (const auto& n : *tree) {
                if (!served(n) || n.parent != id_) continue;
                found = n.id;
                any = true;
                // For the last child the loop runs on, and each later match overwrites the one
                // before.
                if (first) break;
            }
            break;
        }
        case NavigateDirection_NextSibling:
        case NavigateDirection_PreviousSibling: {
            if (self == nullptr) return S_OK;
            const access::Node* previous = nullptr;
            bool passed = false;
            for (const auto& n : *tree) {
                if (!served(n) || n.parent != self->parent) continue;
                if (n.id == id_) {
                    // The search ends at the element's own entry, where `previous` holds the
                    // sibling just before it, or null for the first sibling.
                    if (direction == NavigateDirection_PreviousSibling) {
                        if (previous != nullptr) { found = previous->id; any = true; }
                        break;
                    }
                    passed = true;
                    continue;
                }
                if (passed) { found = n.id; any = true; break; }
                previous = &n;
            }
            break;
        }
        }
        if (!any) return S_OK;
        *out = new Element(source_, found);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetRuntimeId(SAFEARRAY** out) override {
        if (out == nullptr) return E_POINTER;
        *out = nullptr;
        if (id_ == 0) return S_OK;  // the host window's id serves the root
        // The leading part tells UI Automation to put the host window's own id in front, so ids
        // need to differ within this window alone. Control 7 gives the two numbers 3 and 7. The
        // caller takes over the array.
        SAFEARRAY* ids = SafeArrayCreateVector(VT_I4, 0, 2);
        if (ids == nullptr) return E_OUTOFMEMORY;
        LONG index = 0;
        int part = append_runtime_id;
        SafeArrayPutElement(ids, &index, &part);
        index = 1;
        // The conversion keeps all 32 bits, so different ids stay different even where the number
        // turns negative.
        int own = static_cast<int>(id_);
        SafeArrayPutElement(ids, &index, &own);
        *out = ids;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_BoundingRectangle(UiaRect* out) override {
        if (out == nullptr) return E_POINTER;
        *out = UiaRect{0, 0, 0, 0};
        if (id_ == 0) return S_OK;  // the host window's rectangle serves the root
        const auto tree = source_->tree();
        const access::Node* node = tree ? find(*tree, id_) : nullptr;
        if (node == nullptr) return element_not_available;
        // Points are scaled to pixels and then moved by the client area's place on the screen:
        // with the origin at 100, a scale of 1.5 and a left edge of 10 points, the result is 100 +
        // 10 * 1.5 = 115.
        POINT origin{0, 0};
        if (HWND hwnd = source_->window(); hwnd != nullptr) ClientToScreen(hwnd, &origin);
        const double s = source_->pixels_per_point();
        const Area& r = node->rect;
        out->left = origin.x + r.left * s;
        out->top = origin.y + r.top * s;
        // A rectangle whose edges are reversed is reported with zero size instead of a negative
        // one.
        out->width = std::max(0.0, (r.right - r.left) * s);
        out->height = std::max(0.0, (r.bottom - r.top) * s);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetEmbeddedFragmentRoots(SAFEARRAY** out) override {
        if (out == nullptr) return E_POINTER;
        *out = nullptr;
        return S_OK;
    }
    // The focus moves in the window's next pass, as the keyboard would move it.
    HRESULT STDMETHODCALLTYPE SetFocus() override {
        if (id_ == 0) return invalid_operation;  // the window itself is focused by the system
        const auto n = node();
        if (!n) return element_not_available;
        if (is_text(n->role)) return invalid_operation;
        if (!n->state.enabled) return not_enabled;
        // S_OK means that the request is queued. The element reports the focus once a published
        // pass does.
        source_->request(access::Request::focus(id_));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_FragmentRoot(IRawElementProviderFragmentRoot** out) override {
        // Each call makes a new root object, owned by the caller. Elements keep no state beyond
        // the source and the id, so any root object gives the same answers.
        if (out == nullptr) return E_POINTER;
        *out = new Element(source_, 0);
        return S_OK;
    }

    // IRawElementProviderFragmentRoot
    HRESULT STDMETHODCALLTYPE ElementProviderFromPoint(double x, double y, IRawElementProviderFragment** out) override {
        if (out == nullptr) return E_POINTER;
        *out = nullptr;
        const auto tree = source_->tree();
        if (!tree) return element_not_available;
        POINT p{static_cast<LONG>(x), static_cast<LONG>(y)};
        if (HWND hwnd = source_->window(); hwnd != nullptr) ScreenToClient(hwnd, &p);
        const float s = source_->pixels_per_point();
        // The reverse of `get_BoundingRectangle`: with the origin at 100 and a scale of 1.5,
        // screen position 115 becomes (115 - 100) / 1.5 = 10 points. The division relies on a
        // scale other than zero.
        const float px = static_cast<float>(p.x) / s, py = static_cast<float>(p.y) / s;
        // Searched from the end, so where rectangles overlap the control noted last wins, and one
        // noted inside its parent's area is found before the parent. The right and bottom edges
        // count as outside, so neighbours that share an edge do not both match.
        for (auto it = tree->rbegin(); it != tree->rend(); ++it) {
            const Area& r = it->rect;
            if (it->id != 0 && px >= r.left && px < r.right && py >= r.top && py < r.bottom) {
                *out = new Element(source_, it->id);
                break;
            }
        }
        // A point over no control leaves null with S_OK.
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetFocus(IRawElementProviderFragment** out) override {
        if (out == nullptr) return E_POINTER;
        *out = nullptr;
        const auto tree = source_->tree();
        if (!tree) return element_not_available;
        // The first control that its pass marked as focused is served; with none marked, the
        // answer is null with S_OK.
        for (const auto& n : *tree)
            if (n.id != 0 && n.events.focused) {
                *out = new Element(source_, n.id);
                break;
            }
        return S_OK;
    }

    // InvokePattern, TogglePattern and SelectionItemPattern.Select: the control is activated
    // in the window's next pass, as a click or the keyboard's Space would activate it.
    HRESULT STDMETHODCALLTYPE Invoke() override { return activate(invoke_pattern); }
    HRESULT STDMETHODCALLTYPE Toggle() override { return activate(toggle_pattern); }
    HRESULT STDMETHODCALLTYPE get_ToggleState(int* out) override {
        if (out == nullptr) return E_POINTER;
        const auto s = state();
        // A control that still exists but no longer has a check state gets the same answer as one
        // that has gone, since the pattern does not apply to it any more.
        if (!s || !s->checked) return element_not_available;
        *out = *s->checked ? 1 : 0;  // ToggleState_On, ToggleState_Off
        return S_OK;
    }

    // SelectionItemPattern
    HRESULT STDMETHODCALLTYPE Select() override { return activate(selection_item_pattern); }
    // One choice of a group is always selected: there is no selection to add to or take from.
    HRESULT STDMETHODCALLTYPE AddToSelection() override { return invalid_operation; }
    HRESULT STDMETHODCALLTYPE RemoveFromSelection() override { return invalid_operation; }
    HRESULT STDMETHODCALLTYPE get_IsSelected(BOOL* out) override {
        if (out == nullptr) return E_POINTER;
        const auto s = state();
        if (!s || !s->selected) return element_not_available;
        *out = *s->selected ? TRUE : FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_SelectionContainer(IRawElementProviderSimple** out) override {
        if (out == nullptr) return E_POINTER;
        *out = nullptr;
        return S_OK;
    }

    // RangeValuePattern. A value outside the range is refused, as a reader expects.
    HRESULT STDMETHODCALLTYPE SetValue(double value) override {
        const auto s = state();
        if (!s || !s->value) return element_not_available;
        // The value of a slider whose range the record dropped can be read but not set, as there
        // is nothing to check a new one against.
        if (!s->range) return not_supported;
        if (!s->enabled) return not_enabled;
        // Written as the negation of "inside" so that NaN, for which both comparisons are false,
        // is refused as well. The bounds themselves are accepted: in a range of 0 to 100, 100
        // passes and 100.5 does not.
        if (!(value >= s->range->minimum && value <= s->range->maximum)) return E_INVALIDARG;
        // The kind is left at its default, `set`. The control may still show the old value when
        // this returns.
        source_->request({id_, value, std::nullopt});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Value(double* out) override {
        // These small functions read their optionals without a test because `range_part` has made
        // it; the `true` passed by those below asks it to test the range too. The value needs no
        // range, so it stays readable without one.
        return range_part(out, [](const access::State& s) { return *s.value; });
    }
    // A control's range or text is read-only while a reader cannot set it.
    HRESULT range_read_only(BOOL* out) override {
        if (out == nullptr) return E_POINTER;
        const auto s = state();
        if (!s) return element_not_available;
        *out = range_writable(*s) ? FALSE : TRUE;
        return S_OK;
    }
    HRESULT value_read_only(BOOL* out) override {
        if (out == nullptr) return E_POINTER;
        const auto s = state();
        if (!s) return element_not_available;
        *out = text_writable(*s) ? FALSE : TRUE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Maximum(double* out) override {
        return range_part(out, [](const access::State& s) { return s.range->maximum; }, true);
    }
    HRESULT STDMETHODCALLTYPE get_Minimum(double* out) override {
        return range_part(out, [](const access::State& s) { return s.range->minimum; }, true);
    }
    HRESULT STDMETHODCALLTYPE get_LargeChange(double* out) override {
        // With a step of 1 and no large step this answers 1, so a reader is not told that a large
        // change moves nothing.
        return range_part(out, [](const access::State& s) { return large_change(*s.range); }, true);
    }
    HRESULT STDMETHODCALLTYPE get_SmallChange(double* out) override {
        return range_part(out, [](const access::State& s) { return s.range->step; }, true);
    }

    // ValuePattern: an entry's text, or the value a control shows in words (read-only).
    HRESULT STDMETHODCALLTYPE SetValue(LPCWSTR value) override {
        if (value == nullptr) return E_INVALIDARG;
        const auto s = state();
        // The order of the tests decides the answer: without any text the pattern is absent, a
        // disabled control says so, and a control that just shows its value in words refuses to be
        // edited.
        if (!s || !value_text(*s)) return element_not_available;
        if (!s->enabled) return not_enabled;
        if (!s->text) return invalid_operation;
        // The request holds its own converted string, so the reader's buffer need not outlive the
        // call.
        source_->request({id_, std::nullopt, core::narrow(value)});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Value(BSTR* out) override {
        if (out == nullptr) return E_POINTER;
        *out = nullptr;
        const auto s = state();
        if (!s || !value_text(*s)) return element_not_available;
        const std::wstring text = core::widen(*value_text(*s));
        *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        // An empty text still yields an allocated, empty string, so null here means that memory
        // ran out. The caller frees the string.
        return *out == nullptr ? E_OUTOFMEMORY : S_OK;
    }

  private:
    // Private, so an element can be neither deleted from outside nor placed on the stack; its life
    // ends in `Release`.
    ~Element() = default;

    // One number of a slider's state; `bounded` parts need the range.
    template <typename Part>
    HRESULT range_part(double* out, Part part, bool bounded = false) const {
        if (out == nullptr) return E_POINTER;
        const auto s = state();
        if (!s || !s->value || (bounded && !s->range)) return element_not_available;
        *out = part(*s);
        return S_OK;
    }
    // Returns a copy, because the tree may be freed as soon as this lets go of it, if a newer pass
    // has been published.
    std::optional<access::Node> node() const {
        const auto tree = source_->tree();
        const access::Node* found = tree ? find(*tree, id_) : nullptr;
        if (found == nullptr) return std::nullopt;
        return *found;
    }
    std::optional<access::State> state() const {
        auto n = node();
        if (!n) return std::nullopt;
        return std::move(n->state);
    }
    // Whether this element's control has the pattern now.
    bool has(PATTERNID pattern) const {
        // The root has no control behind it and so offers no patterns.
        if (id_ == 0) return false;
        const auto n = node();
        if (!n) return false;
        const access::State& s = n->state;
        // Apart from invoking, which goes by the role, a pattern is present when the state field
        // it reads is filled in. A control can have several: a slider with the value 30 and the
        // words "30%" offers both the range and the value pattern.
        return (pattern == invoke_pattern && invokable(n->role)) || (pattern == toggle_pattern && s.checked) ||
               (pattern == selection_item_pattern && s.selected) || (pattern == range_value_pattern && s.value) ||
               (pattern == value_pattern && value_text(s));
    }
    // Asks the window to activate the control through the pattern, which it must have.
    HRESULT activate(PATTERNID pattern) const {
        const auto s = state();
        if (!s || !has(pattern)) return element_not_available;
        if (!s->enabled) return not_enabled;
        // Calls add up: three before the next pass queue three activations, of which the record
        // hands out one a pass.
        source_->request(access::Request::activate(id_));
        return S_OK;
    }

    std::shared_ptr<Source> source_;
    std::uint32_t id_;
    std::atomic<ULONG> refs_{1};
};

}  // namespace

AccessServer::AccessServer(const access::Record& record) : source_(std::make_shared<Source>()) {
    // The record's address is kept, not a copy, so the record must stay alive until `detach` has
    // run.
    source_->record = &record;
}

AccessServer::~AccessServer() { detach(); }

void AccessServer::detach() {
    {
        std::lock_guard lock(source_->mutex);
        // A second call ends here, so an explicit `detach` followed by the destructor releases the
        // root once.
        if (source_->record == nullptr) return;
        // Cleared before anything is released: from here on no reader can reach the record, even
        // through an element it still holds.
        source_->record = nullptr;
        source_->hwnd = nullptr;
    }
    // This form of the call tells UI Automation to let go of the providers it keeps for the
    // window. It is made outside the lock, since an element called meanwhile needs the mutex to
    // answer.
    if (hwnd_ != nullptr && uia().return_provider != nullptr) uia().return_provider(hwnd_, 0, 0, nullptr);
    // Gives up the server's own reference; the object lives on until readers have released theirs.
    if (root_ != nullptr) static_cast<IRawElementProviderSimple*>(root_)->Release();
    root_ = nullptr;
    hwnd_ = nullptr;
}

void AccessServer::set_scale(float pixels_per_point) {
    // Reader threads convert rectangles and points with the scale, so it is changed under the
    // lock.
    std::lock_guard lock(source_->mutex);
    source_->scale = clamp_pixels_per_point(pixels_per_point);
}

void AccessServer::announce() {
    const auto tree = source_->tree();
    // Comparing pointers is enough: each finished pass publishes a new tree, and `announced_`
    // keeps the old one alive so that its address cannot be reused. Calling this twice for one
    // pass raises nothing the second time.
    if (!tree || tree == announced_) return;
    static const access::Tree none;
    // The first call compares with an empty tree. That reports the focused control and any
    // notices, but no values or toggles, which need the control in both passes.
    const auto found = access::changes(announced_ ? *announced_ : none, *tree);
    // Stored before the events go out, so a nested call made while they are raised finds nothing
    // new for this pass.
    announced_ = tree;
    static UiaSink uia_sink;
    // A sink that has been set takes the events in place of UI Automation.
    EventSink& sink = sink_ != nullptr ? *sink_ : uia_sink;
    for (const access::Change& c : found) {
        // Each change gets its own element, released at the end of the round; a receiver that
        // wants it longer must add a reference.
        auto* element = static_cast<IRawElementProviderSimple*>(new Element(source_, c.id));
        VARIANT before, after;
        // Needed even for the focus and notice changes, which leave both variants empty, because
        // VariantClear reads the type field.
        VariantInit(&before);
        VariantInit(&after);
        switch (c.kind) {
        case access::Change::Kind::focus: sink.raise(element, focus_changed_event); break;
        case access::Change::Kind::toggle:
            set_int(&before, int(c.before));
            set_int(&after, int(c.after));
            sink.raise_property(element, UIA_ToggleToggleStatePropertyId, before, after);
            break;
        case access::Change::Kind::value:
            set_double(&before, c.before);
            set_double(&after, c.after);
            sink.raise_property(element, UIA_RangeValueValuePropertyId, before, after);
            break;
        case access::Change::Kind::text:
            set_text(&before, core::widen(c.before_text));
            set_text(&after, core::widen(c.after_text));
            sink.raise_property(element, UIA_ValueValuePropertyId, before, after);
            break;
        case access::Change::Kind::notice: sink.notify(element, core::widen(c.after_text)); break;
        }
        // Frees the two strings of a text change; for numbers and empty variants it just resets
        // the type.
        VariantClear(&before);
        VariantClear(&after);
        element->Release();
    }
}

IRawElementProviderSimple* AccessServer::root(HWND hwnd) {
    {
        std::lock_guard lock(source_->mutex);
        // A handle already known is kept, whereas `serve` replaces it. The element returned
        // belongs to the caller.
        if (source_->hwnd == nullptr) source_->hwnd = hwnd;
    }
    return static_cast<IRawElementProviderSimple*>(new Element(source_, 0));
}

bool AccessServer::serve(HWND hwnd, WPARAM wparam, LPARAM lparam, LRESULT& result) {
    // Other object ids ask for something this provider does not serve. The cast keeps the low 32
    // bits, so an lparam of 0xFFFFFFE7 matches -25 whether or not it was sign-extended.
    if (static_cast<LONG>(lparam) != root_object_id || uia().return_provider == nullptr) return false;
    {
        std::lock_guard lock(source_->mutex);
        // After `detach` the message is declined, and no new root is made.
        if (source_->record == nullptr) return false;
        source_->hwnd = hwnd;
    }
    hwnd_ = hwnd;
    // Made on the first request and kept; its initial reference is the one that `detach` releases.
    if (root_ == nullptr) root_ = static_cast<IRawElementProviderSimple*>(new Element(source_, 0));
    // Called outside the lock, because UI Automation may query the root before this returns, and
    // the root's answers take the same mutex.
    result = uia().return_provider(hwnd, wparam, lparam, static_cast<IRawElementProviderSimple*>(root_));
    return true;
}

}  // namespace gui
