// The filter loop's screen on Windows: the Direct3D 11 renderer, filter windows drawn with it,
// and this thread's message queue.
#include <optional>

#include "filters/d3d_win.hpp"

namespace filters {
namespace {

class D3dScreen : public Screen {
  public:
    bool has_renderer() const override { return renderer_.has_value(); }

    core::Status make_renderer() override {
        auto made = Renderer::create();
        if (!made) return core::fail(std::move(made.error()));
        renderer_ = std::move(*made);
        return {};
    }

    void release_renderer() override { renderer_.reset(); }

    core::Result<std::unique_ptr<Window>> open(const capture::MonitorInfo& monitor) override {
        auto window = FilterWindow::create(monitor, *renderer_);
        if (!window) return core::fail(std::move(window.error()));
        return std::unique_ptr<Window>(std::move(*window));
    }

    // Every window the loop draws is one this screen opened.
    core::Status draw(Window& window, const Params& params) override {
        return static_cast<FilterWindow&>(window).draw(*renderer_, params);
    }

    void pump() override {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }

  private:
    std::optional<Renderer> renderer_;
};

}  // namespace

std::unique_ptr<Screen> system_screen() { return std::make_unique<D3dScreen>(); }

}  // namespace filters
