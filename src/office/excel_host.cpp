/*
 * Puts a picture file over the active cell of the active sheet, or over its whole merged area, and
 * checks that it landed there. Place reads the target's bounds through ReadRangeBounds and adds
 * the picture at those bounds. It then loops up to kAttempts times, comparing the shape's
 * TopLeftCell and offset with the target and nudging it with relative moves; SumRowHeights
 * measures the rows between a wrong row and the right one. A picture that cannot be placed is
 * deleted, and InsertPicture turns any AutomationError into a logged false.
 */
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "app/debug_log.h"
#include "office/office_host.h"

namespace {

constexpr DISPID kWindowActiveCell = 305;
constexpr DISPID kWindowActiveSheet = 307;
constexpr DISPID kRangeMergeCells = 208;
constexpr DISPID kRangeMergeArea = 1385;
constexpr DISPID kLeft = 127;
constexpr DISPID kTop = 126;
constexpr DISPID kWidth = 122;
constexpr DISPID kHeight = 123;
constexpr DISPID kRangeColumn = 240;
constexpr DISPID kRangeRow = 257;
constexpr DISPID kRangeHidden = 268;
constexpr DISPID kRangeRowHeight = 272;
constexpr DISPID kWorksheetRange = 197;
constexpr DISPID kWorksheetShapes = 1377;
constexpr DISPID kShapesAddPicture = 1723;
constexpr DISPID kShapeTopLeftCell = 620;
constexpr DISPID kShapeIncrementLeft = 1678;
constexpr DISPID kShapeIncrementTop = 1681;
constexpr DISPID kShapeDelete = 117;

// A position counts as placed within 0.5 of the target cell's corner. The minimum moves keep a
// nudge from being too small to carry the shape across a cell border.
constexpr double kTolerance = 0.5;
constexpr double kMinHorizontalMove = 0.5;
constexpr double kMinVerticalMove = 0.05;
constexpr int kAttempts = 4;
// Each SumRowHeights call spends one unit, so a bisection over many rows of mixed height gives up
// instead of querying the sheet without bound.
constexpr int kRowQueryBudget = 256;
// The largest float. Sizes and moves are passed on as VT_R4 arguments, so larger values are
// refused before the cast.
constexpr double kFloatMax = 3.4028234663852886e38;

bool UsableTotal(double value) { return std::isfinite(value) && value <= kFloatMax; }

// A boolean from a variant, when there is one to be had.
bool VariantBool(const VARIANT& value, bool* out) {
    // Returns false for empty, null or unconvertible values and leaves `*out` untouched; a VT_BOOL
    // copy holds nothing that needs clearing.
    if (value.vt == VT_EMPTY || value.vt == VT_NULL) return false;
    VARIANT copy;
    VariantInit(&copy);
    if (FAILED(VariantChangeType(&copy, const_cast<VARIANT*>(&value), 0, VT_BOOL))) return false;
    *out = copy.boolVal != VARIANT_FALSE;
    return true;
}

}  // namespace

// Accepts only scalar numeric types, by value or by reference, that convert to a finite double
// between 0 and the float maximum. Strings, booleans, dates and arrays are refused, so -1 or the
// text "12" gives false.
bool ExcelNumber(const VARIANT& value, double* out) {
    VARTYPE type = value.vt & ~VT_BYREF;
    if (type & (VT_ARRAY | VT_VECTOR)) return false;
    switch (type) {
    case VT_I2: case VT_I4: case VT_R4: case VT_R8: case VT_CY: case VT_DECIMAL:
    case VT_I1: case VT_UI1: case VT_UI2: case VT_UI4: case VT_I8: case VT_UI8:
    case VT_INT: case VT_UINT:
        break;
    default:
        return false;
    }
    VARIANT converted;
    VariantInit(&converted);
    if (FAILED(VariantChangeType(&converted, const_cast<VARIANT*>(&value), VARIANT_NOVALUEPROP, VT_R8))) return false;
    double v = converted.dblVal;
    if (!std::isfinite(v) || v < 0 || v > kFloatMax) return false;
    *out = v;
    return true;
}

