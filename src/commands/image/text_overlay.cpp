/*
 * Draws text and translucent boxes onto an RGBA canvas to label the frames of a grid, with
 * FreeType supplying the glyph shapes. An OverlayFontCell looks for a usable font once and shares
 * its bytes; TextFace::open turns them into a face at one pixel scale and keeps them alive for as
 * long as it needs them. Measuring and drawing go through the same walk over the text, so both
 * place the pen alike. The label and note functions take their sizes from the scale, measure the
 * line, blend a box where one is used, and draw the text last. The canvas must hold four bytes per
 * pixel with no gaps between rows, and coordinates that would overflow are clamped.
 */
#include "commands/image/text_overlay.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "commands/image/store.h"
#include "core/log.h"
#include "core/read_file.h"
#include "core/text.h"

namespace commands::image {
namespace {

constexpr Rgba kFallbackColour{15, 17, 21, 255};
// Alpha 166 of 255 covers about 65 percent of what lies beneath; the 153 of the note band covers
// 60 percent.
constexpr Rgba kLabelBox{0, 0, 0, 166};
constexpr Rgba kNoteBand{0, 0, 0, 153};

// Adds in 64 bits and clamps, so a box near the 32-bit limit is cut off at the edge instead of
// wrapping round to the left or top.
std::uint32_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(a + b, std::numeric_limits<std::uint32_t>::max()));
}

std::optional<std::uint8_t> hex_pair(std::string_view digits) {
    auto value = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    // The view must hold at least two characters, as both are read unchecked. "a6" gives 10 * 16 +
    // 6 = 166.
    const int high = value(digits[0]);
    const int low = value(digits[1]);
    if (high < 0 || low < 0)
        return std::nullopt;
    return static_cast<std::uint8_t>(high * 16 + low);
}

