#include "core/host/messages.h"

#include <gtest/gtest.h>

#include "fake_host.h"

namespace pgr {
namespace {

TEST(Messages, TableTextsAndGaps) {
    struct Case {
        int n;
        const char* text;
    } cases[] = {
        {0, "Max. number of Drives/folders reached (%d)"},
        {5, "No files found."},
        {33, "Disk is full!"},
        {40, ""},
        {45, ""},
        {62, "Pelagrin cannot search in this folder."},
        {69, "Source file filter %s and Exclude file %s are contradicting."},
        {70, ""},
        {-1, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(messageText(c.n), c.text) << c.n;
}

TEST(Messages, FormatFillsPlaceholdersInOrder) {
    EXPECT_EQ(formatMessage(messageText(6), {"saveParams", "/x/y.ini"}), "saveParams - Cannot open /x/y.ini.");
    EXPECT_EQ(formatMessage(messageText(0), {"100"}), "Max. number of Drives/folders reached (100)");
    EXPECT_EQ(formatMessage("100%% of %s", {"a"}), "100% of a");
    EXPECT_EQ(formatMessage("%s and %s", {"a"}), "a and ");
}

TEST(Messages, HostShowsNumberedMessages) {
    test::FakeHost host;
    host.errorMessage(7);
    host.plainMessage(10);
    ASSERT_EQ(host.calls().size(), 2u);
    EXPECT_EQ(host.texts("error").at(0), "Enter and select at least one drive/folder to be searched.");
    EXPECT_EQ(host.texts("message").at(0), "Parameters saved.");
}

}  // namespace
}  // namespace pgr
