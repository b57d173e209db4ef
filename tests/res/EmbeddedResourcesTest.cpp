// Checks the embedded resource set as the toolkit will see it: every skin of the UI
// definition finds its picture, the pictures fit their skins' state layout, buttons show
// four different looks, layouts only name skins and classes that exist, the animation plays.
#include <Magick++.h>
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <pugixml.hpp>
#include <set>
#include <string>
#include <vector>

#include "res/EmbeddedResources.h"

namespace {

// Works on its own copy of the text. Going through unsigned char matters because std::toupper is
// undefined for negative values, which a plain char may hold for bytes above 127.
std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// Linear search that ignores case in both type and name. The first match wins, and the result
// points into the embedded table itself, so callers must not free it. Null means that no entry has
// this address.
const EmbeddedResource* Find(const std::string& type, const std::string& name) {
    size_t count = 0;
    const EmbeddedResource* table = VxEmbeddedResources(&count);
    for (size_t i = 0; i < count; ++i)
        if (Upper(table[i].type) == Upper(type) && Upper(table[i].name) == Upper(name))
            return &table[i];
    return nullptr;
}

// "png:BTN_CLOSE" -> the resource, or null.
const EmbeddedResource* FindAddress(const std::string& address) {
    // Splits at the first colon, so "png:BTN_CLOSE" becomes type "png" and name "BTN_CLOSE", and a
    // further colon would stay in the name. Text without a colon, the empty string included, is
    // not an address and gives null.
    const size_t colon = address.find(':');
    if (colon == std::string::npos) return nullptr;
    return Find(address.substr(0, colon), address.substr(colon + 1));
}

using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;

// Decodes an embedded PNG with cairo's reader; null surface on failure.
Surface DecodePng(const EmbeddedResource& resource) {
    // Read position for the callback below. Cairo pulls the PNG in pieces, and each call moves
    // data forward and shrinks left by the same amount.
    struct Reader {
        const unsigned char* data;
        size_t left;
    } reader{resource.data, resource.size};
    auto read = [](void* closure, unsigned char* out, unsigned int length) {
        auto* r = static_cast<Reader*>(closure);
        // Asking for more than is left is an error, not a short read. A cut-off picture therefore
        // ends in a failed surface and the copy never runs past the resource.
        if (length > r->left) return CAIRO_STATUS_READ_ERROR;
        std::memcpy(out, r->data, length);
        r->data += length, r->left -= length;
        return CAIRO_STATUS_SUCCESS;
    };
    cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(read, &reader);
    // Cairo reports failure through an error surface, not through a null pointer. That surface is
    // released here and replaced by null, so callers can test the result as a plain bool;
    // unique_ptr does not call its deleter on null.
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        surface = nullptr;
    }
    return Surface(surface, cairo_surface_destroy);
}

// The pixels of one cell of a surface, row by row.
std::vector<uint32_t> Cell(cairo_surface_t* surface, int x, int y, int w, int h) {
    // Cairo requires a flush before the pixel memory is read directly, so that pending drawing has
    // reached it.
    cairo_surface_flush(surface);
    // The stride counts bytes and can be larger than four times the width. That is why the row
    // offset is added to the byte pointer first, and the cast to 32-bit pixels comes after.
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    std::vector<uint32_t> pixels;
    // There is no clipping: the cell must lie wholly inside the surface, and the surface must hold
    // 32-bit pixels.
    for (int row = y; row < y + h; ++row) {
        const auto* line = reinterpret_cast<const uint32_t*>(data + row * stride);
        pixels.insert(pixels.end(), line + x, line + x + w);
    }
    return pixels;
}

// A skin element of the UI definition.
struct Skin {
    // The element's tag name, such as "imglist" or "scrollbar"; the tests choose their rules by
    // it.
    std::string kind;
    std::string name;
    // Address of the picture in "type:name" form, resolved with FindAddress.
    std::string src;
    // Number of equal cells in the picture, side by side, or stacked when vertical is set.
    int states = 1;
    bool vertical = false;
    int margin[4] = {0, 0, 0, 0};  // left, top, right, bottom
};

