// pelagrin-cli drives: each output format of a fixture drive list, and the
// program itself on this machine's mount table.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/drives_command.h"
#include "cli_program.h"

namespace pgr::cli {
namespace {

// Fills an entry by hand, so the expected text does not depend on the machine. The type's wording
// comes from driveTypeText, which ties "fixed" and "removable" in the expected output to the
// program's own table of names.
void addDrive(TDriveList& list, const char* name, std::uint8_t type, std::int64_t total, std::int64_t free,
              const char* fs, const char* label, const char* serial, const char* uuid) {
    auto d = std::make_unique<TmyDrive>();
    d->driveName = name;
    d->driveType = type;
    d->driveTypeText = std::string(driveTypeText(type));
    d->totalBytes = total;
    d->freeBytes = free;
    d->fileSystem = fs;
    d->label = label;
    d->serialText = serial;
    d->uuid = uuid;
    list.add(std::move(d));
}

TEST(DrivesOutput, EveryFormat) {
    TDriveList list;
    addDrive(list, "/", kDriveFixed, 512110190592, 128027547648, "ext4", "", "5E1D:0A2C",
             "5e1d0a2c-1111-2222-3333-444455556666");
    // Chosen to need escaping: the comma in the name makes CSV quote the field, and the quotes in
    // the label are doubled in CSV and get a backslash in JSON, while TSV and the path format
    // leave both as they are. The first drive covers the empty label.
    addDrive(list, "/media/u/MY STICK, 2", kDriveRemovable, 31457280000, 1024, "vfat", "MY \"STICK\"", "1A2B:3C4D",
             "1A2B-3C4D");
    struct Case {
        OutputFormat format;
        std::string expected;
    } cases[] = {
        {OutputFormat::Path, "/\n/media/u/MY STICK, 2\n"},
        {OutputFormat::Tsv,
         "Drive\tType\tCapacity\tFree\tFile system\tLabel\tSerial\tUUID\n"
         "/\tfixed\t512110190592\t128027547648\text4\t\t5E1D:0A2C\t5e1d0a2c-1111-2222-3333-444455556666\n"
         "/media/u/MY STICK, 2\tremovable\t31457280000\t1024\tvfat\tMY \"STICK\"\t1A2B:3C4D\t1A2B-3C4D\n"},
        {OutputFormat::Csv,
         "Drive,Type,Capacity,Free,File system,Label,Serial,UUID\r\n"
         "/,fixed,512110190592,128027547648,ext4,,5E1D:0A2C,5e1d0a2c-1111-2222-3333-444455556666\r\n"
         "\"/media/u/MY STICK, 2\",removable,31457280000,1024,vfat,\"MY \"\"STICK\"\"\",1A2B:3C4D,1A2B-3C4D\r\n"},
        {OutputFormat::Json,
         "{\"drive\": \"/\", \"type\": \"fixed\", \"capacity\": 512110190592, \"free\": 128027547648, "
         "\"fileSystem\": \"ext4\", \"label\": \"\", \"serial\": \"5E1D:0A2C\", "
         "\"uuid\": \"5e1d0a2c-1111-2222-3333-444455556666\"}\n"
         "{\"drive\": \"/media/u/MY STICK, 2\", \"type\": \"removable\", \"capacity\": 31457280000, \"free\": "
         "1024, \"fileSystem\": \"vfat\", \"label\": \"MY \\\"STICK\\\"\", \"serial\": \"1A2B:3C4D\", "
         "\"uuid\": \"1A2B-3C4D\"}\n"},
    };
    // The whole output is compared, line ends included: CSV ends its lines with "\r\n", the other
    // formats with "\n".
    for (const Case& c : cases) {
        std::ostringstream out;
        writeDrives(list, c.format, out);
        EXPECT_EQ(out.str(), c.expected) << int(c.format);
    }
}

TEST(DrivesCommand, ListsThisMachinesDrives) {
    test::TempDir env;
    test::makeProgramFolders(env);
    const auto r = test::runProgram(env, {"drives"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;
    // Which drives a machine has is unknown, so the check is on the form: a mount point is an
    // absolute path.
    for (const std::string& line : r.lines()) EXPECT_EQ(line.front(), '/') << line;
    const auto tsv = test::runProgram(env, {"drives", "--format", "tsv"});
    ASSERT_EQ(tsv.status, 0) << tsv.err;
    // Has to be an ASSERT, as front() on an empty vector is undefined. The header is expected even
    // where no drive is listed.
    ASSERT_FALSE(tsv.lines().empty());
    EXPECT_EQ(tsv.lines().front(), "Drive\tType\tCapacity\tFree\tFile system\tLabel\tSerial\tUUID");
}

TEST(DrivesCommand, RefusesWhatItDoesNotTake) {
    test::TempDir env;
    test::makeProgramFolders(env);
    // A folder, which this command has no use for, and an unknown format. The vector type is
    // spelled out because a range-for cannot deduce it from nested braces.
    for (std::vector<std::string> args : {std::vector<std::string>{"drives", "/home"},
                                          std::vector<std::string>{"drives", "--format", "xml"}}) {
        const auto r = test::runProgram(env, args);
        EXPECT_EQ(r.status, 2) << args.back();
        EXPECT_FALSE(r.err.empty());
    }
}

}  // namespace
}  // namespace pgr::cli
