#pragma once
// Root reads, writes and searches every file and folder whatever its
// permission bits say. A test of what a refused permission does takes those
// rights from its thread for a while (the threads it starts meanwhile get
// none either), so it sees what any other user sees, run as root or not.
namespace pgr::test {

class WithoutOverrideRights {
public:
    WithoutOverrideRights();
    ~WithoutOverrideRights();
    WithoutOverrideRights(const WithoutOverrideRights&) = delete;
    WithoutOverrideRights& operator=(const WithoutOverrideRights&) = delete;

private:
    bool dropped_ = false;
    unsigned effective_[2] = {0, 0};
};

}  // namespace pgr::test
