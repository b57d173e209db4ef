#include "intake/JpegBlockArrays.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
// clang-format off
#include <jerror.h>
// clang-format on

#include "intake/PackedBlocks.h"

// libjpeg's memory manager is a table of function pointers in each decoder and encoder; this
// replaces the four that deal with block arrays and keeps the originals for everything else
// (small allocations, sample arrays, the pools themselves). An array's bookkeeping lives in
// the picture's pool like libjpeg's own; the coefficients are mapped here, and unmapped before
// that pool goes.
//
// An array is kept in one of two ways:
// - plain: every block row in place, in one mapping. For the arrays of a progressive
//   decode, whose every scan reads and rewrites every row, unless memory counts for more.
// - packed: each block row in the compact form of PackedBlocks.h, with a window of unpacked
//   rows that libjpeg works in. The rows a caller asks for are unpacked into the window; when
//   it asks for other rows, the window's rows are packed again if the caller could have
//   written them. A photograph's packed coefficients take a quarter to a tenth of their plain
//   size. Every row has a place of its own, as large as the row could ever pack to, in one
//   mapping reserved for them all: only the pages a row's packed bytes reach are ever touched
//   and take memory, and a row that grows (a progressive scan adds to it) grows in place.

namespace {

constexpr size_t kHugePage = size_t(2) << 20;

// What the jvirt_barray_ptr handed to libjpeg points to; libjpeg treats it as opaque.
struct BlockArray {
    JDIMENSION rowCount;
    JDIMENSION blocksPerRow;
    JDIMENSION mostRowsAtOnce;
    bool packed;
    BlockArray* next;
    // Plain: the row pointers (null until realised) and the mapping they point into.
    JBLOCKROW* rows;
    void* mapping;
    size_t mappingBytes;
    // Packed: each row's packed size (0 while never written: all zero) and the places of
    // the rows, rowPlaceBytes apart; the window (mostRowsAtOnce unpacked rows) and where it
    // stands.
    uint32_t* packedSizes;  // null until realised
    uint8_t* places;
    size_t rowPlaceBytes;
    void* placesMapping;
    size_t placesMappingBytes;
    JBLOCKROW* window;
    void* windowMapping;
    size_t windowMappingBytes;
    JDIMENSION windowStart;
    JDIMENSION windowCount;  // 0: nothing unpacked
    bool windowWritten;
};

struct Manager {
    void (*realizeSampleArrays)(j_common_ptr);
    void (*freePool)(j_common_ptr, int);
    void (*selfDestruct)(j_common_ptr);
    BlockArray* arrays;  // requested since the picture's pool was last freed
    BlockArrayKeeping keeping;
};

Manager& ManagerOf(j_common_ptr cinfo) {
    return *static_cast<Manager*>(cinfo->client_data);
}

// A progressive decode revisits every row once per scan; everything else writes a row once.
bool PacksItsArrays(j_common_ptr cinfo, BlockArrayKeeping keeping) {
    if (keeping == BlockArrayKeeping::Smallest || !cinfo->is_decompressor) return true;
    return !reinterpret_cast<j_decompress_ptr>(cinfo)->progressive_mode;
}

// Every array libjpeg asks for is zero where it was never written, whether or not it asks
// for that (pre_zero): a fresh mapping is zero, and so is a packed row never written.
jvirt_barray_ptr Request(j_common_ptr cinfo, int pool, boolean /*preZero*/, JDIMENSION blocksPerRow,
                         JDIMENSION rowCount, JDIMENSION mostRowsAtOnce) {
    if (pool != JPOOL_IMAGE) ERREXIT1(cinfo, JERR_BAD_POOL_ID, pool);
    Manager& manager = ManagerOf(cinfo);
    auto* array = static_cast<BlockArray*>(
        (*cinfo->mem->alloc_small)(cinfo, JPOOL_IMAGE, sizeof(BlockArray)));
    *array = BlockArray{};
    array->rowCount = rowCount;
    array->blocksPerRow = blocksPerRow;
    array->mostRowsAtOnce = std::max<JDIMENSION>(1, std::min(mostRowsAtOnce, rowCount));
    array->packed = PacksItsArrays(cinfo, manager.keeping);
    array->next = manager.arrays;
    manager.arrays = array;
    return reinterpret_cast<jvirt_barray_ptr>(array);
}

// An anonymous mapping of `bytes`, zero, and with `huge` above a huge page, starting on a
// huge-page boundary and asking for huge pages, which the kernel zeroes 2 MiB per fault
// instead of 4 KiB. Returns where the usable memory starts; `mapping` and `length` are what
// to unmap.
uint8_t* MapZeroed(j_common_ptr cinfo, size_t bytes, bool huge, void*& mapping, size_t& length) {
    huge = huge && bytes >= kHugePage;
    length = huge ? bytes + kHugePage : bytes;
    mapping = mmap(nullptr, length, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapping == MAP_FAILED) {
        mapping = nullptr;
        ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 21);
    }
    auto start = reinterpret_cast<uintptr_t>(mapping);
    if (huge) {
        start = (start + kHugePage - 1) & ~(kHugePage - 1);
        madvise(reinterpret_cast<void*>(start), bytes, MADV_HUGEPAGE);  // a hint; may be refused
    }
    return reinterpret_cast<uint8_t*>(start);
}

