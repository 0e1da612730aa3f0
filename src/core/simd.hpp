// The one place that decides which vector instructions the hot pixel kernels use: SSE2, which
// every x86-64 processor has and which the whole program is compiled for, or AVX2 where both the
// processor and the system support it. A kernel with an AVX2 version marks it PIXELSHROUD_AVX2
// and asks use_avx2() on each call; nothing else in the program is compiled for AVX.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// Whether this compiler builds the AVX2 kernels: GCC and Clang on x86-64, which compile single
// functions for AVX2 inside a baseline build. Elsewhere every kernel runs its SSE2 (or plain) form.
#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
#define PIXELSHROUD_HAS_AVX2 1
// Compiles one function (with what is inlined into it) for AVX2; name such functions *_avx2,
// which scripts/check_isa.py holds the libraries to.
#define PIXELSHROUD_AVX2 [[gnu::target("avx2")]]
// A kernel's body written once and inlined into its SSE2 and its AVX2 entry, so that each copy
// is compiled (and its loops vectorised) for that entry's instructions.
#define PIXELSHROUD_KERNEL_BODY [[gnu::always_inline]] inline
#else
#define PIXELSHROUD_HAS_AVX2 0
#define PIXELSHROUD_AVX2
#define PIXELSHROUD_KERNEL_BODY inline
#endif

namespace core::simd {

enum class Path : std::uint8_t { sse2, avx2 };

// The variable that keeps the kernels on SSE2 when set to "sse2" (for measuring and testing
// the path a processor without AVX2 takes).
inline constexpr std::string_view path_variable = "PIXELSHROUD_SIMD";

// True when the processor has AVX2 and the system saves its registers, and the AVX2 kernels
// are built in.
bool avx2_supported();

// The path for a processor that does (or does not) support AVX2 and a value of the variable
// above: AVX2 where supported unless the value is "sse2". Any other value is ignored.
Path decide(bool supported, std::optional<std::string_view> setting);

// The path the kernels take: decided on first use from the processor and the variable, then
// changed only by force().
Path path();
inline bool use_avx2() { return path() == Path::avx2; }

// Makes the kernels take `wanted` from now on (tests run both paths on the same input) and
// returns the path taken before; AVX2 on a processor without it leaves the path at SSE2.
Path force(Path wanted);

// Takes one path for the life of the guard, then the path before it.
class ForcedPath {
  public:
    explicit ForcedPath(Path wanted) : before_(force(wanted)) {}
    ~ForcedPath() { force(before_); }
    ForcedPath(const ForcedPath&) = delete;
    ForcedPath& operator=(const ForcedPath&) = delete;

  private:
    Path before_;
};

// "sse2" or "avx2".
std::string_view name(Path p);

}  // namespace core::simd
