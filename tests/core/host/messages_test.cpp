/*
 * Checks the message table, its placeholder formatting and the host calls that show messages by
 * number. A number picks a text, formatMessage puts arguments into it, and a fake host records
 * what would be shown.
 */
#include "core/host/messages.h"

#include <gtest/gtest.h>

#include "fake_host.h"

namespace pgr {
namespace {

TEST(Messages, NamesKeepTheTableNumbers) {
    struct Case {
        Msg m;
        int n;
        const char* text;
    } cases[] = {
        {Msg::MaxFolders, 0, "Max. number of Drives/folders reached (%d)"},
        {Msg::NoFilesFound, 5, "No files found."},
        {Msg::SortingFoundFiles, 15, "Sorting found files..."},
        {Msg::DiskFull, 33, "Disk is full!"},
        {Msg::CannotOpenFile, 39, "Cannot open file: %s"},
        {Msg::SortTakesLong, 46, "Sorting could take a long time, sort list?"},
        {Msg::SortFailedBySize, 48, "Error in sorting file (TSameFilesThread.Execute)"},
        {Msg::SortFailedByName, 49, "Error in sorting file (TSameFilesThread.Execute)"},
        {Msg::CannotSearchFolder, 62, "Pelagrin cannot search in this folder."},
        {Msg::SourceFilterContradiction, 69, "Source file filter %s and Exclude file %s are contradicting."},
    };
    for (const auto& c : cases) {
        // Messages 48 and 49 share one text, so the text check alone would not notice them
        // swapped; the number check does.
        EXPECT_EQ(static_cast<int>(c.m), c.n) << c.text;
        EXPECT_EQ(messageText(c.m), c.text) << c.n;
    }
}

TEST(Messages, NumbersOutsideTheTableHaveNoText) {
    // 40 and 45 are gaps between the used numbers 39 and 46, while kMessageCount and -1 lie
    // outside the range; both kinds give an empty text.
    for (int n : {40, 45, kMessageCount, -1}) EXPECT_EQ(messageText(static_cast<Msg>(n)), "") << n;
}

TEST(Messages, FormatFillsPlaceholdersInOrder) {
    EXPECT_EQ(formatMessage(messageText(Msg::CannotOpenFor), {"saveParams", "/x/y.ini"}),
              "saveParams - Cannot open /x/y.ini.");
    EXPECT_EQ(formatMessage(messageText(Msg::MaxFolders), {"100"}),
              "Max. number of Drives/folders reached (100)");
    // %% gives one percent sign and takes no argument. A placeholder left without an argument
    // becomes empty text.
    EXPECT_EQ(formatMessage("100%% of %s", {"a"}), "100% of a");
    EXPECT_EQ(formatMessage("%s and %s", {"a"}), "a and ");
}

TEST(Messages, HostShowsNumberedMessages) {
    test::FakeHost host;
    host.errorMessage(Msg::NoSearchFolder);
    host.plainMessage(Msg::ParamsSaved);
    ASSERT_EQ(host.calls().size(), 2u);
    EXPECT_EQ(host.texts("error").at(0), "Enter and select at least one drive/folder to be searched.");
    EXPECT_EQ(host.texts("message").at(0), "Parameters saved.");
}

}  // namespace
}  // namespace pgr
