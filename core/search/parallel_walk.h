#pragma once
// One work group walked by several threads together. Each thread has a
// deque of folders still to be read; it takes the folder it added last and,
// when its own deque is empty, steals the oldest folder of another thread, so
// whole subtrees move between threads. A folder is opened relative to its
// parent's descriptor, which stays open until the folder's subtree has been
// read.
//
// What the walk finds is reported in exactly the order one thread walking
// the group gives (a folder's entries, then its subfolders, depth first, in
// the order the file system lists them): each folder keeps its own results
// until every folder before it in that order has been reported. Results held
// this way are bounded: past a window of held bytes the threads read the
// folders the report comes to next, and past twice the window only the
// folder it waits for, so memory grows with the folders in flight, not with
// the tree.
#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <condition_variable>
#include <string>
#include <vector>

#include "core/search/walker.h"

namespace pgr {

class TParallelWalk {
  public:
    // Bytes of found entries that may wait for their turn before the threads
    // hold back.
    static constexpr std::size_t kDefaultWindowBytes = std::size_t{64} << 20;

    // primary is the worker's own walker: its settings and archive hand-off
    // are the walk's threads'; its sink's tests and entryExamined are called
    // on those threads (so they must be safe to call from several at once),
    // and its folderEntered, found and failed receive the results, one call
    // at a time, in the one-thread order, from whichever thread of the walk
    // reports them; any of them returning false stops the walk. found gets
    // no archive source (null) and no folder descriptor (-1): by then the
    // archive and the folder may be closed. primary and its sink (the one it
    // has when walk starts) must outlive the walk.
    TParallelWalk(TmySearch& primary, int threads, std::size_t windowBytes = kDefaultWindowBytes);
    ~TParallelWalk();
    TParallelWalk(const TParallelWalk&) = delete;
    TParallelWalk& operator=(const TParallelWalk&) = delete;

    // Walks the folders in order on the calling thread and threads - 1 more;
    // returns when all of it is reported. After a stop, everything found
    // until then is reported (in order) before walk returns false. An
    // exception on any of the threads (no memory, a sink that throws) stops
    // the walk the same way and is then thrown here.
    bool walk(const std::vector<TDirlistEntry>& roots);

    // Ends the walk at every thread's next entry; any thread, never cleared.
    void stop();
    bool stopped() const { return stop_.load(std::memory_order_relaxed); }
    // The counters of all threads summed (a moment old); any thread.
    WalkCounters counters() const;
    int threads() const { return static_cast<int>(workers_.size()); }

    struct Node;

  private:
    struct Worker;
    class ThreadSink;

    void run(Worker& w);
    Node* take(Worker& w);
    Node* takeAwaited();
    bool awaitedWaiting();
    void push(Worker& w, std::vector<std::unique_ptr<Node>>& children);
    void process(Worker& w, Node* n);
    bool openNode(Worker& w, Node* n, FileHandle& dir);
    bool onPath(const Node* from, std::uint64_t dev, std::uint64_t ino) const;
    bool listedOnPath(const Node* from, std::uint64_t listedIno) const;
    void release(Node* n);
    void tryReport();
    bool advance(bool force);
    // Reports the folder at the cursor from where it stopped; false when it
    // waits for one of its archives.
    struct Cursor;
    bool report(Cursor& c, bool force);
    void reportFound(const Node& n, const unsigned char*& p);
    bool overWindow() const { return held_.load() > windowBytes_; }
    bool overHardLimit() const { return held_.load() > 2 * windowBytes_; }
    Node* takeFirstInReport();
    void wakeIdle();

    TmySearch& primary_;
    std::size_t windowBytes_;
    std::vector<std::unique_ptr<Worker>> workers_;
    std::atomic<bool> stop_{false};
    std::mutex failureMutex_;
    std::exception_ptr failure_;  // the first exception of a walk thread; under failureMutex_

    // Folders made and not yet read; 0 ends the walk.
    std::atomic<std::int64_t> pending_{0};
    // Folders waiting in some deque.
    std::atomic<std::int64_t> queued_{0};
    std::atomic<std::size_t> held_{0};
    std::atomic<int> idle_{0};
    std::mutex idleMutex_;
    std::condition_variable idleCv_;

    // The report: the roots in order, and the path of folders from a root
    // down to the one being reported. Under reportMutex_.
    std::mutex reportMutex_;
    std::atomic<bool> reportWanted_{false};
    std::vector<std::unique_ptr<Node>> roots_;
    std::size_t nextRoot_ = 0;
    struct Cursor {
        Node* node;
        std::size_t nextChild = 0;
        bool reported = false;
        bool started = false;     // entered and errors reported
        std::size_t pos = 0;      // bytes of its found entries reported
        std::size_t nextArchive = 0;
    };
    std::vector<Cursor> cursor_;
    // The record the report hands on for a plain entry, made again from what
    // its folder kept; reportNameLen_ bytes of its name may be non-zero.
    TDirEntryRec reportRec_{};
    std::size_t reportNameLen_ = 0;
    // The folder the report waits for (it may still be in a deque). Read
    // and dereferenced only under awaitMutex_, which the report holds while
    // it changes it, so a folder is never freed while a thread looks at it.
    std::mutex awaitMutex_;
    Node* awaited_ = nullptr;
    void setAwaited(Node* n);
};

}  // namespace pgr
