#pragma once

#include "feed/FeedRecord.h"

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

// The pushed values of one record, rendered once per variable set for every
// request core of one thread: the browsers a thread serves mostly subscribe
// to the same few sets, and each of them gets the same bytes (shared, not
// copied). Holds the newest record's bodies only. For one thread.
class PushBodyCache
{
public:
    using Render = std::function<std::string()>;

    // The body of record for names: render() the first time this record is
    // asked for with these names, the same bytes after that.
    QByteArray body(const FeedRecord& record, const std::vector<std::string>& names,
                    const Render& render);

private:
    std::uint64_t version = 0;
    const simlink::Layout* layout = nullptr;
    std::map<std::vector<std::string>, QByteArray> bodies; // of that record
};
