// Building a model's ONNX Runtime session (DirectML first when asked, else or then the
// processor) and running it with one float input, reading its outputs by name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "vision/session/runtime.hpp"

namespace vision::session {

// Graph optimisation steps, valued as ONNX Runtime numbers them. Every model of the program
// uses `layout` (basic, extended and layout optimisations).
enum class Level : int { none = 0, basic = 1, extended = 2, layout = 3, all = 99 };

// A free dimension of the model fixed at load time.
struct Override {
    std::string name;
    std::int64_t value = 0;
};

// What a session is built from.
struct Spec {
    std::filesystem::path path;       // the model file's full path
    std::vector<Override> overrides;  // applied in order
    Level level = Level::layout;
};

// One output of a run as 32-bit floats: its shape and its values, which live as long as the
// `Outputs` they came from.
struct Tensor {
    std::vector<std::int64_t> shape;
    std::span<const float> values;
};

// Every output of one run, in the session's output order.
class Outputs {
  public:
    std::size_t size() const { return values_.size(); }
    const std::string& name(std::size_t index) const { return names_.at(index); }
    // The index of the output with that name, or nothing when the model has none.
    std::optional<std::size_t> find(std::string_view name) const;
    // Output `index` read as 32-bit floats. Fails with ONNX Runtime's text, or with "the
    // model's output {} is not a tensor of 32-bit floats" for another element type.
    core::Result<Tensor> floats(std::size_t index) const;

  private:
    friend class Session;
    std::vector<std::string> names_;
    std::vector<ValueHandle> values_;
};

// A built session. Runs are not synchronised: one caller at a time, as the engine's models
// mutex guarantees.
class Session {
  public:
    // Runs the model once with `input` (rows packed, `shape` its dimensions) as its first
    // input and returns all outputs. The buffer is read in place, not copied. Fails when the
    // buffer does not hold exactly the shape's number of values, or with ONNX Runtime's text.
    core::Result<Outputs> run(std::span<float> input, std::span<const std::int64_t> shape);

    const std::string& input_name() const { return input_; }
    const std::vector<std::string>& output_names() const { return outputs_; }

  private:
    friend core::Result<Session> build_with(const Spec& spec, bool directml);
    Session() = default;
    // Released after the session (members go in reverse order), so the session never outlives
    // the GPU library it runs on.
    std::shared_ptr<const void> gpu_;
    SessionHandle session_;
    MemoryInfoHandle memory_;
    std::string input_;
    std::vector<std::string> outputs_;
};

// A session with the answer to where it runs.
struct Built {
    Session session;
    bool cpu = true;  // true exactly when the session runs on the processor
};

// Builds a model's session. With `gpu` it tries DirectML first; when that fails it logs the
// failure once under "session.build.directml" (field "model": the file name) and builds for
// the processor. Fails only when the processor session fails too.
core::Result<Built> build(const Spec& spec, bool gpu);

// One attempt with one fixed choice of execution provider. Option failures carry ONNX
// Runtime's text; a failure to create the session has the context "loading model {path}".
core::Result<Session> build_with(const Spec& spec, bool directml);

}  // namespace vision::session
