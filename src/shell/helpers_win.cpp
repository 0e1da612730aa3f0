// Opening a target as the desktop user, the token test, the error box and the start-with-
// Windows value. A raised process never starts the target itself (the browser would run
// raised too): it asks the desktop's Explorer to, or tells the user to open it by hand.
#include "core/win.hpp"

#include <exdisp.h>
#include <oleauto.h>
#include <servprov.h>
#include <shldisp.h>
#include <shlguid.h>
#include <shlobj.h>

#include <mutex>
#include <vector>

#include "core/com_win.hpp"
#include "core/error.hpp"
#include "core/handle.hpp"
#include "core/strings.hpp"
#include "log/log.hpp"
#include "log/panic.hpp"
#include "paths/paths.hpp"
#include "shell/helpers.hpp"
#include "shell/seams_win.hpp"

// The shell API's macro would rename IShellDispatch2's method; ShellExecuteW is called by name.
#undef ShellExecute

namespace shell {

namespace {

constexpr wchar_t caption[] = L"Pixelshroud";
// Both key paths are relative to HKEY_CURRENT_USER, so the entry belongs to one user and can be
// written without elevation.
constexpr wchar_t run_key[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t run_value[] = L"Pixelshroud";

// COM for the duration of one call; a thread already in another apartment goes on in it.
class ComScope {
  public:
    // The result is kept because the destructor must know whether this call took a reference on
    // COM.
    ComScope() : hr_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
    ~ComScope() {
        // S_FALSE (COM was already up on this thread in the same mode) also succeeds and needs its
        // matching CoUninitialize. RPC_E_CHANGED_MODE took no reference, and releasing then would
        // end an initialisation that belongs to other code.
        if (SUCCEEDED(hr_)) CoUninitialize();
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

  private:
    HRESULT hr_;
};

// A VARIANT cleared when dropped.
struct Variant {
    // VariantInit sets VT_EMPTY, so clearing is valid even if nothing was stored. Once `vt` is
    // VT_BSTR, the string belongs to this object and is freed with it; a copy would free it twice.
    VARIANT v;
    Variant() { VariantInit(&v); }
    ~Variant() { VariantClear(&v); }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;
};

void free_bstr(BSTR s) { SysFreeString(s); }
using Bstr = core::Unique<BSTR, &free_bstr>;

// A call that must succeed and yield an interface.
core::Status step(const char* name, HRESULT hr, const void* yielded) {
    // The HRESULT is judged first, so a failed call keeps its own code. A success code with a null
    // pointer becomes E_NOINTERFACE.
    if (FAILED(hr)) return core::fail(core::Error::hresult(name, hr));
    if (yielded == nullptr) return core::fail(core::Error::hresult(name, E_NOINTERFACE));
    return {};
}

// Walks from the list of shell windows to the desktop's window, its browser, its view and finally
// the Application object behind that view. That object lives in Explorer, so its ShellExecute
// starts the target with Explorer's rights and not with ours. COM must be up on the calling thread
// until this returns, since the interfaces are released on the way out; the first failing step
// ends the walk and names itself in the error.
core::Status open_raised(const std::wstring& target) {
    core::Com<IShellWindows> windows;
    if (auto s = step("CoCreateInstance(ShellWindows)",
                      CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_ALL, IID_IShellWindows,
                                       core::out_slot(windows)),
                      windows.get());
        !s)
        return s;

    Variant location;
    location.v.vt = VT_I4;
    location.v.lVal = 0;  // the desktop
    Variant root;         // VT_EMPTY
    long hwnd = 0;
    core::Com<IDispatch> desktop;
    {
        // S_FALSE passes FAILED as a success, so unless it is replaced the error would speak of a
        // missing interface instead of a window that was not found. `hwnd` is only there because
        // the call demands it.
        HRESULT hr = windows->FindWindowSW(&location.v, &root.v, SWC_DESKTOP, &hwnd, SWFO_NEEDDISPATCH,
                                           desktop.out());
        // S_FALSE means no such window.
        if (hr == S_FALSE) hr = E_FAIL;
        if (auto s = step("FindWindowSW(desktop)", hr, desktop.get()); !s) return s;
    }
    core::Com<IServiceProvider> provider;
    if (auto s = step("desktop as IServiceProvider",
                      desktop->QueryInterface(IID_IServiceProvider, core::out_slot(provider)), provider.get());
        !s)
        return s;
    core::Com<IShellBrowser> browser;
    if (auto s = step("QueryService(SID_STopLevelBrowser)",
                      provider->QueryService(SID_STopLevelBrowser, IID_IShellBrowser, core::out_slot(browser)),
                      browser.get());
        !s)
        return s;
    core::Com<IShellView> view;
    if (auto s = step("QueryActiveShellView", browser->QueryActiveShellView(view.out()), view.get()); !s) return s;
    // The background object stands for the folder view as a whole, not for an item in it, and is
    // the way from the view to its scripting interface.
    core::Com<IDispatch> background;
    if (auto s = step("GetItemObject(SVGIO_BACKGROUND)",
                      view->GetItemObject(SVGIO_BACKGROUND, IID_IDispatch, core::out_slot(background)),
                      background.get());
        !s)
        return s;
    core::Com<IShellFolderViewDual> folder_view;
    if (auto s = step("background as IShellFolderViewDual",
                      background->QueryInterface(IID_IShellFolderViewDual, core::out_slot(folder_view)),
                      folder_view.get());
        !s)
        return s;
    core::Com<IDispatch> application;
    if (auto s = step("IShellFolderViewDual::Application", folder_view->get_Application(application.out()),
                      application.get());
        !s)
        return s;
    core::Com<IShellDispatch2> dispatch;
    if (auto s = step("Application as IShellDispatch2",
                      application->QueryInterface(IID_IShellDispatch2, core::out_slot(dispatch)), dispatch.get());
        !s)
        return s;

    Bstr file(SysAllocString(target.c_str()));
    // The callee only borrows these arguments; each Variant frees its own string when the function
    // returns.
    Variant args, dir, operation, show;
    args.v.vt = VT_BSTR;
    args.v.bstrVal = SysAllocString(L"");
    dir.v.vt = VT_BSTR;
    dir.v.bstrVal = SysAllocString(L"");
    operation.v.vt = VT_BSTR;
    operation.v.bstrVal = SysAllocString(L"open");
    show.v.vt = VT_I4;
    show.v.lVal = SW_SHOWNORMAL;
    const HRESULT hr = dispatch->ShellExecute(file.get(), args.v, dir.v, operation.v, show.v);
    if (FAILED(hr)) return core::fail(core::Error::hresult("IShellDispatch2::ShellExecute", hr));
    return {};
}

}  // namespace

namespace detail {

// Gathers the three facts raised_of needs. One failed query fails the whole read, so a partly
// filled TokenFacts never gets out.
core::Result<TokenFacts> read_token() {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) {
        return core::fail(core::Error::windows("OpenProcessToken", GetLastError()));
    }
    // The token is closed whatever the outcome.
    const core::Unique<HANDLE, &CloseHandle> token(raw);
    DWORD ui_access = 0;
    DWORD size = 0;
    if (!GetTokenInformation(token.get(), TokenUIAccess, &ui_access, sizeof ui_access, &size)) {
        return core::fail(core::Error::windows("GetTokenInformation(TokenUIAccess)", GetLastError()));
    }
    TOKEN_ELEVATION elevation{};
    if (!GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof elevation, &size)) {
        return core::fail(core::Error::windows("GetTokenInformation(TokenElevation)", GetLastError()));
    }
    size = 0;
    // This first call is expected to fail: it has no buffer and only reports the size needed, so
    // its return value is ignored and `size` is tested instead.
    GetTokenInformation(token.get(), TokenIntegrityLevel, nullptr, 0, &size);
    if (size < sizeof(TOKEN_MANDATORY_LABEL)) {
        return core::fail(core::Error::windows("GetTokenInformation(TokenIntegrityLevel)", GetLastError()));
    }
    // The label is followed by the SID it points to, so the size varies, and `buffer` must live as
    // long as `label` is used.
    std::vector<std::uint8_t> buffer(size, 0);
    if (!GetTokenInformation(token.get(), TokenIntegrityLevel, buffer.data(), size, &size)) {
        return core::fail(core::Error::windows("GetTokenInformation(TokenIntegrityLevel)", GetLastError()));
    }
    const auto* label = reinterpret_cast<const TOKEN_MANDATORY_LABEL*>(buffer.data());
    const UCHAR* count = GetSidSubAuthorityCount(label->Label.Sid);
    if (count == nullptr || *count == 0) {
        return core::fail(core::Error::hresult("GetSidSubAuthorityCount", E_UNEXPECTED));
    }
    // The integrity level is the SID's last sub-authority. For medium, S-1-16-8192, the count is 1
    // and index 0 gives 8192. The zero check above keeps the subtraction from wrapping.
    const DWORD level = *GetSidSubAuthority(label->Label.Sid, *count - 1u);
    return TokenFacts{ui_access != 0, elevation.TokenIsElevated != 0, level};
}

// An unreadable token counts as raised, so in doubt the target is not started directly from this
// process.
bool raised_of(const core::Result<TokenFacts>& read) {
    if (!read) {
        logs::error("shell.token", read.error());
        return true;
    }
    // The comparison is strict: medium (0x2000) is not raised, while medium plus (0x2100) and high
    // (0x3000) are.
    return read->ui_access || read->elevated || read->integrity > SECURITY_MANDATORY_MEDIUM_RID;
}

void open_as_user(const std::string& target, std::string fallback, bool raised) {
    // Must come before the launch: it lets the process that shows the target, whichever it is,
    // bring its window to the front.
    AllowSetForegroundWindow(ASFW_ANY);
    const std::wstring wide = core::widen(target);
    if (!raised) {
        // ShellExecuteW may hand the work to shell extensions that need COM. Its result is
        // dropped, so `fallback` is not shown on this path.
        const ComScope com;
        ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
        return;
    }
    core::Status opened;
    {
        const ComScope com;
        opened = open_raised(wide);
    }
    if (opened) return;
    // The user opens it by hand; the caller does not wait for the box to be closed. Neither
    // the box's thread nor its start may fail the caller.
    try {
        // The lambda owns the widened text, because the box can stay open long after this call and
        // its arguments are gone.
        logs::start_detached([text = core::widen(fallback)] {
            seams::message_box.load()(nullptr, text.c_str(), caption, MB_ICONINFORMATION);
        });
    } catch (...) {
        logs::report_panic();
    }
}

}  // namespace detail

