/*
 * Encrypts secrets for storage as text behind a version prefix, decrypts them, and masks them for
 * display. On Windows the system's DPAPI does the encryption; elsewhere libsodium's secretbox
 * does, with a random key kept in a file of the user's. That key is loaded on first use, held in
 * `_key` and wiped by the destructor. Writing creates a missing key file, while reading never
 * does. Stored text without the prefix is returned as it is with the status legacy, and a value
 * that cannot be decrypted is reported as unavailable.
 */
#include "security/SecretProtector.h"

#include "common/Failure.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QString>

#include <sodium.h>

#include <cerrno>
#include <cstring>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <dpapi.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tarnis {

namespace {

// Must equal the length of kPrefix: isProtected compares this many characters and unprotect cuts
// them off.
constexpr std::size_t kPrefixLength = 7; // "enc:v1:"
const char* const kUnavailableMessage = "无法读取已加密保存的密钥（可能来自其他用户或其他电脑，或已损坏），已按未设置处理";

// The static runs sodium_init once and keeps its result, so a failure is thrown again on later
// calls. A result of 1 means the library was already initialized, which counts as ready.
void initSodium()
{
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        throw Failure("无法初始化加密库");
}

std::string toBase64(const std::vector<unsigned char>& bytes)
{
    // The length libsodium gives includes the terminating zero: 3 bytes take 4 characters and give
    // 5. The resize below cuts the text back to 4.
    std::string text(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    text.resize(std::strlen(text.c_str()));
    return text;
}

std::optional<std::vector<unsigned char>> fromBase64(std::string_view text)
{
    // libsodium takes no null buffer, which an empty vector may hand it.
    if (text.empty())
        return std::vector<unsigned char>();
    // Base64 decodes to fewer bytes than it has characters, so the text's own size is enough room.
    std::vector<unsigned char> bytes(text.size());
    std::size_t length = 0;
    const char* end = nullptr;
    // When given `end`, the decoder stops at the first foreign character without failing.
    // Comparing `end` with the end of the text is what rejects trailing rubbish.
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, &end,
            sodium_base64_VARIANT_ORIGINAL)
            != 0
        || end != text.data() + text.size())
        return std::nullopt;
    bytes.resize(length);
    return bytes;
}

UnprotectResult unavailable()
{
    return {UnprotectResult::Status::unavailable, {}, kUnavailableMessage};
}

#ifndef _WIN32

std::string systemError(int error)
{
    return std::strerror(error);
}

// The difference decides what _keyForWriting may do: a missing key is created, a damaged one is an
// error.
enum class KeyRead { ok, missing, damaged };

// Only a regular file of exactly the key's size is accepted, so a cut-off file counts as damaged.
// The checks are made on the open descriptor, so they concern the same file that is read.
template <class Key>
KeyRead readKeyFile(const std::string& path, Key& key)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? KeyRead::missing : KeyRead::damaged;
    struct stat info {};
    KeyRead result = KeyRead::damaged;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size == static_cast<off_t>(key.size())
        && ::read(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size())) {
        result = KeyRead::ok;
        if (info.st_mode & 077)
            ::fchmod(fd, 0600); // widened by someone; the key is the user's alone
    }
    ::close(fd);
    return result;
}