void COExcelEx::Log(const wchar_t* format, ...) {
    wchar_t line[1024];
    va_list args;
    va_start(args, format);
    // _vsnwprintf returns a negative count when the text does not fit; the line is then cut at
    // 1023 characters and terminated by hand.
    int n = _vsnwprintf(line, 1023, format, args);
    va_end(args);
    if (n < 0) n = 1023;
    line[n] = L'\0';
    DebugLog(L"%ls", line);
    if (sink_) sink_(line);
}

bool COExcelEx::ReadRangeBounds(const CDispatchDriver& range, RangeBounds& bounds) {
    // Cleared first, so an invalid read leaves zeros instead of values from an earlier range.
    bounds = RangeBounds();
    ScopedVariant left(range.GetVariant(kLeft));
    ScopedVariant top(range.GetVariant(kTop));
    ScopedVariant width(range.GetVariant(kWidth));
    ScopedVariant height(range.GetVariant(kHeight));
    bool valid = ExcelNumber(*left, &bounds.left) && ExcelNumber(*top, &bounds.top) &&
                 ExcelNumber(*width, &bounds.width) && ExcelNumber(*height, &bounds.height) &&
                 bounds.width > 0 && bounds.height > 0;
    // Row and column are read only for the log line, which records the bounds even when they are
    // invalid.
    long column = range.GetInt(kRangeColumn);
    long row = range.GetInt(kRangeRow);
    Log(L"[ExcelPicture] range row=%ld column=%ld types=(%u,%u,%u,%u) "
        L"bounds=(%.17g,%.17g,%.17g,%.17g) valid=%d\r\n",
        row, column, static_cast<unsigned>(left->vt), static_cast<unsigned>(top->vt),
        static_cast<unsigned>(width->vt), static_cast<unsigned>(height->vt), bounds.left,
        bounds.top, bounds.width, bounds.height, valid ? 1 : 0);
    return valid;
}

bool COExcelEx::SumRowHeights(const CDispatchDriver& sheet, long firstRow, long lastRow,
                              int& budget, double& total) {
    // The budget is spent before any query, so calls that fail are counted too.
    if (--budget < 0) return false;
    wchar_t address[48];
    // An address such as "3:7" selects whole rows 3 through 7; the second argument is passed as
    // missing.
    swprintf(address, 48, L"%ld:%ld", firstRow, lastRow);
    CDispatchDriver rows =
        sheet.GetObject(kWorksheetRange, {DispArg::Text(address), DispArg::Missing()});
    if (rows.IsNull()) return false;

    bool uniformlyShown = false;
    {
        ScopedVariant hidden;
        try {
            *hidden = rows.GetVariant(kRangeHidden);
        } catch (const AutomationError&) {
            // Some sheets refuse the question; the heights below still answer it.
        }
        bool isHidden = false;
        // A boolean Hidden answer covers the whole range: true makes the total 0, and false lets a
        // single RowHeight be trusted. With no boolean, the range may mix hidden and shown rows.
        if (VariantBool(*hidden, &isHidden)) {
            if (isHidden) {
                total = 0;
                return true;
            }
            uniformlyShown = true;
        }
    }

    ScopedVariant rowHeightValue(rows.GetVariant(kRangeRowHeight));
    double rowHeight = 0;
    bool rowHeightUsable = ExcelNumber(*rowHeightValue, &rowHeight);
    // All rows are shown and share one height: rows 3 to 7 at 15 each give 5 × 15 = 75 without
    // splitting.
    if (uniformlyShown && rowHeightUsable) {
        double product = static_cast<double>(lastRow - firstRow + 1) * rowHeight;
        if (!UsableTotal(product)) return false;
        total = product;
        return true;
    }
    // A single row of height 0 is hidden and counts as 0. Otherwise its RowHeight must be
    // positive, and anything else fails the sum.
    if (firstRow == lastRow) {
        ScopedVariant heightValue(rows.GetVariant(kHeight));
        double height = 0;
        if (!ExcelNumber(*heightValue, &height)) return false;
        if (height == 0) {
            total = 0;
            return true;
        }
        if (rowHeightUsable && rowHeight > 0) {
            total = rowHeight;
            return true;
        }
        return false;
    }
    // The span is halved and each half summed: 3..7 splits at 5 into 3..5 and 6..7, and a failing
    // half fails the whole.
    long mid = firstRow + (lastRow - firstRow) / 2;
    double upper = 0, lower = 0;
    if (!SumRowHeights(sheet, firstRow, mid, budget, upper)) return false;
    if (!SumRowHeights(sheet, mid + 1, lastRow, budget, lower)) return false;
    double sum = upper + lower;
    if (!UsableTotal(sum)) return false;
    total = sum;
    return true;
}

