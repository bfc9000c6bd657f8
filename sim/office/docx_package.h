// The stand-in Word's document saved as a .docx (an Office Open XML package) with the bytes of
// every picture inserted into it, written with Windows' packaging API, so that the pictures
// can be checked where a real document keeps them (word/media/imageN.png).
#pragma once

#include <string>
#include <vector>

namespace standin {

// Remembers the picture file's bytes as inserted (the N-th picture of the document).
void KeepInsertedPicture(const std::wstring& picturePath);
// Writes the document with the pictures kept so far; false (with a log line) on failure.
bool SaveDocx(const std::wstring& docxPath);

}  // namespace standin
