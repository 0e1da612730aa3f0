// The only traffic between a display's frame loop and its detector thread: a scan job with
// the reduced frame copies, and the result that hands the same buffers back for reuse.
#pragma once

#include <cstdint>
#include <vector>

#include "core/channel.hpp"
#include "core/error.hpp"
#include "engine/profile.hpp"
#include "vision/faces/faces.hpp"
#include "vision/parts/parts.hpp"

namespace engine {

struct ScanJob {
    std::vector<std::uint8_t> half;     // the half-size copy, BGRA, rows packed (moved in)
    std::vector<std::uint8_t> quarter;  // the quarter-size copy, same format
    vision::parts::Request request;
    std::vector<vision::faces::Prior> priors;  // from the display's face tracks
    std::vector<vision::parts::Box> held;      // boxes of held tracks to re-check
    // The full captured size after turning the frame upright; the copies are its halves and
    // quarters (integer division).
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::uint64_t frame = 0;  // the frame loop's number of the captured frame
};

struct ScanResult {
    core::Result<vision::parts::Scanned> result;  // the scan, or the error that stopped it
    std::uint64_t frame = 0;                      // the job's frame number
    // One sample each of scan, model_wait, nudenet_prep, nudenet_infer and scan_cpu, also
    // when the scan failed.
    Profile profile;
    std::uint64_t squares = 0;  // body-part model runs of the scan
    double face_ms = 0;         // time spent reading faces
    std::vector<std::uint8_t> half;     // the job's buffers, handed back
    std::vector<std::uint8_t> quarter;
};

// Frame loop to detector: holds at most one job.
using JobSender = core::Sender<ScanJob>;
using JobReceiver = core::Receiver<ScanJob>;
// Detector to frame loop: without bound.
using ResultSender = core::Sender<ScanResult>;
using ResultReceiver = core::Receiver<ScanResult>;

inline auto job_channel() { return core::channel_one<ScanJob>(); }
inline auto result_channel() { return core::channel<ScanResult>(); }

}  // namespace engine
