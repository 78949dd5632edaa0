#pragma once

#include <memory>
#include <optional>
#include <string>

namespace platform {

// Secrets (a broker's password) kept where the operating system keeps them:
// on Windows the Credential Manager; on Linux the Secret Service when one
// runs in the session, otherwise a file in a folder of the program's that
// only the user may read. Never in the settings file. Plain C++; one call at
// a time per store.
class SecretStore
{
public:
    virtual ~SecretStore() = default;

    // Where the secrets are kept, for the log ("the Secret Service", ...).
    virtual std::string where() const = 0;
    // Nothing when none is stored (error stays empty) or it could not be
    // read (error says why).
    virtual std::optional<std::string> read(const std::string& name, std::string& error) = 0;
    virtual bool write(const std::string& name, const std::string& secret, std::string& error) = 0;
    // True also when there was none.
    virtual bool remove(const std::string& name, std::string& error) = 0;
};

// The store for this system; fallbackFolder holds the file store where the
// system has no other (created as needed, readable only by the user).
std::unique_ptr<SecretStore> createSecretStore(const std::string& fallbackFolder);

// The file store alone, in the folder (for the system without a keyring).
std::unique_ptr<SecretStore> createFileSecretStore(const std::string& folder);

} // namespace platform
