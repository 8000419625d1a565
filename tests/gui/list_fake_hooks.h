/*
 * Lets the list and progress windows run without a real main window. A test sets plain fields such
 * as app, threaded or saveWorks, hands the object to a page or view, then reads back the events,
 * counters and status text that the overrides left behind. Records built by listRec go into a
 * TestList, whose record size decides whether a row is stored as a file record or wrapped in a
 * text record.
 */
#pragma once
// A main window for the list and progress tests: records what the windows ask
// of it, answers questions from a queue (FakeHost), opens nothing (FakeDesktop).
#include <QString>
#include <QTemporaryDir>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/platform/text.h"
#include "core/base/found_file_rec.h"
#include "core/base/whole_names.h"
#include "core/store/vlm.h"
#include "fake_host.h"
#include "gui/progress/main_window_hooks.h"

namespace pgr::test {

class FakeHooks : public gui::MainWindowHooks {
  public:
    // Both option records start zeroed and then take the defaults, so a test sets just the fields
    // it is about.
    FakeHooks() {
        setDefaultOptions(options_);
        setDefaultListOptions(listOptions_);
    }
    QWidget* mainWindowWidget() override { return nullptr; }
    void hideMainWindow() override { events.push_back("hide"); }
    void showMainWindow() override { events.push_back("show"); }
    void showFoundFilesPage() override { events.push_back("foundFiles"); }
    void showFunctionPages() override { events.push_back("functionPages"); }
    AppState appState() const override { return app; }
    void stopCurrentSearch() override {
        ++stops;
        // The counter goes up first, so the callback already sees the new count. An empty
        // std::function would throw when called, hence the test.
        if (onStop) onStop();
    }
    bool currentSearchThreaded() const override { return threaded; }
    const TOptionsRec& options() const override { return options_; }
    const ProgramSettings& programSettings() const override { return settings; }
    TListOptions& listOptions() override { return listOptions_; }
    // Counts the attempt even when saveWorks is false, so a refused store still shows in
    // listOptionSaves.
    bool saveListOptions() override {
        ++listOptionSaves;
        return saveWorks;
    }
    Host& host() override { return hostFake; }
    DesktopServices& desktop() override { return desktopFake; }
    void setStatusText(const QString& text) override { status = text; }
    bool trayIconShown() const override { return trayShown; }
    bool trayShown = false;

    AppState app = AppState::SearchFiles;
    bool threaded = false;
    bool saveWorks = true;
    int stops = 0;
    int listOptionSaves = 0;
    std::function<void()> onStop;
    std::vector<std::string> events;
    QString status;
    TOptionsRec options_{};
    TListOptions listOptions_{};
    ProgramSettings settings;
    FakeHost hostFake;
    FakeDesktop desktopFake;
};

// Fields without a parameter keep their blank values. Name comes before folder here, but
// setFoundNames takes the folder first.
inline TFoundFileRec listRec(std::uint8_t kind, std::string_view name, std::string_view folder,
                             std::int64_t size, std::uint32_t attr = 0x20, std::int32_t group = -1,
                             double modified = 45000.5) {
    TFoundFileRec r = blankFoundRec();
    r.entryKind = kind;
    setFoundNames(r, folder, name);
    r.size = size;
    r.attributes = attr;
    r.groupNo = group;
    r.modified = modified;
    return r;
}

// A result list in a temporary folder of its own.
struct TestList {
    explicit TestList(std::uint16_t recSize = kFoundRecSize, std::int64_t inMem = 1000)
        : list(std::make_unique<TVLM>(inMem, recSize, dir.path().toStdString() + "/")) {}
    // addItem gets a bare address, so the record's type has to match the record size the list was
    // made with.
    void add(const TFoundFileRec& r) {
        if (list->recSize() == kFoundRecSize) {
            list->addItem(&r);
        } else {
            TFoundTextRec t = blankFoundTextRec();
            t.rec = r;
            list->addItem(&t);
        }
    }
    // For lists of text records only, as recSize is not checked here. The line keeps the names and
    // group of its file; kind and colour are then overwritten.
    void addLine(const TFoundFileRec& file, std::string_view text, std::int32_t color) {
        TFoundTextRec t = blankFoundTextRec();
        t.rec = file;
        t.rec.entryKind = kEntryTextLine;
        t.rec.lineColor = color;
        setShortString(t.lineText, kLineTextCapacity, text);
        list->addItem(&t);
    }
    // Declared before list, because the constructor reads its path to build the list, and so that
    // the list is destroyed before its folder is removed.
    QTemporaryDir dir;
    std::unique_ptr<TVLM> list;
};

}  // namespace pgr::test
