/*
 * Loads a one-frame GIF from bytes in memory through giflib's read callback and decodes its colour
 * indices only when they are first needed. PictureFromGifBytes copies the bytes, reads past
 * extensions to the first image descriptor, checks the image size and builds a 256-entry colour
 * table. The decoder, left at the first pixels, is kept in open_ so the first DecodeRows goes on
 * from there; any later decoding reopens the copied bytes. Rows arrive either into indices_
 * (EnsureDecoded) or, in Render's fast path, straight into the selected bitmap.
 */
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

// giflib's input callback: it copies at most what remains, so a short count marks the end of the
// data, and a negative request reads nothing.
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

// Reads the extension's first block, then each following sub-block until giflib hands back null.
bool SkipExtension(GifFileType* gif) {
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return false;
    while (block) {
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return false;
    }
    return true;
}

// Calls `row(y)` for the image's rows in the order the file stores them (the
// four passes of an interlaced image) until it returns false. Rows are
// counted out rather than listed: decoding usually stops long before a
// damaged file's claimed height.
template <class Row>
void ForEachRow(int height, bool interlaced, Row&& row) {
    if (!interlaced) {
        for (int y = 0; y < height; ++y) {
            if (!row(y)) return;
        }
        return;
    }
    // The four interlace passes take rows 0, 8, 16…; 4, 12…; 2, 6, 10…; then the odd rows. A
    // height of 5 is visited as 0, 4, 2, 1, 3.
    static constexpr int kStart[] = {0, 4, 2, 1};
    static constexpr int kStep[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
        for (int y = kStart[pass]; y < height; y += kStep[pass]) {
            if (!row(y)) return;
        }
    }
}

// Opens GIF bytes and reads through to the first image's descriptor.
GifHandle OpenToImage(MemoryReader* reader) {
    int error = 0;
    GifHandle gif(DGifOpen(reader, ReadFromMemory, &error));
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
    return gif;
}

}  // namespace

struct Picture::OpenState {
    MemoryReader reader{};
    GifHandle gif;
};

std::unique_ptr<Picture> PictureFromGifBytes(const uint8_t* data, size_t size) {
    // 13 bytes is the GIF signature plus the logical screen descriptor, the least a file can hold.
    if (!data || size < 13) return nullptr;
    auto picture = std::unique_ptr<Picture>(new Picture);
    // The reader points into data_, so the picture keeps its own copy of the bytes for as long as
    // a decoder may read them.
    picture->data_.assign(data, data + size);
    auto state = std::make_shared<Picture::OpenState>();
    state->reader = {picture->data_.data(), size, 0};
    state->gif = OpenToImage(&state->reader);
    if (!state->gif) return nullptr;
    const GifFileType* gif = state->gif.get();
    const GifImageDesc& desc = gif->Image;
    // The image's local colour table wins over the global one.
    const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
    if (!map || desc.Width <= 0 || desc.Height <= 0) return nullptr;
    size_t area = static_cast<size_t>(desc.Width) * static_cast<size_t>(desc.Height);
    // One index byte per pixel: a 30000 × 30000 image needs 900,000,000 bytes, more than the
    // 536,870,912 allowed, and is refused.
    if (area > kMaxBitmapBytes) return nullptr;

    picture->width_ = desc.Width;
    picture->height_ = desc.Height;
    // All 256 entries always exist, so any index byte can look up a colour; entries beyond the
    // file's table stay black.
    picture->colors_.assign(256, 0);
    for (int i = 0; i < map->ColorCount && i < 256; ++i) {
        const GifColorType& c = map->Colors[i];
        picture->colors_[static_cast<size_t>(i)] =
            (uint32_t{c.Red} << 16) | (uint32_t{c.Green} << 8) | c.Blue;
    }
    picture->open_ = std::move(state);
    return picture;
}

int Picture::DecodeRows(const std::function<uint8_t*(int)>& into) const {
    // Taking open_ means the load-time decoder serves one decoding only; a second call starts a
    // new decoder at the beginning of data_.
    std::shared_ptr<OpenState> state = std::move(open_);
    if (!state) {
        state = std::make_shared<OpenState>();
        state->reader = {data_.data(), data_.size(), 0};
        state->gif = OpenToImage(&state->reader);
        if (!state->gif) return 0;
    }
    GifFileType* gif = state->gif.get();
    // Rows the caller declines still have to be read to reach later ones, so they are decoded into
    // this buffer.
    std::vector<uint8_t> scratch(static_cast<size_t>(width_));
    int rows = 0;
    ForEachRow(height_, gif->Image.Interlace, [&](int y) {
        uint8_t* row = into(y);
        // On damage the row keeps what was decoded of it, as viewers show it.
        if (DGifGetLine(gif, row ? row : scratch.data(), width_) == GIF_ERROR) return false;
        ++rows;
        return true;
    });
    return rows;
}

