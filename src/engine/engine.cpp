// The engine handle: manual reloads and the stop.
#include "engine/engine.hpp"

#include <utility>

namespace engine {

Engine::Engine(std::shared_ptr<Shared> shared) : shared(std::move(shared)) {}

Engine::~Engine() { stop(); }

void Engine::reload_models() { reload_with(swap_models); }

void Engine::reload_with(Load load) {
    if (!shared->booted.load()) return;
    threads.spawn([shared = shared, load = std::move(load)] { match_models(*shared, load); });
}

void Engine::stop() {
    if (auto quitting = std::exchange(before_stop, nullptr)) quitting();
    shared->stop.exchange(true);
    // The boot thread is joined first: it is the one that adds the layout watcher to the
    // shared list, so that list is complete once it has ended.
    threads.join_all();
    shared->threads.join_all();
    // Detectors start automatic reloads; the last of them ended with the watcher's generation.
    shared->reloads.join_all();
}

}  // namespace engine
