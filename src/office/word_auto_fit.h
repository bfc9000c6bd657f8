// The size a picture gets in Word when it is fitted to the text at the cursor. Platform-neutral.
#pragma once

#include <cstdint>

// The picture takes the height of the text (`fontSize`, in points) and keeps its proportions:
// w = width × fontSize ÷ height, h = fontSize, in 32-bit float arithmetic. `height` must not
// be 0.
void WordAutoFitSize(int32_t width, int32_t height, float fontSize, float* w, float* h);
