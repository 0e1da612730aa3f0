// The duplicator on Direct3D 11: creation for a listed display, what a real DuplicateOutput
// answers here, and whole passes over a frame source of the test's own, through the real
// staging and mip textures, with every object released afterwards.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "capture/d3d_win.hpp"
#include "capture/duplicator.hpp"
#include "capture/monitors.hpp"
#include "vision/resample/resample.hpp"

namespace {

using capture::Buffers;
using core::Com;
using capture::Grab;
using Bytes = std::vector<std::uint8_t>;

// FakeDuplication ignores the timeout of AcquireNextFrame, so this value can hold up a pass only
// against a real output.
constexpr auto frame_time = std::chrono::milliseconds(33);

// A helper that returns a value cannot use ASSERT_, so a failed listing is recorded with
// ADD_FAILURE and the caller goes on with a default MonitorInfo. An empty list gives the same
// default without recording anything here.
capture::MonitorInfo first_display() {
    auto list = capture::monitors();
    if (!list) ADD_FAILURE() << list.error().text();
    return list && !list->empty() ? list->front() : capture::MonitorInfo{};
}

TEST(DuplicatorWindows, TheListedDisplayIsDuplicatedOrTheRefusalNamed) {
    const auto info = first_display();
    auto duplicator = capture::Duplicator::create(info);
    ASSERT_TRUE(duplicator.has_value()) << duplicator.error().text();
    EXPECT_EQ(duplicator->width(), static_cast<std::size_t>(info.rect.right - info.rect.left));
    EXPECT_EQ(duplicator->height(), static_cast<std::size_t>(info.rect.bottom - info.rect.top));

    Buffers buffers;
    // Neither a refusal nor an unchanged frame ends the loop, so the same duplicator has to answer
    // sensibly on repeated passes, including after an error.
    for (int pass = 0; pass < 3; ++pass) {
        auto outcome = duplicator->capture(frame_time, true, true, buffers);
        if (!outcome) {
            // Where duplication is not offered at all (E_NOTIMPL), every pass says so.
            EXPECT_EQ(outcome.error().message(), "DuplicateOutput") << outcome.error().text();
            // The code itself depends on the machine, so only the opening of its bracketed
            // hexadecimal form is matched.
            EXPECT_NE(outcome.error().text().find("(0x"), std::string::npos)
                << outcome.error().text();
        } else if (*outcome == Grab::Changed || *outcome == Grab::ChangedHalf) {
            // Four bytes a pixel with no row padding. The size is checked only when a pass reports
            // a change, since a still desktop may give none.
            EXPECT_EQ(buffers.full.size(), duplicator->width() * duplicator->height() * 4);
        }
    }
}

TEST(DuplicatorWindows, AnOutputThatIsNoLongerTheListedDisplayIsRefused) {
    const auto info = first_display();
    struct Row {
        const char* label;
        capture::MonitorInfo changed;
        std::string message;  // outermost
        std::string code;
    };
    // Each variant alters a single field of a valid record, so a refusal can be traced to that
    // field. Here the left edge moves by one pixel, the smallest difference there can be.
    auto moved = info;
    moved.rect.left += 1;
    auto renamed = info;
    renamed.device = R"(\\.\DISPLAY99)";
    auto no_adapter = info;
    // Indices count from zero, so 7 and the output 9 below are out of range only while the machine
    // has at most seven adapters and the chosen adapter at most nine outputs.
    no_adapter.adapter = 7;
    auto no_output = info;
    no_output.output = 9;
    // Built from the untouched record, not from a row's altered values, so the moved and the
    // renamed display must both give this one message.
    const std::string changed =
        capture::layout_changed(info.adapter, info.output, info.device, info.rect);
    for (const Row& row : {Row{"moved", moved, changed, ""}, Row{"renamed", renamed, changed, ""},
                           Row{"adapter", no_adapter, "EnumAdapters1", "(0x887A0002)"},
                           Row{"output", no_output, "EnumOutputs", "(0x887A0002)"}}) {
        auto duplicator = capture::Duplicator::create(row.changed);
        ASSERT_FALSE(duplicator.has_value()) << row.label;
        EXPECT_EQ(duplicator.error().message(), row.message) << row.label;
        EXPECT_NE(duplicator.error().text().find(row.code), std::string::npos)
            << duplicator.error().text();
    }
}

// What the test's duplication did, kept after it is gone.
struct Record {
    // Raised by the fake's constructor and lowered by its destructor; anything but zero at the end
    // means a reference was leaked.
    int alive = 0;
    int acquired = 0;
    int released = 0;
    // True between a successful AcquireNextFrame and its ReleaseFrame. It enforces one frame at a
    // time and shows at the end whether a frame was left unreturned.
    bool held = false;
};

// An output duplication whose every frame is the given texture.
class FakeDuplication final : public IDXGIOutputDuplication {
  public:
    // Takes its own reference on the frame, which the destructor gives back. The record is held by
    // reference and written to on destruction, so it must outlive this object.
    FakeDuplication(ID3D11Texture2D* frame, DXGI_MODE_ROTATION rotation, Record& record)
        : frame_(frame), rotation_(rotation), record_(record) {
        frame_->AddRef();
        ++record_.alive;
    }
    // The COM interfaces declare no virtual destructor, so the object must be destroyed as this
    // final class, which is what Release does.
    ~FakeDuplication() {
        frame_->Release();
        --record_.alive;
    }

