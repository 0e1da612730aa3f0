// Opening ONNX Runtime, reading its API table by slot number, and the process-wide state: the
// loaded library and the one environment that every session is built on.
#include "vision/session/runtime.hpp"

#include <atomic>
#include <mutex>
#include <utility>

#include "core/strings.hpp"
#include "vision/session/platform.hpp"

namespace vision::session {

namespace {

// Casts table slot `slot` to the type of the member it fills.
template <typename Fn>
void take(Fn& member, const ort::AnyFn* table, std::size_t slot) {
    // `Fn` comes from the member being filled, so a wrong slot number still compiles and then
    // calls another function with the wrong arguments. Slots count pointers from 0: slot 3 is the
    // fourth entry.
    member = reinterpret_cast<Fn>(table[slot]);
}

// Copies the used slots into named members, so callers deal in names and types rather than slot
// numbers. The numbers must match those beside the members of `ort::Api`, and the table must reach
// at least slot 195.
ort::Api read_table(const ort::AnyFn* table) {
    ort::Api api{};
    take(api.get_error_code, table, 1);
    take(api.get_error_message, table, 2);
    take(api.create_env, table, 3);
    take(api.create_session, table, 7);
    take(api.run, table, 9);
    take(api.create_session_options, table, 10);
    take(api.set_session_execution_mode, table, 13);
    take(api.disable_mem_pattern, table, 17);
    take(api.set_session_graph_optimization_level, table, 23);
    take(api.set_intra_op_num_threads, table, 24);
    take(api.session_get_input_count, table, 30);
    take(api.session_get_output_count, table, 31);
    take(api.session_get_input_name, table, 36);
    take(api.session_get_output_name, table, 37);
    take(api.create_tensor_with_data_as_ort_value, table, 49);
    take(api.get_tensor_mutable_data, table, 51);
    take(api.get_tensor_element_type, table, 60);
    take(api.get_dimensions_count, table, 61);
    take(api.get_dimensions, table, 62);
    take(api.get_tensor_shape_element_count, table, 64);
    take(api.get_tensor_type_and_shape, table, 65);
    take(api.create_cpu_memory_info, table, 69);
    take(api.allocator_free, table, 76);
    take(api.get_allocator_with_default_options, table, 78);
    take(api.release_env, table, 92);
    take(api.release_status, table, 93);
    take(api.release_memory_info, table, 94);
    take(api.release_session, table, 95);
    take(api.release_value, table, 96);
    take(api.release_tensor_type_and_shape_info, table, 99);
    take(api.release_session_options, table, 100);
    take(api.add_free_dimension_override_by_name, table, 124);
    take(api.add_session_config_entry, table, 130);
    take(api.get_execution_provider_api, table, 195);
    return api;
}

void release_env(ort::Env* env);
using EnvHandle = core::Unique<ort::Env*, &release_env>;

// The process's library is never closed: sessions may be dropped as late as the process's
// own teardown, and the leak checker of the native build must still find the library's
// frames then. It is reached through this pointer, so it is not a leak either.
std::atomic<const Library*> process_library{nullptr};

// One mutex covers both loading the library and creating the environment, so neither happens twice
// when threads race.
struct Process {
    std::mutex mutex;
    EnvHandle env;  // released at exit, after every session of the program has gone
};

Process& process() {
    static Process state;
    return state;
}

// Follows the pointer without a null check, so it may be called only once `load_runtime` has
// succeeded. The releasers meet this because their handles are filled by calls through the loaded
// library's table.
const ort::Api& process_api() { return process_library.load(std::memory_order_acquire)->api(); }

void release_env(ort::Env* env) { process_api().release_env(env); }

}  // namespace

namespace detail {
// A handle's type names its releaser at compile time and carries no table, so these functions look
// the table up when they run. That still works late at exit because the process's library stays
// open.
void release_session(ort::Session* session) { process_api().release_session(session); }
void release_session_options(ort::SessionOptions* options) { process_api().release_session_options(options); }
void release_value(ort::Value* value) { process_api().release_value(value); }
void release_memory_info(ort::MemoryInfo* info) { process_api().release_memory_info(info); }
void release_shape_info(ort::TensorTypeAndShapeInfo* info) {
    process_api().release_tensor_type_and_shape_info(info);
}
}  // namespace detail

core::Result<Library> open_library(const std::filesystem::path& folder) {
    const std::filesystem::path file = folder / library_file();
    auto failed = [&](core::Error error) {
        return core::fail(
            std::move(error).context("couldn't load ONNX Runtime from {}", core::path_text(file)));
    };
    auto module = platform::open_module(file);
    if (!module) return failed(std::move(module.error()));

    Library library;
    // Ownership passes to `library` at once, so the failure returns below also close the module.
    library.module_.reset(*module);
    library.folder_ = folder;
    const auto get_base =
        reinterpret_cast<ort::GetApiBaseFn>(platform::find_symbol(library.module_.get(), "OrtGetApiBase"));
    if (get_base == nullptr) return failed(core::Error("the library has no OrtGetApiBase"));
    const ort::ApiBase* base = get_base();
    // A null base skips both lookups: the version becomes empty text, the table stays null, and
    // the call ends in the same error as a refused API version.
    const char* version = base != nullptr ? base->get_version_string() : nullptr;
    library.version_ = version != nullptr ? version : "";
    const ort::AnyFn* table = base != nullptr ? base->get_api(ort::api_version) : nullptr;
    if (table == nullptr) {
        return failed(core::Error(fmt::format("ONNX Runtime {} does not offer API version {}",
                                              library.version_, ort::api_version)));
    }
    library.api_ = read_table(table);
    return library;
}

core::Status load_runtime(const std::filesystem::path& folder) {
    // The lock is taken before the check, so a second thread waits for the first load to finish
    // and then finds the library there instead of opening another.
    std::lock_guard lock(process().mutex);
    if (process_library.load(std::memory_order_acquire) != nullptr) return {};
    auto library = open_library(folder);
    if (!library) return core::fail(std::move(library.error()));
    // The pointer is published last and only on success, so a failed load leaves it null for the
    // next try. The release store pairs with the acquire loads: a thread that sees the pointer
    // also sees the filled table.
    process_library.store(new Library(std::move(*library)), std::memory_order_release);
    return {};
}

bool runtime_loaded() { return process_library.load(std::memory_order_acquire) != nullptr; }

core::Result<const Library*> loaded_library() {
    const Library* library = process_library.load(std::memory_order_acquire);
    if (library == nullptr) return core::fail("ONNX Runtime is not loaded");
    return library;
}

core::Result<const ort::Api*> loaded_api() {
    auto library = loaded_library();
    if (!library) return core::fail(std::move(library.error()));
    return &(*library)->api();
}

core::Result<ort::Env*> environment() {
    auto api = loaded_api();
    if (!api) return core::fail(std::move(api.error()));
    Process& state = process();
    std::lock_guard lock(state.mutex);
    if (!state.env) {
        // Created in a local handle first, so a failure leaves the shared one empty and the next
        // call tries again.
        EnvHandle env;
        if (auto ok = check(**api, (*api)->create_env(ort::logging_error, "default", env.out())); !ok) {
            return core::fail(std::move(ok.error()));
        }
        state.env = std::move(env);
    }
    return state.env.get();
}

core::Status check(const ort::Api& api, ort::Status* status) {
    if (status == nullptr) return {};
    // The text belongs to the status, so the error is built before the status is released. A null
    // or empty text is replaced by a fixed message.
    const char* message = api.get_error_message(status);
    const int code = api.get_error_code(status);
    core::Error error(message != nullptr && *message != 0 ? message : "ONNX Runtime failed",
                      code == ort::error_no_such_file ? core::ErrorKind::not_found : core::ErrorKind::other);
    api.release_status(status);
    return core::fail(std::move(error));
}

}  // namespace vision::session