bool COExcelEx::InsertPicture(const std::wstring& picturePath, bool autoFit, int32_t width,
                              int32_t height) {
    CDispatchDriver picture;
    try {
        return Place(picturePath, autoFit, width, height, picture);
    } catch (const AutomationError& error) {
        // A code of 0 is logged as E_FAIL, and the text is cut to 511 characters to fit the log
        // line.
        HRESULT code = error.Code() ? error.Code() : E_FAIL;
        std::wstring text = error.Description().substr(0, 511);
        Log(L"[ExcelPicture] COM operation failed HRESULT=0x%08lx: %ls\r\n",
            static_cast<unsigned long>(code), text.c_str());
        // `picture` is still set only when Place threw after creating the shape, so the
        // half-placed picture is removed here.
        if (!picture.IsNull()) {
            try {
                picture.Call(kShapeDelete);
            } catch (const AutomationError& deleteError) {
                HRESULT deleteCode = deleteError.Code() ? deleteError.Code() : E_FAIL;
                std::wstring deleteText = deleteError.Description().substr(0, 511);
                Log(L"[ExcelPicture] COM operation failed HRESULT=0x%08lx: %ls\r\n",
                    static_cast<unsigned long>(deleteCode), deleteText.c_str());
            }
        }
        Log(L"[ExcelPicture] insertion failed; signature retained for retry.\r\n");
        return false;
    }
}

