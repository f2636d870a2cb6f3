// PelluxDll: resampling of one 8-bit or 24-bit image held in memory.
//
// A caller describes the source and the destination in two image_info_tag
// records, chooses the interpolation in a zoom_info_tag and calls
// CPX_Interface::ZoomImage. The library runs in the caller's thread, starts
// no threads and keeps no state outside its CPX_Interface objects.
#pragma once

#if defined(__GNUC__)
#define PELLUX_API __attribute__((visibility("default")))
#else
#define PELLUX_API
#endif

// Result of the library's operations.
typedef int KV_RV;

enum : KV_RV {
    KV_PX_SUCCESS = 0,           // done
    KV_PX_INVALID_ARGUMENT = 2,  // a record, size, scale or pixel format refused
    KV_PX_OUT_OF_MEMORY = 5,     // working memory could not be had
};

// Interpolation kinds (zoom_info_tag::kind).
enum : int {
    PX_ZOOM_NEAREST = 0,
    PX_ZOOM_BILINEAR = 1,
    PX_ZOOM_BICUBIC = 2,
};

// One image in memory. Rows follow each other without gaps; a pixel is one
// byte (8 bits) or three bytes kept in the order given (24 bits). For the
// destination only pixels, width and height are read: it is written in the
// source's format and must hold width x height x (source bits / 8) bytes.
struct image_info_tag {
    unsigned char* pixels;
    int width;
    int height;
    int bitsPerPixel;
};

// The interpolation: 0 nearest neighbour, 1 bilinear, 2 bicubic.
struct zoom_info_tag {
    int kind;
};

// Progress callback; accepted by ZoomImage and never called.
typedef int (*PX_PROGRESS_CALLBACK)(int, int);

class CPX_Engine;

class PELLUX_API CPX_Interface {
public:
    CPX_Interface();
    // A copy takes the version number only; each object keeps an engine of
    // its own, so no engine is ever shared or freed twice.
    CPX_Interface(const CPX_Interface& other);
    ~CPX_Interface();
    CPX_Interface& operator=(const CPX_Interface& other);

    double GetVersionNumber();

    // Resamples pSrc to the size of pDst. Returns KV_PX_SUCCESS, or
    // KV_PX_INVALID_ARGUMENT for a missing record or buffer, a bit depth other
    // than 8 or 24, a size below 1 or a destination size outside 0.01 to 8.1
    // times the source size on either axis, or KV_PX_OUT_OF_MEMORY; on failure
    // the destination is untouched. Source and destination may overlap.
    KV_RV ZoomImage(const image_info_tag* pSrc, const zoom_info_tag* pZoom, const image_info_tag* pDst,
                    PX_PROGRESS_CALLBACK pfnProgress);

private:
    CPX_Engine* m_pEngine;
    double m_dVersionNumber;
};

// Descriptions of the interpolation kinds, indexed by kind. The library
// itself never reads them.
extern PELLUX_API const char* const chAlgoState[3];
