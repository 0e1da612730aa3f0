// The floor the program's start-up and idle memory are measured against: the least a program
// with a GPU-drawn window and a notification icon does. A window, a Direct3D 11 device and swap
// chain presenting one cleared frame, then the icon; it quits on the same message as the
// program's tray window. Built for the start-up benchmark only.
//
//   floor.exe [--minimized]   (the window is made but not shown)
#include <cwchar>

#include "core/win.hpp"

#include <d3d11.h>
#include <shellapi.h>

namespace {

constexpr UINT quit_message = 0x8004;

LRESULT CALLBACK floor_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case quit_message:
            DestroyWindow(window);
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(window, message, wparam, lparam);
    }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR command, int) {
    const bool minimized = std::wcsstr(command, L"--minimized") != nullptr;
    WNDCLASSW type{};
    type.lpfnWndProc = floor_proc;
    type.hInstance = instance;
    type.lpszClassName = L"PixelshroudFloor";
    type.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    if (RegisterClassW(&type) == 0) return 1;
    HWND window = CreateWindowExW(0, type.lpszClassName, L"Floor", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                                  640, 480, nullptr, nullptr, instance, nullptr);
    if (window == nullptr) return 1;
    if (!minimized) ShowWindow(window, SW_SHOWNORMAL);

    DXGI_SWAP_CHAIN_DESC chain{};
    chain.BufferCount = 2;
    chain.BufferDesc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    chain.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    chain.OutputWindow = window;
    chain.SampleDesc.Count = 1;
    chain.Windowed = TRUE;
    chain.SwapEffect = DXGI_SWAP_EFFECT_FLIP_DISCARD;
    IDXGISwapChain* swap = nullptr;
    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
    if (FAILED(D3D11CreateDeviceAndSwapChain(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                             D3D11_SDK_VERSION, &chain, &swap, &device, nullptr, &context))) {
        return 1;
    }
    ID3D11Texture2D* back = nullptr;
    ID3D11RenderTargetView* target = nullptr;
    if (FAILED(swap->GetBuffer(0, __uuidof(ID3D11Texture2D), reinterpret_cast<void**>(&back))) ||
        FAILED(device->CreateRenderTargetView(back, nullptr, &target))) {
        return 1;
    }
    const float clear[4] = {0.1f, 0.1f, 0.12f, 1.0f};
    context->ClearRenderTargetView(target, clear);
    swap->Present(1, 0);

    NOTIFYICONDATAW icon{};
    icon.cbSize = sizeof icon;
    icon.hWnd = window;
    icon.uID = 1;
    icon.uFlags = NIF_ICON | NIF_TIP;
    icon.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    std::wcscpy(icon.szTip, L"Floor");
    if (!Shell_NotifyIconW(NIM_ADD, &icon)) return 1;

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    Shell_NotifyIconW(NIM_DELETE, &icon);
    target->Release();
    back->Release();
    context->Release();
    device->Release();
    swap->Release();
    return 0;
}
