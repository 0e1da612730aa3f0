// Detection of AVX2 and the process-wide choice of the kernels' path.
#include "core/simd.hpp"

#include <atomic>
#include <string>

#include "core/env.hpp"

namespace core::simd {

namespace {

std::atomic<Path>& chosen() {
    static std::atomic<Path> p{[] {
        const std::optional<std::string> setting = get_env(path_variable);
        return decide(avx2_supported(), setting ? std::optional<std::string_view>(*setting) : std::nullopt);
    }()};
    return p;
}

}  // namespace

bool avx2_supported() {
#if PIXELSHROUD_HAS_AVX2
    // The compiler's processor check also asks the system whether it saves the 256-bit
    // registers, without which AVX2 instructions fault.
    static const bool supported = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return supported;
#else
    return false;
#endif
}

Path decide(bool supported, std::optional<std::string_view> setting) {
    if (!supported || setting == "sse2") return Path::sse2;
    return Path::avx2;
}

Path path() { return chosen().load(std::memory_order_relaxed); }

Path force(Path wanted) {
    if (wanted == Path::avx2 && !avx2_supported()) wanted = Path::sse2;
    return chosen().exchange(wanted, std::memory_order_relaxed);
}

std::string_view name(Path p) { return p == Path::avx2 ? "avx2" : "sse2"; }

}  // namespace core::simd