size_t RowBytes(const BlockArray& array) {
    return size_t(array.blocksPerRow) * sizeof(JBLOCK);
}

// Points `count` row pointers at consecutive rows from `start` (null for rows of no blocks).
JBLOCKROW* RowPointers(j_common_ptr cinfo, const BlockArray& array, uint8_t* start,
                       JDIMENSION count) {
    auto* rows = static_cast<JBLOCKROW*>((*cinfo->mem->alloc_large)(
        cinfo, JPOOL_IMAGE, sizeof(JBLOCKROW) * std::max<JDIMENSION>(count, 1)));
    for (JDIMENSION row = 0; row < count; ++row)
        rows[row] = reinterpret_cast<JBLOCKROW>(start + row * RowBytes(array));
    return rows;
}

void RealizePlain(j_common_ptr cinfo, BlockArray& array) {
    const size_t bytes = RowBytes(array) * array.rowCount;
    uint8_t* start = nullptr;
    if (bytes > 0) start = MapZeroed(cinfo, bytes, true, array.mapping, array.mappingBytes);
    array.rows = RowPointers(cinfo, array, start, array.rowCount);
}

void RealizePacked(j_common_ptr cinfo, BlockArray& array) {
    const size_t sizesBytes = sizeof(uint32_t) * std::max<JDIMENSION>(array.rowCount, 1);
    auto* sizes =
        static_cast<uint32_t*>((*cinfo->mem->alloc_large)(cinfo, JPOOL_IMAGE, sizesBytes));
    std::memset(sizes, 0, sizesBytes);
    // Small pages: a huge page would take memory for every row it spans, used or not.
    array.rowPlaceBytes = size_t(array.blocksPerRow) * kPackedBlockMostBytes + kPackedBlocksSlack;
    array.places = MapZeroed(cinfo, array.rowPlaceBytes * std::max<JDIMENSION>(array.rowCount, 1),
                             false, array.placesMapping, array.placesMappingBytes);
    uint8_t* window = MapZeroed(cinfo, std::max<size_t>(RowBytes(array) * array.mostRowsAtOnce, 1),
                                true, array.windowMapping, array.windowMappingBytes);
    array.window = RowPointers(cinfo, array, window, array.mostRowsAtOnce);
    array.packedSizes = sizes;
}

void Realize(j_common_ptr cinfo) {
    Manager& manager = ManagerOf(cinfo);
    (*manager.realizeSampleArrays)(cinfo);
    for (BlockArray* array = manager.arrays; array; array = array->next) {
        if (array->packed && array->packedSizes == nullptr) RealizePacked(cinfo, *array);
        if (!array->packed && array->rows == nullptr) RealizePlain(cinfo, *array);
    }
}

