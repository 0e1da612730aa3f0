// Direct3D 11 calls behind a duplicator's passes.
#include "capture/d3d_win.hpp"

#include <algorithm>
#include <utility>

#include "capture/codes.hpp"

namespace capture {
namespace {

// Holds one display's duplication and at most one of its frames, and copies that frame into
// textures the processor can map. A pass runs duplicate when needed, then acquire, open_frame, the
// copies and release_frame. open_frame records the frame's description, from which make_staging
// and make_reduction size their textures, so it has to come before them. Reduced images pass
// through a mip texture that outlives the frame, so read_level still works after release_frame.
static_assert(codes::access_denied == E_ACCESSDENIED);
static_assert(codes::session_disconnected == DXGI_ERROR_SESSION_DISCONNECTED);
static_assert(codes::mode_change == DXGI_ERROR_MODE_CHANGE_IN_PROGRESS);
static_assert(codes::wait_timeout == DXGI_ERROR_WAIT_TIMEOUT);
static_assert(codes::access_lost == DXGI_ERROR_ACCESS_LOST);
static_assert(codes::device_removed == DXGI_ERROR_DEVICE_REMOVED);
static_assert(codes::device_reset == DXGI_ERROR_DEVICE_RESET);
// quarter_turns in the portable code switches on these raw numbers, so a mismatch has to stop the
// build.
static_assert(DXGI_MODE_ROTATION_ROTATE90 == 2 && DXGI_MODE_ROTATION_ROTATE270 == 4);

// A texture of the frame's format and sampling with `mips` levels; the caller sets its use.
D3D11_TEXTURE2D_DESC frame_like(const D3D11_TEXTURE2D_DESC& frame, UINT width, UINT height, UINT mips) {
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = width;
    desc.Height = height;
    desc.MipLevels = mips;
    desc.ArraySize = 1;
    // Direct3D copies between textures only when formats are compatible and sampling is equal, so
    // both are taken from the frame.
    desc.Format = frame.Format;
    desc.SampleDesc = frame.SampleDesc;
    return desc;
}

D3D11_TEXTURE2D_DESC staging_desc(const D3D11_TEXTURE2D_DESC& frame, UINT width, UINT height) {
    D3D11_TEXTURE2D_DESC desc = frame_like(frame, width, height, 1);
    // A staging texture can be mapped by the processor but not bound to the pipeline, hence no
    // bind flags.
    desc.Usage = D3D11_USAGE_STAGING;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    return desc;
}

// Creates a texture: the call's error under `call`, or `missing` when none comes back.
core::Result<Com<ID3D11Texture2D>> create_texture(ID3D11Device* device,
                                                  const D3D11_TEXTURE2D_DESC& desc,
                                                  const char* call, const char* missing) {
    Com<ID3D11Texture2D> texture;
    const HRESULT hr = device->CreateTexture2D(&desc, nullptr, texture.out());
    if (FAILED(hr)) return core::fail(core::Error::hresult(call, hr));
    if (!texture) return core::fail(missing);
    return texture;
}

}  // namespace

D3dGraphics::D3dGraphics(Com<ID3D11Device> device, Com<ID3D11DeviceContext> context,
                         Com<IDXGIOutput1> output)
    : device_(std::move(device)), context_(std::move(context)), output_(std::move(output)) {}

HRESULT D3dGraphics::duplicate_output(ID3D11Device* device, IDXGIOutputDuplication** duplication) {
    if (!output_) return E_POINTER;
    return output_->DuplicateOutput(device, duplication);
}

Graphics::Duplicated D3dGraphics::duplicate() {
    // DXGI refuses a second duplication of an output the application already duplicates, so the
    // old one is let go first.
    drop_duplication();
    Com<IDXGIOutputDuplication> made;
    const HRESULT hr = duplicate_output(device_.get(), made.out());
    // A success code without an object is passed on as it is, with made false; the caller turns it
    // into an error.
    if (FAILED(hr) || !made) return Duplicated{hr, false, 0};
    DXGI_OUTDUPL_DESC desc{};
    made->GetDesc(&desc);
    duplication_ = std::move(made);
    return Duplicated{hr, true, static_cast<std::uint32_t>(desc.Rotation)};
}

// References to the held frame go before the duplication that lent it.
void D3dGraphics::drop_duplication() {
    texture_.reset();
    resource_.reset();
    duplication_.reset();
}

Graphics::Acquired D3dGraphics::acquire(std::uint32_t timeout_ms) {
    texture_.reset();
    resource_.reset();
    // A failure code, so the caller handles it like any failed acquire and makes a new duplication
    // on its next pass.
    if (!duplication_) return Acquired{DXGI_ERROR_INVALID_CALL, 0, false};
    DXGI_OUTDUPL_FRAME_INFO info{};
    // Kept local until the call has succeeded, so resource_ is set only for a frame that was
    // really acquired.
    Com<IDXGIResource> resource;
    const HRESULT hr = duplication_->AcquireNextFrame(timeout_ms, &info, resource.out());
    if (FAILED(hr)) return Acquired{hr, 0, false};
    resource_ = std::move(resource);
    return Acquired{hr, info.LastPresentTime.QuadPart, static_cast<bool>(resource_)};
}

core::Result<FrameTexture> D3dGraphics::open_frame() {
    if (!resource_) return core::fail("frame without resource");
    constexpr const char* call = "QueryInterface ID3D11Texture2D";
    const HRESULT hr = resource_->QueryInterface(__uuidof(ID3D11Texture2D), out_slot(texture_));
    if (FAILED(hr)) return core::fail(core::Error::hresult(call, hr));
    if (!texture_) return core::fail(core::Error::hresult(call, E_POINTER));
    texture_->GetDesc(&frame_desc_);
    return FrameTexture{frame_desc_.Width, frame_desc_.Height,
                        static_cast<std::uint32_t>(frame_desc_.Format)};
}

// Gives up our references before handing the frame back, because its surface is no longer ours to
// use afterwards. Without a duplication there is nothing to return, and that counts as success.
std::int32_t D3dGraphics::release_frame() {
    texture_.reset();
    resource_.reset();
    if (!duplication_) return S_OK;
    return duplication_->ReleaseFrame();
}

core::Status D3dGraphics::make_staging() {
    // The reduction was sized for the earlier frame, so it goes too; has_reduction stays false
    // until make_reduction succeeds.
    reduction_.reset();
    staging_.reset();
    const auto desc = staging_desc(frame_desc_, frame_desc_.Width, frame_desc_.Height);
    const HRESULT hr = device_->CreateTexture2D(&desc, nullptr, staging_.out());
    // A success code that leaves no texture isn't caught here; take_frame checks has_staging again
    // for that case.
    if (FAILED(hr)) {
        staging_.reset();
        return core::fail(core::Error::hresult("CreateTexture2D full staging", hr));
    }
    return {};
}

core::Status D3dGraphics::make_reduction() {
    reduction_.reset();
    const UINT w = frame_desc_.Width;
    const UINT h = frame_desc_.Height;

    // Three levels: full, half and quarter size.
    D3D11_TEXTURE2D_DESC mip_desc = frame_like(frame_desc_, w, h, 3);
    mip_desc.Usage = D3D11_USAGE_DEFAULT;
    // GenerateMips needs both bindings as well as the misc flag below; it reads one level and
    // renders the next.
    mip_desc.BindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET;
    mip_desc.MiscFlags = D3D11_RESOURCE_MISC_GENERATE_MIPS;
    auto mip = create_texture(device_.get(), mip_desc, "CreateTexture2D mip", "no mip texture");
    if (!mip) return core::fail(std::move(mip.error()));

    Com<ID3D11ShaderResourceView> view;
    const HRESULT hr = device_->CreateShaderResourceView(mip->get(), nullptr, view.out());
    if (FAILED(hr)) return core::fail(core::Error::hresult("CreateShaderResourceView", hr));
    if (!view) return core::fail("no shader resource view");

    // Halving rounds down as mip sizes do, with a floor of one pixel: 1366 × 768 gives 683 × 384
    // here and 341 × 192 for the quarter.
    auto half = create_texture(device_.get(),
                               staging_desc(frame_desc_, std::max(1u, w / 2), std::max(1u, h / 2)),
                               "CreateTexture2D half staging", "no half staging");
    if (!half) return core::fail(std::move(half.error()));
    auto quarter = create_texture(
        device_.get(), staging_desc(frame_desc_, std::max(1u, w / 4), std::max(1u, h / 4)),
        "CreateTexture2D quarter staging", "no quarter staging");
    if (!quarter) return core::fail(std::move(quarter.error()));

    // Stored only once all four parts exist, so has_reduction means that the whole set is usable.
    reduction_ = Reduction{std::move(*mip), std::move(view), std::move(*half), std::move(*quarter)};
    return {};
}

core::Status D3dGraphics::read_full(std::uint32_t width, std::uint32_t height, Buffers& buffers) {
    if (!texture_) return core::fail("frame without resource");
    // The qualification picks the free function; the bare name would find this method.
    return capture::read_full(context_.get(), staging_.get(), texture_.get(), width, height, buffers);
}

void D3dGraphics::reduce() {
    if (!reduction_ || !texture_) return;
    // Fills level 0 only; GenerateMips then derives levels 1 and 2 from it.
    context_->CopySubresourceRegion(reduction_->mip.get(), 0, 0, 0, 0, texture_.get(), 0, nullptr);
    context_->GenerateMips(reduction_->view.get());
}

core::Status D3dGraphics::read_level(std::uint32_t level, std::uint32_t width, std::uint32_t height,
                                     std::vector<std::uint8_t>& out) {
    if (!reduction_) return core::fail("no capture textures");
    // Level 1 selects the half-size texture and any other value the quarter-size one, so callers
    // pass 1 or 2.
    ID3D11Texture2D* target = level == 1 ? reduction_->half.get() : reduction_->quarter.get();
    // With a single array slice, the subresource index equals the mip level.
    context_->CopySubresourceRegion(target, 0, 0, 0, 0, reduction_->mip.get(), level, nullptr);
    return read_staging(context_.get(), target, width, height, out);
}

}  // namespace capture
