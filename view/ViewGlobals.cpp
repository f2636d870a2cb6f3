/*
 * Defines both process-wide view switches, which start off.
 */
#include "view/ViewGlobals.h"

bool g_bCompareMode = false;
bool g_bCrossMarkMode = false;
