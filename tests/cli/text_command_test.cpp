// pelagrin-cli text: the built program run on fixture trees.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "cli_program.h"
#include "core/host/messages.h"
#include "temp_dir.h"

namespace pgr::test {
namespace {

using TextRun = CliResult;

class CliText : public ::testing::Test {
  protected:
    CliText() {
        makeProgramFolders(env_);
        tree.writeFile("a.txt", "Hello World\nline two\nhello again\n");
        tree.writeFile("b.txt", "nothing here\n");
        std::string ten;
        for (int i = 1; i <= 12; ++i) ten += (i == 10 ? "the cat sat" : "line " + std::to_string(i)) + "\n";
        tree.writeFile("sub/c.txt", ten);
    }

    // The text command with its arguments.
    TextRun run(std::vector<std::string> args) {
        args.insert(args.begin(), "text");
        return runProgram(env_, std::move(args));
    }

    std::string t(const std::string& rel = "") const { return tree.at(rel); }

    TempDir env_, tree;
};

TEST_F(CliText, FilesWithHitsOncePerFile) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::string> files;
    } cases[] = {
        {"folded", {"hello"}, {"a.txt"}},
        {"match case", {"--case", "hello"}, {"a.txt"}},
        {"match case none", {"--case", "HELLO"}, {}},
        {"fast", {"--fast", "cat"}, {"sub/c.txt"}},
        {"whole words", {"--words", "ell"}, {}},
        {"hex", {"--hex", "48656C6C6F"}, {"a.txt"}},
        {"hex lower-case digits", {"--hex", "48656c6c6f"}, {"a.txt"}},
        {"extended request", {"-i", "*.txt", "-x", "a*", "line"}, {"sub/c.txt"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back(t());
        const TextRun r = run(args);
        std::vector<std::string> want;
        for (const auto& f : c.files) want.push_back(t(f));
        std::vector<std::string> got = r.lines();
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, want) << c.name << "\n" << r.err;
        EXPECT_EQ(r.status, c.files.empty() ? 1 : 0) << c.name;
    }
}

TEST_F(CliText, LinesAsGrepWritesThem) {
    TextRun r = run({"--lines", "-n", "hello", t()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.lines(),
              (std::vector<std::string>{t("a.txt") + ":1:Hello World", t("a.txt") + ":3:hello again"}));
    r = run({"--lines", "-n", "-B", "2", "-A", "1", "cat", t("sub")});
    EXPECT_EQ(r.lines(),
              (std::vector<std::string>{t("sub/c.txt") + ":8:line 8", t("sub/c.txt") + ":9:line 9",
                                        t("sub/c.txt") + ":10:the cat sat", t("sub/c.txt") + ":11:line 11"}));
    r = run({"--lines", "--first", "hello", t()});
    EXPECT_EQ(r.lines(), (std::vector<std::string>{t("a.txt") + ":Hello World"}));
}

TEST_F(CliText, NothingFound) {
    const TextRun r = run({"zebra", t()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(messageText(Msg::NoTextFound)), std::string::npos) << r.err;
}

TEST_F(CliText, RefusedRequests) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {"empty text", {"", t()}, std::string(messageText(Msg::EnterText))},
        {"bad hex digit", {"--hex", "48G5", t()}, std::string(messageText(Msg::InvalidHexChar))},
        {"odd hex digits", {"--hex", "486", t()}, std::string(messageText(Msg::HexTextLength))},
        {"lines before above 9", {"-B", "10", "x", t()}, std::string(messageText(Msg::EnterLineCount))},
        {"lines after not a number", {"-A", "two", "x", t()}, std::string(messageText(Msg::EnterLineCount))},
        {"text too long", {std::string(61, 'x'), t()}, "longer than 60"},
        {"no folder", {"x"}, std::string(messageText(Msg::NoSearchFolder))},
    };
    for (const Case& c : cases) {
        const TextRun r = run(c.args);
        EXPECT_EQ(r.status, 2) << c.name;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
        EXPECT_EQ(r.out, "") << c.name;
    }
}

}  // namespace
}  // namespace pgr::test
