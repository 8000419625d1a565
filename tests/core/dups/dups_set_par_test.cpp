// The duplicates-by-set record: what the page puts into it and the checks
// before a start.
#include <gtest/gtest.h>

#include "core/config/tini.h"
#include "core/dups/dup_set_par.h"
#include "core/host/messages.h"
#include "core/platform/text.h"
#include "fake_host.h"
#include "temp_dir.h"

namespace pgr::test {
namespace {

// A page that passes each check, used as the starting point from which the cases below change
// something. It must stay startable, or the "valid" case fails and the expected texts of the
// others gain extra lines. The source folder is given without its closing slash, which the round
// trip further down expects to find added.
DupSetPage validPage() {
    DupSetPage p;
    p.sourceRows = {{"/data/src", true, true}};
    p.searchRows = {{"/data/backup/", true, false}};
    return p;
}

// One problem as it stands in the collected text. Since each message ends with a newline, a case
// with two problems is simply the sum of two lines, in the order in which they are reported.
std::string line(Msg n) {
    return std::string(messageText(n)) + "\n";
}

std::string contradiction(const char* filter, const char* excl) {
    return formatMessage(messageText(Msg::SourceFilterContradiction), {filter, excl}) + "\n";
}

TEST(DupSetParTest, ChecksBeforeAStart) {
    struct Case {
        const char* name;
        std::function<void(DupSetPage&)> change;
        std::string expected;  // "" = may start
    } cases[] = {
        {"valid", [](DupSetPage&) {}, ""},
        {"no source folder", [](DupSetPage& p) { p.sourceRows.clear(); }, line(Msg::NoSourceFolder)},
        {"source folder not ticked", [](DupSetPage& p) { p.sourceRows[0].search = false; },
         line(Msg::NoSourceFolder)},
        {"no search folder", [](DupSetPage& p) { p.searchRows.clear(); }, line(Msg::NoDupSearchFolder)},
        {"neither", [](DupSetPage& p) { p.sourceRows.clear(), p.searchRows.clear(); },
         line(Msg::NoSourceFolder) + line(Msg::NoDupSearchFolder)},
        {"filter equal to an exclusion",
         [](DupSetPage& p) { p.sourceFilters = {"*.doc"}, p.exclFiles = {"*.DOC"}; },
         contradiction("*.doc", "*.DOC")},
        {"exclusion matching the filter",
         [](DupSetPage& p) {
             // Only one of the four pairs clashes: "report.doc" is matched by the second
             // exclusion, while "*.txt" meets neither "*.tmp" nor "*.doc". So one line is
             // expected, naming exactly that pair.
             p.sourceFilters = {"report.doc", "*.txt"}, p.exclFiles = {"*.tmp", "*.doc"};
         },
         contradiction("report.doc", "*.doc")},
        {"the filter * never contradicts", [](DupSetPage& p) { p.exclFiles = {"*"}; }, ""},
        {"everything at once",
         [](DupSetPage& p) { p.searchRows.clear(), p.sourceFilters = {"a*"}, p.exclFiles = {"a*"}; },
         line(Msg::NoDupSearchFolder) + contradiction("a*", "a*")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DupSetPage page = validPage();
        c.change(page);
        TDupSetPar par = defaultDupSetPar();
        // A missing or unticked folder is no reason for the fill to fail. Such pages are stored as
        // they are, and it is the check afterwards that turns them down.
        ASSERT_TRUE(fillDupSetPar(page, par));
        FakeHost host;
        EXPECT_EQ(checkDupSetPar(par, host), c.expected.empty());
        if (c.expected.empty()) {
            // A record that may start must pass silently, without a message or a question.
            EXPECT_TRUE(host.calls().empty());
        } else {
            // The vector holds one string, so several problems have to arrive joined in a single
            // error message, not one box after another.
            EXPECT_EQ(host.texts("error"), std::vector<std::string>{c.expected});
        }
    }
}

TEST(DupSetParTest, ContradictionsStopGrowingPast800Characters) {
    DupSetPage page = validPage();
    // Each of the 60 filters is matched by "*.doc", so there is far more to report than the text
    // may hold.
    for (int n = 0; n < 60; ++n) {
        page.sourceFilters.push_back("file" + std::to_string(n) + ".doc");
        page.exclFiles.push_back("*.doc");
    }
    TDupSetPar par = defaultDupSetPar();
    ASSERT_TRUE(fillDupSetPar(page, par));
    std::string text = dupSetParProblems(par);
    EXPECT_GT(text.size(), 800u);
    // The upper bound leaves 200 characters for the line that crosses the 800 mark.
    EXPECT_LT(text.size(), 800u + 200u);
}

TEST(DupSetParTest, ThePageIsStoredAsTheRecordWants) {
    DupSetPage page;
    // The second row has "Subdir." ticked but not "Search". It keeps its place in the record, yet
    // both of its flags must come out as 0.
    page.sourceRows = {{"/src", true, true}, {"/off", false, true}};
    page.searchRows = {{"/backup/", true, false}};
    // Blank filters take up no slot: "*.jpg" is third on the page but lands in slot 0, and slot 1
    // stays empty.
    page.sourceFilters = {"", "  ", "*.jpg"};
    page.exclFiles = {"*.tmp"};
    page.sameContent = page.sameFilename = false;
    page.ignoreExt = true;
    TDupSetPar par = defaultDupSetPar();
    ASSERT_TRUE(fillDupSetPar(page, par));
    EXPECT_EQ(getFixedText(par.sourceFolders[0]), "/src/");
    EXPECT_EQ(getFixedText(par.sourceFolders[1]), "/off/");
    EXPECT_EQ(par.sourceSearchFlags[0], 1);
    EXPECT_EQ(par.sourceSubdirFlags[0], 1);
    EXPECT_EQ(par.sourceSearchFlags[1], 0);
    EXPECT_EQ(par.sourceSubdirFlags[1], 0);  // "Subdir." only with "Search"
    EXPECT_EQ(getFixedText(par.searchFolders[0]), "/backup/");
    EXPECT_EQ(par.searchSubdirFlags[0], 0);
    EXPECT_EQ(getFixedText(par.sourceFilters[0]), "*.jpg");
    EXPECT_EQ(getFixedText(par.sourceFilters[1]), "");
    EXPECT_EQ(getFixedText(par.exclFiles[0]), "*.tmp");
    // Both options cleared: "Same Content" is ticked again, on the page too.
    EXPECT_EQ(par.sameContent, 1);
    // The fill corrects the page it is given as well as the record, so what the user sees agrees
    // with what is stored.
    EXPECT_TRUE(page.sameContent);
    EXPECT_EQ(par.ignoreExt, 0);  // only with "Same Filename"

    // The same record is filled a second time. Its slot 0 still holds "*.jpg", which a page
    // without filters has to replace with "*".
    DupSetPage none = validPage();
    ASSERT_TRUE(fillDupSetPar(none, par));
    EXPECT_EQ(getFixedText(par.sourceFilters[0]), "*");

    DupSetPage tooLong = validPage();
    // A folder of 300 characters does not fit its field. The fill must answer false and leave the
    // slot empty, because a cut path could name a different folder.
    tooLong.sourceRows.push_back({std::string(300, 'x'), true, true});
    EXPECT_FALSE(fillDupSetPar(tooLong, par));
    EXPECT_EQ(getFixedText(par.sourceFolders[1]), "");
}

TEST(DupSetParTest, StoredAsDupSetAndShownAgain) {
    TempDir tmp;
    FakeHost host;
    DupSetPage page = validPage();
    page.sourceRows.push_back({"/data/off", false, false});
    page.sourceFilters = {"*.jpg", "*.png"};
    page.exclFiles = {"thumbs*"};
    // Needed for the next line to survive: without "Same Filename" the fill would store ignoreExt
    // as 0.
    page.sameFilename = true;
    page.ignoreExt = true;
    {
        TIni ini(tmp.at("PGR_V501.CFG"), host);
        TDupSetPar none = loadDupSetPar(ini);
        EXPECT_EQ(none.sameContent, 1);  // nothing stored yet: the defaults
        EXPECT_EQ(getFixedText(none.sourceFilters[0]), "*");
        TDupSetPar par = defaultDupSetPar();
        ASSERT_TRUE(saveDupSetPar(page, par, ini, host));
    }
    // The first TIni has gone out of scope by now, so the values below come from the stored file
    // and not from an object still in memory.
    TIni ini(tmp.at("PGR_V501.CFG"), host);
    DupSetPage shown = dupSetPageOf(loadDupSetPar(ini));
    ASSERT_EQ(shown.sourceRows.size(), 2u);
    EXPECT_EQ(shown.sourceRows[0].folder, "/data/src/");
    EXPECT_TRUE(shown.sourceRows[0].subdirs);
    EXPECT_FALSE(shown.sourceRows[1].search);
    ASSERT_EQ(shown.searchRows.size(), 1u);
    EXPECT_FALSE(shown.searchRows[0].subdirs);
    EXPECT_EQ(shown.sourceFilters, (std::vector<std::string>{"*.jpg", "*.png"}));
    EXPECT_EQ(shown.exclFiles, std::vector<std::string>{"thumbs*"});
    EXPECT_TRUE(shown.sameContent);
    EXPECT_TRUE(shown.sameFilename);
    EXPECT_TRUE(shown.ignoreExt);
    EXPECT_TRUE(dupSetPageOf(defaultDupSetPar()).sourceFilters.empty()) << "a lone * shows as no filter row";

    FakeHost closedHost;
    // The parent folder does not exist, so nothing can be written there and the save has to answer
    // false.
    TIni closed(tmp.at("no-such-folder/PGR_V501.CFG"), closedHost);
    TDupSetPar par = defaultDupSetPar();
    EXPECT_FALSE(saveDupSetPar(page, par, closed, closedHost));
    ASSERT_FALSE(closedHost.texts("error").empty());
    // Only the last error is compared, so earlier messages about the same store do not matter.
    EXPECT_EQ(closedHost.texts("error").back(), "Error in ini.save, saveDupSetPar()");
}

}  // namespace
}  // namespace pgr::test
