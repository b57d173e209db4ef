#pragma once

#include <cstddef>
#include <string>

// SVG pictures are XML; ImageMagick's SVG reader crashes on elements nested several hundred
// deep (its parser stop on too deep a document faults), so such content is refused before it
// gets there. Real drawings nest a few dozen levels at most.
constexpr size_t kSvgMaxNesting = 256;

// The deepest element nesting in `text`, read as XML: start tags open a level, end tags close
// one, empty-element tags, comments, CDATA sections, declarations and processing instructions
// leave it. Malformed text is counted as far as it goes; stops counting once `limit` is passed
// and returns a value above it.
size_t XmlNestingDepth(const std::string& text, size_t limit);
