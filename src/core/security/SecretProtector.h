#pragma once

#include <array>
#include <optional>
#include <string>

namespace tarnis {

// What reading a stored secret gave.
struct UnprotectResult {
    enum class Status {
        // A protected value, decrypted.
        decrypted,
        // Clear text from an older file: usable as it is, and to be written protected at the next save.
        legacy,
        // A protected value that this user cannot read (another user's or machine's key, a damaged value). The
        // caller keeps the stored text unchanged and treats the secret as absent.
        unavailable,
    };

    Status status = Status::legacy;
    // The secret; empty when unavailable.
    std::string value;
    // Why the secret is unavailable, for the user; never contains the secret or the stored text.
    std::string message;

    bool available() const { return status != Status::unavailable; }
    bool needsRewrite() const { return status == Status::legacy && !value.empty(); }
};

// Protects API keys and tokens at rest: "enc:v1:" + base64(nonce + ciphertext), encrypted with a secret box under a
// per-user key that is created on first use with mode 0600 (DPAPI on Windows, where no key file is kept).
class SecretProtector final {
public:
    static constexpr const char* kPrefix = "enc:v1:";

    // A protector whose key lives in `keyPath`.
    explicit SecretProtector(std::string keyPath);
    ~SecretProtector();
    SecretProtector(const SecretProtector&) = delete;
    SecretProtector& operator=(const SecretProtector&) = delete;

    // The protector of the current user, its key in the user's configuration directory.
    static SecretProtector& forCurrentUser();
    // <user configuration directory>/tarnis/secret.key
    static std::string defaultKeyPath();

    const std::string& keyPath() const { return _keyPath; }

    // The protected form of a secret, creating the key on first use. An empty text stays empty and a value already
    // in protected form is returned unchanged, so that an unavailable secret survives a save as it was stored.
    // Fails (Failure) when the key cannot be created or read; the message never holds the secret.
    std::string protect(const std::string& plain);
    // Never fails; see UnprotectResult. Reading never creates a key.
    UnprotectResult unprotect(const std::string& stored);

    static bool isProtected(const std::string& stored);

private:
    using Key = std::array<unsigned char, 32>;

    const Key& _keyForWriting();
    const Key* _keyForReading(std::string* problem);

    std::string _keyPath;
    std::optional<Key> _key;
};

// A secret for display: its first three characters and "****"; "****" alone when it is shorter than eight
// characters, so that short secrets are not shown nearly whole; empty stays empty.
std::string maskSecret(const std::string& text);

} // namespace tarnis
