#pragma once
// Sample slides for the tests, made once per CTest run.
//
// A setup test (make_fixture_slides) writes the slides of FixtureCatalogue()
// into one folder before the tests that ask for them start, and names the
// folder in LUMAVO_FIXTURE_SLIDES. ProvideSampleSlide then copies a slide of
// the same options from there instead of coding it again in every test
// process; each test still gets files of its own, which it may change or
// write beside. Without the folder (a test program run by hand) or for
// options the catalogue lacks, the slide is made in place.

#include "slide/KvTypes.h"
#include "slide/SampleSlide.h"

#include <string>
#include <vector>

namespace testsupport {

// The environment variable naming the folder of the run's fixture slides.
inline constexpr const char* kFixtureSlidesVariable = "LUMAVO_FIXTURE_SLIDES";

// The options of the slides several test programs make again and again.
const std::vector<sample::SampleOptions>& FixtureCatalogue();

// Writes the slide of `options` at `path` (and its data files beside it),
// as sample::MakeSampleSlide does, and gives the same results.
KV_RV ProvideSampleSlide(const std::string& path, const sample::SampleOptions& options,
                         sample::SampleResult* result = nullptr, std::string* why = nullptr);

// Makes every slide of the catalogue in `folder` (the setup test). False,
// with the reason, when one cannot be made.
bool MakeFixtureSlides(const std::string& folder, std::string* why);

}  // namespace testsupport
