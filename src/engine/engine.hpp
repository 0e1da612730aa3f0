// The main thread's handle on the engine: the shared state and the threads the engine starts
// itself (the boot and sound threads, then one per manual model reload), and the ordered stop
// that joins every engine thread.
#pragma once

#include <functional>
#include <memory>

#include "engine/models.hpp"
#include "engine/shared.hpp"
#include "engine/threads.hpp"

namespace engine {

class Engine {
  public:
    explicit Engine(std::shared_ptr<Shared> shared);
    // Stops the engine when nobody has yet.
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    static std::shared_ptr<Engine> create(std::shared_ptr<Shared> shared) {
        return std::make_shared<Engine>(std::move(shared));
    }
    // Starts the boot and sound threads and returns at once (defined in the boot module).
    static std::shared_ptr<Engine> start(std::shared_ptr<Shared> shared);

    // Starts a manual model reload (`match_models` with `swap_models`) on a thread of its own,
    // unless the boot has not succeeded yet or the engine is stopping.
    void reload_models();
    // The same with another load function.
    void reload_with(Load load);

    // Runs `before_stop` (the first call only), sets the stop flag, then joins, in this order:
    // the engine's own threads, the threads engine threads started (the layout watcher, which
    // stops and joins its generation), and the automatic model reloads. Afterwards no list
    // starts a thread any more, so a second call finds nothing to join.
    void stop();

    // What the program does once it is quitting and its settings are saved, before the slow
    // joins: the start-up code gives up being the running instance here, so a start during
    // the rest of the shutdown opens a window of its own. Set on the main thread before the
    // settings window exists; run on the thread that stops the engine.
    std::function<void()> before_stop;

    const std::shared_ptr<Shared> shared;
    // In start order: the boot thread, the sound thread, then the manual reloads.
    ThreadList threads;
};

}  // namespace engine
