/*
 * Keeps each secret as a generic credential in the Windows Credential Manager. Read, write and
 * remove build the target name alike, from a fixed prefix and the secret's name, so they reach the
 * same entry; a name that does not convert to UTF-16 fails before any credential call. Both
 * factories return this store and ignore the folder they are given.
 */
#include "platform/SecretStore.h"

#include "platform/Utf16_win.h"

#include <windows.h>
#include <wincred.h>

namespace platform {
namespace {

// GetLastError holds the calling thread's latest code, so call this straight after the failing
// call, before another Windows call can replace it.
std::string lastError()
{
    return "Windows error " + std::to_string(GetLastError());
}

class CredentialStore final : public SecretStore
{
public:
    std::string where() const override { return "the Windows Credential Manager"; }

    std::optional<std::string> read(const std::string& name, std::string& error) override
    {
        error.clear();
        const std::optional<std::wstring> target = utf8ToUtf16("Vantor/" + name);
        if (!target) {
            error = "bad secret name";
            return std::nullopt;
        }
        PCREDENTIALW credential = nullptr;
        if (!CredReadW(target->c_str(), CRED_TYPE_GENERIC, 0, &credential)) {
            if (GetLastError() != ERROR_NOT_FOUND)
                error = lastError();
            return std::nullopt;
        }
        // The blob carries a length and no terminator, so the size must be passed. The bytes are
        // copied out before CredFree releases the credential together with its blob.
        std::string secret(reinterpret_cast<const char*>(credential->CredentialBlob),
                           credential->CredentialBlobSize);
        CredFree(credential);
        return secret;
    }

    bool write(const std::string& name, const std::string& secret, std::string& error) override
    {
        error.clear();
        const std::optional<std::wstring> target = utf8ToUtf16("Vantor/" + name);
        if (!target) {
            error = "bad secret name";
            return false;
        }
        CREDENTIALW credential{};
        credential.Type = CRED_TYPE_GENERIC;
        // The structure's pointers are not const, though CredWriteW only reads through them;
        // target and secret outlive the call, so nothing is copied here.
        credential.TargetName = const_cast<wchar_t*>(target->c_str());
        credential.CredentialBlobSize = DWORD(secret.size());
        credential.CredentialBlob = reinterpret_cast<LPBYTE>(const_cast<char*>(secret.data()));
        credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
        wchar_t user[] = L"vantor";
        credential.UserName = user;
        if (!CredWriteW(&credential, 0)) {
            error = lastError();
            return false;
        }
        return true;
    }

    bool remove(const std::string& name, std::string& error) override
    {
        error.clear();
        const std::optional<std::wstring> target = utf8ToUtf16("Vantor/" + name);
        if (!target) {
            error = "bad secret name";
            return false;
        }
        if (!CredDeleteW(target->c_str(), CRED_TYPE_GENERIC, 0) && GetLastError() != ERROR_NOT_FOUND) {
            error = lastError();
            return false;
        }
        return true;
    }
};

} // namespace

std::unique_ptr<SecretStore> createSecretStore(const std::string&)
{
    return std::make_unique<CredentialStore>();
}

std::unique_ptr<SecretStore> createFileSecretStore(const std::string&)
{
    return std::make_unique<CredentialStore>(); // Windows always has its own store
}

} // namespace platform
