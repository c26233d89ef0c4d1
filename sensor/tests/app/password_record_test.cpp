// The lock's password file: the digest function against its published vectors, the record's
// text both ways, and the check of a typed password against every kind of "pass.txt".
// Records a test makes itself use one iteration; only those the check writes cost the full
// count.
#include "app/password_record.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/debug_log.h"
#include "platform/testing/temp_env.h"

namespace {

namespace stdfs = std::filesystem;
using platform::testing::ReadFile;
using platform::testing::TempDir;
using platform::testing::WriteFile;
using namespace password;

std::string Hex(std::span<const std::uint8_t> bytes) {
    std::string text;
    for (const std::uint8_t byte : bytes) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", byte);
        text += pair;
    }
    return text;
}

// A true record of `password` at any count, made without the limit the check keeps.
std::string RecordAt(std::string_view password, std::uint32_t iterations) {
    Record record;
    record.iterations = iterations;
    record.salt.assign(kSaltBytes, 0x5a);
    EXPECT_EQ(PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                                record.salt.data(), static_cast<int>(record.salt.size()),
                                static_cast<int>(iterations), EVP_sha256(),
                                static_cast<int>(record.digest.size()), record.digest.data()),
              1);
    return FormatRecord(record);
}

std::string CheapRecord(std::string_view password) {
    const auto record = MakeRecord(password, 1);
    EXPECT_TRUE(record);
    return record ? FormatRecord(*record) : std::string();
}

TEST(PasswordRecord, TheDigestIsPbkdf2HmacSha256) {
    // RFC 7914, section 11.
    const auto salt = [](std::string_view s) {
        return std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    };
    std::array<std::uint8_t, 64> out{};
    ASSERT_TRUE(Pbkdf2Sha256("passwd", salt("salt"), 1, out));
    EXPECT_EQ(Hex(out),
              "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
              "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783");
    ASSERT_TRUE(Pbkdf2Sha256("Password", salt("NaCl"), 80000, out));
    EXPECT_EQ(Hex(out),
              "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
              "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d");
}

TEST(PasswordRecord, ARecordReadsBackAndOnlyItsPasswordMatches) {
    const auto record = MakeRecord("secret", 3);
    ASSERT_TRUE(record);
    const std::string text = FormatRecord(*record);
    EXPECT_EQ(text.substr(0, 16), "pbkdf2-sha256$3$");
    EXPECT_EQ(text.size(), 16 + 32 + 1 + 64 + 1) << text;
    EXPECT_EQ(text.back(), '\n');
    const auto parsed = ParseRecord(text);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->iterations, 3u);
    EXPECT_EQ(parsed->salt, record->salt);
    EXPECT_EQ(parsed->digest, record->digest);
    EXPECT_TRUE(Matches(*parsed, "secret"));
    EXPECT_FALSE(Matches(*parsed, "Secret"));
    EXPECT_FALSE(Matches(*parsed, "secret "));
    // A fresh salt each time: the same password gives another record.
    EXPECT_NE(MakeRecord("secret", 3)->salt, record->salt);

    Record tampered = *parsed;
    tampered.digest[31] ^= 1;
    EXPECT_FALSE(Matches(tampered, "secret"));
    // Passwords count up to 1023 bytes.
    const std::string longer(1024, 'x');
    const auto cut = MakeRecord(longer, 1);
    ASSERT_TRUE(cut);
    EXPECT_TRUE(Matches(*cut, longer.substr(0, 1023)));
}

