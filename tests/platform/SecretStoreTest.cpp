// The secret store: a secret written is read back unchanged, and where the
// system has no keyring the file that holds it is the user's alone.

#include "platform/SecretStore.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Names a "secrets" folder below a freshly made temporary one. The inner folder does not exist
// yet, so the store has to create it, and its mode can be checked afterwards. The result is empty
// on Windows and when mkdtemp fails.
std::string temporaryFolder()
{
#ifdef _WIN32
    return {};
#else
    // mkdtemp writes the chosen name over the X's, so this must be a writable array, not a pointer
    // to a literal.
    char pattern[] = "/tmp/vantor-secrets-XXXXXX";
    const char* made = mkdtemp(pattern);
    return made ? std::string(made) + "/secrets" : std::string();
#endif
}

// Outside Windows the file store is asked for directly, so the result does not depend on a keyring
// running on the machine.
std::unique_ptr<platform::SecretStore> storeForTest(const std::string& folder)
{
#ifdef _WIN32
    return platform::createSecretStore(folder);
#else
    return platform::createFileSecretStore(folder);
#endif
}

TEST(SecretStoreTest, WrittenSecretsReadBackAndGo)
{
    const std::string folder = temporaryFolder();
    auto store = storeForTest(folder);
    std::string error;
    const std::string name = "test-secret-" + std::to_string(std::rand());
    // A secret that does not exist is no value and no error; a failed read would fill error.
    EXPECT_FALSE(store->read(name, error).has_value());
    EXPECT_TRUE(error.empty()) << error;

    // The name stays the same on each pass, so from the second one on write() replaces an existing
    // secret.
    for (const std::string secret : {"s3cret pass", "ünïcode ✓ and ; = \" '", ""}) {
        ASSERT_TRUE(store->write(name, secret, error)) << error;
        const auto back = store->read(name, error);
        ASSERT_TRUE(back.has_value()) << error;
        EXPECT_EQ(*back, secret);
    }
    EXPECT_TRUE(store->remove(name, error)) << error;
    EXPECT_FALSE(store->read(name, error).has_value());
    EXPECT_TRUE(store->remove(name, error)) << "removing none is no error";
}

#ifndef _WIN32
TEST(SecretStoreTest, TheFileIsTheUsersAlone)
{
    const std::string folder = temporaryFolder();
    auto store = platform::createFileSecretStore(folder);
    std::string error;
    ASSERT_TRUE(store->write("mqtt-password", "hunter2", error)) << error;

    struct stat info{};
    ASSERT_EQ(::stat((folder + "/mqtt-password").c_str(), &info), 0);
    // The mask drops the file type bits and leaves the permissions.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // A file others may read was not written by us: it is refused, with why.
    ::chmod((folder + "/mqtt-password").c_str(), 0644);
    EXPECT_FALSE(store->read("mqtt-password", error).has_value());
    EXPECT_NE(error.find("read by others"), std::string::npos) << error;
}

TEST(SecretStoreTest, NamesCannotLeaveTheFolder)
{
    auto store = platform::createFileSecretStore(temporaryFolder());
    std::string error;
    // Joined to the folder, this name would lead to a file beside "secrets" instead of inside it.
    EXPECT_FALSE(store->write("../escape", "x", error));
    EXPECT_FALSE(error.empty());
}

TEST(SecretStoreTest, WithoutASessionBusTheFileStoreIsUsed)
{
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    auto store = platform::createSecretStore(temporaryFolder());
    EXPECT_NE(store->where().find("file store"), std::string::npos) << store->where();
}
#endif

} // namespace
