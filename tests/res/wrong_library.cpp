// Stand-ins for a wrong file named OmbrixEnglishDll.so: a shared library
// without the resource entry points, or one of another resource format.

#define EXPORT __attribute__((visibility("default")))

#if WRONG_KIND == 1
extern "C" EXPORT int SomethingElse() { return 7; }
#else
extern "C" EXPORT const char* OmbrixResourceRoot() { return ":/ombrix"; }
extern "C" EXPORT int OmbrixResourceFormat() { return 99; }
#endif