// Parses the UI definition once for the whole suite and shares the resulting skins and style
// classes through static members. The tests read them and never change them, so they do not depend
// on each other's order.
class EmbeddedResources : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const EmbeddedResource* init = Find("UIDEF", "XML_INIT");
        ASSERT_NE(init, nullptr);
        ASSERT_TRUE(s_uidef.load_buffer(init->data, init->size));
        for (pugi::xml_node node : s_uidef.child("UIDEF").child("skin").children()) {
            Skin skin;
            skin.kind = node.name();
            skin.name = node.attribute("name").as_string();
            skin.src = node.attribute("src").as_string();
            // A skin without the attribute counts as a single cell, which also keeps the later
            // divisions by the number of states away from zero.
            skin.states = node.attribute("states").as_int(1);
            skin.vertical = node.attribute("vertical").as_int(0) != 0;
            // "3" means all four sides; "l,t,r,b" each side.
            const std::string margin = node.attribute("margin").as_string();
            int values[4] = {0, 0, 0, 0};
            // The number of values read tells the two spellings apart. "3" reads one value, so all
            // four sides become 3; "2,4,2,4" reads four, which are kept side by side. An empty
            // attribute reads none and leaves all zeros.
            const int read = std::sscanf(margin.c_str(), "%d,%d,%d,%d", &values[0], &values[1],
                                         &values[2], &values[3]);
            for (int i = 0; i < 4; ++i) skin.margin[i] = read == 1 ? values[0] : values[i];
            s_skins.push_back(skin);
        }
        for (pugi::xml_node node : s_uidef.child("UIDEF").child("style").children("class"))
            s_classes.insert(node.attribute("name").as_string());
    }

    // Compares the table's type in upper case with the argument as given, so callers must pass the
    // type in upper case.
    static std::vector<const EmbeddedResource*> OfType(const std::string& type) {
        size_t count = 0;
        const EmbeddedResource* table = VxEmbeddedResources(&count);
        std::vector<const EmbeddedResource*> found;
        for (size_t i = 0; i < count; ++i)
            if (Upper(table[i].type) == type) found.push_back(&table[i]);
        return found;
    }

    static inline pugi::xml_document s_uidef;
    static inline std::vector<Skin> s_skins;
    static inline std::set<std::string> s_classes;
};

TEST_F(EmbeddedResources, AddressesAreUniqueIgnoringCaseAndXmlIsWellFormed) {
    size_t count = 0;
    const EmbeddedResource* table = VxEmbeddedResources(&count);
    std::set<std::string> seen;
    for (size_t i = 0; i < count; ++i) {
        // Lookup ignores case and stops at the first match, so of "png:A" and "PNG:a" the second
        // could never be reached. Comparing upper-case addresses catches such a pair.
        const std::string address = Upper(table[i].type) + ":" + Upper(table[i].name);
        EXPECT_TRUE(seen.insert(address).second) << "two resources answer to " << address;
        EXPECT_GT(table[i].size, 0u) << address;
        // Reads the byte just behind the counted size: every resource carries a closing zero that
        // its size does not include.
        EXPECT_EQ(table[i].data[table[i].size], 0) << address << " lacks its terminating 0";
    }
    for (const char* type : {"LAYOUT", "UIDEF", "VALUES", "SMENU"}) {
        for (const EmbeddedResource* xml : OfType(type)) {
            pugi::xml_document document;
            const pugi::xml_parse_result result = document.load_buffer(xml->data, xml->size);
            EXPECT_TRUE(result) << type << ":" << xml->name << ": " << result.description()
                                << " at byte " << result.offset;
        }
    }
    EXPECT_NE(Find("values", "string"), nullptr);
    EXPECT_NE(Find("values", "color"), nullptr);
}

TEST_F(EmbeddedResources, EverySkinFindsItsPictureAndEveryPictureHasASkin) {
    ASSERT_FALSE(s_skins.empty());
    // Holds upper-case addresses of the pictures that skins resolve to, and is then compared with
    // the embedded PNG list in the other direction.
    std::set<std::string> usedPictures;
    for (const Skin& skin : s_skins) {
        const EmbeddedResource* picture = FindAddress(skin.src);
        EXPECT_NE(picture, nullptr) << skin.name << " names missing " << skin.src;
        // The key is built from the resource that was found, not from the skin's own spelling, so
        // a src in lower case still marks its picture as used.
        if (picture) usedPictures.insert(Upper(picture->type) + ":" + Upper(picture->name));
    }
    for (const EmbeddedResource* png : OfType("PNG"))
        EXPECT_TRUE(usedPictures.count("PNG:" + Upper(png->name)))
            << "PNG:" << png->name << " is embedded but no skin uses it";
}

