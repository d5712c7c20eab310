#include "platform/gdi/Picture.hpp"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>

namespace gdi {

namespace {

struct MemoryReader {
    const uint8_t* data;
    size_t size;
    size_t pos;
};

int ReadFromMemory(GifFileType* gif, GifByteType* out, int wanted) {
    auto* r = static_cast<MemoryReader*>(gif->UserData);
    size_t n = std::min(static_cast<size_t>(std::max(wanted, 0)), r->size - r->pos);
    std::memcpy(out, r->data + r->pos, n);
    r->pos += n;
    return static_cast<int>(n);
}

struct GifCloser {
    void operator()(GifFileType* gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};
using GifHandle = std::unique_ptr<GifFileType, GifCloser>;

bool SkipExtension(GifFileType* gif) {
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return false;
    while (block) {
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return false;
    }
    return true;
}

// Image rows in the order an interlaced image stores them.
std::vector<int> RowOrder(int height, bool interlaced) {
    std::vector<int> order;
    order.reserve(static_cast<size_t>(height));
    if (!interlaced) {
        for (int y = 0; y < height; ++y) order.push_back(y);
        return order;
    }
    static constexpr int kStart[] = {0, 4, 2, 1};
    static constexpr int kStep[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
        for (int y = kStart[pass]; y < height; y += kStep[pass]) order.push_back(y);
    }
    return order;
}

}  // namespace

std::unique_ptr<Picture> PictureFromGifBytes(const uint8_t* data, size_t size) {
    if (!data || size < 13) return nullptr;
    MemoryReader reader{data, size, 0};
    int error = 0;
    GifHandle gif(DGifOpen(&reader, ReadFromMemory, &error));
    if (!gif) return nullptr;

    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) return nullptr;
        if (type == EXTENSION_RECORD_TYPE) {
            if (!SkipExtension(gif.get())) return nullptr;
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) return nullptr;
        break;
    }
    if (DGifGetImageDesc(gif.get()) == GIF_ERROR) return nullptr;
    const GifImageDesc& desc = gif->Image;
    const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
    if (!map || desc.Width <= 0 || desc.Height <= 0) return nullptr;
    size_t area = static_cast<size_t>(desc.Width) * static_cast<size_t>(desc.Height);
    if (area > kMaxBitmapBytes) return nullptr;

    auto picture = std::unique_ptr<Picture>(new Picture);
    picture->width_ = desc.Width;
    picture->height_ = desc.Height;
    picture->colors_.assign(256, 0);
    for (int i = 0; i < map->ColorCount && i < 256; ++i) {
        const GifColorType& c = map->Colors[i];
        picture->colors_[static_cast<size_t>(i)] =
            (uint32_t{c.Red} << 16) | (uint32_t{c.Green} << 8) | c.Blue;
    }
    try {
        picture->indices_.assign(area, 0);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    for (int y : RowOrder(desc.Height, desc.Interlace)) {
        GifPixelType* row = picture->indices_.data() + static_cast<size_t>(y) * desc.Width;
        if (DGifGetLine(gif.get(), row, desc.Width) == GIF_ERROR) {
            // The row may hold a part of what was decoded; keep it, as viewers do.
            break;
        }
        ++picture->rows_decoded_;
    }
    return picture;
}

bool Picture::Render(DC& dc, int x, int y, int cx, int cy) const {
    Bitmap* b = dc.Selected();
    if (!b) return false;
    cx = std::min(cx, width_);
    cy = std::min(cy, height_);
    uint32_t lut[256];
    const bool same_table = b->BitCount() == 8 && b->ColorTable() == colors_;
    for (int i = 0; i < 256; ++i) {
        if (same_table) {
            lut[i] = static_cast<uint32_t>(i);
            continue;
        }
        COLORREF c = colors_[static_cast<size_t>(i)];
        lut[i] = b->BitCount() <= 8 ? static_cast<uint32_t>(NearestIndex(b->ColorTable(), c)) : c;
    }
    int x0 = std::max(0, -x), x1 = std::min(cx, b->Width() - x);
    for (int row = std::max(0, -y); row < cy && y + row < b->Height(); ++row) {
        const uint8_t* src = indices_.data() + static_cast<size_t>(row) * width_;
        if (b->BitCount() == 8) {
            uint8_t* dst = b->Row(y + row) + x;
            for (int col = x0; col < x1; ++col) dst[col] = static_cast<uint8_t>(lut[src[col]]);
        } else {
            for (int col = x0; col < x1; ++col) b->SetPixelValue(x + col, y + row, lut[src[col]]);
        }
    }
    return true;
}

}  // namespace gdi
