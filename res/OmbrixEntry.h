#pragma once
// The entry points of the user-interface resource library
// OmbrixEnglishDll.so. Loading the library registers its Qt resource tree;
// these functions let the program tell that it loaded the right library and
// where the tree lies.

namespace lumavo::res {

// extern "C" const char* OmbrixResourceRoot(): the root of the resource tree,
// ":/ombrix".
inline constexpr const char* kRootSymbol = "OmbrixResourceRoot";
// extern "C" int OmbrixResourceFormat(): the layout version of the tree.
inline constexpr const char* kFormatSymbol = "OmbrixResourceFormat";
inline constexpr int kResourceFormat = 1;

using RootFunction = const char* (*)();
using FormatFunction = int (*)();

}  // namespace lumavo::res
