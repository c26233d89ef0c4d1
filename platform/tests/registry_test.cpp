/*
 * Tests the registry store: how key names become file names, where the store directory comes from,
 * and how keys created, set, queried and closed through Key handles behave on disk. The Registry
 * fixture points OCELLAN_REGISTRY_DIR at a fresh temporary directory, so each TEST_F starts with
 * no key files, while the RegistryNames tests set the environment themselves. Most tests write
 * through one handle, close or destroy it, and reopen the key to prove the values reached the
 * file. The corrupt-file and two-handle tests then rewrite or share that file to check what a
 * later Open sees.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/testing/child_process.h"
#include "platform/testing/temp_env.h"

namespace fs = std::filesystem;
namespace reg = platform::registry;
using platform::testing::ScopedEnv;
using platform::testing::TempDir;
using reg::Key;
using reg::Status;
using reg::ValueType;

namespace {

// The default key for the fixture; its file name, traced in the first RegistryNames case, is
// software%5Comk136mc.key.
constexpr const wchar_t* kModelKey = L"SOFTWARE\\Omk136MC";

// Every test runs against a store of its own.
class Registry : public testing::Test {
  protected:
    // Members are initialized in declaration order, so m_store is computed from m_dir and m_env
    // exports it before any test body runs; the store directory itself is not created here.
    TempDir m_dir;
    fs::path m_store = m_dir / "registry";
    ScopedEnv m_env{"OCELLAN_REGISTRY_DIR", m_store.c_str()};

    // Gives the path where a key's file should land; value() throws when the name is refused, so
    // only valid key names belong here.
    fs::path KeyFile(const wchar_t* name = kModelKey) const {
        return m_store / reg::KeyFileName(name).value();
    }
};

// Views a single object as its raw bytes: a uint32_t becomes a four-byte span, a uint8_t a
// one-byte span, in host byte order.
template <typename T>
std::span<const std::byte> Bytes(const T& value) {
    return std::as_bytes(std::span(&value, 1));
}

// A plain overload for byte vectors, preferred over the template, which would otherwise view the
// vector object itself rather than its contents.
std::span<const std::byte> Bytes(const std::vector<std::byte>& data) {
    return data;
}

// Builds long names for the corrupt-file cases; for example, Repeat("%C3%BC", 1025) is 1025
// escaped two-byte characters.
std::string Repeat(std::string_view part, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += part;
    return text;
}

}  // namespace

// Case is folded to lower case, backslash, dot, slash and percent are percent-escaped, and
// non-ASCII characters become escaped UTF-8 bytes. Escaping "." and ".." keeps a key from naming
// the store or its parent. Escaping '%' itself as %25 keeps keys apart: the literal text a%5Cb
// becomes a%255cb.key, while the key a\b becomes a%5Cb.key.
TEST(RegistryNames, KeyNamesMapToSafeDistinctFileNames) {
    struct Case {
        std::wstring key;
        const char* file;
    };
    for (const auto& c :
         {Case{L"SOFTWARE\\Omk136MC", "software%5Comk136mc.key"},
          Case{L"software\\OMK136mc", "software%5Comk136mc.key"},
          Case{L"SOFTWARE\\Omk185MC-C", "software%5Comk185mc-c.key"}, Case{L"..", "%2E%2E.key"},
          Case{L".", "%2E.key"}, Case{L"a/../b", "a%2F%2E%2E%2Fb.key"},
          Case{L"a%5Cb", "a%255cb.key"}, Case{L"Gr\u00FCn", "gr%C3%BCn.key"}}) {
        SCOPED_TRACE(std::string(c.file));
        EXPECT_EQ(reg::KeyFileName(c.key), c.file);
    }
    // "a\\b" and the literal text "a%5Cb" must not share a file.
    EXPECT_NE(reg::KeyFileName(L"a\\b"), reg::KeyFileName(L"a%5Cb"));

    // The refused names are: empty, a leading or trailing separator, an empty component between
    // two backslashes, an embedded NUL, a lone surrogate code point with no UTF-8 form, and 300
    // characters. Each must give no file name at all.
    std::wstring nul(L"a\0b", 3);
    std::wstring surrogate(1, static_cast<wchar_t>(0xD800));
    std::wstring tooLong(300, L'a');
    for (const std::wstring& bad : {std::wstring(), std::wstring(L"\\a"), std::wstring(L"a\\"),
                                    std::wstring(L"a\\\\b"), nul, surrogate, tooLong}) {
        EXPECT_FALSE(reg::KeyFileName(bad).has_value());
    }
}

// The precedence traced here: OCELLAN_REGISTRY_DIR wins even with XDG_CONFIG_HOME set. Without it,
// an absolute XDG_CONFIG_HOME gives <xdg>/ocellan/registry. An unset, empty or relative one falls
// back to $HOME/.config/ocellan/registry.
TEST(RegistryNames, StoreDirectoryFollowsTheEnvironment) {
    std::error_code error;
    {
        ScopedEnv override("OCELLAN_REGISTRY_DIR", "/tmp/override");
        ScopedEnv xdg("XDG_CONFIG_HOME", "/tmp/xdg");
        EXPECT_EQ(reg::StoreDirectory(error), fs::path("/tmp/override"));
    }
    // The override stays unset for the rest of the test, so only the XDG and HOME rules apply
    // below.
    ScopedEnv override("OCELLAN_REGISTRY_DIR", nullptr);
    ScopedEnv home("HOME", "/tmp/home");
    {
        ScopedEnv xdg("XDG_CONFIG_HOME", "/tmp/xdg");
        EXPECT_EQ(reg::StoreDirectory(error), fs::path("/tmp/xdg/ocellan/registry"));
    }
    for (const char* xdg : {static_cast<const char*>(nullptr), "", "relative/dir"}) {
        SCOPED_TRACE(xdg ? xdg : "unset");
        ScopedEnv env("XDG_CONFIG_HOME", xdg);
        EXPECT_EQ(reg::StoreDirectory(error), fs::path("/tmp/home/.config/ocellan/registry"));
    }
}

// Open finds only keys already present, and Create makes the key file. Names match without regard
// to case, since both spellings map to one file.
TEST_F(Registry, OpenFindsOnlyCreatedKeys) {
    Key key;
    EXPECT_EQ(Key::Open(kModelKey, key), Status::NotFound);
    EXPECT_FALSE(key.IsOpen());
    EXPECT_FALSE(fs::exists(m_store));  // looking does not create

    ASSERT_EQ(Key::Create(kModelKey, key), Status::Ok);
    EXPECT_TRUE(fs::is_regular_file(KeyFile()));
    EXPECT_EQ(key.Close(), Status::Ok);
    EXPECT_EQ(Key::Open(L"software\\omk136mc", key), Status::Ok);  // same key, other case
    // A name that KeyFileName refuses is reported as InvalidArgument, not as NotFound.
    EXPECT_EQ(Key::Open(L"a\\\\b", key), Status::InvalidArgument);
}

// Values are written and the handle is closed first, so every query below reads what was saved to
// the file.
TEST_F(Registry, QueryFollowsTheSizeRules) {
    {
        Key key;
        ASSERT_EQ(Key::Create(kModelKey, key), Status::Ok);
        std::uint32_t exposure = 20000;
        std::uint8_t offset = 0x7F;
        std::vector<std::byte> path(256, std::byte{'p'});
        EXPECT_EQ(key.Set(L"Exposure", ValueType::Dword, Bytes(exposure)), Status::Ok);
        EXPECT_EQ(key.Set(L"OO", ValueType::Dword, Bytes(offset)), Status::Ok);  // one byte
        EXPECT_EQ(key.Set(L"BMPPATH", ValueType::Binary, Bytes(path)), Status::Ok);
        EXPECT_EQ(key.Set(L"Empty", ValueType::Binary, {}), Status::Ok);
        ASSERT_EQ(key.Close(), Status::Ok);
    }
    Key key;
    ASSERT_EQ(Key::Open(kModelKey, key), Status::Ok);
    // Filler that shows which buffer bytes Query wrote: every byte from the copied count on must
    // still hold it.
    constexpr std::byte kUntouched{0xCC};
    struct Case {
        const wchar_t* name;
        std::size_t bufferSize;
        Status status;
        std::uint32_t size;  // reported
        std::size_t copied;
    };
    // Size always reports the stored length. A buffer at least that large receives exactly that
    // many bytes. A smaller buffer, even one of zero bytes, gets MoreData and nothing copied. For
    // example, Exposure into 2 bytes reports 4 and leaves both bytes untouched. A missing name is
    // NotFound with size 0.
    for (const auto& c :
         {Case{L"Exposure", 4, Status::Ok, 4, 4}, Case{L"Exposure", 8, Status::Ok, 4, 4},
          Case{L"Exposure", 2, Status::MoreData, 4, 0},
          Case{L"Exposure", 0, Status::MoreData, 4, 0}, Case{L"OO", 4, Status::Ok, 1, 1},
          Case{L"oo", 1, Status::Ok, 1, 1}, Case{L"BMPPATH", 256, Status::Ok, 256, 256},
          Case{L"BMPPATH", 255, Status::MoreData, 256, 0}, Case{L"Empty", 4, Status::Ok, 0, 0},
          Case{L"Missing", 4, Status::NotFound, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << fs::path(c.name).string() << " into " << c.bufferSize);
        std::vector<std::byte> buffer(c.bufferSize, kUntouched);
        reg::QueryResult result = key.Query(c.name, buffer);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.size, c.size);
        for (std::size_t i = c.copied; i < buffer.size(); ++i) {
            ASSERT_EQ(buffer[i], kUntouched) << "byte " << i;
        }
    }
    // Lookup ignores case. A Dword stored with one byte reads back as one byte, so only offset[0]
    // changes and the other three keep 0xAA.
    std::uint32_t exposure = 0;
    reg::QueryResult result =
        key.Query(L"EXPOSURE", std::as_writable_bytes(std::span(&exposure, 1)));
    EXPECT_EQ(result.type, ValueType::Dword);
    EXPECT_EQ(exposure, 20000u);
    std::array<std::uint8_t, 4> offset{0xAA, 0xAA, 0xAA, 0xAA};
    result = key.Query(L"OO", std::as_writable_bytes(std::span(offset)));
    EXPECT_EQ(result.type, ValueType::Dword);
    EXPECT_EQ(offset, (std::array<std::uint8_t, 4>{0x7F, 0xAA, 0xAA, 0xAA}));
}

// A second Set under a differently cased name replaces the type and length, turning a 4-byte Dword
// into a 1-byte Binary. The same handle sees the change before Close, and reopening shows that the
// saved file agrees.
TEST_F(Registry, SetReplacesTypeAndBytesExactlyAndIsSeenBeforeClose) {
    Key key;
    ASSERT_EQ(Key::Create(kModelKey, key), Status::Ok);
    std::uint32_t four = 0x01020304;
    std::uint8_t one = 9;
    ASSERT_EQ(key.Set(L"Gain", ValueType::Dword, Bytes(four)), Status::Ok);
    ASSERT_EQ(key.Set(L"GAIN", ValueType::Binary, Bytes(one)), Status::Ok);
    std::array<std::byte, 4> buffer{};
    reg::QueryResult result = key.Query(L"gain", buffer);
    EXPECT_EQ(result.status, Status::Ok);
    EXPECT_EQ(result.type, ValueType::Binary);
    EXPECT_EQ(result.size, 1u);
    ASSERT_EQ(key.Close(), Status::Ok);

    ASSERT_EQ(Key::Open(kModelKey, key), Status::Ok);
    result = key.Query(L"Gain", buffer);
    EXPECT_EQ(result.type, ValueType::Binary);
    EXPECT_EQ(result.size, 1u);
    EXPECT_EQ(buffer[0], std::byte{9});

    // One byte over 1 MiB (1048577 bytes) and an empty value name are refused. After Close, the
    // handle answers both Set and Query with InvalidArgument.
    std::vector<std::byte> huge(1024 * 1024 + 1);
    EXPECT_EQ(key.Set(L"Huge", ValueType::Binary, Bytes(huge)), Status::InvalidArgument);
    EXPECT_EQ(key.Set(L"", ValueType::Binary, Bytes(one)), Status::InvalidArgument);
    key.Close();
    EXPECT_EQ(key.Set(L"Gain", ValueType::Binary, Bytes(one)), Status::InvalidArgument);
    EXPECT_EQ(key.Query(L"Gain", buffer).status, Status::InvalidArgument);
}

// The name carries non-ASCII, '=', '%', a backslash and a newline, and the data holds NUL, newline
// and 0xFF; the round trip shows that none is lost or read as file syntax. The 8-byte buffer is
// cut to the reported size of 3 before comparing.
TEST_F(Registry, NamesOutsideAsciiAndAwkwardBytesRoundTrip) {
    const std::wstring name = L"Gr\u00FCn = 100% \\ ok\n";
    const std::vector<std::byte> data{std::byte{0}, std::byte{'\n'}, std::byte{0xFF}};
    {
        Key key;
        ASSERT_EQ(Key::Create(L"SOFTWARE\\Test", key), Status::Ok);
        ASSERT_EQ(key.Set(name, ValueType::String, data), Status::Ok);
    }  // the destructor writes
    Key key;
    ASSERT_EQ(Key::Open(L"SOFTWARE\\Test", key), Status::Ok);
    std::vector<std::byte> buffer(8);
    reg::QueryResult result = key.Query(name, buffer);
    ASSERT_EQ(result.status, Status::Ok);
    EXPECT_EQ(result.type, ValueType::String);
    buffer.resize(result.size);
    EXPECT_EQ(buffer, data);
}

// The limit counts characters, not file bytes: 1024 ü characters, written as 2048 bytes, are
// accepted, while 1025 plain letters are refused by both Set and Query.
TEST_F(Registry, ValueNamesOfUpTo1024CharactersAreStoredAndReadBack) {
    const std::wstring longest(1024, L'\u00FC');  // two bytes each in the file
    const std::wstring tooLong(1025, L'n');
    const std::uint32_t gain = 300;
    {
        Key key;
        ASSERT_EQ(Key::Create(kModelKey, key), Status::Ok);
        EXPECT_EQ(key.Set(longest, ValueType::Dword, Bytes(gain)), Status::Ok);
        EXPECT_EQ(key.Set(tooLong, ValueType::Dword, Bytes(gain)), Status::InvalidArgument);
    }
    Key key;
    ASSERT_EQ(Key::Open(kModelKey, key), Status::Ok);
    std::uint32_t read = 0;
    EXPECT_EQ(key.Query(longest, std::as_writable_bytes(std::span(&read, 1))).status, Status::Ok);
    EXPECT_EQ(read, gain);
    EXPECT_EQ(key.Query(tooLong, std::as_writable_bytes(std::span(&read, 1))).status,
              Status::InvalidArgument);
}

// Saves one real value and keeps the file's text. Each corrupt variant then overwrites the file,
// and each must open as a key without Gain while leaving the query buffer untouched.
TEST_F(Registry, ACorruptStoreFileReadsAsAnEmptyKey) {
    std::string valid;
    {
        Key key;
        ASSERT_EQ(Key::Create(kModelKey, key), Status::Ok);
        std::uint32_t gain = 300;
        ASSERT_EQ(key.Set(L"Gain", ValueType::Dword, Bytes(gain)), Status::Ok);
        ASSERT_EQ(key.Close(), Status::Ok);
        std::ifstream in(KeyFile(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        valid = text.str();
    }
    // 300 is 0x012C, so its four little-endian bytes give the hex text 2C010000; the header is
    // everything before the first dword line.
    ASSERT_NE(valid.find("dword 2C010000 Gain"), std::string::npos) << valid;
    std::string header = valid.substr(0, valid.find("dword"));
    // The variants are: foreign text, empty, binary bytes, another header, seven hex digits,
    // non-hex digits, an unknown type, a missing name, a name with a space, a cut-off escape,
    // escapes that are not UTF-8, a trailing blank line, 1025-character names both plain and
    // escaped, and a file cut inside its hex. Where the Gain line itself is intact, Gain must
    // still be gone, so one bad line discards the whole file.
    for (const std::string& corrupt :
         {std::string("garbage"), std::string(), std::string("\0\1\2\3", 4),
          std::string("ocellan-registry 9\nkey x\ndword 2C010000 Gain\n"),
          header + "dword 2C01000 Gain\n", header + "dword 2C0100ZZ Gain\n",
          header + "qword 2C010000 Gain\n", header + "dword 2C010000\n",
          header + "dword 2C010000 Ga in\n", header + "dword 2C010000 Gain%2\n",
          header + "dword 2C010000 %FF%FE\n", header + "dword 2C010000 Gain\n\n",
          // A value name that Query and Set refuse cannot be stored either.
          header + "dword 2C010000 Gain\nbinary - " + std::string(1025, 'n') + "\n",
          header + "dword 2C010000 Gain\nbinary - " + Repeat("%C3%BC", 1025) + "\n",
          valid.substr(0, valid.find("2C01") + 3)}) {
        SCOPED_TRACE(testing::Message() << '"' << corrupt << '"');
        {
            std::ofstream out(KeyFile(), std::ios::binary | std::ios::trunc);
            out << corrupt;
        }
        Key key;
        ASSERT_EQ(Key::Open(kModelKey, key), Status::Ok);
        std::uint32_t gain = 7;
        EXPECT_EQ(key.Query(L"Gain", std::as_writable_bytes(std::span(&gain, 1))).status,
                  Status::NotFound);
        EXPECT_EQ(gain, 7u);
    }
    // The next save writes a sound file again.
    Key key;
    // Setting Gain in the key that opened empty and closing it must leave a file that Open reads
    // back.
    ASSERT_EQ(Key::Open(kModelKey, key), Status::Ok);
    std::uint32_t gain = 301;
    ASSERT_EQ(key.Set(L"Gain", ValueType::Dword, Bytes(gain)), Status::Ok);
    ASSERT_EQ(key.Close(), Status::Ok);
    ASSERT_EQ(Key::Open(kModelKey, key), Status::Ok);
    gain = 0;
    EXPECT_EQ(key.Query(L"Gain", std::as_writable_bytes(std::span(&gain, 1))).status, Status::Ok);
    EXPECT_EQ(gain, 301u);
}

// Two handles on one key each set one value. Both values must survive both closes, so a Close must
// not write back only the values its own handle knew.
TEST_F(Registry, ClosingKeepsValuesAnotherHandleStored) {
    Key first, second;
    ASSERT_EQ(Key::Create(kModelKey, first), Status::Ok);
    ASSERT_EQ(Key::Open(kModelKey, second), Status::Ok);
    std::uint32_t a = 1, b = 2;
    ASSERT_EQ(first.Set(L"A", ValueType::Dword, Bytes(a)), Status::Ok);
    ASSERT_EQ(second.Set(L"B", ValueType::Dword, Bytes(b)), Status::Ok);
    ASSERT_EQ(first.Close(), Status::Ok);
    ASSERT_EQ(second.Close(), Status::Ok);
    Key key;
    ASSERT_EQ(Key::Open(kModelKey, key), Status::Ok);
    std::array<std::byte, 4> buffer{};
    EXPECT_EQ(key.Query(L"A", buffer).status, Status::Ok);
    EXPECT_EQ(key.Query(L"B", buffer).status, Status::Ok);
}

// Two threads each create, set and close the key 100 times under their own prefix. All 200 values
// must be present afterwards, which requires concurrent saves of one key not to drop each other's
// values.
TEST_F(Registry, ThreadsSavingOneKeyLoseNoValues) {
    constexpr int kRounds = 100;
    auto saver = [&](const std::wstring& prefix) {
        for (int i = 0; i < kRounds; ++i) {
            Key key;
            ASSERT_EQ(Key::Create(kModelKey, key), Status::Ok);
            std::uint32_t value = static_cast<std::uint32_t>(i);
            ASSERT_EQ(key.Set(prefix + std::to_wstring(i), ValueType::Dword, Bytes(value)),
                      Status::Ok);
            ASSERT_EQ(key.Close(), Status::Ok);
        }
    };
    std::thread a(saver, L"A");
    std::thread b(saver, L"B");
    a.join();
    b.join();
    Key key;
    ASSERT_EQ(Key::Open(kModelKey, key), Status::Ok);
    for (const wchar_t* prefix : {L"A", L"B"}) {
        SCOPED_TRACE(testing::Message() << (prefix[0] == L'A' ? "A" : "B"));
        for (int i = 0; i < kRounds; ++i) {
            std::uint32_t value = 0xFFFFFFFF;
            std::wstring name = prefix + std::to_wstring(i);
            ASSERT_EQ(key.Query(name, std::as_writable_bytes(std::span(&value, 1))).status,
                      Status::Ok);
            EXPECT_EQ(value, static_cast<std::uint32_t>(i));
        }
    }
}
