#pragma once
// What a document last read from or wrote to its default mark-information
// file: the file's bytes, or that there was none and the older files were
// read instead. It is the base of the three-way merge (MarkInfoMerge.h)
// when the file changed since: another window of the slide, another
// instance of the program or another program wrote it meanwhile.

#include "marks/MarkInfoRead.h"

#include <string>
#include <vector>

namespace markinfo {

class DefaultFileState {
public:
    // Nothing is known of the file: before it was read, or when it could
    // not be read completely.
    void Forget() { *this = DefaultFileState(); }
    // The file holds these bytes: read completely, or just written.
    void Saw(std::string bytes);
    // There was no file; the older files ("comment.txt", ...), read
    // completely, stand for it with their texts (none: nothing at all).
    void SawOlderFiles(std::vector<std::string> texts);

    // Set by a complete read (or finding no file) and by a write.
    bool Known() const { return m_known; }
    // Whether the file as it is now (there or not, its bytes) is the one
    // known.
    bool Holds(bool exists, const std::string& bytes) const { return m_exists && exists && bytes == m_bytes; }
    // The records of the file as known: the file, or the older files read
    // in its place (user: the document's author before the text is read).
    MarkInfoData Records(const std::string& user) const;

private:
    bool m_known = false;
    bool m_exists = false;  // the file was there
    std::string m_bytes;    // and held these bytes
    // Without it: the texts of the older files read instead.
    std::vector<std::string> m_olderTexts;
};

}  // namespace markinfo
