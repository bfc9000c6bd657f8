#include "office/word_auto_fit.h"

// Kept in an object file of its own: the i686 build checks that this arithmetic is done in
// SSE registers, where a float stays a float between the operations.
void WordAutoFitSize(int32_t width, int32_t height, float fontSize, float* w, float* h) {
    *w = static_cast<float>(width) * fontSize / static_cast<float>(height);
    *h = fontSize;
}
