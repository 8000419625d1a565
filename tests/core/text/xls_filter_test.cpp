// The XLS filter on a workbook written here: a BIFF8 workbook stream inside a
// compound document (512-byte sectors, no mini stream: the stream is made
// larger than the 4,096-byte cut-off).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/text/doc_filter.h"
#include "program_filters.h"
#include "temp_dir.h"

namespace pgr {
namespace {

using test::programFilters;

// Builds a small workbook in memory byte by byte, wraps it in a container and checks what the
// converter makes of it. Bytes appends little-endian values and returns itself, so that records
// can be written as chains. biffWorkbook strings records together into one stream, and
// compoundFile lays that stream out in sectors behind a header, an allocation table and a
// directory. One test converts the result and reads the text file back; the other feeds in a file
// with nothing usable after its signature.
class Bytes {
  public:
    // Takes the byte of v at the lowest address, which is its low byte on a little-endian host;
    // the wider writers build on this.
    Bytes& u8(unsigned v) { return raw(&v, 1); }
    Bytes& u16(unsigned v) { return u8(v & 0xFF).u8((v >> 8) & 0xFF); }
    Bytes& u32(std::uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
    Bytes& f64(double d) {
        std::uint64_t v;
        std::memcpy(&v, &d, 8);
        return u32(static_cast<std::uint32_t>(v)).u32(static_cast<std::uint32_t>(v >> 32));
    }
    Bytes& str(const std::string& s) {
        data_ += s;
        return *this;
    }
    Bytes& zeros(std::size_t n) {
        data_.append(n, '\0');
        return *this;
    }
    const std::string& data() const { return data_; }
    std::size_t size() const { return data_.size(); }
    // Overwrites four bytes already written, for a value known only later; at + 4 must not pass
    // the end.
    void put32(std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            data_[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
    }

  private:
    Bytes& raw(const void* p, std::size_t n) {
        data_.append(static_cast<const char*>(p), n);
        return *this;
    }
    std::string data_;
};

// The length field has 16 bits and counts the body only, not the four bytes of type and length.
void record(Bytes& b, unsigned type, const Bytes& body) {
    b.u16(type).u16(static_cast<unsigned>(body.size())).str(body.data());
}

Bytes bof(unsigned kind) {
    return Bytes().u16(0x0600).u16(kind).u16(0x0DBB).u16(0x07CC).u32(0).u32(0x06);
}

// Strings are stored 8-bit ("compressed"), so they are ASCII here.
std::string biffWorkbook(const std::string& sheetName, const std::vector<std::string>& labels,
                         int numberRows) {
    Bytes b;
    record(b, 0x0809, bof(0x0005));
    record(b, 0x0042, Bytes().u16(1200));
    // The 4 skips the type and length of the next record, so this is where its first field, the
    // sheet's stream position, will lie.
    const std::size_t sheetPosAt = b.size() + 4;
    record(b, 0x0085, Bytes().u32(0).u16(0).u8(static_cast<unsigned>(sheetName.size())).u8(0).str(sheetName));
    Bytes sst;
    sst.u32(static_cast<std::uint32_t>(labels.size())).u32(static_cast<std::uint32_t>(labels.size()));
    for (const auto& s : labels) sst.u16(static_cast<unsigned>(s.size())).u8(0).str(s);
    record(b, 0x00FC, sst);
    record(b, 0x000A, Bytes());
    // The sheet's BOF record comes next, so the size so far is its offset. With the labels of the
    // test below that is 100.
    b.put32(sheetPosAt, static_cast<std::uint32_t>(b.size()));

    const unsigned rows =
        static_cast<unsigned>(std::max<std::size_t>(labels.size(), static_cast<std::size_t>(numberRows)));
    record(b, 0x0809, bof(0x0010));
    record(b, 0x0200, Bytes().u32(0).u32(rows).u16(0).u16(2).u16(0));
    for (std::size_t i = 0; i < labels.size(); ++i) {
        // The cell holds no text, only an index into the shared string table, here equal to its
        // row.
        record(b, 0x00FD,
               Bytes().u16(static_cast<unsigned>(i)).u16(0).u16(0).u32(static_cast<std::uint32_t>(i)));
    }
    for (int r = 0; r < numberRows; ++r) {
        // Numbers go into column 1, beside the labels in column 0; rows past the last label have a
        // number only.
        record(b, 0x0203, Bytes().u16(static_cast<unsigned>(r)).u16(1).u16(0).f64(r + 0.5));
    }
    record(b, 0x000A, Bytes());
    return b.data();
}

std::string compoundFile(const std::string& stream) {
    constexpr std::uint32_t endOfChain = 0xFFFFFFFE, freeSect = 0xFFFFFFFF, fatSect = 0xFFFFFFFD,
                            noStream = 0xFFFFFFFF;
    const std::size_t sectors = (stream.size() + 511) / 512;
    // One FAT sector holds 512 / 4 = 128 entries, and two of them go to the FAT itself and the
    // directory.
    EXPECT_LE(sectors + 2, 128u);
    Bytes h;
    h.str("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1")
        .zeros(16)
        .u16(0x003E)
        .u16(0x0003)
        .u16(0xFFFE)
        .u16(9)
        .u16(6)
        .zeros(6);
    h.u32(0).u32(1).u32(1).u32(0).u32(0x1000).u32(endOfChain).u32(0).u32(endOfChain).u32(0);
    // The first of the header's 109 FAT locations: the FAT is in sector 0. The others are free,
    // and the header ends at exactly 512 bytes.
    h.u32(0);
    for (int i = 1; i < 109; ++i) h.u32(freeSect);
    Bytes fat;
    fat.u32(fatSect).u32(endOfChain);
    for (std::size_t i = 0; i < sectors; ++i) {
        // Stream sector i is file sector 2 + i, so its entry names 3 + i, and the last one ends
        // the chain.
        fat.u32(i + 1 == sectors ? endOfChain : static_cast<std::uint32_t>(3 + i));
    }
    while (fat.size() < 512) fat.u32(freeSect);
    // Writes one 128-byte directory entry, four of which fill the sector. The name is UTF-16
    // padded to 64 bytes, and its stored length counts the terminator: 22 for "Root Entry".
    auto entry = [&](Bytes& d, const std::string& name, unsigned type, std::uint32_t child,
                     std::uint32_t start, std::uint32_t size) {
        Bytes n;
        for (char c : name) n.u16(static_cast<unsigned char>(c));
        if (!name.empty()) n.u16(0);
        d.str(n.data()).zeros(64 - n.size()).u16(static_cast<unsigned>(n.size())).u8(type).u8(1);
        d.u32(noStream).u32(noStream).u32(child).zeros(16).u32(0).zeros(16).u32(start).u32(size).u32(0);
    };
    Bytes dir;
    entry(dir, "Root Entry", 5, 1, endOfChain, 0);
    entry(dir, "Workbook", 2, noStream, 2, static_cast<std::uint32_t>(stream.size()));
    entry(dir, "", 0, noStream, 0, 0);
    entry(dir, "", 0, noStream, 0, 0);
    std::string file = h.data() + fat.data() + dir.data() + stream;
    // Fills up the last sector: a stream of 5,570 bytes takes 11 sectors and gets 62 zeros.
    file.append(512 + 512 + 512 + sectors * 512 - file.size(), '\0');
    return file;
}

TEST(XlsFilter, WorkbookBecomesText) {
    const std::string book = biffWorkbook("Budget", {"Quarterly zebra report", "second label"}, 300);
    // The 300 number records of 18 bytes each already make 5,400 bytes.
    ASSERT_GT(book.size(), 4096u);
    test::TempDir docs, temp;
    docs.writeFile("Accounts.XLS", compoundFile(book));
    const TDocConverter conv(programFilters());
    ASSERT_TRUE(conv.hasFilter(4));
    std::string textPath;
    ASSERT_EQ(
        conv.convertToText(converterKindOf("Accounts.XLS"), docs.at("Accounts.XLS"), temp.path(), textPath),
        ConvertResult::converted);
    EXPECT_EQ(textPath, temp.at("Accounts.txt"));
    const std::string text = temp.readFile("Accounts.txt");
    EXPECT_EQ(text.substr(0, 7), "Budget\n");
    EXPECT_NE(text.find("Quarterly zebra report\t0.5\n"), std::string::npos) << text.substr(0, 200);
    EXPECT_NE(text.find("second label\t1.5\n"), std::string::npos);
    // The last row has no label, so its line starts with the tab.
    EXPECT_NE(text.find("\t299.5\n"), std::string::npos);
    EXPECT_EQ(text.find("zebra", text.find("zebra") + 1), std::string::npos) << "each cell once";
}

TEST(XlsFilter, BrokenWorkbookFails) {
    test::TempDir docs, temp;
    // The length 8 is the signature alone; the 0x7f bytes after it give no valid header fields.
    docs.writeFile("broken.xls",
                   std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(600, '\x7f'));
    std::string textPath;
    EXPECT_EQ(TDocConverter(programFilters()).convertToText(4, docs.at("broken.xls"), temp.path(), textPath),
              ConvertResult::failed);
    EXPECT_EQ(textPath, "");
}

}  // namespace
}  // namespace pgr
