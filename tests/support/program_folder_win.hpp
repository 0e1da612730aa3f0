// The real program installed into a temporary program folder, with the synthetic models and
// ONNX Runtime beside it and its data folders in the test's, and started from there (Windows
// only). A test program that includes this names the program and the models' folder
// (PIXELSHROUD_PROGRAM, PIXELSHROUD_TEST_MODELS, relative to the test program).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "paths/paths.hpp"
#include "support/program_win.hpp"
#include "support/temp_dir.hpp"

namespace testing_support {

// A program folder laid out as the installer lays it out, and the user's data folders. The
// test program names the program and the synthetic models beside it (PIXELSHROUD_PROGRAM,
// PIXELSHROUD_TEST_MODELS); `left_out` is a file not copied.
struct Installation {
    TempDir root;
    std::filesystem::path program = root / "Program Files" / "Pixelshroud";
    std::filesystem::path roaming = root / "roaming";
    std::filesystem::path local = root / "local";
    std::filesystem::path error_box = root / "error-box.txt";

    explicit Installation(std::string_view left_out = {}) {
        namespace fs = std::filesystem;
        const auto here = paths::exe_dir();
        fs::create_directories(program / "models");
        fs::create_directories(roaming);
        fs::create_directories(local);
        const auto copy = [&](const fs::path& from, const fs::path& to) {
            if (to.filename() != left_out) fs::copy_file(from, to, fs::copy_options::overwrite_existing);
        };
        copy(here / PIXELSHROUD_PROGRAM, program / "pixelshroud.exe");
        copy(here / "onnxruntime.dll", program / "onnxruntime.dll");
        copy(here / "DirectML.dll", program / "DirectML.dll");
        for (const char* model : {"nudenet_640m.onnx", "face_yunet.onnx", "face_mesh_v2.onnx"}) {
            copy(here / PIXELSHROUD_TEST_MODELS / model, program / "models" / model);
        }
    }
    std::filesystem::path settings() const { return roaming / "Pixelshroud" / "settings.json"; }
    std::filesystem::path logs() const { return local / "Pixelshroud" / "Logs"; }
};

// Where the program's error box goes: into the installation's file, or shown for real.
enum class ErrorBox { to_file, shown };

// Starts the installed program (or `exe`) with `args` and its data folders in the
// installation; 0, or the Windows error of CreateProcessW.
inline DWORD start_installed(Running& running, const Installation& at, const std::wstring& args,
                             EnvironmentChanges more = {}, std::wstring exe = {}, ErrorBox box = ErrorBox::to_file) {
    if (exe.empty()) exe = (at.program / "pixelshroud.exe").wstring();
    more.emplace_back(L"APPDATA", at.roaming.wstring());
    more.emplace_back(L"LOCALAPPDATA", at.local.wstring());
    if (box == ErrorBox::to_file) more.emplace_back(L"PIXELSHROUD_TEST_ERROR_BOX_FILE", at.error_box.wstring());
    return launch(running, exe, at.program.wstring(), args, more);
}

}  // namespace testing_support
