// Starting the engine: the boot thread that checks the installation, loads ONNX Runtime and the
// models, lists the displays, starts the layout watcher and publishes the detection state, and
// the sound thread beside it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "capture/monitor.hpp"
#include "core/error.hpp"
#include "engine/engine.hpp"
#include "engine/models.hpp"
#include "engine/shared.hpp"
#include "engine/sources.hpp"

namespace engine {

// A file the program cannot work without, and the name the missing-files text gives it.
struct RequiredFile {
    bool in_models;  // in the models folder rather than the program folder
    std::string_view file;
    std::string_view reported;
};

// In the order they are checked and reported.
inline constexpr std::array<RequiredFile, 4> required_files{{
    {false, "onnxruntime.dll", "onnxruntime.dll"},
    {false, "DirectML.dll", "DirectML.dll"},
    {true, "nudenet_640m.onnx", "models\\nudenet_640m.onnx"},
    {true, "face_yunet.onnx", "models\\face_yunet.onnx"},
}};

// The reported names of the required files that are missing, in table order. Only a regular
// file counts: a folder of that name is as good as missing.
std::vector<std::string> missing_files(const std::filesystem::path& program_dir,
                                       const std::filesystem::path& models_dir);

// "Pixelshroud is missing some of its files (a, b). Reinstall Pixelshroud to restore them."
std::string missing_files_message(std::span<const std::string> missing);

// Older builds cannot keep a window out of screen capture, so the detector would see its own
// censor boxes.
inline constexpr std::uint32_t least_windows_build = 19041;

// Refuses a known build below 19041 with the update text; an unknown build passes.
core::Status check_windows_build(std::optional<std::uint32_t> build);

// What an unexpected internal failure inside the boot becomes.
inline constexpr std::string_view boot_crash =
    "the detector crashed while starting. Reinstalling Pixelshroud should put it right.";
// The context over a failure to load ONNX Runtime or to set up its environment.
inline constexpr std::string_view runtime_failure = "couldn't load ONNX Runtime (onnxruntime.dll)";

// A boot that went through.
struct Booted {
    std::string provider;  // "GPU (DirectML)" or "CPU"
    std::size_t monitors = 0;
};

// Everything the boot and the threads it starts reach outside the engine. `system()` gives the
// program's; tests replace parts.
struct BootSources {
    // The folder the required files and ONNX Runtime are looked for in.
    std::function<std::filesystem::path()> program_dir;
    std::function<std::optional<std::uint32_t>()> windows_build;
    // Loads ONNX Runtime from the folder and sets up its one environment.
    std::function<core::Status(const std::filesystem::path&)> runtime;
    // Loads a model set into the shared state (`swap_models`); also used by the match after
    // the boot.
    Load load;
    // The sound thread's body; it returns once the engine stops.
    std::function<void(std::shared_ptr<Shared>)> sound;
    // The display listing and rotation for the boot, and everything the layout watcher and
    // its generations reach.
    std::shared_ptr<const Surfaces> surfaces;

    static BootSources system();
};

// The display's rotation in quarter turns (0 to 3) from a fresh DXGI factory, or nothing when
// its output cannot be read or is no longer that display. Always nothing natively.
std::optional<std::uint32_t> display_rotation(const capture::MonitorInfo& monitor);

// The watcher's surfaces in the program: the system's, with the overlay windows, the screen
// filters and the display rotation filled in.
Surfaces program_surfaces();

// The boot's steps, from the file checks to starting the layout watcher. Every failure is an
// error; unexpected internal failures are left to the caller.
core::Result<Booted> boot(const std::shared_ptr<Shared>& shared, const BootSources& sources);

// The boot thread's body: the boot with its unexpected failures caught, the outcome logged and
// published as the detection state, and after a success the models matched to a GPU setting
// that changed meanwhile.
void boot_thread(const std::shared_ptr<Shared>& shared, const BootSources& sources);

// `Engine::start` with other sources: the boot thread, then the sound thread, both kept in the
// engine's thread list.
std::shared_ptr<Engine> start_engine(std::shared_ptr<Shared> shared, std::shared_ptr<const BootSources> sources);

}  // namespace engine
