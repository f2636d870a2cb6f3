#pragma once
// CRemoteOpen: the transfers of opening a slide that lives on an HTTP or
// FTP server, for the document it opens into.
//
// Only the index file is copied to the local disk (slide/RemoteCopy.h says
// where); the overview and every block are read from the server through
// the block source the open makes and hands to its target. From the index
// read on, the target treats the slide as a local TMAP.
//
// An open is called on the GUI thread, whose window must keep answering:
// every transfer of the open (the index copy, the overview, the look at
// the data files) runs on a thread of its own while the calling thread
// goes on with its events, and a cancel of the host's transfer note, or a
// request to quit, aborts it at once. The target is called on the calling
// thread only, between the transfers.

#include "net/SlideAddress.h"
#include "slide/BlockSource.h"
#include "slide/DocumentLinks.h"

#include <functional>
#include <memory>
#include <string>

// What a remote open fills: the document of the slide.
class IRemoteSlideTarget {
public:
    // Takes the slide's block source (no loader running); the open keeps
    // reading the index and the overview through it.
    virtual void TakeBlockSource(std::unique_ptr<IBlockSource> source) = 0;
    // Reads the index copy at path into the slide's geometry and tile
    // index, dropping any overview read before, and gives the block source
    // the geometry its reads need.
    virtual bool ReadIndexCopy(const std::string& path) = 0;
    // Takes the overview the open read through the block source: null when
    // it could not be read (the source's LastStatus says why). False when
    // the slide does not open with it.
    virtual bool TakeOverview(std::unique_ptr<CDib> overview) = 0;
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
    // (unless an earlier copy is still the server's), has target read it,
    // reads the overview for target, and hands target the copy in use. An
    // earlier copy is the server's file only while the server gives the
    // validator recorded beside it (remotecopy::RecordedValidator) and its
    // index begins as the copy does; one that is not, or that does not
    // open, is replaced by a fresh copy once, whose validator is recorded.
    // A fresh copy that does not open is removed. False on any failure,
    // also after a cancel.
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
    // could be made, and why (when given) then says why.
    bool FindCopy(std::string& path, std::string* why = nullptr) const;
    // The default place of the slide's index copy below RemoteTemp (its
    // folder created); "" when none can be made, and why (when given) then
    // receives the folder and the system's reason.
    std::string DefaultCopy(std::string* why = nullptr) const;

private:
    // The transfers and reads of Open, from the place found.
    bool Fetch(IRemoteSlideTarget& target, const std::string& local, bool earlierCopy);
    // Runs transfer on a thread of its own and waits for it (RunInBackground);
    // a cancel of the note meanwhile aborts it. False when the open has
    // been cancelled.
    bool Transfer(const std::function<void()>& transfer);
    // Marks the open cancelled and aborts the transfers of its source.
    void Cancel();

    lumavo::net::SlideAddress m_address;
    std::string m_recordedAs;
    IDocumentHost& m_host;
    bool m_cancelled = false;
    SlideStatus m_status;
    // The host's note while Open runs; null without one.
    ITransferNote* m_note = nullptr;
    // The source the open made (owned by its target), whose transfers a
    // cancel aborts; null before it is made.
    IBlockSource* m_source = nullptr;
};
