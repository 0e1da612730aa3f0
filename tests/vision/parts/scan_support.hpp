// Shared by the model-set and scan tests: a folder of models assembled per test, the log
// folder of the test program, and what the error log holds.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "log/log.hpp"
#include "support/temp_dir.hpp"
#include "vision/parts/parts.hpp"
#include "vision/session/test_models.hpp"

namespace testing_support {

// The error log of this test program, in one folder for the whole run (the log's folder is
// set once a run), so a key written by an earlier test of the same run is still there.
inline std::filesystem::path error_log() {
    static TempDir dir;
    logs::set_dir(dir.path());
    return *logs::dir() / "error.log";
}

inline bool logged(std::string_view sentence) {
    const auto file = error_log();
    return std::filesystem::exists(file) && read_file(file).find(sentence) != std::string::npos;
}

// A models folder: the three good models under their own names, with some of them replaced
// by another synthetic file (relative to the models folder) or left out (an empty text).
class ModelFolder {
  public:
    explicit ModelFolder(const std::map<std::string, std::string>& replaced = {}) {
        for (const char* name : {"nudenet_640m.onnx", "face_yunet.onnx", "face_mesh_v2.onnx"}) {
            const auto it = replaced.find(name);
            const std::string from = it == replaced.end() ? name : it->second;
            if (!from.empty()) std::filesystem::copy_file(test_models() / from, dir_ / name);
        }
    }
    const std::filesystem::path& path() const { return dir_.path(); }

  private:
    TempDir dir_;
};

inline std::optional<vision::parts::Models> load_models(const std::filesystem::path& dir) {
    auto loaded = vision::parts::Models::load(dir, false);
    if (!loaded) {
        ADD_FAILURE() << loaded.error().text();
        return std::nullopt;
    }
    return std::move(*loaded);
}

}  // namespace testing_support
