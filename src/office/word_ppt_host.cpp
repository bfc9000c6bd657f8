/*
 * Drives Word and PowerPoint by dispatch ids through CDispatchDriver to insert the picture.
 * COWordEx goes from the Window to its Selection and calls InlineShapes.AddPicture at the
 * selection's range. When fitting it then resizes the picture, and in every case it converts the
 * inline picture into a floating shape. COPptEx first reaches the document window, for kind 3
 * through the pane's Application. It reads the selected shape's position and adds the picture to
 * the current slide's Shapes there.
 */
#include "office/office_host.h"

#include "office/word_auto_fit.h"

namespace {

// Word
constexpr DISPID kWindowSelection = 4;
constexpr DISPID kSelectionFont = 5;
constexpr DISPID kFontSize = 141;
constexpr DISPID kSelectionInlineShapes = 411;
constexpr DISPID kSelectionRange = 400;
constexpr DISPID kInlineShapesAddPicture = 100;
constexpr DISPID kInlineShapeHeight = 8;
constexpr DISPID kInlineShapeWidth = 9;
constexpr DISPID kInlineShapeConvertToShape = 104;

// PowerPoint
constexpr DISPID kPaneApplication = 2001;
constexpr DISPID kApplicationWindows = 2002;
constexpr DISPID kWindowsItem = 0;
constexpr DISPID kDocWindowSelection = 2003;
constexpr DISPID kDocWindowView = 2004;
constexpr DISPID kSelectionType = 2007;
constexpr DISPID kSelectionShapeRange = 2009;
constexpr DISPID kSelectionUnselect = 2006;
constexpr DISPID kShapeRangeLeft = 111;
constexpr DISPID kShapeRangeTop = 123;
constexpr DISPID kShapeRangeWidth = 128;
constexpr DISPID kShapeRangeHeight = 109;
constexpr DISPID kViewSlide = 2006;
constexpr DISPID kSlideShapes = 2003;
constexpr DISPID kShapesAddPicture = 15;

constexpr int32_t kSelectionShapes = 2;
constexpr int32_t kSelectionText = 3;

}  // namespace

bool COWordEx::InsertPicture(const std::wstring& picturePath, bool autoFit, int32_t width,
                             int32_t height) {
    CDispatchDriver selection = window_.GetObject(kWindowSelection);
    if (selection.IsNull()) return false;

    // Without autoFit these values are never applied: the picture keeps the size AddPicture gives
    // it.
    float w = static_cast<float>(width);
    float h = static_cast<float>(height);
    if (autoFit) {
        // The picture takes the height of the text at the cursor, keeping its proportions.
        CDispatchDriver font = selection.GetObject(kSelectionFont);
        // Example: a 200 × 100 picture at 12-point text becomes 24 × 12 points; with no font
        // object or a zero height, the given width and height are applied unchanged.
        if (!font.IsNull() && height > 0)
            WordAutoFitSize(width, height, font.GetFloat(kFontSize), &w, &h);
    }

    CDispatchDriver inlineShapes = selection.GetObject(kSelectionInlineShapes);
    if (inlineShapes.IsNull()) return false;
    CDispatchDriver range = selection.GetObject(kSelectionRange);

    // LinkToFile false and SaveWithDocument true embed the picture in the document instead of
    // linking to the file.
    VARIANT linkToFile;
    VariantInit(&linkToFile);
    linkToFile.vt = VT_BOOL;
    linkToFile.boolVal = VARIANT_FALSE;
    VARIANT saveWithDocument;
    VariantInit(&saveWithDocument);
    saveWithDocument.vt = VT_BOOL;
    saveWithDocument.boolVal = 1;  // Word takes any non-zero value as true
    // By-reference arguments are in-out: the call may replace what they hold, so the range
    // variant owns a reference of its own and is cleared afterwards. Without a range it is
    // still an object variant: one holding null.
    ScopedVariant rangeArg;
    rangeArg->vt = VT_DISPATCH;
    rangeArg->pdispVal = nullptr;
    if (!range.IsNull()) {
        rangeArg->pdispVal = range.Get();
        rangeArg->pdispVal->AddRef();
    }

    CDispatchDriver picture = inlineShapes.CallObject(
        kInlineShapesAddPicture,
        {DispArg::Text(picturePath), DispArg::VariantRef(&linkToFile),
         DispArg::VariantRef(&saveWithDocument), DispArg::VariantRef(&*rangeArg)});
    // Cleared because the by-reference call may have replaced what they held.
    VariantClear(&linkToFile);
    VariantClear(&saveWithDocument);
    if (picture.IsNull()) return false;

    if (autoFit) {
        picture.PutFloat(kInlineShapeWidth, w);
        picture.PutFloat(kInlineShapeHeight, h);
    }
    // The result of ConvertToShape is not checked; the insertion counts as done once AddPicture
    // returned an object.
    picture.Call(kInlineShapeConvertToShape);
    return true;
}

