#pragma once
// What a level-0 region of a TMAP slide shows according to its own blocks,
// worked out naively and apart from the document, its tile index and its
// cache: the index's tile records are read, every level-0 block of the
// focal layer that meets the region is decoded from its data file and put
// at its place, then the main plane's blocks under it. For slides whose
// frames do not overlap (the sample slides), which is what every region
// rendering of the program must give at full resolution.

#include "platform/Dib.h"
#include "platform/Geometry.h"

#include <string>

namespace testsupport {

struct BlockReference {
    CDib picture;       // region width x region height, 24 bits
    std::string error;  // empty when every block was read and none overlapped another of its layer
};

// Pixels no block covers keep background.
BlockReference ReferenceRegion(const std::string& slidePath, const CRect& region, int layer, uint8_t background);

// How many bytes of a and b differ (all of them when the sizes differ).
long long DifferingBytes(const CDib& a, const CDib& b);

}  // namespace testsupport