TEST(PasswordRecord, OnlyAnExactRecordParses) {
    const std::string salt(32, 'a'), digest(64, 'b');
    EXPECT_TRUE(ParseRecord("pbkdf2-sha256$1$" + salt + "$" + digest));
    EXPECT_TRUE(ParseRecord("pbkdf2-sha256$1000000$" + std::string(128, '0') + "$" + digest));
    const std::string malformed[] = {
        "",
        "pbkdf2-sha256$1$" + salt + "$" + digest + "\r\n",
        "pbkdf2-sha256$1$" + salt + "$" + digest + "\n\n",
        "pbkdf2-sha256$1$" + salt + "$" + digest + " ",
        "pbkdf2-sha256$1$" + salt + "$" + digest + "$",
        "PBKDF2-SHA256$1$" + salt + "$" + digest,
        "pbkdf2-sha1$1$" + salt + "$" + digest,
        "pbkdf2-sha256$0$" + salt + "$" + digest,
        "pbkdf2-sha256$01$" + salt + "$" + digest,
        "pbkdf2-sha256$+1$" + salt + "$" + digest,
        "pbkdf2-sha256$1000001$" + salt + "$" + digest,
        "pbkdf2-sha256$10000000$" + salt + "$" + digest,
        "pbkdf2-sha256$99999999999$" + salt + "$" + digest,
        "pbkdf2-sha256$$" + salt + "$" + digest,
        "pbkdf2-sha256$1$" + std::string(30, 'a') + "$" + digest,   // 15 bytes of salt
        "pbkdf2-sha256$1$" + std::string(33, 'a') + "$" + digest,   // half a byte
        "pbkdf2-sha256$1$" + std::string(130, 'a') + "$" + digest,  // 65 bytes
        "pbkdf2-sha256$1$" + salt + "$" + std::string(62, 'b'),
        "pbkdf2-sha256$1$" + salt + "$" + std::string(66, 'b'),
        "pbkdf2-sha256$1$" + std::string(32, 'A') + "$" + digest,
        "pbkdf2-sha256$1$" + salt + "$" + std::string(63, 'b') + "g",
        "pbkdf2-sha256$1$" + salt + digest,
    };
    for (const std::string& text : malformed) EXPECT_FALSE(ParseRecord(text)) << text;
}

class PasswordFileTest : public testing::Test {
  protected:
    Outcome Check(std::string_view typed) { return CheckPassword(m_file, typed); }

    TempDir m_dir;
    stdfs::path m_file = m_dir / PASSWORD_FILE;
    platform::debug_log::Capture m_log;
};

TEST_F(PasswordFileTest, ARecordUnlocksWithItsPasswordAndStaysAsItWas) {
    const std::string record = CheapRecord("secret");
    WriteFile(m_file, record);
    struct Case {
        std::string typed;
        Outcome outcome;
    };
    const Case cases[] = {{"secret", Outcome::kRight},
                          {"secreT", Outcome::kWrong},
                          {"secret\n", Outcome::kWrong},
                          {record, Outcome::kWrong}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(Check(c.typed), c.outcome) << c.typed;
        EXPECT_EQ(ReadFile(m_file), record);
    }
    // 1024 typed bytes are their first 1023.
    const std::string longer = std::string(1023, 'p') + "q";
    WriteFile(m_file, CheapRecord(longer.substr(0, 1023)));
    EXPECT_EQ(Check(longer), Outcome::kRight);
    WriteFile(m_file, CheapRecord(longer));
    EXPECT_EQ(Check(longer.substr(0, 1023)), Outcome::kRight);
}

TEST_F(PasswordFileTest, AnOlderPlainFileIsComparedByteForByte) {
    const struct {
        std::string contents, typed;
    } wrong[] = {
        {"open sesame", "open sesame!"},
        {"open sesame", "open"},
        {"open sesame\n\n", "open sesame"},  // one line break at the end is left out, no more
        {"open sesame\r", "open sesame"},
        {"open sesame\n", "open sesame\n"},
        {"open\nsesame", "opensesame"},
        {std::string("abc\0def", 7), std::string("abc\0def", 7)},
        {std::string(1023, 'p') + "tail", std::string(1022, 'p')},
        {"", "x"},
    };
    for (const auto& c : wrong) {
        SCOPED_TRACE(c.contents.substr(0, 40));
        WriteFile(m_file, c.contents);
        EXPECT_EQ(Check(c.typed), Outcome::kWrong) << c.contents.substr(0, 40);
        EXPECT_EQ(ReadFile(m_file), c.contents) << "a wrong password changes nothing";
    }
}