bool COExcelEx::Place(const std::wstring& picturePath, bool autoFit, int32_t width,
                      int32_t height, CDispatchDriver& picture) {
    CDispatchDriver activeCell = window_.GetObject(kWindowActiveCell);
    if (activeCell.IsNull()) return false;

    bool merged = false;
    {
        ScopedVariant mergeCells(activeCell.GetVariant(kRangeMergeCells));
        // A MergeCells answer that is not a boolean stops the insertion without an error.
        if (!VariantBool(*mergeCells, &merged)) return false;
    }
    CDispatchDriver mergeArea;
    if (merged) {
        mergeArea = activeCell.GetObject(kRangeMergeArea);
        if (mergeArea.IsNull()) return false;
    }
    // A merged cell is replaced by its whole merge area, so the picture covers the merged block.
    const CDispatchDriver& target = merged ? mergeArea : activeCell;

    RangeBounds bounds;
    if (!ReadRangeBounds(target, bounds)) return false;
    long targetRow = target.GetInt(kRangeRow);
    long targetColumn = target.GetInt(kRangeColumn);

    // With autoFit the picture takes the target's size; otherwise it takes the requested size,
    // which must be positive and fit a float.
    double w = autoFit ? bounds.width : static_cast<double>(width);
    double h = autoFit ? bounds.height : static_cast<double>(height);
    if (!(w > 0) || !(h > 0) || w > kFloatMax || h > kFloatMax) return false;

    CDispatchDriver sheet = window_.GetObject(kWindowActiveSheet);
    if (sheet.IsNull()) return false;
    CDispatchDriver shapes = sheet.GetObject(kWorksheetShapes);
    if (shapes.IsNull()) return false;

    picture = shapes.CallObject(
        kShapesAddPicture,
        {DispArg::Text(picturePath), DispArg::Int(0), DispArg::Int(1),
         DispArg::Float(static_cast<float>(bounds.left)), DispArg::Float(static_cast<float>(bounds.top)),
         DispArg::Float(static_cast<float>(w)), DispArg::Float(static_cast<float>(h))});
    if (picture.IsNull()) return false;

    {
        float l = picture.GetFloat(kLeft), t = picture.GetFloat(kTop);
        float pw = picture.GetFloat(kWidth), ph = picture.GetFloat(kHeight);
        Log(L"[ExcelPicture] created bounds=(%.9g,%.9g,%.9g,%.9g)\r\n", l, t, pw, ph);
    }
    // The shape is moved explicitly to the target's corner, wherever it was created.
    picture.PutFloat(kLeft, static_cast<float>(bounds.left));
    picture.PutFloat(kTop, static_cast<float>(bounds.top));

    bool placed = false;
    // Each attempt reads where the shape landed and nudges it unless it already sits in the target
    // cell within kTolerance.
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        CDispatchDriver cell = picture.GetObject(kShapeTopLeftCell);
        if (cell.IsNull()) break;
        long actualRow = cell.GetInt(kRangeRow);
        long actualColumn = cell.GetInt(kRangeColumn);
        double shapeLeft = picture.GetFloat(kLeft);
        double shapeTop = picture.GetFloat(kTop);
        Log(L"[ExcelPicture] verify attempt=%d target=(%ld,%ld) actual=(%ld,%ld) "
            L"position=(%.17g,%.17g)\r\n",
            attempt, targetRow, targetColumn, actualRow, actualColumn, shapeLeft, shapeTop);
        if (!std::isfinite(shapeLeft) || !std::isfinite(shapeTop)) break;

        double cellLeft = 0, cellTop = 0;
        {
            ScopedVariant cl(cell.GetVariant(kLeft));
            ScopedVariant ct(cell.GetVariant(kTop));
            if (!ExcelNumber(*cl, &cellLeft) || !ExcelNumber(*ct, &cellTop)) break;
        }
        // Offsets are measured from the corner of the cell the shape actually lies in, not from
        // the target cell.
        double rowOffset = shapeTop - cellTop;
        double columnOffset = shapeLeft - cellLeft;
        if (actualRow == targetRow && actualColumn == targetColumn &&
            std::fabs(rowOffset) <= kTolerance && std::fabs(columnOffset) <= kTolerance) {
            placed = true;
            break;
        }
        // No move follows the last check, since nothing would verify it.
        if (attempt == kAttempts - 1) break;

        // The move aims at the target's left edge, at least +0.5 when the shape is in a column
        // left of the target and at least -0.5 when it is right of it. With shapeLeft 100.2 and
        // bounds.left 100.4 in a column too far left, 0.2 becomes 0.5.
        if (actualColumn != targetColumn || std::fabs(columnOffset) > kTolerance) {
            double move = bounds.left - shapeLeft;
            if (actualColumn < targetColumn && move < kMinHorizontalMove)
                move = kMinHorizontalMove;
            else if (actualColumn > targetColumn)
                move = std::min(-kMinHorizontalMove, move);
            if (!std::isfinite(move) || std::fabs(move) > kFloatMax) break;
            Log(L"[ExcelPicture] relative left movement=%.17g columnOffset=%.17g\r\n", move,
                columnOffset);
            picture.Call(kShapeIncrementLeft, {DispArg::Float(static_cast<float>(move))});
        }

        if (actualRow != targetRow || std::fabs(rowOffset) > kTolerance) {
            // -rowOffset brings the shape to the top of its current cell, and for a wrong row the
            // heights of the rows between are added or subtracted. For a shape 2 below the top of
            // row 3, target row 5, and rows 3 and 4 at 15 each: move = -2 + 30 = 28, landing on
            // row 5's top.
            double move = -rowOffset;
            if (actualRow != targetRow) {
                if (actualRow < 1 || targetRow < 1) break;
                int budget = kRowQueryBudget;
                double between = 0;
                long from = std::min(actualRow, targetRow);
                long to = std::max(actualRow, targetRow) - 1;
                if (!SumRowHeights(sheet, from, to, budget, between)) break;
                move = actualRow < targetRow ? move + between : move - between;
                // Only when the row differs, at least kMinVerticalMove is moved toward the target
                // row, so a tiny sum still shifts the shape.
                if (std::fabs(move) < kMinVerticalMove)
                    move = actualRow < targetRow ? kMinVerticalMove : -kMinVerticalMove;
            }
            if (!std::isfinite(move) || std::fabs(move) > kFloatMax) break;
            Log(L"[ExcelPicture] relative top movement=%.17g rowOffset=%.17g\r\n", move,
                rowOffset);
            picture.Call(kShapeIncrementTop, {DispArg::Float(static_cast<float>(move))});
        }
    }
    if (placed) return true;

    // Handed over first, so that a failing delete is not tried twice.
    CDispatchDriver misplaced = std::move(picture);
    misplaced.Call(kShapeDelete);
    Log(L"[ExcelPicture] insertion failed; signature retained for retry.\r\n");
    return false;
}
