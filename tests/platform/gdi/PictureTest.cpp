// The picture loader against GIFs made by ffmpeg: every pixel's colour is the
// colour ffmpeg itself decodes; damaged files keep the rows before the damage,
// and memory follows the rows decoded, not the size a header claims.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/gdi/Picture.hpp"
#include "tests/engine/tags/LargestAllocation.hpp"

namespace gdi {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class PictureFromFfmpeg : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg missing";
        dir_ = fs::temp_directory_path() / ("gdi_picture_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ec;
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }
    // A one-frame GIF of ffmpeg's test pattern, and ffmpeg's own decoding of it as RGB.
    void Make(const std::string& size, const std::string& extra) {
        gif_ = dir_ / "p.gif";
        const fs::path rgb = dir_ / "p.rgb";
        std::string cmd = "ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=" + size + " -frames:v 1 " +
                          extra + " '" + gif_.string() + "' && ffmpeg -loglevel error -y -i '" +
                          gif_.string() + "' -f rawvideo -pix_fmt rgb24 '" + rgb.string() + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        bytes_ = ReadAll(gif_);
        rgb_ = ReadAll(rgb);
    }
    fs::path dir_, gif_;
    std::vector<uint8_t> bytes_, rgb_;
};

TEST_F(PictureFromFfmpeg, EveryPixelHasTheReferenceColour) {
    for (const char* size : {"64x48", "173x31"}) {
        Make(size, "");
        auto picture = PictureFromGifBytes(bytes_.data(), bytes_.size());
        ASSERT_NE(picture, nullptr);
        const int w = picture->Width(), h = picture->Height();
        ASSERT_EQ(rgb_.size(), static_cast<size_t>(w) * h * 3);
        BITMAPINFOHEADER hd;
        hd.biWidth = w;
        hd.biHeight = h;
        hd.biBitCount = 32;
        auto target = CreateDIBSection(hd, nullptr);
        DC dc;
        dc.SelectObject(target.get());
        ASSERT_TRUE(picture->Render(dc, 0, 0, w, h));
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const uint8_t* e = rgb_.data() + (static_cast<size_t>(y) * w + x) * 3;
                ASSERT_EQ(target->PixelColor(x, y), uint32_t(e[0] << 16 | e[1] << 8 | e[2])) << x << "," << y;
            }
        }
    }
}

TEST_F(PictureFromFfmpeg, DamagedDataKeepsTheRowsBeforeIt) {
    Make("64x48", "");
    auto whole = PictureFromGifBytes(bytes_.data(), bytes_.size());
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(whole->RowsDecoded(), 48);
    auto part = PictureFromGifBytes(bytes_.data(), bytes_.size() * 2 / 3);
    ASSERT_NE(part, nullptr);
    EXPECT_GT(part->RowsDecoded(), 0);
    EXPECT_LT(part->RowsDecoded(), 48);
    for (int x = 0; x < 64; ++x) EXPECT_EQ(part->Index(x, 0), whole->Index(x, 0));
    for (size_t cut = 0; cut < bytes_.size(); cut += 7) PictureFromGifBytes(bytes_.data(), cut);
}

// A frame that claims 65000 × 4000 pixels (260 MB of indices) and carries two
// bytes of image data: the picture holds the row the data reached, not the claim.
TEST(Picture, AClaimedSizeIsNotHeldBeyondTheDecodedData) {
    const uint8_t gif[] = {'G', 'I', 'F', '8', '9', 'a', 16, 0, 16, 0, 0x80, 0, 0,  // screen, 2 colours
                           0x00, 0x00, 0x00, 0xFF, 0x00, 0x00,                      // black, red
                           0x2C, 0, 0, 0, 0, 0xE8, 0xFD, 0xA0, 0x0F, 0x00,          // 65000 × 4000
                           2, 2, 0x4C, 0x00, 0, 0x3B};  // clear, 1, 1, 0, 0; then the data ends
    allocprobe::Reset();
    auto picture = PictureFromGifBytes(gif, sizeof gif);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->Width(), 65000);
    EXPECT_EQ(picture->Height(), 4000);
    EXPECT_EQ(picture->Index(0, 0), 1);
    EXPECT_EQ(picture->Index(1, 0), 1);
    EXPECT_EQ(picture->Index(2, 0), 0);
    EXPECT_EQ(picture->Index(5, 3999), 0);
    EXPECT_EQ(picture->RowsDecoded(), 0);

    // Drawn with another table, through the colour matching.
    BITMAPINFOHEADER hd;
    hd.biWidth = 16;
    hd.biHeight = 16;
    hd.biBitCount = 8;
    hd.biClrUsed = 2;
    const COLORREF table[] = {0xFF0000, 0x000000};  // red first
    auto bitmap = CreateDIBSection(hd, table);
    ASSERT_NE(bitmap, nullptr);
    DC dc;
    dc.SelectObject(bitmap.get());
    ASSERT_TRUE(picture->Render(dc, 0, 0, 16, 16));
    EXPECT_EQ(bitmap->PixelValue(0, 0), 0u);
    EXPECT_EQ(bitmap->PixelValue(1, 0), 0u);
    EXPECT_EQ(bitmap->PixelValue(2, 0), 1u);
    EXPECT_EQ(bitmap->PixelValue(0, 15), 1u);
    EXPECT_LT(allocprobe::Largest(), size_t{1} << 20);
}

TEST(Picture, NoPictureWithoutAnImage) {
    const uint8_t header_only[] = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0x3B};
    EXPECT_EQ(PictureFromGifBytes(header_only, sizeof header_only), nullptr);
    EXPECT_EQ(PictureFromGifBytes(nullptr, 0), nullptr);
}

}  // namespace
}  // namespace gdi