// Rows are held only as far as the data reaches: a damaged or hostile file can
// claim a frame of hundreds of megabytes and carry a few bytes of it.
void Picture::EnsureDecoded() const {
    if (decoded_) return;
    // Set before decoding, so a file that breaks is not decoded again on every call.
    decoded_ = true;
    const size_t width = static_cast<size_t>(width_);
    rows_decoded_ = DecodeRows([this, width](int y) {
        const size_t end = (static_cast<size_t>(y) + 1) * width;
        // indices_ reaches the end of the latest row delivered; for an interlaced image, rows that
        // a later pass fills in are index 0 until then.
        if (indices_.size() < end) indices_.resize(end, 0);
        return indices_.data() + static_cast<size_t>(y) * width;
    });
}

const uint8_t* Picture::HeldRow(int y) const {
    const size_t start = static_cast<size_t>(y) * static_cast<size_t>(width_);
    return start < indices_.size() ? indices_.data() + start : nullptr;
}

uint8_t Picture::Index(int x, int y) const {
    EnsureDecoded();
    const uint8_t* row = HeldRow(y);
    return row ? row[x] : 0;
}

int Picture::RowsDecoded() const {
    EnsureDecoded();
    return rows_decoded_;
}

bool Picture::Render(DC& dc, int x, int y, int cx, int cy) const {
    Bitmap* b = dc.Selected();
    if (!b) return false;
    cx = std::min(cx, width_);
    cy = std::min(cy, height_);
    const bool same_table = b->BitCount() == 8 && b->ColorTable() == colors_;
    // This path runs only before any decoding and only when every column fits. It leaves decoded_
    // false, so a later Index call decodes the file again.
    if (!decoded_ && same_table && cx == width_ && x >= 0 && x + width_ <= b->Width()) {
        // Whole rows fit: they are decoded in place, with no copy and no colour matching.
        DecodeRows([&](int row) -> uint8_t* {
            if (row >= cy || y + row < 0 || y + row >= b->Height()) return nullptr;
            return b->Row(y + row) + x;
        });
        return true;
    }
    EnsureDecoded();
    // The table maps each index to a bitmap value: the index itself for the same table, the
    // nearest table entry for an indexed bitmap, or the colour itself for a direct-colour bitmap.
    uint32_t lut[256];
    for (int i = 0; i < 256; ++i) {
        COLORREF c = colors_[static_cast<size_t>(i)];
        if (same_table) {
            lut[i] = static_cast<uint32_t>(i);
        } else {
            lut[i] = b->BitCount() <= 8 ? static_cast<uint32_t>(NearestIndex(b->ColorTable(), c)) : c;
        }
    }
    // These are the visible columns in picture coordinates. With x = −3, cx = 10 on an
    // 8-pixel-wide bitmap, x0 = 3 and x1 = 10.
    int x0 = std::max(0, -x), x1 = std::min(cx, b->Width() - x);
    std::vector<uint8_t> blank;
    for (int row = std::max(0, -y); row < cy && y + row < b->Height(); ++row) {
        const uint8_t* src = HeldRow(row);
        if (!src) {
            // Rows the data never reached are drawn as index 0.
            if (blank.empty()) blank.assign(static_cast<size_t>(width_), 0);
            src = blank.data();
        }
        if (same_table && x1 > x0) {
            std::memcpy(b->Row(y + row) + x + x0, src + x0, static_cast<size_t>(x1 - x0));
        } else if (b->BitCount() == 8) {
            uint8_t* dst = b->Row(y + row) + x;
            for (int col = x0; col < x1; ++col) dst[col] = static_cast<uint8_t>(lut[src[col]]);
        } else {
            for (int col = x0; col < x1; ++col) b->SetPixelValue(x + col, y + row, lut[src[col]]);
        }
    }
    return true;
}

}  // namespace gdi
