// Session building in the fixed order of options the detectors rely on, the DirectML attempt
// with its logged fallback, and the one-input run with outputs read by name.
#include "vision/session/session.hpp"

#include <fmt/ranges.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <initializer_list>
#include <utility>

#include "core/strings.hpp"
#include "log/log.hpp"
#include "vision/session/platform.hpp"

namespace vision::session {

namespace {

// Runs the calls in order and stops at the first failure.
core::Status in_order(const ort::Api& api, std::initializer_list<std::function<ort::Status*()>> calls) {
    // The calls come wrapped so that each is made only after the one before it has passed. A later
    // call can then use what an earlier one wrote: in `floats`, `info.get()` is read after the
    // first call has filled `info`.
    for (const auto& call : calls) {
        if (auto ok = check(api, call()); !ok) return ok;
    }
    return {};
}

using NameFn = ort::Status*(PIXELSHROUD_ORT_CALL*)(const ort::Session*, std::size_t, ort::Allocator*, char**);

// A name the library allocated for us, freed with the allocator it came from.
class AllocatedName {
  public:
    AllocatedName(const ort::Api& api, ort::Allocator* allocator) : api_(api), allocator_(allocator) {}
    AllocatedName(const AllocatedName&) = delete;
    AllocatedName& operator=(const AllocatedName&) = delete;
    ~AllocatedName() {
        // Freeing gives back a status of its own, which is released here because a destructor has
        // no way to return an error.
        if (name_ != nullptr) api_.release_status(api_.allocator_free(allocator_, name_));
    }
    char** out() { return &name_; }
    std::string text() const { return name_ != nullptr ? name_ : ""; }

  private:
    const ort::Api& api_;
    ort::Allocator* allocator_;
    char* name_ = nullptr;
};

core::Result<std::vector<std::string>> read_names(const ort::Api& api, const ort::Session* session,
                                                  std::size_t count, NameFn get_name) {
    ort::Allocator* allocator = nullptr;
    if (auto ok = check(api, api.get_allocator_with_default_options(&allocator)); !ok) {
        return core::fail(std::move(ok.error()));
    }
    std::vector<std::string> names;
    names.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Made anew on each turn, so the name is freed before the next one is read, and its text
        // is copied into `names` before that happens.
        AllocatedName name(api, allocator);
        if (auto ok = check(api, get_name(session, i, allocator, name.out())); !ok) {
            return core::fail(std::move(ok.error()));
        }
        names.push_back(name.text());
    }
    return names;
}

core::Result<std::size_t> read_count(const ort::Api& api, const ort::Session* session,
                                     ort::Status*(PIXELSHROUD_ORT_CALL* get_count)(const ort::Session*,
                                                                                   std::size_t*)) {
    std::size_t count = 0;
    if (auto ok = check(api, get_count(session, &count)); !ok) return core::fail(std::move(ok.error()));
    return count;
}

// The names and the memory description a run needs, read once when the session is built.
core::Status describe(const ort::Api& api, const ort::Session* session, std::string& input,
                      std::vector<std::string>& outputs, MemoryInfoHandle& memory) {
    auto inputs = read_count(api, session, api.session_get_input_count);
    if (!inputs) return core::fail(std::move(inputs.error()));
    // Checked before the name is read, since index 0 exists only in a model with at least one
    // input. One name is enough because `run` feeds a single tensor.
    if (*inputs == 0) return core::fail("the model has no inputs", core::ErrorKind::invalid_data);
    auto input_names = read_names(api, session, 1, api.session_get_input_name);
    if (!input_names) return core::fail(std::move(input_names.error()));
    input = std::move(input_names->front());

    auto count = read_count(api, session, api.session_get_output_count);
    if (!count) return core::fail(std::move(count.error()));
    // All output names are kept in the model's order, and `run` asks for them in that order, so an
    // index into the names also picks the matching value.
    auto output_names = read_names(api, session, *count, api.session_get_output_name);
    if (!output_names) return core::fail(std::move(output_names.error()));
    outputs = std::move(*output_names);

    // Describes ordinary processor memory, where the caller's input buffer lives. `run` needs it
    // to wrap that buffer, whichever device runs the model.
    return check(api, api.create_cpu_memory_info(ort::allocator_device, ort::mem_type_default, memory.out()));
}

// Every option of a build, in the order the detectors were tuned with.
core::Status set_options(const ort::Api& api, ort::SessionOptions* options, const Spec& spec, bool directml,
                         const std::filesystem::path& folder, platform::GpuHold& hold) {
    if (auto ok = check(api, api.set_session_graph_optimization_level(options, static_cast<int>(spec.level)));
        !ok) {
        return ok;
    }
    // An override pins a dimension that the model leaves open under a name to a fixed size.
    // Options take effect when the session is created, so they must all be set before that.
    for (const Override& o : spec.overrides) {
        if (auto ok = check(api, api.add_free_dimension_override_by_name(options, o.name.c_str(), o.value));
            !ok) {
            return ok;
        }
    }
    // The thread pools sleep while they wait, on either path, so an idle detector costs no processor.
    if (auto ok = in_order(
            api,
            {[&] { return api.add_session_config_entry(options, "session.intra_op.allow_spinning", "0"); },
             [&] { return api.add_session_config_entry(options, "session.inter_op.allow_spinning", "0"); }});
        !ok) {
        return ok;
    }
    if (directml) {
        // The provider wants no memory patterns and sequential execution; its work runs on the
        // adapter, so one processor thread feeds it.
        if (auto ok = in_order(
                api, {[&] { return api.disable_mem_pattern(options); },
                      [&] { return api.set_session_execution_mode(options, ort::execution_sequential); },
                      [&] { return api.set_intra_op_num_threads(options, 1); }});
            !ok) {
            return ok;
        }
        // A failure here fails this attempt as a whole. `build` then starts over with new options,
        // so the settings above do not carry into the processor's session.
        return platform::append_directml(api, options, folder, hold);
    }
    const unsigned processors = logical_processors();
    // A count of 0 becomes 4 threads, while a report of 16 gives 16. The cap at INT_MAX keeps the
    // cast from turning a huge count negative.
    const int threads = processors == 0 ? 4 : static_cast<int>(std::min<unsigned>(processors, INT_MAX));
    return check(api, api.set_intra_op_num_threads(options, threads));
}

logs::Json model_field(const std::filesystem::path& path) {
    // A path of models/det.onnx gives det.onnx, while one that ends in a separator has no file
    // name and gives a JSON null.
    if (!path.has_filename()) return nullptr;
    return core::path_text(path.filename());
}

}  // namespace

