#pragma once
// Walking the nodes of a range of grid cells: row by row, each cell's node
// and then its chain. fn returns false to stop the walk; ForEachGridNode
// then returns false as well.

#include "slide/TileTypes.h"

template <typename Fn>
bool ForEachGridNode(const LevelGrid& grid, int c0, int c1, int r0, int r1, Fn&& fn)
{
    for (int row = r0; row <= r1; ++row)
        for (int col = c0; col <= c1; ++col) {
            const TileNode& cell = grid.Cell(col, row);
            if (cell.IsEmpty())
                continue;
            for (const TileNode* p = &cell; p; p = p->next)
                if (!fn(*p))
                    return false;
        }
    return true;
}
