/// \file
/// The compositor on pixels: letterboxing, the font-size clamps seen through the lines that fit, the caption
/// text, the line limit, colours, the band's clip, the scenes that draw nothing and the inputs refused.
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <cmath>
#include <map>

#include "app/media/captions/CaptionFont.h"
#include "app/media/compositor/VideoCompositor.h"

namespace vexilo::media {
namespace {

// Channels in memory order, blue first, as ints so that comparisons and printed failures show
// numbers rather than characters.
struct Bgra {
    int blue, green, red, alpha;
    friend bool operator==(const Bgra&, const Bgra&) = default;
};

// Lets gtest print a mismatched pixel in its failure message.
std::ostream& operator<<(std::ostream& out, const Bgra& pixel) {
    return out << "(" << pixel.blue << "," << pixel.green << "," << pixel.red << "," << pixel.alpha << ")";
}

// The letterbox background the compositor fills with, and the input frame colour that makes any
// caption pixel stand out.
constexpr Bgra kBlack{0, 0, 0, 255};

// Writes blue, green, red at each pixel through `row`, so a padded stride is respected; alpha only
// for 4-byte formats, and the padding bytes at row ends are left as allocated.
PixelBuffer solidFrame(int width, int height, Bgra colour, std::uint32_t format = kPixelFormatBGRA,
                       int bytesPerRow = 0) {
    auto frame = PixelBuffer::allocate(width, height, format, bytesPerRow);
    const int pixelBytes = PixelBuffer::bytesPerPixel(format);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* pixel = frame->row(y) + pixelBytes * x;
            pixel[0] = static_cast<std::uint8_t>(colour.blue);
            pixel[1] = static_cast<std::uint8_t>(colour.green);
            pixel[2] = static_cast<std::uint8_t>(colour.red);
            if (pixelBytes == 4) {
                pixel[3] = static_cast<std::uint8_t>(colour.alpha);
            }
        }
    }
    return *frame;
}

// Reads 4 bytes per pixel, so it suits only BGRA frames such as the compositor's output.
Bgra pixelAt(const PixelBuffer& frame, int x, int y) {
    const std::uint8_t* pixel = frame.row(y) + 4 * x;
    return {pixel[0], pixel[1], pixel[2], pixel[3]};
}

/// A scene of `blocks` (each one original text) in the band given as fractions.
CaptionScene sceneOf(std::vector<std::string> texts, double top, double bottom, double left = 0.3875,
                     double right = 0.6125) {
    // The default edges put the band at 0.3875 × 1280 = 496 to 0.6125 × 1280 = 784 pixels, the
    // numbers the line-limit test widens by 2. Each text becomes a block holding only an original,
    // in white at size 16.
    CaptionScene scene;
    for (auto& text : texts) {
        scene.blocks.push_back({std::nullopt, std::move(text), std::nullopt});
    }
    scene.maxLines = 64;
    scene.top = top;
    scene.bottom = bottom;
    scene.left = left;
    scene.right = right;
    scene.rgba = {1, 1, 1, 1};
    scene.fontSize = 16;
    return scene;
}

/// The line height the layout uses for the caption font at `pixels`.
double lineHeightAt(double pixels) {
    // Repeats drawCaptions' computation on a 72 dpi device (2835 dots per metre) so that point
    // size equals pixels: ascent, descent and leading times 1.18, rounded up. The line-count
    // expectations hold only while both agree.
    QImage device(1, 1, QImage::Format_ARGB32);
    device.setDotsPerMeterX(2835);
    device.setDotsPerMeterY(2835);
    QFont font(QString::fromLatin1(kCaptionFontFamily));
    font.setPointSizeF(pixels);
    const QFontMetricsF metrics(font, &device);
    return std::ceil((metrics.ascent() + metrics.descent() + metrics.leading()) * 1.18);
}

/// Pixels in the rectangle that differ from `background`.
int changedPixels(const PixelBuffer& frame, int left, int top, int right, int bottom,
                  Bgra background = kBlack) {
    // The half-open rectangle is clipped to the frame, so callers may pass edges beyond it, such
    // as a widened band at x = -2.
    int changed = 0;
    for (int y = std::max(top, 0); y < std::min(bottom, frame.height); ++y) {
        for (int x = std::max(left, 0); x < std::min(right, frame.width); ++x) {
            changed += pixelAt(frame, x, y) == background ? 0 : 1;
        }
    }
    return changed;
}