// The next code point of UTF-8 text; an invalid byte reads as U+FFFD.
char32_t next_code_point(std::string_view text, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    // The leading bits of the first byte tell how many continuation bytes follow; -1 marks a byte
    // that cannot start a character.
    int extra = b0 < 0x80 ? 0 : (b0 >> 5) == 0x6 ? 1 : (b0 >> 4) == 0xE ? 2 : (b0 >> 3) == 0x1E ? 3 : -1;
    // For longer sequences this also catches text that ends before its last continuation byte. For
    // a single byte the added 1 keeps the test false, since i is inside the text.
    if (extra < 0 || i + extra >= text.size() + (extra == 0 ? 1 : 0)) {
        ++i;
        return 0xFFFD;
    }
    // The mask keeps the payload bits of the first byte: 0x1F, 0x0F or 0x07 for one, two or three
    // further bytes. E4 B8 AD starts as 4, becomes 0x138 and ends as 0x4E2D.
    char32_t cp = extra == 0 ? b0 : b0 & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
        const auto b = static_cast<unsigned char>(text[i + k]);
        if ((b & 0xC0) != 0x80) {
            // Only the first byte is skipped, so a valid character that directly follows a broken
            // sequence is still read.
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    i += extra + 1;
    return cp;
}

// Counts the bytes that are not UTF-8 continuation bytes, which is one per character in valid
// text.
std::size_t character_count(std::string_view text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

void drop_last_character(std::string& text) {
    // The text must not be empty, or the subtraction would wrap. Stepping back over continuation
    // bytes removes a whole character, so no partial sequence is left at the end.
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
        --start;
    text.resize(start);
}

// Rounds first and applies the floor afterwards: 0.35 at scale 20 gives 7, while at scale 10 it
// gives 4 and is raised to 6.
std::uint32_t scaled_metric(float factor, std::uint32_t scale, std::uint32_t floor) {
    return std::max(static_cast<std::uint32_t>(std::round(factor * static_cast<float>(scale))), floor);
}

}  // namespace

Rgba parse_hex_color(std::string_view text) {
    text = text::trim(text);
    while (text.starts_with('#'))
        text.remove_prefix(1);
    if (text.size() != 6 && text.size() != 8)
        return kFallbackColour;
    Rgba colour{0, 0, 0, 255};
    std::uint8_t* channels[] = {&colour.r, &colour.g, &colour.b, &colour.a};
    // Six digits fill only red, green and blue and leave alpha at 255; eight also set alpha. One
    // bad digit discards the whole colour, so "#ff8000" gives 255, 128, 0, 255 but "#ff80zz" gives
    // the fallback.
    for (std::size_t i = 0; i * 2 < text.size(); ++i) {
        auto pair = hex_pair(text.substr(i * 2, 2));
        if (!pair)
            return kFallbackColour;
        *channels[i] = *pair;
    }
    return colour;
}

Rgba blend_over(Rgba top, Rgba bottom) {
    // The two extremes return an input unchanged, so they lose nothing to the float arithmetic and
    // truncation below.
    if (top.a == 0)
        return bottom;
    if (top.a == 255)
        return top;
    const float at = top.a / 255.0f;
    const float ab = bottom.a / 255.0f;
    const float ao = at + ab - at * ab;
    if (ao == 0.0f)
        return bottom;
    auto channel = [&](std::uint8_t t, std::uint8_t b) {
        // Colours are stored without alpha multiplied in, so each is weighted by its alpha and the
        // sum divided by the resulting alpha. Grey 100 at alpha 100 over opaque black gives 39.2,
        // which is cut to 39.
        const float c = (t / 255.0f * at + b / 255.0f * ab * (1.0f - at)) / ao;
        return static_cast<std::uint8_t>(c * 255.0f);
    };
    return {channel(top.r, bottom.r), channel(top.g, bottom.g), channel(top.b, bottom.b),
            static_cast<std::uint8_t>(ao * 255.0f)};
}

// Neither this nor set_pixel checks bounds: callers must keep x below the width and y below the
// height. The row offset is computed as size_t so that large canvases do not overflow 32 bits.
Rgba pixel_at(const Image& canvas, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = canvas.pixels.data() + (static_cast<std::size_t>(y) * canvas.width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

void set_pixel(Image& canvas, std::uint32_t x, std::uint32_t y, Rgba colour) {
    std::uint8_t* p = canvas.pixels.data() + (static_cast<std::size_t>(y) * canvas.width + x) * 4;
    p[0] = colour.r;
    p[1] = colour.g;
    p[2] = colour.b;
    p[3] = colour.a;
}

void fill_rect_blended(Image& canvas, std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height,
                       Rgba colour) {
    if (width == 0 || height == 0 || colour.a == 0)
        return;
    // Clipping happens only at the right and bottom, as coordinates are unsigned. A start beyond
    // the canvas leaves the loops empty.
    const std::uint32_t right = std::min(saturating_add(x, width), canvas.width);
    const std::uint32_t bottom = std::min(saturating_add(y, height), canvas.height);
    const std::uint32_t alpha = colour.a;
    const std::uint32_t inverse = 255 - alpha;
    for (std::uint32_t row = y; row < bottom; ++row) {
        for (std::uint32_t column = x; column < right; ++column) {
            if (alpha == 255) {
                set_pixel(canvas, column, row, colour);
                continue;
            }
            const Rgba pixel = pixel_at(canvas, column, row);
            // Integer blending, where the added 127 rounds to nearest, unlike the truncating
            // blend_over. A black box of alpha 166 over opaque white has inverse 89, so alpha
            // becomes 166 + 89 = 255 and each channel 22822 / 255 = 89.
            const std::uint32_t out_a = alpha + (inverse * pixel.a + 127) / 255;
            if (out_a == 0) {
                set_pixel(canvas, column, row, {0, 0, 0, 0});
                continue;
            }
            auto channel = [&](std::uint32_t c, std::uint32_t p) {
                return static_cast<std::uint8_t>(std::min<std::uint32_t>(
                    255, (c * alpha + (p * pixel.a * inverse + 127) / 255 + out_a / 2) / out_a));
            };
            set_pixel(canvas, column, row,
                      {channel(colour.r, pixel.r), channel(colour.g, pixel.g), channel(colour.b, pixel.b),
                       static_cast<std::uint8_t>(out_a)});
        }
    }
}

// ---- The font --------------------------------------------------------------------------------

using FtLibrary = std::unique_ptr<FT_LibraryRec_, decltype(&FT_Done_FreeType)>;
using FtFace = std::unique_ptr<FT_FaceRec_, decltype(&FT_Done_Face)>;

namespace {

// The order of the members matters: they are destroyed in reverse, so the face is released before
// its library. FT_Done_FreeType also frees the faces still open, and the other order would release
// the face twice.
struct FontHandles {
    FtLibrary library{nullptr, FT_Done_FreeType};
    FtFace face{nullptr, FT_Done_Face};
};

// Face 0 of the data, which must stay alive as long as the face; nothing unless it is an outline font.
std::optional<FontHandles> open_face(const std::string& data) {
    FontHandles handles;
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0)
        return std::nullopt;
    // Ownership is taken as soon as each handle exists, so the early returns below release
    // whatever was opened.
    handles.library.reset(library);
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(data.data()), static_cast<FT_Long>(data.size()), 0,
                           &face) != 0)
        return std::nullopt;
    handles.face.reset(face);
    if (!FT_IS_SCALABLE(face))
        return std::nullopt;
    return handles;
}

}  // namespace

