// ONNX Runtime loaded at run time from the program's folder: the library and its API table,
// the one process-wide environment, status checking, and owners for every object we create.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "core/error.hpp"
#include "core/handle.hpp"
#include "vision/session/ort_api.hpp"

namespace vision::session {

namespace detail {
void close_module(void* module);
}  // namespace detail

// An opened ONNX Runtime library with its API table; closes the library when dropped.
class Library {
  public:
    const ort::Api& api() const { return api_; }
    // The library's own version text, such as "1.30.0".
    const std::string& version() const { return version_; }
    // The folder the library was loaded from.
    const std::filesystem::path& folder() const { return folder_; }

  private:
    friend core::Result<Library> open_library(const std::filesystem::path& folder);
    Library() = default;
    core::Unique<void*, &detail::close_module> module_;
    ort::Api api_{};
    std::string version_;
    std::filesystem::path folder_;
};

// The library file looked for in a folder: "onnxruntime.dll" on Windows, "libonnxruntime.so.1"
// in the native build.
std::filesystem::path library_file();

// Opens the library in the folder and fetches its API table (version 30). Fails with the
// context "couldn't load ONNX Runtime from {path}" over the system's reason, or over "the
// library has no OrtGetApiBase" or "ONNX Runtime {version} does not offer API version 30".
core::Result<Library> open_library(const std::filesystem::path& folder);

// Loads ONNX Runtime from the folder for the rest of the process; the engine calls it on its
// boot thread before the first model load. Once a library is loaded, later calls succeed at
// once without looking at the folder; after a failure a later call tries again.
core::Status load_runtime(const std::filesystem::path& folder);

// True once `load_runtime` has succeeded.
bool runtime_loaded();

// The process's library, or the error "ONNX Runtime is not loaded".
core::Result<const Library*> loaded_library();
// The table of the process's library, or the error "ONNX Runtime is not loaded".
core::Result<const ort::Api*> loaded_api();

// The process-wide environment named "default", created by the first call; fails with ONNX
// Runtime's text when it cannot be created or when no library is loaded.
core::Result<ort::Env*> environment();

// Turns a returned status into a result and releases it: null is success, anything else an
// error carrying ONNX Runtime's text (kind not_found for a missing file).
core::Status check(const ort::Api& api, ort::Status* status);

// The number of logical processors the system reports (0 when it cannot tell).
unsigned logical_processors();

namespace detail {
void release_session(ort::Session* session);
void release_session_options(ort::SessionOptions* options);
void release_value(ort::Value* value);
void release_memory_info(ort::MemoryInfo* info);
void release_shape_info(ort::TensorTypeAndShapeInfo* info);
}  // namespace detail

// Owners of the objects we create; they release through the process's library, which stays
// loaded for the rest of the process once any of them exists.
using SessionHandle = core::Unique<ort::Session*, &detail::release_session>;
using SessionOptionsHandle =
    core::Unique<ort::SessionOptions*, &detail::release_session_options>;
using ValueHandle = core::Unique<ort::Value*, &detail::release_value>;
using MemoryInfoHandle =
    core::Unique<ort::MemoryInfo*, &detail::release_memory_info>;
using ShapeInfoHandle = core::Unique<ort::TensorTypeAndShapeInfo*, &detail::release_shape_info>;

}  // namespace vision::session
