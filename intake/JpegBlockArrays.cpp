#include "intake/JpegBlockArrays.h"

#include <sys/mman.h>

#include <cstdint>
// clang-format off
#include <jerror.h>
// clang-format on

// libjpeg's memory manager is a table of function pointers in each decoder and encoder; this
// replaces the four that deal with block arrays and keeps the originals for everything else
// (small allocations, sample arrays, the pools themselves). An array's bookkeeping lives in
// the picture's pool like libjpeg's own; only the coefficients are mapped here, and they are
// unmapped before that pool goes.

namespace {

constexpr size_t kHugePage = size_t(2) << 20;

// What the jvirt_barray_ptr handed to libjpeg points to; libjpeg treats it as opaque.
struct BlockArray {
    JBLOCKROW* rows;  // null until realised
    JDIMENSION rowCount;
    JDIMENSION blocksPerRow;
    void* mapping;
    size_t mappingBytes;
    BlockArray* next;
};

struct Manager {
    void (*realizeSampleArrays)(j_common_ptr);
    void (*freePool)(j_common_ptr, int);
    void (*selfDestruct)(j_common_ptr);
    BlockArray* arrays;  // requested since the picture's pool was last freed
};

Manager& ManagerOf(j_common_ptr cinfo) {
    return *static_cast<Manager*>(cinfo->client_data);
}

// Every array libjpeg asks for is zero where it was never written, whether or not it asks
// for that (pre_zero): the mapping is zero anyway.
jvirt_barray_ptr Request(j_common_ptr cinfo, int pool, boolean /*preZero*/, JDIMENSION blocksPerRow,
                         JDIMENSION rowCount, JDIMENSION /*maxAccess*/) {
    if (pool != JPOOL_IMAGE) ERREXIT1(cinfo, JERR_BAD_POOL_ID, pool);
    Manager& manager = ManagerOf(cinfo);
    auto* array = static_cast<BlockArray*>(
        (*cinfo->mem->alloc_small)(cinfo, JPOOL_IMAGE, sizeof(BlockArray)));
    *array = BlockArray{nullptr, rowCount, blocksPerRow, nullptr, 0, manager.arrays};
    manager.arrays = array;
    return reinterpret_cast<jvirt_barray_ptr>(array);
}

// Maps one array's coefficients. Above a huge page the mapping starts on a huge-page boundary
// and asks for huge pages, which the kernel zeroes 2 MiB per fault instead of 4 KiB.
void Map(j_common_ptr cinfo, BlockArray& array) {
    const size_t rowBytes = size_t(array.blocksPerRow) * sizeof(JBLOCK);
    const size_t bytes = rowBytes * array.rowCount;
    array.rows = static_cast<JBLOCKROW*>((*cinfo->mem->alloc_large)(
        cinfo, JPOOL_IMAGE, sizeof(JBLOCKROW) * (array.rowCount > 0 ? array.rowCount : 1)));
    if (bytes == 0) return;
    const bool huge = bytes >= kHugePage;
    const size_t length = huge ? bytes + kHugePage : bytes;
    void* mapping =
        mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) {
        array.rows = nullptr;
        ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 21);
    }
    array.mapping = mapping;
    array.mappingBytes = length;
    auto start = reinterpret_cast<uintptr_t>(mapping);
    if (huge) {
        start = (start + kHugePage - 1) & ~(kHugePage - 1);
        madvise(reinterpret_cast<void*>(start), bytes, MADV_HUGEPAGE);  // a hint; may be refused
    }
    for (JDIMENSION row = 0; row < array.rowCount; ++row)
        array.rows[row] = reinterpret_cast<JBLOCKROW>(start + row * rowBytes);
}

void Realize(j_common_ptr cinfo) {
    Manager& manager = ManagerOf(cinfo);
    (*manager.realizeSampleArrays)(cinfo);
    for (BlockArray* array = manager.arrays; array; array = array->next)
        if (array->rows == nullptr) Map(cinfo, *array);
}

JBLOCKARRAY Access(j_common_ptr cinfo, jvirt_barray_ptr handle, JDIMENSION start, JDIMENSION count,
                   boolean /*writable*/) {
    auto* array = reinterpret_cast<BlockArray*>(handle);
    if (array->rows == nullptr || start > array->rowCount || count > array->rowCount - start)
        ERREXIT(cinfo, JERR_BAD_VIRTUAL_ACCESS);
    return array->rows + start;
}

void Unmap(Manager& manager) {
    for (BlockArray* array = manager.arrays; array; array = array->next)
        if (array->mapping) munmap(array->mapping, array->mappingBytes);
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

void UseFreshBlockArrays(jpeg_common_struct& cinfo) {
    jpeg_memory_mgr& memory = *cinfo.mem;
    auto* manager =
        static_cast<Manager*>((*memory.alloc_small)(&cinfo, JPOOL_PERMANENT, sizeof(Manager)));
    *manager = Manager{memory.realize_virt_arrays, memory.free_pool, memory.self_destruct, nullptr};
    cinfo.client_data = manager;
    memory.request_virt_barray = Request;
    memory.realize_virt_arrays = Realize;
    memory.access_virt_barray = Access;
    memory.free_pool = FreePool;
    memory.self_destruct = SelfDestruct;
}