// The order is the preference, as the first file that opens wins. The fonts with Chinese glyphs
// come first; the later ones mainly serve Latin text.
std::vector<std::filesystem::path> default_overlay_font_candidates() {
    return {
        "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc",
        "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc",
        "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
        "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
        "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
        "/usr/share/fonts/truetype/freefont/FreeSans.ttf",
    };
}

std::shared_ptr<const OverlayFont> load_overlay_font(const std::vector<std::filesystem::path>& candidates) {
    for (const auto& path : candidates) {
        auto data = read_file_bytes(path);
        // The face opened here is only a test and is closed at once. It borrows the bytes of data,
        // which are moved into the shared font below, so it could not be kept.
        if (!data || !open_face(*data))
            continue;
        LOG_INFO(kLogTarget, "Loaded storyboard overlay font from {}", path.string());
        return std::make_shared<const OverlayFont>(OverlayFont{path, std::move(*data)});
    }
    LOG_INFO(kLogTarget, "No suitable system font found for storyboard text overlay");
    return nullptr;
}

OverlayFontCell::OverlayFontCell(std::vector<std::filesystem::path> candidates) : candidates_(std::move(candidates)) {}

std::shared_ptr<const OverlayFont> OverlayFontCell::get() {
    // The search runs once even when several threads call together, and the others wait for it. A
    // null result is remembered too, so a font installed later is not noticed by this cell.
    std::call_once(once_, [this] { font_ = load_overlay_font(candidates_); });
    return font_;
}

OverlayFontCell& process_overlay_font_cell() {
    // Built on the first call and shared by the whole process; no font file is read until get() is
    // called.
    static OverlayFontCell cell;
    return cell;
}

// ---- Lines of text ---------------------------------------------------------------------------

namespace {

struct GlyphInfo {
    FT_UInt index = 0;
    double advance = 0;  // pixels
    bool outlined = false;
    std::uint32_t rows = 0;  // height of its pixel box
};

}  // namespace

// The font is declared before the handles so that it is destroyed after them, because FreeType
// reads glyphs from its bytes while the face is open. Glyph facts are cached per code point; the
// map keeps its entries in place, so references returned by glyph() survive later insertions.
struct TextFace::State {
    std::shared_ptr<const OverlayFont> font;
    FontHandles handles;
    std::uint32_t scale = 0;
    double ascent = 0;
    std::map<char32_t, GlyphInfo> glyphs;

    FT_Face face() const { return handles.face.get(); }

