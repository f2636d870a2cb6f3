#pragma once
// CRemoteOpen: the transfers of opening a slide that lives on an HTTP or
// FTP server, for the document it opens into.
//
// Only the index file is copied to the local disk (slide/RemoteCopy.h says
// where); the overview and every block are read from the server through
// the block source the open makes and hands to its target. From the index
// read on, the target treats the slide as a local TMAP.
//
// An open runs on the GUI thread: while its transfers wait, the window is
// kept alive (pending events are handled) and a cancel of the host's
// transfer note, or a request to quit, aborts them at once.

#include "net/SlideAddress.h"
#include "slide/BlockSource.h"
#include "slide/DocumentLinks.h"

#include <memory>
#include <string>

// What a remote open fills: the document of the slide.
class IRemoteSlideTarget {
public:
    // Takes the slide's block source (no loader running); the open keeps
    // reading the index through it.
    virtual void TakeBlockSource(std::unique_ptr<IBlockSource> source) = 0;
    // Reads the index copy at path into the slide's geometry and tile
    // index, dropping any overview read before.
    virtual bool ReadIndexCopy(const std::string& path) = 0;
    // Reads the overview through the block source.
    virtual bool ReadOverview() = 0;
    // Shows "ERROR: File Data Error" (a fresh copy's overview failed).
    virtual void ShowFileDataError() = 0;
    // The open succeeded with the index copy at path, beside which the
    // slide's mark information lives.
    virtual void UseIndexCopy(const std::string& path) = 0;

protected:
    ~IRemoteSlideTarget() = default;
};

class CRemoteOpen {
public:
    // The slide at address (HTTP or FTP; its name is the URL or the path
    // on the server), for host. recordedAs: the text config.txt records an
    // HTTP slide by, the URL as it was entered ("": the address's URL).
    CRemoteOpen(lumavo::net::SlideAddress address, IDocumentHost& host, std::string recordedAs = {});
    CRemoteOpen(const CRemoteOpen&) = delete;
    CRemoteOpen& operator=(const CRemoteOpen&) = delete;

    // Opens the slide into target: removes what an open killed while it
    // copied an index left behind, finds the place of the index copy
    // (FindCopy), then, with the host's transfer note up, copies the index
    // (unless an earlier copy is still the server's), reads it and the
    // overview through target, and hands target the copy in use. An
    // earlier copy that the server's index no longer matches, or that does
    // not open, is replaced by a fresh copy once; a fresh copy that does
    // not open is removed. False on any failure, also after a cancel.
    bool Open(IRemoteSlideTarget& target);
    // Whether the last Open ended because the user cancelled it (or the
    // program was asked to quit) while it transferred.
    bool Cancelled() const { return m_cancelled; }
    // Why the last Open failed in its transfers (KV_OK when it did not, or
    // when the index copy or the overview failed: the target knows those).
    const SlideStatus& TransferStatus() const { return m_status; }

    // The place of the local index copy: true with an earlier HTTP copy
    // that config.txt records after ";tempdir=" and that still exists;
    // false with the default place below RemoteTemp (its folder created),
    // where the index has to be downloaded. path is empty when no place
    // could be made.
    bool FindCopy(std::string& path) const;
    // The default place of the slide's index copy below RemoteTemp (its
    // folder created); "" when none can be made.
    std::string DefaultCopy() const;

private:
    // The transfers and reads of Open, from the place found.
    bool Fetch(IRemoteSlideTarget& target, const std::string& local, bool earlierCopy);
    // Marks the open cancelled and aborts the transfers of its source.
    void Cancel();

    lumavo::net::SlideAddress m_address;
    std::string m_recordedAs;
    IDocumentHost& m_host;
    bool m_cancelled = false;
    SlideStatus m_status;
    // The source the open made (owned by its target), whose transfers a
    // cancel aborts; null before it is made.
    IBlockSource* m_source = nullptr;
};
