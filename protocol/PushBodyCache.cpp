#include "protocol/PushBodyCache.h"

QByteArray PushBodyCache::body(const FeedRecord& record, const std::vector<std::string>& names,
                               const Render& render)
{
    // A record is known by its version; the layout is compared too, so that
    // records of another source are never taken for this one's.
    if (record.version != version || record.layout.get() != layout) {
        bodies.clear();
        version = record.version;
        layout = record.layout.get();
    }
    const auto found = bodies.find(names);
    if (found != bodies.end())
        return found->second;
    const std::string text = render();
    QByteArray bytes(text.data(), static_cast<int>(text.size()));
    bodies.emplace(names, bytes);
    return bytes;
}