    // Loads the glyph into the face's slot, unhinted, as an outline.
    bool load(FT_UInt index) { return FT_Load_Glyph(face(), index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0; }

    static bool has_outline(FT_GlyphSlot slot) {
        return slot->format == FT_GLYPH_FORMAT_OUTLINE && slot->outline.n_points > 0;
    }

    const GlyphInfo& glyph(char32_t code) {
        auto found = glyphs.find(code);
        if (found != glyphs.end())
            return found->second;
        GlyphInfo info;
        info.index = FT_Get_Char_Index(face(), code);
        // A glyph that fails to load is cached as well, with no advance and no outline, so it
        // takes no space and is not tried again.
        if (load(info.index)) {
            FT_GlyphSlot slot = face()->glyph;
            // FreeType gives this advance in 16.16 fixed point, hence the division by 65536. It
            // keeps the fraction that the rounded advance would lose.
            info.advance = slot->linearHoriAdvance / 65536.0;
            // Must be read before rendering, which turns the slot from an outline into a bitmap.
            info.outlined = has_outline(slot);
            if (info.outlined && FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) == 0)
                info.rows = slot->bitmap.rows;
        }
        return glyphs.emplace(code, info).first->second;
    }

    double kerning(FT_UInt left, FT_UInt right) {
        if (!FT_HAS_KERNING(face()))
            return 0;
        FT_Vector delta{};
        if (FT_Get_Kerning(face(), left, right, FT_KERNING_UNFITTED, &delta) != 0)
            return 0;
        // Unfitted kerning comes in 64ths of a pixel, so -32 moves the next glyph half a pixel to
        // the left.
        return delta.x / 64.0;
    }

    // Calls place(glyph, pen) for every character, the pen at the glyph's origin.
    template <class Place>
    double walk(std::string_view text, Place&& place) {
        double pen = 0;
        std::optional<FT_UInt> previous_outlined;
        for (std::size_t i = 0; i < text.size();) {
            const GlyphInfo& info = glyph(next_code_point(text, i));
            // A glyph without an outline, such as a space, moves the pen but takes no kerning. The
            // last outlined glyph stays the left partner for the next one.
            if (info.outlined) {
                if (previous_outlined)
                    pen += kerning(*previous_outlined, info.index);
                previous_outlined = info.index;
            }
            place(info, pen);
            pen += info.advance;
        }
        // The final pen position is the total advance of the line, which measure turns into its
        // width.
        return pen;
    }
};

TextFace::TextFace(std::unique_ptr<State> state) : state_(std::move(state)) {}
TextFace::TextFace(TextFace&&) noexcept = default;
TextFace& TextFace::operator=(TextFace&&) noexcept = default;
TextFace::~TextFace() = default;

std::optional<TextFace> TextFace::open(std::shared_ptr<const OverlayFont> font, std::uint32_t scale) {
    if (!font)
        return std::nullopt;
    auto state = std::make_unique<State>();
    // The font moves into the state before the face is opened, so the face refers to bytes that
    // the state itself keeps alive.
    state->font = std::move(font);
    auto handles = open_face(state->font->data);
    if (!handles)
        return std::nullopt;
    state->handles = std::move(*handles);
    FT_Size_RequestRec request{};
    // This request type fits the distance from ascender to descender to the scale, not the em
    // square. Sizes are in 64ths of a pixel, so scale 20 is passed as 1280.
    request.type = FT_SIZE_REQUEST_TYPE_REAL_DIM;
    request.width = static_cast<FT_Long>(scale) * 64;
    request.height = static_cast<FT_Long>(scale) * 64;
    if (FT_Request_Size(state->face(), &request) != 0)
        return std::nullopt;
    state->scale = scale;
    // The ascender is in font units; multiplied by the 16.16 scale it becomes 64ths of a pixel,
    // and the division gives pixels.
    state->ascent = FT_MulFix(state->face()->ascender, state->face()->size->metrics.y_scale) / 64.0;
    return TextFace(std::move(state));
}

