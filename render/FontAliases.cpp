#include "render/FontAliases.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <cstdio>
#include <mutex>

namespace {

// binding="same": the substitutes rank like the requested face itself, so a real YaHei, when
// installed, is still taken first.
const char kAliases[] = R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <alias binding="same">
    <family>微软雅黑</family>
    <prefer><family>Microsoft YaHei</family><family>WenQuanYi Micro Hei</family></prefer>
  </alias>
  <alias binding="same">
    <family>Microsoft YaHei</family>
    <prefer><family>微软雅黑</family><family>WenQuanYi Micro Hei</family></prefer>
  </alias>
  <alias>
    <family>sans-serif</family>
    <default><family>WenQuanYi Micro Hei</family></default>
  </alias>
</fontconfig>
)";

void Register() {
    FcConfig* config = FcConfigGetCurrent();
    if (!config || !FcConfigParseAndLoadFromMemory(
                       config, reinterpret_cast<const FcChar8*>(kAliases), FcTrue)) {
        std::fprintf(stderr, "render-cairo: cannot register the font aliases\n");
        return;
    }
    // A font map that already exists on this thread caches matches made without the aliases.
    PangoFontMap* fontMap = pango_cairo_font_map_get_default();
    if (PANGO_IS_FC_FONT_MAP(fontMap)) pango_fc_font_map_config_changed(PANGO_FC_FONT_MAP(fontMap));
}

}  // namespace

void RegisterFontAliases() {
    static std::once_flag once;
    std::call_once(once, Register);
}
