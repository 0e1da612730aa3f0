// The accessibility record: on each pass the kit's controls say what they are (role, label,
// state); at the end of the pass the record is published whole, so the window's UI Automation
// provider can read the last complete pass from any thread while the next one is built.
#pragma once

#include <cstdint>
#include <functional>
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
    edit,    // a text entry
    notice,  // a text shown for a while to tell of something that happened; announced as it appears
};

// The role's name as the record shows it in messages ("radio button").
const char* role_name(Role role);

// A slider's bounds and the step of one arrow press.
struct Range {
    double minimum = 0;
    double maximum = 0;
    double step = 0;        // of one arrow press
    double large_step = 0;  // of one PageUp or PageDown press; none when 0
    bool operator==(const Range&) const = default;
};

struct State {
    std::optional<bool> checked;   // checkboxes and switches
    std::optional<bool> selected;  // radio buttons, chips, segments
    bool enabled = true;
    std::optional<double> value;   // sliders; a value that is not finite is not kept
    // A slider's range; one with a bound or step that is not finite, or with the minimum
    // above the maximum, is not kept.
    std::optional<Range> range;
    std::optional<std::string> text;  // text entries
    // The value as the control shows it in words ("30%", a colour), where that says more than
    // the number; read-only.
    std::optional<std::string> value_text = std::nullopt;
    std::string help = {};  // the description shown with the control

    static State plain(bool enabled = true) { return {{}, {}, enabled, {}, {}, {}}; }
    static State check(bool checked, bool enabled = true) { return {checked, {}, enabled, {}, {}, {}}; }
    static State choice(bool selected, bool enabled = true) { return {{}, selected, enabled, {}, {}, {}}; }
    static State slider(double value, Range range, bool enabled = true) {
        return {{}, {}, enabled, value, range, {}};
    }
    static State entry(std::string text, bool enabled = true) { return {{}, {}, enabled, {}, {}, std::move(text)}; }
};

// What happened to a control in its pass, for readers that follow events.
struct Events {
    bool clicked = false;
    bool focused = false;        // it holds the toolkit's keyboard focus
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

// What a reader asked of a control: a slider's new value or an entry's new text (`set`), the
// control's activation as a click or the keyboard's would make it, or the keyboard focus.
struct Request {
    enum class Act : std::uint8_t { set, activate, focus };
    std::uint32_t id = 0;
    std::optional<double> value;
    std::optional<std::string> text;
    Act act = Act::set;

    static Request activate(std::uint32_t id) { return {id, std::nullopt, std::nullopt, Act::activate}; }
    static Request focus(std::uint32_t id) { return {id, std::nullopt, std::nullopt, Act::focus}; }
};

// What changed for a reader from one published pass to the next, as UI Automation raises it:
// the focus moved to `id`, or its toggle state, slider value or entry text changed, or a notice
// appeared (or says something new; `after_text` holds what).
struct Change {
    enum class Kind : std::uint8_t { focus, toggle, value, text, notice };
    Kind kind = Kind::focus;
    std::uint32_t id = 0;
    double before = 0, after = 0;         // toggle (0 off, 1 on) and value
    std::string before_text, after_text;  // text
};

// The changes from `before` to `after`, in the order of `after`'s controls, the focus first.
// Only controls in both passes change; a focus that lands on a control is a change even when
// the control is new.
std::vector<Change> changes(const Tree& before, const Tree& after);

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
    // nothing. A pass with notes made inside a modal layer publishes those alone (and notices).
    void end_pass();
    // The notes between these belong to a modal layer (a dialog); the calls nest.
    void begin_modal();
    void end_modal();

    // Sets the label of the control `id` noted earlier in the pass being built (a row's title
    // given to the slider inside it), and its value text and help when given. Nothing happens
    // without such a note.
    void name(std::uint32_t id, std::string label, std::optional<std::string> value_text = std::nullopt,
              std::string help = {});

    // The last published pass, in the order its controls were noted. Safe from any thread.
    std::shared_ptr<const Tree> published() const;

    // A reader's request, from any thread (hence const: it leaves the passes alone). It is
    // offered to the control in the next pass to begin and dropped when that pass ends
    // without the control taking it; `on_request` is called so that such a pass comes. A newer
    // value, text or focus request for the same control replaces an older one; activations all
    // count, one taken a pass, the others kept in order for the passes after (each asked for
    // with `on_request`) while the control takes one in every pass.
    void request(Request request) const;
    // The function called after each request (the shell's repaint request). Set it before
    // any reader can reach the record.
    void on_request(std::function<void()> wake);
    // The request of the kind `act` for control `id` in the pass being built, taken once.
    std::optional<Request> take(std::uint32_t id, Request::Act act = Request::Act::set);

  private:
    bool building_ = false;
    Tree next_;
    std::vector<bool> next_modal_;  // by the index of next_: noted inside a modal layer
    int modal_depth_ = 0;
    std::vector<Request> offered_;  // the requests of the pass being built
    std::vector<std::uint32_t> activated_;  // the controls that took an activation in this pass
    std::function<void()> wake_;
    mutable std::mutex mutex_;
    std::shared_ptr<const Tree> published_ = std::make_shared<const Tree>();
    mutable std::vector<Request> inbox_;  // requests for the next pass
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

// Marks the notes made on this thread while it lives as a modal layer's, in the receiving
// record (see Record::end_pass).
class ModalScope {
  public:
    ModalScope();
    ~ModalScope();
    ModalScope(const ModalScope&) = delete;
    ModalScope& operator=(const ModalScope&) = delete;

  private:
    Record* record_;
};

// Describes a control to the receiving record, if any: `id` is its identity (stable from pass
// to pass), `rect` where it lies, `parent` the id of the control it belongs to or 0.
void note(std::uint32_t id, Role role, std::string label, State state, Area rect,
          std::uint32_t parent = 0, Events events = {});
// Names a control already noted in this pass, in the receiving record (see Record::name).
void name(std::uint32_t id, std::string label, std::optional<std::string> value_text = std::nullopt,
          std::string help = {});
// The receiving record's request for the control `id`, if a reader made one for this pass.
std::optional<Request> take_request(std::uint32_t id, Request::Act act = Request::Act::set);

}  // namespace gui::access