std::uint32_t TextFace::scale() const {
    return state_->scale;
}

TextSize TextFace::measure(std::string_view text) {
    if (text.empty())
        return {};
    std::uint32_t height = 0;
    // The height is that of the tallest glyph bitmap, not of the line, so text without tall
    // letters measures lower and is centred by what it shows.
    const double end = state_->walk(text, [&](const GlyphInfo& info, double) {
        if (info.outlined)
            height = std::max(height, info.rows);
    });
    // Rounds up and adds one spare pixel: an end at 23.4 gives width 25. A negative end caused by
    // kerning counts as 0.
    return {static_cast<std::uint32_t>(1 + std::ceil(std::max(end, 0.0))), height};
}

void TextFace::draw(Image& canvas, Rgba colour, std::int32_t x, std::int32_t y, std::string_view text) {
    State& s = *state_;
    s.walk(text, [&](const GlyphInfo& info, double pen) {
        // The cache holds no shapes and the face has a single glyph slot, so the outline is loaded
        // afresh for each character before it is shifted.
        if (!info.outlined || !s.load(info.index))
            return;
        FT_GlyphSlot slot = s.face()->glyph;
        // The fraction of the pen position moves the outline; the whole pixels move the box.
        const double whole = std::floor(pen);
        // The shift is in 64ths of a pixel and must precede rendering. A pen at 12.25 puts the box
        // at 12 and moves the outline by 16.
        FT_Outline_Translate(&slot->outline, static_cast<FT_Pos>(std::lround((pen - whole) * 64)), 0);
        if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0)
            return;
        const FT_Bitmap& bitmap = slot->bitmap;
        const std::int64_t left = x + static_cast<std::int64_t>(whole) + slot->bitmap_left;
        // y is the top of the line, and the baseline lies one ascent below it. With ascent 15.6
        // and a bitmap reaching 12 above the baseline, the first row lands at y + 4.
        const std::int64_t top = y + std::llround(s.ascent - slot->bitmap_top);
        for (unsigned row = 0; row < bitmap.rows; ++row) {
            const std::int64_t py = top + row;
            // Text may start or run outside the canvas. Signed 64-bit positions let each pixel be
            // tested before it is converted to the unsigned coordinates that pixel_at and
            // set_pixel require.
            if (py < 0 || py >= canvas.height)
                continue;
            for (unsigned column = 0; column < bitmap.width; ++column) {
                const std::int64_t px = left + column;
                if (px < 0 || px >= canvas.width)
                    continue;
                // Rows are found through the pitch, since a bitmap row can take more bytes than
                // its width. Coverage then scales the alpha of the colour, which smooths the
                // edges.
                const float coverage = bitmap.buffer[row * bitmap.pitch + column] / 255.0f;
                const float scaled = colour.a * coverage;
                const std::uint8_t alpha = scaled >= 255.0f ? 255
                                           : scaled <= 0.0f ? 0
                                                            : static_cast<std::uint8_t>(scaled);
                Rgba top_colour = colour;
                top_colour.a = alpha;
                const auto ux = static_cast<std::uint32_t>(px);
                const auto uy = static_cast<std::uint32_t>(py);
                // Reads the canvas as it is now, so overlapping glyphs blend over each other and
                // over the box drawn before them.
                set_pixel(canvas, ux, uy, blend_over(top_colour, pixel_at(canvas, ux, uy)));
            }
        }
    });
}

// ---- Labels and notes ------------------------------------------------------------------------

OverlayMetrics overlay_metrics(std::uint32_t scale) {
    // At scale 20 the values are 7, 23 and 27; at scale 10 the floors take over and give 6, 18 and
    // 18.
    return {scaled_metric(0.35f, scale, 6), scaled_metric(1.15f, scale, 18), scaled_metric(1.35f, scale, 18)};
}

