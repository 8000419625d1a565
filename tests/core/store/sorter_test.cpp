/*
 * Checks the record sorter from its command text up to whole sorted files and sorts that share a
 * folder. Commands are compared literally and parsed back, and malformed ones must be refused.
 * Sorted files are compared byte for byte with a std::stable_sort over refCompare, whose key table
 * is kept apart from the command text. Test records carry their input position, so a changed order
 * of equal keys shows up as a difference. Errors, stops and pauses come in through a fault hook
 * that all threads of the process share, so each test must clear it when done.
 */
#include "core/store/sorter.h"

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/platform/file.h"
#include "core/base/found_file_rec.h"
#include "core/store/record_sort.h"
#include "core/store/vlm.h"
#include "fake_host.h"
#include "temp_dir.h"

namespace pgr {
namespace {

using test::TempDir;

// ---------------------------------------------------------------- commands

TEST(SortCommand, KindsBuildTheirKeyLinesExactly) {
    // The text is compared literally, including the uneven spaces and the missing line end after
    // the last two kinds. Offsets 21 and 222 point at the first character of the name and of the
    // folder, just past their length bytes. With 955-byte records the offsets stay the same and
    // only the record size changes.
    struct Case {
        TSortKind kind;
        std::uint16_t recSize;
        const char* command;
    } cases[] = {
        {skSizeAsc, 804, "FILETYPE(FIXED,804)\r\nKEY(Longint64, ASC, 0, 8)\r\n"},
        {skSizeDesc, 804, "FILETYPE(FIXED,804)\r\nKEY(Longint64, DESC, 0, 8)\r\n"},
        {skNameAsc, 804,
         "FILETYPE(FIXED,804)\r\nKEY(StringN, ASC,  0, 21, 200)\r\nKEY(StringN, ASC, 0, 222, 255)\r\n"
         "KEY(Longint64, DESC, 0, 8)\r\n"},
        {skNameDesc, 955,
         "FILETYPE(FIXED,955)\r\nKEY(StringN, DESC, 0, 21, 200)\r\nKEY(StringN, ASC, 0, 222, 255)\r\n"
         "KEY(Longint64, DESC, 0, 8)\r\n"},
        {skPathAsc, 804, "FILETYPE(FIXED,804)\r\nKEY(StringN, ASC, 0, 222, 255)\r\n"},
        {skPathDesc, 804, "FILETYPE(FIXED,804)\r\nKEY(StringN, DESC, 0, 222, 255)\r\n"},
        {skDateAsc, 804, "FILETYPE(FIXED,804)\r\nKEY(Double, ASC,    0, 0)\r\n"},
        {skDateDesc, 804, "FILETYPE(FIXED,804)\r\nKEY(Double, DESC,   0, 0)\r\n"},
        {skAttrAsc, 804, "FILETYPE(FIXED,804)\r\nKEY(LongInt, ASC,    0, 16)\r\n"},
        {skAttrDesc, 804, "FILETYPE(FIXED,804)\r\nKEY(LongInt, DESC,   0, 16)\r\n"},
        {skNameSize, 804,
         "FILETYPE(FIXED,804)\r\nKEY(StringN, ASC, 0, 21, 200)\r\nKEY(LongInt64, DESC, 0, 8)"},
        {skSizeName, 804,
         "FILETYPE(FIXED,804)\r\nKEY(LongInt64, DESC, 0, 8)\r\nKEY(StringN, ASC, 0, 21, 200)"},
    };
    for (const Case& c : cases) {
        TSortJobParams p;
        std::string cmd;
        ASSERT_TRUE(buildSortCommand("/t/in.tmp", "/t/out.tmp", c.kind, c.recSize, "/data/", p, cmd))
            << c.kind;
        EXPECT_EQ(cmd, c.command) << c.kind;
        // The built text goes through the parser as well, so builder and parser cannot drift apart
        // unnoticed.
        SortSpec layout;
        std::string error;
        EXPECT_TRUE(parseSortCommand(cmd, layout, error)) << c.kind << ": " << error;
        EXPECT_EQ(layout.recSize, c.recSize);
    }
}

TEST(SortCommand, ParameterBlock) {
    TSortJobParams p;
    // Filled with a pattern first, so a field that the builder does not write would keep 0x55
    // bytes and fail the zero checks below.
    std::memset(&p, 0x55, sizeof p);
    std::string cmd;
    ASSERT_TRUE(buildSortCommand("/t/in.tmp", "/t/out.tmp", skSizeAsc, 804, "/data/", p, cmd));
    EXPECT_EQ(p.blockSize, 1069);
    EXPECT_EQ(p.reserved264, -1);
    EXPECT_STREQ(p.inputFile, "/t/in.tmp");
    EXPECT_STREQ(p.outputFile, "/t/out.tmp");
    EXPECT_STREQ(p.logFile, "/data/sortsol.log");
    EXPECT_EQ(p.reserved4[0], 0);
    EXPECT_EQ(p.reserved528, 0);
    EXPECT_EQ(p.reserved792, 0);
    EXPECT_EQ(p.reserved1064, 0);
    EXPECT_EQ(p.reserved1068, 0);

    // The block still holds the log path of the call above, so an empty string here proves that
    // the field is rewritten and not just left alone.
    ASSERT_TRUE(buildSortCommand("/t/in.tmp", "/t/out.tmp", skSizeAsc, 804, "", p, cmd));
    EXPECT_STREQ(p.logFile, "") << "no data folder: no log, rather than one in the working directory";
}

TEST(SortCommand, RefusedJobs) {
    TSortJobParams p;
    std::string cmd;
    // 260 characters in all. A 260-byte field has room for 259 and the closing zero, which is why
    // the same name cut to 259 is accepted below.
    const std::string longName = "/" + std::string(259, 'x');
    // Valid kinds run from 0 to kSortKindCount - 1, so the first value past the end and -1 are
    // both tried.
    EXPECT_FALSE(buildSortCommand("/in", "/out", static_cast<TSortKind>(kSortKindCount), 804, "", p, cmd));
    EXPECT_FALSE(buildSortCommand("/in", "/out", static_cast<TSortKind>(-1), 804, "", p, cmd));
    EXPECT_FALSE(buildSortCommand(longName, "/out", skSizeAsc, 804, "", p, cmd))
        << "a cut name is another file";
    EXPECT_FALSE(buildSortCommand("/in", longName, skSizeAsc, 804, "", p, cmd));
    EXPECT_TRUE(buildSortCommand(longName.substr(0, 259), "/out", skSizeAsc, 804, "", p, cmd));
}

TEST(SortCommand, ParserTakesSpacingAndCaseVariants) {
    // Expected keys are given as type, descending, offset and length. A number has no length in
    // the text, so it comes from the type: 8 for Int64 and Double, 4 for Int32. In the last case
    // the string (10 + 20) and the double (22 + 8) both end exactly at byte 30, and overlap, which
    // is allowed.
    struct Case {
        const char* command;
        std::vector<SortKey> keys;
    } cases[] = {
        {"FILETYPE(FIXED,30)KEY(LongInt64,DESC,0,8)", {{SortKeyType::Int64, true, 8, 8, {}}}},
        {"filetype ( fixed , 30 )\nkey( longint64 , asc , 0 , 0 )\n", {{SortKeyType::Int64, false, 0, 8, {}}}},
        {"FILETYPE(FIXED,30)\r\n\tKEY(StringN, ASC,  0, 10, 20)\r\nKEY(LongInt, DESC,   0, 2)\r\n"
         "KEY(Double, ASC,    0, 22)",
         {{SortKeyType::String, false, 10, 20, {}},
          {SortKeyType::Int32, true, 2, 4, {}},
          {SortKeyType::Double, false, 22, 8, {}}}},
    };
    for (const Case& c : cases) {
        SortSpec layout;
        std::string error;
        ASSERT_TRUE(parseSortCommand(c.command, layout, error)) << c.command << ": " << error;
        EXPECT_EQ(layout.recSize, 30u);
        // Must stop the test on a mismatch, since the loop below indexes both lists by the same
        // number.
        ASSERT_EQ(layout.keys.size(), c.keys.size()) << c.command;
        for (std::size_t i = 0; i < c.keys.size(); ++i) {
            EXPECT_EQ(layout.keys[i].type, c.keys[i].type) << c.command << " key " << i;
            EXPECT_EQ(layout.keys[i].descending, c.keys[i].descending) << c.command << " key " << i;
            EXPECT_EQ(layout.keys[i].offset, c.keys[i].offset) << c.command << " key " << i;
            EXPECT_EQ(layout.keys[i].length, c.keys[i].length) << c.command << " key " << i;
        }
    }
}

TEST(SortCommand, MalformedCommandsAreRefused) {
    // The two "beyond the record" cases miss by a single byte: 797 + 8 and 700 + 105 both give 805
    // in a record of 804.
    struct Case {
        const char* name;
        const char* command;
    } cases[] = {
        {"empty", ""},
        {"no keys", "FILETYPE(FIXED,804)\r\n"},
        {"no file type", "KEY(Longint64, ASC, 0, 8)"},
        {"variable records", "FILETYPE(VARIABLE,804)\r\nKEY(Longint64, ASC, 0, 8)"},
        {"record size 0", "FILETYPE(FIXED,0)\r\nKEY(Longint64, ASC, 0, 0)"},
        {"record size too large", "FILETYPE(FIXED,70000)\r\nKEY(Longint64, ASC, 0, 0)"},
        {"unknown type", "FILETYPE(FIXED,804)\r\nKEY(Int128, ASC, 0, 8)"},
        {"unknown order", "FILETYPE(FIXED,804)\r\nKEY(Longint64, UP, 0, 8)"},
        {"string without length", "FILETYPE(FIXED,804)\r\nKEY(StringN, ASC, 0, 21)"},
        {"string of length 0", "FILETYPE(FIXED,804)\r\nKEY(StringN, ASC, 0, 21, 0)"},
        {"number with a length", "FILETYPE(FIXED,804)\r\nKEY(Longint64, ASC, 0, 8, 8)"},
        {"key beyond the record", "FILETYPE(FIXED,804)\r\nKEY(Longint64, ASC, 0, 797)"},
        {"string beyond the record", "FILETYPE(FIXED,804)\r\nKEY(StringN, ASC, 0, 700, 105)"},
        {"missing parenthesis", "FILETYPE(FIXED,804)\r\nKEY(Longint64, ASC, 0, 8"},
        {"negative offset", "FILETYPE(FIXED,804)\r\nKEY(Longint64, ASC, 0, -8)"},
        {"non-zero field", "FILETYPE(FIXED,804)\r\nKEY(Longint64, ASC, 1, 8)"},
        {"trailing garbage", "FILETYPE(FIXED,804)\r\nKEY(Longint64, ASC, 0, 8)\r\nSORT"},
        {"huge number", "FILETYPE(FIXED,804)\r\nKEY(Longint64, ASC, 0, 99999999999)"},
    };
    for (const Case& c : cases) {
        SortSpec layout;
        std::string error;
        EXPECT_FALSE(parseSortCommand(c.command, layout, error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;

        // A valid block is built first, so that the bad command is the one thing the create call
        // can object to.
        TSortJobParams p;
        std::string ignored;
        ASSERT_TRUE(buildSortCommand("/in", "/out", skSizeAsc, 804, "", p, ignored));
        // The handle starts as a non-null dummy, so finding null afterwards proves that the failed
        // call cleared it.
        SSIHandle h = reinterpret_cast<SSIHandle>(&p);
        EXPECT_NE(SSICreateFromCommandString(&h, c.command, &p), 0) << c.name;
        EXPECT_EQ(h, nullptr) << c.name;
    }
}

TEST(SortCommand, ErrorMessagesFitTheirBuffer) {
    char buf[513];
    // The length goes in as the room for text without the closing zero, hence 512 for 513 bytes,
    // and comes back as the length written.
    std::int32_t len = 512;
    ASSERT_EQ(SSIGetErrorMessage(kSortBadInputSize, buf, &len), 0);
    EXPECT_GT(len, 0);
    EXPECT_EQ(std::strlen(buf), static_cast<std::size_t>(len));
    char small[6];
    // With room for five characters the message is cut to five and still ends in a zero, which
    // takes the sixth byte.
    len = 5;
    ASSERT_EQ(SSIGetErrorMessage(kSortWriteError, small, &len), 0);
    EXPECT_EQ(len, 5);
    EXPECT_EQ(std::strlen(small), 5u);
    EXPECT_NE(SSISort(nullptr), 0);
    EXPECT_NE(SSIFree(nullptr), 0);
}

// ---------------------------------------------------------------- sorting

// The keys of each kind, read straight off the record's fields.
enum Field { fSize, fName, fFolder, fDate, fAttr };
// One key of the reference order. It names a field rather than an offset, so a wrong offset in a
// command cannot be repeated here.
struct RefKey {
    Field field;
    bool desc;
};
// Indexed by the numeric value of the kind, so the rows must stay in the order of TSortKind. Where
// a kind has several keys, each has its own direction: row 3 reverses the name, but still takes
// folders ascending and sizes descending.
const std::vector<RefKey> kRefKeys[kSortKindCount] = {
    {{fSize, false}},
    {{fSize, true}},
    {{fName, false}, {fFolder, false}, {fSize, true}},
    {{fName, true}, {fFolder, false}, {fSize, true}},
    {{fFolder, false}},
    {{fFolder, true}},
    {{fDate, false}},
    {{fDate, true}},
    {{fAttr, false}},
    {{fAttr, true}},
    {{fName, false}, {fSize, true}},
    {{fSize, true}, {fName, false}},
};

template <typename T>
int cmp3(T a, T b) {
    // Compares instead of subtracting, because the test sizes include both 64-bit extremes and a
    // difference would overflow. 0.0 and -0.0 come out equal.
    return a < b ? -1 : (b < a ? 1 : 0);
}

// The first key that differs decides. Zero means a tie on all keys, and the stable sort then keeps
// the input order.
int refCompare(const TFoundFileRec& a, const TFoundFileRec& b, const std::vector<RefKey>& keys) {
    for (const RefKey& k : keys) {
        int c = 0;
        switch (k.field) {
            case fSize:
                c = cmp3(a.size, b.size);
                break;
            case fName:
                // All 200 bytes take part, whatever the length byte says. They compare as unsigned
                // bytes, so "A.txt" comes before "a.txt", and names starting with 0xC3 come after
                // "z".
                c = std::memcmp(a.name + 1, b.name + 1, 200);
                break;
            case fFolder:
                c = std::memcmp(a.folder + 1, b.folder + 1, 255);
                break;
            case fDate:
                c = cmp3(a.modified, b.modified);
                break;
            case fAttr:
                // Compared as signed numbers: 0x80000000 is the smallest value and 0xFFFFFFFF is
                // -1, so both sort before 0.
                c = cmp3(static_cast<std::int32_t>(a.attributes), static_cast<std::int32_t>(b.attributes));
                break;
        }
        if (c != 0) return k.desc ? -c : c;
    }
    return 0;
}

// Writes a length byte and then the characters, cut to the capacity, with no closing zero. The
// rest of the field is left as it was, so the record should start out blank. A capacity above 255
// would not fit the length byte.
void putShort(unsigned char* field, std::size_t capacity, const std::string& s) {
    std::size_t n = std::min(s.size(), capacity);
    field[0] = static_cast<unsigned char>(n);
    std::memcpy(field + 1, s.data(), n);
}

// Values are drawn from small pools so that equal keys are frequent and later keys and ties get
// exercised. The same seed gives the same records on each run.
std::vector<TFoundFileRec> randomRecords(int n, std::uint32_t seed) {
    static const char* names[] = {"a.txt",
                                  "A.txt",
                                  "b.txt",
                                  "readme",
                                  "Readme",
                                  "\xc3\xa9t\xc3\xa9.doc",
                                  "z",
                                  "photo_2024_holiday_0001.jpg",
                                  "photo_2024_holiday_0002.jpg",
                                  "photo_2024_holiday_0001.jpeg",
                                  std::string(200, 'n').c_str(),
                                  ""};
    static const char* folders[] = {"/home/u/", "/home/u/docs/", "/data/", "/data/Photos/", "/"};
    static const double dates[] = {45000.5, 45000.25, -2.5, 0.0, 45000.5, 1e6};
    // Two values have the top bit set, which tells a signed comparison from an unsigned one.
    static const std::uint32_t attrs[] = {0x20, 0x10, 0x21, 0x80000000u, 0, 0xFFFFFFFFu};
    std::mt19937 rng(seed);
    std::vector<TFoundFileRec> v;
    for (int i = 0; i < n; ++i) {
        TFoundFileRec r = blankFoundRec();
        // Records 5, 102, 199 and so on get a name that fills the whole field, with no spare byte
        // at its end.
        const std::string name = i % 97 == 5 ? std::string(200, 'n') : names[rng() % 10];
        putShort(r.name, 200, name);
        putShort(r.folder, 255, folders[rng() % 5]);
        // Zero, negative values and both 64-bit limits are mixed with small sizes. The list is
        // rebuilt for each record because its last value is a new draw.
        const std::int64_t sizes[] = {0,
                                      -1,
                                      1,
                                      4096,
                                      -4096,
                                      std::numeric_limits<std::int64_t>::min(),
                                      std::numeric_limits<std::int64_t>::max(),
                                      static_cast<std::int64_t>(rng() % 50)};
        r.size = sizes[rng() % 8];
        r.modified = dates[rng() % 6];
        r.attributes = attrs[rng() % 6];
        r.archiveIndex = i;  // the input position, to see that ties keep their order
        v.push_back(r);
    }
    return v;
}

// The records' memory serves directly as the file image, which fits the sorter because the record
// size passed to it, 804, is that of the structure.
std::string bytesOf(const std::vector<TFoundFileRec>& v) {
    return std::string(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(TFoundFileRec));
}

// Names that start with a dot are left out, which also drops "." and "..". The result is sorted
// because readdir promises no order. A folder that cannot be opened gives an empty list.
std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(d))
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(Sorter, EveryKindMatchesAStableReferenceSort) {
    // The budgets are written as multiples of the record size: 700 records against room for 120,
    // then 300 against room for 10. A single record and an empty file cover the ends of the range.
    struct Budget {
        const char* name;
        std::int64_t bytes;
        int records;
    } budgets[] = {
        {"in memory", 0, 400},
        {"runs merged in one pass", 804 * 120, 700},
        {"tiny budget, many passes", 804 * 10, 300},
        {"one record", 0, 1},
        {"no records", 804 * 10, 0},
    };
    for (const Budget& b : budgets) {
        TempDir tmp;
        std::vector<TFoundFileRec> recs = randomRecords(b.records, 42 + b.records);
        const std::string input = bytesOf(recs);
        tmp.writeFile("in.tmp", input);
        for (int k = 0; k < kSortKindCount; ++k) {
            const auto kind = static_cast<TSortKind>(k);
            SCOPED_TRACE(std::string(b.name) + ", kind " + std::to_string(kind));
            // Emptied before each kind, so the result of the previous kind cannot pass for this
            // one.
            tmp.writeFile("out.tmp", "");
            SortOptions o;
            o.memoryBudget = b.bytes;
            o.dataPath = tmp.path();
            ASSERT_TRUE(runSort(tmp.at("in.tmp"), tmp.at("out.tmp"), kind, 804, o));
            std::vector<TFoundFileRec> want = recs;
            // A stable sort, because the sorter too must leave records with equal keys in their
            // input order.
            std::stable_sort(want.begin(), want.end(), [&](const TFoundFileRec& x, const TFoundFileRec& y) {
                return refCompare(x, y, kRefKeys[kind]) < 0;
            });
            // Compared inside EXPECT_TRUE, so that a failure does not print both files, which
            // reach 562800 bytes at 700 records.
            EXPECT_TRUE(tmp.readFile("out.tmp") == bytesOf(want));
            EXPECT_TRUE(tmp.readFile("in.tmp") == input) << "the input is only read";
            EXPECT_EQ(filesIn(tmp.path()), (std::vector<std::string>{"in.tmp", "out.tmp", "sortsol.log"}))
                << "run files are removed";
        }
        std::string log = tmp.readFile("sortsol.log");
        // All kinds of one budget log to the same file in this folder, so the line count also
        // shows that a job appends and does not overwrite.
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), kSortKindCount) << "one line per job";
        EXPECT_NE(log.find("records " + std::to_string(b.records) + ","), std::string::npos) << log;
    }
}

TEST(Sorter, SmallBudgetWritesAndMergesSeveralRuns) {
    TempDir tmp;
    std::vector<TFoundFileRec> recs = randomRecords(200, 9);
    tmp.writeFile("in.tmp", bytesOf(recs));
    SortSpec layout;
    std::string error;
    ASSERT_TRUE(parseSortCommand("FILETYPE(FIXED,804)KEY(Longint64, ASC, 0, 8)", layout, error));
    SortStats stats;
    // The input is 160800 bytes and the budget 8040, a twentieth of it, so the data cannot be held
    // at once.
    ASSERT_EQ(sortRecordFile(tmp.at("in.tmp"), tmp.at("out.tmp"), layout, 804 * 10, stats, error), kSortOk)
        << error;
    EXPECT_EQ(stats.records, 200);
    // More than ten runs and more than one pass are demanded, to make sure that the repeated
    // merging really takes place.
    EXPECT_GT(stats.runs, 10);
    EXPECT_GT(stats.mergePasses, 1);
}

TEST(Sorter, OddRecordSizesAndNumericKeys) {
    // 13-byte records: a 32-bit key at 1, a double at 5; short keys sort on their prefix alone.
    TempDir tmp;
    std::mt19937 rng(3);
    const int n = 500;
    std::vector<std::string> recs;
    std::string input;
    for (int i = 0; i < n; ++i) {
        std::string r(13, '\0');
        // Keys from -3 to 3 and doubles from -2.0 to 2.0 in steps of 0.5 give 63 combinations for
        // 500 records, so ties are certain.
        std::int32_t k = static_cast<std::int32_t>(rng() % 7) - 3;
        double d = static_cast<double>(static_cast<int>(rng() % 9) - 4) * 0.5;
        // Negative zero has other bytes than 0.0 but compares equal to it, so these records must
        // keep their input place among the zeros.
        if (i % 50 == 0) d = -0.0;
        // A tag outside both keys. It makes tied records differ, so swapped ties are visible in
        // the output.
        r[0] = static_cast<char>(i % 256);
        // The keys lie at the unaligned offsets 1 and 5, so they are copied bytewise and not
        // accessed through a typed pointer.
        std::memcpy(&r[1], &k, 4);
        std::memcpy(&r[5], &d, 8);
        recs.push_back(r);
        input += r;
    }
    tmp.writeFile("in.tmp", input);
    SortSpec layout;
    std::string error;
    ASSERT_TRUE(
        parseSortCommand("FILETYPE(FIXED,13)KEY(LongInt, DESC, 0, 1)KEY(Double, ASC, 0, 5)", layout, error));
    SortStats stats;
    ASSERT_EQ(sortRecordFile(tmp.at("in.tmp"), tmp.at("out.tmp"), layout, 13 * 40, stats, error), kSortOk)
        << error;
    auto key = [](const std::string& r) {
        std::int32_t k;
        double d;
        std::memcpy(&k, &r[1], 4);
        std::memcpy(&d, &r[5], 8);
        // Negating the first key turns the ascending pair comparison into a descending one. It is
        // widened to 64 bits first, so the negation cannot overflow.
        return std::pair(-static_cast<std::int64_t>(k), d);
    };
    std::stable_sort(recs.begin(), recs.end(),
                     [&](const std::string& a, const std::string& b) { return key(a) < key(b); });
    std::string want;
    for (const auto& r : recs) want += r;
    EXPECT_TRUE(tmp.readFile("out.tmp") == want);
}

// Gives each failure test 100 records, an empty output file and a recording host. The shared check
// then asks that a failed sort leaves the input as it was, the output empty and no run files
// behind.
class SorterFailure : public ::testing::Test {
  protected:
    TempDir tmp;
    test::FakeHost host;
    std::string input;
    void SetUp() override {
        input = bytesOf(randomRecords(100, 5));
        tmp.writeFile("in.tmp", input);
        tmp.writeFile("out.tmp", "");
    }
    // Runs even when an ASSERT ends a test early. The hooks refer to local variables of the test,
    // so one left in place would outlive them.
    void TearDown() override { sys::setFaultHook(nullptr); }
    // The default budget holds 12 of the 100 records, which forces runs on disk. Passing 0 gives
    // the in-memory case.
    bool sort(TSortKind kind, std::int64_t budget = 804 * 12) {
        SortOptions o;
        o.dataPath = tmp.path();
        o.memoryBudget = budget;
        o.host = &host;
        return runSort(tmp.at("in.tmp"), tmp.at("out.tmp"), kind, 804, o);
    }
    // The file list includes the log, so this check suits jobs that were given a data folder and
    // got far enough to log.
    void expectInputKeptAndNothingLeft() {
        EXPECT_TRUE(tmp.readFile("in.tmp") == input);
        EXPECT_EQ(tmp.readFile("out.tmp"), "");
        EXPECT_EQ(filesIn(tmp.path()), (std::vector<std::string>{"in.tmp", "out.tmp", "sortsol.log"}));
    }
    std::string log() { return tmp.readFile("sortsol.log"); }
};

TEST_F(SorterFailure, TruncatedInputIsRefusedAndLeftUnchanged) {
    // Leaves 80395 bytes, five short of 100 whole records. The member is cut as well, since the
    // later check compares the file with it.
    input.resize(input.size() - 5);
    tmp.writeFile("in.tmp", input);
    EXPECT_FALSE(sort(skSizeAsc));
    expectInputKeptAndNothingLeft();
    EXPECT_NE(log().find("not a multiple of the record size"), std::string::npos) << log();
    EXPECT_TRUE(host.calls().empty()) << "only kinds 10 and 11 show the sorter's text";
}

TEST_F(SorterFailure, FullDiskFailsTheSortAndRemovesItsRuns) {
    for (bool inMemory : {false, true}) {
        SCOPED_TRACE(inMemory ? "one run" : "merged runs");
        int writes = 0;
        // Records are written in pieces of at least one record; the log's line is shorter.
        sys::setFaultHook([&](const char* call, std::size_t n) {
            // Returning an error number makes the call fail, and 0 lets it through. The counter
            // moves only for writes of 804 bytes or more, because && stops at the first false
            // test. In memory the first such write fails. With runs, three succeed and the later
            // ones fail, so there are runs to clean up.
            return std::strcmp(call, "write") == 0 && n >= 804 && ++writes > (inMemory ? 0 : 3) ? ENOSPC : 0;
        });
        EXPECT_FALSE(sort(skSizeName, inMemory ? 0 : 804 * 12));
        sys::setFaultHook(nullptr);
        expectInputKeptAndNothingLeft();
        // Exactly one message is expected per round, which is why the host is cleared at the end
        // of the loop.
        ASSERT_EQ(host.texts("message").size(), 1u);
        EXPECT_NE(host.texts("message")[0].find("disk full"), std::string::npos) << host.texts("message")[0];
        host.clear();
    }
    EXPECT_NE(log().find("error 6"), std::string::npos) << log();
}

TEST_F(SorterFailure, ReadErrorFailsTheSort) {
    // All reads fail from the first one on, so no record reaches the sorter.
    sys::setFaultHook([](const char* call, std::size_t) { return std::strcmp(call, "read") == 0 ? EIO : 0; });
    EXPECT_FALSE(sort(skNameSize));
    sys::setFaultHook(nullptr);
    expectInputKeptAndNothingLeft();
    EXPECT_EQ(host.texts("message").size(), 1u);
}

TEST_F(SorterFailure, MissingInputOrSameFileIsRefused) {
    SortOptions o;
    o.dataPath = tmp.path();
    EXPECT_FALSE(runSort(tmp.at("missing.tmp"), tmp.at("out.tmp"), skSizeAsc, 804, o));
    // With the same path on both sides, writing the output would destroy the source, so the job
    // must be refused before the file is touched.
    EXPECT_FALSE(runSort(tmp.at("in.tmp"), tmp.at("in.tmp"), skSizeAsc, 804, o));
    EXPECT_TRUE(tmp.readFile("in.tmp") == input);
}

TEST_F(SorterFailure, WrongRecordSizeIsRefused) {
    SortOptions o;
    // The file holds 80400 bytes, which is 84 records of 955 and 180 bytes over, so the size
    // cannot be right.
    EXPECT_FALSE(runSort(tmp.at("in.tmp"), tmp.at("out.tmp"), skSizeAsc, 955, o));
    EXPECT_TRUE(tmp.readFile("in.tmp") == input);
}

TEST_F(SorterFailure, StopAtAnyStepLeavesNoOutputAndTheInputAsItWas) {
    // The sort is stopped at its n-th read or write: while it reads the input,
    // writes its runs or merges them; the percentage never goes back.
    for (int at : {1, 3, 8, 20}) {
        SCOPED_TRACE(at);
        std::atomic<bool> stop{false};
        std::atomic<int> percent{-1};
        int calls = 0;
        // The hook only counts and raises the flag. It returns 0, so the read or write itself
        // succeeds and the sort has to end because of the flag, not because of an error.
        sys::setFaultHook([&](const char* call, std::size_t) {
            const std::string_view c(call);
            const bool moves = c == "read" || c == "pread" || c == "write" || c == "pwrite";
            if (moves && ++calls == at) stop = true;
            return 0;
        });
        SortOptions o;
        o.dataPath = tmp.path();
        o.memoryBudget = 804 * 12;
        // The sort gets the addresses of both atomics, so they must live until it returns.
        EXPECT_FALSE(runSort(tmp.at("in.tmp"), tmp.at("out.tmp"), skSizeAsc, 804, o, SortControl{&stop, &percent}));
        sys::setFaultHook(nullptr);
        // A stopped sort must not report completion. The value may still be the initial -1 if it
        // stopped early.
        EXPECT_LT(percent.load(), 100);
        expectInputKeptAndNothingLeft();
        EXPECT_NE(log().find("sort cancelled"), std::string::npos);
    }
}

TEST_F(SorterFailure, ProgressReachesAllWhenNotStopped) {
    std::atomic<bool> stop{false};
    std::atomic<int> percent{-1};
    SortOptions o;
    o.memoryBudget = 804 * 12;  // several runs and merge passes
    ASSERT_TRUE(runSort(tmp.at("in.tmp"), tmp.at("out.tmp"), skSizeAsc, 804, o, SortControl{&stop, &percent}));
    // Starts at -1 and must end at exactly 100, not merely near it.
    EXPECT_EQ(percent.load(), 100);
    EXPECT_EQ(tmp.readFile("out.tmp").size(), input.size());
}

// ---------------------------------------------------------------- one temporary folder, two sorts

// Set on the thread whose sort the fault hook holds.
thread_local bool tHeldSort = false;

// Takes the records by value, so the caller's list keeps its input order.
std::vector<TFoundFileRec> sortedByKind(std::vector<TFoundFileRec> recs, TSortKind kind) {
    std::stable_sort(recs.begin(), recs.end(), [&](const TFoundFileRec& x, const TFoundFileRec& y) {
        return refCompare(x, y, kRefKeys[kind]) < 0;
    });
    return recs;
}

// The files of folder that `before` did not list.
std::vector<std::string> newFiles(const std::string& folder, const std::vector<std::string>& before) {
    // Keeps the sorted order of filesIn, so two results can be compared directly.
    std::vector<std::string> out;
    for (const std::string& f : filesIn(folder))
        if (std::find(before.begin(), before.end(), f) == before.end()) out.push_back(f);
    return out;
}

TEST(SortSharing, TwoExternalSortsInOneFolderAtOnceEachKeepAndRemoveOnlyTheirOwnRuns) {
    // A, on a thread of its own, is held after its third write, with run
    // files in the folder; B then sorts in the same folder from start to
    // end. B leaves A's runs alone, A goes on from them, and in the end only
    // the inputs, the outputs and the log are left.
    TempDir tmp;
    const std::vector<TFoundFileRec> recsA = randomRecords(150, 11), recsB = randomRecords(170, 12);
    tmp.writeFile("inA", bytesOf(recsA));
    tmp.writeFile("inB", bytesOf(recsB));
    tmp.writeFile("outA", "");
    tmp.writeFile("outB", "");
    SortOptions o;
    o.dataPath = tmp.path();
    o.memoryBudget = 804 * 10;  // many runs, several merge passes
    // Taken once the inputs and outputs exist, so whatever appears later is a run file or the log.
    const std::vector<std::string> before = filesIn(tmp.path());

    std::mutex m;
    std::condition_variable cv;
    bool held = false, release = false;
    int writesOfA = 0;
    sys::setFaultHook([&](const char* call, std::size_t) {
        // Both sorts pass through this hook. The thread's flag is tested first, so B's writes go
        // straight on and do not touch the counter, which needs no lock because only A's thread
        // changes it.
        if (!tHeldSort || std::strcmp(call, "write") != 0 || ++writesOfA != 3) return 0;
        std::unique_lock lock(m);
        held = true;
        cv.notify_all();
        // The wait gives up the mutex, so the main thread can see that A is held and later set
        // release. The condition is tested again after each wake-up, so a spurious one does not
        // let A go on.
        cv.wait(lock, [&] { return release; });
        return 0;
    });
    bool sortedA = false;
    std::thread a([&] {
        tHeldSort = true;
        sortedA = runSort(tmp.at("inA"), tmp.at("outA"), skNameAsc, 804, o);
    });
    {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return held; });
    }
    const std::vector<std::string> runsOfA = newFiles(tmp.path(), before);
    EXPECT_FALSE(runsOfA.empty()) << "A holds no run file yet";
    // B uses other records and another kind, so neither output could be mistaken for the other.
    const bool sortedB = runSort(tmp.at("inB"), tmp.at("outB"), skSizeDesc, 804, o);
    std::vector<std::string> nowThere = newFiles(tmp.path(), before);
    // B has finished and logged its job in this folder, so the log is taken out before the
    // comparison with A's runs.
    std::erase(nowThere, std::string("sortsol.log"));
    EXPECT_EQ(nowThere, runsOfA) << "B left a file, or removed one of A's";
    {
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    // The join makes A's result readable here without a lock. The hook is removed only afterwards,
    // since A may still be calling it.
    a.join();
    sys::setFaultHook(nullptr);
    ASSERT_TRUE(sortedA);
    ASSERT_TRUE(sortedB);
    EXPECT_TRUE(tmp.readFile("outA") == bytesOf(sortedByKind(recsA, skNameAsc)));
    EXPECT_TRUE(tmp.readFile("outB") == bytesOf(sortedByKind(recsB, skSizeDesc)));
    EXPECT_EQ(newFiles(tmp.path(), before), std::vector<std::string>{"sortsol.log"});
}

