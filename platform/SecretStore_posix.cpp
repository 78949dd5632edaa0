/*
 * Keeps named secrets in the session's Secret Service through libsecret, or as one file per secret
 * in a private folder. createSecretStore asks once whether the service answers, and the store it
 * returns keeps to that choice; nothing moves secrets between the two. Every read, write and
 * remove clears error first, so text in it comes from that call alone. The file store checks a
 * name before building a path from it, and a file's owner and mode before reading it.
 */
#include "platform/SecretStore.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <libsecret/secret.h>

namespace platform {
namespace {

// Names are the program's own (no path separators), but check anyway.
bool plainName(const std::string& name)
{
    // The name becomes the last part of a path, so a separator or a dot name is refused: "../x"
    // would otherwise lead out of the folder.
    return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

class FileSecretStore final : public SecretStore
{
public:
    explicit FileSecretStore(std::string folder) : folder(std::move(folder)) {}

    std::string where() const override
    {
        return "the file store " + folder + " (no Secret Service runs; readable only by you)";
    }

    std::optional<std::string> read(const std::string& name, std::string& error) override
    {
        error.clear();
        if (!plainName(name)) {
            error = "bad secret name";
            return std::nullopt;
        }
        const std::string path = folder + "/" + name;
        // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link, so a
        // link is reported as an error and not followed.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) {
            if (errno != ENOENT)
                error = path + ": " + std::strerror(errno);
            return std::nullopt;
        }
        struct stat info{};
        // Examines the open descriptor, not the path, so the file checked is the file read. Any
        // group or other bit refuses it: 0640 leaves 0040 under the mask, 0600 leaves 0. The owner
        // must be the effective user.
        if (::fstat(fd, &info) != 0 || (info.st_mode & (S_IRWXG | S_IRWXO)) != 0 ||
            info.st_uid != ::geteuid()) {
            ::close(fd);
            error = path + " may be read by others; it is not used (remove it and set the password again)";
            return std::nullopt;
        }
        std::string secret;
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            secret.append(buffer, std::size_t(got));
            // Bounds the memory a huge file can take: the check follows each append of at most
            // 4096 bytes, so the string never exceeds 65536 + 4096 = 69632 bytes.
            if (secret.size() > 65536)
                break;
        }
        ::close(fd);
        return secret;
    }

    bool write(const std::string& name, const std::string& secret, std::string& error) override
    {
        error.clear();
        if (!plainName(name)) {
            error = "bad secret name";
            return false;
        }
        // Makes only the last folder of the path, so its parent must exist. The mode here applies
        // to a new folder only; the chmod below narrows one that was already there.
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
            error = folder + ": " + std::strerror(errno);
            return false;
        }
        ::chmod(folder.c_str(), 0700);
        const std::string path = folder + "/" + name;
        // The new secret is written beside the old one, which stays whole until the rename. A
        // leftover of an interrupted write is unlinked first, because O_EXCL fails on an existing
        // file.
        const std::string temporary = path + ".new";
        ::unlink(temporary.c_str());
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            error = temporary + ": " + std::strerror(errno);
            return false;
        }
        bool ok = ::fchmod(fd, 0600) == 0;
        std::size_t done = 0;
        // One write may take only a part: if 60 of 100 bytes are taken, done becomes 60 and the
        // next turn offers the other 40. An empty secret skips the loop.
        while (ok && done < secret.size()) {
            const ssize_t put = ::write(fd, secret.data() + done, secret.size() - done);
            if (put < 0 && errno == EINTR)
                continue;
            ok = put > 0;
            done += ok ? std::size_t(put) : 0;
        }
        // The calls stand left of && so that they run even after a failed step; otherwise the
        // descriptor would stay open. The data is flushed before the rename puts it in place.
        ok = ::fsync(fd) == 0 && ok;
        ok = ::close(fd) == 0 && ok;
        if (ok)
            ok = ::rename(temporary.c_str(), path.c_str()) == 0;
        if (!ok) {
            error = path + ": " + std::strerror(errno);
            ::unlink(temporary.c_str());
        }
        return ok;
    }

    bool remove(const std::string& name, std::string& error) override
    {
        error.clear();
        if (!plainName(name)) {
            error = "bad secret name";
            return false;
        }
        const std::string path = folder + "/" + name;
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
            error = path + ": " + std::strerror(errno);
            return false;
        }
        return true;
    }

private:
    std::string folder;
};

const SecretSchema* vantorSchema()
{
    static const SecretSchema schema = {
        "org.vantor.Secret",
        SECRET_SCHEMA_NONE,
        {{"name", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &schema;
}

// Copies the message before g_clear_error frees it and sets the caller's pointer to null, hence
// the reference.
std::string takeError(GError*& error)
{
    std::string text = error && error->message ? error->message : "unknown error";
    g_clear_error(&error);
    return text;
}

class ServiceSecretStore final : public SecretStore
{
public:
    std::string where() const override { return "the Secret Service"; }

    std::optional<std::string> read(const std::string& name, std::string& error) override
    {
        error.clear();
        GError* gerror = nullptr;
        gchar* secret = secret_password_lookup_sync(vantorSchema(), nullptr, &gerror, "name",
                                                    name.c_str(), nullptr);
        if (gerror) {
            error = takeError(gerror);
            return std::nullopt;
        }
        if (!secret)
            return std::nullopt;
        std::string value(secret);
        secret_password_free(secret);
        return value;
    }

    bool write(const std::string& name, const std::string& secret, std::string& error) override
    {
        error.clear();
        GError* gerror = nullptr;
        const std::string label = "Vantor: " + name;
        const gboolean ok = secret_password_store_sync(vantorSchema(), SECRET_COLLECTION_DEFAULT,
                                                       label.c_str(), secret.c_str(), nullptr, &gerror,
                                                       "name", name.c_str(), nullptr);
        if (!ok)
            error = takeError(gerror);
        return ok;
    }

    bool remove(const std::string& name, std::string& error) override
    {
        error.clear();
        GError* gerror = nullptr;
        // The returned value is ignored because it is also false when nothing matched, which
        // counts as success here; only gerror marks a failure.
        secret_password_clear_sync(vantorSchema(), nullptr, &gerror, "name", name.c_str(), nullptr);
        if (gerror) {
            error = takeError(gerror);
            return false;
        }
        return true;
    }
};

// A Secret Service answers in this session: a session bus is set, and the
// service opens a session on it (no bus is started for the question).
bool secretServiceRuns()
{
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!bus || !*bus)
        return false;
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (!service) {
        g_clear_error(&error);
        return false;
    }
    g_object_unref(service);
    return true;
}

} // namespace

std::unique_ptr<SecretStore> createFileSecretStore(const std::string& folder)
{
    return std::make_unique<FileSecretStore>(folder);
}

std::unique_ptr<SecretStore> createSecretStore(const std::string& fallbackFolder)
{
    if (secretServiceRuns())
        return std::make_unique<ServiceSecretStore>();
    return createFileSecretStore(fallbackFolder);
}

} // namespace platform
