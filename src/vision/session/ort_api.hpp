// Our own declarations of the small part of ONNX Runtime's C API that the program calls:
// opaque object types, the function types of the table slots we use, and enumeration values.
// The library is loaded at run time, so nothing here is linked; `Api` is filled from the
// library's table by slot number (runtime.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

// ONNX Runtime uses __stdcall on Windows. Only 32-bit x86 has a distinct __stdcall; on x64
// the compiler ignores it, so it is spelled out only where it matters.
#if defined(_WIN32) && (defined(_M_IX86) || defined(__i386__))
#define PIXELSHROUD_ORT_CALL __stdcall
#else
#define PIXELSHROUD_ORT_CALL
#endif

namespace vision::session::ort {

// Opaque objects, only ever handled through pointers.
struct Status;
struct Env;
struct SessionOptions;
struct Session;
struct RunOptions;
struct Value;
struct MemoryInfo;
struct TensorTypeAndShapeInfo;
struct Allocator;

// Model paths are UTF-16 on Windows and bytes elsewhere; names and keys are always UTF-8.
#ifdef _WIN32
using PathChar = wchar_t;
#else
using PathChar = char;
#endif

// The API version asked for: 1.30 answers 1 to 30 with the same table.
inline constexpr std::uint32_t api_version = 30;

inline constexpr int element_float = 1;         // ONNXTensorElementDataType FLOAT
inline constexpr int logging_error = 3;         // OrtLoggingLevel ERROR
inline constexpr int error_no_such_file = 3;    // OrtErrorCode NO_SUCHFILE
inline constexpr int execution_sequential = 0;  // ExecutionMode SEQUENTIAL
inline constexpr int allocator_device = 0;      // OrtAllocatorType
inline constexpr int mem_type_default = 0;      // OrtMemType

// A generic function pointer: the table's slots are read as these and cast to their types.
using AnyFn = void (*)();

using GetApiFn = const AnyFn*(PIXELSHROUD_ORT_CALL*)(std::uint32_t version);
using GetVersionStringFn = const char*(PIXELSHROUD_ORT_CALL*)();
// OrtApiBase: [0] GetApi, [1] GetVersionString.
struct ApiBase {
    GetApiFn get_api;
    GetVersionStringFn get_version_string;
};
using GetApiBaseFn = const ApiBase*(PIXELSHROUD_ORT_CALL*)();

// The slots used, in table order, each with its number.
struct Api {
    // slot 1
    int(PIXELSHROUD_ORT_CALL* get_error_code)(const Status*);
    // slot 2
    const char*(PIXELSHROUD_ORT_CALL* get_error_message)(const Status*);
    // slot 3
    Status*(PIXELSHROUD_ORT_CALL* create_env)(int level, const char* logid, Env** out);
    // slot 7
    Status*(PIXELSHROUD_ORT_CALL* create_session)(const Env*, const PathChar* path, const SessionOptions*,
                                                  Session** out);
    // slot 9
    Status*(PIXELSHROUD_ORT_CALL* run)(Session*, const RunOptions*, const char* const* input_names,
                                       const Value* const* inputs, std::size_t input_count,
                                       const char* const* output_names, std::size_t output_count,
                                       Value** outputs);
    // slot 10
    Status*(PIXELSHROUD_ORT_CALL* create_session_options)(SessionOptions** out);
    // slot 13
    Status*(PIXELSHROUD_ORT_CALL* set_session_execution_mode)(SessionOptions*, int mode);
    // slot 17
    Status*(PIXELSHROUD_ORT_CALL* disable_mem_pattern)(SessionOptions*);
    // slot 23
    Status*(PIXELSHROUD_ORT_CALL* set_session_graph_optimization_level)(SessionOptions*, int level);
    // slot 24
    Status*(PIXELSHROUD_ORT_CALL* set_intra_op_num_threads)(SessionOptions*, int count);
    // slot 30
    Status*(PIXELSHROUD_ORT_CALL* session_get_input_count)(const Session*, std::size_t* out);
    // slot 31
    Status*(PIXELSHROUD_ORT_CALL* session_get_output_count)(const Session*, std::size_t* out);
    // slot 36
    Status*(PIXELSHROUD_ORT_CALL* session_get_input_name)(const Session*, std::size_t index, Allocator*,
                                                          char** out);
    // slot 37
    Status*(PIXELSHROUD_ORT_CALL* session_get_output_name)(const Session*, std::size_t index, Allocator*,
                                                           char** out);
    // slot 49
    Status*(PIXELSHROUD_ORT_CALL* create_tensor_with_data_as_ort_value)(const MemoryInfo*, void* data,
                                                                        std::size_t data_bytes,
                                                                        const std::int64_t* shape,
                                                                        std::size_t rank, int element_type,
                                                                        Value** out);
    // slot 51
    Status*(PIXELSHROUD_ORT_CALL* get_tensor_mutable_data)(Value*, void** out);
    // slot 60
    Status*(PIXELSHROUD_ORT_CALL* get_tensor_element_type)(const TensorTypeAndShapeInfo*, int* out);
    // slot 61
    Status*(PIXELSHROUD_ORT_CALL* get_dimensions_count)(const TensorTypeAndShapeInfo*, std::size_t* out);
    // slot 62
    Status*(PIXELSHROUD_ORT_CALL* get_dimensions)(const TensorTypeAndShapeInfo*, std::int64_t* dims,
                                                  std::size_t capacity);
    // slot 64
    Status*(PIXELSHROUD_ORT_CALL* get_tensor_shape_element_count)(const TensorTypeAndShapeInfo*,
                                                                  std::size_t* out);
    // slot 65
    Status*(PIXELSHROUD_ORT_CALL* get_tensor_type_and_shape)(const Value*, TensorTypeAndShapeInfo** out);
    // slot 69
    Status*(PIXELSHROUD_ORT_CALL* create_cpu_memory_info)(int allocator_type, int mem_type, MemoryInfo** out);
    // slot 76
    Status*(PIXELSHROUD_ORT_CALL* allocator_free)(Allocator*, void* p);
    // slot 78
    Status*(PIXELSHROUD_ORT_CALL* get_allocator_with_default_options)(Allocator** out);
    // slot 92
    void(PIXELSHROUD_ORT_CALL* release_env)(Env*);
    // slot 93
    void(PIXELSHROUD_ORT_CALL* release_status)(Status*);
    // slot 94
    void(PIXELSHROUD_ORT_CALL* release_memory_info)(MemoryInfo*);
    // slot 95
    void(PIXELSHROUD_ORT_CALL* release_session)(Session*);
    // slot 96
    void(PIXELSHROUD_ORT_CALL* release_value)(Value*);
    // slot 99
    void(PIXELSHROUD_ORT_CALL* release_tensor_type_and_shape_info)(TensorTypeAndShapeInfo*);
    // slot 100
    void(PIXELSHROUD_ORT_CALL* release_session_options)(SessionOptions*);
    // slot 124
    Status*(PIXELSHROUD_ORT_CALL* add_free_dimension_override_by_name)(SessionOptions*, const char* name,
                                                                       std::int64_t value);
    // slot 130
    Status*(PIXELSHROUD_ORT_CALL* add_session_config_entry)(SessionOptions*, const char* key,
                                                            const char* value);
    // slot 195
    Status*(PIXELSHROUD_ORT_CALL* get_execution_provider_api)(const char* provider, std::uint32_t version,
                                                              const void** out);
};

// The DirectML provider's own table (GetExecutionProviderApi "DML"); only slot 5 is used.
struct DmlDeviceOptions {
    int preference = 0;        // OrtDmlPerformancePreference: 0 default
    std::uint32_t filter = 1;  // OrtDmlDeviceFilter: bit 0 GPU
};
using AppendDml2Fn = Status*(PIXELSHROUD_ORT_CALL*)(SessionOptions*, const DmlDeviceOptions*);
inline constexpr std::size_t dml_append_dml2_slot = 5;

}  // namespace vision::session::ort
