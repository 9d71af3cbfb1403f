/*
 * cdcmodeltable.cpp - the model table of the crop-and-deskew rules
 *
 *   cdcModelTable, cdcModelTableSize, cdcVendorCSType25
 *
 * One entry per scanner model, keyed by (vendor << 16) | product, with its
 * series and per-model flags. The vendor and product identifiers here are
 * placeholders: kVendorS6 stands for the vendor of the series-6 models,
 * kVendor for the vendor of all other models, and products are numbered
 * (series << 8) | index. The shape (models per series, which entries carry
 * which flag) is the shipped one; a build for real hardware replaces this
 * file with the real identifiers.
 */
#include "cropdeskew/cdcmodel.h"

namespace {

// High half of the key for the series 1, 2, 4, 5, 7, 9 and 10 rows. All of those rows build their
// key from this one constant, so a change here moves every one of them together, while the product
// half stays as it is.
constexpr uint16_t kVendor = 0xF000;    /* placeholder vendor of the other series */
// Serves twice: as the high half of the six series 6 keys and as the value of cdcVendorCSType25 at
// the end of the file. Because it differs from kVendor, equal product numbers under the two
// vendors would still give different keys.
constexpr uint16_t kVendorS6 = 0xF006;  /* placeholder vendor of series 6 */

// Packs the series into the high byte and the index into the low byte, so (10, 22) gives 0x0A16.
// The index must stay within 0 to 255: with OR, (1, 256) would give 0x0100, the same number as (1,
// 0). The cast drops bits above 16, so the series must fit in eight bits as well.
constexpr uint16_t CDC_PRODUCT(int series, int index) {
  return static_cast<uint16_t>((series << 8) | index);
}
// The vendor is widened to 32 unsigned bits before the shift. Left as uint16_t it would be
// promoted to a signed int, and 0xF000 shifted by 16 does not fit there. Vendor 0xF000 with
// product 0x0101 gives 0xF0000101. A lookup key has to be put together in the same way to match a
// row.
constexpr uint32_t CDC_KEY(uint16_t vid, uint16_t pid) {
  return (static_cast<uint32_t>(vid) << 16) | pid;
}

}  // namespace

