// The per-pass accessibility record.
#include "gui/access.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

namespace gui::access {

namespace {
// Collects what the controls report during a pass and hands the finished list to readers as a tree
// that no longer changes. `Recording` points this thread-local at a record, and the free functions
// forward to it or do nothing while it is null. A pass runs from `begin_pass` through `note`,
// `name` and `take` to `end_pass`. Requests travel the other way: `request` fills the inbox,
// `begin_pass` offers its contents, and `take` hands them to the controls. The mutex guards the
// inbox, the published tree and the wake function; the other members belong to the thread that
// builds the pass.
thread_local Record* receiving = nullptr;
}

const char* role_name(Role role) {
    switch (role) {
    case Role::button: return "button";
    case Role::link: return "link";
    case Role::checkbox: return "checkbox";
    case Role::radio_button: return "radio button";
    case Role::slider: return "slider";
    case Role::colour_button: return "colour button";
    case Role::text: return "text";
    case Role::edit: return "edit";
    case Role::notice: return "notice";
    }
    // Reached just by a value outside the enumeration, as the switch names every role.
    return "text";
}

void Record::begin_pass() {
    building_ = true;
    next_.clear();
    next_modal_.clear();
    modal_depth_ = 0;
    std::lock_guard lock(mutex_);
    // The whole inbox is taken in one step, so a request arriving later waits for the next pass.
    offered_ = std::exchange(inbox_, {});
}

void Record::note(std::uint32_t id, std::uint32_t parent, Role role, std::string label, State state,
                  Area rect, Events events) {
    if (!building_) return;
    if (state.value && !std::isfinite(*state.value)) state.value.reset();
    if (const auto& r = state.range; r && !(std::isfinite(r->minimum) && std::isfinite(r->maximum) &&
                                            std::isfinite(r->step) && std::isfinite(r->large_step) &&
                                            r->minimum <= r->maximum))
        state.range.reset();
    const auto named = [&](std::uint32_t wanted) {
        return std::any_of(next_.begin(), next_.end(), [&](const Node& n) { return n.id == wanted; });
    };
    if (parent == id || (parent != 0 && !named(parent))) parent = 0;
    Node node{id, parent, role, std::move(label), std::move(state), rect, events};
    if (id != 0) {
        auto same = std::find_if(next_.begin(), next_.end(), [&](const Node& n) { return n.id == id; });
        // The control keeps the place of its first note, while its modal flag follows the latest.
        // Nodes with id 0 are not matched and each stay an entry of their own.
        if (same != next_.end()) {
            *same = std::move(node);
            next_modal_[std::size_t(same - next_.begin())] = modal_depth_ > 0;
            return;
        }
    }
    // The two lists must grow together, because `end_pass` pairs them by index.
    next_.push_back(std::move(node));
    next_modal_.push_back(modal_depth_ > 0);
}

void Record::begin_modal() {
    if (building_) ++modal_depth_;
}

void Record::end_modal() {
    // An end without a begin is ignored; a negative depth would make the next modal layer count as
    // none.
    if (building_ && modal_depth_ > 0) --modal_depth_;
}

void Record::name(std::uint32_t id, std::string label, std::optional<std::string> value_text, std::string help) {
    if (!building_ || id == 0) return;
    auto it = std::find_if(next_.begin(), next_.end(), [&](const Node& n) { return n.id == id; });
    if (it == next_.end()) return;
    it->label = std::move(label);
    // A missing value text or an empty help keeps what the note gave, whereas the label is
    // replaced even by an empty one.
    if (value_text) it->state.value_text = std::move(value_text);
    if (!help.empty()) it->state.help = std::move(help);
}

void Record::end_pass() {
    if (!building_) return;
    building_ = false;
    // A control takes one activation a pass; the ones it has still to take go to the next pass,
    // ahead of any newer request. Those for a control that took none this pass are dropped.
    std::vector<Request> waiting;
    // If three activations are offered for a control and it takes one, two are kept here; if it
    // takes none, all three are dropped.
    for (Request& r : offered_)
        if (r.act == Request::Act::activate && std::find(activated_.begin(), activated_.end(), r.id) != activated_.end())
            waiting.push_back(std::move(r));
    offered_.clear();
    activated_.clear();
    // While a modal layer is open, nothing behind it takes input: readers are served the layer
    // alone, and the notices that announce themselves over everything.
    if (std::find(next_modal_.begin(), next_modal_.end(), true) != next_modal_.end()) {
        std::size_t i = 0;
        // `i` is captured by reference and steps once per node, which keeps the flags lined up
        // with the nodes as they are tested.
        std::erase_if(next_, [&](const Node& n) { return !next_modal_[i++] && n.role != Role::notice; });
    }
    next_modal_.clear();
    auto done = std::make_shared<const Tree>(std::move(next_));
    next_ = Tree{};
    std::function<void()> wake;
    {
        std::lock_guard lock(mutex_);
        // Readers that still hold the earlier tree keep it alive through their shared pointer.
        published_ = std::move(done);
        if (waiting.empty()) return;
        inbox_.insert(inbox_.begin(), std::make_move_iterator(waiting.begin()), std::make_move_iterator(waiting.end()));
        wake = wake_;
    }
    // Called after the lock is released: the mutex is not recursive, so a wake function that came
    // back to the record would deadlock.
    if (wake) wake();
}

std::shared_ptr<const Tree> Record::published() const {
    std::lock_guard lock(mutex_);
    return published_;
}

void Record::request(Request request) const {
    std::function<void()> wake;
    {
        // A newer `set` replaces an older one for the same control whether it carried a value or a
        // text, so five slider requests before a pass leave the last.
        std::lock_guard lock(mutex_);
        // A newer value or text, or a second focus, replaces the older; every activation counts.
        if (request.act != Request::Act::activate)
            std::erase_if(inbox_, [&](const Request& r) { return r.id == request.id && r.act == request.act; });
        inbox_.push_back(std::move(request));
        wake = wake_;
    }
    if (wake) wake();
}

void Record::on_request(std::function<void()> wake) {
    std::lock_guard lock(mutex_);
    wake_ = std::move(wake);
}

std::optional<Request> Record::take(std::uint32_t id, Request::Act act) {
    if (!building_) return std::nullopt;
    auto it = std::find_if(offered_.begin(), offered_.end(), [&](const Request& r) { return r.id == id && r.act == act; });
    if (it == offered_.end()) return std::nullopt;
    if (act == Request::Act::activate) {
        // A second activation is refused even when more are queued; `end_pass` uses this list to
        // carry the rest over.
        if (std::find(activated_.begin(), activated_.end(), id) != activated_.end()) return std::nullopt;
        activated_.push_back(id);
    }
    Request taken = std::move(*it);
    offered_.erase(it);
    return taken;
}

std::vector<Change> changes(const Tree& before, const Tree& after) {
    const auto find = [](const Tree& tree, std::uint32_t id) -> const Node* {
        // Id 0 identifies no control, so such nodes have no counterpart in the other pass.
        if (id == 0) return nullptr;
        auto it = std::find_if(tree.begin(), tree.end(), [&](const Node& n) { return n.id == id; });
        return it == tree.end() ? nullptr : &*it;
    };
    const auto focused = [](const Tree& tree) -> std::uint32_t {
        auto it = std::find_if(tree.begin(), tree.end(), [](const Node& n) { return n.id != 0 && n.events.focused; });
        return it == tree.end() ? 0 : it->id;
    };
    std::vector<Change> out;
    // A focus that leaves every control gives no change.
    if (const std::uint32_t now = focused(after); now != 0 && now != focused(before))
        out.push_back({Change::Kind::focus, now, 0, 0, {}, {}});
    for (const Node& n : after) {
        const Node* was = find(before, n.id);
        if (n.role == Role::notice && n.id != 0 && (was == nullptr || was->role != Role::notice || was->label != n.label))
            out.push_back({Change::Kind::notice, n.id, 0, 0, {}, n.label});
        if (was == nullptr) continue;
        const State &a = was->state, &b = n.state;
        // States are compared when both passes have them; one gained or lost is not reported.
        if (a.checked && b.checked && *a.checked != *b.checked)
            out.push_back({Change::Kind::toggle, n.id, *a.checked ? 1.0 : 0.0, *b.checked ? 1.0 : 0.0, {}, {}});
        if (a.value && b.value && *a.value != *b.value)
            out.push_back({Change::Kind::value, n.id, *a.value, *b.value, {}, {}});
        if (a.text && b.text && *a.text != *b.text) out.push_back({Change::Kind::text, n.id, 0, 0, *a.text, *b.text});
    }
    return out;
}

// The destructor puts the previous receiver back, so scopes must end in the reverse order of their
// creation, on the same thread.
Recording::Recording(Record& record) : previous_(std::exchange(receiving, &record)) {}
Recording::~Recording() { receiving = previous_; }

bool recording() { return receiving != nullptr; }

void note(std::uint32_t id, Role role, std::string label, State state, Area rect, std::uint32_t parent,
          Events events) {
    if (receiving != nullptr) receiving->note(id, parent, role, std::move(label), std::move(state), rect, events);
}

void name(std::uint32_t id, std::string label, std::optional<std::string> value_text, std::string help) {
    if (receiving != nullptr) receiving->name(id, std::move(label), std::move(value_text), std::move(help));
}

// The record is remembered so that the layer closes on the record it was opened on, even if the
// receiver has changed since.
ModalScope::ModalScope() : record_(receiving) {
    if (record_ != nullptr) record_->begin_modal();
}

ModalScope::~ModalScope() {
    if (record_ != nullptr) record_->end_modal();
}

std::optional<Request> take_request(std::uint32_t id, Request::Act act) {
    if (receiving == nullptr) return std::nullopt;
    return receiving->take(id, act);
}

}  // namespace gui::access
