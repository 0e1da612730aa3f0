// The DirectML path of a session build: the shipped DirectML.dll loaded by its full path, then
// the provider appended through its own table with the default preference and the GPU filter.
// The library stays mapped only while a session or an attempt holds it.
#include <memory>
#include <mutex>

#include "core/strings.hpp"
#include "core/win.hpp"
#include "vision/session/platform.hpp"
#include "vision/session/runtime.hpp"

namespace vision::session::platform {

core::Status append_directml(const ort::Api& api, ort::SessionOptions* options, const std::filesystem::path& folder,
                             GpuHold& hold) {
    // onnxruntime.dll delay-loads DirectML.dll through the ordinary search order, which does not
    // include its own folder and may find an older system copy. A module already loaded under
    // that name is reused, so loading ours by its full path first decides which one runs.
    // Sessions on DirectML share one load; when the last of them (or a failed attempt) lets go
    // the library is freed, and with it the graphics runtime it pulled in, which the processor
    // path never uses. The next attempt loads it again.
    static std::mutex mutex;
    static std::weak_ptr<const void> shared;
    {
        std::lock_guard lock(mutex);
        hold = shared.lock();
        if (!hold) {
            const std::filesystem::path file = folder / L"DirectML.dll";
            HMODULE module = LoadLibraryW(file.c_str());
            if (module == nullptr) {
                return core::fail(core::Error::windows("LoadLibraryW", GetLastError())
                                      .context("loading {}", core::path_text(file)));
            }
            hold = GpuHold(module, [](const void* loaded) {
                FreeLibrary(static_cast<HMODULE>(const_cast<void*>(loaded)));
            });
            shared = hold;
        }
    }

    const void* table = nullptr;
    if (auto ok = check(api, api.get_execution_provider_api("DML", ort::api_version, &table)); !ok) {
        return ok;
    }
    if (table == nullptr) return core::fail("ONNX Runtime offers no DirectML provider");
    const auto* functions = static_cast<const ort::AnyFn*>(table);
    const auto append = reinterpret_cast<ort::AppendDml2Fn>(functions[ort::dml_append_dml2_slot]);
    const ort::DmlDeviceOptions device{};  // default preference, GPU only
    return check(api, append(options, &device));
}

}  // namespace vision::session::platform