/// The most frequent colour other than black: the fill inside large glyphs.
Bgra mostFrequentColour(const PixelBuffer& frame) {
    // With glyphs 96 pixels high, the interior fill outnumbers the antialiased edge and outline
    // shades; a frame with nothing but black gives black.
    std::map<std::tuple<int, int, int, int>, int> counts;
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            const Bgra pixel = pixelAt(frame, x, y);
            if (pixel != kBlack) {
                ++counts[{pixel.blue, pixel.green, pixel.red, pixel.alpha}];
            }
        }
    }
    const auto most = std::max_element(counts.begin(), counts.end(), [](const auto& left, const auto& right) {
        return left.second < right.second;
    });
    if (most == counts.end()) {
        return kBlack;
    }
    const auto [blue, green, red, alpha] = most->first;
    return {blue, green, red, alpha};
}

// The default compositor makes 1280 × 720 frames; `black` is a 640 × 480 input that letterboxes to
// 960 × 720 at x = 160.
class VideoCompositorTest : public ::testing::Test {
  protected:
    // A failed render is recorded and a blank frame returned, so the test still runs its remaining
    // expectations.
    PixelBuffer render(const PixelBuffer& input, const CaptionScene& scene) {
        auto output = compositor.render(input, scene);
        if (!output) {
            ADD_FAILURE() << output.error().description();
            return *PixelBuffer::allocate(compositor.width(), compositor.height());
        }
        return std::move(*output);
    }

    VideoCompositor compositor;
    const PixelBuffer black = solidFrame(640, 480, kBlack);
};

// Checks that the caption family resolves to itself rather than to a substitute, whose metrics the
// other tests would then measure.
TEST_F(VideoCompositorTest, TheCaptionFontIsInstalled) {
    EXPECT_EQ(QFontInfo(QFont(QString::fromLatin1(kCaptionFontFamily))).family(), kCaptionFontFamily);
}

// Looks at the top, middle and bottom rows just inside and just outside the drawn image; a 1280 ×
// 720 input fills the frame, so the outside checks are skipped for it.
TEST_F(VideoCompositorTest, LetterboxesLandscapeAndPortraitFramesOnBlack) {
    const Bgra colour{10, 200, 30, 255};
    const struct {
        int width, height;
        int firstColumn, endColumn;
    } cases[] = {
        {640, 480, 160, 1120},  // scale 1.5: 960 × 720 at x = 160
        {480, 640, 370, 910},   // scale 1.125: 540 × 720 at x = 370
        {1280, 720, 0, 1280},
    };
    // No blocks means no text, so every changed pixel comes from the input image and the line
    // count stays 0.
    const CaptionScene noCaptions = sceneOf({}, 0.05, 0.96);
    for (const auto& row : cases) {
        const PixelBuffer output = render(solidFrame(row.width, row.height, colour), noCaptions);
        ASSERT_EQ(output.width, 1280);
        ASSERT_EQ(output.height, 720);
        ASSERT_EQ(output.bytesPerRow, 5120);
        EXPECT_EQ(output.pixelFormat, kPixelFormatBGRA);
        for (const int y : {0, 360, 719}) {
            if (row.firstColumn > 0) {
                EXPECT_EQ(pixelAt(output, row.firstColumn - 1, y), kBlack) << row.width;
                EXPECT_EQ(pixelAt(output, row.endColumn, y), kBlack) << row.width;
                EXPECT_EQ(pixelAt(output, 0, y), kBlack) << row.width;
            }
            EXPECT_EQ(pixelAt(output, row.firstColumn, y), colour) << row.width << " y " << y;
            EXPECT_EQ(pixelAt(output, row.endColumn - 1, y), colour) << row.width << " y " << y;
        }
        EXPECT_EQ(compositor.lastRenderedLineCount(), 0);
    }
}

// A tight stride of 1920 and one padded by 7 bytes both have to come out as the same picture,
// which holds only if the row stride is passed on to the conversion. Columns 160 and 1119 are the
// first and last of the 960-wide image; row 10 lies above the band and column 1119 lies beyond it,
// so captions cannot touch the probed pixels.
TEST_F(VideoCompositorTest, PackedBgrInputIsConvertedFirst) {
    const Bgra colour{10, 200, 30, 255};
    for (const int bytesPerRow : {640 * 3, 640 * 3 + 7}) {
        const PixelBuffer output = render(solidFrame(640, 480, colour, kPixelFormatBGR24, bytesPerRow),
                                          sceneOf({"字幕"}, 0.5, 0.96));
        EXPECT_EQ(pixelAt(output, 160, 10), colour) << bytesPerRow;
        EXPECT_EQ(pixelAt(output, 1119, 710), colour) << bytesPerRow;
        EXPECT_EQ(pixelAt(output, 159, 10), kBlack) << bytesPerRow;
        EXPECT_EQ(compositor.lastRenderedLineCount(), 1);
    }
}

