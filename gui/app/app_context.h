#pragma once
// What the main window keeps for the whole run: the technical settings, the
// settings store, the options, the drive list and the two request records.
#include <memory>

#include "core/base/options.h"
#include "core/config/options_store.h"
#include "core/config/program_settings.h"
#include "core/config/tini.h"
#include "core/disks/drive_list.h"
#include "core/dups/dup_set_par.h"
#include "core/base/request_records.h"
#include "core/pages/stored_pages.h"

namespace pgr {
class Host;
}

namespace pgr::gui {

struct AppContext {
    ProgramSettings settings;
    std::unique_ptr<TIni> ini;  // null only when the data folder is unknown
    std::unique_ptr<TOptionsRec> options = std::make_unique<TOptionsRec>();
    TListOptions listOptions{};
    TDriveList drives;
    std::unique_ptr<TEasyPar> easy = std::make_unique<TEasyPar>();
    std::unique_ptr<TExtPar> ext = std::make_unique<TExtPar>();
    // Whether the text of both records is a regular expression, with its
    // whole pattern ("TextRegex" in the store).
    std::unique_ptr<TTextRegexPar> textRegex = std::make_unique<TTextRegexPar>();
    // The record of "Dup.Files by Set" as last stored, and the request of
    // the largest-files search with the number of files wanted.
    std::unique_ptr<TDupSetPar> dupSet = std::make_unique<TDupSetPar>(defaultDupSetPar());
    std::unique_ptr<TEasyPar> largeEasy = std::make_unique<TEasyPar>();
    std::unique_ptr<TExtPar> largeExt = std::make_unique<TExtPar>();
    int largeCount = 10;

    // Reads "pgr.ini", opens the settings store (message 51 when it cannot be
    // used), loads the options, and builds the drive list with per-volume time
    // limits while the event loop keeps running.
    static std::unique_ptr<AppContext> create(
        const ProgramSettingsSources& sources, Host& host,
        std::chrono::milliseconds volumeLimit = std::chrono::milliseconds(1500));

    // The options and the list options into the store (saveOptions of the
    // options store, with its messages); false, with "Error in saveOptions",
    // when the store is unusable.
    bool saveOptions(Host& host);
    std::string dataPath() const { return settings.dataPath; }

    // The start notice's "Don't show again" is stored when it is answered, and
    // a copy closing later never writes its older value back: unless this copy
    // changed the option itself, it takes what the store holds now (another
    // copy of the program may have written it since this one started).
    void storeStartNotice(bool showAgain, Host& host);
    void takeStartNoticeFromStore(Host& host);
    std::uint8_t startNoticeLoaded = 1;  // the option as this copy last read or wrote it
};

// The store's entry names of the options, as the options store names them.
using pgr::kListOptionsEntry;
using pgr::kOptionsEntry;

}  // namespace pgr::gui