uint8_t* PlaceOf(const BlockArray& array, JDIMENSION row) {
    return array.places + row * array.rowPlaceBytes;
}

void PackRow(BlockArray& array, JDIMENSION row, const JBLOCKROW blocks) {
    uint8_t* const place = PlaceOf(array, row);
    array.packedSizes[row] = uint32_t(PackBlocks(blocks, array.blocksPerRow, place) - place);
}

void UnpackRow(const BlockArray& array, JDIMENSION row, JBLOCKROW blocks) {
    if (array.packedSizes[row] == 0)
        std::memset(blocks, 0, RowBytes(array));
    else
        UnpackBlocks(PlaceOf(array, row), blocks, array.blocksPerRow);
}

// Packs the window's rows again if the caller could have written them.
void PackWindow(BlockArray& array) {
    if (array.windowWritten)
        for (JDIMENSION i = 0; i < array.windowCount; ++i)
            PackRow(array, array.windowStart + i, array.window[i]);
    array.windowWritten = false;
}

JBLOCKARRAY AccessPacked(j_common_ptr cinfo, BlockArray& array, JDIMENSION start, JDIMENSION count,
                         bool writable) {
    if (count > array.mostRowsAtOnce) ERREXIT(cinfo, JERR_BAD_VIRTUAL_ACCESS);
    const bool inWindow = array.windowCount > 0 && start >= array.windowStart &&
                          start + count <= array.windowStart + array.windowCount;
    if (!inWindow) {
        PackWindow(array);
        for (JDIMENSION i = 0; i < count; ++i) UnpackRow(array, start + i, array.window[i]);
        array.windowStart = start;
        array.windowCount = count;
    }
    array.windowWritten = array.windowWritten || writable;
    return array.window + (start - array.windowStart);
}

JBLOCKARRAY Access(j_common_ptr cinfo, jvirt_barray_ptr handle, JDIMENSION start, JDIMENSION count,
                   boolean writable) {
    auto* array = reinterpret_cast<BlockArray*>(handle);
    const bool realised = array->packed ? array->packedSizes != nullptr : array->rows != nullptr;
    if (!realised || start > array->rowCount || count > array->rowCount - start)
        ERREXIT(cinfo, JERR_BAD_VIRTUAL_ACCESS);
    if (array->packed) return AccessPacked(cinfo, *array, start, count, writable != FALSE);
    return array->rows + start;
}

void Unmap(Manager& manager) {
    for (BlockArray* array = manager.arrays; array; array = array->next)
        for (auto [mapping, length] : {std::pair{array->mapping, array->mappingBytes},
                                       std::pair{array->placesMapping, array->placesMappingBytes},
                                       std::pair{array->windowMapping, array->windowMappingBytes}})
            if (mapping) munmap(mapping, length);
    manager.arrays = nullptr;
}

void FreePool(j_common_ptr cinfo, int pool) {
    Manager& manager = ManagerOf(cinfo);
    if (pool == JPOOL_IMAGE) Unmap(manager);
    (*manager.freePool)(cinfo, pool);
}

void SelfDestruct(j_common_ptr cinfo) {
    Manager& manager = ManagerOf(cinfo);
    Unmap(manager);
    auto destroy = manager.selfDestruct;
    cinfo->client_data = nullptr;  // the manager lives in the permanent pool, freed next
    (*destroy)(cinfo);
}

}  // namespace

void UseFreshBlockArrays(jpeg_common_struct& cinfo, BlockArrayKeeping keeping) {
    jpeg_memory_mgr& memory = *cinfo.mem;
    auto* manager =
        static_cast<Manager*>((*memory.alloc_small)(&cinfo, JPOOL_PERMANENT, sizeof(Manager)));
    *manager = Manager{memory.realize_virt_arrays, memory.free_pool, memory.self_destruct, nullptr,
                       keeping};
    cinfo.client_data = manager;
    memory.request_virt_barray = Request;
    memory.realize_virt_arrays = Realize;
    memory.access_virt_barray = Access;
    memory.free_pool = FreePool;
    memory.self_destruct = SelfDestruct;
}
