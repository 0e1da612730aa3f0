// The processor time the calling thread has used, kernel plus user, for the "scan_cpu" and
// "loop_cpu" figures.
#pragma once

namespace engine {

// Milliseconds; 0 when the system cannot tell.
double thread_cpu_ms();

}  // namespace engine
