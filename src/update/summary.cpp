// The daily summary event and the retirement of the failure note it reported.
#include <utility>

#include "paths/files.hpp"
#include "update/offer/version.hpp"
#include "update/worker.hpp"
#include "updater/notes.hpp"

namespace update {

Json provider_field(bool loaded, bool nudenet_cpu, bool landmarks_cpu) {
    // The two flags mean nothing without loaded models. With them, a single session on the
    // processor is enough to report the CPU provider.
    if (!loaded) return nullptr;
    return std::string(nudenet_cpu || landmarks_cpu ? engine::cpu_provider : engine::gpu_provider);
}

void Worker::summarize() {
    const std::filesystem::path note = services.notes_dir / updater::failure_file;
    const std::optional<updater::Failure> failure = updater::read_failure(note);

    Json fields = Json::object();
    fields["version"] = std::string(running_version);
    // Missing values are written as null, so the event has the same keys every day.
    fields["update"] = last_update ? *last_update : Json(nullptr);
    {
        const std::optional<Json> record = last_download->get();
        fields["download"] = record ? *record : Json(nullptr);
    }
    // The library turns a braced list of pairs that each begin with a string into an object, not
    // an array.
    fields["install"] = failure ? Json{{"outcome", "not_finished"}, {"version", failure->version}, {"why", failure->why}}
                                : Json(nullptr);
    {
        // One lock covers the test and both flags, so they describe the same models, and the block
        // releases it before the event is written.
        auto models = shared->models.lock();
        fields["provider"] = *models ? provider_field(true, (*models)->nudenet.cpu, (*models)->landmarks.cpu)
                                     : provider_field(false, false, false);
    }
    fields["cpu"] = shared->cpu_fallback.load();
    fields["pinned"] = pinned ? Json(*pinned) : Json(nullptr);
    // Written before the note is removed: if this throws, the note stays for a later summary.
    services.event("app.summary", std::move(fields));

    // A note rewritten while the summary was written is the next summary's to report.
    if (failure && updater::read_failure(note) == failure) (void)paths::remove_file(note);
}

}  // namespace update
