/*
 * Builds small archives on disk for tests, using libarchive. The entry builders fill plain
 * descriptions in memory, and writeArchive turns a list of them into a real file in the chosen
 * format. Failures are reported through gtest's ASSERT macros, which leave only writeArchive
 * itself, so a caller that must not go on has to check for a fatal failure.
 */
#include "archive_fixtures.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <memory>
#include <utility>

namespace pgr::test {

// The kind is not set here and keeps the default of FixtureEntry.
FixtureEntry fileEntry(std::string path, std::string data, unsigned perm, std::time_t mtime) {
    FixtureEntry e;
    e.path = std::move(path);
    e.data = std::move(data);
    e.perm = perm;
    e.mtime = mtime;
    return e;
}

// No permissions are taken, since writeArchive gives each folder 0755.
FixtureEntry folderEntry(std::string path) {
    FixtureEntry e;
    e.path = std::move(path);
    e.kind = FixtureEntry::Folder;
    return e;
}

// Meant for the two link kinds: writeArchive reads linkTarget for those alone.
FixtureEntry linkEntry(FixtureEntry::Kind kind, std::string path, std::string target) {
    FixtureEntry e;
    e.path = std::move(path);
    e.kind = kind;
    e.linkTarget = std::move(target);
    return e;
}

// A label for a format, not always a file extension, as "encrypted zip" shows. The switch has no
// default, so compilers can warn about an enumerator left out; the "?" covers values outside the
// enumeration.
const char* formatName(FixtureFormat format) {
    switch (format) {
        case FixtureFormat::Zip:
            return "zip";
        case FixtureFormat::SevenZip:
            return "7z";
        case FixtureFormat::Tar:
            return "tar";
        case FixtureFormat::TarGz:
            return "tar.gz";
        case FixtureFormat::Gzip:
            return "gz";
        case FixtureFormat::Compress:
            return "Z";
        case FixtureFormat::EncryptedZip:
            return "encrypted zip";
        case FixtureFormat::TarXz:
            return "tar.xz";
        case FixtureFormat::TarBz2:
            return "tar.bz2";
        case FixtureFormat::TarZstd:
            return "tar.zst";
    }
    return "?";
}

// The steps follow libarchive's order: format and filters first, then open, then header and data
// for each entry, then close.
void writeArchive(const std::string& path, FixtureFormat format, const std::vector<FixtureEntry>& entries) {
    // Frees the writer on the early returns of the ASSERT macros too.
    struct Free {
        void operator()(archive* a) const { archive_write_free(a); }
    };
    std::unique_ptr<archive, Free> w(archive_write_new());
    archive* a = w.get();
    // Set for formats that hold one bare compressed stream, with no place for a second entry.
    bool raw = false;
    switch (format) {
        case FixtureFormat::Zip:
            archive_write_set_format_zip(a);
            break;
        case FixtureFormat::EncryptedZip:
            archive_write_set_format_zip(a);
            // The option is addressed to the zip module, so the format has to be chosen before it.
            ASSERT_EQ(archive_write_set_options(a, "zip:encryption=zipcrypt"), ARCHIVE_OK)
                << archive_error_string(a);
            ASSERT_EQ(archive_write_set_passphrase(a, "secret"), ARCHIVE_OK);
            break;
        case FixtureFormat::SevenZip:
            archive_write_set_format_7zip(a);
            break;
        case FixtureFormat::Tar:
            // Writes plain ustar headers and adds pax ones only where an entry needs them.
            archive_write_set_format_pax_restricted(a);
            break;
        case FixtureFormat::TarGz:
            archive_write_set_format_pax_restricted(a);
            archive_write_add_filter_gzip(a);
            break;
        case FixtureFormat::TarXz:
            archive_write_set_format_pax_restricted(a);
            // libarchive answers with a warning when it has to run an external program for a
            // filter. Asking for ARCHIVE_OK makes that a failure here.
            ASSERT_EQ(archive_write_add_filter_xz(a), ARCHIVE_OK) << archive_error_string(a);
            break;
        case FixtureFormat::TarBz2:
            archive_write_set_format_pax_restricted(a);
            ASSERT_EQ(archive_write_add_filter_bzip2(a), ARCHIVE_OK) << archive_error_string(a);
            break;
        case FixtureFormat::TarZstd:
            archive_write_set_format_pax_restricted(a);
            ASSERT_EQ(archive_write_add_filter_zstd(a), ARCHIVE_OK) << archive_error_string(a);
            break;
        case FixtureFormat::Gzip:
            archive_write_set_format_raw(a);
            archive_write_add_filter_gzip(a);
            raw = true;
            break;
        case FixtureFormat::Compress:
            archive_write_set_format_raw(a);
            archive_write_add_filter_compress(a);
            raw = true;
            break;
    }
    ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK) << archive_error_string(a);
    for (const auto& fe : entries) {
        std::unique_ptr<archive_entry, void (*)(archive_entry*)> e(archive_entry_new(), archive_entry_free);
        archive_entry_set_pathname_utf8(e.get(), fe.path.c_str());
        archive_entry_set_mtime(e.get(), fe.mtime, 0);
        switch (fe.kind) {
            case FixtureEntry::File:
                archive_entry_set_filetype(e.get(), AE_IFREG);
                // The size goes into the header, so it must be known before any data are written.
                archive_entry_set_size(e.get(), static_cast<la_int64_t>(fe.data.size()));
                break;
            case FixtureEntry::Folder:
                archive_entry_set_filetype(e.get(), AE_IFDIR);
                break;
            case FixtureEntry::Symlink:
                archive_entry_set_filetype(e.get(), AE_IFLNK);
                archive_entry_set_symlink(e.get(), fe.linkTarget.c_str());
                break;
            // A hard link is a regular file that names another entry and has no data of its own,
            // hence size 0.
            case FixtureEntry::Hardlink:
                archive_entry_set_filetype(e.get(), AE_IFREG);
                archive_entry_set_hardlink(e.get(), fe.linkTarget.c_str());
                archive_entry_set_size(e.get(), 0);
                break;
        }
        // Folders need the execute bits to be entered after unpacking, so their own perm value is
        // passed over.
        archive_entry_set_perm(e.get(), fe.kind == FixtureEntry::Folder ? 0755 : fe.perm);
        // libarchive's codes fall as things get worse: OK is 0, WARN -20, FAILED -25. "At least
        // WARN" therefore accepts a header written with a warning and stops at real failures.
        ASSERT_GE(archive_write_header(a, e.get()), ARCHIVE_WARN)
            << fe.path << ": " << archive_error_string(a);
        if (fe.kind == FixtureEntry::File && !fe.data.empty()) {
            ASSERT_EQ(archive_write_data(a, fe.data.data(), fe.data.size()),
                      static_cast<la_ssize_t>(fe.data.size()))
                << archive_error_string(a);
        }
        // With three entries and Gzip, only the first is stored, and its data become the whole
        // stream.
        if (raw) break;
    }
    // The end of the archive and the filter's last block are written here. The deleter would close
    // as well, but would drop the result.
    ASSERT_EQ(archive_write_close(a), ARCHIVE_OK) << archive_error_string(a);
}

}  // namespace pgr::test
