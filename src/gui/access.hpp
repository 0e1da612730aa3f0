// The accessibility record: on each pass the kit's controls say what they are (role, label,
// state); at the end of the pass the record is published whole, so the window's UI Automation
// provider can read the last complete pass from any thread while the next one is built.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "gui/hit.hpp"

namespace gui::access {

enum class Role : std::uint8_t {
    button,
    link,
    checkbox,
    radio_button,
    slider,
    colour_button,
    text,
};

// The role's name as the record shows it in messages ("radio button").
const char* role_name(Role role);

struct State {
    std::optional<bool> checked;   // checkboxes and switches
    std::optional<bool> selected;  // radio buttons, chips, segments
    bool enabled = true;
    std::optional<double> value;   // sliders; a value that is not finite is not kept

    static State plain(bool enabled = true) { return {{}, {}, enabled, {}}; }
    static State check(bool checked, bool enabled = true) { return {checked, {}, enabled, {}}; }
    static State choice(bool selected, bool enabled = true) { return {{}, selected, enabled, {}}; }
    static State slider(double value, bool enabled = true) { return {{}, {}, enabled, value}; }
};

// What happened to a control in its pass, for readers that follow events.
struct Events {
    bool clicked = false;
    bool focused = false;        // it holds keyboard focus
    bool value_changed = false;
};

// One control of a pass. `id` is the toolkit's identity of the control (stable from pass to
// pass, so a reader can follow it); `parent` is the identity of the control it belongs to, or
// 0 for the window itself.
struct Node {
    std::uint32_t id = 0;
    std::uint32_t parent = 0;
    Role role = Role::text;
    std::string label;
    State state;
    Area rect;  // where the control lies, in the toolkit's coordinates (points of the client area)
    Events events;
};

using Tree = std::vector<Node>;

class Record {
  public:
    // Starts building a pass; what the previous pass published stays readable until `end_pass`.
    void begin_pass();
    // One control of the pass being built. A second note with the same non-zero id in one
    // pass replaces the first, so a control is described once. A parent that is the node
    // itself or that no earlier note of the pass named becomes the window (0).
    void note(std::uint32_t id, std::uint32_t parent, Role role, std::string label, State state,
              Area rect = {}, Events events = {});
    // Publishes the pass built since `begin_pass`. A pass that was never begun publishes
    // nothing.
    void end_pass();

    // The last published pass, in the order its controls were noted. Safe from any thread.
    std::shared_ptr<const Tree> published() const;

  private:
    bool building_ = false;
    Tree next_;
    mutable std::mutex mutex_;
    std::shared_ptr<const Tree> published_ = std::make_shared<const Tree>();
};

// Sends the notes made on this thread to `record` while the scope lives: a shell's pass
// installs its own record, so what the widgets say during the pass lands in the window's
// record. Scopes nest; the innermost receives.
class Recording {
  public:
    explicit Recording(Record& record);
    ~Recording();
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;

  private:
    Record* previous_;
};

// True while a record receives this thread's notes, so a caller can skip building labels.
bool recording();

// Describes a control to the receiving record, if any: `id` is its identity (stable from pass
// to pass), `rect` where it lies, `parent` the id of the control it belongs to or 0.
void note(std::uint32_t id, Role role, std::string label, State state, Area rect,
          std::uint32_t parent = 0, Events events = {});

}  // namespace gui::access