TEST_F(EmbeddedResources, PicturesSplitIntoTheirSkinsStatesAndKeepAMiddleForNineSlice) {
    for (const Skin& skin : s_skins) {
        const EmbeddedResource* picture = FindAddress(skin.src);
        // A missing picture is already reported by the test above, and types other than PNG cannot
        // go through DecodePng.
        if (!picture || Upper(picture->type) != "PNG") continue;
        SCOPED_TRACE(skin.name);
        Surface surface = DecodePng(*picture);
        ASSERT_TRUE(surface) << skin.src << " does not decode";
        const int w = cairo_image_surface_get_width(surface.get());
        const int h = cairo_image_surface_get_height(surface.get());
        // A horizontal skin with 4 states and an 80 px wide picture has cells 20 px wide. The
        // remainder checks below make sure that no state is cut at a fraction of a pixel.
        int columns = skin.vertical ? 1 : skin.states, rows = skin.vertical ? skin.states : 1;
        // A scroll bar picture is a sheet of 4 by 2 cells whatever its states attribute says. With
        // cells of 15 by 15 the whole picture must be 60 by 30.
        if (skin.kind == "scrollbar") columns = 4, rows = 2;
        ASSERT_EQ(w % columns, 0) << w << " px wide, " << columns << " columns";
        ASSERT_EQ(h % rows, 0) << h << " px high, " << rows << " rows";
        if (skin.kind == "scrollbar") {
            EXPECT_EQ(w / columns, 15);
            EXPECT_EQ(h / rows, 15);
        }
        // The comparison is strict, so at least one pixel stays between the margins. In a 15 px
        // cell, margins of 7 and 7 leave one column, while 8 and 7 leave none and fail.
        EXPECT_LT(skin.margin[0] + skin.margin[2], w / columns) << "no middle column left";
        EXPECT_LT(skin.margin[1] + skin.margin[3], h / rows) << "no middle row left";
    }
}

