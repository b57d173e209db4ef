#pragma once

// Whole-picture coefficient buffers for libjpeg that cost no more than the work needs.
//
// libjpeg keeps a progressive picture, and any picture whose coefficients are read or written
// whole, in "virtual block arrays": one malloc'd buffer per component, 128 bytes per 8x8
// block, zeroed row by row by memset before first use. A photograph's buffers run to tens of
// megabytes, more than its decoded pixels; a worker re-encoding two of them at once would
// hold both. With this manager:
// - arrays that are written once and then read (a sequential decode read whole, an encoder's
//   Huffman optimisation, a re-encode that carries coefficients over) keep their rows packed
//   (PackedBlocks.h), a quarter to a tenth of the plain size for a photograph, with only the
//   rows libjpeg is working on unpacked;
// - a progressive decode's arrays, which every scan rewrites, may stay plain, in anonymous
//   mappings that are zero as the kernel hands them out (no memset: a fifth of a progressive
//   thumbnail's time), in huge pages where the kernel offers them.
// Either way the memory goes back to the kernel when the picture's pool is freed.

#include "intake/LibjpegSupport.h"

enum class BlockArrayKeeping {
    Fastest,   // packed, but plain for a progressive decode
    Smallest,  // packed always: a progressive decode unpacks and packs its rows once a scan
};

// Takes over the block arrays of `cinfo`; call right after jpeg_create_decompress or
// jpeg_create_compress, on every decoder and encoder that may share arrays (an encoder fed
// by jpeg_write_coefficients reads the decoder's arrays through its own manager). Uses the
// struct's client_data.
void UseFreshBlockArrays(jpeg_common_struct& cinfo,
                         BlockArrayKeeping keeping = BlockArrayKeeping::Fastest);
