// The worker's services in the running program, and the start of the update threads.
#include <thread>

#include "authenticode/signer.hpp"
#include "deployment/values.hpp"
#include "log/log.hpp"
#include "update/download/transport_win.hpp"
#include "update/offer/site.hpp"
#include "update/start.hpp"
#include "update/worker.hpp"
#include "updater/folder.hpp"
#include "updater/notes.hpp"
#include "updater/verify/verify.hpp"

namespace update {

Services program_services() { return program_services(authenticode::Calls{}); }

Services program_services(const authenticode::Calls& calls) {
    Services s;
    s.post = [](std::string_view address, std::string_view body) { return net::post_json(address, body); };
    s.nonce = system_nonce;
    s.verify = answer_verifier(deployment::answer_key);
    s.check_address = check_address();
    // Wrapped in a function, so the channel is looked up at each call rather than fixed when the
    // services are built.
    s.channel = [] { return channel(); };
    s.notes_dir = updater::notes_dir();
    s.updates_dir = updater::updates_dir();
    // The download writes where the worker prunes.
    s.download = [calls, folder = s.updates_dir](DownloadTask task) {
        // The outer lambda owns copies of the calls and the folder, because the parameter may be a
        // temporary that is gone when a download starts. The inner one may refer to that copy,
        // since the parts live only until the download returns.
        const DownloadParts parts{windows_transport(), folder,
                                  [&calls](const updater::Ready& ready) { return updater::verify(ready, calls); }};
        return download(task, parts);
    };
    s.event = [](std::string_view key, Json fields) { logs::event(key, std::move(fields)); };
    // The caller must join or detach the thread it gets, as destroying a joinable std::thread ends
    // the program.
    s.start_thread = [](std::function<void()> body) { return std::thread(std::move(body)); };
    return s;
}

void start_update_threads(const std::shared_ptr<engine::Shared>& shared, std::optional<std::string_view> update_stopped) {
    // Passing the services selects the three-argument overload, which does the actual start.
    start_update_threads(shared, update_stopped, program_services());
}

}  // namespace update
