// Found records handed on in list order while the groups still walk: a
// group's records go on as they come once its turn has come, a later group's
// wait in its list (spilled to its file here) and follow as soon as the
// groups before it have ended; what was handed on leaves the lists; a stop
// keeps the rest in them.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/search/found_rec.h"
#include "core/search/record_stream.h"
#include "temp_dir.h"

namespace pgr {
namespace {

TFoundFileRec recNamed(const std::string& name) {
    TFoundFileRec r;
    std::memset(&r, 0, sizeof r);
    setFoundNames(r, "/f/", name);
    return r;
}

std::string nameOf(const TFoundFileRec& r) { return std::string(getShortString(r.name, 200)); }

struct Streamed {
    test::TempDir tmp;
    std::vector<std::unique_ptr<TVLM>> lists;
    std::vector<std::string> out;
    int refuseAfter = -1;  // the sink refuses once it took this many (-1: never)
    std::unique_ptr<RecordStream> stream;

    explicit Streamed(std::size_t groups) {
        stream = std::make_unique<RecordStream>(
            [this](const TFoundFileRec& r) {
                if (refuseAfter >= 0 && static_cast<int>(out.size()) >= refuseAfter) return false;
                out.push_back(nameOf(r));
                return true;
            },
            groups);
        for (std::size_t g = 0; g < groups; ++g) {
            // Two records in memory, the rest in the spill file.
            lists.push_back(std::make_unique<TVLM>(2, kFoundRecSize, tmp.path()));
            stream->setList(g, lists.back().get());
        }
    }
    bool put(std::size_t g, const std::string& name) {
        const TFoundFileRec r = recNamed(name);
        return stream->put(g, r, [&] { return lists[g]->addItem(&r); });
    }
    bool end(std::size_t g) {
        return stream->groupEnded(g, [] {});
    }
    std::vector<std::string> listed(std::size_t g) {
        std::vector<std::string> names;
        for (std::int64_t i = 0; i < lists[g]->getCount(); ++i) {
            TFoundFileRec r;
            std::memcpy(&r, lists[g]->getItem(i), sizeof r);
            names.push_back(nameOf(r));
        }
        return names;
    }
};

using Names = std::vector<std::string>;

TEST(RecordStream, RecordsGoOnInGroupOrderWhateverOrderTheGroupsEndIn) {
    // Steps: "p G name" puts a record of group G, "e G" ends group G; after
    // each step the sink holds `seen`.
    struct Step {
        char what;
        std::size_t group;
        const char* name;
        Names seen;
    };
    struct Case {
        const char* title;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        {"in order",
         {{'p', 0, "a1", {"a1"}},
          {'p', 1, "b1", {"a1"}},
          {'e', 0, "", {"a1", "b1"}},
          {'p', 1, "b2", {"a1", "b1", "b2"}},
          {'e', 1, "", {"a1", "b1", "b2"}},
          {'p', 2, "c1", {"a1", "b1", "b2", "c1"}},
          {'e', 2, "", {"a1", "b1", "b2", "c1"}}}},
        {"the last group ends first",
         {{'p', 2, "c1", {}},
          {'p', 2, "c2", {}},
          {'p', 2, "c3", {}},
          {'e', 2, "", {}},
          {'p', 1, "b1", {}},
          {'p', 0, "a1", {"a1"}},
          {'e', 0, "", {"a1", "b1"}},
          {'p', 1, "b2", {"a1", "b1", "b2"}},
          {'e', 1, "", {"a1", "b1", "b2", "c1", "c2", "c3"}}}},
        {"a group that found nothing",
         {{'p', 2, "c1", {}},
          {'e', 1, "", {}},
          {'e', 0, "", {"c1"}},
          {'p', 2, "c2", {"c1", "c2"}},
          {'e', 2, "", {"c1", "c2"}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        Streamed s(3);
        for (const Step& step : c.steps) {
            SCOPED_TRACE(std::string(1, step.what) + std::to_string(step.group) + step.name);
            if (step.what == 'p')
                EXPECT_TRUE(s.put(step.group, step.name));
            else
                EXPECT_TRUE(s.end(step.group));
            EXPECT_EQ(s.out, step.seen);
        }
        // Nothing handed on stays in a list.
        for (std::size_t g = 0; g < 3; ++g) EXPECT_EQ(s.lists[g]->getCount(), 0);
    }
}

TEST(RecordStream, AfterAStopTheListsKeepWhatWasNotHandedOn) {
    Streamed s(3);
    s.put(1, "b1");
    s.put(1, "b2");
    s.put(1, "b3");
    s.put(2, "c1");
    s.end(2);
    s.put(0, "a1");
    s.stream->stop();
    // The group being written still hands on what its walk reports.
    s.put(0, "a2");
    EXPECT_TRUE(s.end(0));
    s.end(1);
    EXPECT_EQ(s.out, (Names{"a1", "a2"}));
    EXPECT_EQ(s.listed(1), (Names{"b1", "b2", "b3"}));
    EXPECT_EQ(s.listed(2), (Names{"c1"}));
}

TEST(RecordStream, ASinkThatRefusesEndsTheHandingOn) {
    Streamed s(3);
    s.put(1, "b1");
    s.put(1, "b2");
    s.put(2, "c1");
    s.end(1);
    s.end(2);
    s.refuseAfter = 1;
    EXPECT_FALSE(s.end(0));
    EXPECT_EQ(s.out, (Names{"b1"}));
    // Nothing more is tried.
    s.refuseAfter = -1;
    EXPECT_EQ(s.listed(2), (Names{"c1"}));
    // A record refused as it is found is the put's answer.
    Streamed t(1);
    t.refuseAfter = 0;
    EXPECT_FALSE(t.put(0, "x"));
}

}  // namespace
}  // namespace pgr
