// The setup test of every run: writes the catalogue's sample slides into
// the folder given, replacing what an earlier run left there.

#include "support/SampleSlides.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fixture_slides FOLDER\n");
        return 2;
    }
    std::string why;
    if (!testsupport::MakeFixtureSlides(argv[1], &why)) {
        std::fprintf(stderr, "make_fixture_slides: %s\n", why.c_str());
        return 1;
    }
    std::printf("%zu sample slides in %s\n", testsupport::FixtureCatalogue().size(), argv[1]);
    return 0;
}
