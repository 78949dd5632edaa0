#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

class FrameInput;

struct FrameReaderOptions
{
    int waitMs = 10000;   // silence allowed before the rest of a frame
    int pauseMs = 10;     // pause after each further piece, to let more gather
    int maxPasses = 1000; // pieces a body may come in
};

// Finds and assembles one frame at a time in a connection's buffered input,
// with the connection's blocking waits, in the thread that reads it.
//
// Bytes before a frame's "@" are skipped. A header or body that arrives in
// pieces is waited for, up to waitMs of silence per piece. A header whose rest
// does not come is dropped like junk and the connection stays open; a body
// whose rest does not come, or that is still incomplete after maxPasses
// pieces, is dropped and the connection closed.
class FrameReader
{
public:
    using Options = FrameReaderOptions;

    // A line for the connection's debug log: text and level.
    using Report = std::function<void(const QString& text, int level)>;
    // Asked between waits; true ends the read at once (the connection is
    // being shut down by its owner, so the reader leaves the socket alone).
    using StopRequested = std::function<bool()>;

    explicit FrameReader(Options options = Options(), Report report = Report(),
                         StopRequested stopRequested = StopRequested());

    // The bytes of one complete frame (header and body), or empty when none
    // was found or a header never completed ("Client: Header not found."
    // reported), the connection was
    // closed, or a stop was requested. Bytes after the frame stay buffered.
    QByteArray readFrame(FrameInput& socket);

    // Whether the connection's buffered input holds a "@" that may open a frame.
    static bool holdsFrameStart(const FrameInput& socket);

    const Options& options() const { return opts; }

private:
    bool waitForMore(FrameInput& socket) const;
    static qint64 firstCandidate(const FrameInput& socket);
    QByteArray giveUpHeader(FrameInput& socket) const;
    void reportHeaderNotFound() const;
    void dropConnection(FrameInput& socket) const;
    bool stopping() const { return stopRequested && stopRequested(); }

    Options opts;
    Report report;
    StopRequested stopRequested;
};
