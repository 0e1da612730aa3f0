// The kit look: the alpha rule, the fonts and families, the theme.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include <imgui.h>

#include "kit_fixture.hpp"
#include "ui/kit/font_data.hpp"
#include "ui/kit/look.hpp"

namespace {

using namespace ui::kit;
using kit_test::KitHarness;

// The look of two styles is the same: every colour and every size the theme touches.
void expect_same_look(const ImGuiStyle& a, const ImGuiStyle& b) {
    // Colours are compared in their packed 8-bit form, so float differences too small to change
    // the packed colour do not count.
    for (int i = 0; i < ImGuiCol_COUNT; ++i)
        EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(a.Colors[i]), ImGui::ColorConvertFloat4ToU32(b.Colors[i]))
            << ImGui::GetStyleColorName(i);
    EXPECT_EQ(a.FrameRounding, b.FrameRounding);
    EXPECT_EQ(a.GrabRounding, b.GrabRounding);
    EXPECT_EQ(a.FrameBorderSize, b.FrameBorderSize);
    EXPECT_EQ(a.ItemSpacing.x, b.ItemSpacing.x);
    EXPECT_EQ(a.ItemSpacing.y, b.ItemSpacing.y);
    EXPECT_EQ(a.FramePadding.x, b.FramePadding.x);
    EXPECT_EQ(a.FramePadding.y, b.FramePadding.y);
    EXPECT_EQ(a.ScrollbarSize, b.ScrollbarSize);
    EXPECT_EQ(a.GrabMinSize, b.GrabMinSize);
}

// Takes one 8-bit channel out of a packed colour. It returns int so that the checks can subtract
// and scale without unsigned arithmetic.
int ch(ImU32 c, int shift) { return static_cast<int>((c >> shift) & 0xFF); }

TEST(KitLook, AlphaRuleMatchesThePremultipliedFormOverBlack) {
    // Over black, a straight colour shows its premultiplied channels: those must be the
    // colour's channels times a, rounded.
    const ImU32 colours[] = {palette::accent_start, palette::text, palette::quiet, IM_COL32(1, 128, 255, 255)};
    const float alphas[] = {0.0f, 0.4f, 0.45f, 0.55f, 0.6f, 1.0f};
    for (const ImU32 c : colours) {
        for (const float a : alphas) {
            const ImU32 r = at_alpha(c, a);
            const int alpha = ch(r, IM_COL32_A_SHIFT);
            // The alpha byte is the fraction rounded to the nearest of 255 steps: 0.45 gives
            // 114.75, so 115.
            EXPECT_EQ(alpha, static_cast<int>(255 * a + 0.5f)) << a;
            for (const int shift : {IM_COL32_R_SHIFT, IM_COL32_G_SHIFT, IM_COL32_B_SHIFT}) {
                // What the channel contributes over black. For a channel of 128 at 0.4 the alpha
                // is 102 and the wanted value is 51; a stored 128 shows 128 * 102 / 255 = 51.2.
                // Rounding the stored channel to a whole number moves the result by at most half a
                // step, hence the tolerance of 0.51.
                const double shown = ch(r, shift) * alpha / 255.0;
                EXPECT_NEAR(shown, std::floor(ch(c, shift) * a + 0.5f), 0.51) << std::hex << c << " at " << a;
            }
        }
    }
    EXPECT_EQ(at_alpha(palette::accent, 1.0f), palette::accent);
    EXPECT_EQ(at_alpha(palette::accent, 0.0f), 0u);
    // NaN counts as fully transparent. Numbers outside 0 to 1 are held to the nearer end, as the
    // next two checks show.
    EXPECT_EQ(at_alpha(palette::accent, NAN), 0u);
    EXPECT_EQ(at_alpha(palette::accent, 7.0f), palette::accent);
    EXPECT_EQ(at_alpha(palette::accent, -1.0f), 0u);
    // A translucent colour taken at an alpha multiplies its alpha.
    EXPECT_EQ(ch(at_alpha(palette::backdrop, 0.5f), IM_COL32_A_SHIFT), 85);
}

