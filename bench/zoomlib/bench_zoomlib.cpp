// Throughput of the zoom library, in output megapixels per second, single
// thread, for 8-bit and 24-bit images zoomed up (2048x2048 to 4096x4096) and
// down (4096x4096 to 1500x1500) with each interpolation kind. When built with
// libvips, vips_affine with the matching interpolator (point sampling, one
// worker thread) does the same jobs beside it.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "PelluxDll.h"

#ifdef LUMAVO_HAVE_VIPS
#include <vips/vips.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;

// A zoom job: source size sw x sh and destination size dw x dh, in pixels.
struct Job {
  const char* name;
  int sw, sh, dw, dh;
};

// One enlargement by exactly 2 and one reduction by 4096 / 1500, about 2.73, both square.
const Job kJobs[] = {
    {"up 2048->4096", 2048, 2048, 4096, 4096},
    {"down 4096->1500", 4096, 4096, 1500, 1500},
};

// Indexed by the interpolation kind 0, 1 or 2 that both libraries are given.
const char* const kKindNames[] = {"nearest", "bilinear", "bicubic"};

// Median of `runs` timings of `fn` after one warm-up, in seconds.
template <class Fn>
double MedianSeconds(int runs, Fn&& fn) {
  // The warm-up call is not timed, so the first call's one-time costs stay out of the median.
  fn();
  std::vector<double> t;
  for (int r = 0; r < runs; ++r) {
    const auto start = Clock::now();
    fn();
    t.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  std::sort(t.begin(), t.end());
  // The middle element after sorting: with 9 runs the fifth fastest, with 5 the third.
  return t[t.size() / 2];
}

double OursMps(const Job& job, int bits, int kind, const std::vector<std::uint8_t>& src,
               std::vector<std::uint8_t>& dst, int runs) {
  CPX_Interface zoom;
  // in and out carry the buffer and the size; bits gives the source depth, 8 or 24.
  image_info_tag in{const_cast<std::uint8_t*>(src.data()), job.sw, job.sh, bits};
  image_info_tag out{dst.data(), job.dw, job.dh, 0};
  zoom_info_tag how{kind};
  KV_RV rv = KV_PX_SUCCESS;
  // rv keeps only the status of the last call; it is checked once after all runs, and a failure
  // ends the program.
  const double s = MedianSeconds(runs, [&] { rv = zoom.ZoomImage(&in, &how, &out, nullptr); });
  if (rv != KV_PX_SUCCESS) {
    std::fprintf(stderr, "ZoomImage failed: %d\n", rv);
    std::exit(1);
  }
  // Output megapixels per second: 4096 x 4096 pixels in 0.05 s gives about 335.5.
  return double(job.dw) * job.dh / s / 1e6;
}

#ifdef LUMAVO_HAVE_VIPS
double VipsMps(const Job& job, int bits, int kind, const std::vector<std::uint8_t>& src,
               int runs) {
  // 8-bit input is one band, 24-bit input three.
  const int bands = bits / 8;
  const char* interpName = kind == 0 ? "nearest" : (kind == 1 ? "bilinear" : "bicubic");
  VipsInterpolate* interp = vips_interpolate_new(interpName);
  // The scales on the affine matrix's diagonal: 2.0 for the enlargement, 1500 / 4096, about 0.366,
  // for the reduction.
  const double a = double(job.dw) / job.sw, d = double(job.dh) / job.sh;
  // oarea fixes the output to dw x dh at the origin, so both libraries produce the same pixel
  // count.
  VipsArrayInt* area = vips_array_int_newv(4, 0, 0, job.dw, job.dh);
  bool ok = true;
  // Wrapping the memory, the affine and the write to memory are all inside the timed call; writing
  // to memory is what makes vips compute the pixels.
  const double s = MedianSeconds(runs, [&] {
    VipsImage* in = vips_image_new_from_memory(src.data(), src.size(), job.sw, job.sh, bands,
                                               VIPS_FORMAT_UCHAR);
    VipsImage* out = nullptr;
    if (!in || vips_affine(in, &out, a, 0.0, 0.0, d, "interpolate", interp, "oarea", area,
                           nullptr)) {
      ok = false;
    } else {
      std::size_t size = 0;
      void* mem = vips_image_write_to_memory(out, &size);
      // A result of any size other than dw x dh x bands counts as a failure.
      if (!mem || size != std::size_t(job.dw) * job.dh * bands) ok = false;
      g_free(mem);
    }
    if (out) g_object_unref(out);
    if (in) g_object_unref(in);
  });
  vips_area_unref(VIPS_AREA(area));
  g_object_unref(interp);
  if (!ok) {
    std::fprintf(stderr, "vips_affine failed: %s\n", vips_error_buffer());
    std::exit(1);
  }
  return double(job.dw) * job.dh / s / 1e6;
}
#endif

}  // namespace

int main(int argc, char** argv) {
#ifdef LUMAVO_HAVE_VIPS
  // Concurrency is set to one both in the environment before VIPS_INIT and by the call after it,
  // for a single-thread comparison.
  setenv("VIPS_CONCURRENCY", "1", 1);
  if (VIPS_INIT(argc > 0 ? argv[0] : "bench_zoomlib")) return 1;
  vips_concurrency_set(1);
  vips_cache_set_max(0);  // every run computes its result afresh
  const bool haveVips = true;
#else
  (void)argc;
  (void)argv;
  const bool haveVips = false;
#endif

  std::printf("Output megapixels per second, single thread (median of several runs)\n");
  std::printf("%-9s %-5s %-16s %12s %12s %8s\n", "kind", "bits", "job", "PelluxDll", "libvips",
              "ratio");
  for (const Job& job : kJobs) {
    for (int bits : {8, 24}) {
      std::vector<std::uint8_t> src(std::size_t(job.sw) * job.sh * (bits / 8));
      // Fixed seed: every run of the program zooms the same pixels.
      std::mt19937 rng(42);
      for (auto& b : src) b = std::uint8_t(rng());
      std::vector<std::uint8_t> dst(std::size_t(job.dw) * job.dh * (bits / 8));
      for (int kind = 0; kind < 3; ++kind) {
        const int runs = kind == 2 ? 5 : 9;
        const double ours = OursMps(job, bits, kind, src, dst, runs);
        // haveVips is true only when libvips is compiled in; the #ifdef keeps the call out of
        // builds without it.
        if (haveVips) {
#ifdef LUMAVO_HAVE_VIPS
          const double theirs = VipsMps(job, bits, kind, src, runs);
          // A ratio above 1 means PelluxDll made more output pixels per second than libvips.
          std::printf("%-9s %-5d %-16s %12.1f %12.1f %7.2fx\n", kKindNames[kind], bits, job.name,
                      ours, theirs, ours / theirs);
#endif
        } else {
          std::printf("%-9s %-5d %-16s %12.1f %12s %8s\n", kKindNames[kind], bits, job.name, ours,
                      "-", "-");
        }
        std::fflush(stdout);
      }
    }
  }
#ifdef LUMAVO_HAVE_VIPS
  vips_shutdown();
#endif
  return 0;
}