TEST_F(EmbeddedResources, ButtonStatesLookDifferentFromEachOther) {
    // Counts the skins really compared, because the loop would also pass if the filter below let
    // none through.
    int checked = 0;
    for (const Skin& skin : s_skins) {
        // Skins with fewer than four states have no full set of button looks. Of those with more,
        // the first four cells are compared and the rest are left alone.
        if (skin.kind != "imglist" || skin.states < 4) continue;
        SCOPED_TRACE(skin.name);
        const EmbeddedResource* picture = FindAddress(skin.src);
        ASSERT_NE(picture, nullptr);
        Surface surface = DecodePng(*picture);
        ASSERT_TRUE(surface);
        const int columns = skin.vertical ? 1 : skin.states;
        const int rows = skin.vertical ? skin.states : 1;
        const int cw = cairo_image_surface_get_width(surface.get()) / columns;
        const int ch = cairo_image_surface_get_height(surface.get()) / rows;
        std::vector<std::vector<uint32_t>> looks;
        for (int state = 0; state < 4; ++state)
            looks.push_back(Cell(surface.get(), skin.vertical ? 0 : state * cw,
                                 skin.vertical ? state * ch : 0, cw, ch));
        const char* names[] = {"normal", "hover", "pushed", "disabled"};
        // Starting b behind a gives each of the six pairs once.
        for (int a = 0; a < 4; ++a)
            for (int b = a + 1; b < 4; ++b)
                EXPECT_NE(looks[a], looks[b]) << names[a] << " and " << names[b] << " are equal";
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

TEST_F(EmbeddedResources, LayoutsNameOnlyDefinedSkinsClassesAndIncludes) {
    std::set<std::string> skinNames;
    for (const Skin& skin : s_skins) skinNames.insert(skin.name);
    // Menus go into the same list as layouts, so both are held to the same rules for their
    // attributes.
    std::vector<const EmbeddedResource*> documents = OfType("LAYOUT");
    for (const EmbeddedResource* menu : OfType("SMENU")) documents.push_back(menu);
    ASSERT_FALSE(documents.empty());
    for (const EmbeddedResource* resource : documents) {
        pugi::xml_document document;
        ASSERT_TRUE(document.load_buffer(resource->data, resource->size)) << resource->name;
        // The XPath selects every attribute of every element, at any depth. For such a hit,
        // parent() is the element that carries the attribute, which makes the failure text
        // precise.
        for (pugi::xpath_node hit : document.select_nodes("//@*")) {
            const std::string attribute = hit.attribute().name();
            const std::string value = hit.attribute().value();
            const std::string where = std::string(resource->name) + " " + hit.parent().name() +
                                      " " + attribute + "=" + value;
            // Matches "skin" itself and longer names ending in "Skin", such as "itemSkin". The
            // size test has to come first, since size() - 4 would wrap around for a shorter name.
            const bool namesSkin =
                attribute == "skin" ||
                (attribute.size() > 4 && attribute.compare(attribute.size() - 4, 4, "Skin") == 0);
            if (namesSkin) {
                EXPECT_TRUE(skinNames.count(value)) << where << ": no such skin";
            }
            if (attribute == "class") {
                EXPECT_TRUE(s_classes.count(value)) << where << ": no such style class";
            }
            // rfind with position 0 is a starts-with test. Sources with another prefix are passed
            // over here, and upper-casing lets "layout:" count as well.
            if (attribute == "src" && Upper(value).rfind("LAYOUT:", 0) == 0) {
                EXPECT_NE(FindAddress(value), nullptr) << where << ": no such layout";
            }
        }
    }
}

TEST_F(EmbeddedResources, LoadingAnimationIsALoopingTwelveFrameGif) {
    const EmbeddedResource* gif = Find("gif", "loading_gif");
    ASSERT_NE(gif, nullptr);
    // Magick++ has to be initialised before its other calls are used.
    Magick::InitializeMagick(nullptr);
    std::vector<Magick::Image> frames;
    // Gives one image per stored frame. The frames are not merged with their predecessors, so the
    // size checks below require every frame to be stored at the full 120 by 120.
    Magick::readImages(&frames, Magick::Blob(gif->data, gif->size));
    ASSERT_EQ(frames.size(), 12u);
    std::set<std::string> distinct;
    for (Magick::Image& frame : frames) {
        EXPECT_EQ(frame.columns(), 120u);
        EXPECT_EQ(frame.rows(), 120u);
        // Twelve frames of 8 centiseconds make one round of 0.96 seconds.
        EXPECT_EQ(frame.animationDelay(), 8u);  // centiseconds
        // Raw RGBA at depth 8 writes four bytes per pixel and no header, so the blob must be 120 *
        // 120 * 4 = 57600 bytes and can be indexed directly.
        frame.magick("RGBA");
        frame.depth(8);
        Magick::Blob pixels;
        frame.write(&pixels);
        ASSERT_EQ(pixels.length(), 120u * 120u * 4u);
        const auto* rgba = static_cast<const unsigned char*>(pixels.data());
        EXPECT_EQ(rgba[3], 0) << "the corner must be transparent background";
        // Pixel (60, 60) is number 60 * 120 + 60 = 7260 in row order. Its alpha is the fourth byte
        // of its group, at offset 29043.
        EXPECT_EQ(rgba[(60 * 120 + 60) * 4 + 3], 0) << "the middle must be transparent too";
        // The frame's raw bytes serve as the set key, so equal frames fall together. The length is
        // passed explicitly because the data contains zero bytes.
        distinct.insert(std::string(static_cast<const char*>(pixels.data()), pixels.length()));
    }
    // For a GIF, an iteration count of 0 means no end. Reading frames[0] relies on the frame count
    // asserted above.
    EXPECT_EQ(frames[0].animationIterations(), 0u) << "the animation must loop forever";
    EXPECT_EQ(distinct.size(), 12u) << "frames repeat, the animation would stutter";
}

TEST_F(EmbeddedResources, ApplicationIconIsA256PixelPicture) {
    const EmbeddedResource* icon = Find("icon", "icon_logo");
    ASSERT_NE(icon, nullptr);
    // The icon goes through the same PNG decoder, so it must hold PNG data although its resource
    // type is "icon".
    Surface surface = DecodePng(*icon);
    ASSERT_TRUE(surface);
    EXPECT_EQ(cairo_image_surface_get_width(surface.get()), 256);
    EXPECT_EQ(cairo_image_surface_get_height(surface.get()), 256);
}

}  // namespace
