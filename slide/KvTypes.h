#pragma once
// Result codes and the region type of the slide engine's exported
// interfaces, and the status that carries a code with its reason.

#include <string>
#include <utility>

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

// A result code with the reason it is not KV_OK: what failed, in words
// that name the file and, where one is at fault, the block (its level,
// column, row, layer, offset and size). The reason is for tmaptool's
// error output and the program's log; the window's messages stay the
// fixed texts they are.
struct SlideStatus {
    KV_RV code = KV_OK;
    std::string reason;

    bool ok() const { return code == KV_OK; }
    static SlideStatus Ok() { return {}; }
    static SlideStatus Fail(KV_RV failure, std::string why) { return {failure, std::move(why)}; }
    // "KV_RV 6 (file, format or checksum error): reason" ("success" when ok).
    std::string Text() const;
};

// A region in level-0 pixels, in the order top, bottom, left, right.
struct KV_RECT {
    int top = 0;
    int bottom = 0;
    int left = 0;
    int right = 0;
};