// The cases show sizes clamped to 8…96 for a 720-pixel frame and then scaled by height ÷ 720: 4 at
// 1080 becomes 8 × 1.5 = 12, and 200 becomes 96 × 1.5 = 144. A band 128 pixels wide and the full
// height, filled with 80 lines, is always full, so the count drawn reveals the line height.
TEST_F(VideoCompositorTest, FontSizeIsClampedAndScaledWithTheFrameHeight) {
    const struct {
        double fontSize;
        int height;
        double pixels;
    } cases[] = {
        {4, 720, 8},      {8, 720, 8},      {50, 720, 50},      {95.5, 720, 95.5},
        {96, 720, 96},    {200, 720, 96},   {4, 1080, 12},      {16, 1080, 24},
        {200, 1080, 144}, {-1e300, 720, 8}, {1e300, 1080, 144},
    };
    const std::vector<std::string> manyLines(80, "字");
    for (const auto& row : cases) {
        VideoCompositor sized(1280, row.height);
        CaptionScene scene = sceneOf(manyLines, 0, 1, 0, 0.1);
        scene.fontSize = row.fontSize;
        ASSERT_TRUE(sized.render(black, scene));
        // The lines that fit: the frame height over the line height at the expected size, rounded
        // down.
        const auto expected = static_cast<int>(std::floor(row.height / lineHeightAt(row.pixels)));
        EXPECT_EQ(sized.lastRenderedLineCount(), expected) << row.fontSize << " at " << row.height;
    }
}

// The band holds three lines with 5 pixels to spare while the limit is 2, so only the limit can
// explain two lines. Ten numbered lines make the newest ones distinct from the oldest.
TEST_F(VideoCompositorTest, OnlyTheNewestLinesOfTheLimitAreDrawnFromTheBandsLowerEdge) {
    const double lineHeight = lineHeightAt(16);
    const double top = 360;
    const double bottom = top + 3 * lineHeight + 5;  // three lines fit
    std::vector<std::string> tenLines;
    for (int index = 1; index <= 10; ++index) {
        tenLines.push_back("第" + std::to_string(index) + "行");
    }
    CaptionScene scene = sceneOf(tenLines, top / 720, bottom / 720);
    scene.maxLines = 2;
    const PixelBuffer output = render(black, scene);
    EXPECT_EQ(compositor.lastRenderedLineCount(), 2);
    const int left = 496 - 2;
    const int right = 784 + 2;
    // Changed pixels in the strip one line high that sits `fromBottom` lines above the band's
    // lower edge, across the band widened to 494…786.
    const auto slot = [&](int fromBottom) {
        return changedPixels(output, left, static_cast<int>(bottom - (fromBottom + 1) * lineHeight), right,
                             static_cast<int>(bottom - fromBottom * lineHeight));
    };
    EXPECT_GT(slot(0), 0);
    EXPECT_GT(slot(1), 0);
    EXPECT_EQ(slot(2), 0) << "the third line from the bottom stays empty";

    // With the limit raised, the band's height becomes the limit: three lines.
    scene.maxLines = 64;
    render(black, scene);
    EXPECT_EQ(compositor.lastRenderedLineCount(), 3);
}

// The expected counts show that a label alone draws nothing, that a label with an original still
// gives one line, and that an original and a translation give two.
TEST_F(VideoCompositorTest, TextOfTheBlocksDecidesWhatIsDrawn) {
    const auto block = [](std::optional<std::string> label, std::optional<std::string> original,
                          std::optional<std::string> translation) {
        return CaptionScene::Block{std::move(label), std::move(original), std::move(translation)};
    };
    const struct {
        const char* situation;
        std::vector<CaptionScene::Block> blocks;
        int lines;
    } cases[] = {
        {"label only", {block("我（Me）", std::nullopt, std::nullopt)}, 0},
        {"empty texts", {block(std::nullopt, "", ""), block("", "", std::nullopt)}, 0},
        {"no blocks", {}, 0},
        {"label and original", {block("L", "T", std::nullopt)}, 1},
        {"original and translation", {block("对方（Remote）", "Hello", "你好")}, 2},
        {"a label-only block among others",
         {block("L", std::nullopt, std::nullopt), block(std::nullopt, "A", "B")},
         2},
    };
    for (const auto& row : cases) {
        CaptionScene scene = sceneOf({}, 0.05, 0.96);
        scene.blocks = row.blocks;
        const PixelBuffer output = render(black, scene);
        EXPECT_EQ(compositor.lastRenderedLineCount(), row.lines) << row.situation;
        // Any pixel changes exactly when a line is drawn, over the black input.
        EXPECT_EQ(changedPixels(output, 0, 0, 1280, 720) > 0, row.lines > 0) << row.situation;
    }
}