std::optional<std::size_t> Outputs::find(std::string_view name) const {
    // Names must match exactly, and if two outputs share one, the first wins. The index found is
    // the one `floats` takes.
    for (std::size_t i = 0; i < names_.size(); ++i) {
        if (names_[i] == name) return i;
    }
    return std::nullopt;
}

core::Result<Tensor> Outputs::floats(std::size_t index) const {
    auto loaded = loaded_api();
    if (!loaded) return core::fail(std::move(loaded.error()));
    const ort::Api& api = **loaded;
    // An index past the end throws `std::out_of_range` instead of returning an error.
    ort::Value* value = values_.at(index).get();
    if (value == nullptr)
        return core::fail(fmt::format("the model gave no value for output {}", names_.at(index)));

    ShapeInfoHandle info;
    int type = 0;
    std::size_t rank = 0;
    if (auto ok = in_order(api, {[&] { return api.get_tensor_type_and_shape(value, info.out()); },
                                 [&] { return api.get_tensor_element_type(info.get(), &type); },
                                 [&] { return api.get_dimensions_count(info.get(), &rank); }});
        !ok) {
        return core::fail(std::move(ok.error()));
    }
    // Must come before the data is used: the cast below reads the bytes as floats, so a tensor of
    // 64-bit integers would yield nonsense.
    if (type != ort::element_float) {
        return core::fail(
            fmt::format("the model's output {} is not a tensor of 32-bit floats", names_.at(index)),
            core::ErrorKind::invalid_data);
    }
    Tensor tensor;
    // `get_dimensions` writes `rank` numbers into this buffer, so it is sized first. A shape of 1,
    // 5, 8 has rank 3 and an element count of 40.
    tensor.shape.resize(rank);
    std::size_t count = 0;
    void* data = nullptr;
    if (auto ok = in_order(api, {[&] { return api.get_dimensions(info.get(), tensor.shape.data(), rank); },
                                 [&] { return api.get_tensor_shape_element_count(info.get(), &count); },
                                 [&] { return api.get_tensor_mutable_data(value, &data); }});
        !ok) {
        return core::fail(std::move(ok.error()));
    }
    // Without data the span is empty, whatever the shape says. Otherwise it is a view into the
    // value's own buffer, not a copy, so it must not be used after this `Outputs` is gone.
    if (data == nullptr) count = 0;
    tensor.values = std::span<const float>(static_cast<const float*>(data), count);
    return tensor;
}

