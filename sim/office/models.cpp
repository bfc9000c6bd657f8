// Word, PowerPoint and Excel as far as the hosts see them.
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <cstdio>
#include <memory>

#include "document_view.h"
#include "docx_package.h"
#include "object_model.h"

namespace standin {

namespace {

// _vsnwprintf writes at most 511 characters and may leave no terminator when the output is cut, so
// the last slot is zeroed before the buffer is copied into the string. Longer text is cut to 511
// characters.
std::wstring Format(const wchar_t* format, ...) {
    wchar_t buffer[512];
    va_list args;
    va_start(args, format);
    _vsnwprintf(buffer, 511, format, args);
    va_end(args);
    buffer[511] = L'\0';
    return buffer;
}

// Pixel size and resolution of a PNG file; false when it is not one.
bool ReadPngSize(const std::wstring& path, double* widthPt, double* heightPt) {
    // Reads 33 bytes: the 8-byte signature, the first chunk's length and type (which must be
    // IHDR), its 13 data bytes and its 4-byte CRC. Width and height are the big-endian values at
    // offsets 16 and 20. The answer is in points: pixels × 72 / dpi, with 96 dpi unless a pHYs
    // chunk gives another value. For example, 96 pixels at 96 dpi give 72 points.
    FILE* f = _wfopen(path.c_str(), L"rb");
    if (!f) return false;
    unsigned char head[33];
    size_t n = fread(head, 1, sizeof(head), f);
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', 13, 10, 26, 10};
    if (n < sizeof(head) || memcmp(head, kSignature, 8) != 0 || memcmp(head + 12, "IHDR", 4) != 0) {
        fclose(f);
        return false;
    }
    // Assembles a big-endian 32-bit value from four bytes, the first being the most significant.
    auto be32 = [](const unsigned char* p) {
        return (static_cast<unsigned long>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
    };
    double width = be32(head + 16), height = be32(head + 20);
    double dpiX = 96, dpiY = 96;
    // Look for a pHYs chunk among the next chunks.
    unsigned char chunk[8];
    // Offset 33 is the first chunk after IHDR: 8 signature bytes, an 8-byte header, 13 data bytes
    // and a 4-byte CRC.
    fseek(f, 33, SEEK_SET);
    // Each chunk starts with an 8-byte header giving its length and type. The scan stops at pHYs,
    // at the first IDAT or at end of file; otherwise it skips the data and the 4-byte CRC.
    while (fread(chunk, 1, 8, f) == 8) {
        unsigned long length = be32(chunk);
        if (memcmp(chunk + 4, "pHYs", 4) == 0 && length == 9) {
            unsigned char phys[9];
            // pHYs holds pixels per unit for x and y, then a unit byte. Only unit 1 (pixels per
            // metre) is used, converted to dpi by × 0.0254; for example, 3780 gives about 96.01
            // dpi. Any other unit keeps 96.
            if (fread(phys, 1, 9, f) == 9 && phys[8] == 1) {
                dpiX = be32(phys) * 0.0254;
                dpiY = be32(phys + 4) * 0.0254;
            }
            break;
        }
        if (memcmp(chunk + 4, "IDAT", 4) == 0) break;
        fseek(f, static_cast<long>(length + 4), SEEK_CUR);
    }
    fclose(f);
    // A zero resolution would divide by zero, so both axes fall back to 96 dpi.
    if (dpiX <= 0 || dpiY <= 0) dpiX = dpiY = 96;
    *widthPt = width * 72.0 / dpiX;
    *heightPt = height * 72.0 / dpiY;
    return true;
}

// Reads bstrVal without looking at the variant's type. A null BSTR gives an empty string.
std::wstring Text(const VARIANT& v) { return v.bstrVal ? std::wstring(v.bstrVal) : std::wstring(); }

// ---------------------------------------------------------------- Word

int g_wordPictures = 0;

// Has no members; it is what the floating conversion of an inline shape hands back.
class WordShape : public Object {
public:
    WordShape() : Object(L"Shape") {}
    HRESULT Member(Call&) override { return DISP_E_MEMBERNOTFOUND; }
};

// One picture in Word's text flow. Its natural size is fixed at creation and is the base for the
// percentage members.
class WordInlineShape : public Object {
public:
    WordInlineShape(int index, int picture, double w, double h)
        : Object(L"InlineShape"), index_(index), picture_(picture), width_(w), height_(h) {}

    // Ids 8 and 10 address the height, 9 and 11 the width. Ids 8 and 9 get or put points; 10 and
    // 11 get or put a percentage of the natural size. For example, with a natural height of 72,
    // putting 50 on id 10 sets the height to 36, and a later get on id 10 answers 50. Each
    // accepted put resizes the picture in the view and logs both sizes.
    HRESULT Member(Call& c) override {
        if (c.id == 8 || c.id == 9 || c.id == 10 || c.id == 11) {
            bool put = (c.flags & DISPATCH_PROPERTYPUT) != 0;
            // Argument types are given only for a put. For a get, this first result is ignored and
            // Expect runs again with no argument types.
            HRESULT hr = Expect(c, put ? Kind::Put : Kind::Get, {VT_R4});
            if (put && hr != S_OK) return hr;
            if (!put && (hr = Expect(c, Kind::Get)) != S_OK) return hr;
            double& size = (c.id == 8 || c.id == 10) ? height_ : width_;
            double natural = (c.id == 8 || c.id == 10) ? naturalHeight_ : naturalWidth_;
            if (!put) return ReturnFloat(c, static_cast<float>(c.id >= 10 ? size * 100 / natural : size));
            float v = c.PutValue().fltVal;
            // Written as !(v > 0) so that NaN is rejected as well as zero and negatives.
            if (!(v > 0)) return Raise(c, L"The value is out of range.", 0x800A1784);
            size = c.id >= 10 ? natural * v / 100 : v;
            view::Resize(picture_, width_, height_);
            Log::Line(Format(L"state InlineShape %d size=(%.9g,%.9g)", index_, width_, height_));
            return S_OK;
        }
        // Id 104 answers a new WordShape and logs the current size as floating. The inline shape
        // keeps its size and its picture in the view.
        if (c.id == 104) {
            HRESULT hr = Expect(c, Kind::Method);
            if (hr != S_OK) return hr;
            Log::Line(Format(L"state Shape %d floating size=(%.9g,%.9g)", index_, width_, height_));
            return ReturnObject(c, new WordShape());
        }
        return DISP_E_MEMBERNOTFOUND;
    }

private:
    int index_;
    int picture_;  // in the document view
    double width_, height_;
    // Members are initialised in declaration order, so these copy width_ and height_ after both
    // are set. Declaring them earlier would read uninitialised values.
    double naturalWidth_ = width_, naturalHeight_ = height_;
};

class WordInlineShapes : public Object {
public:
    WordInlineShapes() : Object(L"InlineShapes") {}
    // Id 100 inserts the PNG named in argument 0 inline. Its size comes from the file's header and
    // resolution. The other three arguments are not read here. With save= set, the picture's bytes
    // are kept and the whole .docx is rewritten on each insertion.
    HRESULT Member(Call& c) override {
        if (c.id != 100) return DISP_E_MEMBERNOTFOUND;
        HRESULT hr = Expect(c, Kind::Method,
                            {VT_BSTR, VT_BYREF | VT_BOOL, VT_BYREF | VT_BOOL, VT_BYREF | VT_DISPATCH});
        if (hr != S_OK) return hr;
        double w, h;
        std::wstring path = Text(c.Arg(0));
        if (!ReadPngSize(path, &w, &h)) return Raise(c, L"The file could not be found.", 0x800A13BA);
        // Numbers run from 1 across the process, not per InlineShapes object. A file that is not a
        // PNG raises before taking a number.
        int index = ++g_wordPictures;
        Log::Line(Format(L"state InlineShape %d \"%ls\" size=(%.9g,%.9g)", index, path.c_str(), w, h));
        int picture = view::AddPicture(path, view::Flow::Inline, 0, 0, w, h);
        // The document as a .docx holding the picture's bytes as inserted ("save=").
        if (!Settings().savePath.empty()) {
            KeepInsertedPicture(path);
            SaveDocx(Settings().savePath);
        }
        return ReturnObject(c, new WordInlineShape(index, picture, w, h));
    }
};

// Has no members. WordSelection answers it, or an empty object when noRange is set.
class WordRange : public Object {
public:
    WordRange() : Object(L"Range") {}
    HRESULT Member(Call&) override { return DISP_E_MEMBERNOTFOUND; }
};

class WordFont : public Object {
public:
    WordFont() : Object(L"Font") {}
    HRESULT Member(Call& c) override {
        if (c.id != 141) return DISP_E_MEMBERNOTFOUND;
        HRESULT hr = Expect(c, Kind::Get);
        // Id 141 answers the configured font size as a float.
        return hr != S_OK ? hr : ReturnFloat(c, Settings().fontSize);
    }
};

class WordSelection : public Object {
public:
    WordSelection() : Object(L"Selection") {}
    // Ids 5 and 400 answer an empty object when noFont or noRange is set. Id 411 answers a fresh
    // InlineShapes on every call.
    HRESULT Member(Call& c) override {
        HRESULT hr;
        switch (c.id) {
        case 5:
            if ((hr = Expect(c, Kind::Get)) != S_OK) return hr;
            return ReturnObject(c, Settings().noFont ? nullptr : new WordFont());
        case 411:
            if ((hr = Expect(c, Kind::Get)) != S_OK) return hr;
            return ReturnObject(c, new WordInlineShapes());
        case 400:
            if ((hr = Expect(c, Kind::Get)) != S_OK) return hr;
            return ReturnObject(c, Settings().noRange ? nullptr : new WordRange());
        }
        return DISP_E_MEMBERNOTFOUND;
    }
};

// Root object for word and wps-writer; id 4 answers a new Selection on every call.
class WordWindow : public Object {
public:
    WordWindow() : Object(L"Window") {}
    HRESULT Member(Call& c) override {
        if (c.id != 4) return DISP_E_MEMBERNOTFOUND;
        HRESULT hr = Expect(c, Kind::Get);
        return hr != S_OK ? hr : ReturnObject(c, new WordSelection());
    }
};

// ---------------------------------------------------------------- PowerPoint

int g_selectionType = 0;
// Counts pictures added to the slide across all Shapes objects; it numbers the log lines only.
int g_slidePictures = 0;

class PptShapeRange : public Object {
public:
    PptShapeRange() : Object(L"ShapeRange") {}
    // Ids 111, 123, 128 and 109 answer entries 0 to 3 of the configured box, whatever was inserted
    // or selected.
    HRESULT Member(Call& c) override {
        const float* box = Settings().box;
        int index;
        switch (c.id) {
        case 111: index = 0; break;
        case 123: index = 1; break;
        case 128: index = 2; break;
        case 109: index = 3; break;
        default: return DISP_E_MEMBERNOTFOUND;
        }
        HRESULT hr = Expect(c, Kind::Get);
        return hr != S_OK ? hr : ReturnFloat(c, box[index]);
    }
};

class PptSelection : public Object {
public:
    PptSelection() : Object(L"Selection") {}
    // g_selectionType is shared by every Selection object and taken from the config once, by the
    // first CreateDocumentObject. Id 2007 reports it. Id 2009 answers a ShapeRange only when it is
    // 2 or more, and raises otherwise. Method 2006 sets it to 0, after which every 2009 raises for
    // the rest of the process.
    HRESULT Member(Call& c) override {
        HRESULT hr;
        switch (c.id) {
        case 2007:
            if ((hr = Expect(c, Kind::Get)) != S_OK) return hr;
            return ReturnInt(c, g_selectionType);
        case 2009:
            if ((hr = Expect(c, Kind::Get)) != S_OK) return hr;
            if (g_selectionType < 2) return Raise(c, L"Nothing appropriate is currently selected.", 0x80048240);
            return ReturnObject(c, new PptShapeRange());
        case 2006:
            if ((hr = Expect(c, Kind::Method)) != S_OK) return hr;
            g_selectionType = 0;
            Log::Line(L"state selection cleared");
            return S_OK;
        }
        return DISP_E_MEMBERNOTFOUND;
    }
};

class PptPicture : public Object {
public:
    PptPicture() : Object(L"Shape") {}
    HRESULT Member(Call&) override { return DISP_E_MEMBERNOTFOUND; }
};

class PptShapes : public Object {
public:
    PptShapes() : Object(L"Shapes") {}
    // Id 15 adds the PNG in argument 0 at the position and size in arguments 3 to 6, in points
    // from the slide's top left, and passes them to the view unchanged. The size read from the
    // file only proves the file is a PNG. Arguments 1 and 2 are not read.
    HRESULT Member(Call& c) override {
        if (c.id != 15) return DISP_E_MEMBERNOTFOUND;
        HRESULT hr = Expect(c, Kind::Method, {VT_BSTR, VT_I4, VT_I4, VT_R4, VT_R4, VT_R4, VT_R4});
        if (hr != S_OK) return hr;
        double w, h;
        std::wstring path = Text(c.Arg(0));
        if (!ReadPngSize(path, &w, &h)) return Raise(c, L"The specified file wasn't found.", 0x80048240);
        ++g_slidePictures;
        // The log line records the selection state at the moment of insertion.
        Log::Line(Format(L"state Picture %d on slide 1 at=(%.9g,%.9g,%.9g,%.9g) selection=%d",
                         g_slidePictures, c.Arg(3).fltVal, c.Arg(4).fltVal, c.Arg(5).fltVal,
                         c.Arg(6).fltVal, g_selectionType));
        view::AddPicture(path, view::Flow::Absolute, c.Arg(3).fltVal, c.Arg(4).fltVal,
                         c.Arg(5).fltVal, c.Arg(6).fltVal);
        return ReturnObject(c, new PptPicture());
    }
};

class PptSlide : public Object {
public:
    PptSlide() : Object(L"Slide") {}
    HRESULT Member(Call& c) override {
        if (c.id != 2003) return DISP_E_MEMBERNOTFOUND;
        HRESULT hr = Expect(c, Kind::Get);
        return hr != S_OK ? hr : ReturnObject(c, new PptShapes());
    }
};

class PptView : public Object {
public:
    PptView() : Object(L"View") {}
    HRESULT Member(Call& c) override {
        if (c.id != 2006) return DISP_E_MEMBERNOTFOUND;
        HRESULT hr = Expect(c, Kind::Get);
        return hr != S_OK ? hr : ReturnObject(c, new PptSlide());
    }
};

class PptDocumentWindow : public Object {
public:
    PptDocumentWindow() : Object(L"DocumentWindow") {}
    HRESULT Member(Call& c) override {
        HRESULT hr;
        switch (c.id) {
        case 2003:
            if ((hr = Expect(c, Kind::Get)) != S_OK) return hr;
            return ReturnObject(c, new PptSelection());
        case 2004:
            if ((hr = Expect(c, Kind::Get)) != S_OK) return hr;
            return ReturnObject(c, new PptView());
        }
        return DISP_E_MEMBERNOTFOUND;
    }
};

class PptWindows : public Object {
public:
    PptWindows() : Object(L"DocumentWindows") {}
    HRESULT Member(Call& c) override {
        // The default member takes one VT_I4 index. Only index 1 exists, and none exists when
        // noDocumentWindow is set. Any other index answers an empty object rather than raising.
        if (c.id != 0) return DISP_E_MEMBERNOTFOUND;
        HRESULT hr = Expect(c, Kind::Method, {VT_I4});
        if (hr != S_OK) return hr;
        bool exists = !Settings().noDocumentWindow && c.Arg(0).lVal == 1;
        return ReturnObject(c, exists ? new PptDocumentWindow() : nullptr);
    }
};

class PptApplication : public Object {
public:
    PptApplication() : Object(L"Application") {}
    HRESULT Member(Call& c) override {
        if (c.id != 2002) return DISP_E_MEMBERNOTFOUND;
        HRESULT hr = Expect(c, Kind::Get);
        return hr != S_OK ? hr : ReturnObject(c, new PptWindows());
    }
};

// Root object for ppt12. Id 2001 leads to Application, 2002 to DocumentWindows, and index 1 to the
// DocumentWindow reached directly for the other PowerPoint layouts.
class PptPane : public Object {
public:
    PptPane() : Object(L"Pane") {}
    HRESULT Member(Call& c) override {
        if (c.id != 2001) return DISP_E_MEMBERNOTFOUND;
        HRESULT hr = Expect(c, Kind::Get);
        return hr != S_OK ? hr : ReturnObject(c, new PptApplication());
    }
};

// ---------------------------------------------------------------- Excel

constexpr long kMaxRows = 1048576;
// The sheet's bounds; CellAt stops at them and Worksheet id 197 uses them.
constexpr long kMaxColumns = 16384;

// Width of column c in points: its own setting if one exists, otherwise the default width.
double ColumnWidth(long c) {
    auto it = Settings().columnWidths.find(c);
    return it != Settings().columnWidths.end() ? it->second : Settings().columnWidth;
}
bool RowHidden(long r) { return Settings().hiddenRows.count(r) != 0; }
// A hidden row has height 0 even when a height is set for it. This is how row tops, range heights
// and CellAt skip hidden rows.
double RowHeight(long r) {
    if (RowHidden(r)) return 0;
    auto it = Settings().rowHeights.find(r);
    return it != Settings().rowHeights.end() ? it->second : Settings().rowHeight;
}
// The left edge is the sum of the widths of columns 1 to c-1, so column 1 starts at 0. With every
// width 48, column 3 starts at 96. The cost grows with c.
double ColumnLeft(long c) {
    double x = 0;
    for (long i = 1; i < c; ++i) x += ColumnWidth(i);
    return x;
}
// The top is the sum of the heights of rows 1 to r-1; hidden rows add nothing.
double RowTop(long r) {
    double y = 0;
    for (long i = 1; i < r; ++i) y += RowHeight(i);
    return y;
}

// The cell a point lies in.
void CellAt(double x, double y, long* row, long* column) {
    long c = 1;
    double left = 0;
    while (c < kMaxColumns && x >= left + ColumnWidth(c)) left += ColumnWidth(c++);
    long r = 1;
    double top = 0;
    while (r < kMaxRows && (RowHeight(r) == 0 || y >= top + RowHeight(r))) top += RowHeight(r++);
    *row = r;
    *column = c;
}

// Shared by the list and by every ExcelShape handed out for it. A deleted shape stays in g_shapes
// with alive false, and its id is not reused.
struct Shape {
    int id;
    int picture;  // in the document view
    float left, top, width, height;
    bool alive = true;
};
std::vector<std::shared_ptr<Shape>> g_shapes;
// Set by each AddPicture and cleared by the first increment call on any shape. While it is set,
// puts to left or top add the configured misplacement.
bool g_biasActive = true;

// Only live shapes are counted; deleted ones stay in the list but not in the count.
void LogShapes() {
    int alive = 0;
    for (auto& s : g_shapes) alive += s->alive ? 1 : 0;
    Log::Line(Format(L"state shapes=%d", alive));
}

// Rows r1 to r2 and columns c1 to c2, 1-based and inclusive.
class ExcelRange : public Object {
public:
    ExcelRange(long r1, long c1, long r2, long c2)
        : Object(L"Range"), r1_(r1), c1_(c1), r2_(r2), c2_(c2) {}

    HRESULT Member(Call& c) override {
        // Unknown ids answer member-not-found before the kind of call is checked.
        HRESULT hr = Expect(c, Kind::Get);
        if (c.id != 208 && c.id != 1385 && c.id != 127 && c.id != 126 && c.id != 122 &&
            c.id != 123 && c.id != 240 && c.id != 257 && c.id != 268 && c.id != 272)
            return DISP_E_MEMBERNOTFOUND;
        if (hr != S_OK) return hr;
        switch (c.id) {
        // Id 208 is true when the range lies wholly inside one configured merge, null when it only
        // overlaps one, and false otherwise. For a merge over rows 1-2 and columns 1-2, A1 gives
        // true and A1:C1 gives null.
        case 208: {
            if (Settings().mergeCellsEmpty) return S_OK;  // VT_EMPTY
            const RECT* m = Merge();
            if (m) return ReturnBool(c, true);
            for (const RECT& a : Settings().merges)
                if (Intersects(a)) return ReturnNull(c);
            return ReturnBool(c, false);
        }
        case 1385: {
            // Id 1385 answers the enclosing merge when the range lies inside one, otherwise a copy
            // of the range itself.
            const RECT* m = Merge();
            if (m) return ReturnObject(c, new ExcelRange(m->top, m->left, m->bottom, m->right));
            return ReturnObject(c, new ExcelRange(r1_, c1_, r2_, c2_));
        }
        case 127:
            if (Settings().nonNumeric) return ReturnText(c, L"#N/A");
            return ReturnDouble(c, ColumnLeft(c1_));
        case 126:
            return ReturnDouble(c, RowTop(r1_));
        case 122: {
            double w = 0;
            // Sums columns c1 to c2 inclusive; for a whole-row range from id 197 this is 16384
            // columns.
            for (long i = c1_; i <= c2_; ++i) w += ColumnWidth(i);
            return ReturnDouble(c, w);
        }
        case 123: {
            double h = 0;
            for (long i = r1_; i <= r2_; ++i) h += RowHeight(i);
            return ReturnDouble(c, h);
        }
        case 240:
            return ReturnInt(c, c1_);
        case 257:
            return ReturnInt(c, r1_);
        case 268: {
            // Id 268 answers only for whole rows, columns 1 to kMaxColumns, as Worksheet id 197
            // builds them. For rows 2:4, it is false with none hidden, true with all three hidden,
            // and null with only row 3 hidden.
            if (c1_ != 1 || c2_ != kMaxColumns)
                return Raise(c, L"Unable to get the Hidden property of the Range class", 0x800A03EC);
            long hidden = 0;
            for (long i = r1_; i <= r2_; ++i) hidden += RowHidden(i) ? 1 : 0;
            if (hidden == 0) return ReturnBool(c, false);
            if (hidden == r2_ - r1_ + 1) return ReturnBool(c, true);
            return ReturnNull(c);
        }
        case 272: {
            // Id 272 answers the common height, or null when the rows differ. A hidden row counts
            // as 0, so mixing hidden and visible rows gives null.
            double first = RowHeight(r1_);
            for (long i = r1_ + 1; i <= r2_; ++i)
                if (RowHeight(i) != first) return ReturnNull(c);
            return ReturnDouble(c, first);
        }
        }
        return DISP_E_MEMBERNOTFOUND;
    }

private:
    bool Intersects(const RECT& a) const {
        // Overlap on both axes with inclusive edges. The RECT's left and right hold columns, top
        // and bottom hold rows.
        return a.left <= c2_ && c1_ <= a.right && a.top <= r2_ && r1_ <= a.bottom;
    }
    // Answers the first configured merge that contains the whole range, as a pointer into
    // Settings().merges.
    const RECT* Merge() const {
        for (const RECT& a : Settings().merges)
            if (a.left <= c1_ && c2_ <= a.right && a.top <= r1_ && r2_ <= a.bottom) return &a;
        return nullptr;
    }
    long r1_, c1_, r2_, c2_;
};

class ExcelShape : public Object {
public:
    // After id 117 every member raises, also through other wrappers of the same shape, since alive
    // lives in the shared Shape.
    explicit ExcelShape(std::shared_ptr<Shape> shape) : Object(L"Shape"), s_(std::move(shape)) {}

    HRESULT Member(Call& c) override {
        HRESULT hr;
        if (!s_->alive) return Raise(c, L"The object has been deleted.", 0x800A03EC);
        const Config& config = Settings();
        switch (c.id) {
        // Ids 127, 126, 122 and 123 get or put left, top, width and height in points. A put on
        // left or top adds misplaceX or misplaceY while the bias is active or misplaceAlways is
        // set; width and height never do. With misplaceX 3, putting 100 right after AddPicture
        // stores 103, and after an increment call stores 100.
        case 127: case 126: case 122: case 123: {
            float* field = c.id == 127 ? &s_->left : c.id == 126 ? &s_->top
                         : c.id == 122 ? &s_->width : &s_->height;
            if (c.flags & DISPATCH_PROPERTYPUT) {
                if ((hr = Expect(c, Kind::Put, {VT_R4})) != S_OK) return hr;
                float bias = 0;
                if (g_biasActive || config.misplaceAlways)
                    bias = static_cast<float>(c.id == 127 ? config.misplaceX : c.id == 126 ? config.misplaceY : 0);
                *field = c.PutValue().fltVal + bias;
                LogShape();
                return S_OK;
            }
            if ((hr = Expect(c, Kind::Get)) != S_OK) return hr;
            return ReturnFloat(c, *field);
        }
        case 620: {
            if ((hr = Expect(c, Kind::Get)) != S_OK) return hr;
            long row, column;
            // Id 620 answers the cell holding the shape's top-left corner, found by CellAt from
            // the stored position, bias included.
            CellAt(s_->left, s_->top, &row, &column);
            return ReturnObject(c, new ExcelRange(row, column, row, column));
        }
        case 1678: case 1681: {
            // Ids 1678 and 1681 move left or top by the argument. The first such call on any shape
            // turns the bias off for all shapes. The misplacement is added here only with
            // misplaceAlways.
            if ((hr = Expect(c, Kind::Method, {VT_R4})) != S_OK) return hr;
            g_biasActive = false;
            float move = c.Arg(0).fltVal;
            if (c.id == 1678)
                s_->left += move + (config.misplaceAlways ? static_cast<float>(config.misplaceX) : 0);
            else
                s_->top += move + (config.misplaceAlways ? static_cast<float>(config.misplaceY) : 0);
            LogShape();
            return S_OK;
        }
        case 117:
            if ((hr = Expect(c, Kind::Method)) != S_OK) return hr;
            // Marks the shape deleted and drops its picture from the view. The Shape stays in
            // g_shapes, so later ids still count it.
            s_->alive = false;
            view::Remove(s_->picture);
            LogShapes();
            return S_OK;
        }
        return DISP_E_MEMBERNOTFOUND;
    }

private:
    void LogShape() {
        // Moves the drawn picture to the stored box before logging, keeping the view in step with
        // the model.
        view::Place(s_->picture, s_->left, s_->top, s_->width, s_->height);
        Log::Line(Format(L"state shape %d at=(%.9g,%.9g,%.9g,%.9g)", s_->id, s_->left, s_->top,
                         s_->width, s_->height));
    }
    std::shared_ptr<Shape> s_;
};

class ExcelShapes : public Object {
public:
    ExcelShapes() : Object(L"Shapes") {}
    HRESULT Member(Call& c) override {
        if (c.id != 1723) return DISP_E_MEMBERNOTFOUND;
        // Id 1723 adds the PNG in argument 0. Left and top come from arguments 3 and 4 plus the
        // misplacement, which is always applied at creation; width and height come from 5 and 6
        // unchanged. The file's own size only proves it is a PNG.
        HRESULT hr = Expect(c, Kind::Method, {VT_BSTR, VT_I4, VT_I4, VT_R4, VT_R4, VT_R4, VT_R4});
        if (hr != S_OK) return hr;
        double w, h;
        if (!ReadPngSize(Text(c.Arg(0)), &w, &h))
            return Raise(c, L"Unable to get the AddPicture property of the Shapes class", 0x800A03EC);
        auto shape = std::make_shared<Shape>();
        // The id is the list length plus 1, deleted shapes included, so ids run 1, 2, 3 in order
        // of creation.
        shape->id = static_cast<int>(g_shapes.size()) + 1;
        shape->left = c.Arg(3).fltVal + static_cast<float>(Settings().misplaceX);
        shape->top = c.Arg(4).fltVal + static_cast<float>(Settings().misplaceY);
        shape->width = c.Arg(5).fltVal;
        shape->height = c.Arg(6).fltVal;
        shape->picture = view::AddPicture(Text(c.Arg(0)), view::Flow::Absolute, shape->left,
                                          shape->top, shape->width, shape->height);
        g_shapes.push_back(shape);
        g_biasActive = true;
        LogShapes();
        return ReturnObject(c, new ExcelShape(shape));
    }
};

class ExcelSheet : public Object {
public:
    ExcelSheet() : Object(L"Worksheet") {}
    HRESULT Member(Call& c) override {
        HRESULT hr;
        switch (c.id) {
        case 197: {
            // Id 197 accepts only "first:last" row addresses with 1 ≤ first ≤ last ≤ kMaxRows.
            // "3:5" gives rows 3 to 5 across every column, while "A1" or "5:3" raise.
            if ((hr = Expect(c, Kind::Get, {VT_BSTR, VT_ERROR})) != S_OK) return hr;
            std::wstring address = Text(c.Arg(0));
            long first = 0, last = 0;
            if (swscanf(address.c_str(), L"%ld:%ld", &first, &last) != 2 || first < 1 ||
                last < first || last > kMaxRows)
                return Raise(c, L"Method 'Range' of object '_Worksheet' failed", 0x800A03EC);
            return ReturnObject(c, new ExcelRange(first, 1, last, kMaxColumns));
        }
        case 1377:
            if ((hr = Expect(c, Kind::Get)) != S_OK) return hr;
            return ReturnObject(c, new ExcelShapes());
        }
        return DISP_E_MEMBERNOTFOUND;
    }
};

class ExcelWindow : public Object {
public:
    ExcelWindow() : Object(L"Window") {}
    HRESULT Member(Call& c) override {
        HRESULT hr;
        switch (c.id) {
        case 305:
            if ((hr = Expect(c, Kind::Get)) != S_OK) return hr;
            // Id 305 answers the configured active cell as a one-cell range.
            return ReturnObject(c, new ExcelRange(Settings().activeRow, Settings().activeColumn,
                                                  Settings().activeRow, Settings().activeColumn));
        case 307:
            if ((hr = Expect(c, Kind::Get)) != S_OK) return hr;
            return ReturnObject(c, new ExcelSheet());
        }
        return DISP_E_MEMBERNOTFOUND;
    }
};

}  // namespace

// Runs for each WM_GETOBJECT and answers a new root object each time. The PowerPoint selection
// type is read from config only on the first call, so a cleared selection stays cleared for later
// requests. Apps other than word, wps-writer, excel, wps-sheet and ppt12 get a DocumentWindow.
IDispatch* CreateDocumentObject(const Config& config) {
    static bool started = false;
    if (!started) g_selectionType = config.selectionType;
    started = true;
    const std::wstring& app = config.app;
    if (app == L"word" || app == L"wps-writer") return new WordWindow();
    if (app == L"excel" || app == L"wps-sheet") return new ExcelWindow();
    if (app == L"ppt12") return new PptPane();
    return new PptDocumentWindow();
}

}  // namespace standin
