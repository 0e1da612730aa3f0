// Timing totals of a display's eleven named stages: what the frame loop and its detector
// measure, collected per statistics period and written into the daily statistics line.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace engine {

enum class Stage : std::uint8_t {
    capture_copy,   // frame loop: the capture of a new changed frame
    pyramid,        // frame loop: the gray pyramid of a changed frame
    track,          // frame loop: moving the tracks to a changed frame
    render,         // frame loop: regions, shapes and the overlay's repaint
    submit_copy,    // frame loop: copying the quarter-size frame and the pyramid for a job
    scan,           // detector: from taking a job to its result
    model_wait,     // detector: waiting for the models lock
    nudenet_prep,   // detector: the body-part model's input
    nudenet_infer,  // detector: the body-part model's inference
    scan_cpu,       // detector: its processor time for the scan
    loop_cpu,       // frame loop: its processor time over a statistics period
};

inline constexpr std::size_t stage_count = 11;
inline constexpr std::array<std::string_view, stage_count> stage_names{
    "capture_copy", "pyramid",      "track",         "render",   "submit_copy", "scan",
    "model_wait",   "nudenet_prep", "nudenet_infer", "scan_cpu", "loop_cpu",
};

struct Profile {
    std::array<double, stage_count> totals{};  // milliseconds
    std::array<std::uint32_t, stage_count> counts{};

    // One sample of a stage.
    void add(Stage stage, double ms) {
        totals[index(stage)] += ms;
        counts[index(stage)] += 1;
    }
    // Adds the other's totals and counts stage by stage.
    void absorb(const Profile& other) {
        for (std::size_t i = 0; i < stage_count; ++i) {
            totals[i] += other.totals[i];
            counts[i] += other.counts[i];
        }
    }
    double total(Stage stage) const { return totals[index(stage)]; }
    std::uint32_t count(Stage stage) const { return counts[index(stage)]; }
    // The stage's total over its count, 0 without samples.
    double mean(Stage stage) const { return count(stage) == 0 ? 0.0 : total(stage) / count(stage); }

    static constexpr std::size_t index(Stage stage) { return static_cast<std::size_t>(stage); }
    friend bool operator==(const Profile&, const Profile&) = default;
};

}  // namespace engine
