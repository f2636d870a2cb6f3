#pragma once
// Result codes and the region type of the slide engine's exported
// interfaces.

// Result of the exported imaging interfaces.
using KV_RV = int;

enum : KV_RV {
    KV_OK = 0,              // success
    KV_INVALID = 2,         // invalid argument or unreadable source
    KV_CANCELLED = 4,       // cancelled by the progress callback
    KV_NO_MEMORY = 5,       // out of memory; also: no builder available
    KV_FILE_ERROR = 6,      // file, format or checksum error
    KV_TOO_MANY_FILES = 7,  // more than 32 data files would be needed
};

// A short English description of a result code, for messages and logs.
const char* KvResultText(KV_RV code);

// A region in level-0 pixels, in the order top, bottom, left, right.
struct KV_RECT {
    int top = 0;
    int bottom = 0;
    int left = 0;
    int right = 0;
};
