#pragma once
// A table of broken slides, written by the tests themselves from sample
// slides: each one the sample with one fault (a damaged block, an overview
// out of place, of the wrong size, cut short or of a size no slide has, a
// record count its geometry does not allow, ...), and whether a slide with
// that fault opens. The window, every tmaptool command and the builder must
// agree on each, and none may need much memory to find out.

#include "slide/SampleSlide.h"

#include <string>
#include <vector>

namespace testsupport {

struct BrokenSlide {
    std::string name;  // what is wrong with it
    std::string path;  // its index file; the data files lie beside it
    bool opens = false;  // the window opens it (damaged blocks show the background)
    // The fault lies in the overview or in its place and size: a thumbnail,
    // which reads only the header and the overview, fails too.
    bool overviewBroken = false;
    // What the reason of the refusal names (for a slide that opens: the
    // reason of a read of its damaged block); "" for a slide every block
    // of which reads (a recorded size is an upper bound: a read stops at
    // the end of the block's file).
    std::string reason;
    // Its image size, for commands that need a rectangle.
    int width = 0;
    int height = 0;
    // It opens from the disk only: its index is longer than a download of
    // one may be (an extra block beyond tmap::kMaxExtraBytes).
    bool localOnly = false;
};

// Writes every slide of the table into folder (one sub-folder each) and
// lists them. Throws std::runtime_error when a slide cannot be written.
std::vector<BrokenSlide> MakeBrokenSlides(const std::string& folder);

// The sample slide of options at path as its index says it (the index
// sample::MakeSampleSlide writes with indexOnly), its overview where the
// index says, and no blocks: the data files are empty up to the overview,
// a hole on the disk, so a slide of any size takes little room and time.
// It opens; every block shows the background. Throws std::runtime_error.
void MakeEmptySlide(const std::string& path, sample::SampleOptions options);
// That slide of 100000 x 100000 pixels (frames of 1360 x 1024, seven
// levels).
void MakeLargeEmptySlide(const std::string& path);

// The last two bytes of a JPEG stream and every byte after its frame
// header's scan header cut away: a picture that declares its size and
// holds nothing.
std::vector<unsigned char> JpegHeaderOnly(std::vector<unsigned char> jpeg);
// The same stream with the width and height of its frame header replaced.
std::vector<unsigned char> JpegClaimingSize(std::vector<unsigned char> jpeg, int width, int height);

}  // namespace testsupport