// A write may take only part of the data or be interrupted by a signal, so it goes on from where
// it stopped. The fsync puts the key on disk before createKeyFile gives it its final name.
template <class Key>
bool writeAll(int fd, const Key& key)
{
    std::size_t written = 0;
    while (written < key.size()) {
        const ssize_t n = ::write(fd, key.data() + written, key.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += static_cast<std::size_t>(n);
    }
    return ::fsync(fd) == 0;
}

// Creates the key file with mode 0600 without ever exposing a partly written key: the key is written to a private
// temporary file and linked into place, which fails if another process got there first; then that key is used.
template <class Key>
void createKeyFile(const std::string& path, Key& key)
{
    const QString directory = QFileInfo(QString::fromStdString(path)).absolutePath();
    if (!QDir(directory).exists()) {
        if (!QDir().mkpath(directory))
            throw Failure("无法创建密钥目录: " + directory.toStdString());
        // Only a directory made here is narrowed to its owner; one that existed keeps its
        // permissions.
        QFile::setPermissions(directory, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    randombytes_buf(key.data(), key.size());

    // Eight random bytes give 16 hex digits plus the terminating zero, so processes starting
    // together get different temporary names. O_EXCL refuses a name that exists all the same.
    unsigned char tag[8];
    randombytes_buf(tag, sizeof tag);
    char hex[2 * sizeof tag + 1];
    sodium_bin2hex(hex, sizeof hex, tag, sizeof tag);
    const std::string temporary = path + ".tmp-" + hex;
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        throw Failure("无法创建密钥文件 " + path + ": " + systemError(errno));
    // The mode given to open is subject to the umask, so it is set again exactly.
    const bool written = ::fchmod(fd, 0600) == 0 && writeAll(fd, key);
    ::close(fd);
    if (!written) {
        ::unlink(temporary.c_str());
        throw Failure("无法写入密钥文件 " + path);
    }
    const int linked = ::link(temporary.c_str(), path.c_str());
    // Saved at once, because the unlink that follows may change errno.
    const int linkError = errno;
    ::unlink(temporary.c_str());
    if (linked == 0)
        return;
    if (linkError != EEXIST)
        throw Failure("无法创建密钥文件 " + path + ": " + systemError(linkError));
    // Another process created the key meanwhile (fully written before it was linked): use that one.
    if (readKeyFile(path, key) != KeyRead::ok)
        throw Failure("密钥文件已损坏: " + path);
}

#endif

} // namespace

SecretProtector::SecretProtector(std::string keyPath)
    : _keyPath(std::move(keyPath))
{
}

SecretProtector::~SecretProtector()
{
    if (_key)
        sodium_memzero(_key->data(), _key->size());
}

// One shared object for the process, so the key file is read once and not for every secret.
SecretProtector& SecretProtector::forCurrentUser()
{
    static SecretProtector protector(defaultKeyPath());
    return protector;
}

std::string SecretProtector::defaultKeyPath()
{
    // The generic location does not depend on the application's name, so programs of different
    // names find the same key.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return QDir(base).filePath(QStringLiteral("tarnis/secret.key")).toStdString();
}

bool SecretProtector::isProtected(const std::string& stored)
{
    // Looks at the prefix alone: "enc:v1:" with nothing after it counts as protected and fails
    // later in unprotect. A text shorter than the prefix compares as unequal.
    return stored.compare(0, kPrefixLength, kPrefix) == 0;
}

#ifdef _WIN32

// DPAPI ties the value to the Windows user; no key file is kept.
std::string SecretProtector::protect(const std::string& plain)
{
    if (plain.empty() || isProtected(plain))
        return plain;
    // The structure takes a non-const pointer, but the call only reads its input. The flag makes
    // it fail rather than show a prompt.
    DATA_BLOB input {static_cast<DWORD>(plain.size()), reinterpret_cast<BYTE*>(const_cast<char*>(plain.data()))};
    DATA_BLOB output {};
    if (!CryptProtectData(&input, L"tarnis", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &output))
        throw Failure("无法加密保存密钥");
    std::vector<unsigned char> bytes(output.pbData, output.pbData + output.cbData);
    LocalFree(output.pbData);
    initSodium();
    return kPrefix + toBase64(bytes);
}

UnprotectResult SecretProtector::unprotect(const std::string& stored)
{
    if (!isProtected(stored))
        return {UnprotectResult::Status::legacy, stored, {}};
    initSodium();
    auto bytes = fromBase64(std::string_view(stored).substr(kPrefixLength));
    if (!bytes || bytes->empty())
        return unavailable();
    DATA_BLOB input {static_cast<DWORD>(bytes->size()), bytes->data()};
    DATA_BLOB output {};
    if (!CryptUnprotectData(&input, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &output))
        return unavailable();
    std::string plain(reinterpret_cast<const char*>(output.pbData), output.cbData);
    // The buffer holds the plain secret, so it is wiped before it goes back to the system.
    SecureZeroMemory(output.pbData, output.cbData);
    LocalFree(output.pbData);
    return {UnprotectResult::Status::decrypted, std::move(plain), {}};
}

// The Windows protect and unprotect do not use a key of ours, so this is not reached from them.
const SecretProtector::Key& SecretProtector::_keyForWriting()
{
    throw UnsupportedError("no key file with DPAPI");
}

const SecretProtector::Key* SecretProtector::_keyForReading(std::string*)
{
    return nullptr;
}

#else

std::string SecretProtector::protect(const std::string& plain)
{
    // Empty text stays empty, and text that already has the prefix is not encrypted a second time.
    if (plain.empty() || isProtected(plain))
        return plain;
    initSodium();
    const Key& key = _keyForWriting();
    // The box is the nonce (24 bytes), the authentication tag (16) and the ciphertext, as long as
    // the plain text. A secret of 10 bytes makes 50 bytes, 68 base64 characters and 75 with the
    // prefix. unprotect relies on this layout.
    std::vector<unsigned char> box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size());
    unsigned char* nonce = box.data();
    // A nonce must not repeat under one key, so each call draws a new one; the same secret
    // therefore gives a different text each time.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(plain.data()),
        plain.size(), nonce, key.data());
    return kPrefix + toBase64(box);
}

