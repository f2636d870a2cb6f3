// Benchmarks of the mark-information reader. Run build/bench_marks.
//
//   BM_ReadOrdinary      a written file of 500 marks of every shape (40-point
//                        outlines) and 500 cell marks, read into a document
//   BM_ReadTallOutlines  100 freehand marks of three points over a height of
//                        2,000,000 pixels (about 8.6 KB): the areas of one
//                        read share one budget, so the read stays bounded

#include "HostileMarkFiles.h"
#include "marks/CellMarkObj.h"
#include "marks/DocumentAnnotations.h"
#include "marks/DocumentMarks.h"
#include "marks/DrawObj.h"
#include "marks/MarkInfoFile.h"
#include "slide/FarrowDoc.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

class Deleting : public CDocumentAnnotations {
public:
    LoadResult LoadDefaultMarkInfo(CFarrowDoc&) override { return LoadResult::NoFile; }
    bool SaveMarkInfo(CFarrowDoc&) override { return false; }
};

std::string OrdinaryFile()
{
    CFarrowDoc doc(nullptr, std::make_unique<Deleting>());
    for (int i = 0; i < 500; ++i) {
        auto* mark = new CDrawRect(CRect(i, i, i + 300, i + 200));
        mark->m_nShape = i % 5;
        if (mark->m_nShape == kShapeFreehand)
            for (int k = 0; k < 40; ++k)
                mark->AddPoint(CPoint(1000 + (k * 37) % 400, 2000 + (k * 53) % 300));
        mark->SetComment("mark " + std::to_string(i));
        doc.AddMark(mark);
        auto* cell = new CCellMarkObj;
        cell->SetClass(1 + i % 5);
        cell->SetPosition(i * 3, i * 7);
        doc.AddCellMark(cell);
    }
    return markinfo::FormatMarkInfo(doc);
}

void Read(benchmark::State& state, const std::string& text)
{
    for (auto _ : state) {
        CFarrowDoc doc(nullptr, std::make_unique<Deleting>());
        const markinfo::ReadResult r = markinfo::ParseMarkInfoText(doc, text);
        benchmark::DoNotOptimize(r.marks);
    }
    state.counters["bytes"] = static_cast<double>(text.size());
}

void BM_ReadOrdinary(benchmark::State& state) { Read(state, OrdinaryFile()); }
BENCHMARK(BM_ReadOrdinary)->Unit(benchmark::kMillisecond);

void BM_ReadTallOutlines(benchmark::State& state) { Read(state, hostile::TallOutlines(100, 2000000)); }
BENCHMARK(BM_ReadTallOutlines)->Unit(benchmark::kMillisecond);

}  // namespace
