// What each kit control says about itself for assistive technology: per pass, its role, label
// and state. The kit only records; whoever serves the accessibility tree installs a recorder
// for the passes it wants, and without one the calls cost nothing.
#pragma once

#include <imgui.h>

#include <optional>
#include <string>
#include <string_view>

namespace ui::kit::access {

enum class Role : unsigned char {
    button,
    link,
    checkbox,
    radio_button,
    slider,
    color_button,
    label,
};

// One control as recorded in one pass.
struct Node {
    ImGuiID id = 0;
    Role role = Role::label;
    ImVec2 min{};  // the control's rectangle in the window's logical points
    ImVec2 max{};
    std::string label;
    bool enabled = true;
    std::optional<bool> checked;    // checkboxes: the value at the start of the pass
    std::optional<bool> selected;   // radio buttons
    std::optional<double> value;    // sliders
    bool clicked = false;           // events of this pass
    bool focused = false;
    bool value_changed = false;
};

// Receives the nodes of the passes while installed.
class Recorder {
public:
    virtual ~Recorder() = default;
    virtual void add(Node node) = 0;
};

// Installs a recorder for the current thread while the scope lives (the kit runs on the main
// thread only); scopes nest, the innermost receives.
class Scope {
public:
    explicit Scope(Recorder& recorder);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    Recorder* previous_;
};

// True when a recorder is installed, so callers can skip building labels.
bool recording();

// Hands the node to the installed recorder, if any.
void describe(Node node);

}  // namespace ui::kit::access