COPptEx::COPptEx(IDispatch* object, int32_t kind) : kind_(kind) {
    // Kind 3 keeps the raw pane pointer until InsertPicture; any other kind attaches the object as
    // the document window at once.
    if (kind == 3)
        pane_ = object;
    else
        documentWindow_.Attach(object, true);
}

COPptEx::~COPptEx() {
    // There is still a pane to release only when kind 3's InsertPicture never ran, since that call
    // clears pane_.
    if (pane_) pane_->Release();
}

bool COPptEx::InsertPicture(const std::wstring& picturePath, bool autoFit, int32_t width,
                            int32_t height) {
    if (kind_ == 3) {
        // The pane is used once, whatever happens below.
        CDispatchDriver pane(pane_, true);
        // Cleared at once so that the destructor does not release the same reference a second
        // time.
        pane_ = nullptr;
        if (pane.IsNull()) return false;
        CDispatchDriver application = pane.GetObject(kPaneApplication);
        if (application.IsNull()) return false;
        CDispatchDriver windows = application.GetObject(kApplicationWindows);
        if (windows.IsNull()) return false;
        // Windows.Item(1), the application's first document window, is taken as the one to insert
        // into.
        documentWindow_ = windows.CallObject(kWindowsItem, {DispArg::Int(1)});
        if (documentWindow_.IsNull()) return false;
    }
    if (documentWindow_.IsNull()) return false;

    float left = 0, top = 0;
    float w = static_cast<float>(width);
    float h = static_cast<float>(height);

    {
        CDispatchDriver selection = documentWindow_.GetObject(kDocWindowSelection);
        if (selection.IsNull()) return false;
        int32_t type = selection.GetInt(kSelectionType);
        // With shapes or text selected, the picture goes to the selection's left and top, and with
        // autoFit it also takes the selection's size instead of the given one; any other selection
        // leaves it at 0, 0 with the given size.
        if (type == kSelectionShapes || type == kSelectionText) {
            CDispatchDriver shapeRange = selection.GetObject(kSelectionShapeRange);
            if (!shapeRange.IsNull()) {
                left = shapeRange.GetFloat(kShapeRangeLeft);
                top = shapeRange.GetFloat(kShapeRangeTop);
                if (autoFit) {
                    w = shapeRange.GetFloat(kShapeRangeWidth);
                    h = shapeRange.GetFloat(kShapeRangeHeight);
                }
            }
        }
        // A text cursor would otherwise receive the picture as part of the text.
        if (type == kSelectionText) selection.Call(kSelectionUnselect);
    }

    CDispatchDriver view = documentWindow_.GetObject(kDocWindowView);
    if (view.IsNull()) return false;
    CDispatchDriver slide = view.GetObject(kViewSlide);
    if (slide.IsNull()) return false;
    CDispatchDriver shapes = slide.GetObject(kSlideShapes);
    if (shapes.IsNull()) return false;

    // Shapes.AddPicture's arguments in order: file name, LinkToFile, SaveWithDocument, then left,
    // top, width and height in points.
    CDispatchDriver picture = shapes.CallObject(
        kShapesAddPicture, {DispArg::Text(picturePath), DispArg::Int(0), DispArg::Int(1),
                            DispArg::Float(left), DispArg::Float(top), DispArg::Float(w),
                            DispArg::Float(h)});
    return !picture.IsNull();
}
