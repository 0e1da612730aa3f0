// The worker's services in the running program.
#include <thread>

#include "deployment/values.hpp"
#include "log/log.hpp"
#include "update/offer/site.hpp"
#include "update/worker.hpp"
#include "updater/folder.hpp"
#include "updater/notes.hpp"

namespace update {

Services program_services(DownloadBody download) {
    Services s;
    s.post = [](std::string_view address, std::string_view body) { return net::post_json(address, body); };
    s.verify = answer_verifier(deployment::answer_key);
    s.check_address = check_address();
    s.download = std::move(download);
    s.channel = [] { return channel(); };
    s.notes_dir = updater::notes_dir();
    s.updates_dir = updater::updates_dir();
    s.event = [](std::string_view key, Json fields) { logs::event(key, std::move(fields)); };
    s.start_thread = [](std::function<void()> body) { return std::thread(std::move(body)); };
    return s;
}

}  // namespace update
