/*
 * Encrypts secrets with a key kept in a file, reads them back, and checks what happens when key or
 * stored text is absent, foreign or damaged. The key file is the state that protectors on one path
 * share: protect creates it on first use, while unprotect only reads it. Several tests therefore
 * make a second protector on the same path to show that the file, not the object, carries the key.
 * The fixture gives each test an empty directory, so no key passes from one test to another.
 */
#include "common/Failure.h"
#include "security/SecretProtector.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <thread>

using namespace tarnis;

namespace {

class SecretProtection : public ::testing::Test {
protected:
    // The directories below the temporary one do not exist yet, so the first protect has to create
    // them as well. Different user names give separate keys.
    std::string keyPath(const char* user = "alice") const
    {
        return _dir.filePath(QString("%1/config/tarnis/secret.key").arg(user)).toStdString();
    }

    QTemporaryDir _dir;
};

// A file that cannot be opened gives the marker, which is not 32 bytes long and so cannot be
// mistaken for a key.
std::string readBytes(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string("(missing)");
}

} // namespace

TEST_F(SecretProtection, protect_thenUnprotect_roundTrips)
{
    SecretProtector protector(keyPath());
    // The last text holds a NUL and needs its length given, since a plain C string would end after
    // "a".
    const std::vector<std::string> plains
        = {"sk-1234567890abcdef", "令牌：中文密钥", std::string(5000, 'x'), std::string("a\0b", 3)};
    for (const auto& plain : plains) {
        const std::string stored = protector.protect(plain);
        EXPECT_TRUE(stored.starts_with("enc:v1:"));
        EXPECT_EQ(stored.find(plain), std::string::npos);
        const auto result = protector.unprotect(stored);
        EXPECT_EQ(result.status, UnprotectResult::Status::decrypted);
        EXPECT_EQ(result.value, plain);
        EXPECT_FALSE(result.needsRewrite());
    }
    EXPECT_NE(protector.protect("same"), protector.protect("same")) << "every value gets its own nonce";
    SecretProtector later(keyPath());
    EXPECT_EQ(later.unprotect(protector.protect("kept")).value, "kept");
}

TEST_F(SecretProtection, protect_createsAPrivateKeyFileOnFirstUse)
{
    SecretProtector protector(keyPath());
    EXPECT_EQ(readBytes(keyPath()), "(missing)");
    protector.protect("x");
    struct stat info {};
    ASSERT_EQ(::stat(keyPath().c_str(), &info), 0);
    // The mask drops the file type bits, leaving the permissions: read and write for the owner,
    // nothing for anyone else.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_size, 32);
    const std::string key = readBytes(keyPath());
    SecretProtector(keyPath()).protect("y");
    EXPECT_EQ(readBytes(keyPath()), key) << "an existing key is never replaced";
}

TEST_F(SecretProtection, protect_leavesEmptyAndProtectedValuesAlone)
{
    SecretProtector protector(keyPath());
    EXPECT_EQ(protector.protect(""), "");
    const std::string foreign = SecretProtector(keyPath("bob")).protect("bob's token");
    // A value in protected form is returned as it is even when this user's key cannot open it.
    // Protecting it again would wrap it twice.
    EXPECT_EQ(protector.protect(foreign), foreign);
}

TEST_F(SecretProtection, unprotect_acceptsLegacyClearText)
{
    SecretProtector protector(keyPath());
    // Text without the prefix is taken as stored before protection existed: its value is usable,
    // and needsRewrite asks for it to be saved again in protected form. An empty text has nothing
    // to protect and asks for no rewrite.
    const auto legacy = protector.unprotect("plain-token");
    EXPECT_EQ(legacy.status, UnprotectResult::Status::legacy);
    EXPECT_EQ(legacy.value, "plain-token");
    EXPECT_TRUE(legacy.needsRewrite());
    EXPECT_FALSE(protector.unprotect("").needsRewrite());
    EXPECT_EQ(readBytes(keyPath()), "(missing)") << "reading creates no key";
}

