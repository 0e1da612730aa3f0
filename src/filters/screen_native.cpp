// Away from Windows there is nothing to draw the screen filters with: the renderer can never
// be made, so the loop reports that once and waits.
#include "filters/screen.hpp"

namespace filters {
namespace {

class NoScreen : public Screen {
  public:
    bool has_renderer() const override { return false; }
    core::Status make_renderer() override {
        return core::fail("the screen filters need Direct3D 11", core::ErrorKind::unsupported);
    }
    void release_renderer() override {}
    core::Result<std::unique_ptr<Window>> open(const capture::MonitorInfo&) override {
        return core::fail("the screen filters need Direct3D 11", core::ErrorKind::unsupported);
    }
    core::Status draw(Window&, const Params&) override {
        return core::fail("the screen filters need Direct3D 11", core::ErrorKind::unsupported);
    }
    void pump() override {}
};

}  // namespace

std::unique_ptr<Screen> system_screen() { return std::make_unique<NoScreen>(); }

}  // namespace filters