void open_as_user(std::string target, std::string fallback) {
    detail::open_as_user(target, std::move(fallback), token_is_raised());
}

bool token_is_raised() {
    // The first call decides for the life of the process; replacing seams::read_token after it has
    // no effect.
    static const bool raised = detail::raised_of(seams::read_token.load()());
    return raised;
}

void error_box(const std::string& text) {
    const std::wstring wide = core::widen(text);
    // Unlike the fallback box, this one runs on the caller's thread and blocks it.
    seams::message_box.load()(nullptr, wide.c_str(), caption, MB_ICONERROR);
}

core::Status set_autostart(bool on) {
    LSTATUS rc = ERROR_SUCCESS;
    if (on) {
        auto path = paths::exe_path();
        // The quotes keep a path with spaces in one piece, as in "C:\My Apps\a.exe" --minimized.
        if (!path) return core::fail(std::move(path).error());
        // A path that is not valid UTF-16 is written with U+FFFD in place of the bad parts.
        const std::wstring data = L"\"" + core::widen(core::narrow(path->wstring())) + L"\" --minimized";
        // The size is in bytes and includes the terminating null: 10 characters give (10 + 1) * 2
        // = 22.
        rc = RegSetKeyValueW(HKEY_CURRENT_USER, run_key, run_value, REG_SZ, data.c_str(),
                             static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
        if (rc == ERROR_SUCCESS) return {};
    } else {
        rc = RegDeleteKeyValueW(HKEY_CURRENT_USER, run_key, run_value);
        // A value that is already absent counts as success, so switching off twice is harmless.
        if (rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND) return {};
    }
    const auto code = static_cast<std::uint32_t>(rc);
    return core::fail(core::Error::windows(on ? "RegSetKeyValueW" : "RegDeleteKeyValueW", code)
                          .context("updating startup registry entry failed: WIN32_ERROR({})", code));
}

}  // namespace shell