TEST(SortSharing, AListSortWhileAnotherProcessSortsInTheSameFolder) {
    // Another process's sort is held in the middle (its runs in the folder)
    // while this one sorts a list that spills into the same folder.
    TempDir tmp;
    const std::vector<TFoundFileRec> other = randomRecords(160, 21);
    tmp.writeFile("in", bytesOf(other));
    tmp.writeFile("out", "");
    // One pipe for each direction: the child reports that it is held, and the parent tells it to
    // go on.
    int toParent[2], toChild[2];
    ASSERT_EQ(::pipe(toParent), 0);
    ASSERT_EQ(::pipe(toChild), 0);
    const std::vector<std::string> before = filesIn(tmp.path());
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child has a copy of the whole test, including the temporary folder object. It leaves
    // through _exit, which skips destructors, so it does not remove the folder under the parent.
    if (pid == 0) {
        // Only the ends it uses, so that it sees the end of the pipe should
        // the test end without letting it go on.
        ::close(toParent[0]);
        ::close(toChild[1]);
        int writes = 0;
        sys::setFaultHook([&](const char* call, std::size_t) {
            if (std::strcmp(call, "write") != 0 || ++writes != 3) return 0;
            char c = 'h';
            // Sends one byte and then blocks until the parent answers. If the parent is gone, the
            // read returns 0 and the child exits with 3.
            if (::write(toParent[1], &c, 1) != 1 || ::read(toChild[0], &c, 1) != 1) ::_exit(3);
            return 0;
        });
        SortOptions o;
        o.memoryBudget = 804 * 10;
        if (!runSort(tmp.at("in"), tmp.at("out"), skSizeAsc, 804, o)) ::_exit(1);
        sys::setFaultHook(nullptr);
        ::_exit(tmp.readFile("out") == bytesOf(sortedByKind(other, skSizeAsc)) ? 0 : 2);
    }
    ::close(toParent[1]);
    ::close(toChild[0]);
    // Closes the parent's ends on each way out of the test. After an early ASSERT this ends the
    // child's blocked read, so it does not wait forever.
    struct Ends {
        int a, b;
        ~Ends() {
            ::close(a);
            ::close(b);
        }
    } ends{toParent[0], toChild[1]};
    char c = 0;
    // Blocks until the child is held. As the parent has closed its own writing end, a child that
    // died early makes this return 0, and the test fails instead of hanging.
    ASSERT_EQ(::read(toParent[0], &c, 1), 1);
    const std::vector<std::string> runsOfOther = newFiles(tmp.path(), before);
    EXPECT_FALSE(runsOfOther.empty()) << "the other process holds no run file yet";

    {
        // The list lives in a block of its own, so it is destroyed, along with its files, before
        // the folder is checked at the end.
        TVLM list(10, 804, tmp.path());
        SortOptions o;
        o.memoryBudget = 804 * 10;
        list.setSortOptions(o);
        const std::vector<TFoundFileRec> mine = randomRecords(120, 22);
        for (const TFoundFileRec& r : mine) ASSERT_TRUE(list.addItem(&r));
        ASSERT_TRUE(list.dllSort(skPathAsc));
        const std::vector<TFoundFileRec> want = sortedByKind(mine, skPathAsc);
        ASSERT_EQ(list.getCount(), static_cast<std::int64_t>(want.size()));
        // In key order, and each record once (the order of equal keys is the list's).
        std::vector<std::int64_t> indexes;
        for (std::int64_t i = 0; i < list.getCount(); ++i) {
            TFoundFileRec got;
            std::memcpy(&got, list.getItem(i), sizeof got);
            ASSERT_EQ(refCompare(got, want[static_cast<std::size_t>(i)], kRefKeys[skPathAsc]), 0) << i;
            const std::int64_t inputPosition = got.archiveIndex;  // packed: read by value
            indexes.push_back(inputPosition);
        }
        // Sorted, the input positions must read 0 to 119. A lost or doubled record would break the
        // sequence.
        std::sort(indexes.begin(), indexes.end());
        for (std::size_t i = 0; i < indexes.size(); ++i) ASSERT_EQ(indexes[i], static_cast<std::int64_t>(i));
        // Looked up while the child is still held, so a missing run can only have been removed by
        // this process.
        const std::vector<std::string> now = filesIn(tmp.path());
        for (const std::string& f : runsOfOther)
            EXPECT_TRUE(std::find(now.begin(), now.end(), f) != now.end())
                << "the list's sort removed the other process's " << f;
    }
    c = 'g';
    // Lets the child finish its sort from the runs it had before, which proves that they are not
    // only present but still usable.
    ASSERT_EQ(::write(toChild[1], &c, 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // The exit code is meaningful only if the child ended by itself and not by a signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the other process's sort failed (1) or is wrong (2)";
    // Not even the log is expected, because neither sort was given a data folder.
    EXPECT_EQ(newFiles(tmp.path(), before), std::vector<std::string>{}) << "a run or spill file was left";
}

TEST(Sorter, RunSortTakesPathsLongerThanTheCommandFields) {
    // The files of a sort may lie in a temporary folder whose path does not
    // fit the 260 bytes of the command interface's fields.
    TempDir tmp;
    // 302 characters below the temporary folder, split into two names because a single one may not
    // exceed 255 bytes on common file systems.
    const std::string deep = std::string(200, 'd') + "/" + std::string(100, 'e') + "/";
    tmp.mkdir(std::string(200, 'd'));
    tmp.mkdir(deep);
    const std::vector<TFoundFileRec> recs = randomRecords(50, 3);
    tmp.writeFile(deep + "in.tmp", bytesOf(recs));
    tmp.writeFile(deep + "out.tmp", "");
    ASSERT_GT(tmp.at(deep + "in.tmp").size(), 260u);
    TSortJobParams p;
    std::string cmd;
    // The command builder refuses the very paths that runSort accepts below, so runSort must not
    // depend on those fixed fields.
    EXPECT_FALSE(buildSortCommand(tmp.at(deep + "in.tmp"), tmp.at(deep + "out.tmp"), skSizeAsc, 804, "", p, cmd));
    SortOptions o;
    o.dataPath = tmp.at(deep);
    ASSERT_TRUE(runSort(tmp.at(deep + "in.tmp"), tmp.at(deep + "out.tmp"), skSizeAsc, 804, o));
    std::vector<TFoundFileRec> want = recs;
    // Size is the single key of this kind, and the stable sort leaves equal sizes in input order,
    // as the sorter must.
    std::stable_sort(want.begin(), want.end(),
                     [](const TFoundFileRec& a, const TFoundFileRec& b) { return a.size < b.size; });
    EXPECT_TRUE(tmp.readFile(deep + "out.tmp") == bytesOf(want));
    EXPECT_NE(tmp.readFile(deep + "sortsol.log").find("records 50"), std::string::npos);
}

}  // namespace
}  // namespace pgr