UnprotectResult SecretProtector::unprotect(const std::string& stored)
{
    if (!isProtected(stored))
        return {UnprotectResult::Status::legacy, stored, {}};
    try {
        initSodium();
    } catch (const Failure&) {
        return unavailable();
    }
    const auto box = fromBase64(std::string_view(stored).substr(kPrefixLength));
    // The subtractions below are unsigned and would wrap on a shorter box. Exactly 40 bytes is
    // allowed and means an empty secret.
    if (!box || box->size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
        return unavailable();
    const Key* key = _keyForReading(nullptr);
    if (!key)
        return unavailable();
    const unsigned char* nonce = box->data();
    // Still includes the tag: a box of 50 bytes leaves 26 here and 10 for the plain text.
    const std::size_t cipherLength = box->size() - crypto_secretbox_NONCEBYTES;
    std::string plain(cipherLength - crypto_secretbox_MACBYTES, '\0');
    // Checks the tag before decrypting, so another key or a changed byte ends in unavailable,
    // never in garbled text.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
            nonce + crypto_secretbox_NONCEBYTES, cipherLength, nonce, key->data())
        != 0)
        return unavailable();
    return {UnprotectResult::Status::decrypted, std::move(plain), {}};
}

const SecretProtector::Key& SecretProtector::_keyForWriting()
{
    std::string problem;
    // An empty `problem` after a null result means that the file is missing, the one case in which
    // a key is created.
    if (const Key* key = _keyForReading(&problem))
        return *key;
    if (!problem.empty())
        throw Failure(problem); // a damaged key is never replaced: that would lose every secret stored with it
    Key key {};
    // Another process may win the race, in which case `key` comes back holding that process's key.
    createKeyFile(_keyPath, key);
    _key = key;
    sodium_memzero(key.data(), key.size());
    return *_key;
}

// Once loaded, the key is answered from `_key` and the file is not read again. `problem` may be
// null and is filled for a damaged file only.
const SecretProtector::Key* SecretProtector::_keyForReading(std::string* problem)
{
    if (_key)
        return &*_key;
    Key key {};
    const KeyRead read = readKeyFile(_keyPath, key);
    if (read == KeyRead::ok) {
        _key = key;
        sodium_memzero(key.data(), key.size());
        return &*_key;
    }
    if (read == KeyRead::damaged && problem)
        *problem = "密钥文件已损坏或无法读取: " + _keyPath;
    return nullptr;
}

#endif

// Shows the first three characters, and only for texts of at least 8; shorter ones give just
// "****", so that little is revealed: "abcdefgh" becomes "abc****". Counting characters rather
// than bytes keeps the cut from splitting a UTF-8 sequence.
std::string maskSecret(const std::string& text)
{
    // Byte offsets where the UTF-8 characters start.
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Continuation bytes have the form 10xxxxxx; any other byte starts a character.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
            starts.push_back(i);
    }
    if (starts.empty())
        return {};
    if (starts.size() < 8)
        return "****";
    return text.substr(0, starts[3]) + "****";
}

} // namespace tarnis
