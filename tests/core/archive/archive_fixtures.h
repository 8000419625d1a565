#pragma once
// Fixture archives written at run time with libarchive's writer.
#include <ctime>
#include <string>
#include <vector>

namespace pgr::test {

struct FixtureEntry {
    enum Kind { File, Folder, Symlink, Hardlink };
    std::string path;
    std::string data;
    Kind kind = File;
    std::string linkTarget;
    unsigned perm = 0644;
    std::time_t mtime = 1700000000;
};

FixtureEntry fileEntry(std::string path, std::string data, unsigned perm = 0644,
                       std::time_t mtime = 1700000000);
FixtureEntry folderEntry(std::string path);
FixtureEntry linkEntry(FixtureEntry::Kind kind, std::string path, std::string target);

enum class FixtureFormat { Zip, SevenZip, Tar, TarGz, Gzip, Compress, EncryptedZip, TarXz, TarBz2, TarZstd };

// Writes an archive of the entries at path; Gzip and Compress hold the first
// entry's data only. Fails the running test on any libarchive error.
void writeArchive(const std::string& path, FixtureFormat format, const std::vector<FixtureEntry>& entries);
const char* formatName(FixtureFormat format);

}  // namespace pgr::test