    // The interfaces accepted form one inheritance chain, so the same pointer serves for each of
    // them. As COM requires, success hands the caller a reference of its own and a refusal clears
    // the output pointer.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (riid == __uuidof(IUnknown) || riid == __uuidof(IDXGIObject) ||
            riid == __uuidof(IDXGIOutputDuplication)) {
            AddRef();
            *out = this;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // A plain counter, not an interlocked one, so references may be taken and dropped on one
    // thread only.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The count is copied out first because refs_ no longer exists once the object has deleted
        // itself.
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID, UINT, const void*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetPrivateDataInterface(REFGUID, const IUnknown*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID, UINT*, void*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetParent(REFIID, void** parent) override {
        *parent = nullptr;
        return E_NOTIMPL;
    }

    void STDMETHODCALLTYPE GetDesc(DXGI_OUTDUPL_DESC* desc) override {
        *desc = {};
        // The rest of the description stays zero, the mode's size included, so the picture's size
        // has to come from elsewhere; the test hands it to the Duplicator.
        desc->Rotation = rotation_;
    }
    HRESULT STDMETHODCALLTYPE AcquireNextFrame(UINT, DXGI_OUTDUPL_FRAME_INFO* info,
                                               IDXGIResource** resource) override {
        // The real interface also refuses a second acquire before the first frame is released, so
        // a pass that forgot ReleaseFrame would fail on the next one.
        if (record_.held) return DXGI_ERROR_INVALID_CALL;
        *info = {};
        // DXGI uses a zero present time for an update without a new desktop image. Counting from 1
        // makes every acquire look like a fresh image: 1 on the first pass, 2 on the second.
        info->LastPresentTime.QuadPart = ++record_.acquired;
        // The query adds a reference that the caller must release. If it did not, the frame's
        // count after the test would be above its starting value.
        const HRESULT hr =
            frame_->QueryInterface(__uuidof(IDXGIResource), reinterpret_cast<void**>(resource));
        if (FAILED(hr)) return hr;
        // Set only once the query has succeeded, so a failed acquire leaves no frame to release,
        // although it has already been counted in acquired.
        record_.held = true;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetFrameDirtyRects(UINT, RECT*, UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetFrameMoveRects(UINT, DXGI_OUTDUPL_MOVE_RECT*, UINT*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetFramePointerShape(UINT, void*, UINT*,
                                                   DXGI_OUTDUPL_POINTER_SHAPE_INFO*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE MapDesktopSurface(DXGI_MAPPED_RECT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE UnMapDesktopSurface() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ReleaseFrame() override {
        if (!record_.held) return DXGI_ERROR_INVALID_CALL;
        record_.held = false;
        ++record_.released;
        return S_OK;
    }

  private:
    // Starts at one for the reference that duplicate_output hands to its caller, so no AddRef is
    // needed there.
    ULONG refs_ = 1;
    ID3D11Texture2D* frame_;
    DXGI_MODE_ROTATION rotation_;
    Record& record_;
};

// The real Direct3D side with the test's duplication in place of the output's, and the
// reduction on the adapter switched off when asked.
class TestGraphics final : public capture::D3dGraphics {
  public:
    // The base gets an empty output, which duplicate_output below makes do without by building the
    // fake instead. The frame is kept as a plain pointer, so the caller must keep the texture
    // alive.
    TestGraphics(Com<ID3D11Device> device, Com<ID3D11DeviceContext> context, ID3D11Texture2D* frame,
                 DXGI_MODE_ROTATION rotation, bool adapter_reduces, Record& record)
        : D3dGraphics(std::move(device), std::move(context), Com<IDXGIOutput1>()),
          frame_(frame),
          rotation_(rotation),
          adapter_reduces_(adapter_reduces),
          record_(record) {}

    // A failure here stands for an adapter that cannot make the mip texture. The "processor, 270"
    // row expects capture to succeed all the same, with matching reduced pictures.
    core::Status make_reduction() override {
        if (!adapter_reduces_) return core::fail("no mip texture");
        return D3dGraphics::make_reduction();
    }

  protected:
    HRESULT duplicate_output(ID3D11Device*, IDXGIOutputDuplication** duplication) override {
        *duplication = new FakeDuplication(frame_, rotation_, record_);
        return S_OK;
    }

  private:
    ID3D11Texture2D* frame_;
    DXGI_MODE_ROTATION rotation_;
    bool adapter_reduces_;
    Record& record_;
};

// COM has no call to read a reference count, but Release returns what is left, so adding one and
// dropping it gives the current count unchanged.
ULONG references(IUnknown* object) {
    object->AddRef();
    return object->Release();
}

// A smooth picture, so that the adapter's mip filter and the processor's box filter agree to
// within rounding.
Bytes gradient(UINT width, UINT height) {
    Bytes image;
    for (UINT y = 0; y < height; ++y) {
        for (UINT x = 0; x < width; ++x) {
            // The factors keep the values inside a byte for the 32 by 16 picture: at most 31 * 8 =
            // 248, 15 * 16 = 240 and (31 + 15) * 4 = 184. A larger picture would wrap and lose its
            // smoothness.
            image.insert(image.end(),
                         {static_cast<std::uint8_t>(x * 8), static_cast<std::uint8_t>(y * 16),
                          static_cast<std::uint8_t>((x + y) * 4), 255});
        }
    }
    return image;
}

// The reduced copy as the processor would make it, turned as the duplicator turns it.
Bytes reduced(const Bytes& image, UINT width, UINT height, UINT factor, std::int32_t turns) {
    // Reduction comes before turning, so turn is given the reduced size: for 32 by 16 and factor 4
    // that is 8 by 4, which an odd number of turns makes 4 by 8.
    Bytes small;
    vision::resample::downsample(image, width, height, factor, small);
    Bytes turned;
    capture::turn(small, width / factor, height / factor, turns, turned);
    return turned;
}

::testing::AssertionResult within_one(const Bytes& actual, const Bytes& expected) {
    // Checked before the loop, which indexes both buffers by the length of the first.
    if (actual.size() != expected.size()) {
        return ::testing::AssertionFailure()
               << actual.size() << " bytes, expected " << expected.size();
    }
    for (std::size_t i = 0; i < actual.size(); ++i) {
        if (std::abs(int{actual[i]} - int{expected[i]}) > 1) {
            return ::testing::AssertionFailure()
                   << "byte " << i << " is " << int{actual[i]} << ", expected " << int{expected[i]};
        }
    }
    return ::testing::AssertionSuccess();
}

TEST(DuplicatorWindows, FramesGoThroughTheTexturesUprightAndEverythingIsReleased) {
    struct Row {
        const char* label;
        DXGI_MODE_ROTATION rotation;
        // Quarter turns expected for the rotation beside it; the two must be kept in step by hand.
        std::int32_t turns;
        bool adapter_reduces;
    };
    // The sides differ so that a sideways turn shows in the reported size, and both divide by 4 so
    // that the half and quarter copies come out whole.
    constexpr UINT w = 32;
    constexpr UINT h = 16;
    const Bytes image = gradient(w, h);

    for (const Row& row : {Row{"adapter, upright", DXGI_MODE_ROTATION_IDENTITY, 0, true},
                           Row{"adapter, 90", DXGI_MODE_ROTATION_ROTATE90, 1, true},
                           Row{"adapter, 180", DXGI_MODE_ROTATION_ROTATE180, 2, true},
                           Row{"processor, 270", DXGI_MODE_ROTATION_ROTATE270, 3, false}}) {
        SCOPED_TRACE(row.label);
        Com<ID3D11Device> device;
        Com<ID3D11DeviceContext> context;
        ASSERT_HRESULT_SUCCEEDED(D3D11CreateDevice(
            nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT, nullptr,
            0, D3D11_SDK_VERSION, device.out(), nullptr, context.out()));
        D3D11_TEXTURE2D_DESC desc{};
        desc.Width = w;
        desc.Height = h;
        desc.MipLevels = 1;
        desc.ArraySize = 1;
        desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
        desc.SampleDesc.Count = 1;
        desc.Usage = D3D11_USAGE_DEFAULT;
        desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
        // The middle value is the row pitch in bytes, 32 * 4 = 128, as the picture's rows are
        // packed without padding.
        const D3D11_SUBRESOURCE_DATA pixels{image.data(), w * 4, 0};
        Com<ID3D11Texture2D> frame;
        ASSERT_HRESULT_SUCCEEDED(device->CreateTexture2D(&desc, &pixels, frame.out()));
        // The baseline is taken once the frame exists and before the duplicator does, so whatever
        // the test itself holds is already counted.
        const ULONG device_refs = references(device.get());
        const ULONG frame_refs = references(frame.get());

        Record record;
        {
            // The Com objects built below from plain pointers take over a reference without adding
            // one. These calls supply it; otherwise their destruction would drop references that
            // the test's own Com objects still own.
            device.get()->AddRef();
            context.get()->AddRef();
            // The size given is that of the texture before turning; after the first pass the
            // sideways rows must report 16 by 32.
            capture::Duplicator duplicator(
                std::make_unique<TestGraphics>(Com<ID3D11Device>(device.get()),
                                               Com<ID3D11DeviceContext>(context.get()), frame.get(),
                                               row.rotation, row.adapter_reduces, record),
                w, h);
            Buffers buffers;
            auto first = duplicator.capture(frame_time, true, true, buffers);
            ASSERT_TRUE(first.has_value()) << first.error().text();
            EXPECT_EQ(*first, Grab::ChangedHalf);
            const bool sideways = row.turns % 2 != 0;
            EXPECT_EQ(duplicator.width(), sideways ? h : w);
            EXPECT_EQ(duplicator.height(), sideways ? w : h);

            Bytes upright;
            capture::turn(image, w, h, row.turns, upright);
            // The full picture is only copied and turned, so it must match byte for byte, while
            // the filtered copies are allowed a rounding difference of one.
            EXPECT_EQ(buffers.full, upright);
            EXPECT_TRUE(within_one(buffers.quarter, reduced(image, w, h, 4, row.turns)));
            EXPECT_TRUE(within_one(buffers.half, reduced(image, w, h, 2, row.turns)));

            // The same texture comes back with a newer present time, and the pass must still
            // report it as unchanged.
            auto second = duplicator.capture(frame_time, false, false, buffers);
            ASSERT_TRUE(second.has_value()) << second.error().text();
            EXPECT_EQ(*second, Grab::Unchanged);
            // Emptied so that the picture from the first pass cannot satisfy the check below;
            // read_half has to fill it again.
            buffers.half.clear();
            auto half = duplicator.read_half(buffers);
            ASSERT_TRUE(half.has_value()) << half.error().text();
            EXPECT_TRUE(*half);
            EXPECT_TRUE(within_one(buffers.half, reduced(image, w, h, 2, row.turns)));

            // One acquire and one release for each of the two capture calls, so read_half must
            // work without acquiring a frame of its own.
            EXPECT_EQ(record.acquired, 2);
            EXPECT_EQ(record.released, 2);
            EXPECT_FALSE(record.held);
        }
        // Checked after the inner block has closed, because the duplicator and all it owns are
        // destroyed there.
        EXPECT_EQ(record.alive, 0) << "the duplication was not released";
        EXPECT_EQ(references(frame.get()), frame_refs) << "the frame texture was not released";
        EXPECT_EQ(references(device.get()), device_refs)
            << "the device or a texture was not released";
    }
}

}  // namespace
