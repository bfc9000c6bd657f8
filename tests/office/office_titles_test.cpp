/*
 * Checks the pure rules that pick Office windows by their strings. ClassifyFrame maps a title and
 * a class to a target kind, built on the TitleBeginsWith and TitleHasInside tests.
 * IsOfficeFrameClass and IsSkippedTitle judge class names and titles. ContainerKindFor and
 * IsDocumentWindowFor decide which children to descend into once a frame's kind is known. Every
 * case is a fixed string pair with an expected answer, so no windows are needed.
 */
#include <gtest/gtest.h>

#include "office/office_titles.h"

namespace {

using K = OfficeTargetKind;

// One table row: a window title, its class, and the kind ClassifyFrame must return for that pair.
struct FrameCase {
    const wchar_t* title;
    const wchar_t* className;
    int kind;
};

TEST(OfficeTitles, FramesByTitleAndClass) {
    // A title counts only together with its row's class. PowerPoint titles give PowerPoint under
    // PPTFrameClass but PowerPoint12 under PP12FrameClass, and a bracketed Microsoft PowerPoint
    // title gives None under PPTFrameClass.
    const FrameCase cases[] = {
        {L"Document1 - Word", L"OpusApp", K::Word},
        {L"Document1 - Word", L"XLMAIN", K::None},  // title of one row, class of another
        {L"- Word report", L"OpusApp", K::None},    // pattern only at the first character
        {L"Microsoft Word - Document1", L"OpusApp", K::Word},
        {L"Report - Microsoft Word", L"OpusApp", K::Word},
        {L"x Microsoft Word - a", L"OpusApp", K::None},  // "begins with" means index 0
        {L"Document1 - Word", L"OpusApp2", K::None},     // classes compare exactly
        {L"Document1 - word", L"OpusApp", K::None},      // and titles case-sensitively
        {L"Book1 - Excel", L"XLMAIN", K::Excel},
        {L"Microsoft Excel - Book1", L"XLMAIN", K::Excel},
        {L"Book1 - Microsoft Excel", L"XLMAIN", K::Excel},
        {L"Presentation1 - PowerPoint", L"PPTFrameClass", K::PowerPoint},
        {L"Presentation1 - PowerPoint", L"PP12FrameClass", K::None},
        {L"Microsoft PowerPoint - [Presentation1]", L"PP12FrameClass", K::PowerPoint12},
        {L"Presentation1 - Microsoft PowerPoint", L"PP12FrameClass", K::PowerPoint12},
        {L"Microsoft PowerPoint - [P]", L"PPTFrameClass", K::None},
        {L"文档1 - WPS Office", L"QWidget", K::Wps},
        {L"文档1 - WPS Office", L"OpusApp", K::Wps},      // falls through the Word row
        {L"Book1 - Excel - WPS Office", L"OpusApp", K::Wps},
        {L"- WPS Office", L"OpusApp", K::None},
        {L"Word", L"OpusApp", K::None},  // shorter than the pattern
        {L"", L"OpusApp", K::None},
        {L"Notes - Word", L"Notepad", K::None},
    };
    for (const FrameCase& c : cases) {
        // The message prints both strings, since many rows share a title or a class.
        EXPECT_EQ(ClassifyFrame(c.title, c.className), c.kind)
            << "title \"" << testing::PrintToString(std::wstring(c.title)) << "\" class "
            << testing::PrintToString(std::wstring(c.className));
    }
}

TEST(OfficeTitles, HasInsideCountsOnlyTheFirstOccurrence) {
    // A second occurrence further in does not rescue a title that starts with the pattern.
    EXPECT_FALSE(TitleHasInside(L"- Word report - Word", L"- Word"));
    // The pattern first occurs at index 2, after the start, so it counts as inside.
    EXPECT_TRUE(TitleHasInside(L"a - Word", L"- Word"));
    EXPECT_TRUE(TitleBeginsWith(L"- Word report", L"- Word"));
    // An empty title is shorter than the pattern, so it does not begin with it.
    EXPECT_FALSE(TitleBeginsWith(L"", L"- Word"));
}

TEST(OfficeTitles, CaptionFramesByClassPrefix) {
    // Class names match by case-sensitive prefix: XLMAIN2 passes because it starts with XLMAIN,
    // while xlmain and the shorter Opus fail.
    EXPECT_TRUE(IsOfficeFrameClass(L"OpusApp"));
    EXPECT_TRUE(IsOfficeFrameClass(L"XLMAIN2"));
    EXPECT_TRUE(IsOfficeFrameClass(L"PP12FrameClass"));
    EXPECT_TRUE(IsOfficeFrameClass(L"PPTFrameClass"));
    EXPECT_FALSE(IsOfficeFrameClass(L"xlmain"));
    EXPECT_FALSE(IsOfficeFrameClass(L"QWidget"));
    EXPECT_FALSE(IsOfficeFrameClass(L"Opus"));
}

TEST(OfficeTitles, SkippedTitlesAreExact) {
    // Only whole titles match. A trailing space, another case or an extra character is not
    // skipped, while the empty title is.
    for (const wchar_t* t : {L"", L"Default IME", L"HardwareMonitorWindow", L"CiceroUIWndFrame",
                             L"MSCTFIME UI", L"Window"})
        EXPECT_TRUE(IsSkippedTitle(t)) << testing::PrintToString(std::wstring(t));
    for (const wchar_t* t : {L"window", L"Window ", L"Default IME2", L"M"})
        EXPECT_FALSE(IsSkippedTitle(t)) << testing::PrintToString(std::wstring(t));
}

TEST(OfficeTitles, DescentRules) {
    // Given a frame kind and a child's class, ContainerKindFor returns the kind to keep descending
    // with, or None. Wps resolves by class to Word, Excel or PowerPoint.
    EXPECT_EQ(ContainerKindFor(K::Word, L"_WwB"), K::Word);
    EXPECT_EQ(ContainerKindFor(K::Word, L"XLDESK"), K::None);
    EXPECT_EQ(ContainerKindFor(K::Excel, L"XLDESK"), K::Excel);
    EXPECT_EQ(ContainerKindFor(K::PowerPoint, L"MDIClient"), K::PowerPoint);
    EXPECT_EQ(ContainerKindFor(K::PowerPoint12, L"MDIClient"), K::PowerPoint12);
    EXPECT_EQ(ContainerKindFor(K::Wps, L"_WwB"), K::Word);
    EXPECT_EQ(ContainerKindFor(K::Wps, L"XLDESK"), K::Excel);
    EXPECT_EQ(ContainerKindFor(K::Wps, L"MDIClient"), K::PowerPoint);
    // A kind value outside the named ones descends into nothing.
    EXPECT_EQ(ContainerKindFor(7, L"_WwB"), K::None);

    // For PowerPoint12 the child's title also counts: only a paneClassDC child titled Slide is the
    // document.
    EXPECT_TRUE(IsDocumentWindowFor(K::Word, L"_WwG", L""));
    EXPECT_TRUE(IsDocumentWindowFor(K::Excel, L"EXCEL7", L"Book1"));
    EXPECT_TRUE(IsDocumentWindowFor(K::PowerPoint, L"mdiClass", L""));
    EXPECT_TRUE(IsDocumentWindowFor(K::PowerPoint12, L"paneClassDC", L"Slide"));
    EXPECT_FALSE(IsDocumentWindowFor(K::PowerPoint12, L"paneClassDC", L"Outline"));
    EXPECT_FALSE(IsDocumentWindowFor(K::PowerPoint12, L"mdiClass", L"Slide"));
    // The Wps kind itself does not accept _WwG; a WPS frame reaches it through the Word kind that
    // ContainerKindFor returns for _WwB.
    EXPECT_FALSE(IsDocumentWindowFor(K::Wps, L"_WwG", L""));
}

}  // namespace
