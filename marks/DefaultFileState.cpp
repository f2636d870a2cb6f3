/*
 * Records how the default mark file was last seen: either its bytes or the texts of the older
 * files read in its place. Each setter clears the other form, so Records parses only one of them.
 */
#include "marks/DefaultFileState.h"

#include <utility>

namespace markinfo {

void DefaultFileState::Saw(std::string bytes)
{
    m_known = m_exists = true;
    m_bytes = std::move(bytes);
    // Clearing the older texts keeps a later Records from mixing them with the file's bytes.
    m_olderTexts.clear();
}

void DefaultFileState::SawOlderFiles(std::vector<std::string> texts)
{
    m_known = true;
    m_exists = false;
    m_bytes.clear();
    m_olderTexts = std::move(texts);
}

MarkInfoData DefaultFileState::Records(const std::string& user) const
{
    if (m_exists)
        return ParseMarkInfo(m_bytes, TextKind::MarkInfoFile, user);
    MarkInfoData base;
    // Marks and cells of every older text are appended in order; two files with 3 and 2 marks give
    // 5.
    for (const std::string& text : m_olderTexts) {
        MarkInfoData older = ParseMarkInfo(text, TextKind::OlderFile, user);
        base.marks.insert(base.marks.end(), older.marks.begin(), older.marks.end());
        base.cells.insert(base.cells.end(), older.cells.begin(), older.cells.end());
        // The general values of the first file that has them ("comment.txt").
        if (older.hasGeneral && !base.hasGeneral) {
            base.general = older.general;
            base.hasGeneral = true;
        }
    }
    return base;
}

}  // namespace markinfo
