#pragma once
// A walk sink made of functions, for tests that watch or steer a walk: each
// function that is set takes its report; a report without one passes. A
// report function returning void goes on with the walk; `stopAfterFound`
// stops it from the sink. Set the functions, then give the sink to the
// walker (attach): the walker asks once which tests it has.
#include <functional>
#include <string_view>

#include "core/search/walk_sink.h"
#include "core/search/walker.h"

namespace pgr::test {

struct FnSink final : WalkSink {
    std::function<void(std::string_view folder)> folder;
    std::function<void(std::string_view folder, std::string_view name)> examined;
    std::function<bool(const TDirEntryRec& entry)> filter;
    std::function<bool(std::string_view name)> names;
    std::function<void(std::string_view folder, const TDirEntryRec& entry, const ArchiveSource* archive,
                       const FoundInfo& info)>
        onFound;
    std::function<void(std::string_view path, const char* op, int err)> error;
    std::function<void(const TmySearch& walker)> onProgress;
    // Stops the walk once this many entries were found (0: never).
    int stopAfterFound = 0;
    int foundCount = 0;

    void attach(TmySearch& w) { w.setSink(this); }

    bool testsNames() const override { return static_cast<bool>(names); }
    bool testsEntries() const override { return static_cast<bool>(filter); }
    bool nameMatches(std::string_view name) const override { return !names || names(name); }
    bool accepts(const TDirEntryRec& e) const override { return !filter || filter(e); }
    bool folderEntered(std::string_view f) override {
        if (folder) folder(f);
        return true;
    }
    void entryExamined(std::string_view f, std::string_view n) override {
        if (examined) examined(f, n);
    }
    bool found(std::string_view f, const TDirEntryRec& e, const ArchiveSource* a, const FoundInfo& info) override {
        if (onFound) onFound(f, e, a, info);
        return stopAfterFound == 0 || ++foundCount < stopAfterFound;
    }
    bool failed(std::string_view p, const char* op, int err) override {
        if (error) error(p, op, err);
        return true;
    }
    bool progress(const TmySearch& w) override {
        if (onProgress) onProgress(w);
        return true;
    }
};

// Gives the walker `sink` with this filter and found function.
inline void attach(TmySearch& w, FnSink& sink, std::function<bool(const TDirEntryRec&)> filter,
                   decltype(FnSink::onFound) found) {
    sink.filter = std::move(filter);
    sink.onFound = std::move(found);
    sink.attach(w);
}

}  // namespace pgr::test
