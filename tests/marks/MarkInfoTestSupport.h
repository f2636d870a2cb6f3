#pragma once
// Shared pieces of the mark-information tests: temporary folders, file
// bytes, a fixed date, and a document filled with one mark of every shape,
// cell marks and non-default settings.

#include "marks/CellMarkObj.h"
#include "marks/DocumentAnnotations.h"
#include "marks/DrawObj.h"
#include "marks/MarkInfoFile.h"
#include "slide/FarrowDoc.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace mitest {

using TempFolder = testsupport::TempDir;

inline std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline bool FileExists(const std::string& path) { return std::filesystem::exists(path); }

inline markinfo::Date FixedDate() { return {2011, 3, 9}; }

inline DocColor Rgb(int r, int g, int b) { return static_cast<DocColor>(r | (g << 8) | (b << 16)); }

inline CDrawRect* AddShape(CFarrowDoc& doc, int shape, const CRect& r, DocColor color, int stroke,
                           const std::string& comment)
{
    auto* mark = new CDrawRect(r);
    mark->m_nShape = shape;
    mark->SetLineColor(color);
    mark->SetLineWidth(stroke);
    mark->SetComment(comment);
    doc.AddMark(mark);
    return mark;
}

inline CCellMarkObj* AddCell(CFarrowDoc& doc, int cellClass, int x, int y)
{
    auto* cell = new CCellMarkObj;
    cell->SetClass(cellClass);
    cell->SetPosition(x, y);
    doc.AddCellMark(cell);
    return cell;
}

// The 25 points of the sample freehand outline.
inline std::vector<CPoint> FreehandPoints()
{
    std::vector<CPoint> points;
    for (int i = 0; i < 25; ++i)
        points.emplace_back(10 + 4 * i, 20 + 3 * (i % 5));
    return points;
}

// Settings, a comment with a line break, the five shapes and two cell
// marks, as the golden file of the writer tests lists them.
inline void FillSample(CFarrowDoc& doc)
{
    doc.m_bFlip = true;
    doc.m_bContrast = true;
    doc.m_nContrastValue = -35;
    doc.m_nContrastChannel = 1;
    doc.m_nSharpnessValue = 120;
    doc.m_bBrightness = true;
    doc.m_nBrightnessValue = 40;
    doc.m_nBrightnessChannel = 3;
    doc.m_strUser = "Ann Lee";
    AnnotationsOf(doc).m_strComment = "First line\r\nSecond line";
    AnnotationsOf(doc).m_crCommentColor = Rgb(10, 20, 30);
    doc.m_rcViewPos = CRect(100, 200, 1380, 1160);
    doc.m_dViewScale = 0.25;
    AnnotationsOf(doc).m_fontMarkComment.height = -16;
    AnnotationsOf(doc).m_fontMarkComment.weight = 700;
    AnnotationsOf(doc).m_fontMarkComment.italic = 1;
    AnnotationsOf(doc).m_fontMarkComment.pitchAndFamily = 34;
    AnnotationsOf(doc).m_fontMarkComment.faceName = "Times New Roman";
    AnnotationsOf(doc).m_crMarkCommentColor = Rgb(255, 0, 0);

    AddShape(doc, kShapeCircle, CRect(10, 20, 50, 60), Rgb(255, 0, 0), 2, "round");
    AddShape(doc, kShapeRectangle, CRect(100, 110, 300, 250), Rgb(0, 255, 0), 3, "a=b");
    AddShape(doc, kShapeEllipse, CRect(5, 6, 70, 80), Rgb(1, 2, 3), 4, "");
    AddShape(doc, kShapeArrowLine, CRect(400, 300, 250, 420), 0, 1, "to the left");
    CDrawRect* free = AddShape(doc, kShapeFreehand, CRect(0, 0, 0, 0), Rgb(0, 0, 255), 5, "outline");
    for (CPoint p : FreehandPoints())
        free->AddPoint(p);
    AddCell(doc, 3, 500, 600);
    AddCell(doc, 5, -3, 7);
}

// The marks of a document, in list order.
inline std::vector<CDrawRect*> Marks(const CFarrowDoc& doc)
{
    std::vector<CDrawRect*> out;
    for (CDrawObj* m : AnnotationsOf(doc).m_listMarks)
        out.push_back(dynamic_cast<CDrawRect*>(m));
    return out;
}

inline std::vector<CCellMarkObj*> CellMarks(const CFarrowDoc& doc)
{
    return std::vector<CCellMarkObj*>(AnnotationsOf(doc).m_listCellMarks.begin(),
                                      AnnotationsOf(doc).m_listCellMarks.end());
}

// A host that records the messages a document shows and answers its
// questions and the upload dialog as told.
struct MarkHost : CNullDocumentHost {
    struct Shown {
        std::string text;
        std::string caption;
        DocMessageIcon icon = DocMessageIcon::None;
    };
    std::string GetAuthorName() override { return author; }
    void ShowMessage(int, const std::string& text, DocMessageIcon icon) override { shown.push_back({text, "", icon}); }
    void ShowCaptionedMessage(const std::string& text, const std::string& caption, DocMessageIcon icon) override
    {
        shown.push_back({text, caption, icon});
    }
    bool AskCaptionedQuestion(const std::string& text, const std::string& caption) override
    {
        questions.push_back({text, caption, DocMessageIcon::Question});
        return answerYes;
    }
    int AskCaptionedChoice(const std::string& text, const std::string& caption,
                           const std::vector<std::string>& buttons) override
    {
        choices.push_back({text, caption, DocMessageIcon::Question});
        choiceButtons = buttons;
        if (choiceAnswers.empty())
            return -1;
        const markinfo::CommentChoice answer = choiceAnswers.front();
        choiceAnswers.erase(choiceAnswers.begin());
        return static_cast<int>(answer);
    }
    bool AskUploadServer(std::string& h, int& p, std::string& u, std::string& pw) override
    {
        ++asked;
        offered = {h, std::to_string(p), u};
        if (!confirmUpload)
            return false;
        h = host;
        p = port;
        u = user;
        pw = password;
        return true;
    }

    std::string author = "tester";
    std::vector<Shown> shown;
    std::vector<Shown> questions;  // asked with Yes and No
    bool answerYes = false;
    std::vector<Shown> choices;                          // asked with buttons of their own and Cancel
    std::vector<std::string> choiceButtons;              // the buttons of the last one
    std::vector<markinfo::CommentChoice> choiceAnswers;  // their answers in order; Cancel once used up
    bool confirmUpload = false;
    std::string host;
    int port = 21;
    std::string user;
    std::string password;
    int asked = 0;
    std::vector<std::string> offered;  // host, port and user the dialog was given
};

// A document that owns and deletes its annotations and never opens.
struct PlainDoc {
    std::unique_ptr<CFarrowDoc> doc;

    explicit PlainDoc(const std::string& slidePath = std::string(), IDocumentHost* host = nullptr)
    {
        doc = std::make_unique<CFarrowDoc>(host, std::make_unique<CDocumentAnnotations>());
        doc->m_strSlidePath = slidePath;
    }
    CFarrowDoc& operator*() { return *doc; }
    CFarrowDoc* operator->() { return doc.get(); }
};

}  // namespace mitest
