#pragma once
// The found records of a run handed to a front end in list order while the
// run goes on. The records of the group whose turn it is go to the sink as
// they are found; a later group's wait in its worker's list and follow, read
// in large blocks, as soon as every group before it has been written. So the
// sink sees exactly the records the combined list would hold, in its order,
// and a group's list holds only what has not been handed on.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "core/base/found_file_rec.h"
#include "core/store/vlm.h"

namespace pgr {

class RecordStream {
  public:
    // Takes one record; false when it cannot (the run then stops).
    using Sink = std::function<bool(const TFoundFileRec&)>;

    // groups: how many groups the run walks; group 0's turn comes at once.
    RecordStream(Sink sink, std::size_t groups);
    RecordStream(const RecordStream&) = delete;
    RecordStream& operator=(const RecordStream&) = delete;

    // The list a group's records wait in until its turn (not owned; it must
    // stay until the group has ended and its turn has passed). Set before the
    // group's walk starts.
    void setList(std::size_t group, TVLM* list);
    // A found record of the group: given to the sink when the group's turn
    // has come, else stored by store() (which appends it to the group's
    // list). The answer of the one that took it.
    bool put(std::size_t group, const TFoundFileRec& rec, const std::function<bool()>& store);
    // The group's walk has ended: finalize (which writes what its list still
    // buffers) runs while no other thread reads the list, and then the list
    // is final. When the group's turn had come, the groups after it that have ended
    // are written from their lists, and the next one that has not ended
    // gets its turn, with what its list holds written first. False when the
    // sink refused a record or a list could not be read: nothing more is
    // then handed on and the lists keep what was not.
    bool groupEnded(std::size_t group, const std::function<void()>& finalize);
    // Hands nothing more on from the lists (a stop): what they hold stays there.
    void stop();
    // The number of records read from lists and handed on.
    std::int64_t fromLists() const;

  private:
    struct Group {
        std::mutex lock;
        TVLM* list = nullptr;
        bool turn = false;
        bool ended = false;
    };
    // Writes what the group's list holds and empties it; under its lock.
    bool writeList(Group& g);

    Sink sink_;
    std::vector<std::unique_ptr<Group>> groups_;
    std::mutex turnLock_;  // one hand-over of the turn at a time
    bool stopped_ = false;  // under turnLock_
    std::int64_t fromLists_ = 0;  // under turnLock_
    std::vector<unsigned char> block_;  // under turnLock_
};

}  // namespace pgr