std::string fit_note_text(TextFace& face, std::string_view note, std::uint32_t width_limit) {
    std::string folded(text::trim(text::collapse_white_space(note)));
    if (folded.empty() || face.measure(folded).width <= width_limit)
        return folded;
    std::string working = folded;
    while (true) {
        // Tested before dropping, so "abcd" is tried as "abc...", "ab..." and "a..." before the
        // bare dots are returned. Those are not measured, so they can be wider than a very small
        // limit. Each pass removes a character, which guarantees an end.
        if (character_count(working) <= 1)
            return "...";
        drop_last_character(working);
        std::string candidate = working + "...";
        if (face.measure(candidate).width <= width_limit)
            return candidate;
    }
}

void draw_frame_index_label(Image& canvas, TextFace& face, std::uint32_t cell_x, std::uint32_t cell_y,
                            std::string_view label, Rgba colour) {
    const OverlayMetrics metrics = overlay_metrics(face.scale());
    const TextSize size = face.measure(label);
    const std::uint32_t box_x = saturating_add(cell_x, 6);
    const std::uint32_t box_y = saturating_add(cell_y, 6);
    // The box goes down before the text, or it would darken the letters. Its width allows the
    // padding on both sides of the measured line.
    fill_rect_blended(canvas, box_x, box_y, saturating_add(size.width, 2ull * metrics.label_padding),
                      metrics.label_box_height, kLabelBox);
    // Centres by the measured height: a box of 23 with text of 15 starts the text 4 below its top.
    // Taller text starts at the top instead of letting the subtraction wrap.
    const std::uint32_t text_y = saturating_add(
        box_y, metrics.label_box_height > size.height ? (metrics.label_box_height - size.height) / 2 : 0);
    face.draw(
        canvas, colour,
        static_cast<std::int32_t>(std::min<std::uint64_t>(saturating_add(box_x, metrics.label_padding), INT32_MAX)),
        static_cast<std::int32_t>(std::min<std::uint64_t>(text_y, INT32_MAX)), label);
}

void draw_frame_note(Image& canvas, TextFace& face, const NoteCell& cell, std::string_view note, Rgba colour) {
    const OverlayMetrics metrics = overlay_metrics(face.scale());
    // Reserves 7 pixels at either side. A cell narrower than 14 gets a limit of 0, which leaves
    // just the dots of a note that is not blank.
    const std::uint32_t limit = cell.width >= 14 ? cell.width - 14 : 0;
    const std::string line = fit_note_text(face, note, limit);
    if (line.empty())
        return;
    const TextSize size = face.measure(line);
    auto to_i32 = [](std::uint64_t value) {
        return static_cast<std::int32_t>(std::min<std::uint64_t>(value, INT32_MAX));
    };
    // Here the note goes below the cell, in a strip of note_height that starts at its lower edge,
    // and no band is drawn behind it.
    if (cell.bottom) {
        const std::uint32_t offset = cell.note_height > size.height ? (cell.note_height - size.height) / 2 : 0;
        face.draw(canvas, colour, to_i32(saturating_add(cell.x, 4)),
                  to_i32(saturating_add(saturating_add(cell.y, cell.height), offset)), line);
        return;
    }
    // Added in 64 bits so that the lower edge cannot wrap. When it lies no lower than the band is
    // high, the band starts at row 0: an edge at 20 with a band of 27 gives 0, not a wrapped
    // value.
    const std::uint64_t foot = static_cast<std::uint64_t>(cell.y) + cell.height;
    const std::uint32_t band_top =
        foot > metrics.note_band_height ? static_cast<std::uint32_t>(foot - metrics.note_band_height) : 0;
    fill_rect_blended(canvas, cell.x, band_top, cell.width, metrics.note_band_height, kNoteBand);
    const std::uint32_t offset =
        metrics.note_band_height > size.height ? (metrics.note_band_height - size.height) / 2 : 0;
    face.draw(canvas, colour, to_i32(saturating_add(cell.x, 7)), to_i32(saturating_add(band_top, offset)), line);
}

}  // namespace commands::image