TEST(KitLook, TintSetsTheAlphaAndKeepsTheHue) {
    for (const std::uint8_t n : {std::uint8_t{36}, std::uint8_t{70}, std::uint8_t{255}}) {
        // Here the alpha is given as a byte and must come back unchanged. The channels follow the
        // same rule over black: with n = 36, red 0x3C must show as 60 * 36 / 255 = 8.47, rounded
        // to 8.
        const ImU32 t = tint(rgb(0x3CC97C), n);
        EXPECT_EQ(ch(t, IM_COL32_A_SHIFT), n);
        EXPECT_NEAR(ch(t, IM_COL32_R_SHIFT) * n / 255.0, std::round(0x3C * n / 255.0), 0.51);
        EXPECT_NEAR(ch(t, IM_COL32_G_SHIFT) * n / 255.0, std::round(0xC9 * n / 255.0), 0.51);
    }
    EXPECT_EQ(tint(rgb(0xF0A03C), 0), 0u);
}

TEST(KitLook, EmbeddedFontsAreWholeTrueTypeFiles) {
    for (const auto bytes : {font_data::hanken_500(), font_data::hanken_600(), font_data::hanken_700(),
                             font_data::rubik_800()}) {
        // Asserted first, because the byte reads below and the comparison of 4096 bytes at the end
        // need that much data.
        ASSERT_GT(bytes.size(), 10000u);
        EXPECT_EQ(bytes[0], 0);
        EXPECT_EQ(bytes[1], 1);  // TrueType outlines, version 1.0
        EXPECT_EQ(bytes[2], 0);
        EXPECT_EQ(bytes[3], 0);
    }
    // Two weights made from the same data would pass every check above, so their contents are
    // compared as well.
    EXPECT_NE(std::memcmp(font_data::hanken_500().data(), font_data::hanken_700().data(), 4096), 0);
}

TEST(KitLook, FamiliesServeTheirWeightsAtEverySize) {
    // Building the harness creates the context and installs the fonts that scaled_font looks up,
    // so it has to come first.
    KitHarness h;
    const ScaledFont body = scaled_font(styles::body);
    ASSERT_NE(body.font, nullptr);
    EXPECT_EQ(ImGui::GetIO().FontDefault, body.font);
    // The font's config name carries family, weight and size, which shows exactly which font was
    // picked.
    EXPECT_STREQ(body.font->ConfigData->Name, "hanken-500 15");
    EXPECT_FLOAT_EQ(body.scale, 1.0f);
    EXPECT_STREQ(scaled_font({14, Family::semibold}).font->ConfigData->Name, "hanken-600 14");
    EXPECT_STREQ(scaled_font({12, Family::bold}).font->ConfigData->Name, "hanken-700 12");
    EXPECT_STREQ(scaled_font({22, Family::display}).font->ConfigData->Name, "rubik-800 22");
    // Other sizes come from the nearest size, scaled.
    const ScaledFont big = scaled_font({30, Family::display});
    EXPECT_STREQ(big.font->ConfigData->Name, "rubik-800 22");
    EXPECT_FLOAT_EQ(big.scale, 30.0f / 22.0f);
    // Monospace is served by the first font in the atlas, the same place from which the glyph test
    // below takes the default font.
    EXPECT_EQ(scaled_font({13, Family::monospace}).font, ImGui::GetIO().Fonts->Fonts[0]);
    // The weights differ: a bold "W" is wider than a medium one at the same size.
    const float medium = scaled_font({14, Family::proportional}).font->FindGlyph(U'W')->AdvanceX;
    const float bold = scaled_font({14, Family::bold}).font->FindGlyph(U'W')->AdvanceX;
    EXPECT_GT(bold, medium);
    // Bad sizes draw nothing rather than something huge.
    EXPECT_EQ(scaled_font({NAN, Family::bold}).scale, 0.0f);
    EXPECT_EQ(scaled_font({-3, Family::bold}).scale, 0.0f);
}

