// A plain GZIP file is listed from its header and first bytes; whatever could
// be an archive inside is left to libarchive.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "archive_fixtures.h"
#include "core/archive/archive_handler.h"
#include "core/archive/gzip_probe.h"
#include "core/platform/attributes.h"
#include "core/platform/datetime.h"
#include "core/platform/file.h"
#include "core/platform/text.h"
#include "temp_dir.h"

namespace pgr {
namespace {

using test::FixtureFormat;
using test::TempDir;

// Describes the header that gzipMember writes. An empty string leaves its field and flag bit out,
// and the defaults give a plain ten-byte header with method 8, deflate. method and reserved go
// into the header unchecked, so a test can build a header that has to be refused.
struct Member {
    std::uint32_t mtime = 1600000000;
    std::string extra, name, comment;
    bool headerCrc = false;
    unsigned char method = 8;
    unsigned char reserved = 0;
};

Member timed(std::uint32_t mtime) {
    Member m;
    m.mtime = mtime;
    return m;
}
Member withFields() {
    Member m;
    // The explicit length 6 keeps the zero byte inside the string: a two-letter subfield id, the
    // low-byte-first length 2, then two bytes of data.
    m.extra = std::string("AB\x02\x00xy", 6);
    m.name = "other-name.txt";
    m.comment = "a comment";
    m.headerCrc = true;
    return m;
}
Member broken(unsigned char method, unsigned char reserved) {
    Member m;
    m.method = method;
    m.reserved = reserved;
    return m;
}

// Appends v with the lowest byte first, as gzip stores its numbers: 1600000000 is 0x5F5E1000 and
// becomes 00 10 5E 5F.
void put32(std::string& s, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// One gzip member of `data`, with the optional header fields asked for.
std::string gzipMember(const std::string& data, const Member& m = {}) {
    // The reserved bits are the starting value, so 0x20 survives next to the bits of the real
    // fields. withFields() ends up with 2 + 4 + 8 + 16 = 30.
    unsigned char flags = m.reserved;
    if (m.headerCrc) flags |= 2;
    if (!m.extra.empty()) flags |= 4;
    if (!m.name.empty()) flags |= 8;
    if (!m.comment.empty()) flags |= 16;
    std::string out = {'\x1f', '\x8b', static_cast<char>(m.method), static_cast<char>(flags)};
    put32(out, m.mtime);
    out += '\0';  // extra flags
    out += '\x03';  // made on Unix
    // The format fixes the order: extra field, name, comment, header checksum. The extra field may
    // hold zero bytes and so carries a two-byte length, 06 00 for the one in withFields().
    if (!m.extra.empty()) {
        out += static_cast<char>(m.extra.size() & 0xFF);
        out += static_cast<char>(m.extra.size() >> 8);
        out += m.extra;
    }
    // Adding the character '\0' really appends a terminator; adding the literal "\0" would append
    // nothing.
    if (!m.name.empty()) out += m.name + '\0';
    if (!m.comment.empty()) out += m.comment + '\0';
    if (m.headerCrc) {
        // The header checksum is the low half of the CRC-32 of all bytes before it, so it must be
        // computed after the optional fields and before the body is added.
        uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(out.data()), static_cast<uInt>(out.size()));
        out += static_cast<char>(crc & 0xFF);
        out += static_cast<char>((crc >> 8) & 0xFF);
    }
    z_stream z{};
    // Negative window bits ask zlib for raw deflate data. Otherwise zlib would put its own header
    // and trailer between the gzip ones written here.
    EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // The buffer holds the worst case, so one call with Z_FINISH must reach the end of the stream.
    // The body is then cut to the bytes actually produced.
    std::string body(deflateBound(&z, static_cast<uLong>(data.size())) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(body.data());
    z.avail_out = static_cast<uInt>(body.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    body.resize(z.total_out);
    deflateEnd(&z);
    out += body;
    // The trailer is eight bytes: the CRC-32 of the uncompressed data, then its length. The
    // wrong-checksum case further down finds its byte by counting back from the end.
    put32(out, static_cast<std::uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(data.data()),
                                                static_cast<uInt>(data.size()))));
    put32(out, static_cast<std::uint32_t>(data.size()));
    return out;
}

// Builds text that compresses well. Each step adds two lines of text, so manPage(2) is 11 + 2 * 23
// = 57 bytes.
std::string manPage(std::size_t lines) {
    std::string s = ".TH TEST 1\n";
    for (std::size_t i = 0; i < lines; ++i) s += ".PP\nline " + std::to_string(i) + " of the page\n";
    return s;
}

// What one callback was given, copied out so that it can be checked after the handler is gone.
struct Listed {
    std::string path;
    std::int64_t size = 0;
    double date = 0;
    std::uint16_t attr = 0;
};

// Starts out as a failed listing of nothing. Entries delivered before an error stay in the list,
// so a test can check both the failure and what came before it.
struct Listing {
    bool ok = false;
    int type = atNone;
    std::vector<Listed> entries;
};

// Lists one file and records what the callback sees. With askSize the size comes from
// currentEntrySize() during the callback, otherwise from the entry record, where a lazy listing
// may leave -1.
Listing listWith(const std::string& folder, const std::string& file, bool lazy, bool askSize) {
    Listing out;
    // The callback needs the handler but is itself an argument of the handler's constructor. It
    // captures this pointer by reference, and the pointer is set before listEntries runs.
    TArchiveHdl* hdl = nullptr;
    TArchiveHdl h(
        folder,
        [&](const TArchiveEntryRec& e) {
            Listed l;
            l.path = std::string(getShortString(e.entryPath, archiveEntryPathCapacity));
            const std::int64_t size = e.entrySize;
            l.size = askSize ? hdl->currentEntrySize() : size;
            l.date = e.entryDate;
            l.attr = e.entryAttr;
            out.entries.push_back(l);
            return true;
        },
        file);
    hdl = &h;
    // A recognisable date for the file itself: it must show up in an entry only when the gzip
    // header has no time.
    h.archiveDate = 45000.0;
    h.setLazySizes(lazy);
    // Read before the listing, so the tests also check that the type is known without one.
    out.type = h.archiveType();
    std::atomic<bool> stop{false};
    out.ok = h.listEntries(stop);
    return out;
}

// Taking unsigned seconds keeps 0xF0000000 positive in a 64-bit time_t; as a signed 32-bit number
// it would be a date before 1970.
double dayOf(std::uint32_t secs) {
    timespec t{};
    t.tv_sec = static_cast<time_t>(secs);
    return timeToDayCount(t);
}

TEST(PlainGzip, OneEntryNamedAfterTheFileWithTheHeaderTime) {
    const std::string page = manPage(3000);
    // entry is the expected name: the file name without its gzip ending, in either case of
    // letters.
    struct Case {
        const char* name;
        Member member;
        const char* entry;
        double date;
    } cases[] = {
        {"ls.1.gz", {}, "ls.1", dayOf(1600000000)},
        // The stored name is not what the entry is called: gunzip does not use it either.
        {"cp.1.gz", withFields(), "cp.1", dayOf(1600000000)},
        {"NOTES.GZIP", {}, "NOTES", dayOf(1600000000)},
        {".hidden.gz", {}, ".hidden", dayOf(1600000000)},
        // No time in the header: the file's own.
        {"piped.gz", timed(0), "piped", 45000.0},
        {"late.gz", timed(0xF0000000u), "late", dayOf(0xF0000000u)},
    };
    for (const auto& c : cases) {
        TempDir tmp;
        tmp.writeFile(c.name, gzipMember(page, c.member));
        // An eager listing has to count the data and give the exact size; a lazy one reports -1
        // for a size not yet known.
        for (bool lazy : {false, true}) {
            Listing got = listWith(tmp.path(), tmp.at(c.name), lazy, false);
            EXPECT_TRUE(got.ok) << c.name;
            EXPECT_EQ(got.type, atGzip) << c.name;
            ASSERT_EQ(got.entries.size(), 1u) << c.name;
            EXPECT_EQ(got.entries[0].path, c.entry);
            EXPECT_EQ(got.entries[0].size, lazy ? -1 : static_cast<std::int64_t>(page.size())) << c.name;
            EXPECT_DOUBLE_EQ(got.entries[0].date, c.date) << c.name;
            // The hidden attribute follows from a leading dot in the entry name; the gzip header
            // has no field for it.
            std::uint16_t attr = faArchive | (c.entry[0] == '.' ? faHidden : 0);
            EXPECT_EQ(got.entries[0].attr, attr) << c.name;
        }
        // Asking from inside the callback must give the exact size even when the listing is lazy.
        Listing asked = listWith(tmp.path(), tmp.at(c.name), true, true);
        ASSERT_EQ(asked.entries.size(), 1u);
        EXPECT_EQ(asked.entries[0].size, static_cast<std::int64_t>(page.size())) << c.name;

        // Extraction starts from a new handler without any listing before it, and finds the entry
        // by the name the listing would show.
        TArchiveHdl h(tmp.path(), nullptr, tmp.at(c.name));
        ASSERT_TRUE(h.extractOne(c.entry, tmp.at("out"))) << h.lastError();
        EXPECT_EQ(tmp.readFile(std::string("out/") + c.entry), page);
    }
}

// The size must be the sum over all members. The last trailer knows only its own 17 bytes, while
// the short case holds 57 + 17 = 74, so reading the end of the file is not enough.
TEST(PlainGzip, JoinedMembersCountAsOneFile) {
    // A short first member ends inside the probe; a long one does not.
    for (std::size_t firstLines : {std::size_t{2}, std::size_t{4000}}) {
        TempDir tmp;
        const std::string a = manPage(firstLines), b = "tail of the page\n";
        tmp.writeFile("joined.gz", gzipMember(a) + gzipMember(b, timed(0)));
        for (bool lazy : {false, true}) {
            Listing got = listWith(tmp.path(), tmp.at("joined.gz"), lazy, true);
            EXPECT_TRUE(got.ok);
            EXPECT_EQ(got.type, atGzip);
            ASSERT_EQ(got.entries.size(), 1u);
            EXPECT_EQ(got.entries[0].path, "joined");
            EXPECT_EQ(got.entries[0].size, static_cast<std::int64_t>(a.size() + b.size())) << firstLines;
        }
    }
}

TEST(PlainGzip, ATarInsideIsListedAsATar) {
    TempDir tmp;
    test::writeArchive(tmp.at("bundle.tar.gz"), FixtureFormat::TarGz,
                       {test::fileEntry("src/a.h", "#pragma once\n"), test::fileEntry("src/b.c", "int b;\n")});
    // The same stream under a name that says nothing of the tar.
    tmp.writeFile("bundle.gz", tmp.readFile("bundle.tar.gz"));
    // Both names must give the same result, so the type has to come from the unpacked content and
    // not from the ending.
    for (const char* name : {"bundle.tar.gz", "bundle.gz"}) {
        Listing got = listWith(tmp.path(), tmp.at(name), true, false);
        EXPECT_TRUE(got.ok) << name;
        EXPECT_EQ(got.type, atTar) << name;
        ASSERT_EQ(got.entries.size(), 2u) << name;
        EXPECT_EQ(got.entries[0].path, "src/a.h");
        EXPECT_EQ(got.entries[0].size, 13);
    }
}

TEST(PlainGzip, DamagedHeadersAreNoArchive) {
    const std::string page = manPage(200);
    // Without optional fields the header is exactly ten bytes. Cutting at 10 therefore leaves no
    // compressed data and cutting at 24 leaves 14 bytes of it. A body of 0xFF bytes begins with a
    // block type that deflate does not define.
    const std::string good = gzipMember(page);
    struct Case {
        const char* name;
        std::string content;
    } cases[] = {
        {"reserved.gz", gzipMember(page, broken(8, 0x20))},
        {"method.gz", gzipMember(page, broken(7, 0))},
        {"magic.gz", "\x1f\x8c" + good.substr(2)},
        {"header-only.gz", good.substr(0, 10)},
        {"cut-early.gz", good.substr(0, 24)},
        {"garbage-data.gz", good.substr(0, 10) + std::string(400, '\xff')},
    };
    for (const auto& c : cases) {
        TempDir tmp;
        tmp.writeFile(c.name, c.content);
        TArchiveHdl h(tmp.path(), nullptr, tmp.at(c.name));
        EXPECT_FALSE(h.openArchive()) << c.name;
        EXPECT_EQ(h.archiveType(), atNone) << c.name;
    }
}

// Opening and naming the entry read only the start of the file, so the cut shows up no earlier
// than the counting of the data.
TEST(PlainGzip, DataCutAfterTheProbeFailsOnlyWhenRead) {
    std::string page;
    std::uint32_t x = 7;
    while (page.size() < 300000) {
        // The unsigned product wraps at 32 bits by design. The letter is taken from the upper half
        // because the low bits of such a generator repeat after a few steps.
        x = x * 1103515245u + 12345u;
        page += static_cast<char>('a' + (x >> 16) % 26);
    }
    std::string whole = gzipMember(page);
    TempDir tmp;
    tmp.writeFile("cut.txt.gz", whole.substr(0, whole.size() / 2));
    Listing byName = listWith(tmp.path(), tmp.at("cut.txt.gz"), true, false);
    EXPECT_TRUE(byName.ok);
    ASSERT_EQ(byName.entries.size(), 1u);
    EXPECT_EQ(byName.entries[0].size, -1);
    Listing sized = listWith(tmp.path(), tmp.at("cut.txt.gz"), true, true);
    EXPECT_FALSE(sized.ok);
    // The entry had already reached the callback when the count failed, so it is still recorded,
    // with -1 for its size.
    ASSERT_EQ(sized.entries.size(), 1u);
    EXPECT_EQ(sized.entries[0].size, -1);
    EXPECT_FALSE(listWith(tmp.path(), tmp.at("cut.txt.gz"), false, false).ok);
}

// Puts the bytes into a real file, since the probe takes a descriptor and a length, and returns
// just its verdict on whether the content is plain.
bool probePlain(const std::string& content) {
    TempDir tmp;
    tmp.writeFile("f.gz", content);
    FileHandle f = FileHandle::open(tmp.at("f.gz"), O_RDONLY);
    EXPECT_TRUE(f.valid());
    return archive_detail::probeGzip(f.get(), static_cast<std::int64_t>(content.size())).plain;
}

// A plain verdict needs two things: unpacked data that start like no known archive or compressed
// format, and, if the member ends inside the probe, a correct trailer with nothing after it.
TEST(GzipProbe, LeavesAnythingThatMayBeMoreToLibarchive) {
    const std::string page = manPage(400);
    std::string tarBlock(512, '\0');
    {
        TempDir tmp;
        test::writeArchive(tmp.at("t.tar"), FixtureFormat::Tar, {test::fileEntry("a", "x")});
        // The first 512 bytes of a tar are the header of its first entry, so this block carries a
        // genuine checksum.
        tarBlock = tmp.readFile("t.tar").substr(0, 512);
    }
    struct Case {
        const char* name;
        std::string data;
        bool plain;
    } cases[] = {
        {"text", page, true},
        {"short text", "hello\n", true},
        {"tar header", tarBlock + page, false},
        {"zero block", std::string(1024, '\0'), false},
        {"zip", "PK\x03\x04" + page, false},
        {"7z", "7z\xBC\xAF\x27\x1C" + page, false},
        {"rar", "Rar!\x1a\x07\x00" + page, false},
        {"cab", "MSCF" + page, false},
        {"program", "MZ" + page, false},
        {"lha", "xx-lh5-" + page, false},
        {"gzip in gzip", gzipMember(page), false},
        {"bzip2", "BZh9" + page, false},
        {"xz", std::string("\xFD" "7zXZ\0", 6) + page, false},
        {"zstd", "\x28\xB5\x2F\xFD" + page, false},
        {"lzma", std::string("\x5D\x00\x00\x80\x00", 5) + page, false},
    };
    for (const auto& c : cases) EXPECT_EQ(probePlain(gzipMember(c.data)), c.plain) << c.name;

    // A member that ends inside the probe: what follows it is the reader's to judge.
    EXPECT_FALSE(probePlain(gzipMember("hello\n") + "trailing garbage"));
    EXPECT_FALSE(probePlain(gzipMember("hello\n") + gzipMember("again\n")));
    std::string badCrc = gzipMember("hello\n");
    // The last eight bytes are checksum and length, so this flips one bit in the lowest checksum
    // byte and leaves the length right.
    badCrc[badCrc.size() - 8] ^= 1;
    EXPECT_FALSE(probePlain(badCrc)) << "a wrong checksum is the reader's to judge";
}

// Tar writers differ in whether they add up the header bytes as unsigned or signed. The byte 0xE9
// counts as 233 or as -23, so the two sums here are 1303 and 1047, and both must be accepted.
TEST(GzipProbe, TarChecksumSignedOrUnsigned) {
    std::array<unsigned char, 512> block{};
    std::string name = "file\xe9.txt";
    std::copy(name.begin(), name.end(), block.begin());
    unsigned long usum = 0;
    long ssum = 0;
    for (std::size_t i = 0; i < 512; ++i) {
        // The checksum field, bytes 148 to 155, counts as eight spaces, because its own value
        // cannot be part of the sum.
        unsigned char c = (i >= 148 && i < 156) ? ' ' : block[i];
        usum += c;
        ssum += static_cast<signed char>(c);
    }
    auto withSum = [&](long v) {
        auto b = block;
        char buf[16];
        // The usual layout is six octal digits, a zero byte and a space: 1303 is written as
        // 002427.
        std::snprintf(buf, sizeof buf, "%06lo", static_cast<unsigned long>(v));
        for (int i = 0; i < 6; ++i) b[148 + static_cast<std::size_t>(i)] = static_cast<unsigned char>(buf[i]);
        b[154] = 0;
        b[155] = ' ';
        return archive_detail::mayBeTarHeader(b);
    };
    EXPECT_TRUE(withSum(static_cast<long>(usum)));
    EXPECT_TRUE(withSum(ssum));
    EXPECT_FALSE(withSum(static_cast<long>(usum) + 1));
}

// Letters from a small generator: data that deflate cannot shrink much, so
// the compressed file spans many reads.
std::string scrambled(std::size_t n) {
    std::string s;
    std::uint32_t x = 7;
    while (s.size() < n) {
        // From the seed 7 the first step gives 3429651764; its upper half is 52332, which leaves
        // 20 when divided by 26, so the text begins with 'u'. The fixed seed repeats the same text
        // on every run.
        x = x * 1103515245u + 12345u;
        s += static_cast<char>('a' + (x >> 16) % 26);
    }
    return s;
}

// Fails the n-th positioned read (counted from 1) with EIO; 0 fails none and
// only counts.
class FailingRead {
  public:
    // The hook keeps a pointer to this object, so it must not stay installed after the object is
    // gone. Two objects must not overlap either: the destructor of one would remove the hook of
    // the other.
    explicit FailingRead(int n) {
        sys::setFaultHook([this, n](const char* call, std::size_t) {
            if (std::string_view(call) != "pread") return 0;
            // Counting comes before comparing, so 0 never matches. Later reads succeed again,
            // which means a reader that ignores the error would carry on with a gap in its data.
            return ++reads == n ? EIO : 0;
        });
    }
    ~FailingRead() { sys::setFaultHook(nullptr); }
    std::atomic<int> reads{0};
};

TEST(ArchiveReadError, IsReportedAndNeverTakenForTheEndOfTheData) {
    // The reads of the gzip reader and of libarchive's stream go through the
    // platform's seam: a failing read ends the listing or the count with an
    // error, never as if the data had ended there.
    const std::string page = scrambled(300000);
    TempDir tmp;
    tmp.writeFile("page.txt.gz", gzipMember(page));
    struct Case {
        const char* name;
        FixtureFormat format;
    } archives[] = {{"a.tar", FixtureFormat::Tar}, {"a.tar.gz", FixtureFormat::TarGz}, {"a.zip", FixtureFormat::Zip}};
    for (const auto& c : archives)
        test::writeArchive(tmp.at(c.name), c.format,
                           {test::fileEntry("one.txt", scrambled(200000)), test::fileEntry("two.txt", "two"),
                            test::fileEntry("three.txt", scrambled(90000))});
    std::vector<std::string> files = {"page.txt.gz"};
    for (const auto& c : archives) files.push_back(c.name);

    for (const auto& name : files) {
        SCOPED_TRACE(name);
        int clean = 0;
        std::size_t entries = 0;
        {
            // The undisturbed run counts the reads of a full listing; the failing positions below
            // are derived from that count.
            FailingRead count(0);
            const Listing l = listWith(tmp.path(), tmp.at(name), false, true);
            ASSERT_TRUE(l.ok);
            entries = l.entries.size();
            clean = count.reads;
        }
        // The last read finds the end of the file; libarchive's gzip filter
        // takes a failure there as "no further member", after the data.
        ASSERT_GE(clean, 4) << "the file is read in several pieces";
        // Early, middle and last but one: 10 reads give 2, 6 and 9. With the minimum of 4 they are
        // 2, 3 and 3, still before the final read.
        for (int failing : {2, clean / 2 + 1, clean - 1}) {
            SCOPED_TRACE(failing);
            FailingRead fail(failing);
            const Listing l = listWith(tmp.path(), tmp.at(name), false, true);
            // Shows that the failing read was really reached; without it, a listing that failed
            // for another reason would pass.
            EXPECT_GE(fail.reads.load(), failing);
            EXPECT_FALSE(l.ok) << l.entries.size() << " of " << entries << " entries listed, reads " << fail.reads << " of " << clean;
        }
    }

    // The gzip data themselves: a read error is -1, not a short end.
    FileHandle f = FileHandle::open(tmp.at("page.txt.gz"), O_RDONLY);
    ASSERT_TRUE(f.valid());
    // Building the member again gives the same bytes, so this is the length of the file on disk.
    const auto size = static_cast<std::int64_t>(gzipMember(page).size());
    EXPECT_EQ(archive_detail::countGzipData(f.get(), size, nullptr), static_cast<std::int64_t>(page.size()));
    for (int failing : {1, 3}) {
        SCOPED_TRACE(failing);
        {
            FailingRead fail(failing);
            EXPECT_EQ(archive_detail::countGzipData(f.get(), size, nullptr), -1);
        }
        // Counting starts again at zero for the reader; the block above has already removed the
        // earlier hook.
        FailingRead fail(failing);
        archive_detail::GzipReader reader;
        // Opening must succeed even when the very first read is set to fail, so the error has to
        // come out of read().
        ASSERT_TRUE(reader.open(f.get(), size));
        std::vector<char> out(64 * 1024);
        std::int64_t total = 0, got = 0;
        while ((got = reader.read(out.data(), out.size())) > 0) total += got;
        EXPECT_EQ(got, -1) << "after " << total << " bytes";
        EXPECT_LT(total, static_cast<std::int64_t>(page.size()));
    }
}

}  // namespace
}  // namespace pgr
