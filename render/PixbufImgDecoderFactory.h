#pragma once
// IImgDecoderFactory on gdk-pixbuf: PNG, JPEG (EXIF orientation applied), GIF with its frames,
// and whatever other loaders gdk-pixbuf has installed (their animations give the first frame).
#include "base/RenderApi.h"

class PixbufImgDecoderFactoryData : public IImgDecoderFactory {
public:
    IBitmap* DecodeMemory(const void* data, size_t size) override;
    IBitmap* DecodeFile(const std::string& path) override;
    std::vector<SAnimationFrame> DecodeFramesMemory(const void* data, size_t size) override;
    IBitmap* CreateBitmap(int width, int height, const uint32_t* pixels) override;
};

using PixbufImgDecoderFactory = TObjRefImpl<PixbufImgDecoderFactoryData>;