TEST(KitLook, GlyphsTheInstancesLackComeFromTheDefaultFont) {
    // The characters of the default font's range that Hanken Grotesk itself lacks.
    ImFontAtlas alone;
    // An atlas of its own with nothing else in it. In the kit's atlas the gaps are already filled,
    // so they could not be found there.
    ImFontConfig cfg;
    // The font bytes belong to font_data. Without this the atlas would take ownership and try to
    // free them when it is destroyed.
    cfg.FontDataOwnedByAtlas = false;
    const auto bytes = font_data::hanken_500();
    ImFont* hanken = alone.AddFontFromMemoryTTF(const_cast<unsigned char*>(bytes.data()),
                                                static_cast<int>(bytes.size()), 15, &cfg);
    // Glyphs can be looked up only after the atlas is built.
    alone.Build();
    KitHarness h;
    ImFont* mono = ImGui::GetIO().Fonts->Fonts[0];
    int missing = 0;
    for (ImWchar c = 0x21; c < 0x100; ++c) {
        // FindGlyph would hand back a substitute for a missing character, so the variant that
        // returns null is used. Characters the font has itself are skipped, and so are those the
        // default font lacks too, since nothing could supply them.
        if (hanken->FindGlyphNoFallback(c) != nullptr || mono->FindGlyphNoFallback(c) == nullptr) continue;
        ++missing;
        for (const Family f : {Family::proportional, Family::semibold, Family::bold, Family::display})
            EXPECT_NE(scaled_font({15, f}).font->FindGlyphNoFallback(c), nullptr)
                << "U+" << std::hex << static_cast<int>(c) << " in family " << static_cast<int>(f);
    }
    EXPECT_GT(missing, 0) << "the test needs a character that Hanken Grotesk lacks";
}

TEST(KitLook, FontsAreRasterisedAtTheDensityAndRebuiltOnlyWhenItChanges) {
    // This test rebuilds the atlas at several densities. With the shared one it would leave fonts
    // of the wrong density to later tests.
    KitHarness h(kit_test::options(320, 200, 2.0f), kit_test::Atlas::own);
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    const ScaledFont body = scaled_font(styles::body);
    // The glyphs are rasterised at 15 * 2 = 30 pixels and the font's scale of 0.5 brings them back
    // to 15 points, so the layout does not change with the density.
    EXPECT_FLOAT_EQ(body.font->FontSize, 30.0f);
    EXPECT_FLOAT_EQ(body.font->FontSize * body.font->Scale, 15.0f);
    const unsigned char* pixels = atlas->TexPixelsAlpha8;
    const int width = atlas->TexWidth;
    install_fonts(2.0f);
    EXPECT_EQ(atlas->TexPixelsAlpha8, pixels) << "the same fonts were installed again";
    EXPECT_EQ(scaled_font(styles::body).font, body.font);
    install_fonts(1.0f);
    // The font is looked up again instead of read through `body`, whose pointer dates from before
    // the rebuild.
    EXPECT_FLOAT_EQ(scaled_font(styles::body).font->FontSize, 15.0f);
    EXPECT_LT(atlas->TexWidth * atlas->TexHeight, width * atlas->TexHeight * 4 + 1);
    // Densities outside the sane range are held to it.
    install_fonts(NAN);
    // NaN is treated as a density of 1, which gives the plain 15.
    EXPECT_FLOAT_EQ(scaled_font(styles::body).font->FontSize, 15.0f);
    install_fonts(100.0f);
    // 100 is held to 8, and 15 * 8 = 120.
    EXPECT_FLOAT_EQ(scaled_font(styles::body).font->FontSize, 120.0f);
}

TEST(KitLook, ThemeIsDarkWhateverCameBeforeAndTheSameInARebuiltWindow) {
    KitHarness first(kit_test::options(), kit_test::Atlas::own);
    // A copy, not a reference: GetStyle() returns the live style, which the light colours
    // overwrite below.
    const ImGuiStyle kit_style = ImGui::GetStyle();
    EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(kit_style.Colors[ImGuiCol_WindowBg]), palette::background);
    EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(kit_style.Colors[ImGuiCol_PopupBg]), palette::surface);
    EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(kit_style.Colors[ImGuiCol_FrameBg]), palette::entry);
    EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(kit_style.Colors[ImGuiCol_TextSelectedBg]), palette::accent);
    EXPECT_EQ(kit_style.FrameRounding, 10);
    EXPECT_EQ(kit_style.ItemSpacing.x, 8);
    EXPECT_EQ(kit_style.FramePadding.x, 14);
    EXPECT_EQ(kit_style.ScrollbarSize, 6);
    // A light look set before (a system in light mode) does not survive.
    ImGui::StyleColorsLight();
    // StyleColorsLight replaces the colours, so a colour the theme failed to set again would stay
    // light and be found by the comparison.
    install_theme();
    expect_same_look(ImGui::GetStyle(), kit_style);
    // A rebuilt window: a new context, the same calls, the same look and fonts.
    KitHarness second(kit_test::options(), kit_test::Atlas::own);
    expect_same_look(ImGui::GetStyle(), kit_style);
    EXPECT_STREQ(scaled_font(styles::body).font->ConfigData->Name, "hanken-500 15");
}

}  // namespace
