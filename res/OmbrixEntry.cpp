// The two exported functions of OmbrixEnglishDll.so. The resource tree itself
// is compiled in by rcc and registers itself when the library is loaded.

#include "res/OmbrixEntry.h"

#define OMBRIX_EXPORT __attribute__((visibility("default")))

extern "C" OMBRIX_EXPORT const char* OmbrixResourceRoot() { return ":/ombrix"; }

extern "C" OMBRIX_EXPORT int OmbrixResourceFormat() { return lumavo::res::kResourceFormat; }
