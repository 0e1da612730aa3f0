// The Direct3D 11 side of a duplicator: the device on the display's adapter, the output
// duplication with the frame it holds, and the staging and mip textures frames go through.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "capture/duplicator.hpp"
#include "capture/dxgi_win.hpp"

#include <d3d11.h>

namespace capture {

// Copies `frame` into `staging` and reads width x height pixels of it into `buffers.full`;
// fails with "no capture textures" without a staging texture.
core::Status read_full(ID3D11DeviceContext* context, ID3D11Texture2D* staging, ID3D11Texture2D* frame,
                       std::uint32_t width, std::uint32_t height, Buffers& buffers);

// Maps subresource 0 of a staging texture and reads width x height pixels of it into `out`,
// row by row when the mapped rows are padded.
core::Status read_staging(ID3D11DeviceContext* context, ID3D11Texture2D* texture,
                          std::uint32_t width, std::uint32_t height,
                          std::vector<std::uint8_t>& out);

class D3dGraphics : public Graphics {
  public:
    D3dGraphics(Com<ID3D11Device> device, Com<ID3D11DeviceContext> context,
                Com<IDXGIOutput1> output);

    Duplicated duplicate() override;
    bool duplicating() const override { return static_cast<bool>(duplication_); }
    void drop_duplication() override;
    Acquired acquire(std::uint32_t timeout_ms) override;
    core::Result<FrameTexture> open_frame() override;
    std::int32_t release_frame() override;

    bool has_staging() const override { return static_cast<bool>(staging_); }
    bool has_reduction() const override { return reduction_.has_value(); }
    core::Status make_staging() override;
    core::Status make_reduction() override;
    core::Status read_full(std::uint32_t width, std::uint32_t height, Buffers& buffers) override;
    void reduce() override;
    core::Status read_level(std::uint32_t level, std::uint32_t width, std::uint32_t height,
                            std::vector<std::uint8_t>& out) override;

  protected:
    // IDXGIOutput1::DuplicateOutput for the device.
    virtual HRESULT duplicate_output(ID3D11Device* device, IDXGIOutputDuplication** duplication);

  private:
    // The textures that reduce a frame on the adapter: level 1 of the mip texture is the
    // half-size image, level 2 the quarter-size one.
    struct Reduction {
        Com<ID3D11Texture2D> mip;
        Com<ID3D11ShaderResourceView> view;
        Com<ID3D11Texture2D> half;
        Com<ID3D11Texture2D> quarter;
    };

    // Declared first so that it is released last.
    Com<ID3D11Device> device_;
    Com<ID3D11DeviceContext> context_;
    Com<IDXGIOutput1> output_;
    Com<IDXGIOutputDuplication> duplication_;
    Com<ID3D11Texture2D> staging_;
    std::optional<Reduction> reduction_;
    Com<IDXGIResource> resource_;   // the held frame's desktop resource
    Com<ID3D11Texture2D> texture_;  // the same as a texture, once opened
    D3D11_TEXTURE2D_DESC frame_desc_{};
};

}  // namespace capture
