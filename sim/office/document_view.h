// What the stand-in's document window shows: Word's page, Excel's sheet or PowerPoint's
// slide, with every picture inserted through the object model standing where the model
// says it stands. Sizes and positions are in points, as the object model keeps them.
#pragma once

#include <windows.h>

#include <string>

namespace standin {
namespace view {

// Where a picture stands.
enum class Flow {
    Inline,    // Word: in the text, at the cursor, one after the other
    Absolute,  // Excel (from the sheet's top left corner), PowerPoint (from the slide's)
};

// The window that draws the document; called once when it exists.
void Attach(HWND document);

// Decodes the picture file at once (the caller may overwrite the file later) and adds it to
// the document; answers its number for Place and Remove, or 0 when the file is no picture.
int AddPicture(const std::wstring& path, Flow flow, double left, double top, double width,
               double height);
void Place(int picture, double left, double top, double width, double height);
void Resize(int picture, double width, double height);
void Remove(int picture);

// The window procedure's painting (WM_PAINT of the attached window).
void Paint(HWND window, HDC dc);

// Starts and stops GDI+ for the pictures.
void Startup();
void Shutdown();

}  // namespace view
}  // namespace standin
