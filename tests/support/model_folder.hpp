// Shared by the model-set and scan tests: a folder of the synthetic models assembled per test,
// and the model set loaded from a folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "support/temp_dir.hpp"
#include "support/test_models.hpp"
#include "vision/parts/parts.hpp"

namespace testing_support {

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