// Expectations are in BGRA order: {2, -1, 0.5, 1} clamps to red 1, green 0, blue 0.5, which is
// 255, 0 and about 128, within the tolerance of 1. Lists of 3, 0 and 5 components all fall back to
// white, and an alpha of 7 clamps to 1.
TEST_F(VideoCompositorTest, ColourComponentsAreClampedAndOtherCountsDrawWhite) {
    const struct {
        std::vector<float> rgba;
        Bgra fill;
    } cases[] = {
        {{1, 1, 0, 1}, {0, 255, 255, 255}}, {{2, -1, 0.5, 1}, {128, 0, 255, 255}},
        {{0, 1, 1, 7}, {255, 255, 0, 255}}, {{1, 0, 0}, {255, 255, 255, 255}},
        {{}, {255, 255, 255, 255}},         {{0, 0, 1, 1, 1}, {255, 255, 255, 255}},
    };
    for (const auto& row : cases) {
        CaptionScene scene = sceneOf({"国国国"}, 0.3, 0.96);
        scene.fontSize = 96;
        scene.rgba = row.rgba;
        const Bgra fill = mostFrequentColour(render(black, scene));
        EXPECT_NEAR(fill.blue, row.fill.blue, 1) << fill;
        EXPECT_NEAR(fill.green, row.fill.green, 1) << fill;
        EXPECT_NEAR(fill.red, row.fill.red, 1) << fill;
        // The fill sits over opaque black, so the composed pixel is opaque whatever the colour's
        // alpha.
        EXPECT_EQ(fill.alpha, 255) << fill;
    }
}

// The searched rectangle is the band: 0.3 × 720 = 216 to 0.96 × 720 = 691.2, rounded up to 692,
// across 494…786 with the 2-pixel widening. A green value below 200 marks a pixel the outline
// darkened.
TEST_F(VideoCompositorTest, GlyphEdgesCarryADarkOutline) {
    // On white, the fill is invisible and only the outline darkens the glyph edges.
    const PixelBuffer white = solidFrame(640, 480, {255, 255, 255, 255});
    CaptionScene scene = sceneOf({"国"}, 0.3, 0.96);
    scene.fontSize = 96;
    const PixelBuffer output = render(white, scene);
    int darkened = 0;
    for (int y = 216; y < 692; ++y) {
        for (int x = 494; x < 786; ++x) {
            darkened += pixelAt(output, x, y).green < 200 ? 1 : 0;
        }
    }
    EXPECT_GT(darkened, 20);
}

// The long compound word has to be cut inside the word to fit. In the second case the edges clamp
// to the full frame: 0…1280 across, 0.5 × 720 = 360 to 0.7 × 720 = 504 down.
TEST_F(VideoCompositorTest, NothingIsDrawnOutsideTheWidenedBand) {
    const std::string longText =
        "Captions wrap inside their band, 字幕在区域内换行，一个很长的单词也会被切开："
        "Donaudampfschifffahrtsgesellschaftskapitänswitwe and more words to fill the lines.";
    const struct {
        double left, right, top, bottom;
        int leftPx, rightPx, topPx, bottomPx;
    } cases[] = {
        {0.3, 0.5, 0.2, 0.8, 384, 640, 144, 576}, {-0.5, 1.5, 0.5, 0.7, 0, 1280, 360, 504},  // the full width
    };
    for (const auto& row : cases) {
        CaptionScene scene = sceneOf({longText, longText}, row.top, row.bottom, row.left, row.right);
        const PixelBuffer output = render(black, scene);
        EXPECT_GE(compositor.lastRenderedLineCount(), 2);
        const int inside = changedPixels(output, row.leftPx - 2, row.topPx, row.rightPx + 2, row.bottomPx);
        EXPECT_GT(inside, 0);
        // Every changed pixel in the frame must lie within the band widened by 2 pixels on each
        // side.
        EXPECT_EQ(changedPixels(output, 0, 0, 1280, 720), inside) << "drawn outside " << row.leftPx;
        if (row.leftPx == 0) {
            EXPECT_GT(changedPixels(output, 1000, row.topPx, 1280, row.bottomPx), 0) << "full width used";
        }
    }
}

