#pragma once
// Counts the pictures in a GIF stream without decoding them.
#include <cstddef>

// The number of frames (image descriptors) in GIF data, or 0 when the data is not a GIF. A
// stream cut short counts the frames that started before the cut.
int CountGifFrames(const unsigned char* data, size_t size);
