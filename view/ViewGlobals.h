#pragma once
// Process-wide switches of the slide views. The documents clear both when
// they are created, closed or destroyed (through their host).

// Compare mode: every other slide view follows the active view.
extern bool g_bCompareMode;
// The cross mark is shown and tool mode 7 moves it.
extern bool g_bCrossMarkMode;