// Each case first renders the unchanged scene and sees one line, so the later 0 comes from the
// change and not from state left by an earlier case. Edges beyond the frame clamp both to 1,
// leaving right not beyond left; a band 0.01 × 720 = 7.2 pixels high is lower than one line at
// size 16.
TEST_F(VideoCompositorTest, ScenesThatCannotBeLaidOutDrawNoCaptions) {
    const struct {
        const char* situation;
        std::function<void(CaptionScene&)> change;
    } cases[] = {
        {"max_lines 0", [](CaptionScene& scene) { scene.maxLines = 0; }},
        {"max_lines negative", [](CaptionScene& scene) { scene.maxLines = INT64_MIN; }},
        {"top equal to bottom", [](CaptionScene& scene) { scene.top = scene.bottom = 0.5; }},
        {"right left of left", [](CaptionScene& scene) { std::swap(scene.left, scene.right); }},
        {"both edges beyond the frame", [](CaptionScene& scene) { scene.left = 1.2, scene.right = 1.5; }},
        {"font size not finite", [](CaptionScene& scene) { scene.fontSize = INFINITY; }},
        {"top not finite", [](CaptionScene& scene) { scene.top = -INFINITY; }},
        {"band lower than a line", [](CaptionScene& scene) { scene.top = scene.bottom - 0.01; }},
        {"no text", [](CaptionScene& scene) { scene.blocks.clear(); }},
    };
    for (const auto& row : cases) {
        CaptionScene scene = sceneOf({"字幕"}, 0.5, 0.96);
        ASSERT_TRUE(compositor.render(black, scene));
        ASSERT_EQ(compositor.lastRenderedLineCount(), 1);
        row.change(scene);
        const PixelBuffer output = render(black, scene);
        EXPECT_EQ(compositor.lastRenderedLineCount(), 0) << row.situation;
        EXPECT_EQ(changedPixels(output, 0, 0, 1280, 720), 0) << row.situation;
    }
}

// Each copy of `black` is spoiled in one field and must fail as imageConversion; a width of 0 or a
// negative height must fail as invalidGeometry with status 0.
TEST_F(VideoCompositorTest, InputsThatAreNoImageAndBadSizesFail) {
    PixelBuffer zeroWidth = black;
    zeroWidth.width = 0;
    PixelBuffer zeroHeight = black;
    zeroHeight.height = 0;
    PixelBuffer shortRows = black;
    shortRows.bytesPerRow = 640 * 4 - 1;
    PixelBuffer unknown = black;
    unknown.pixelFormat = 0x34323076;  // 'v024'
    PixelBuffer noBytes = black;
    noBytes.bytes.reset();
    const CaptionScene scene = sceneOf({"字幕"}, 0.5, 0.96);
    for (const PixelBuffer& input : {zeroWidth, zeroHeight, shortRows, unknown, noBytes}) {
        const auto output = compositor.render(input, scene);
        ASSERT_FALSE(output);
        EXPECT_EQ(output.error().description(), "imageConversion");
    }
    for (const auto& [width, height] : {std::pair{0, 720}, std::pair{1280, -1}}) {
        VideoCompositor invalid(width, height);
        const auto output = invalid.render(black, scene);
        ASSERT_FALSE(output);
        EXPECT_EQ(output.error(), VideoCompositorError{VideoCompositorError::Case::invalidGeometry});
    }
}

// A scene without font_size fails decoding with a description naming the field; a complete one
// with an original and a translation draws two lines.
TEST_F(VideoCompositorTest, SceneTextIsDecodedFirst) {
    const auto missing = compositor.render(
        black, R"({"blocks":[],"max_lines":3,"top":0,"bottom":1,"left":0,"right":1,"rgba":[1,1,1,1]})");
    ASSERT_FALSE(missing);
    EXPECT_NE(describe(missing.error()).find("font_size"), std::string::npos);
    const auto drawn = compositor.render(
        black,
        R"({"blocks":[{"label":null,"original":"你好","translation":"Hello"}],"bottom":0.9611111283302307,)"
        R"("font_size":16.0,"left":0.38749998807907104,"max_lines":64,"rgba":[1.0,1.0,1.0,1.0],)"
        R"("right":0.612500011920929,"top":0.05000000074505806})");
    ASSERT_TRUE(drawn);
    EXPECT_EQ(compositor.lastRenderedLineCount(), 2);
}

}  // namespace
}  // namespace vexilo::media

// The offscreen platform lets QGuiApplication start without a display; it must exist before any
// test uses fonts or text layout.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
