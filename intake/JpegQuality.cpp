#include "intake/JpegQuality.h"

#include <array>

namespace {

// What the estimate compares for one quality's standard tables.
struct Signature {
    long hash = 0;  // the four (one table: two) telling entries added up
    long sum = 0;   // all entries of the tables added up
};

struct StandardSignatures {
    std::array<Signature, 100> color;  // luminance and chrominance tables; [q - 1]
    std::array<Signature, 100> gray;   // the luminance table alone
};

long TableSum(const JQUANT_TBL& table) {
    long sum = 0;
    for (int k = 0; k < DCTSIZE2; ++k) sum += table.quantval[k];
    return sum;
}

// libjpeg's own standard tables at each quality, as its encoder writes them (entries capped
// at 255 for baseline files).
StandardSignatures MakeStandardSignatures() {
    StandardSignatures signatures;
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr error{};
    cinfo.err = jpeg_std_error(&error);  // cannot fail: only tables are built
    jpeg_create_compress(&cinfo);
    for (int quality = 1; quality <= 100; ++quality) {
        jpeg_set_quality(&cinfo, quality, TRUE);
        const JQUANT_TBL& luma = *cinfo.quant_tbl_ptrs[0];
        const JQUANT_TBL& chroma = *cinfo.quant_tbl_ptrs[1];
        const long lumaHash = luma.quantval[2] + luma.quantval[53];
        signatures.gray[quality - 1] = {lumaHash, TableSum(luma)};
        signatures.color[quality - 1] = {
            lumaHash + chroma.quantval[0] + chroma.quantval[DCTSIZE2 - 1],
            TableSum(luma) + TableSum(chroma)};
    }
    jpeg_destroy_compress(&cinfo);
    return signatures;
}

const StandardSignatures& Standard() {
    static const StandardSignatures signatures = MakeStandardSignatures();
    return signatures;
}

}  // namespace

int EstimateJpegQuality(const jpeg_decompress_struct& in) {
    const JQUANT_TBL* const* tables = in.quant_tbl_ptrs;
    if (tables[0] == nullptr) return 0;
    long sum = 0;
    for (int t = 0; t < NUM_QUANT_TBLS; ++t)
        if (tables[t] != nullptr) sum += TableSum(*tables[t]);
    long hash = tables[0]->quantval[2] + tables[0]->quantval[53];
    const bool twoTables = tables[1] != nullptr;
    if (twoTables) hash += tables[1]->quantval[0] + tables[1]->quantval[DCTSIZE2 - 1];
    const std::array<Signature, 100>& standard = twoTables ? Standard().color : Standard().gray;
    for (int i = 0; i < 100; ++i) {
        // Finer in both respects than quality i + 1: a higher quality.
        if (hash < standard[i].hash && sum < standard[i].sum) continue;
        // Past the middle the first coarser quality is taken even when only one respect
        // agrees; below it such tables are not recognised.
        if ((hash <= standard[i].hash && sum <= standard[i].sum) || i >= 50) return i + 1;
        return 0;
    }
    return 0;
}
