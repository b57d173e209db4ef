// The progress dialog's waiting animation.
#pragma once

#include <string>

namespace skinpainter {

// Writes a looping GIF of `frames` frames, `size` x `size`, `delayCentiseconds` per frame:
// a ring of dots with a white head and a fading tail on a transparent background.
void WriteLoadingGif(const std::string& path, int size, int frames, int delayCentiseconds);

}  // namespace skinpainter
