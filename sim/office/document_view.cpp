/*
 * Keeps a process-wide list of decoded pictures and paints them over one of three mock documents.
 * The first is a text page where inline pictures flow along a signature line; the second is a grid
 * sheet where pictures are placed from cell A1; the third is a 16:9 slide scaled into the window.
 * Startup must run before any picture is added or painted, because decoding and painting use GDI+.
 * Attach sets the window that AddPicture, Place, Resize and Remove invalidate, so the next Paint
 * shows their change. Positions and sizes are kept in points; Paint chooses the layout from
 * Settings().app and draws into an off-screen bitmap first.
 */
#include "document_view.h"

#include <gdiplus.h>
#include <shlwapi.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "object_model.h"

namespace standin {
namespace view {

namespace {

using namespace Gdiplus;

// The sheet and slide layouts read left and top. The page layout ignores them and places inline
// pictures in list order instead.
struct Picture {
    int id = 0;
    Flow flow = Flow::Absolute;
    double left = 0, top = 0, width = 0, height = 0;  // points
    std::unique_ptr<Bitmap> pixels;
};

HWND g_window = nullptr;
ULONG_PTR g_gdiplus = 0;
std::vector<Picture> g_pictures;
// Only ever grows, so an id is not given out again after Remove.
int g_lastId = 0;

// 96 pixels per inch over 72 points per inch, so 72 pt becomes 96 px.
constexpr double kPixelsPerPoint = 96.0 / 72.0;

// Returns null for an unknown id; Place and Resize then do nothing.
Picture* Find(int id) {
    for (Picture& p : g_pictures)
        if (p.id == id) return &p;
    return nullptr;
}

void Changed() {
    // FALSE skips the background erase, because Paint covers the whole client area itself.
    if (g_window) InvalidateRect(g_window, nullptr, FALSE);
}

// The file's pixels, copied so that the file is neither kept open nor read again.
std::unique_ptr<Bitmap> Decode(const std::wstring& path) {
    FILE* f = _wfopen(path.c_str(), L"rb");
    if (!f) return nullptr;
    std::vector<BYTE> bytes;
    BYTE chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    fclose(f);
    // An empty or unreadable file gives null, and AddPicture then returns 0.
    if (bytes.empty()) return nullptr;
    IStream* stream = SHCreateMemStream(bytes.data(), static_cast<UINT>(bytes.size()));
    if (!stream) return nullptr;
    std::unique_ptr<Bitmap> copy;
    {
        Bitmap decoded(stream);
        // decoded reads from the memory stream, so it is copied into a PARGB bitmap of its own.
        // SourceCopy copies the alpha as it is instead of blending it onto the blank bitmap.
        if (decoded.GetLastStatus() == Ok && decoded.GetWidth() > 0 && decoded.GetHeight() > 0) {
            copy = std::make_unique<Bitmap>(decoded.GetWidth(), decoded.GetHeight(),
                                            PixelFormat32bppPARGB);
            Graphics g(copy.get());
            g.SetCompositingMode(CompositingModeSourceCopy);
            g.DrawImage(&decoded, 0, 0, decoded.GetWidth(), decoded.GetHeight());
        }
    }
    // Released only after decoded has left its scope, because decoded reads from the stream.
    stream->Release();
    return copy;
}

// The first of the families that is installed (Wine's prefix has few of Office's fonts).
std::unique_ptr<Font> MakeFont(std::initializer_list<const wchar_t*> families, float pixels,
                               INT style = FontStyleRegular) {
    // The families are tried in list order. If none is installed, the generic sans-serif family is
    // used.
    for (const wchar_t* name : families) {
        FontFamily family(name);
        if (family.IsAvailable()) return std::make_unique<Font>(&family, pixels, style, UnitPixel);
    }
    return std::make_unique<Font>(FontFamily::GenericSansSerif(), pixels, style, UnitPixel);
}
// The font families PaintPage tries, in order; SANS is the same for the sheet and slide views.
#define SERIF \
    { L"Times New Roman", L"DejaVu Serif", L"Liberation Serif", L"Tahoma" }
#define SANS \
    { L"Tahoma", L"DejaVu Sans", L"Liberation Sans" }

// For example, 12 points gives 16 pixels.
float Px(double points) {
    return static_cast<float>(points * kPixelsPerPoint);
}

// A size that is not positive stands for the picture's own.
float WidthPx(const Picture& p) {
    // A width of 0 on an image 200 pixels wide gives 200: the bitmap's own pixel size, not
    // converted with Px.
    return p.width > 0 ? Px(p.width) : static_cast<float>(p.pixels->GetWidth());
}
float HeightPx(const Picture& p) {
    return p.height > 0 ? Px(p.height) : static_cast<float>(p.pixels->GetHeight());
}

void DrawPicture(Graphics& g, const Picture& p, float x, float y, float scale) {
    // scale changes only the size; the caller passes x and y already scaled.
    g.DrawImage(p.pixels.get(), RectF(x, y, WidthPx(p) * scale, HeightPx(p) * scale));
}

void Text(Graphics& g, const wchar_t* text, const Font& font, float x, float y,
          const Brush& brush) {
    g.DrawString(text, -1, &font, PointF(x, y), &brush);
}

// ---------------------------------------------------------------- Word

// A page of text; the cursor stands after "Signed:" and inline pictures flow from there,
// standing on the line's baseline.
void PaintPage(Graphics& g, const RECT& area) {
    SolidBrush grey(Color(255, 200, 203, 208)), white(Color(255, 255, 255, 255)),
        ink(Color(255, 30, 30, 30));
    g.FillRectangle(&grey, 0, 0, area.right, area.bottom);
    const float margin = 16, pageLeft = margin, pageRight = static_cast<float>(area.right) - margin;
    // The white page starts 10 px down and runs past the bottom of the window.
    g.FillRectangle(&white, pageLeft, 10.0f, pageRight - pageLeft, static_cast<float>(area.bottom));

    const float fontPx = Px(Settings().fontSize);
    std::unique_ptr<Font> fontOwner = MakeFont(SERIF, fontPx);
    std::unique_ptr<Font> titleOwner = MakeFont(SERIF, fontPx * 1.4f, FontStyleBold);
    const Font& font = *fontOwner;
    const Font& title = *titleOwner;
    // With a font size of 12 pt: fontPx is 16, line is 24, and the text runs 40 px inside each
    // side of the page.
    const float textLeft = pageLeft + 40, textRight = pageRight - 40, line = fontPx * 1.5f;
    float y = 40;
    Text(g, L"Delivery agreement", title, textLeft, y, ink);
    y += line * 1.8f;
    static const wchar_t* kBody[] = {
        L"The parties agree on the delivery of the goods listed in the annex,",
        L"on the dates and at the prices stated there. Payment is due thirty",
        L"days after delivery. This agreement takes effect when signed.",
    };
    for (const wchar_t* text : kBody) {
        Text(g, text, font, textLeft, y, ink);
        y += line;
    }
    y += line;

    // The cursor line: "Signed: " then the inline pictures; a picture taller than the text
    // pushes the baseline down, as Word's line layout does.
    const wchar_t* label = L"Signed: ";
    RectF labelBox;
    g.MeasureString(label, -1, &font, PointF(0, 0), &labelBox);
    float x = textLeft + labelBox.Width;
    float lineHeight = fontPx;
    float rowWidth = x;
    std::vector<const Picture*> row;
    // Draws one row with its bottom on baseline = y + lineHeight, where lineHeight is the row's
    // tallest picture or the font height. Only the first row has the label; later rows start at
    // textLeft. Afterwards y is set so the next row follows one line gap further down, and x is
    // left at the row's end for the caret.
    auto flush = [&](bool first) {
        float baseline = y + lineHeight;
        if (first) Text(g, label, font, textLeft, baseline - fontPx * 1.15f, ink);
        float px = first ? textLeft + labelBox.Width : textLeft;
        for (const Picture* p : row) {
            DrawPicture(g, *p, px, baseline - HeightPx(*p), 1.0f);
            px += WidthPx(*p);
        }
        x = px;
        y = baseline + line - fontPx;
    };
    bool first = true;
    for (const Picture& p : g_pictures) {
        if (p.flow != Flow::Inline) continue;
        // rowWidth is the absolute right edge of the row so far. A picture that would pass
        // textRight starts a new row, but never on an empty row, so a picture wider than the line
        // gets a row of its own.
        if (!row.empty() && rowWidth + WidthPx(p) > textRight) {
            flush(first);
            first = false;
            row.clear();
            rowWidth = textLeft;
            lineHeight = fontPx;
        }
        row.push_back(&p);
        rowWidth += WidthPx(p);
        if (HeightPx(p) > lineHeight) lineHeight = HeightPx(p);
    }
    // Runs even when there are no inline pictures, so the label is always drawn.
    flush(first);
    // The blinking cursor after the last picture.
    Pen caret(Color(255, 0, 0, 0), 1.0f);
    // y - line + fontPx equals the last baseline, so the caret stands 1.1 font heights tall on
    // that baseline.
    g.DrawLine(&caret, x + 1, y - line + fontPx - fontPx * 1.1f, x + 1, y - line + fontPx);
}

// ---------------------------------------------------------------- Excel

const float kRowHeader = 40, kColumnHeader = 20;

// Letters in base 26 with no zero digit: 1 gives A, 26 gives Z, and 28 gives B from (27 % 26),
// then c becomes 1 and adds A, for AB. Values of 0 or less give an empty name.
std::wstring ColumnName(long c) {
    std::wstring name;
    for (; c > 0; c = (c - 1) / 26)
        name.insert(name.begin(), static_cast<wchar_t>(L'A' + (c - 1) % 26));
    return name;
}

double ColumnWidthPt(long c) {
    auto it = Settings().columnWidths.find(c);
    return it != Settings().columnWidths.end() ? it->second : Settings().columnWidth;
}

double RowHeightPt(long r) {
    // A hidden row has zero height, so its top and bottom edges are equal; PaintSheet skips such
    // rows.
    if (Settings().hiddenRows.count(r)) return 0;
    auto it = Settings().rowHeights.find(r);
    return it != Settings().rowHeights.end() ? it->second : Settings().rowHeight;
}

// The grid with its headers, the merged areas and the active cell; pictures stand over the
// cells, measured from the top left corner of cell A1.
void PaintSheet(Graphics& g, const RECT& area) {
    const Config& config = Settings();
    SolidBrush white(Color(255, 255, 255, 255)), header(Color(255, 233, 233, 233)),
        ink(Color(255, 60, 60, 60));
    Pen grid(Color(255, 212, 212, 212), 1.0f), headerLine(Color(255, 171, 171, 171), 1.0f),
        active(Color(255, 33, 115, 70), 2.0f);
    std::unique_ptr<Font> fontOwner = MakeFont(SANS, 11.0f);
    const Font& font = *fontOwner;
    StringFormat centre;
    centre.SetAlignment(StringAlignmentCenter);
    centre.SetLineAlignment(StringAlignmentCenter);
    const float right = static_cast<float>(area.right), bottom = static_cast<float>(area.bottom);
    g.FillRectangle(&white, 0.0f, 0.0f, right, bottom);
    g.FillRectangle(&header, 0.0f, 0.0f, right, kColumnHeader);
    g.FillRectangle(&header, 0.0f, 0.0f, kRowHeader, bottom);

    // columnX[c] is the right edge of column c, and columnX[0] is the left edge of column 1. Edges
    // are added until one reaches the window's edge, so the last column may be only partly
    // visible.
    std::vector<float> columnX{kRowHeader}, rowY{kColumnHeader};  // left/top edges, 1-based
    for (long c = 1; columnX.back() < right; ++c)
        columnX.push_back(columnX.back() + Px(ColumnWidthPt(c)));
    for (long r = 1; rowY.back() < bottom; ++r) rowY.push_back(rowY.back() + Px(RowHeightPt(r)));
    long columns = static_cast<long>(columnX.size()) - 1, rows = static_cast<long>(rowY.size()) - 1;

    for (long c = 1; c <= columns; ++c) {
        g.DrawLine(&grid, columnX[c], kColumnHeader, columnX[c], bottom);
        g.DrawLine(&headerLine, columnX[c], 0.0f, columnX[c], kColumnHeader);
        g.DrawString(ColumnName(c).c_str(), -1, &font,
                     RectF(columnX[c - 1], 0, columnX[c] - columnX[c - 1], kColumnHeader), &centre,
                     &ink);
    }
    for (long r = 1; r <= rows; ++r) {
        // A hidden row gets no grid line and no number.
        if (rowY[r] == rowY[r - 1]) continue;  // hidden
        g.DrawLine(&grid, kRowHeader, rowY[r], right, rowY[r]);
        g.DrawLine(&headerLine, 0.0f, rowY[r], kRowHeader, rowY[r]);
        g.DrawString(std::to_wstring(r).c_str(), -1, &font,
                     RectF(0, rowY[r - 1], kRowHeader, rowY[r] - rowY[r - 1]), &centre, &ink);
    }
    g.DrawLine(&headerLine, kRowHeader, 0.0f, kRowHeader, bottom);
    g.DrawLine(&headerLine, 0.0f, kColumnHeader, right, kColumnHeader);

    auto cellBox = [&](long r1, long c1, long r2, long c2) {
        // An index past the last computed edge is clamped to that edge, so a merged area or active
        // cell beyond the window is cut at the window's edge.
        auto edge = [](const std::vector<float>& edges, long i) {
            return edges[static_cast<size_t>(
                i < static_cast<long>(edges.size()) ? i : edges.size() - 1)];
        };
        // Rows and columns are 1-based: edge c1 - 1 is the left side of column c1.
        return RectF(edge(columnX, c1 - 1), edge(rowY, r1 - 1),
                     edge(columnX, c2) - edge(columnX, c1 - 1),
                     edge(rowY, r2) - edge(rowY, r1 - 1));
    };
    // Merged areas: one cell without inner lines.
    for (const RECT& m : config.merges) {
        RectF box = cellBox(m.top, m.left, m.bottom, m.right);
        // The white fill is inset by one pixel, which covers the inner grid lines while keeping
        // the area's outer border.
        g.FillRectangle(&white, box.X + 1, box.Y + 1, box.Width - 1, box.Height - 1);
    }
    long r1 = config.activeRow, c1 = config.activeColumn, r2 = r1, c2 = c1;
    // When the active cell lies inside a merged area, the highlight spreads to the whole area; if
    // several areas match, the last one wins.
    for (const RECT& m : config.merges)
        if (m.left <= c1 && c1 <= m.right && m.top <= r1 && r1 <= m.bottom) {
            r1 = m.top, c1 = m.left, r2 = m.bottom, c2 = m.right;
        }
    RectF box = cellBox(r1, c1, r2, c2);
    g.DrawRectangle(&active, box);

    GraphicsState state = g.Save();
    // Pictures of every flow are drawn, clipped to the cell area so they never cover the headers.
    g.SetClip(RectF(kRowHeader, kColumnHeader, right - kRowHeader, bottom - kColumnHeader));
    for (const Picture& p : g_pictures)
        DrawPicture(g, p, kRowHeader + Px(p.left), kColumnHeader + Px(p.top), 1.0f);
    g.Restore(state);
}

// ---------------------------------------------------------------- PowerPoint

// A 16:9 slide (960 x 540 points) scaled into the window; pictures stand on it.
void PaintSlide(Graphics& g, const RECT& area) {
    SolidBrush grey(Color(255, 210, 210, 210)), white(Color(255, 255, 255, 255)),
        shadow(Color(255, 160, 160, 160)), ink(Color(255, 90, 90, 90));
    g.FillRectangle(&grey, 0, 0, area.right, area.bottom);
    const float margin = 16;
    // The slide fits by the smaller of the two ratios. In a 1312 x 800 window, the width gives
    // (1312 - 32) / 1280 = 1.0 and the height gives about 1.07, so the scale is 1.0 and the slide
    // is 1280 x 720 at (16, 40).
    float scale = (static_cast<float>(area.right) - 2 * margin) / Px(960);
    float scaleY = (static_cast<float>(area.bottom) - 2 * margin) / Px(540);
    if (scaleY < scale) scale = scaleY;
    const float w = Px(960) * scale, h = Px(540) * scale;
    const float x = (static_cast<float>(area.right) - w) / 2,
                y = (static_cast<float>(area.bottom) - h) / 2;
    g.FillRectangle(&shadow, x + 3, y + 3, w, h);
    g.FillRectangle(&white, x, y, w, h);

    // The title placeholder, where the selected shape is.
    const float* b = Settings().box;
    Pen dashed(Color(255, 150, 150, 150), 1.0f);
    dashed.SetDashStyle(DashStyleDash);
    RectF title(x + Px(b[0]) * scale, y + Px(b[1]) * scale, Px(b[2]) * scale, Px(b[3]) * scale);
    g.DrawRectangle(&dashed, title);
    // The title font grows and shrinks with the slide.
    std::unique_ptr<Font> fontOwner = MakeFont(SANS, 36.0f * scale);
    const Font& font = *fontOwner;
    StringFormat centre;
    centre.SetAlignment(StringAlignmentCenter);
    centre.SetLineAlignment(StringAlignmentCenter);
    g.DrawString(L"Quarterly review", -1, &font, title, &centre, &ink);

    GraphicsState state = g.Save();
    g.SetClip(RectF(x, y, w, h));
    // Positions and sizes follow the slide's scale, and pictures are clipped to the slide.
    for (const Picture& p : g_pictures)
        DrawPicture(g, p, x + Px(p.left) * scale, y + Px(p.top) * scale, scale);
    g.Restore(state);
}

}  // namespace

// Must run before any Bitmap or Graphics is made, including the decoding in AddPicture.
void Startup() {
    GdiplusStartupInput input;
    GdiplusStartup(&g_gdiplus, &input, nullptr);
}

void Shutdown() {
    // Pictures are cleared first, because their GDI+ bitmaps must be destroyed before
    // GdiplusShutdown.
    g_pictures.clear();
    if (g_gdiplus) GdiplusShutdown(g_gdiplus);
    g_gdiplus = 0;
}

void Attach(HWND document) {
    // Until a window is attached, Changed invalidates nothing.
    g_window = document;
}

int AddPicture(const std::wstring& path, Flow flow, double left, double top, double width,
               double height) {
    Picture p;
    // The file is decoded before an id is taken, so a failed file uses up no id; the ids handed
    // out start at 1.
    p.pixels = Decode(path);
    if (!p.pixels) return 0;
    p.id = ++g_lastId;
    p.flow = flow;
    p.left = left;
    p.top = top;
    p.width = width;
    p.height = height;
    g_pictures.push_back(std::move(p));
    Changed();
    return g_lastId;
}

void Place(int picture, double left, double top, double width, double height) {
    if (Picture* p = Find(picture)) {
        p->left = left, p->top = top, p->width = width, p->height = height;
        Changed();
    }
}

void Resize(int picture, double width, double height) {
    if (Picture* p = Find(picture)) {
        p->width = width, p->height = height;
        Changed();
    }
}

void Remove(int picture) {
    // Removing keeps the order of the remaining pictures, which is the order the page layout flows
    // them in.
    for (size_t i = 0; i < g_pictures.size(); ++i)
        if (g_pictures[i].id == picture) {
            g_pictures.erase(g_pictures.begin() + static_cast<std::ptrdiff_t>(i));
            Changed();
            return;
        }
}

void Paint(HWND window, HDC dc) {
    RECT area;
    GetClientRect(window, &area);
    // A window with no client area, such as a minimised one, is not drawn; this also avoids making
    // a zero-size bitmap.
    if (area.right <= 0 || area.bottom <= 0) return;
    // Drawn off screen first, so that a repaint does not flicker.
    Bitmap frame(area.right, area.bottom, PixelFormat32bppPARGB);
    {
        Graphics g(&frame);
        g.SetSmoothingMode(SmoothingModeAntiAlias);
        g.SetInterpolationMode(InterpolationModeHighQualityBicubic);
        g.SetTextRenderingHint(TextRenderingHintAntiAlias);
        const std::wstring& app = Settings().app;
        // Any other app value, including an empty one, shows the slide.
        if (app == L"excel" || app == L"wps-sheet")
            PaintSheet(g, area);
        else if (app == L"word" || app == L"wps-writer")
            PaintPage(g, area);
        else
            PaintSlide(g, area);
    }
    Graphics screen(dc);
    // The finished frame reaches the screen in one draw.
    screen.DrawImage(&frame, 0, 0);
}

}  // namespace view
}  // namespace standin