core::Result<Outputs> Session::run(std::span<float> input, std::span<const std::int64_t> shape) {
    auto loaded = loaded_api();
    if (!loaded) return core::fail(std::move(loaded.error()));
    const ort::Api& api = **loaded;

    std::size_t count = 1;
    for (const std::int64_t dim : shape) {
        // A shape of 1, 3, 32, 32 needs 3072 values, and an empty shape needs 1. A negative
        // dimension ends the loop with SIZE_MAX, a size no span of floats can have, so the check
        // below refuses it.
        count = dim < 0 ? SIZE_MAX : count * static_cast<std::size_t>(dim);
        if (dim < 0) break;
    }
    if (count != input.size()) {
        return core::fail(
            fmt::format("an input of {} values does not fill the shape {}", input.size(), shape));
    }

    ValueHandle tensor;
    // The tensor borrows the caller's buffer instead of copying it, so the buffer must stay alive
    // and unchanged until the run ends. The handle itself goes when this method returns.
    if (auto ok = check(api, api.create_tensor_with_data_as_ort_value(
                                 memory_.get(), input.data(), input.size_bytes(), shape.data(), shape.size(),
                                 ort::element_float, tensor.out()));
        !ok) {
        return core::fail(std::move(ok.error()));
    }

    std::vector<const char*> names;
    names.reserve(outputs_.size());
    for (const auto& name : outputs_) names.push_back(name.c_str());
    // Null entries ask the library to allocate the outputs itself.
    std::vector<ort::Value*> values(outputs_.size(), nullptr);
    const char* input_name = input_.c_str();
    const ort::Value* input_value = tensor.get();
    // The outcome is held back until the values have owners: a failed run may have filled some
    // entries, and returning here would leak them.
    auto ran = check(api, api.run(session_.get(), nullptr, &input_name, &input_value, 1, names.data(),
                                  names.size(), values.data()));

    Outputs outputs;
    outputs.names_ = outputs_;
    outputs.values_.reserve(values.size());
    for (ort::Value* value : values) outputs.values_.emplace_back(value);
    if (!ran) return core::fail(std::move(ran.error()));
    return outputs;
}

core::Result<Session> build_with(const Spec& spec, bool directml) {
    auto library = loaded_library();
    if (!library) return core::fail(std::move(library.error()));
    const ort::Api& api = (*library)->api();
    auto env = environment();
    if (!env) return core::fail(std::move(env.error()));

    // A failed attempt drops its hold on the way out, after the options that may refer to the
    // library, so a fallback to the processor leaves no GPU library mapped unless another
    // session runs on it.
    platform::GpuHold hold;
    SessionOptionsHandle options;
    if (auto ok = check(api, api.create_session_options(options.out())); !ok) {
        return core::fail(std::move(ok.error()));
    }
    if (auto ok = set_options(api, options.get(), spec, directml, (*library)->folder(), hold); !ok) {
        return core::fail(std::move(ok.error()));
    }

    Session session;
    session.gpu_ = std::move(hold);
    auto loaded =
        check(api, api.create_session(*env, spec.path.c_str(), options.get(), session.session_.out()));
    if (loaded) {
        // The names are read through the finished session, so this waits for its creation. Both
        // steps share `loaded`, so either failure gets the model's path added to its error.
        loaded = describe(api, session.session_.get(), session.input_, session.outputs_, session.memory_);
    }
    if (!loaded) {
        return core::fail(std::move(loaded.error()).context("loading model {}", core::path_text(spec.path)));
    }
    return session;
}

core::Result<Built> build(const Spec& spec, bool gpu) {
    if (gpu) {
        // A failed DirectML attempt is logged, not returned, and the build goes on to the
        // processor. With `gpu` set in the native build, which has no DirectML, the caller gets a
        // processor session with the flag true, just as if `gpu` had been false.
        auto session = build_with(spec, true);
        if (session) return Built{std::move(*session), false};
        logs::error("session.build.directml", session.error(), logs::Json{{"model", model_field(spec.path)}});
    }
    auto session = build_with(spec, false);
    // When both attempts fail, the caller sees the processor's error, and the DirectML one is in
    // the log.
    if (!session) return core::fail(std::move(session.error()));
    return Built{std::move(*session), true};
}

}  // namespace vision::session