TEST_F(SecretProtection, unprotect_withAnotherUsersKey_isUnavailable)
{
    const std::string stored = SecretProtector(keyPath("bob")).protect("bob-secret");
    SecretProtector alice(keyPath("alice"));
    // Alice has no key file yet, so this covers the missing key; the check after her first protect
    // covers the wrong key. The message may quote neither the secret nor the stored text.
    const auto result = alice.unprotect(stored);
    EXPECT_EQ(result.status, UnprotectResult::Status::unavailable);
    EXPECT_TRUE(result.value.empty());
    EXPECT_FALSE(result.message.empty());
    EXPECT_EQ(result.message.find("bob-secret"), std::string::npos);
    EXPECT_EQ(result.message.find(stored), std::string::npos);

    alice.protect("alice-secret"); // alice now has a key of her own; bob's value still cannot be read
    EXPECT_EQ(alice.unprotect(stored).status, UnprotectResult::Status::unavailable);
}

TEST_F(SecretProtection, unprotect_damagedValuesAreUnavailable)
{
    SecretProtector protector(keyPath());
    std::string tampered = protector.protect("secret-value");
    // Base64 padding takes at most the last two characters, so the sixth from the end carries
    // data. It becomes another valid letter, which means decoding succeeds and the change must be
    // caught by the authentication.
    tampered[tampered.size() - 6] = tampered[tampered.size() - 6] == 'A' ? 'B' : 'A';
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"not-base64", "enc:v1:@@@not base64@@@"},
        {"nothing-after-prefix", "enc:v1:"},
        {"shorter-than-nonce-and-tag", "enc:v1:AAECAwQFBgcICQ=="},
        {"tampered", tampered},
        {"trailing-garbage", protector.protect("secret-value") + "!"},
    };
    for (const auto& [name, stored] : cases) {
        const auto result = protector.unprotect(stored);
        EXPECT_EQ(result.status, UnprotectResult::Status::unavailable) << name;
        EXPECT_FALSE(result.available()) << name;
    }
}

TEST_F(SecretProtection, protect_withADamagedKeyFile_failsAndKeepsTheFile)
{
    SecretProtector first(keyPath());
    const std::string stored = first.protect("before");
    QFile file(QString::fromStdString(keyPath()));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("short");
    file.close();

    // A new protector has to read the damaged file, whereas the first one may still hold the good
    // key in memory.
    SecretProtector damaged(keyPath());
    try {
        damaged.protect("new-secret");
        // FAIL returns from the test and does not throw, so the handler below cannot swallow it.
        FAIL() << "a damaged key was replaced";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.text().find("new-secret"), std::string::npos);
    }
    EXPECT_EQ(readBytes(keyPath()), "short");
    EXPECT_EQ(damaged.unprotect(stored).status, UnprotectResult::Status::unavailable);
}

TEST_F(SecretProtection, firstUse_fromManyPlacesAtOnce_agreesOnOneKey)
{
    constexpr int kWriters = 8;
    std::vector<std::string> stored(kWriters);
    std::vector<std::thread> writers;
    for (int i = 0; i < kWriters; ++i) {
        // Each thread makes its own protector, so they compete for the key file and not for a
        // shared object. The results need no lock: the vector has its full size beforehand and
        // each thread writes one element, chosen by its own copy of i.
        writers.emplace_back([&, i] {
            SecretProtector own(keyPath());
            stored[i] = own.protect("secret-" + std::to_string(i));
        });
    }
    for (auto& writer : writers)
        writer.join();
    SecretProtector reader(keyPath());
    for (int i = 0; i < kWriters; ++i)
        EXPECT_EQ(reader.unprotect(stored[i]).value, "secret-" + std::to_string(i));
    const QDir directory(QFileInfo(QString::fromStdString(keyPath())).absolutePath());
    EXPECT_EQ(directory.entryList(QDir::Files), QStringList {"secret.key"}) << "no temporary files left";
}

TEST(SecretMask, maskSecret_showsOnlyAPrefixOfLongSecrets)
{
    // Seven characters are hidden whole, while the eight Chinese ones show three. The prefix is
    // counted in characters, not bytes, so no character is split, and the four stars do not tell
    // the length.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"abc", "****"},
        {"1234567", "****"},
        {"sk-abcdefgh", "sk-****"},
        {"密钥一二三四五六", "密钥一****"},
    };
    for (const auto& [text, masked] : cases)
        EXPECT_EQ(maskSecret(text), masked) << text;
}

TEST_F(SecretProtection, defaultKeyPath_isInTheUsersConfigurationDirectory)
{
    // Only the ending is compared, because the directory before it depends on the user and the
    // environment.
    EXPECT_TRUE(SecretProtector::defaultKeyPath().ends_with("/tarnis/secret.key"));
}
