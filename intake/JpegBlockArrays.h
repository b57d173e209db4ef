#pragma once

// Whole-picture coefficient buffers for libjpeg that cost no more than the decode needs.
//
// libjpeg keeps a progressive picture, and any picture whose coefficients are read or written
// whole, in "virtual block arrays": one malloc'd buffer per component, zeroed row by row by
// memset before first use. A photograph's buffers run to tens of megabytes, fresh from the
// kernel and zero already, so that memset is pure cost: a fifth of a progressive thumbnail's
// time and a tenth of a re-encode's. With this manager the buffers are anonymous mappings,
// zero as the kernel hands them out, in huge pages where the kernel offers them (fewer page
// faults for the same memory), and returned to the kernel when the picture's pool is freed.

#include "intake/LibjpegSupport.h"

// Takes over the block arrays of `cinfo`; call right after jpeg_create_decompress or
// jpeg_create_compress, on every decoder and encoder that may share arrays (an encoder fed
// by jpeg_write_coefficients reads the decoder's arrays through its own manager). Uses the
// struct's client_data.
void UseFreshBlockArrays(jpeg_common_struct& cinfo);