// Each upgrade writes a full-cost record, so the right cases are few.
TEST_F(PasswordFileTest, TheRightPlainPasswordUnlocksAndLeavesARecordOfIt) {
    const std::string notQuiteARecord =  // a 0 count: the text itself is the password
        "pbkdf2-sha256$0$" + std::string(32, 'a') + "$" + std::string(64, 'b');
    const std::string longPlain = std::string(1023, 'p') + "tail";
    const struct {
        std::string contents, typed;
    } right[] = {
        {std::string("abc\0def", 7), "abc"},  // up to the first zero byte
        {"open sesame\n", "open sesame"},     // as `echo` writes it
        {"open sesame\r\n", "open sesame"},
        {notQuiteARecord, notQuiteARecord},
        {longPlain, std::string(1023, 'p') + "other tail"},  // both cut to 1023 bytes
    };
    for (const auto& c : right) {
        SCOPED_TRACE(c.contents.substr(0, 40));
        WriteFile(m_file, c.contents);
        stdfs::permissions(m_file, stdfs::perms::all);
        EXPECT_EQ(Check(c.typed), Outcome::kRight);
        const auto record = ParseRecord(ReadFile(m_file));
        ASSERT_TRUE(record);
        EXPECT_EQ(record->iterations, kIterations);
        EXPECT_EQ(stdfs::status(m_file).permissions(),
                  stdfs::perms::owner_read | stdfs::perms::owner_write);
    }
    EXPECT_EQ(Check(std::string(1023, 'p')), Outcome::kRight) << "the record holds the same one";
    EXPECT_FALSE(m_log.Contains("abc"));
}

TEST_F(PasswordFileTest, OnlyAMissingFileIsAFirstUse) {
    EXPECT_EQ(Check("first one"), Outcome::kStored);
    const auto record = ParseRecord(ReadFile(m_file));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->iterations, kIterations);
    EXPECT_EQ(record->salt.size(), kSaltBytes);
    EXPECT_EQ(stdfs::status(m_file).permissions(),
              stdfs::perms::owner_read | stdfs::perms::owner_write);
    EXPECT_TRUE(Matches(*record, "first one"));
    EXPECT_EQ(Check("second one"), Outcome::kWrong) << "the password is set once";
    EXPECT_FALSE(m_log.Contains("first one"));

    // A file that is there but cannot be read is a wrong password, never a new one.
    stdfs::remove(m_file);
    stdfs::create_directory(m_file);
    EXPECT_EQ(Check("anything"), Outcome::kWrong);
    EXPECT_TRUE(stdfs::is_directory(m_file));
    EXPECT_TRUE(m_log.Contains("pass.txt - not readable"));
    // A file that cannot be made leaves the lock.
    const stdfs::path nowhere = m_dir / "missing-folder" / PASSWORD_FILE;
    EXPECT_EQ(CheckPassword(nowhere, "anything"), Outcome::kNotStored);
    EXPECT_FALSE(stdfs::exists(nowhere));
    // A record asking for an absurd count is no record (and costs nothing to refuse).
    stdfs::remove(m_file);
    const std::string heavy =
        "pbkdf2-sha256$4000000000$" + std::string(32, 'a') + "$" + std::string(64, 'b');
    WriteFile(m_file, heavy);
    EXPECT_EQ(Check("anything"), Outcome::kWrong);
    EXPECT_EQ(ReadFile(m_file), heavy);
}

}  // namespace

// A hand-made record may cost at most a million rounds, about half a second of the window's
// thread; one round more is refused as no record, even when its digest is right.
TEST_F(PasswordFileTest, ARecordOfMoreThanAMillionRoundsIsRefused) {
    struct Case {
        std::uint32_t iterations;
        Outcome outcome;
    };
    for (const Case c :
         {Case{kMaxIterations, Outcome::kRight}, Case{kMaxIterations + 1, Outcome::kWrong}}) {
        SCOPED_TRACE(c.iterations);
        const std::string record = RecordAt("secret", c.iterations);
        WriteFile(m_file, record);
        EXPECT_EQ(Check("secret"), c.outcome);
        EXPECT_EQ(ReadFile(m_file), record) << "a refused record is left as it was";
    }
    EXPECT_EQ(kMaxIterations, 1000000u);
    std::array<std::uint8_t, kDigestBytes> out{};
    EXPECT_FALSE(
        Pbkdf2Sha256("secret", std::vector<std::uint8_t>(kSaltBytes), kMaxIterations + 1, out));
}