// Rows are grouped by series, not sorted by key: the series 6 keys start with 0xF006 and stand
// before the series 7 keys, which start with 0xF000. A search that relies on ascending keys would
// therefore miss rows. Keys are unique, and there is no end marker, so a reader must stop at
// cdcModelTableSize. The series in the second column is written out by hand and is not taken from
// the key, so a new row must state it in both places. Each row here carries at most one flag,
// though the field can hold several ORed together.
const CDCModelEntry cdcModelTable[] = {
    /* series 1: 25 models */
    {CDC_KEY(kVendor, CDC_PRODUCT(1, 1)), 1, CDC_MODEL_FORCE_HORIZONTAL},
    {CDC_KEY(kVendor, CDC_PRODUCT(1, 2)), 1, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(1, 3)), 1, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(1, 4)), 1, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(1, 5)), 1, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(1, 6)), 1, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(1, 7)), 1, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(1, 8)), 1, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(1, 9)), 1, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(1, 10)), 1, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(1, 11)), 1, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(1, 12)), 1, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(1, 13)), 1, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(1, 14)), 1, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(1, 15)), 1, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(1, 16)), 1, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(1, 17)), 1, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(1, 18)), 1, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(1, 19)), 1, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(1, 20)), 1, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(1, 21)), 1, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(1, 22)), 1, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(1, 23)), 1, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(1, 24)), 1, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(1, 25)), 1, 0},
    /* series 2: 24 models */
    {CDC_KEY(kVendor, CDC_PRODUCT(2, 1)), 2, CDC_MODEL_FORCE_HORIZONTAL},
    {CDC_KEY(kVendor, CDC_PRODUCT(2, 2)), 2, CDC_MODEL_FORCE_HORIZONTAL},
    {CDC_KEY(kVendor, CDC_PRODUCT(2, 3)), 2, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(2, 4)), 2, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(2, 5)), 2, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(2, 6)), 2, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(2, 7)), 2, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(2, 8)), 2, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(2, 9)), 2, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(2, 10)), 2, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(2, 11)), 2, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(2, 12)), 2, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(2, 13)), 2, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(2, 14)), 2, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(2, 15)), 2, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(2, 16)), 2, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(2, 17)), 2, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(2, 18)), 2, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(2, 19)), 2, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(2, 20)), 2, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(2, 21)), 2, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(2, 22)), 2, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(2, 23)), 2, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(2, 24)), 2, 0},
    /* series 4: 24 models */
    {CDC_KEY(kVendor, CDC_PRODUCT(4, 1)), 4, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(4, 2)), 4, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(4, 3)), 4, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(4, 4)), 4, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(4, 5)), 4, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(4, 6)), 4, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(4, 7)), 4, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(4, 8)), 4, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(4, 9)), 4, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(4, 10)), 4, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(4, 11)), 4, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(4, 12)), 4, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(4, 13)), 4, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(4, 14)), 4, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(4, 15)), 4, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(4, 16)), 4, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(4, 17)), 4, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(4, 18)), 4, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(4, 19)), 4, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(4, 20)), 4, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(4, 21)), 4, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(4, 22)), 4, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(4, 23)), 4, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(4, 24)), 4, 0},
    /* series 5: 14 models */
    {CDC_KEY(kVendor, CDC_PRODUCT(5, 1)), 5, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(5, 2)), 5, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(5, 3)), 5, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(5, 4)), 5, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(5, 5)), 5, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(5, 6)), 5, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(5, 7)), 5, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(5, 8)), 5, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(5, 9)), 5, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(5, 10)), 5, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(5, 11)), 5, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(5, 12)), 5, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(5, 13)), 5, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(5, 14)), 5, 0},
    /* series 6: 6 models */
    {CDC_KEY(kVendorS6, CDC_PRODUCT(6, 1)), 6, CDC_MODEL_FORCE_BG_CHR},
    {CDC_KEY(kVendorS6, CDC_PRODUCT(6, 2)), 6, CDC_MODEL_FORCE_BG_CHR},
    {CDC_KEY(kVendorS6, CDC_PRODUCT(6, 3)), 6, CDC_MODEL_FORCE_BG_CHR},
    {CDC_KEY(kVendorS6, CDC_PRODUCT(6, 4)), 6, CDC_MODEL_FORCE_BG_LUM},
    {CDC_KEY(kVendorS6, CDC_PRODUCT(6, 5)), 6, CDC_MODEL_FORCE_BG_LUM},
    {CDC_KEY(kVendorS6, CDC_PRODUCT(6, 6)), 6, CDC_MODEL_FORCE_BG_LUM},
    /* series 7: 7 models */
    {CDC_KEY(kVendor, CDC_PRODUCT(7, 1)), 7, CDC_MODEL_NO_TOP_CORNER},
    {CDC_KEY(kVendor, CDC_PRODUCT(7, 2)), 7, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(7, 3)), 7, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(7, 4)), 7, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(7, 5)), 7, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(7, 6)), 7, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(7, 7)), 7, 0},
    /* series 9: 3 models */
    {CDC_KEY(kVendor, CDC_PRODUCT(9, 1)), 9, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(9, 2)), 9, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(9, 3)), 9, 0},
    /* series 10: 22 models */
    {CDC_KEY(kVendor, CDC_PRODUCT(10, 1)), 10, CDC_MODEL_WIDE_SIDE_RANGE},
    {CDC_KEY(kVendor, CDC_PRODUCT(10, 2)), 10, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(10, 3)), 10, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(10, 4)), 10, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(10, 5)), 10, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(10, 6)), 10, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(10, 7)), 10, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(10, 8)), 10, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(10, 9)), 10, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(10, 10)), 10, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(10, 11)), 10, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(10, 12)), 10, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(10, 13)), 10, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(10, 14)), 10, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(10, 15)), 10, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(10, 16)), 10, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(10, 17)), 10, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(10, 18)), 10, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(10, 19)), 10, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(10, 20)), 10, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(10, 21)), 10, 0},
    {CDC_KEY(kVendor, CDC_PRODUCT(10, 22)), 10, 0},
};

// Counted from the array itself, so a row added or removed needs no second edit; the rows above
// give 25 + 24 + 24 + 14 + 6 + 7 + 3 + 22 = 125. The count has to be taken in this file, because
// the header declares the array without a length and sizeof cannot be applied to it there.
const int cdcModelTableSize = static_cast<int>(sizeof(cdcModelTable) / sizeof(cdcModelTable[0]));

// Tied to the constant used by the series 6 rows, so the carrier-sheet rule and those keys cannot
// drift apart. It holds a vendor number alone, so a rule that compares against it also covers
// products of that vendor that have no row in the table.
const uint16_t cdcVendorCSType25 = kVendorS6;
