#pragma once
// The resource library as the program loads it: from the folder of the
// running test, where the build puts OmbrixEnglishDll.so beside it.

#include "res/ResourceLibrary.h"

#include <gtest/gtest.h>

inline const lumavo::res::ResourceLibrary& builtLibrary() {
    static lumavo::res::ResourceLibrary library;
    static const bool loaded = library.load();
    EXPECT_TRUE(loaded) << library.errorString().toStdString();
    return library;
}
